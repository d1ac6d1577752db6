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

// Returns false whatever it is given, so a caller can set the text and leave in one statement. A
// null Error drops the text and changes nothing else.
bool Fail(std::string* Error, const std::string& Text)
{
    if (Error != nullptr) {
        *Error = Text;
    }
    return false;
}

// Stores a word low byte first, the byte order of the whole image: 0x2005 becomes the bytes 05 20.
// At is a byte offset and At + 1 must lie inside Bytes, which is not checked.
void PutWord(std::vector<uint8_t>& Bytes, size_t At, uint16_t Value)
{
    Bytes[At] = static_cast<uint8_t>(Value);
    Bytes[At + 1] = static_cast<uint8_t>(Value >> 8);
}

// Takes At in bytes though Words counts in words, so the call sites multiply word offsets by two
// first.
void PutWords(std::vector<uint8_t>& Bytes, size_t At, std::span<const uint16_t> Words)
{
    for (size_t index = 0; index < Words.size(); index++) {
        PutWord(Bytes, At + index * 2, Words[index]);
    }
}

// A pointer word to a 4 KiB-aligned flash byte offset.
uint16_t SectorPointer(uint32_t Offset) { return static_cast<uint16_t>(0x8000 | Offset / UvoSectorSize); }

// The function's MAC address as six bytes (zeros when it does not parse).
std::array<uint8_t, 6> MacBytes(const std::string& Mac)
{
    // The %2x conversions store whole unsigned integers, so they go to a wider array first and are
    // narrowed afterwards. Fewer than six parts leave the result all zeros, not half filled.
    unsigned bytes[6] = {};
    std::array<uint8_t, 6> out{};
    if (std::sscanf(Mac.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4],
                    &bytes[5]) == 6) {
        for (size_t index = 0; index < out.size(); index++) {
            out[index] = static_cast<uint8_t>(bytes[index]);
        }
    }
    return out;
}

// The Index-th address after Base (its last three bytes counted on).
std::array<uint8_t, 6> NthMac(std::array<uint8_t, 6> Base, uint32_t Index)
{
    // The sum is kept to 24 bits: a last part of 00:00:FF plus 1 gives 00:01:00, and FF:FF:FF plus
    // 1 wraps to 00:00:00. The first three bytes never change.
    uint32_t low = (uint32_t{Base[3]} << 16 | uint32_t{Base[4]} << 8 | Base[5]) + Index;
    Base[3] = static_cast<uint8_t>(low >> 16);
    Base[4] = static_cast<uint8_t>(low >> 8);
    Base[5] = static_cast<uint8_t>(low);
    return Base;
}

// A MAC record: each address as three words, its bytes low byte first (reversed when asked),
// each entry padded to EntryWords.
std::vector<uint16_t> MacRecord(const std::array<uint8_t, 6>& Base, uint32_t First, uint32_t Count,
                                uint32_t EntryWords, bool Reversed)
{
    std::vector<uint16_t> words;
    for (uint32_t entry = 0; entry < Count; entry++) {
        std::array<uint8_t, 6> mac = NthMac(Base, First + entry);
        // The whole address is turned round before it is cut into words, so both the order of the
        // words and the bytes in each differ from the plain form.
        if (Reversed) {
            std::reverse(mac.begin(), mac.end());
        }
        // For 02:11:22:33:44:55 the words are 0x1102, 0x3322, 0x5544, or reversed 0x4455, 0x2233,
        // 0x0211. With EntryWords 4 a zero word follows each address.
        for (uint32_t word = 0; word < EntryWords; word++) {
            words.push_back(word < 3 ? static_cast<uint16_t>(mac[2 * word] | mac[2 * word + 1] << 8) : 0);
        }
    }
    return words;
}

