// The module-5 flash image: its Shadow RAM words and areas in two banks, the link-mode
// metadata, the checksum, the NVM as the firmware presents it over its working copy, and the
// firmware state file.
#include "sim/qorv/qorv_nvm.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include <nlohmann/json.hpp>

#include "sim/core/le_fields.h"
#include "sim/qorv/qorv_autoload.h"
#include "sim/qorv/qorv_hardware.h"
#include "sim/qorv/qorv_macs.h"
#include "sim/qorv/qorv_modules.h"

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

uint16_t MarkBank(uint16_t Word, bool Valid)
{
    return static_cast<uint16_t>((Word & ~0x00C0) | (Valid ? QorvSrControlValid : 0));
}
bool BankValid(uint16_t Word) { return QorvBankValid(Word); }
// Dumps in 4 KB program operations; programs replace the bytes (the firmware erases first).
constexpr uint32_t DumpBytes = 4096;
constexpr SimFlashLayout FlashLayout = {QorvFlashFile, QorvShadowRamFile, QorvSrBankBytes, DumpBytes, BankValid,
                                        MarkBank};

// A pointer word to a flash byte offset in 4 KB units.
constexpr uint16_t SectorPointer(uint32_t Bytes) { return static_cast<uint16_t>(QorvPointerSectors | Bytes / 4096); }

// The features the image's list holds besides the link mode.
constexpr uint16_t OtherFeature = 0x0001;

void PutPba(std::vector<uint16_t>& Words, const std::string& Text)
{
    const size_t textWords = Text.size() / 2;
    Words[QorvSrPbaBlock] = static_cast<uint16_t>(textWords + 1);
    for (size_t word = 0; word < textWords; word++) {
        Words[QorvSrPbaBlock + 1 + word] =
            static_cast<uint16_t>(static_cast<uint8_t>(Text[2 * word]) << 8 | static_cast<uint8_t>(Text[2 * word + 1]));
    }
}

// The metadata at M (words from M): M+1 the super-feature module's offset S, M+2 the
// immediate fields' offset I, M+4 the number of features; at M+S the number of super
// features and their 6-word entries (ID, K options at word 3, the options' offset A at
// word 5); at M+A 3-word options (ID, name offset D); at M+D a length T and T words of
// text, low byte first.
std::vector<uint16_t> BuildMetadata(const SimQorvDescription& Board)
{
    constexpr uint16_t superFeatures = 0x10;
    constexpr uint16_t immediate = 0x08;
    constexpr uint16_t options = 0x20;
    const auto modes = static_cast<uint16_t>(Board.LinkModes.size());
    const auto names = static_cast<uint16_t>(options + 3 * modes);
    std::vector<uint16_t> words(names, 0);
    words[0] = 1;
    words[1] = superFeatures;
    words[2] = immediate;
    words[4] = 1;
    words[immediate] = 0;
    words[superFeatures] = 1;
    words[superFeatures + 1] = Board.NoLinkModeSuperFeature ? QorvNoSuperFeature : QorvLinkModeFeature;
    words[superFeatures + 1 + 3] = modes;
    words[superFeatures + 1 + 5] = options;
    for (uint16_t mode = 0; mode < modes; mode++) {
        const std::string_view name = Board.LinkModes[mode].Name;
        words[options + mode * 3] = Board.LinkModes[mode].Id;
        words[options + mode * 3 + 1] = static_cast<uint16_t>(words.size());
        const size_t textWords = (name.size() + 1) / 2;
        words.push_back(static_cast<uint16_t>(textWords));
        for (size_t word = 0; word < textWords; word++) {
            const uint8_t low = static_cast<uint8_t>(name[2 * word]);
            const uint8_t high = 2 * word + 1 < name.size() ? static_cast<uint8_t>(name[2 * word + 1]) : 0;
            words.push_back(static_cast<uint16_t>(high << 8 | low));
        }
    }
    // Crafted metadata: the first option's name at names, its length word first.
    if (Board.HostileMetadata == "option_count") {
        words[superFeatures + 1 + 3] = 0xFFFF;
    } else if (Board.HostileMetadata == "name_length" && modes != 0) {
        words[names] = 41;
        words.resize(std::max<size_t>(words.size(), names + 1 + 41), 0x4141);
    } else if (Board.HostileMetadata == "control_bytes" && modes != 0 && words[names] >= 2) {
        words[names + 1] = 0x1B07;  // BEL, then ESC
        words[names + 2] = static_cast<uint16_t>(0xFF00 | (words[names + 2] & 0x00FF));
    }
    return words;
}

