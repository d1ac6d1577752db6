// The simulated firmware-owned NVM of the module-3 generation that follows Pemra: the
// Shadow RAM image and its checksum rule, the flash it is made with, its registers, and
// one table of host-interface commands keyed by code.
#include "sim/tolva/tolva_penko.h"

#include <algorithm>
#include <string_view>

#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_flash.h"
#include "sim/tolva/tolva_hardware.h"
#include "sim/tolva/tolva_hardware_feature.h"
#include "sim/tolva/tolva_hardware_penko.h"
#include "sim/tolva/tolva_penko_feature_fw.h"
#include "sim/tolva/tolva_penko_security_fw.h"
#include "sim/tolva/tolva_hardware_penko_security.h"
#include "sim/tolva/tolva_penkoem.h"

namespace sim {

namespace {

// Answers host-interface commands by rewriting the command buffer in place:
// PenkoHostInterfaceCommand matches byte 0 against the Handlers table, and the handler checks its
// operands, acts and writes a reply or a refusal. Two stores lie behind the handlers, the Shadow
// RAM words and the byte-wide flash, and ShadowDump copies the first into the flash's valid bank.
// An update passes through the flash commands into the provisioning area, and ApplyModule then
// copies it to the module's own place. PenkoShadowRamImage and PenkoCreateFlash build the starting
// contents, whose pointers and headers ApplyModule later relies on.
constexpr std::string_view ShadowReadCounter = "tolva.penko.shadow_reads";
constexpr std::string_view ShadowWriteCounter = "tolva.penko.shadow_writes";
constexpr std::string_view ShadowDumpCounter = "tolva.penko.shadow_dumps";
constexpr std::string_view FlashReadCounter = "tolva.penko.flash_reads";
constexpr std::string_view FlashWriteCounter = "tolva.penko.flash_writes";
constexpr std::string_view FlashEraseCounter = "tolva.penko.flash_erases";
constexpr std::string_view AppliedCounter = "tolva.penko.modules_applied";
constexpr std::string_view RefusedCounter = "tolva.penko.refused";

// Addresses and lengths in the requests are big-endian, while Shadow RAM words and flash header
// fields are stored low byte first, so the two sets of helpers can't be swapped.
uint32_t Big32(std::span<const uint8_t> Bytes, uint32_t At)
{
    return uint32_t{Bytes[At]} << 24 | uint32_t{Bytes[At + 1]} << 16 | uint32_t{Bytes[At + 2]} << 8 | Bytes[At + 3];
}
uint32_t Big16(std::span<const uint8_t> Bytes, uint32_t At) { return uint32_t{Bytes[At]} << 8 | Bytes[At + 1]; }
void PutBig32(std::span<uint8_t> Bytes, uint32_t At, uint32_t Value)
{
    for (uint32_t i = 0; i < 4; i++) {
        Bytes[At + i] = static_cast<uint8_t>(Value >> (24 - 8 * i));
    }
}
void PutLittle32(std::span<uint8_t> Bytes, uint32_t At, uint32_t Value)
{
    for (uint32_t i = 0; i < 4; i++) {
        Bytes[At + i] = static_cast<uint8_t>(Value >> (8 * i));
    }
}

// A reply: a short header (code, data length, status), or the long header of the flash
// and Shadow RAM reads, whose length's bits 10:8 ride in bits 7:5 of the status byte.
void Reply(std::span<uint8_t> Bytes, uint8_t Status, uint32_t DataLength = 0)
{
    Bytes[1] = static_cast<uint8_t>(DataLength);
    Bytes[2] = static_cast<uint8_t>(Status | ((DataLength >> 8) & 0x7) << 5);
}

// Returns true because a refused command has still been answered; false would hand it on to the
// common command table. Handlers refuse before they change any word or flash byte.
bool Refuse(SimDeviceVisit& V, std::span<uint8_t> Bytes)
{
    V.Session.Count(RefusedCounter);
    Reply(Bytes, PENKO_HI_STATUS_REFUSED);
    return true;
}

uint16_t PointerToOffsetWord(uint32_t Offset) { return static_cast<uint16_t>(PENKO_POINTER_SECTORS | Offset / PENKO_SECTOR); }

// Undoes PointerToOffsetWord for a pointer with the sector flag: with 4 KB sectors, offset 0x20000
// is stored as sector 0x20 plus the flag and comes back as 0x20 * 0x1000. A pointer without the
// flag is returned unchanged.
uint32_t PointerOffset(uint16_t Pointer)
{
    return (Pointer & PENKO_POINTER_SECTORS) != 0 ? (Pointer & 0x7FFFu) * PENKO_SECTOR : Pointer;
}

// Fault knobs and bank choice are read from the adapter's lead function, not from the function
// that got the command, because the flash belongs to the adapter.
const SimFunction& Lead(const SimDeviceVisit& V) { return AdapterLead(V.Session.Host, V.Function, IsTolvaFunction); }

// Commands that erase or program the flash refuse while this knob is set; the read commands and
// ShadowWrite don't look at it.
bool BusyStuck(const SimDeviceVisit& V) { return Lead(V).Tolva.FlashBusyStuck; }

// The bank the Shadow RAM is dumped to: the one EEC marks valid.
uint32_t ValidBank(const SimDeviceVisit& V) { return Lead(V).Tolva.ShadowBankOne ? PENKO_BANK_BYTES : 0; }

std::vector<uint16_t> ShadowWords(const SimDeviceVisit& V)
{
    std::vector<uint16_t> words(TOLVA_EEPROM_WORDS);
    for (uint32_t word = 0; word < words.size(); word++) {
        words[word] = TolvaShadowWord(V, word);
    }
    return words;
}

// The bank is erased first because programming can only clear bits. Each word goes low byte first,
// so word 3 lands in bytes 6 and 7 of the bank. The other bank is untouched.
void DumpShadowRam(SimDeviceVisit& V)
{
    const std::vector<uint16_t> words = ShadowWords(V);
    const uint32_t bank = ValidBank(V);
    TolvaEraseFlash(V, bank, PENKO_BANK_BYTES);
    for (uint32_t word = 0; word < words.size(); word++) {
        TolvaProgramFlashByte(V, bank + 2 * word, static_cast<uint8_t>(words[word]));
        TolvaProgramFlashByte(V, bank + 2 * word + 1, static_cast<uint8_t>(words[word] >> 8));
    }
}

uint32_t FlashLittle(const SimDeviceVisit& V, uint32_t At, uint32_t Bytes)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < Bytes; i++) {
        value |= uint32_t{TolvaFlashByte(V, At + i)} << (8 * i);
    }
    return value;
}

