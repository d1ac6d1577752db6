// The chipset flash controller's software-sequenced cycles: an opcode from the
// controller's menu, with a write-enable prefix when asked, on the flash address, with a
// data phase of up to three bytes through the data register. On them the module holds a
// byte read and write, the erases of the part and of a region, the write enable, disable
// and unprotect, the ID read with the JEDEC probe against the flash-part table, and the
// flash-descriptor check. The registers are the hardware layer's flash window.
#include <cstring>

#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemrix_chipset_flash.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t REG_STATUS = 0x04;
constexpr uint32_t REG_ADDRESS = 0x08;
constexpr uint32_t REG_DATA = 0x10;
constexpr uint32_t REG_CYCLE = 0x90;  // status byte, control in bits 31:8
constexpr uint32_t REG_PREFIX = 0x94;
constexpr uint32_t REG_TYPES = 0x96;
constexpr uint32_t REG_MENU = 0x98;
constexpr uint8_t CYCLE_IN_PROGRESS = 1u << 0;
constexpr uint8_t CYCLE_DONE = 1u << 2;
constexpr uint8_t CYCLE_ERROR = 1u << 3;
constexpr uint32_t CONTROL_GO = 1u << 1;
constexpr uint16_t STATUS_DESCRIPTOR_VALID = 1u << 14;
constexpr uint16_t OPCODE_TYPES = 0xFA6F;
constexpr uint32_t IDLE_POLLS = 5000;
constexpr uint32_t SHORT_POLLS = 5000;
constexpr uint32_t ERASE_POLLS = 15000000;
constexpr uint32_t ADDRESS_MASK = 0xFFFFFF;
constexpr uint32_t REGION_STEP = 4096;
constexpr uint32_t DESCRIPTOR_SIGNATURE = 0x0FF0A55A;
constexpr uint32_t DESCRIPTOR_DENSITY_UNIT = 0x80000;
constexpr uint32_t DEFAULT_PART_SIZE = 0x10000;
constexpr uint8_t ID_OPCODES[] = {0x90, 0xAB, 0x15, 0x9F};
constexpr uint8_t MENU_BASE[] = {0x01, 0x02, 0x03, 0x04, 0x05};
constexpr uint32_t MENU_ID = 5;
constexpr uint32_t MENU_SMALL_ERASE = 6;
constexpr uint32_t MENU_LARGE_ERASE = 7;
constexpr uint8_t SST_MANUFACTURER = 0xBF;
constexpr uint8_t STATUS_PROTECT_BITS = 0x0C;
constexpr uint8_t STATUS_KEPT_ON_UNPROTECT = 0x32;
constexpr KEL_STATUS HARDWARE_FAILURE = 0xC86A2019;

// One cycle: the control bits it clears and sets (the others are kept).
struct CYCLE {
    uint32_t Clear;
    uint32_t Set;
    uint32_t Polls;
};
constexpr CYCLE READ_BYTE = {0x374, 0x4020, SHORT_POLLS};
constexpr CYCLE WRITE_BYTE = {0x378, 0x4014, SHORT_POLLS};
constexpr CYCLE ERASE_LARGE = {0x4378, 0x74, ERASE_POLLS};
constexpr CYCLE ERASE_SMALL = {0x4078, 0x64, ERASE_POLLS};
constexpr CYCLE DISABLE_WRITES = {0x4370, 0x30, SHORT_POLLS};
constexpr CYCLE UNPROTECT = {0x370, 0x400C, SHORT_POLLS};
constexpr CYCLE READ_ID = {0x374, 0x4250, SHORT_POLLS};
// The part's status register (opcode index 4, one data byte).
constexpr CYCLE READ_STATUS = {0x374, 0x4040, SHORT_POLLS};

struct WINDOW {
    KEL_ADAPTER_HANDLE Handle;
    uint8_t* Base;

    uint8_t Read8(uint32_t Offset) const { return gemra_read_flash_reg8(Handle, Base, Offset); }
    uint32_t Read32(uint32_t Offset) const { return gemra_read_flash_reg32(Handle, Base, Offset); }
    void Write8(uint32_t Offset, uint8_t Value) const { gemra_write_flash_reg8(Handle, Base, Offset, Value); }
    void Write16(uint32_t Offset, uint16_t Value) const { gemra_write_flash_reg16(Handle, Base, Offset, Value); }
    void Write32(uint32_t Offset, uint32_t Value) const { gemra_write_flash_reg32(Handle, Base, Offset, Value); }
    uint32_t Control() const { return Read32(REG_CYCLE) >> 8; }
    void SetControl(uint32_t Control) const { Write32(REG_CYCLE, Control << 8); }
};

// The hardware layer's flash window of a valid handle.
bool WindowOf(KEL_ADAPTER_HANDLE Handle, WINDOW* Window)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return false;
    }
    *Window = WINDOW{Handle, context->Hardware.flash_address};
    return true;
}