bool InsideShadowRam(uint32_t Words, uint16_t Pointer) { return Pointer < Words; }

}  // namespace

uint32_t QorvShadowRamBytes(const SimQorvDescription& Board) { return Board.ShadowRamWords * 2; }

std::optional<uint32_t> QorvPointerBytes(uint16_t Pointer)
{
    if ((Pointer & QorvPointerUnsetMask) == QorvPointerUnsetMask) {
        return std::nullopt;
    }
    if ((Pointer & QorvPointerSectors) != 0) {
        return static_cast<uint32_t>(Pointer & QorvPointerUnsetMask) * 4096;
    }
    return uint32_t{Pointer} * 2;
}

uint16_t SimQorvShadowRamChecksum(std::span<const uint16_t> Words)
{
    const uint32_t vpd = Words.size() > QorvSrVpdPointer ? Words[QorvSrVpdPointer] : 0;
    const uint32_t alt = Words.size() > QorvSrAltPointer ? Words[QorvSrAltPointer] : 0;
    uint16_t sum = 0;
    for (uint32_t index = 0; index < Words.size(); index++) {
        const bool excluded = index == QorvSrChecksum || (index >= vpd && index < vpd + QorvSrExcludedWords) ||
                              (index >= alt && index < alt + QorvSrExcludedWords);
        if (!excluded) {
            sum = static_cast<uint16_t>(sum + Words[index]);
        }
    }
    return static_cast<uint16_t>(QorvChecksumBase - sum);
}

std::vector<uint16_t> SimQorvBuildShadowRam(const SimQorvDescription& Board, uint16_t DeviceId)
{
    const uint32_t count = Board.ShadowRamWords;
    std::vector<uint16_t> words(count, 0);
    words[QorvSrControl] = static_cast<uint16_t>(QorvSrControlValid | (Board.FlatNvm ? QorvSrControlFlat : 0));
    words[QorvSrPbaFlags] = QorvPbaPresent;
    words[QorvSrPbaPointer] = QorvSrPbaBlock;
    PutPba(words, Board.PartNumber);
    words[QorvSrOemPointer] = QorvSrOemArea;
    words[QorvSrOemArea + QorvOemVersionWord] = static_cast<uint16_t>(Board.OemVersion >> 16);
    words[QorvSrOemArea + QorvOemVersionWord + 1] = static_cast<uint16_t>(Board.OemVersion);
    words[QorvSrNvmVersion] = Board.NvmVersion;
    words[QorvSrMapVersion] = QorvMapVersion;
    words[QorvSrStructureVersion] = Board.StructureVersion;
    words[QorvSrEtrackLow] = static_cast<uint16_t>(Board.Etrack);
    words[QorvSrEtrackHigh] = static_cast<uint16_t>(Board.Etrack >> 16);
    // The two areas outside the checksum, filled so that skipping them shows; a Shadow
    // RAM too small for them leaves both pointers unset.
    const bool areas = InsideShadowRam(count, QorvSrAltArea + QorvSrExcludedWords - 1);
    words[QorvSrVpdPointer] = areas ? uint16_t{QorvSrVpdArea} : QorvPointerUnsetMask;
    words[QorvSrAltPointer] = areas ? uint16_t{QorvSrAltArea} : QorvPointerUnsetMask;
    for (uint16_t word = 0; areas && word < QorvSrExcludedWords; word++) {
        words[QorvSrVpdArea + word] = static_cast<uint16_t>(0x5600 + word);
        words[QorvSrAltArea + word] = static_cast<uint16_t>(0xA100 + word);
    }
    words[QorvSrPfAllocPointer] = QorvSrPfAllocArea;
    words[QorvSrPfAllocArea + QorvPortCountWord] = Board.Ports == QorvPortsMax ? QorvFourPorts : 0;
    words[QorvSrFeaturePointer] = Board.FeaturePointer.value_or(QorvSrFeatureList);
    std::vector<uint16_t> features = {OtherFeature, 0};
    if (!Board.NoLinkModeElement) {
        features.insert(features.end(), {QorvLinkModeFeature, Board.LinkMode});
    }
    words[QorvSrFeatureList] = static_cast<uint16_t>(features.size());  // in words
    std::copy(features.begin(), features.end(), words.begin() + QorvSrFeatureList + 1);
    words[QorvSrMetadataPointer] = SectorPointer(QorvMetadataOffset);
    words[QorvSrImmediatePointer] = SectorPointer(QorvImmediateOffset);
    SimQorvPutModulePointers(Board, DeviceId, words);
    SimQorvPutMacRecords(Board, words);
    SimQorvPutAutoLoadModules(words);
    words[QorvSrChecksum] = SimQorvShadowRamChecksum(words);
    return words;
}