// ---- the commands ----

bool ShadowRead(SimDeviceVisit& V, std::span<uint8_t> Bytes)
{
    // The host sends a byte address and a byte length; halving both gives words. Address 0x40 with
    // length 8 reads words 0x20 to 0x23.
    const uint32_t first = Big32(Bytes, 4) / 2;
    const uint32_t words = Big16(Bytes, 8) / 2;
    // The sum can't wrap: the halved address stays below 2^31 and the halved length below 2^15.
    if (words == 0 || words > PENKO_HI_MAX_SHADOW_WORDS || first + words > TOLVA_EEPROM_WORDS) {
        return Refuse(V, Bytes);
    }
    V.Session.Count(ShadowReadCounter);
    for (uint32_t i = 0; i < words; i++) {
        const uint16_t word = TolvaShadowWord(V, first + i);
        Bytes[PENKO_HI_LONG_HEADER + 2 * i] = static_cast<uint8_t>(word);
        Bytes[PENKO_HI_LONG_HEADER + 2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
    Reply(Bytes, TOLVA_HI_STATUS_SUCCESS, 2 * words);
    return true;
}

// Takes exactly one word per command and changes only the Shadow RAM; a ShadowDump is what carries
// the word into the flash. The checksum word is not recomputed here, so the host has to write it
// as well.
bool ShadowWrite(SimDeviceVisit& V, std::span<uint8_t> Bytes)
{
    const uint32_t word = Big32(Bytes, 4) / 2;
    if (word >= TOLVA_EEPROM_WORDS || Big16(Bytes, 8) != 2 || Lead(V).Tolva.EepromWriteProtected) {
        return Refuse(V, Bytes);
    }
    V.Session.Count(ShadowWriteCounter);
    // The data word comes low byte first, unlike the big-endian address and length before it.
    SetTolvaStoredEepromWord(V, word, static_cast<uint16_t>(Bytes[12] | Bytes[13] << 8));
    Reply(Bytes, TOLVA_HI_STATUS_SUCCESS);
    return true;
}

bool ShadowDump(SimDeviceVisit& V, std::span<uint8_t> Bytes)
{
    if (BusyStuck(V)) {
        return Refuse(V, Bytes);
    }
    V.Session.Count(ShadowDumpCounter);
    DumpShadowRam(V);
    Reply(Bytes, TOLVA_HI_STATUS_SUCCESS);
    return true;
}

bool FlashIdentity(SimDeviceVisit& V, std::span<uint8_t> Bytes)
{
    PutBig32(Bytes, 4, PENKO_FLASH_SIZE);
    // With the knob set only the flag byte is cleared; the manufacturer and type bytes are still
    // filled in, so a reader must test the flag first. The 8 data bytes are bytes 4 to 11.
    Bytes[8] = Lead(V).Tolva.FlashIdHidden ? 0 : PENKO_HI_IDENTITY_HAS_ID;
    Bytes[9] = PENKO_FLASH_MANUFACTURER;
    Bytes[10] = PENKO_FLASH_TYPE;
    Bytes[11] = 0;
    Reply(Bytes, TOLVA_HI_STATUS_SUCCESS, 8);
    return true;
}

// The length is compared with the room left rather than added to the address, so a huge address
// can't wrap past the check. The address test must come first, or the subtraction itself would
// wrap.
bool RangeGood(uint32_t Address, uint32_t Length)
{
    return Length != 0 && Length <= PENKO_HI_MAX_FLASH_CHUNK && Address < PENKO_FLASH_SIZE &&
           Length <= PENKO_FLASH_SIZE - Address;
}

bool FlashRead(SimDeviceVisit& V, std::span<uint8_t> Bytes)
{
    const uint32_t address = Big32(Bytes, 4);
    const uint32_t length = Big16(Bytes, 8);
    if (!RangeGood(address, length)) {
        return Refuse(V, Bytes);
    }
    V.Session.Count(FlashReadCounter);
    for (uint32_t i = 0; i < length; i++) {
        Bytes[PENKO_HI_LONG_HEADER + i] = TolvaFlashByte(V, address + i);
    }
    Reply(Bytes, TOLVA_HI_STATUS_SUCCESS, length);
    return true;
}

// A write programs: it clears bits, as the part does; the region is erased before.
bool FlashWrite(SimDeviceVisit& V, std::span<uint8_t> Bytes)
{
    const uint32_t address = Big32(Bytes, 4);
    const uint32_t length = Big16(Bytes, 8);
    // Bytes 1 and 2 hold the request's own length, which must be the data plus 8: a 256-byte write
    // has to announce 264.
    if (!RangeGood(address, length) || Big16(Bytes, 1) != length + 8 || BusyStuck(V)) {
        return Refuse(V, Bytes);
    }
    V.Session.Count(FlashWriteCounter);
    for (uint32_t i = 0; i < length; i++) {
        TolvaProgramFlashByte(V, address + i, Bytes[PENKO_HI_LONG_HEADER + i]);
    }
    Reply(Bytes, TOLVA_HI_STATUS_SUCCESS);
    return true;
}

// One or three 4 KB sectors from an aligned offset.
bool FlashErase(SimDeviceVisit& V, std::span<uint8_t> Bytes)
{
    const uint32_t address = Big32(Bytes, 4);
    const uint32_t sectors = Bytes[8];
    // RangeGood with length 1 only proves that the address is inside the part, which keeps the
    // subtraction after it from wrapping. Three sectors need 12288 bytes of room, so an erase of
    // three from the last sector is refused.
    if (address % PENKO_SECTOR != 0 || (sectors != 1 && sectors != 3) ||
        !RangeGood(address, 1) || sectors * PENKO_SECTOR > PENKO_FLASH_SIZE - address || BusyStuck(V)) {
        return Refuse(V, Bytes);
    }
    V.Session.Count(FlashEraseCounter, sectors);
    TolvaEraseFlash(V, address, sectors * PENKO_SECTOR);
    Reply(Bytes, TOLVA_HI_STATUS_SUCCESS);
    return true;
}

// A signed module in the provisioning area must carry its id and the device's ID.
bool Authentic(const SimDeviceVisit& V, const PenkoModuleRow& Row, uint32_t Area)
{
    if (!Row.Signed) {
        return true;
    }
    // The option ROM carries its header at a fixed distance from its end, the other signed modules
    // at their start. WriteHeader's caller places the headers by the same rule, so both must
    // change together.
    const uint32_t header = Row.Code == PENKO_CODE_OPTION_ROM ? Area + Row.Size - PENKO_OPTION_ROM_HEADER_FROM_END : Area;
    return FlashLittle(V, header + PENKO_HEADER_MODULE_ID, 4) == Row.Id &&
           FlashLittle(V, header + PENKO_HEADER_DEVICE_ID, 2) == V.Function.DeviceId;
}

// The module written into the provisioning area is authenticated and copied over the
// module's own area; the pointer words stay.
bool ApplyModule(SimDeviceVisit& V, std::span<uint8_t> Bytes)
{
    const uint8_t code = Bytes[4];
    // The test for a nonzero code keeps a request with code 0 from matching a table row that has
    // no apply code.
    const auto row = std::find_if(std::begin(PenkoModules), std::end(PenkoModules),
                                  [&](const PenkoModuleRow& r) { return r.Code == code && code != 0; });
    if (row == std::end(PenkoModules) || BusyStuck(V)) {
        return Refuse(V, Bytes);
    }
    const uint16_t area = TolvaShadowWord(V, PENKO_FPA_POINTER_WORD);
    const uint16_t module = TolvaShadowWord(V, row->PointerWord);
    // Pointers of 0 or 0xFFFF mean no area. Authentication has to come before the erase below, so
    // that a rejected image leaves the installed module intact.
    if (area == 0 || area == 0xFFFF || module == 0 || module == 0xFFFF || !Authentic(V, *row, PointerOffset(area))) {
        return Refuse(V, Bytes);
    }
    V.Session.Count(AppliedCounter);
    const uint32_t from = PointerOffset(area);
    const uint32_t to = PointerOffset(module);
    TolvaEraseFlash(V, to, row->Size);
    for (uint32_t i = 0; i < row->Size; i++) {
        // The target was just erased to 0xFF, so bytes of 0xFF need no programming.
        if (const uint8_t byte = TolvaFlashByte(V, from + i); byte != 0xFF) {
            TolvaProgramFlashByte(V, to + i, byte);
        }
    }
    // A new firmware brings its own Shadow RAM defaults: the ports' station addresses are
    // gone until the driver writes the adapter's words back.
    if (row->Code == PENKO_CODE_FIRMWARE) {
        for (const uint16_t pointer : TOLVA_EEPROM_LAN_POINTER) {
            const uint16_t section = TolvaShadowWord(V, pointer);
            // The three words after the section's first are blanked. The bound keeps section + 3
            // inside the Shadow RAM, and a zero pointer skips that port.
            for (uint32_t word = 1; section != 0 && section < TOLVA_EEPROM_WORDS - 3 && word <= 3; word++) {
                SetTolvaStoredEepromWord(V, section + word, 0xFFFF);
            }
        }
    }
    Reply(Bytes, TOLVA_HI_STATUS_SUCCESS);
    return true;
}

// The new firmware starts: the start counter moves on. The command has no status.
bool FirmwareSwitch(SimDeviceVisit& V, std::span<uint8_t> Bytes)
{
    V.Set(PENKO_FIRMWARE_STARTS, V.Get(PENKO_FIRMWARE_STARTS) + 1);
    Reply(Bytes, TOLVA_HI_STATUS_SUCCESS);
    return true;
}

bool UpdateBehaviour(SimDeviceVisit& V, std::span<uint8_t> Bytes)
{
    // The answer is a little-endian word at byte 4, unlike the big-endian size in FlashIdentity.
    PutLittle32(Bytes, 4, Lead(V).Tolva.UpdateAnyRevision ? PENKO_UPDATE_ANY_REVISION : 0);
    Reply(Bytes, TOLVA_HI_STATUS_SUCCESS, 4);
    return true;
}

bool DisableRx(SimDeviceVisit& V, std::span<uint8_t> Bytes)
{
    V.Set(PENKO_RXCTRL, V.Get(PENKO_RXCTRL) & ~PENKO_RXCTRL_ENABLE);
    Reply(Bytes, TOLVA_HI_STATUS_SUCCESS);
    return true;
}

// Answer returns true once the reply is in the buffer, for refusals too. Handlers from other
// sources fit the same table as long as they keep this signature and rule.
struct PenkoHandler {
    uint8_t Code;
    bool (*Answer)(SimDeviceVisit& V, std::span<uint8_t> Bytes);
};
constexpr PenkoHandler Handlers[] = {
    {PENKO_HI_SHADOW_READ, ShadowRead},       {PENKO_HI_SHADOW_WRITE, ShadowWrite},
    {PENKO_HI_SHADOW_DUMP, ShadowDump},       {PENKO_HI_FLASH_IDENTITY, FlashIdentity},
    {PENKO_HI_FLASH_READ, FlashRead},         {PENKO_HI_FLASH_WRITE, FlashWrite},
    {PENKO_HI_FLASH_ERASE, FlashErase},       {PENKO_HI_APPLY_MODULE, ApplyModule},
    {PENKO_HI_FIRMWARE_SWITCH, FirmwareSwitch}, {PENKO_HI_UPDATE_BEHAVIOUR, UpdateBehaviour},
    {PENKO_HI_DISABLE_RX, DisableRx},       {PENKO_HI_FEATURE_CONFIG_WRITE, PenkoWriteFeatureConfig},
    {PENKO_HI_OPT_IN, PenkoOptInQuery},     {PENKO_HI_MINIMAL_SECURITY_REVISION, PenkoMinimalSecurityRevision},
};

// A signed header: size, security revision, module id, a key block and the device ID.
void WriteHeader(SimDeviceVisit& V, uint32_t At, const PenkoModuleRow& Row)
{
    std::array<uint8_t, PENKO_HEADER_DEVICE_ID + 2> header;
    // Bytes that no field sets stay 0xFF, and programming 0xFF clears nothing, so gaps in the
    // header stay erased.
    header.fill(0xFF);
    PutLittle32(header, PENKO_HEADER_MODULE_SIZE, Row.Size);
    PutLittle32(header, PENKO_HEADER_SECURITY_REVISION, PENKO_SECURITY_REVISION);
    PutLittle32(header, PENKO_HEADER_MODULE_ID, Row.Id);
    for (uint32_t i = 0; i < PENKO_HEADER_KEY_BYTES; i++) {
        header[PENKO_HEADER_KEY + i] = static_cast<uint8_t>(0x5A ^ i);
    }
    // Low byte first, as Authentic reads it back. An image built for another device ID fails
    // there.
    header[PENKO_HEADER_DEVICE_ID] = static_cast<uint8_t>(V.Function.DeviceId);
    header[PENKO_HEADER_DEVICE_ID + 1] = static_cast<uint8_t>(V.Function.DeviceId >> 8);
    for (uint32_t i = 0; i < header.size(); i++) {
        TolvaProgramFlashByte(V, At + i, header[i]);
    }
}

}  // namespace

// The embedded boards carry the same firmware and NVM.
bool IsPenkoFunction(const SimFunction& Function)
{
    const TolvaModel model = TolvaModelOf(Function.DeviceId);
    return model == TolvaModel::Penko || model == TolvaModel::PenkoEmX || model == TolvaModel::PenkoEmA;
}

// Sums the base words and the sections that the pointers lead to, modulo 65536, and returns what
// is missing to the target. The checksum word counts as 0, so the result doesn't depend on its old
// value. With a target of 0xBABA, a sum of 0xBB00 gives 0xFFBA.
uint16_t PenkoChecksum(std::span<const uint16_t> Words)
{
    // Words past the end of a short image read as 0xFFFF, like erased ones, so the loops need no
    // bounds check of their own.
    const auto word = [&](uint32_t At) { return At < Words.size() ? Words[At] : uint16_t{0xFFFF}; };
    uint16_t sum = 0;
    for (uint16_t at = 0; at <= PENKO_CHECKSUM_LAST; at++) {
        sum = static_cast<uint16_t>(sum + (at == PENKO_CHECKSUM_WORD ? 0 : word(at)));
    }
    for (uint16_t pointer = PENKO_FIRST_POINTER; pointer <= PENKO_LAST_POINTER; pointer++) {
        const uint16_t at = word(pointer);
        if (pointer == 0x04 || pointer == 0x05 || at == 0 || at == 0xFFFF || at >= Words.size()) {
            continue;
        }
        // Pointers 0x06, 0x07 and 0x08 lead to sections of fixed size with no length word, summed
        // from their first word. Elsewhere the first word is the length and is itself left out: a
        // section at 0x100 with length 5 adds words 0x101 to 0x105.
        const uint32_t fixed = pointer == 0x06 ? 36 : (pointer == 0x07 || pointer == 0x08) ? 8 : 0;
        const uint32_t length = fixed != 0 ? fixed : word(at);
        const uint32_t first = fixed != 0 ? at : at + 1u;
        // A blank length, or one that runs past the image, drops the whole section from the sum.
        if (fixed == 0 && (length == 0 || length == 0xFFFF || at + length >= Words.size())) {
            continue;
        }
        for (uint32_t i = 0; i < length; i++) {
            sum = static_cast<uint16_t>(sum + word(first + i));
        }
    }
    return static_cast<uint16_t>(TOLVA_EEPROM_CHECKSUM_SUM - sum);
}

void PenkoShadowRamImage(std::vector<uint16_t>& Words)
{
    Words[0] = static_cast<uint16_t>((Words[0] & ~(PENKO_WORD0_VALID_MASK | 0x7u << PENKO_WORD0_SIZE_SHIFT)) |
                                     PENKO_WORD0_VALID | PENKO_FLASH_SIZE_CODE << PENKO_WORD0_SIZE_SHIFT);
    for (const PenkoModuleRow& row : PenkoModules) {
        Words[row.PointerWord] = PointerToOffsetWord(row.Offset);
    }
    Words[PENKO_FPA_SIZE_WORD] = PENKO_FPA_SECTORS;
    // Must stay last, since the sum covers word 0 and follows the pointers set above.
    Words[PENKO_CHECKSUM_WORD] = PenkoChecksum(Words);
}

// Expects erased flash, because it only programs: blank words are skipped and stay 0xFFFF. Words
// beyond one bank are dropped, so bank 1 is not touched by the copy.
void PenkoCreateFlash(SimDeviceVisit& V, std::span<const uint16_t> ShadowRam)
{
    for (uint32_t word = 0; word < ShadowRam.size() && 2 * word < PENKO_BANK_BYTES; word++) {
        if (ShadowRam[word] != 0xFFFF) {
            TolvaProgramFlashByte(V, 2 * word, static_cast<uint8_t>(ShadowRam[word]));
            TolvaProgramFlashByte(V, 2 * word + 1, static_cast<uint8_t>(ShadowRam[word] >> 8));
        }
    }
    for (const PenkoModuleRow& row : PenkoModules) {
        if (!row.Signed) {
            continue;
        }
        const bool optionRom = row.Code == PENKO_CODE_OPTION_ROM;
        WriteHeader(V, optionRom ? row.Offset + row.Size - PENKO_OPTION_ROM_HEADER_FROM_END : row.Offset, row);
    }
    // Relies on the firmware being the first row of PenkoModules; reordering the table would put
    // the version into another module.
    const PenkoModuleRow& firmware = PenkoModules[0];
    TolvaProgramFlashByte(V, firmware.Offset + PENKO_FIRMWARE_VERSION_AT, static_cast<uint8_t>(PENKO_FIRMWARE_VERSION));
    TolvaProgramFlashByte(V, firmware.Offset + PENKO_FIRMWARE_VERSION_AT + 1,
                          static_cast<uint8_t>(PENKO_FIRMWARE_VERSION >> 8));
}

bool PenkoReadRegister(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    if (Offset == TOLVA_FWSM) {
        // A flash its controller cannot read leaves no valid firmware.
        const SimNicFaults& knobs = Lead(V).Tolva;
        *Value = (V.Get(Offset) & ~(PENKO_FWSM_VALID | PENKO_FWSM_RECOVERY)) |
                 (knobs.Pesvo.GlobalBlankFlash ? 0 : PENKO_FWSM_VALID) | (knobs.Pesvo.RecoveryMode ? PENKO_FWSM_RECOVERY : 0);
        return true;
    }
    return false;
}

void PenkoResetRegisters(SimRegisterValues& Registers)
{
    Registers[PENKO_FLASH_REGISTER] = PENKO_FLASH_SIZE_CODE << PENKO_FLASH_SIZE_SHIFT | PENKO_FLASH_WHOLE;
}

bool PenkoHostInterfaceCommand(SimDeviceVisit& V, std::span<uint8_t, TOLVA_HI_RAM_BYTES> Bytes)
{
    // The embedded boards' own commands get the first chance, so they can answer a code that the
    // table also lists; what they don't take falls through to it.
    if (IsPenkoEmFunction(V.Function) && PenkoEmHostInterfaceCommand(V, Bytes)) {
        return true;
    }
    for (const PenkoHandler& handler : Handlers) {
        if (handler.Code == Bytes[0]) {
            return handler.Answer(V, Bytes);
        }
    }
    return false;
}

}  // namespace sim
