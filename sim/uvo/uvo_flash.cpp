// The simulated module-7 NVM: image building, Shadow RAM banks, working copy, faults.
#include "sim/uvo/uvo_flash.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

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

constexpr const char* LegacyStateFile = "firmware.json";  // one JSON file, replaced whole

// The layout the shared flash machinery works on: Shadow RAM banks at 0 and 64 KiB, a
// bank valid when bits 7-6 of its first word read 01, dumps in 4 KiB program operations.
uint16_t MarkBank(uint16_t Word, bool Valid)
{
    return static_cast<uint16_t>((Word & ~0x00C0) | (Valid ? 0x0040 : 0));
}
constexpr SimFlashLayout FlashLayout = {UvoFlashFile, UvoShadowRamFile, UvoSrBankSize, UvoSectorSize,
                                        UvoBankMarkerValid, MarkBank};

SimFlashFaults FaultsOf(SimUvoDescription& Uvo, bool& Changed)
{
    return SimFlashFaults{&Uvo.PowerLossArmed, &Uvo.PowerLossAfter, &Uvo.NvmWriteFailures, &Changed};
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
    if (pointer == 0 || pointer == UvoPfaPointerUnset || pointer >= Words.size()) {
        return std::nullopt;
    }
    // The last word of the area, which never lies past the Shadow RAM whatever its length word says.
    const uint64_t end = std::min<uint64_t>(uint64_t{pointer} + Words[pointer] - 1, Words.size() - 1);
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
    : SimFlashImage(Directory, FlashLayout, FlashSize, ShadowRamBytes, FaultsOf(Faults, FaultsChanged)),
      Slots(Directory / UvoStateFile)
{
}

void SimUvoNvm::UseFaults(SimUvoDescription& Faults, bool& FaultsChanged)
{
    SimFlashImage::UseFaults(FaultsOf(Faults, FaultsChanged));
}

bool SimUvoNvm::Create(const SimFunction& Function, std::string* Error)
{
    if (!UvoGeometryFits(Function, Error)) {
        return false;
    }
    Slots.Close();
    FirmwareState = SimUvoFirmwareState{};
    SavedState.reset();
    StateLoaded = true;
    return CreateFiles(SimUvoBuildFlashImage(Function), Error) && SaveState(Error) && Open(Error);
}

bool SimUvoNvm::Open(std::string* Error)
{
    if (!OpenFiles(Error)) {
        return false;
    }
    // A directory from before the slots has only the JSON file: it is read as it is, and
    // the first save makes the slotted file.
    std::error_code code;
    if (!Slots.IsOpen() && (std::filesystem::exists(Slots.Path(), code) ||
                            !std::filesystem::exists(Directory / LegacyStateFile, code)) &&
        !Slots.Open(Error)) {
        return false;
    }
    return StateLoaded || LoadState(Error);
}

bool SimUvoNvm::Boot(std::string* Error)
{
    if (!PowerUp(Error)) {
        return false;
    }
    FirmwareState.Owners.clear();
    FirmwareState.PfContext = SimUvoFirmwareState{}.PfContext;
    return SaveState(Error);
}

bool SimUvoNvm::SaveState(std::string* Error)
{
    if (SavedState == FirmwareState) {
        return true;  // nothing changed since it was read or written
    }
    if (!Slots.Save(StateText(), Error)) {
        return false;
    }
    if (!LegacyFileGone) {
        std::error_code code;
        std::filesystem::remove(Directory / LegacyStateFile, code);
        LegacyFileGone = !code;  // nothing makes the file again once the slots hold the state
    }
    SavedState = FirmwareState;
    StateLoaded = true;
    return true;
}

// The state as one line of JSON, its keys in order, written directly: it is saved after
// every command that changes it (each NVM ownership taken or given back), and a JSON
// document built for it would cost far more than the command.
std::string SimUvoNvm::StateText() const
{
    constexpr size_t fixedMax = 128;  // every field but the owners, at their longest
    constexpr size_t ownerMax = 64;
    std::string text(fixedMax + ownerMax * FirmwareState.Owners.size(), '\0');
    char* at = text.data();
    char* const end = at + text.size();
    auto put = [&](std::string_view Piece) {
        std::memcpy(at, Piece.data(), Piece.size());
        at += Piece.size();
    };
    auto number = [&](auto Value) { at = std::to_chars(at, end, Value).ptr; };
    put("{\"dump_target\":");
    number(FirmwareState.DumpTarget);
    put(",\"owners\":[");
    for (const SimUvoFirmwareState::Owner& owner : FirmwareState.Owners) {
        put(&owner == FirmwareState.Owners.data() ? "{\"expires_ns\":" : ",{\"expires_ns\":");
        number(owner.ExpiresNanoseconds);
        put(",\"pf\":");
        number(unsigned{owner.Pf});
        put(",\"resource\":");
        number(unsigned{owner.Resource});
        put("}");
    }
    put("],\"pf_context\":[");
    for (size_t index = 0; index < FirmwareState.PfContext.size(); index++) {
        put(index == 0 ? "" : ",");
        number(unsigned{FirmwareState.PfContext[index]});
    }
    put(FirmwareState.Powered ? "],\"powered\":true}\n" : "],\"powered\":false}\n");
    text.resize(static_cast<size_t>(at - text.data()));
    return text;
}

bool SimUvoNvm::LoadState(std::string* Error)
{
    std::string text;
    std::filesystem::path path = Slots.Path();
    if (Slots.IsOpen()) {
        if (!Slots.Load(&text, Error)) {
            return false;
        }
    } else {
        path = Directory / LegacyStateFile;
        std::vector<uint8_t> bytes;
        bool missing = false;
        if (!SimReadStateFile(path, SimStateSlots::MaxText, &bytes, &missing, Error)) {
            return missing ? Fail(Error, "cannot read " + path.string()) : false;
        }
        text.assign(bytes.begin(), bytes.end());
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