std::vector<uint8_t> SimQorvBuildFlashImage(const SimQorvDescription& Board, uint16_t DeviceId)
{
    std::vector<uint8_t> flash(Board.FlashSize, 0xFF);
    const std::vector<uint16_t> shadow = SimQorvBuildShadowRam(Board, DeviceId);
    // The second bank holds an older copy, its mark cleared: the first is the one in use.
    for (size_t word = 0; word < shadow.size(); word++) {
        le::Put16(flash, word * 2, shadow[word]);
        le::Put16(flash, QorvSrBankBytes + word * 2, word == QorvSrControl ? MarkBank(shadow[word], false) : shadow[word]);
    }
    const std::vector<uint16_t> metadata = BuildMetadata(Board);
    for (size_t word = 0; word < metadata.size(); word++) {
        le::Put16(flash, QorvMetadataOffset + word * 2, metadata[word]);
    }
    le::Put16(flash, QorvImmediateOffset, 0);  // no immediate fields
    SimQorvPutModules(Board, DeviceId, flash);
    return flash;
}

std::optional<uint16_t> SimQorvStoredLinkMode(SimQorvNvm& Nvm)
{
    const auto word = [&](uint32_t Index, uint16_t* Value) { return Nvm.ReadNvmWord(Index, Value); };
    uint16_t pointer = 0;
    uint16_t length = 0;
    const std::optional<uint32_t> list = word(QorvSrFeaturePointer, &pointer) ? QorvPointerBytes(pointer) : std::nullopt;
    if (!list || !word(*list / 2, &length)) {
        return std::nullopt;
    }
    for (uint32_t pair = 0; pair < length / 2u; pair++) {
        uint16_t id = 0;
        uint16_t value = 0;
        const uint32_t at = *list / 2 + 1 + 2 * pair;
        if (!word(at, &id) || !word(at + 1, &value)) {
            return std::nullopt;
        }
        if (id == QorvLinkModeFeature) {
            return value;
        }
    }
    return std::nullopt;
}

bool SimQorvChecksumGood(SimFlashImage& Nvm)
{
    std::vector<uint8_t> bytes(Nvm.ShadowRamBytes());
    if (!Nvm.ReadShadowRam(0, bytes)) {
        return false;
    }
    std::vector<uint16_t> words(bytes.size() / 2);
    for (size_t index = 0; index < words.size(); index++) {
        words[index] = le::Get16(bytes, index * 2);
    }
    return SimQorvShadowRamChecksum(words) == words[QorvSrChecksum];
}