// The idle wait, the address, the control change and the cycle; Data goes to the data
// register before the cycle when given.
KEL_STATUS Run(KEL_ADAPTER_HANDLE Handle, const WINDOW& W, uint32_t Address, const CYCLE& Cycle,
               const uint32_t* Data = nullptr)
{
    KEL_STATUS status = _KelVeldaWaitCycleIdle(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Data != nullptr) {
        W.Write32(REG_DATA, *Data);
    }
    W.Write32(REG_ADDRESS, Address & ADDRESS_MASK);
    W.SetControl((W.Control() & ~Cycle.Clear) | Cycle.Set);
    return _KelVeldaRunCycle(Handle, Cycle.Polls);
}

void WriteMenu(const WINDOW& W, const uint8_t (&Menu)[8])
{
    uint32_t low = 0;
    uint32_t high = 0;
    std::memcpy(&low, Menu, 4);
    std::memcpy(&high, Menu + 4, 4);
    W.Write32(REG_MENU, low);
    W.Write32(REG_MENU + 4, high);
}

}  // namespace

KEL_STATUS _KelVeldaWaitCycleIdle(KEL_ADAPTER_HANDLE Handle)
{
    WINDOW w{};
    if (!WindowOf(Handle, &w)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint8_t status = w.Read8(REG_CYCLE);
    if ((status & CYCLE_ERROR) == 0) {
        uint32_t poll = 0;
        for (; poll < IDLE_POLLS && (status & CYCLE_IN_PROGRESS) != 0; poll++) {
            KelDelayMicroseconds(1);
            status = w.Read8(REG_CYCLE);
        }
        if ((status & CYCLE_IN_PROGRESS) != 0) {
            return KEL_STATUS_TIMEOUT;
        }
    }
    w.Write8(REG_CYCLE, status | CYCLE_DONE | CYCLE_ERROR);
    return KEL_SUCCESS;
}

KEL_STATUS _KelVeldaRunCycle(KEL_ADAPTER_HANDLE Handle, uint32_t Polls)
{
    WINDOW w{};
    if (!WindowOf(Handle, &w)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    w.SetControl(w.Control() | CONTROL_GO);
    for (uint32_t poll = 0; poll < Polls; poll++) {
        const uint8_t status = w.Read8(REG_CYCLE);
        if ((status & CYCLE_ERROR) != 0) {
            return HARDWARE_FAILURE;
        }
        if ((status & CYCLE_DONE) != 0) {
            return KEL_SUCCESS;
        }
        KelDelayMicroseconds(1);
    }
    return KEL_STATUS_TIMEOUT;
}

KEL_STATUS _KelVeldaReadChipsetFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    WINDOW w{};
    if (!WindowOf(Handle, &w)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const KEL_STATUS status = Run(Handle, w, Offset, READ_BYTE);
    if (status == KEL_SUCCESS && Value != nullptr) {
        *Value = static_cast<uint8_t>(w.Read32(REG_DATA));
    }
    return status;
}

KEL_STATUS _KelVeldaWriteChipsetFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value)
{
    WINDOW w{};
    if (!WindowOf(Handle, &w)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t data = Value;
    return Run(Handle, w, Offset, WRITE_BYTE, &data);
}

KEL_STATUS _KelVeldaEraseChipsetFlash(KEL_ADAPTER_HANDLE Handle)
{
    WINDOW w{};
    if (!WindowOf(Handle, &w)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const KEL_FLASH_INFO& flash = Handle->FlashInfo;
    if (flash.LargeSectorSize == 0 || flash.SerialFlashSize < flash.LargeSectorSize) {
        return KEL_SUCCESS;
    }
    for (uint32_t k = 0; k < flash.SerialFlashSize / flash.LargeSectorSize; k++) {
        KEL_STATUS status = Run(Handle, w, k * flash.LargeSectorSize, ERASE_LARGE);
        if (status == KEL_SUCCESS) {
            status = _KelVeldaWaitCycleIdle(Handle);
        }
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelVeldaEraseChipsetFlashRegion(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length)
{
    WINDOW w{};
    if (!WindowOf(Handle, &w) || Length == 0) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_STATUS status = _KelVeldaUnprotectChipsetFlash(Handle);
    for (uint64_t at = Offset; status == KEL_SUCCESS && at < uint64_t{Offset} + Length; at += REGION_STEP) {
        status = Run(Handle, w, static_cast<uint32_t>(at), ERASE_SMALL);
    }
    return status;
}

KEL_STATUS _KelVeldaEnableChipsetFlashWrites(KEL_ADAPTER_HANDLE Handle)
{
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return (Handle->FlashInfo.FlashId >> 8) == SST_MANUFACTURER ? _KelVeldaUnprotectChipsetFlash(Handle) : KEL_SUCCESS;
}

KEL_STATUS _KelVeldaDisableChipsetFlashWrites(KEL_ADAPTER_HANDLE Handle)
{
    WINDOW w{};
    return WindowOf(Handle, &w) ? Run(Handle, w, 0, DISABLE_WRITES) : KEL_STATUS_ADAPTER_HANDLE_INVALID;
}

KEL_STATUS _KelVeldaUnprotectChipsetFlash(KEL_ADAPTER_HANDLE Handle)
{
    WINDOW w{};
    if (!WindowOf(Handle, &w)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_STATUS status = Run(Handle, w, 0, READ_STATUS);
    const uint8_t part = static_cast<uint8_t>(w.Read32(REG_DATA));
    if (status != KEL_SUCCESS || (part & STATUS_PROTECT_BITS) == 0) {
        return status;
    }
    KelDelayMilliseconds(1);
    const uint32_t data = part & STATUS_KEPT_ON_UNPROTECT;
    return Run(Handle, w, 0, UNPROTECT, &data);
}

KEL_STATUS _KelVeldaInstallChipsetFlashOperations(KEL_ADAPTER_HANDLE Handle)
{
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_ADAPTER_OPERATIONS& ops = Handle->Operations;
    ops.KelWriteFlash8 = _KelVeldaWriteChipsetFlash8;
    ops.KelReadFlash8 = _KelVeldaReadChipsetFlash8;
    ops.KelEraseFlashImage = _KelVeldaEraseChipsetFlash;
    ops.KelEraseFlashRegion = _KelVeldaEraseChipsetFlashRegion;
    ops.KelEnableFlashWrites = _KelVeldaEnableChipsetFlashWrites;
    ops.KelDisableFlashWrites = _KelVeldaDisableChipsetFlashWrites;
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixReadChipsetFlashId(KEL_ADAPTER_HANDLE Handle, uint16_t* Id)
{
    WINDOW w{};
    if (!WindowOf(Handle, &w) || Id == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const KEL_STATUS status = Run(Handle, w, 0, READ_ID);
    if (status == KEL_SUCCESS) {
        const uint32_t data = w.Read32(REG_DATA);
        *Id = static_cast<uint16_t>((data & 0xFF) << 8 | ((data >> 8) & 0xFF));
    }
    // One byte answered twice is a part that knows only its device byte.
    if (*Id != 0 && (*Id >> 8) == (*Id & 0xFF)) {
        *Id = static_cast<uint16_t>(0xEF00 | (*Id & 0xFF));
    }
    return status;
}

KEL_STATUS _KelVeldaProbeChipsetFlash(KEL_ADAPTER_HANDLE Handle)
{
    WINDOW w{};
    if (!WindowOf(Handle, &w)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint64_t code = Handle->MacType;
    if (code < KEL_GEMRIX_MAC_VELDA || code > KEL_GEMRIX_MAC_TRUB_G9 || w.Base == nullptr) {
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    uint8_t menu[8] = {};
    std::memcpy(menu, MENU_BASE, sizeof(MENU_BASE));
    for (uint8_t opcode : ID_OPCODES) {
        menu[MENU_ID] = opcode;
        WriteMenu(w, menu);
        w.Write16(REG_TYPES, OPCODE_TYPES);
        uint16_t id = 0;
        _KelGemrixReadChipsetFlashId(Handle, &id);
        const char* name = nullptr;
        if (id == 0 || id == 0xFFFF) {
            continue;
        }
        if (KelGetFlashPartName(id, &name) != KEL_SUCCESS) {
            KelDebugPrint(0x80000, "FlashId 0x%04x is not recognized, trying another method to ID\n", id);
            continue;
        }
        const KEL_FLASH_PART* part = nullptr;
        _KelFindFlashPart(&id, &part);
        uint32_t size = part->Size;
        if (size == 0) {
            KelDebugPrint(0x80000, "Flash 0x%04x not in table, setting size to 64k default\n", id);
            size = DEFAULT_PART_SIZE;
        }
        _KelSetupSerialFlash(Handle, part, size);
        menu[MENU_SMALL_ERASE] = part->SmallEraseOpcode;
        menu[MENU_LARGE_ERASE] = part->LargeEraseOpcode;
        WriteMenu(w, menu);
        w.Write16(REG_PREFIX, part->WriteEnableOpcodes);
        return KEL_SUCCESS;
    }
    return KEL_STATUS_FLASH_IMAGE_BAD;
}

KEL_STATUS _KelVeldaCheckFlashDescriptor(KEL_ADAPTER_HANDLE Handle)
{
    WINDOW w{};
    if (!WindowOf(Handle, &w)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if ((gemra_read_flash_reg16(Handle, w.Base, REG_STATUS) & STATUS_DESCRIPTOR_VALID) == 0) {
        _KelVeldaInstallChipsetFlashOperations(Handle);
    }
    uint32_t signature = 0;
    for (uint32_t i = 0; i < 4; i++) {
        uint8_t byte = 0;
        KelReadFlash8(Handle, i, &byte);
        signature |= uint32_t{byte} << (8 * i);
    }
    if (signature != DESCRIPTOR_SIGNATURE) {
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    uint8_t map = 0;
    uint8_t component = 0;
    KelReadFlash8(Handle, 4, &map);
    KelReadFlash8(Handle, uint32_t{map} * 16, &component);
    const uint32_t size = DESCRIPTOR_DENSITY_UNIT << (component & 0x7);
    KEL_FLASH_INFO& flash = Handle->FlashInfo;
    flash.SerialFlashSize = size;
    flash.ImageFlashSize = size;
    flash.FlashSize = size;
    return KEL_SUCCESS;
}