// The PFA records the image starts with, in order: its checksum record last.
std::vector<std::pair<uint16_t, std::vector<uint16_t>>> PfaRecords(const SimFunction& Function)
{
    const SimUvoDescription& uvo = Function.Uvo;
    // The first word counts the words of the body, itself included, and each further word holds
    // two characters, the first in the high byte. "ABCD" gives 3, 0x4142, 0x4344; an odd last
    // character is dropped, in the count as in the data.
    std::vector<uint16_t> partNumber = {static_cast<uint16_t>(1 + uvo.PartNumber.size() / 2)};
    for (size_t index = 0; index + 1 < uvo.PartNumber.size(); index += 2) {
        partNumber.push_back(static_cast<uint16_t>(static_cast<uint8_t>(uvo.PartNumber[index]) << 8 |
                                                   static_cast<uint8_t>(uvo.PartNumber[index + 1])));
    }
    // The record has UvoCageCount words however many cages are described: cages not described stay
    // 0 and further ones are left out.
    std::vector<uint16_t> cages(UvoCageCount, 0);
    for (size_t index = 0; index < uvo.Cages.size() && index < UvoCageCount; index++) {
        const uint8_t power = uvo.Cages[index].MaxPower;
        // A power of 0 means no override, so the override flag goes in only beside a real value.
        cages[index] = power == 0 ? 0 : static_cast<uint16_t>(power | UvoCageOverride);
    }
    const std::array<uint8_t, 6> mac = MacBytes(Function.Mac);
    // Each body's size becomes its length word in PutPfa. The checksum body is a one-word
    // placeholder that PutPfa fills once the other records are in place. SimUvoFindTlv stops at
    // the first record of a type, so a type should appear once.
    return {
        {UvoTlvPartNumber, partNumber},
        {UvoTlvMacAddresses, MacRecord(mac, 0, UvoLanMacEntries, 4, false)},
        {UvoTlvManagementMacs, MacRecord(mac, UvoManagementMacFirst, UvoManagementMacEntries, 3, false)},
        {UvoTlvSerialMac, MacRecord(mac, UvoSerialMacIndex, 1, 4, true)},
        {UvoTlvPortMacs, MacRecord(mac, UvoPortMacFirst, UvoPortMacEntries, 3, false)},
        {UvoTlvOldPortMacs, MacRecord(mac, 0, UvoOldMacEntries, 3, false)},
        {UvoTlvOldLanMacs, MacRecord(mac, UvoOldLanMacFirst, UvoOldMacEntries, 3, false)},
        {UvoTlvMinimumRevisions, std::vector<uint16_t>(5, 0)},
        {UvoTlvNetlistMinimum, std::vector<uint16_t>(3, 0)},
        {UvoTlvLinkOverride, std::vector<uint16_t>(10 * UvoLaneCount, 0)},
        {UvoTlvTxBalancing, {static_cast<uint16_t>(uvo.TxBalancing ? UvoTxBalancingEnabled : 0)}},
        {UvoTlvCagePower, cages},
        {UvoTlvPfaChecksum, {0}},
    };
}

// Lays the records out as a PFA at At (its length word first) and fills its checksum record.
void PutPfa(std::vector<uint16_t>& Words, uint32_t At,
            const std::vector<std::pair<uint16_t, std::vector<uint16_t>>>& Records)
{
    // Each record is a type word, a length word counting the body alone, then the body. Nothing
    // here checks the end of Words, so the caller must leave room for all the records after At.
    uint32_t next = At + 1;
    uint32_t checksumAt = 0;
    for (const auto& [type, body] : Records) {
        Words[next] = type;
        Words[next + 1] = static_cast<uint16_t>(body.size());
        std::copy(body.begin(), body.end(), Words.begin() + next + 2);
        // Remembers the index of the checksum's body word. It is at least 3, so 0 can stand for a
        // PFA without such a record, as the factory copy has.
        if (type == UvoTlvPfaChecksum) {
            checksumAt = next + 2;
        }
        next += 2 + static_cast<uint32_t>(body.size());
    }
    // The length counts its own word too: one record with a one-word body at At 100 takes words
    // 101 to 103, and the length is 4. It must be stored before the sum below, which covers it.
    Words[At] = static_cast<uint16_t>(next - At);
    if (checksumAt != 0) {
        uint16_t sum = 0;
        for (uint32_t index = At; index < next; index++) {
            sum = static_cast<uint16_t>(sum + (index == checksumAt ? 0 : Words[index]));
        }
        // With this word in place the whole PFA, length word included, adds up to UvoChecksumBase
        // modulo 65536.
        Words[checksumAt] = static_cast<uint16_t>(UvoChecksumBase - sum);
    }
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
    // Clears both marker bits before setting one, so the other bits of the word survive and an
    // invalid bank reads 00: 0x00C0 becomes 0x0040 when valid and 0 when not.
    return static_cast<uint16_t>((Word & ~0x00C0) | (Valid ? 0x0040 : 0));
}
constexpr SimFlashLayout FlashLayout = {UvoFlashFile,       UvoShadowRamFile,    UvoSrBankSize,
                                        UvoSectorSize,      UvoBankMarkerValid,  MarkBank,
                                        UvoSectorSize,      UvoPageSize,         UvoEraseNanoseconds,
                                        UvoProgramNanoseconds};

// Hands over addresses of the description's own fields and of Changed, not copies, so both must
// outlive the use of the result. SimUvoNvm::UseFaults replaces them when another description takes
// over.
SimFlashFaults FaultsOf(SimUvoDescription& Uvo, bool& Changed)
{
    return SimFlashFaults{&Uvo.PowerLossArmed, &Uvo.PowerLossAfter, &Uvo.NvmWriteFailures, &Changed};
}

}  // namespace

uint32_t UvoShadowRamWords(const SimFunction& Function) { return Function.ShadowRamSize / 2; }