SimQorvNvm::SimQorvNvm(std::filesystem::path Directory, const SimQorvDescription& Board)
    : SimFlashImage(Directory, FlashLayout, Board.FlashSize, QorvShadowRamBytes(Board),
                    SimFlashFaults{&PowerLossArmed, &PowerLossAfter, &WriteFailures, &FaultsChanged}),
      Slots(Directory / QorvStateFile), KeepFirstBank(!Board.ShadowRamBankFlip)
{
}

void SimQorvNvm::UseBoardFaults(SimQorvDescription* Live)
{
    UseFaults(Live != nullptr ? SimFlashFaults{&Live->PowerLossArmed, &Live->PowerLossAfter, &Live->NvmWriteFailures,
                                               &FaultsChanged}
                              : SimFlashFaults{&PowerLossArmed, &PowerLossAfter, &WriteFailures, &FaultsChanged});
}

bool SimQorvNvm::Create(const SimQorvDescription& Board, uint16_t DeviceId, std::string* Error)
{
    Slots.Close();
    FirmwareState = SimQorvFirmwareState{};
    SavedState.reset();
    StateLoaded = true;
    return CreateFiles(SimQorvBuildFlashImage(Board, DeviceId), Error) && SaveState(Error) && Open(Error);
}

bool SimQorvNvm::Open(std::string* Error)
{
    if (!OpenFiles(Error) || (!Slots.IsOpen() && !Slots.Open(Error))) {
        return false;
    }
    return StateLoaded || LoadState(Error);
}

bool SimQorvNvm::Boot(std::string* Error)
{
    if (!PowerUp(Error)) {
        return false;
    }
    FirmwareState.NvmHolder = {};
    FirmwareState.PfContext = SimQorvFirmwareState{}.PfContext;
    FirmwareState.UpdateInProcess = false;
    return SaveState(Error);
}

size_t SimQorvNvm::InWorkingCopy(uint32_t Offset, size_t Length)
{
    const uint32_t shadow = ShadowRamBytes();
    return Offset < shadow ? static_cast<size_t>(std::min<uint64_t>(uint64_t{Offset} + Length, shadow) - Offset) : 0;
}

bool SimQorvNvm::ReadNvm(uint32_t Offset, std::span<uint8_t> Out)
{
    const size_t copy = InWorkingCopy(Offset, Out.size());
    return uint64_t{Offset} + Out.size() <= FlashSize() && (copy == 0 || ReadShadowRam(Offset, Out.first(copy))) &&
           (copy == Out.size() || ReadFlash(static_cast<uint32_t>(Offset + copy), Out.subspan(copy)));
}

bool SimQorvNvm::WriteNvm(uint32_t Offset, std::span<const uint8_t> Data)
{
    const size_t copy = InWorkingCopy(Offset, Data.size());
    return uint64_t{Offset} + Data.size() <= FlashSize() && (copy == 0 || WriteShadowRam(Offset, Data.first(copy))) &&
           (copy == Data.size() ||
            WriteFlash(static_cast<uint32_t>(Offset + copy), Data.subspan(copy)) == SimFlashWrite::Done);
}

bool SimQorvNvm::ReadNvmWord(uint32_t Word, uint16_t* Value)
{
    std::array<uint8_t, 2> bytes{};
    if (uint64_t{Word} * 2 + 2 > FlashSize() || !ReadNvm(Word * 2, bytes)) {
        return false;
    }
    *Value = le::Get16(bytes, 0);
    return true;
}

bool SimQorvNvm::Commit()
{
    if (Dump() != SimFlashWrite::Done) {
        return false;
    }
    return !KeepFirstBank || ValidBank() != 1 || Dump() == SimFlashWrite::Done;
}

uint32_t SimQorvNvm::ActiveBankOffset()
{
    const int bank = ValidBank();
    return bank > 0 ? QorvSrBankBytes : 0;
}

