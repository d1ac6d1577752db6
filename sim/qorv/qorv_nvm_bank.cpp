// The simulated module-5 NVM bank's two halves: which one a command reaches, and the switch
// to a half written whole; and the show line of the NVM's modules.
#include "sim/qorv/qorv_nvm_bank.h"

#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "sim/core/le_fields.h"
#include "sim/qorv/qorv_hardware.h"
#include "sim/qorv/qorv_hardware_modules.h"
#include "sim/qorv/qorv_macs.h"

namespace sim {

namespace {

// The half-size word counts units of this many bytes, so a word of 16 gives halves of 65536 bytes.
constexpr uint32_t SectorBytes = 4096;

// The control word of a flat NVM and its bank's half size, or nothing for a structured NVM
// or a bank without a size.
std::optional<std::pair<uint16_t, uint32_t>> FlatBank(SimQorvNvm& Nvm)
{
    uint16_t control = 0;
    uint16_t sectors = 0;
    // The size word matters only once the control word has shown a flat NVM. A size of zero also
    // ends here, since both halves would then start at the same offset.
    if (!Nvm.ReadShadowRamWord(QorvSrControl, &control) || (control & QorvSrControlFlat) == 0 ||
        !Nvm.ReadShadowRamWord(QorvSrNvmBankPointer + 1u, &sectors) || sectors == 0) {
        return std::nullopt;
    }
    return std::pair{control, uint32_t{sectors} * SectorBytes};
}

}  // namespace

uint32_t SimQorvNvmBankBase(SimQorvNvm& Nvm, uint32_t Word, uint32_t Base, bool Write)
{
    if (Word != QorvSrNvmBankPointer) {
        return Base;
    }
    const auto bank = FlatBank(Nvm);
    if (!bank) {
        return Base;
    }
    const bool second = (bank->first & QorvSrControlNvmBankSecond) != 0;
    // The half is the second one when exactly one of the two conditions holds. With Base 0x80000
    // and halves of 0x10000, a clear bit 5 sends reads to 0x80000 and writes to 0x90000; a set bit
    // sends reads to 0x90000 and writes to 0x80000.
    return second != Write ? Base + bank->second : Base;
}

bool SimQorvCompleteNvmBankWrite(SimQorvNvm& Nvm, uint32_t Word, uint8_t CommandFlags)
{
    // True here means that there was nothing to switch: another module, a command that is not the
    // last, or an NVM without halves. False is kept for a switch that was due and failed.
    if (Word != QorvSrNvmBankPointer || (CommandFlags & QORV_NVM_LAST_COMMAND) == 0 || !FlatBank(Nvm)) {
        return true;
    }
    std::vector<uint16_t> words = Nvm.ShadowRamWords();
    // The checksum word is indexed below, so a Shadow RAM too short to hold it fails before a word
    // is changed.
    if (words.size() <= QorvSrChecksum) {
        return false;
    }
    // The bit is toggled, not set, because the half just written is whichever one was inactive.
    // Completing the same write twice would therefore lead back to the old half.
    words[QorvSrControl] ^= QorvSrControlNvmBankSecond;
    // The sum must be taken after the toggle, since the control word is one of the words it
    // covers.
    words[QorvSrChecksum] = SimQorvShadowRamChecksum(words);
    // The commit runs only after both words were written, so that the bit and its matching
    // checksum reach the flash together.
    return Nvm.WriteShadowRamWord(QorvSrControl, words[QorvSrControl]) &&
           Nvm.WriteShadowRamWord(QorvSrChecksum, words[QorvSrChecksum]) && Nvm.Commit();
}

bool SimQorvCompleteDriverBankWrite(SimQorvNvm& Nvm, uint32_t Word, uint32_t Offset, uint32_t Length)
{
    const auto bank = Word == QorvSrNvmBankPointer ? FlatBank(Nvm) : std::nullopt;
    // The sum is taken in 64 bits so that a large offset cannot wrap round to a match. With halves
    // of 0x10000, a request at 0xF000 of 0x1000 bytes switches; one of 0x800 bytes ends at 0xF800
    // and does not.
    if (!bank || uint64_t{Offset} + Length != bank->second) {
        return true;
    }
    return SimQorvCompleteNvmBankWrite(Nvm, Word, QORV_NVM_LAST_COMMAND);
}

namespace {


bool FlashWord(SimQorvNvm& Nvm, uint32_t Byte, uint16_t* Value)
{
    std::array<uint8_t, 2> bytes{};
    if (!Nvm.ReadFlash(Byte, bytes)) {
        return false;
    }
    *Value = le::Get16(bytes, 0);
    return true;
}

// A Shadow RAM word or the sum of two (a record's place), nothing past the Shadow RAM.
std::optional<uint32_t> RecordPlace(SimQorvNvm& Nvm, uint32_t First, bool Pair)
{
    uint16_t low = 0;
    uint16_t high = 0;
    // Without Pair the second word is not read and high stays 0, so the sum is the first word
    // alone. The 32-bit sum lets a pair reach past 0xFFFF.
    if (!Nvm.ReadShadowRamWord(First, &low) || (Pair && !Nvm.ReadShadowRamWord(First + 1, &high))) {
        return std::nullopt;
    }
    return uint32_t{low} + high;
}

std::string Address(SimQorvNvm& Nvm, std::array<std::optional<uint32_t>, 3> At)
{
    std::string text;
    for (const std::optional<uint32_t>& word : At) {
        uint16_t value = 0;
        // One missing or unreadable word replaces the whole text, so a partial address is never
        // shown.
        if (!word || !Nvm.ReadShadowRamWord(*word, &value)) {
            return "unreadable";
        }
        char part[8];
        // Each word gives its low byte first: 0x1100 prints as 00:11. The longest part, a colon
        // and five characters, fits the buffer with its terminator.
        std::snprintf(part, sizeof(part), "%s%02x:%02x", text.empty() ? "" : ":", value & 0xFF, value >> 8);
        text += part;
    }
    return text;
}

}  // namespace

std::string SimQorvNvmModulesText(SimQorvNvm& Nvm)
{
    std::string text = "      NVM modules: ";
    uint16_t control = 0;
    const bool readable = Nvm.ReadShadowRamWord(QorvSrControl, &control);
    text += !readable ? "unreadable" : (control & QorvSrControlFlat) != 0 ? "flat" : "structured";
    std::string banks;
    for (const uint32_t bank : {0u, 1u}) {
        uint16_t mark = 0;
        // The marks come from the flash itself, not from the working copy. A commit clears the old
        // mark last, so an interrupted one can show both banks as valid.
        if (FlashWord(Nvm, bank * QorvSrBankBytes, &mark) && QorvBankValid(mark)) {
            banks += (banks.empty() ? "" : " and ") + std::to_string(bank);
        }
    }
    text += ", Shadow RAM bank " + (banks.empty() ? std::string("none") : banks) + " valid";
    if (readable && FlatBank(Nvm)) {
        text += ", NVM bank in half " + std::string((control & QorvSrControlNvmBankSecond) != 0 ? "2" : "1");
    }
    uint16_t pointer = 0;
    const std::optional<uint32_t> emp =
        Nvm.ReadShadowRamWord(QorvSrEmpPointer, &pointer) ? QorvPointerBytes(pointer) : std::nullopt;
    std::array<uint8_t, 4> version{};
    std::array<uint8_t, 4> revision{};
    if (emp && Nvm.ReadFlash(*emp + QorvEmpFirmwareVersion, version) &&
        Nvm.ReadFlash(*emp + QorvHeaderSecurityRevision, revision)) {
        char part[64];
        std::snprintf(part, sizeof(part), ", EMP image %u.%u security revision %u", le::Get16(version, 0),
                      le::Get16(version, 2), le::Get32(revision, 0));
        text += part;
    }
    text += "\n";
    const std::optional<uint32_t> block = RecordPlace(Nvm, QorvSrDeviceConfigPointer, false);
    if (!block || *block == 0) {
        return text;  // a board too small for the records
    }
    const std::optional<uint32_t> serial = RecordPlace(Nvm, *block + 7, true);
    text += "      MAC records: PCIe serial " +
            Address(Nvm, {serial, serial ? std::optional(*serial + 1) : std::nullopt,
                          serial ? std::optional(*serial + 2) : std::nullopt});
    const std::optional<uint32_t> first = RecordPlace(Nvm, *block + 11, true);
    const std::optional<uint32_t> third = RecordPlace(Nvm, *block + 13, true);
    // Each port takes two words from the first record and one from the third, both in steps of
    // two: port 2 uses first + 4, first + 5 and third + 4. If either place is unknown, no port is
    // listed.
    for (uint32_t port = 0; port < 4 && first && third; port++) {
        text += ", port " + std::to_string(port) + " " +
                Address(Nvm, {*first + 2 * port, *first + 2 * port + 1, *third + 2 * port});
    }
    return text + "\n";
}

}  // namespace sim
