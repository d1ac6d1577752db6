// The chipset flash controller of the chipset-LAN board: hardware-sequenced cycles (read,
// program and sector erase of one to four bytes of the LAN region) that end at once with
// done or error in the status. The region's cells live in the function's register file,
// complemented so that erased ones take no room; a program only clears bits. The board's
// knobs: bank 0's signature reads broken, and power is lost before a chosen flash write,
// after which no program or erase takes until the board powers up again; with the part's
// block protection on, programs and erases end well and change nothing.
#include "sim/gemra/gemra_chipset_flash.h"

#include <algorithm>

#include "sim/flash/sim_serial_flash.h"
#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_hardware.h"
#include "sim/gemra/gemra_hardware_flash.h"
#include "sim/gemra/gemra_hardware_interconnect.h"
#include "sim/sim_host.h"

namespace sim {

namespace {

constexpr std::string_view ReadCounter = "gemra.chipset_flash.reads";
constexpr std::string_view WriteCounter = "gemra.chipset_flash.writes";
constexpr std::string_view EraseCounter = "gemra.chipset_flash.erases";
constexpr std::string_view ErrorCounter = "gemra.chipset_flash.errors";
constexpr std::string_view PowerLostCounter = "gemra.chipset_flash.power_lost";
constexpr std::string_view OpcodeCounter = "gemra.chipset_flash.opcode_cycles";

constexpr uint32_t StatusAtPowerUp =
    GEMRA_CFC_DESCRIPTOR_VALID | GEMRA_CHIPSET_ERASE_BLOCK_CODE << GEMRA_CFC_ERASE_BLOCK_SHIFT;
constexpr uint32_t RegionRegister = (GEMRA_CHIPSET_REGION_BYTES / GEMRA_CHIPSET_SECTOR_BYTES - 1) << 16;
constexpr uint16_t SignatureHighByte = GEMRA_CHIPSET_SIGNATURE_WORD * 2 + 1;

uint32_t CellDword(const SimDeviceVisit& V, uint32_t At) { return ~V.Get(GEMRA_FLASH_CELLS + (At & ~3u)); }

uint8_t ReadCell(const SimDeviceVisit& V, uint32_t At)
{
    uint8_t value = static_cast<uint8_t>(CellDword(V, At) >> (At % 4 * 8));
    // The broken signature of bank 0: its bits read invalidated.
    if (At == SignatureHighByte && V.Function.Gemra.BankSignatureBroken) {
        value &= 0x3F;
    }
    // The broken checksum knob: each bank's checksum word reads wrong.
    if (At % (GEMRA_CHIPSET_BANK_WORDS * 2) == GEMRA_EEPROM_CHECKSUM_WORD * 2 && V.Function.Gemra.ChecksumBroken) {
        value ^= 0x01;
    }
    return value;
}

void ProgramCell(SimDeviceVisit& V, uint32_t At, uint8_t Value)
{
    const uint32_t shift = At % 4 * 8;
    const uint32_t dword = CellDword(V, At) & ~(uint32_t{static_cast<uint8_t>(~Value)} << shift);
    V.Set(GEMRA_FLASH_CELLS + (At & ~3u), ~dword);
}

// The live knobs of the function (the session's host, which the session saves).
SimNicFaults* LiveKnobs(SimDeviceVisit& V)
{
    for (SimFunction& function : V.Session.Host.Functions) {
        if (function.Address() == V.Function.Address()) {
            return &function.Gemra;
        }
    }
    return nullptr;
}

}  // namespace

// A program or erase is one flash write: false when the power is (or now goes) off.
bool GemraTakeFlashWrite(SimDeviceVisit& V)
{
    if (V.Get(GEMRA_CHIPSET_POWER_LOST) != 0) {
        return false;
    }
    SimNicFaults* knobs = LiveKnobs(V);
    if (knobs == nullptr || !knobs->PowerLossArmed) {
        return true;
    }
    V.Session.HostChanged = true;
    if (knobs->PowerLossAfter == 0) {
        knobs->PowerLossArmed = false;
        V.Set(GEMRA_CHIPSET_POWER_LOST, 1);
        V.Session.Count(PowerLostCounter);
        return false;
    }
    knobs->PowerLossAfter--;
    return true;
}

bool GemraPowerLost(const SimDeviceVisit& V) { return V.Get(GEMRA_CHIPSET_POWER_LOST) != 0; }

namespace {

// One cycle of the control's type on the address register: true when it ended well.
bool RunCycle(SimDeviceVisit& V, uint32_t Control)
{
    const uint32_t cycle = (Control >> GEMRA_CFC_CYCLE_SHIFT) & 0x3;
    const uint32_t bytes = ((Control >> GEMRA_CFC_COUNT_SHIFT) & 0x3) + 1;
    const uint32_t address = V.Get(GEMRA_CFC + GEMRA_CFC_ADDRESS) & GEMRA_CFC_ADDRESS_MASK;
    if (cycle == GEMRA_CFC_CYCLE_ERASE) {
        if (address >= GEMRA_CHIPSET_REGION_BYTES || !GemraTakeFlashWrite(V)) {
            return false;
        }
        V.Session.Count(EraseCounter);
        // A part whose block protection is on takes the cycle and keeps its cells.
        if (!V.Function.Gemra.FlashWriteProtected) {
            const uint32_t first = address - address % GEMRA_CHIPSET_SECTOR_BYTES;
            V.Registers().Clear(GEMRA_FLASH_CELLS + first, GEMRA_FLASH_CELLS + first + GEMRA_CHIPSET_SECTOR_BYTES);
        }
        return true;
    }
    if (address + bytes > GEMRA_CHIPSET_REGION_BYTES) {
        return false;
    }
    if (cycle == GEMRA_CFC_CYCLE_READ) {
        V.Session.Count(ReadCounter);
        uint32_t data = 0;
        for (uint32_t i = 0; i < bytes; i++) {
            data |= uint32_t{ReadCell(V, address + i)} << (8 * i);
        }
        V.Set(GEMRA_CFC + GEMRA_CFC_DATA, data);
        return true;
    }
    if (cycle != GEMRA_CFC_CYCLE_WRITE || !GemraTakeFlashWrite(V)) {
        return false;
    }
    V.Session.Count(WriteCounter);
    const uint32_t data = V.Get(GEMRA_CFC + GEMRA_CFC_DATA);
    for (uint32_t i = 0; i < bytes && !V.Function.Gemra.FlashWriteProtected; i++) {
        ProgramCell(V, address + i, static_cast<uint8_t>(data >> (8 * i)));
    }
    return true;
}

void StatusWritten(SimDeviceVisit& V, uint32_t Value, uint32_t Mask)
{
    const uint32_t now = V.Get(GEMRA_CFC + GEMRA_CFC_STATUS);
    uint32_t status = now & 0xFFFF;
    uint32_t control = now >> GEMRA_CFC_CONTROL_SHIFT;
    if ((Mask & 0x3) != 0) {
        status &= ~(Value & GEMRA_CFC_CLEARED_BY_ONE);
    }
    if ((Mask & 0xC) != 0) {
        control = Value >> GEMRA_CFC_CONTROL_SHIFT;
        if ((control & GEMRA_CFC_GO) != 0) {
            control &= ~GEMRA_CFC_GO;
            const bool done = RunCycle(V, control);
            if (!done) {
                V.Session.Count(ErrorCounter);
            }
            status = (status & ~GEMRA_CFC_IN_PROGRESS) | GEMRA_CFC_DONE | (done ? 0 : GEMRA_CFC_ERROR);
        }
    }
    V.Set(GEMRA_CFC + GEMRA_CFC_STATUS, status | control << GEMRA_CFC_CONTROL_SHIFT);
}

uint8_t RegisterByte(const SimDeviceVisit& V, uint32_t At)
{
    return static_cast<uint8_t>(V.Get(GEMRA_CFC + (At & ~3u)) >> (At % 4 * 8));
}
void SetRegisterByte(SimDeviceVisit& V, uint32_t At, uint8_t Value)
{
    const uint32_t dword = GEMRA_CFC + (At & ~3u);
    const uint32_t shift = At % 4 * 8;
    V.Set(dword, (V.Get(dword) & ~(0xFFu << shift)) | uint32_t{Value} << shift);
}

// One software-sequenced cycle on the part: the prefix opcode as a command of its own, then
// the menu's opcode with its address and data phase; the part finishes what it programs
// before the cycle shows done, as the controller waits for it.
void RunOpcodeCycle(SimDeviceVisit& V, GemraFlashChipState& Chip, uint32_t Control)
{
    V.Session.Count(OpcodeCounter);
    const uint32_t index = (Control >> GEMRA_CFC_SW_OPCODE_SHIFT) & 0x7;
    const uint8_t opcode = RegisterByte(V, GEMRA_CFC_MENU + index);
    const uint32_t types = V.Get(GEMRA_CFC + GEMRA_CFC_PREFIX) >> 16;
    const uint32_t type = (types >> (2 * index)) & 0x3;
    const uint32_t address = V.Get(GEMRA_CFC + GEMRA_CFC_ADDRESS) & GEMRA_CFC_ADDRESS_MASK;
    const uint32_t bytes = std::min(((Control >> GEMRA_CFC_SW_COUNT_SHIFT) & 0x3F) + 1, GEMRA_CFC_DATA_BYTES);
    GemraFlashWithPart(V, Chip, [&](SimSerialFlash& Part) {
        if ((Control & GEMRA_CFC_SW_PREFIX) != 0) {
            Part.Select();
            Part.Receive(RegisterByte(V, GEMRA_CFC_PREFIX + ((Control & GEMRA_CFC_SW_PREFIX_SECOND) != 0 ? 1 : 0)));
            Part.Deselect();
        }
        Part.Select();
        Part.Receive(opcode);
        if ((type & GEMRA_CFC_TYPE_ADDRESS) != 0) {
            for (uint32_t shift : {16u, 8u, 0u}) {
                Part.Receive(static_cast<uint8_t>(address >> shift));
            }
        }
        for (uint32_t i = 0; (Control & GEMRA_CFC_SW_DATA_PHASE) != 0 && i < bytes; i++) {
            if ((type & GEMRA_CFC_TYPE_WRITE) != 0) {
                Part.Receive(RegisterByte(V, GEMRA_CFC_DATA + i));
            } else {
                SetRegisterByte(V, GEMRA_CFC_DATA + i, Part.Drive());
                Part.Receive(0xFF);  // the byte period's clocks
            }
        }
        Part.Deselect();
        while (Part.Busy()) {
            Part.PollStatus();
        }
        Part.Commands.clear();
    });
}

void CycleWritten(SimDeviceVisit& V, GemraFlashChipState& Chip, uint32_t Value, uint32_t Mask)
{
    const uint32_t now = V.Get(GEMRA_CFC + GEMRA_CFC_CYCLE);
    uint32_t status = now & 0xFF;
    uint32_t control = now >> 8;
    if ((Mask & 0x1) != 0) {
        status &= ~(Value & (GEMRA_CFC_CYCLE_DONE | GEMRA_CFC_CYCLE_ERROR));
    }
    for (uint32_t byte = 1; byte < 4; byte++) {
        if ((Mask & (1u << byte)) != 0) {
            const uint32_t shift = 8 * (byte - 1);
            control = (control & ~(0xFFu << shift)) | (((Value >> 8) >> shift) & 0xFF) << shift;
        }
    }
    if ((control & GEMRA_CFC_SW_GO) != 0) {
        control &= ~GEMRA_CFC_SW_GO;
        RunOpcodeCycle(V, Chip, control);
        status |= GEMRA_CFC_CYCLE_DONE;
    }
    V.Set(GEMRA_CFC + GEMRA_CFC_CYCLE, status | control << 8);
}

}  // namespace

bool GemraIsChipsetLan(const SimFunction& Function)
{
    const GemraDeviceRow* row = GemraDeviceOf(Function.DeviceId);
    return row != nullptr && row->Model == GemraModel::ChipsetLan;
}

bool GemraHasFextnvm6(const SimFunction& Function)
{
    const GemraDeviceRow* row = GemraDeviceOf(Function.DeviceId);
    return GemraIsChipsetLan(Function) && row->MacCode >= GEMRA_FEXTNVM6_FROM_CODE;
}

namespace {

bool ControllerInBar0(const SimFunction& Function)
{
    return GemraDeviceOf(Function.DeviceId)->MacCode >= GEMRA_CFC_IN_BAR0_FROM_CODE;
}

}  // namespace

bool GemraInChipsetFlash(const SimFunction& Function, uint32_t Offset)
{
    return Offset >= GEMRA_CFC && Offset < GEMRA_CFC + GEMRA_CFC_BYTES && GemraIsChipsetLan(Function) &&
           ControllerInBar0(Function);
}

bool GemraInChipsetFlashBar(const SimFunction& Function, uint32_t Bar, uint64_t Offset, uint64_t Length)
{
    return Bar == GEMRA_CFC_BAR && Length <= GEMRA_CFC_BYTES && Offset <= GEMRA_CFC_BYTES - Length &&
           GemraIsChipsetLan(Function) && !ControllerInBar0(Function);
}

void GemraChipsetResetRegisters(const SimFunction& Function, SimRegisterValues& Registers)
{
    if (!GemraIsChipsetLan(Function)) {
        return;
    }
    Registers[GEMRA_STRAP] = GEMRA_STRAP_NVM_SIZE << GEMRA_STRAP_NVM_SIZE_SHIFT;
    // The LAN's own initialisation after power-up or a reset.
    if (!Function.Gemra.LanInitStuck) {
        Registers[GEMRA_STATUS] = GEMRA_STATUS_LAN_INIT_DONE;
    }
    Registers[GEMRA_CFC + GEMRA_CFC_REGION] = RegionRegister;
    Registers[GEMRA_CFC + GEMRA_CFC_STATUS] = StatusAtPowerUp;
}

void GemraChipsetLoadImage(SimDeviceVisit& V, std::vector<uint16_t> Words)
{
    Words.resize(GEMRA_CHIPSET_BANK_WORDS, 0xFFFF);
    Words[GEMRA_CHIPSET_SIGNATURE_WORD] =
        static_cast<uint16_t>((Words[GEMRA_CHIPSET_SIGNATURE_WORD] & ~GEMRA_CHIPSET_SIGNATURE_MASK) |
                              GEMRA_CHIPSET_SIGNATURE_VALID);
    if (GemraDeviceOf(V.Function.DeviceId)->MacCode >= GEMRA_CHIPSET_NEW_CHECKSUM_FROM_CODE) {
        Words[GEMRA_CHIPSET_CHECKSUM_VALID_WORD] |= GEMRA_CHIPSET_CHECKSUM_VALID;
    } else {
        Words[GEMRA_CHIPSET_OLD_CHECKSUM_VALID_WORD] |= GEMRA_CHIPSET_OLD_CHECKSUM_VALID;
    }
    uint16_t sum = 0;
    for (uint16_t word = 0; word < GEMRA_EEPROM_CHECKSUM_WORD; word++) {
        sum = static_cast<uint16_t>(sum + Words[word]);
    }
    Words[GEMRA_EEPROM_CHECKSUM_WORD] = static_cast<uint16_t>(GEMRA_EEPROM_CHECKSUM_SUM - sum);
    for (uint32_t word = 0; word < Words.size(); word += 2) {
        V.Set(GEMRA_FLASH_CELLS + word * 2, ~(uint32_t{Words[word]} | uint32_t{Words[word + 1]} << 16));
    }
}

uint32_t GemraChipsetEecBits(const SimDeviceVisit& V)
{
    if (!GemraIsChipsetLan(V.Function) ||
        GemraDeviceOf(V.Function.DeviceId)->MacCode > GEMRA_CHIPSET_EEC_BANK_LAST_CODE) {
        return 0;
    }
    const auto valid = [&](uint32_t Bank) {
        const uint8_t signature = ReadCell(V, Bank * GEMRA_CHIPSET_BANK_BYTES + SignatureHighByte);
        return (signature & GEMRA_CHIPSET_SIGNATURE_MASK >> 8) == GEMRA_CHIPSET_SIGNATURE_VALID >> 8;
    };
    return !valid(0) && valid(1) ? GEMRA_EECD_CHIPSET_BANK1_VALID : 0;
}

void GemraChipsetFlashWritten(SimDeviceVisit& V, GemraFlashChipState& Chip, uint32_t Offset, uint32_t Value,
                              uint32_t Mask)
{
    const uint32_t reg = Offset - GEMRA_CFC;
    if (reg == GEMRA_CFC_STATUS) {
        StatusWritten(V, Value, Mask);
    } else if (reg == GEMRA_CFC_CYCLE) {
        CycleWritten(V, Chip, Value, Mask);
    } else if (reg != GEMRA_CFC_REGION) {  // the region is the chipset's to set
        uint32_t kept = V.Get(Offset);
        for (uint32_t byte = 0; byte < 4; byte++) {
            if ((Mask & (1u << byte)) != 0) {
                kept = (kept & ~(0xFFu << (8 * byte))) | (Value & 0xFFu << (8 * byte));
            }
        }
        V.Set(Offset, kept);
    }
}

void GemraChipsetFlashAccess(SimDeviceVisit& V, GemraFlashChipState& Chip, uint64_t Offset, uint8_t* Bytes,
                             uint64_t Length, bool Write)
{
    for (uint64_t dword = Offset & ~3ull; dword < Offset + Length; dword += 4) {
        const uint64_t first = std::max(dword, Offset);
        const uint64_t end = std::min(dword + 4, Offset + Length);
        const uint32_t at = static_cast<uint32_t>(dword);
        uint32_t value = V.Get(at);
        uint32_t mask = 0;
        for (uint64_t byte = first; byte < end; byte++) {
            const uint32_t shift = static_cast<uint32_t>(byte - dword) * 8;
            if (Write) {
                value = (value & ~(0xFFu << shift)) | uint32_t{Bytes[byte - Offset]} << shift;
                mask |= 1u << (byte - dword);
            } else {
                Bytes[byte - Offset] = static_cast<uint8_t>(value >> shift);
            }
        }
        if (Write) {
            GemraChipsetFlashWritten(V, Chip, at, value, mask);
        }
    }
}

uint16_t GemraChipsetFlashWord(SimDeviceVisit& V, uint32_t ByteAddress)
{
    return static_cast<uint16_t>(CellDword(V, ByteAddress) >> (ByteAddress % 4 * 8));
}

void GemraChipsetPowerUp(SimDeviceVisit& V) { V.Set(GEMRA_CHIPSET_POWER_LOST, 0); }

}  // namespace sim