void SimQorvNvm::FollowFlash(uint32_t Offset, uint32_t Length)
{
    const uint64_t end = uint64_t{Offset} + Length;
    const auto touches = [&](uint64_t At, uint64_t Bytes) { return Offset < At + Bytes && At < end; };
    const uint32_t shadow = ShadowRamBytes();
    if (Length == 0 || !touches(0, QorvSrBankBytes + uint64_t{shadow})) {
        return;
    }
    const uint32_t bank = ActiveBankOffset();
    if (touches(0, 2) || touches(QorvSrBankBytes, 2)) {
        std::vector<uint8_t> copy(shadow);
        if (ReadFlash(bank, copy)) {
            WriteShadowRam(0, copy);
        }
        return;
    }
    if (!touches(bank, shadow)) {
        return;
    }
    const uint32_t first = std::max<uint32_t>(Offset, bank);
    const uint32_t last = static_cast<uint32_t>(std::min<uint64_t>(end, uint64_t{bank} + shadow));
    std::vector<uint8_t> bytes(last - first);
    if (ReadFlash(first, bytes)) {
        WriteShadowRam(first - bank, bytes);
    }
}

bool SimQorvNvm::PlantShadowRam(uint32_t Offset, std::span<const uint8_t> Data)
{
    return WriteFlash(ActiveBankOffset() + Offset, Data) == SimFlashWrite::Done && WriteShadowRam(Offset, Data);
}

bool SimQorvNvm::SaveState(std::string* Error)
{
    if (SavedState == FirmwareState) {
        return true;
    }
    if (!Slots.Save(StateText(), Error)) {
        return false;
    }
    SavedState = FirmwareState;
    StateLoaded = true;
    return true;
}

std::string SimQorvNvm::StateText() const
{
    const SimQorvFirmwareState::Holder& holder = FirmwareState.NvmHolder;
    const json root = {{"powered", FirmwareState.Powered},
                       {"dump_target", FirmwareState.DumpTarget},
                       {"pf_context", FirmwareState.PfContext},
                       {"nvm_holder",
                        {{"held", holder.Held},
                         {"pf", holder.Pf},
                         {"access", holder.Access},
                         {"expires_us", holder.ExpiresMicroseconds}}},
                       {"update_in_process", FirmwareState.UpdateInProcess}};
    return root.dump() + "\n";
}

// The state as this firmware wrote it; anything else is a broken file, not a guess.
bool SimQorvNvm::LoadState(std::string* Error)
{
    std::string text;
    if (!Slots.Load(&text, Error)) {
        return false;
    }
    try {
        const json root = json::parse(text);
        SimQorvFirmwareState state;
        state.Powered = root.at("powered").get<bool>();
        state.DumpTarget = root.value("dump_target", -1);  // the bank a commit cut short was writing
        const json& contexts = root.at("pf_context");
        if (!contexts.is_array() || contexts.size() != state.PfContext.size()) {
            return Fail(Error, Slots.Path().string() + ": the PF contexts are not eight numbers");
        }
        for (size_t index = 0; index < state.PfContext.size(); index++) {
            state.PfContext[index] = contexts[index].get<uint8_t>();
        }
        const json& holder = root.at("nvm_holder");
        state.NvmHolder.Held = holder.at("held").get<bool>();
        state.NvmHolder.Pf = holder.at("pf").get<uint8_t>();
        state.NvmHolder.Access = holder.at("access").get<uint16_t>();
        state.NvmHolder.ExpiresMicroseconds = holder.at("expires_us").get<uint64_t>();
        state.UpdateInProcess = root.at("update_in_process").get<bool>();
        FirmwareState = state;
        SavedState = state;
        StateLoaded = true;
    } catch (const std::exception& error) {
        return Fail(Error, Slots.Path().string() + ": " + error.what());
    }
    return true;
}

}  // namespace sim