// Decides whether an image can be laid out for the function. Why may be null when the reason is
// not wanted; when both sizes are wrong it names the NVM size.
bool UvoGeometryFits(const SimFunction& Function, std::string* Why)
{
    bool powerOfTwo = false;
    // Doubling from the smallest size visits just the sizes allowed, so 24 KiB fails although it
    // lies within the range.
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

// Builds the Shadow RAM as words, or nothing when the sizes do not fit. Pointers, settings and
// records go in first in any order that keeps them apart; the checksum has to be last because it
// depends on them.
std::vector<uint16_t> SimUvoBuildShadowRam(const SimFunction& Function)
{
    const SimUvoDescription& uvo = Function.Uvo;
    // Stops before any word is placed, since the fixed offsets used below need at least the
    // smallest Shadow RAM.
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
    // A board without port options keeps 0 here, so the valid flag is clear and the word cannot be
    // taken for option 0 being active.
    if (!uvo.PortOptions.empty()) {
        words[UvoSrPortOption] = static_cast<uint16_t>((uvo.ActiveOption & UvoOptionActiveMask) | UvoOptionActiveValid |
                                                       (uvo.ActiveForced ? UvoOptionForced : 0));
    }
    // The same setting is stored under both feature IDs, so a change to one entry alone leaves the
    // two in disagreement.
    if (UvoCarriesSiov(Function.DeviceId)) {
        words[UvoSrFeatureTable] = UvoFeatureSiovA;
        words[UvoSrFeatureTable + 1] = uvo.Siov;
        words[UvoSrFeatureTable + 2] = UvoFeatureSiovB;
        words[UvoSrFeatureTable + 3] = uvo.Siov;
    }
    // Sets everything from the start of the VPD area to the end of the alt area to the erased
    // value, including what lies between. SimUvoShadowRamChecksum leaves the two areas out.
    std::fill(words.begin() + UvoSrVpdArea, words.begin() + UvoSrAltArea + UvoSrExcludedWords, 0xFFFF);

    PutPfa(words, UvoSrPfaArea, PfaRecords(Function));
    // Old firmware finds the serial address through word 7: its block's words 5 and 6 add up
    // to the address's first word, which holds it byte-reversed as its PFA record does.
    words[UvoSrSerialMacPointer] = UvoSrSerialMacBlock;
    // The two words add up to UvoSrSerialMacWord whatever that constant is, so moving the address
    // needs no change here.
    words[UvoSrSerialMacBlock + 5] = UvoSrSerialMacWord - 4;
    words[UvoSrSerialMacBlock + 6] = 4;
    const std::vector<uint16_t> serial = MacRecord(MacBytes(Function.Mac), UvoSerialMacIndex, 1, 3, true);
    std::copy(serial.begin(), serial.end(), words.begin() + UvoSrSerialMacWord);
    // Both words stay 0 when the flash is too small for the factory sector. SimUvoBuildFlashImage
    // writes the sector under the same condition, and the two must stay in step or the pointer
    // would lead to nothing.
    if (Function.NvmSize >= UvoFactoryOffset + UvoSectorSize) {
        words[UvoSrFactoryPointer] = static_cast<uint16_t>(0x8000 | UvoFactoryOffset / UvoSectorSize);
        words[UvoSrFactorySize] = 1;
    }
    // Entries: bit 15 counts the pin, bits 6-14 its mask bits.
    constexpr uint16_t pinEntries[UvoSrPinConfigEntries] = {0x8040, 0x0080, 0x8040, 0x0100, 0x8000, 0x0200, 0x0400};
    // With unset pins only the pointer changes; the block is written all the same and is just not
    // reachable through it.
    words[UvoSrPinConfigPointer] = uvo.SdpPinsUnset ? 0xFFFF : UvoSrPinConfigBlock;
    // The length covers the pin count word and the entries, but not itself.
    words[UvoSrPinConfigBlock] = UvoSrPinConfigEntries + 1;
    words[UvoSrPinConfigBlock + 1] = uvo.SdpPinCount;
    // The first entry, 0x8040, counts a pin and gives mask bit 6; the next, 0x0080, adds bit 7
    // without counting another pin.
    std::copy(std::begin(pinEntries), std::end(pinEntries), words.begin() + UvoSrPinConfigBlock + 2);
    // Comes last, as a word changed after it would make the sum wrong.
    words[UvoSrChecksum] = SimUvoShadowRamChecksum(words);
    return words;
}

namespace {

// Stores the low word first, so all four bytes run from low to high: 0x04012305 becomes 05 23 01
// 04.
void Put32(std::vector<uint8_t>& Bytes, size_t At, uint32_t Value)
{
    PutWord(Bytes, At, static_cast<uint16_t>(Value));
    PutWord(Bytes, At + 2, static_cast<uint16_t>(Value >> 16));
}

// A signed module's CSS header at At: its size, security revision, LAD ID, the family's
// signing key, the hash (zeros for an unsigned module) and the device ID.
void PutCssHeader(std::vector<uint8_t>& Module, size_t At, const UvoCssLayout& Layout, uint32_t Srev, uint32_t LadId,
                  uint16_t DeviceId, bool Signed)
{
    // Clears the header first, so fields not set below read 0 instead of the erased 0xFF the bank
    // was filled with.
    std::fill_n(Module.begin() + static_cast<std::ptrdiff_t>(At), Layout.HeaderBytes, uint8_t{0});
    // Half the byte size gives words; 8 words are taken off and the rest halved. A header of 1024
    // bytes would give (512 - 8) / 2 = 252.
    Put32(Module, At + 4, (Layout.HeaderBytes / 2 - 8) / 2);  // the header length in dwords
    // The module size is that of the whole vector, so callers pass a complete bank and not just
    // the part in use.
    Put32(Module, At + UvoCssModuleSizeAt, static_cast<uint32_t>(Module.size()));
    Put32(Module, At + UvoCssSrevAt, Srev);
    Put32(Module, At + UvoCssLadIdAt, LadId);
    if (Signed) {
        // The bytes depend on nothing but their offset in the header, so signed modules of one
        // layout carry the same key, and an image built again comes out identical. The loop ends
        // before the device ID.
        for (uint32_t index = UvoCssKeyAt; index < Layout.DeviceIdAt; index++) {
            Module[At + index] = static_cast<uint8_t>(index * 37 + 11);  // key, then the hash
        }
    }
    PutWord(Module, At + Layout.DeviceIdAt, DeviceId);
}

void PutFirmwareRecord(std::vector<uint8_t>& Nvm, const std::array<uint8_t, 3>& Firmware,
                       const std::array<uint8_t, 3>& Api, uint32_t Build)
{
    // The record holds the magic in bytes 0 to 3, the firmware version in 4 to 6, the API version
    // in 7 to 9 and the build from 12. Bytes 10 and 11 keep what the bank had.
    Put32(Nvm, UvoFirmwareRecordOffset, UvoFirmwareRecordMagic);
    std::copy(Firmware.begin(), Firmware.end(), Nvm.begin() + UvoFirmwareRecordOffset + 4);
    std::copy(Api.begin(), Api.end(), Nvm.begin() + UvoFirmwareRecordOffset + 7);
    Put32(Nvm, UvoFirmwareRecordOffset + 12, Build);
}

// The factory-settings copy: a header (the password word 2) and the PFA records of the
// minimum security revisions as the board left the factory.
std::vector<uint8_t> FactoryCopy()
{
    // Starts with a whole sector in the erased state, so what follows the header and the records
    // reads 0xFFFF.
    std::vector<uint16_t> words(UvoSectorSize / 2, 0xFFFF);
    std::fill_n(words.begin(), UvoFactoryHeaderWords, uint16_t{0});
    words[2] = UvoEomPassword;
    // The PFA starts straight after the header. It has no checksum record, so PutPfa writes the
    // length and no sum.
    PutPfa(words, UvoFactoryHeaderWords,
           {{UvoTlvNetlistMinimum, {1, 1, 0}}, {UvoTlvMinimumRevisions, std::vector<uint16_t>(5, 0)}});
    std::vector<uint8_t> bytes(UvoSectorSize, 0xFF);
    PutWords(bytes, 0, words);
    return bytes;
}

}  // namespace

// Puts the complete flash together: the Shadow RAM in its first bank only, then two identical
// copies of each module, so a reader finds the same contents in either bank. Options changes the
// modules and leaves the Shadow RAM as the function describes it.
std::vector<uint8_t> SimUvoBuildFlashImage(const SimFunction& Function, const SimUvoImageOptions& Options)
{
    const SimUvoDescription& uvo = Function.Uvo;
    const std::vector<uint16_t> shadow = SimUvoBuildShadowRam(Function);
    // An empty Shadow RAM means the sizes do not fit, and the empty result passes that on without
    // a reason. A caller that wants one asks UvoGeometryFits first, as Create does.
    if (shadow.empty()) {
        return {};
    }
    const UvoCssLayout css = UvoCssLayoutOf(UvoMacTypeOf(Function.DeviceId));
    // Applies to the CSS headers alone, which makes it possible to build an image whose modules
    // name another device than the function.
    const uint16_t deviceId = Options.DeviceId.value_or(Function.DeviceId);
    const uint32_t headerWords = css.HeaderBytes / 2;
    std::vector<uint8_t> flash(Function.NvmSize, 0xFF);
    PutWords(flash, 0, shadow);  // bank 1 active, bank 2 erased

    // NVM module: CSS header, the Shadow RAM copy after it, the board data block.
    std::vector<uint8_t> nvm(UvoNvmBankSize, 0xFF);
    PutCssHeader(nvm, 0, css, Options.Srev.value_or(UvoNvmSrev), UvoNvmLadId, deviceId, true);
    // Rounds the header up to a multiple of 32 words: 330 becomes 352, while 512 stays 512. The
    // count is in words, hence the doubling in the next call.
    const uint32_t copyWords = (headerWords + 31) / 32 * 32;
    PutWords(nvm, copyWords * 2, shadow);
    std::vector<uint16_t> board(16, 0);
    board[0] = 0x0010;
    // The limit sits in the high byte of its word: 75 is stored as 0x4B00.
    board[UvoBoardLimitWord] = static_cast<uint16_t>(uvo.BoardPowerLimit << 8);
    PutWords(nvm, UvoBoardBlockOffset, board);
    // Without a firmware version in Options there is no record, and its place stays erased.
    if (Options.Firmware) {
        PutFirmwareRecord(nvm, *Options.Firmware, uvo.ApiVersion, uvo.FirmwareBuild);
    }
    Fill8(flash, UvoNvmBankOffset, nvm);
    Fill8(flash, UvoNvmBankOffset + UvoNvmBankSize, nvm);

    // Option ROM: a CIVD record whose bytes add up to 0, the CSS header at the bank's end.
    std::vector<uint8_t> orom(UvoOromBankSize, 0xFF);
    // Bytes 0 to 3 hold the signature, byte 4 the checksum and bytes 5 to 8 the version, low bytes
    // first; the rest is 0.
    std::vector<uint8_t> civd(UvoCivdSize, 0);
    const uint32_t comboVersion = 0x04012305;  // major 4, build 0x0123, patch 5
    for (size_t index = 0; index < 4; index++) {
        civd[index] = static_cast<uint8_t>(UvoCivdSignature >> (8 * index));
        civd[5 + index] = static_cast<uint8_t>(comboVersion >> (8 * index));
    }
    // The checksum byte is still 0 while the sum is taken, so it does not affect its own value.
    uint8_t sum = 0;
    for (uint8_t byte : civd) {
        sum = static_cast<uint8_t>(sum + byte);
    }
    // Brings the sum of all bytes to 0 modulo 256: a sum of 0x3C needs 0xC4, and a sum of 0 gives
    // 0x100, which the cast cuts to 0.
    civd[4] = static_cast<uint8_t>(0x100 - sum);
    Fill8(orom, UvoCivdOffset, civd);
    PutCssHeader(orom, UvoOromBankSize - css.HeaderBytes, css, Options.Srev.value_or(UvoOromSrev), UvoOromLadId,
                 deviceId, true);
    Fill8(flash, UvoOromBankOffset, orom);
    Fill8(flash, UvoOromBankOffset + UvoOromBankSize, orom);

    // Netlist: module ID, topology length, the cage nodes, the ID block after them; the CSS
    // header at the bank's end.
    std::vector<uint8_t> netlist(UvoNetlistBankSize, 0xFF);
    const uint16_t nodes = static_cast<uint16_t>(uvo.Cages.size());
    // Six leading words, two for each cage and 48 for the ID block: two cages make 6 + 4 + 48 = 58
    // words.
    std::vector<uint16_t> topology(6 + 2 * nodes + 48, 0);
    topology[0] = UvoNetlistModuleId;
    // The length leaves out the first four words, so 58 words in total store 54.
    topology[2] = static_cast<uint16_t>(topology.size() - 4);
    topology[3] = nodes;
    for (uint16_t index = 0; index < nodes; index++) {
        topology[6 + 2 * index] = static_cast<uint16_t>(0x0600 | index);
        topology[7 + 2 * index] = uvo.Cages[index].PartNumber;
    }
    // Points into the vector behind the last cage node, so topology must not grow while it is in
    // use. Word 47 is the last of the block and of the vector.
    uint16_t* id = &topology[6 + 2 * nodes];
    id[2] = 1;       // versions (3:2), (5:4), (7:6), (9:8)
    id[4] = 2;
    id[6] = 0x11;
    id[8] = 3;
    id[24] = 0xCAFE;
    id[47] = 7;
    PutWords(netlist, 0, topology);
    // The netlist is the one module that can be unsigned: its header keeps the other fields, while
    // the key and hash stay zeros.
    PutCssHeader(netlist, UvoNetlistBankSize - css.HeaderBytes, css, Options.Srev.value_or(UvoNetlistSrev),
                 UvoNetlistLadId, deviceId, !Options.UnsignedNetlist);
    Fill8(flash, UvoNetlistBankOffset, netlist);
    Fill8(flash, UvoNetlistBankOffset + UvoNetlistBankSize, netlist);

    if (Function.NvmSize >= UvoFactoryOffset + UvoSectorSize) {
        Fill8(flash, UvoFactoryOffset, FactoryCopy());
    }
    return flash;
}

// Gives the value the checksum word must hold for the counted words and itself to add up to
// UvoChecksumBase modulo 65536. What the checksum word holds now does not matter, so the same call
// serves to fill and to verify.
uint16_t SimUvoShadowRamChecksum(std::span<const uint16_t> Words)
{
    // Words too short to hold the area pointers cannot be summed by these rules; the base value
    // comes back, as for a sum of 0.
    if (Words.size() <= UvoSrAltPointer) {
        return UvoChecksumBase;
    }
    // The areas are found through the image's own pointers, not the builder's constants, so an
    // image with its areas elsewhere is summed correctly. An unset pointer of 0xFFFF leaves
    // nothing out, since a 64 KiB Shadow RAM ends at word 32767.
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

// Walks the PFA and returns the index of the record's type word; the length follows at + 1 and the
// body starts at + 2. Length may be null and is set only when a record is found.
std::optional<uint32_t> SimUvoFindTlv(std::span<const uint16_t> Words, uint16_t Type, uint16_t* Length)
{
    if (Words.size() <= UvoSrPfaPointer) {
        return std::nullopt;
    }
    const uint32_t pointer = Words[UvoSrPfaPointer];
    // A zero, unset or out-of-range pointer means there is no PFA, and the check must precede the
    // read of its length word.
    if (pointer == 0 || pointer == UvoPfaPointerUnset || pointer >= Words.size()) {
        return std::nullopt;
    }
    // The last word of the area, which never lies past the Shadow RAM whatever its length word says.
    const uint64_t end = std::min<uint64_t>(uint64_t{pointer} + Words[pointer] - 1, Words.size() - 1);
    // For a PFA at 100 with length word 4, end is 103 and the walk starts at 101. A length word of
    // 0 puts end before the start, so nothing is read.
    uint64_t at = pointer + 1;
    while (at + 1 < end) {
        const uint16_t length = Words[at + 1];
        if (Words[at] == Type) {
            // A matching record whose body runs past the area counts as not found, so a caller can
            // read the whole body of a returned one. With end 103, a record at 101 may have a
            // length of 1 but not 2.
            if (at + 2 + length > end + 1) {
                return std::nullopt;
            }
            if (Length != nullptr) {
                *Length = length;
            }
            return static_cast<uint32_t>(at);
        }
        // A step is at least two words, so the walk ends even on zero lengths, and the 64-bit
        // index cannot wrap on large ones.
        at += 2 + uint64_t{length};
    }
    return std::nullopt;
}

// Tells whether another function holds the resource at the given time. The first entry for the
// resource decides, so the list is expected to hold one at most. LeftMs may be null and stays
// untouched when the answer is false.
bool SimUvoFirmwareState::HeldByOther(uint16_t Resource, uint8_t Pf, uint64_t NowNanoseconds, uint32_t* LeftMs) const
{
    for (const Owner& owner : Owners) {
        if (owner.Resource != Resource) {
            continue;
        }
        // Ownership ends at the moment of expiry itself, so an entry that expires exactly now no
        // longer blocks anyone. Lapsed entries are passed over here, not removed.
        if (owner.Pf == Pf || owner.ExpiresNanoseconds <= NowNanoseconds) {
            return false;
        }
        if (LeftMs != nullptr) {
            // Rounds up to whole milliseconds, so a held resource never reports 0 left: 1 ns gives
            // 1, and 1000001 ns gives 2. Longer times than the result can hold are capped.
            const uint64_t left = (owner.ExpiresNanoseconds - NowNanoseconds + 999999) / 1000000;
            *LeftMs = static_cast<uint32_t>(std::min<uint64_t>(left, UINT32_MAX));
        }
        return true;
    }
    return false;
}

// Charges simulated time by moving the virtual clock on, and flags the host as changed because the
// clock is part of its state. Without a clock, or on real time, it does nothing.
void SimUvoNvm::Spend(uint64_t Nanoseconds)
{
    if (Clock != nullptr && Clock->Host.VirtualClock) {
        Clock->Host.VirtualNanoseconds += Nanoseconds;
        Clock->HostChanged = true;
    }
}

// Directory is passed to the base without a move, because Slots is built after the base and still
// needs the path. The base also gets pointers into Faults and FaultsChanged, which have to stay
// alive until UseFaults gives it others.
SimUvoNvm::SimUvoNvm(std::filesystem::path Directory, uint32_t FlashSize, uint32_t ShadowRamBytes,
                     SimUvoDescription& Faults, bool& FaultsChanged)
    : SimFlashImage(Directory, FlashLayout, FlashSize, ShadowRamBytes, FaultsOf(Faults, FaultsChanged)),
      Slots(Directory / UvoStateFile)
{
}

// Needed when this object is kept while the description it was built with is replaced; otherwise
// the base would go on using pointers into the old one.
void SimUvoNvm::UseFaults(SimUvoDescription& Faults, bool& FaultsChanged)
{
    SimFlashImage::UseFaults(FaultsOf(Faults, FaultsChanged));
}

// Starts the device afresh: new flash files, default firmware state, and then everything open for
// use. Any state held in memory before is discarded.
bool SimUvoNvm::Create(const SimFunction& Function, std::string* Error)
{
    // Checked here for its error text, since the image builder reports a misfit merely as an empty
    // image.
    if (!UvoGeometryFits(Function, Error)) {
        return false;
    }
    Slots.Close();
    FirmwareState = SimUvoFirmwareState{};
    // With no saved state to compare against, SaveState cannot conclude that nothing changed, so
    // the defaults really are written. StateLoaded then keeps the Open below from reading a state
    // back over them.
    SavedState.reset();
    StateLoaded = true;
    // The order matters: each step runs only when the one before succeeded, and Open needs the
    // files that the first two write.
    return CreateFiles(SimUvoBuildFlashImage(Function), Error) && SaveState(Error) && Open(Error);
}

// Can be called again on an object already in use: slots that are open stay so, and a state
// already loaded is kept instead of being read over.
bool SimUvoNvm::Open(std::string* Error)
{
    if (!OpenFiles(Error)) {
        return false;
    }
    // A directory from before the slots has only the JSON file: it is read as it is, and
    // the first save makes the slotted file.
    std::error_code code;
    // The slots stay closed in a single case, when the JSON file exists and the slotted one does
    // not; LoadState takes that as its sign to read the JSON. When neither exists the slots are
    // opened.
    if (!Slots.IsOpen() && (std::filesystem::exists(Slots.Path(), code) ||
                            !std::filesystem::exists(Directory / LegacyStateFile, code)) &&
        !Slots.Open(Error)) {
        return false;
    }
    return StateLoaded || LoadState(Error);
}

// Models a power-up: the flash side comes first, and if it fails the firmware state is left as it
// was. State not named below, such as the recorded errors and log levels, survives.
bool SimUvoNvm::Boot(std::string* Error)
{
    if (!PowerUp(Error)) {
        return false;
    }
    // What the firmware held in memory goes; the banks it comes up on are now its own.
    FirmwareState.Owners.clear();
    // Takes the value from a fresh state, so the default stays defined in one place.
    FirmwareState.PfContext = SimUvoFirmwareState{}.PfContext;
    FirmwareState.PendingActivation = 0;
    FirmwareState.LogRegistered = false;
    return SaveState(Error);
}

// Writes the state if it differs from what storage holds. On failure SavedState is unchanged, so
// the next call tries again.
bool SimUvoNvm::SaveState(std::string* Error)
{
    // An empty SavedState equals no state, so the first save after Create is never skipped.
    if (SavedState == FirmwareState) {
        return true;  // nothing changed since it was read or written
    }
    // The slots are written before the JSON file is removed, so an interruption between the two
    // still leaves a state to read.
    if (!Slots.Save(StateText(), Error)) {
        return false;
    }
    if (!LegacyFileGone) {
        std::error_code code;
        std::filesystem::remove(Directory / LegacyStateFile, code);
        // Removing a file that is not there sets no error code and counts as gone. After a real
        // error the flag stays false, and the next save that writes tries again.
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
    constexpr size_t fixedMax = 1024;  // every field but the owners and components, at their longest
    constexpr size_t itemMax = 64;
    // Owners and components are the lists without a fixed size, so the buffer grows with them. The
    // longest owner, with a 20-digit time, pf 255, resource 65535 and its comma, takes 62
    // characters of the 64 allowed.
    const size_t items = FirmwareState.Owners.size() + FirmwareState.Components.size();
    // The pieces are copied without a bounds check, so a new field or a longer key must still fit
    // the two maximums above.
    std::string text(fixedMax + itemMax * items, '\0');
    char* at = text.data();
    char* const end = at + text.size();
    // Pieces are literals: their lengths are known, so each copy is a few moves.
    auto put = [&]<size_t Size>(const char (&Piece)[Size]) {
        // Size counts the literal's closing zero byte, which must not get into the text.
        std::memcpy(at, Piece, Size - 1);
        at += Size - 1;
    };
    auto number = [&](auto Value) { at = std::to_chars(at, end, Value).ptr; };
    // Writes the values with commas between them but no brackets; those belong to the pieces
    // before and after the call.
    auto list = [&](const auto& Values) {
        for (size_t index = 0; index < Values.size(); index++) {
            if (index != 0) {
                *at++ = ',';
            }
            number(unsigned{Values[index]});
        }
    };
    // The keys must match those LoadState looks up. A key it does not find is no error there but
    // gives the default, so a misspelt one would lose its value silently.
    put("{\"dump_target\":");
    number(FirmwareState.DumpTarget);
    put(",\"owners\":[");
    for (const SimUvoFirmwareState::Owner& owner : FirmwareState.Owners) {
        // Comparing addresses with the first element tells whether a comma is due, without a
        // separate counter.
        if (&owner != FirmwareState.Owners.data()) {
            *at++ = ',';
        }
        put("{\"expires_ns\":");
        number(owner.ExpiresNanoseconds);
        put(",\"pf\":");
        number(unsigned{owner.Pf});
        put(",\"resource\":");
        number(unsigned{owner.Resource});
        put("}");
    }
    put("],\"pf_context\":[");
    list(FirmwareState.PfContext);
    put("],\"pending_activation\":");
    number(unsigned{FirmwareState.PendingActivation});
    put(",\"reset_polls\":");
    number(FirmwareState.ResetPolls);
    auto boolean = [&](bool Value) {
        if (Value) {
            put("true");
        } else {
            put("false");
        }
    };
    // The key piece brings the opening bracket and this adds the closing one, as in
    // ,"last_error":[0,5,2]. LoadState accepts the array only with exactly three items.
    auto error = [&]<size_t Size>(const char (&Key)[Size], const SimUvoFirmwareState::ErrorCode& Code) {
        put(Key);
        number(unsigned{Code.Flags});
        put(",");
        number(unsigned{Code.Command});
        put(",");
        number(unsigned{Code.Response});
        put("]");
    };
    error(",\"first_error\":[", FirmwareState.FirstError);
    error(",\"last_error\":[", FirmwareState.LastError);
    put(",\"package_bytes\":");
    number(FirmwareState.PackageBytes);
    put(",\"components\":[");
    for (const SimUvoFirmwareState::Component& component : FirmwareState.Components) {
        if (&component != FirmwareState.Components.data()) {
            *at++ = ',';
        }
        put("[");
        number(unsigned{component.TransferFlag});
        put(",");
        number(component.Bytes);
        put("]");
    }
    put("],\"sanitized\":");
    number(FirmwareState.Sanitized);
    put(",\"log_levels\":[");
    list(FirmwareState.LogLevels);
    put("],\"log_options\":");
    number(unsigned{FirmwareState.LogOptions});
    put(",\"log_resolution\":");
    number(unsigned{FirmwareState.LogResolution});
    put(",\"log_registered\":");
    boolean(FirmwareState.LogRegistered);
    put(",\"phy_firmware\":[");
    list(FirmwareState.PhyFirmware);
    put("],\"phy_unreachable\":");
    number(FirmwareState.PhyUnreachable);
    put(",\"gpio\":[");
    list(FirmwareState.GpioValues);
    put("],\"log_second_piece\":");
    boolean(FirmwareState.LogSecondPiece);
    put(",\"powered\":");
    boolean(FirmwareState.Powered);
    put("}\n");
    // Cuts off the unused zero bytes, which would otherwise be saved as part of the text.
    text.resize(static_cast<size_t>(at - text.data()));
    return text;
}

// Reads the state from the slots or, while they are closed, from the JSON file. It fills a local
// state first, so text that cannot be used leaves the current one untouched.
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
            // A missing file gets its message here; for other failures Error stays as
            // SimReadStateFile left it.
            return missing ? Fail(Error, "cannot read " + path.string()) : false;
        }
        text.assign(bytes.begin(), bytes.end());
    }
    // Covers the lookups as well as the parsing, since a value of the wrong type throws too;
    // either way the error names the file that was read.
    try {
        const json root = json::parse(text);
        SimUvoFirmwareState state;
        // A state saved without this key counts as powered.
        state.Powered = root.value("powered", true);
        // One context per function; a single number (a state from before, of one function)
        // is the first function's.
        json contexts = root.value("pf_context", json::array());
        if (contexts.is_number_unsigned()) {
            contexts = json::array({contexts});
        }
        // Items beyond the known functions are ignored, missing or non-numeric ones keep the
        // default, and a number is cut to its low three bits, so 13 becomes 5.
        for (size_t index = 0; contexts.is_array() && index < std::min(contexts.size(), state.PfContext.size()); index++) {
            if (contexts[index].is_number_unsigned()) {
                state.PfContext[index] = static_cast<uint8_t>(contexts[index].get<unsigned>() & 7);
            }
        }
        state.DumpTarget = root.value("dump_target", -1);
        // Only 0 and 1 name a target; anything else becomes -1, the same as no entry.
        if (state.DumpTarget != 0 && state.DumpTarget != 1) {
            state.DumpTarget = -1;
        }
        for (const json& owner : root.value("owners", json::array())) {
            state.Owners.push_back({static_cast<uint16_t>(owner.value("resource", 0u)),
                                    static_cast<uint8_t>(owner.value("pf", 0u)), owner.value("expires_ns", uint64_t{0})});
        }
        state.PendingActivation = static_cast<uint8_t>(root.value("pending_activation", 0u) & 7);
        state.ResetPolls = root.value("reset_polls", 0u);
        // A missing entry, or one without exactly three items, gives a default code instead of
        // failing the load.
        auto error = [&](const char* Key) {
            SimUvoFirmwareState::ErrorCode code;
            const json item = root.value(Key, json::array());
            if (item.is_array() && item.size() == 3) {
                code = {item[0].get<uint8_t>(), item[1].get<uint16_t>(), item[2].get<uint8_t>()};
            }
            return code;
        };
        state.FirstError = error("first_error");
        state.LastError = error("last_error");
        state.PackageBytes = root.value("package_bytes", 0u);
        for (const json& component : root.value("components", json::array())) {
            if (component.is_array() && component.size() == 2) {
                state.Components.push_back({component[0].get<uint8_t>(), component[1].get<uint32_t>()});
            }
        }
        state.Sanitized = root.value("sanitized", 0u);
        // When the key is missing, the list keeps the values a fresh state has.
        state.LogLevels = root.value("log_levels", state.LogLevels);
        state.LogOptions = root.value("log_options", uint16_t{0});
        state.LogResolution = root.value("log_resolution", uint16_t{10});
        state.LogRegistered = root.value("log_registered", false);
        state.PhyFirmware = root.value("phy_firmware", state.PhyFirmware);
        state.PhyUnreachable = root.value("phy_unreachable", 0u);
        state.GpioValues = root.value("gpio", state.GpioValues);
        state.LogSecondPiece = root.value("log_second_piece", false);
        // Both copies are set alike, so SaveState writes nothing until something changes. A state
        // read from the JSON file therefore stays there until its first change moves it to the
        // slots.
        FirmwareState = state;
        SavedState = state;
        StateLoaded = true;
    } catch (const std::exception& error) {
        return Fail(Error, path.string() + ": " + error.what());
    }
    return true;
}

}  // namespace sim
