// The simulated module-7 NVM: image building, Shadow RAM banks, working copy, faults.
#include "sim/uvo/uvo_flash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

namespace sim {

namespace {

using nlohmann::json;

bool Fail(std::string* Error, const std::string& Text)
{
    if (Error != nullptr) {
        *Error = Text;
    }
    return false;
}

void PutWord(std::vector<uint8_t>& Bytes, size_t At, uint16_t Value)
{
    Bytes[At] = static_cast<uint8_t>(Value);
    Bytes[At + 1] = static_cast<uint8_t>(Value >> 8);
}

void PutWords(std::vector<uint8_t>& Bytes, size_t At, std::span<const uint16_t> Words)
{
    for (size_t index = 0; index < Words.size(); index++) {
        PutWord(Bytes, At + index * 2, Words[index]);
    }
}

// A pointer word to a 4 KiB-aligned flash byte offset.
uint16_t SectorPointer(uint32_t Offset) { return static_cast<uint16_t>(0x8000 | Offset / UvoSectorSize); }

std::vector<uint16_t> MacWords(const std::string& Mac)
{
    unsigned bytes[6] = {};
    std::vector<uint16_t> words(3, 0);
    if (std::sscanf(Mac.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4],
                    &bytes[5]) == 6) {
        for (size_t index = 0; index < 3; index++) {
            words[index] = static_cast<uint16_t>(bytes[index * 2] << 8 | bytes[index * 2 + 1]);
        }
    }
    return words;
}

// The PFA records the image starts with, in order.
std::vector<std::pair<uint16_t, std::vector<uint16_t>>> PfaRecords(const SimFunction& Function)
{
    const SimUvoDescription& uvo = Function.Uvo;
    std::vector<uint16_t> partNumber = {static_cast<uint16_t>(1 + uvo.PartNumber.size() / 2)};
    for (size_t index = 0; index + 1 < uvo.PartNumber.size(); index += 2) {
        partNumber.push_back(static_cast<uint16_t>(static_cast<uint8_t>(uvo.PartNumber[index]) << 8 |
                                                   static_cast<uint8_t>(uvo.PartNumber[index + 1])));
    }
    std::vector<uint16_t> cages(UvoCageCount, 0);
    for (size_t index = 0; index < uvo.Cages.size() && index < UvoCageCount; index++) {
        const uint8_t power = uvo.Cages[index].MaxPower;
        cages[index] = power == 0 ? 0 : static_cast<uint16_t>(power | UvoCageOverride);
    }
    return {
        {UvoTlvPartNumber, partNumber},
        {UvoTlvMacAddresses, MacWords(Function.Mac)},
        {UvoTlvMinimumRevisions, std::vector<uint16_t>(5, 0)},
        {UvoTlvLinkOverride, std::vector<uint16_t>(10 * UvoLaneCount, 0)},
        {UvoTlvTxBalancing, {static_cast<uint16_t>(uvo.TxBalancing ? UvoTxBalancingEnabled : 0)}},
        {UvoTlvCagePower, cages},
    };
}

void Fill8(std::vector<uint8_t>& Bytes, size_t At, std::span<const uint8_t> Data)
{
    std::copy(Data.begin(), Data.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(At));
}

bool ReadAt(int File, uint64_t Offset, std::span<uint8_t> Out)
{
    size_t done = 0;
    while (done < Out.size()) {
        const ssize_t count = ::pread(File, Out.data() + done, Out.size() - done, static_cast<off_t>(Offset + done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

bool WriteAt(int File, uint64_t Offset, std::span<const uint8_t> Data)
{
    size_t done = 0;
    while (done < Data.size()) {
        const ssize_t count = ::pwrite(File, Data.data() + done, Data.size() - done, static_cast<off_t>(Offset + done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

// ---- the state file: two slots, each a header and the state as JSON text. A save
// writes the slot that does not hold the current state, so a crash in the middle of it
// leaves the other slot whole; a load takes the valid slot of the higher sequence.
constexpr uint32_t StateSlotSize = 4096;
constexpr uint32_t StateSlotMagic = 0x53465655;  // "UVFS"
constexpr size_t StateSlotHeader = 20;           // magic, length, sequence (8), checksum
constexpr const char* LegacyStateFile = "firmware.json";  // one JSON file, replaced whole

uint32_t Le32(const uint8_t* Bytes) { return Bytes[0] | Bytes[1] << 8 | Bytes[2] << 16 | uint32_t{Bytes[3]} << 24; }
void PutLe32(uint8_t* Bytes, uint32_t Value)
{
    for (int i = 0; i < 4; i++) {
        Bytes[i] = static_cast<uint8_t>(Value >> (8 * i));
    }
}

// FNV-1a over the length, the sequence and the text.
uint32_t SlotChecksum(const uint8_t* Slot, size_t Length)
{
    uint32_t hash = 2166136261u;
    auto add = [&](const uint8_t* From, size_t Count) {
        for (size_t i = 0; i < Count; i++) {
            hash = (hash ^ From[i]) * 16777619u;
        }
    };
    add(Slot + 4, 12);
    add(Slot + StateSlotHeader, Length);
    return hash;
}

std::vector<uint8_t> EncodeSlot(uint64_t Sequence, std::string_view Text)
{
    std::vector<uint8_t> slot(StateSlotSize, 0);
    PutLe32(slot.data(), StateSlotMagic);
    PutLe32(slot.data() + 4, static_cast<uint32_t>(Text.size()));
    PutLe32(slot.data() + 8, static_cast<uint32_t>(Sequence));
    PutLe32(slot.data() + 12, static_cast<uint32_t>(Sequence >> 32));
    std::memcpy(slot.data() + StateSlotHeader, Text.data(), Text.size());
    PutLe32(slot.data() + 16, SlotChecksum(slot.data(), Text.size()));
    return slot;
}

// The text of a whole slot, or nothing when it is empty or cut short.
std::optional<std::string> DecodeSlot(std::span<const uint8_t> Slot, uint64_t* Sequence)
{
    const uint32_t length = Le32(Slot.data() + 4);
    if (Le32(Slot.data()) != StateSlotMagic || length > StateSlotSize - StateSlotHeader ||
        Le32(Slot.data() + 16) != SlotChecksum(Slot.data(), length)) {
        return std::nullopt;
    }
    *Sequence = Le32(Slot.data() + 8) | uint64_t{Le32(Slot.data() + 12)} << 32;
    return std::string(reinterpret_cast<const char*>(Slot.data() + StateSlotHeader), length);
}

}  // namespace

uint32_t UvoShadowRamWords(const SimFunction& Function) { return Function.ShadowRamSize / 2; }

bool UvoGeometryFits(const SimFunction& Function, std::string* Why)
{
    bool powerOfTwo = false;
    for (uint32_t size = UvoShadowRamSizeMin; size <= UvoShadowRamSizeMax; size *= 2) {
        powerOfTwo = powerOfTwo || Function.ShadowRamSize == size;
    }
    if (Function.NvmSize < UvoFlashSizeMin || Function.NvmSize > UvoFlashSizeMax) {
        return Fail(Why, "function " + Function.Address() + " needs an NVM size from 1 MiB to 16 MiB for its module-7 flash");
    }
    if (!powerOfTwo) {
        return Fail(Why, "function " + Function.Address() + " needs a Shadow RAM size of 8, 16, 32 or 64 KiB");
    }
    return true;
}

std::vector<uint16_t> SimUvoBuildShadowRam(const SimFunction& Function)
{
    const SimUvoDescription& uvo = Function.Uvo;
    if (!UvoGeometryFits(Function, nullptr)) {
        return {};
    }
    std::vector<uint16_t> words(UvoShadowRamWords(Function), 0);
    words[UvoSrControl] = 0x0040;
    words[UvoSrBoardPointer] = SectorPointer(UvoNvmBankOffset + UvoBoardBlockOffset);
    words[UvoSrNvmVersion] = uvo.NvmVersion;
    words[UvoSrMapVersion] = 0x2005;
    words[UvoSrEtrackLow] = static_cast<uint16_t>(uvo.Etrack);
    words[UvoSrEtrackHigh] = static_cast<uint16_t>(uvo.Etrack >> 16);
    words[UvoSrVpdPointer] = UvoSrVpdArea;
    words[UvoSrAltPointer] = UvoSrAltArea;
    words[UvoSrPfaPointer] = UvoSrPfaArea;
    words[UvoSrNvmBankPointer] = SectorPointer(UvoNvmBankOffset);
    words[UvoSrNvmBankSize] = UvoNvmBankSize / UvoSectorSize;
    words[UvoSrOromBankPointer] = SectorPointer(UvoOromBankOffset);
    words[UvoSrOromBankSize] = UvoOromBankSize / UvoSectorSize;
    words[UvoSrNetlistBankPointer] = SectorPointer(UvoNetlistBankOffset);
    words[UvoSrNetlistBankSize] = UvoNetlistBankSize / UvoSectorSize;
    if (!uvo.PortOptions.empty()) {
        words[UvoSrPortOption] = static_cast<uint16_t>((uvo.ActiveOption & UvoOptionActiveMask) | UvoOptionActiveValid |
                                                       (uvo.ActiveForced ? UvoOptionForced : 0));
    }
    if (UvoCarriesSiov(Function.DeviceId)) {
        words[UvoSrFeatureTable] = UvoFeatureSiovA;
        words[UvoSrFeatureTable + 1] = uvo.Siov;
        words[UvoSrFeatureTable + 2] = UvoFeatureSiovB;
        words[UvoSrFeatureTable + 3] = uvo.Siov;
    }
    std::fill(words.begin() + UvoSrVpdArea, words.begin() + UvoSrAltArea + UvoSrExcludedWords, 0xFFFF);

    uint32_t at = UvoSrPfaArea + 1;
    for (const auto& [type, body] : PfaRecords(Function)) {
        words[at] = type;
        words[at + 1] = static_cast<uint16_t>(body.size());
        std::copy(body.begin(), body.end(), words.begin() + at + 2);
        at += 2 + static_cast<uint32_t>(body.size());
    }
    words[UvoSrPfaArea] = static_cast<uint16_t>(at - UvoSrPfaArea);
    words[UvoSrChecksum] = SimUvoShadowRamChecksum(words);
    return words;
}

std::vector<uint8_t> SimUvoBuildFlashImage(const SimFunction& Function)
{
    const SimUvoDescription& uvo = Function.Uvo;
    const std::vector<uint16_t> shadow = SimUvoBuildShadowRam(Function);
    if (shadow.empty()) {
        return {};
    }
    std::vector<uint8_t> flash(Function.NvmSize, 0xFF);
    PutWords(flash, 0, shadow);  // bank 1 active, bank 2 erased

    // NVM module: CSS header, the Shadow RAM copy after it, the board data block.
    std::vector<uint8_t> nvm(UvoNvmBankSize, 0xFF);
    std::fill_n(nvm.begin(), 264 * 2, uint8_t{0});
    PutWord(nvm, 4, UvoCssHeaderDwords);
    PutWord(nvm, 6, 0);
    PutWord(nvm, 40, 5);  // security revision
    PutWord(nvm, 42, 0);
    const uint32_t copyWords = (UvoCssHeaderDwords * 2 + 8 + 31) / 32 * 32;
    PutWords(nvm, copyWords * 2, shadow);
    std::vector<uint16_t> board(16, 0);
    board[0] = 0x0010;
    board[UvoBoardLimitWord] = static_cast<uint16_t>(uvo.BoardPowerLimit << 8);
    PutWords(nvm, UvoBoardBlockOffset, board);
    Fill8(flash, UvoNvmBankOffset, nvm);
    Fill8(flash, UvoNvmBankOffset + UvoNvmBankSize, nvm);

    // Option ROM: a CIVD record whose bytes add up to 0, the CSS header at the bank's end.
    std::vector<uint8_t> orom(UvoOromBankSize, 0xFF);
    std::vector<uint8_t> civd(UvoCivdSize, 0);
    const uint32_t comboVersion = 0x04012305;  // major 4, build 0x0123, patch 5
    for (size_t index = 0; index < 4; index++) {
        civd[index] = static_cast<uint8_t>(UvoCivdSignature >> (8 * index));
        civd[5 + index] = static_cast<uint8_t>(comboVersion >> (8 * index));
    }
    uint8_t sum = 0;
    for (uint8_t byte : civd) {
        sum = static_cast<uint8_t>(sum + byte);
    }
    civd[4] = static_cast<uint8_t>(0x100 - sum);
    Fill8(orom, UvoCivdOffset, civd);
    const size_t oromHeader = UvoOromBankSize - (UvoCssHeaderDwords * 2 + 8) * 2;
    std::fill_n(orom.begin() + static_cast<std::ptrdiff_t>(oromHeader), (UvoCssHeaderDwords * 2 + 8) * 2, uint8_t{0});
    PutWord(orom, oromHeader + 40, 3);
    Fill8(flash, UvoOromBankOffset, orom);
    Fill8(flash, UvoOromBankOffset + UvoOromBankSize, orom);

    // Netlist: module ID, topology length, the cage nodes, the ID block after them.
    std::vector<uint8_t> netlist(UvoNetlistBankSize, 0xFF);
    const uint16_t nodes = static_cast<uint16_t>(uvo.Cages.size());
    std::vector<uint16_t> topology(6 + 2 * nodes + 48, 0);
    topology[0] = UvoNetlistModuleId;
    topology[2] = static_cast<uint16_t>(topology.size() - 4);
    topology[3] = nodes;
    for (uint16_t index = 0; index < nodes; index++) {
        topology[6 + 2 * index] = static_cast<uint16_t>(0x0600 | index);
        topology[7 + 2 * index] = uvo.Cages[index].PartNumber;
    }
    uint16_t* id = &topology[6 + 2 * nodes];
    id[2] = 1;       // versions (3:2), (5:4), (7:6), (9:8)
    id[4] = 2;
    id[6] = 0x11;
    id[8] = 3;
    id[24] = 0xCAFE;
    id[47] = 7;
    PutWords(netlist, 0, topology);
    Fill8(flash, UvoNetlistBankOffset, netlist);
    Fill8(flash, UvoNetlistBankOffset + UvoNetlistBankSize, netlist);
    return flash;
}

uint16_t SimUvoShadowRamChecksum(std::span<const uint16_t> Words)
{
    if (Words.size() <= UvoSrAltPointer) {
        return UvoChecksumBase;
    }
    const uint32_t vpd = Words[UvoSrVpdPointer];
    const uint32_t alt = Words[UvoSrAltPointer];
    uint16_t sum = 0;
    for (uint32_t index = 0; index < Words.size(); index++) {
        if (index == UvoSrChecksum || (index >= vpd && index < vpd + UvoSrExcludedWords) ||
            (index >= alt && index < alt + UvoSrExcludedWords)) {
            continue;
        }
        sum = static_cast<uint16_t>(sum + Words[index]);
    }
    return static_cast<uint16_t>(UvoChecksumBase - sum);
}

std::optional<uint32_t> SimUvoFindTlv(std::span<const uint16_t> Words, uint16_t Type, uint16_t* Length)
{
    if (Words.size() <= UvoSrPfaPointer) {
        return std::nullopt;
    }
    const uint32_t pointer = Words[UvoSrPfaPointer];
    if (pointer == 0 || pointer == 0x7FFF || pointer >= Words.size()) {
        return std::nullopt;
    }
    const uint64_t end = std::min<uint64_t>(uint64_t{pointer} + Words[pointer] - 1, Words.size());
    uint64_t at = pointer + 1;
    while (at + 1 < end) {
        const uint16_t length = Words[at + 1];
        if (Words[at] == Type) {
            if (at + 2 + length > end + 1) {
                return std::nullopt;
            }
            if (Length != nullptr) {
                *Length = length;
            }
            return static_cast<uint32_t>(at);
        }
        at += 2 + uint64_t{length};
    }
    return std::nullopt;
}

SimUvoNvm::SimUvoNvm(std::filesystem::path Directory, uint32_t FlashSize, uint32_t ShadowRamBytes,
                     SimUvoDescription& Faults, bool& FaultsChanged)
    : Directory(std::move(Directory)), FlashBytes(FlashSize), SrBytes(ShadowRamBytes), Faults(&Faults),
      FaultsChanged(&FaultsChanged)
{
}

SimUvoNvm::~SimUvoNvm() { Close(); }

void SimUvoNvm::Close()
{
    for (int* file : {&FlashFile, &ShadowFile, &StateFile}) {
        if (*file >= 0) {
            ::close(*file);
        }
        *file = -1;
    }
}

bool SimUvoNvm::Create(const SimFunction& Function, std::string* Error)
{
    if (!UvoGeometryFits(Function, Error)) {
        return false;
    }
    const std::vector<uint8_t> flash = SimUvoBuildFlashImage(Function);
    const std::string_view flashBytes(reinterpret_cast<const char*>(flash.data()), flash.size());
    const std::string_view shadowBytes(reinterpret_cast<const char*>(flash.data()), SrBytes);
    Close();
    FirmwareState = SimUvoFirmwareState{};
    SavedState.reset();
    StateSequence = 0;
    StateLoaded = true;
    return WriteFileAtomically(Directory / UvoFlashFile, flashBytes, Error) &&
           WriteFileAtomically(Directory / UvoShadowRamFile, shadowBytes, Error) && SaveState(Error) && Open(Error);
}

bool SimUvoNvm::Open(std::string* Error)
{
    auto open = [&](const char* Name, uint32_t Size, int* File) {
        const std::filesystem::path path = Directory / Name;
        if (*File >= 0) {
            return true;
        }
        *File = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        struct stat info {};
        if (*File < 0 || ::fstat(*File, &info) != 0 || static_cast<uint64_t>(info.st_size) != Size) {
            return Fail(Error, "cannot use " + path.string() + ": missing or not " + std::to_string(Size) + " bytes");
        }
        return true;
    };
    if (!open(UvoFlashFile, FlashBytes, &FlashFile) || !open(UvoShadowRamFile, SrBytes, &ShadowFile)) {
        return false;
    }
    // A device directory from before the slots has only the JSON file: it is read as it
    // is, and the first save makes the slotted file.
    std::error_code code;
    if (StateFile < 0 && (std::filesystem::exists(Directory / UvoStateFile, code) ||
                          !std::filesystem::exists(Directory / LegacyStateFile, code)) &&
        !open(UvoStateFile, 2 * StateSlotSize, &StateFile)) {
        return false;
    }
    return StateLoaded || LoadState(Error);
}

bool SimUvoNvm::ReadFlash(uint32_t Offset, std::span<uint8_t> Out)
{
    return uint64_t{Offset} + Out.size() <= FlashBytes && ReadAt(FlashFile, Offset, Out);
}

SimUvoWrite SimUvoNvm::WriteFlash(uint32_t Offset, std::span<const uint8_t> Data)
{
    if (!FirmwareState.Powered) {
        return SimUvoWrite::PowerLost;
    }
    if (uint64_t{Offset} + Data.size() > FlashBytes) {
        return SimUvoWrite::Failed;
    }
    if (Faults->PowerLossArmed) {
        *FaultsChanged = true;
        if (Faults->PowerLossAfter == 0) {
            Faults->PowerLossArmed = false;
            LosePower();
            return SimUvoWrite::PowerLost;
        }
        Faults->PowerLossAfter--;
    }
    return WriteAt(FlashFile, Offset, Data) ? SimUvoWrite::Done : SimUvoWrite::Failed;
}

bool SimUvoNvm::ReadShadowRam(uint32_t Offset, std::span<uint8_t> Out)
{
    return uint64_t{Offset} + Out.size() <= SrBytes && ReadAt(ShadowFile, Offset, Out);
}

bool SimUvoNvm::WriteShadowRam(uint32_t Offset, std::span<const uint8_t> Data)
{
    return uint64_t{Offset} + Data.size() <= SrBytes && WriteAt(ShadowFile, Offset, Data);
}

std::vector<uint16_t> SimUvoNvm::ShadowRamWords()
{
    std::vector<uint8_t> bytes(SrBytes, 0);
    std::vector<uint16_t> words(SrBytes / 2, 0);
    if (ReadShadowRam(0, bytes)) {
        for (size_t index = 0; index < words.size(); index++) {
            words[index] = static_cast<uint16_t>(bytes[index * 2] | bytes[index * 2 + 1] << 8);
        }
    }
    return words;
}

bool SimUvoNvm::ReadShadowRamWord(uint16_t Word, uint16_t* Value)
{
    uint8_t bytes[2] = {};
    if (!ReadShadowRam(uint32_t{Word} * 2, bytes)) {
        return false;
    }
    *Value = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    return true;
}

bool SimUvoNvm::WriteShadowRamWord(uint16_t Word, uint16_t Value)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8)};
    return WriteShadowRam(uint32_t{Word} * 2, bytes);
}

bool SimUvoNvm::TakeWriteFailure()
{
    if (Faults->NvmWriteFailures == 0) {
        return false;
    }
    Faults->NvmWriteFailures--;
    *FaultsChanged = true;
    return true;
}

int SimUvoNvm::ValidBank()
{
    uint8_t first[2] = {};
    uint8_t second[2] = {};
    const bool valid0 = ReadFlash(0, first) && UvoBankMarkerValid(static_cast<uint16_t>(first[0] | first[1] << 8));
    const bool valid1 =
        ReadFlash(UvoSrBankSize, second) && UvoBankMarkerValid(static_cast<uint16_t>(second[0] | second[1] << 8));
    if (valid0 == valid1) {
        return -1;
    }
    return valid0 ? 0 : 1;
}

SimUvoWrite SimUvoNvm::Dump()
{
    if (!FirmwareState.Powered) {
        return SimUvoWrite::PowerLost;
    }
    const int active = ValidBank();
    const int target = active == 0 ? 1 : 0;
    std::vector<uint8_t> copy(SrBytes, 0);
    if (!ReadShadowRam(0, copy)) {
        return SimUvoWrite::Failed;
    }
    const uint16_t control = static_cast<uint16_t>(((copy[0] | copy[1] << 8) & ~0x00C0) | 0x0040);
    copy[0] = 0xFF;  // the new bank stays unmarked until every word is in
    copy[1] = 0xFF;
    FirmwareState.DumpTarget = target;
    if (!SaveState(nullptr)) {
        return SimUvoWrite::Failed;
    }
    const uint32_t base = static_cast<uint32_t>(target) * UvoSrBankSize;
    for (uint32_t offset = 0; offset < SrBytes; offset += UvoSectorSize) {
        const uint32_t length = std::min(UvoSectorSize, SrBytes - offset);
        const SimUvoWrite written = WriteFlash(base + offset, std::span<const uint8_t>(copy).subspan(offset, length));
        if (written != SimUvoWrite::Done) {
            return written;
        }
    }
    const uint8_t marker[2] = {static_cast<uint8_t>(control), static_cast<uint8_t>(control >> 8)};
    SimUvoWrite written = WriteFlash(base, marker);
    if (written != SimUvoWrite::Done) {
        return written;
    }
    if (active >= 0) {
        uint8_t old[2] = {};
        const uint32_t oldBase = static_cast<uint32_t>(active) * UvoSrBankSize;
        if (!ReadFlash(oldBase, old)) {
            return SimUvoWrite::Failed;
        }
        old[0] = static_cast<uint8_t>(old[0] & ~0xC0);
        written = WriteFlash(oldBase, old);
        if (written != SimUvoWrite::Done) {
            return written;
        }
    }
    FirmwareState.DumpTarget = -1;
    return SaveState(nullptr) ? SimUvoWrite::Done : SimUvoWrite::Failed;
}

bool SimUvoNvm::Boot(std::string* Error)
{
    FirmwareState.Powered = true;
    uint8_t first[2] = {};
    uint8_t second[2] = {};
    if (!ReadFlash(0, first) || !ReadFlash(UvoSrBankSize, second)) {
        return Fail(Error, "cannot read the Shadow RAM banks in " + (Directory / UvoFlashFile).string());
    }
    const bool valid0 = UvoBankMarkerValid(static_cast<uint16_t>(first[0] | first[1] << 8));
    const bool valid1 = UvoBankMarkerValid(static_cast<uint16_t>(second[0] | second[1] << 8));
    int keep = valid1 && !valid0 ? 1 : 0;
    if (valid0 && valid1) {
        // The new bank got its marker before the old one lost its own: the new one wins.
        keep = FirmwareState.DumpTarget >= 0 ? FirmwareState.DumpTarget : 0;
        const uint32_t other = static_cast<uint32_t>(1 - keep) * UvoSrBankSize;
        uint8_t* word = keep == 0 ? second : first;
        word[0] = static_cast<uint8_t>(word[0] & ~0xC0);
        if (!WriteAt(FlashFile, other, std::span<const uint8_t>(word, 2))) {
            return Fail(Error, "cannot settle the Shadow RAM banks");
        }
    }
    FirmwareState.DumpTarget = -1;
    FirmwareState.Owners.clear();
    FirmwareState.PfContext = SimUvoFirmwareState{}.PfContext;
    std::vector<uint8_t> bank(SrBytes, 0);
    if (!ReadFlash(static_cast<uint32_t>(keep) * UvoSrBankSize, bank) || !WriteShadowRam(0, bank)) {
        return Fail(Error, "cannot reload the Shadow RAM working copy");
    }
    return SaveState(Error);
}

void SimUvoNvm::LosePower()
{
    FirmwareState.Powered = false;
    SaveState(nullptr);
}

bool SimUvoNvm::SaveState(std::string* Error)
{
    if (SavedState == FirmwareState) {
        return true;  // nothing changed since it was read or written
    }
    const std::string text = StateText();
    if (text.size() > StateSlotSize - StateSlotHeader) {
        return Fail(Error, "the firmware state does not fit its slot");
    }
    const std::vector<uint8_t> slot = EncodeSlot(StateSequence + 1, text);
    if (StateFile >= 0) {
        // Into the slot the current state is not in.
        const uint32_t target = static_cast<uint32_t>((StateSequence + 1) % 2);
        if (!WriteAt(StateFile, uint64_t{target} * StateSlotSize, slot)) {
            return Fail(Error, "cannot write " + (Directory / UvoStateFile).string() + ": " + std::strerror(errno));
        }
    } else {
        // A new file, slot 1 empty, made whole through a rename.
        std::string bytes(2 * StateSlotSize, '\0');
        std::memcpy(bytes.data() + ((StateSequence + 1) % 2) * StateSlotSize, slot.data(), slot.size());
        const std::filesystem::path path = Directory / UvoStateFile;
        if (!WriteFileAtomically(path, bytes, Error)) {
            return false;
        }
        StateFile = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        ::unlink((Directory / LegacyStateFile).c_str());
    }
    StateSequence++;
    SavedState = FirmwareState;
    StateLoaded = true;
    return true;
}

std::string SimUvoNvm::StateText() const
{
    json owners = json::array();
    for (const SimUvoFirmwareState::Owner& owner : FirmwareState.Owners) {
        owners.push_back({{"resource", owner.Resource}, {"pf", owner.Pf}, {"expires_ns", owner.ExpiresNanoseconds}});
    }
    const json root = {{"powered", FirmwareState.Powered},
                       {"pf_context", FirmwareState.PfContext},
                       {"dump_target", FirmwareState.DumpTarget},
                       {"owners", owners}};
    return root.dump() + "\n";
}

bool SimUvoNvm::LoadState(std::string* Error)
{
    std::string text;
    std::filesystem::path path = Directory / UvoStateFile;
    if (StateFile >= 0) {
        std::vector<uint8_t> slots(2 * StateSlotSize, 0);
        if (!ReadAt(StateFile, 0, slots)) {
            return Fail(Error, "cannot read " + path.string());
        }
        uint64_t first = 0;
        uint64_t second = 0;
        const std::optional<std::string> one = DecodeSlot(std::span(slots).first(StateSlotSize), &first);
        const std::optional<std::string> two = DecodeSlot(std::span(slots).subspan(StateSlotSize), &second);
        if (!one && !two) {
            return Fail(Error, path.string() + " holds no whole firmware state");
        }
        const bool takeTwo = two && (!one || second > first);
        text = takeTwo ? *two : *one;
        StateSequence = takeTwo ? second : first;
    } else {
        path = Directory / LegacyStateFile;
        std::ifstream stream(path, std::ios::binary);
        if (!stream) {
            return Fail(Error, "cannot read " + path.string());
        }
        std::ostringstream whole;
        whole << stream.rdbuf();
        text = whole.str();
        StateSequence = 0;
    }
    try {
        const json root = json::parse(text);
        SimUvoFirmwareState state;
        state.Powered = root.value("powered", true);
        // One context per function; a single number (a state from before, of one function)
        // is the first function's.
        json contexts = root.value("pf_context", json::array());
        if (contexts.is_number_unsigned()) {
            contexts = json::array({contexts});
        }
        for (size_t index = 0; contexts.is_array() && index < std::min(contexts.size(), state.PfContext.size()); index++) {
            if (contexts[index].is_number_unsigned()) {
                state.PfContext[index] = static_cast<uint8_t>(contexts[index].get<unsigned>() & 7);
            }
        }
        state.DumpTarget = root.value("dump_target", -1);
        if (state.DumpTarget != 0 && state.DumpTarget != 1) {
            state.DumpTarget = -1;
        }
        for (const json& owner : root.value("owners", json::array())) {
            state.Owners.push_back({static_cast<uint16_t>(owner.value("resource", 0u)),
                                    static_cast<uint8_t>(owner.value("pf", 0u)), owner.value("expires_ns", uint64_t{0})});
        }
        FirmwareState = state;
        SavedState = state;
        StateLoaded = true;
    } catch (const std::exception& error) {
        return Fail(Error, path.string() + ": " + error.what());
    }
    return true;
}

}  // namespace sim
