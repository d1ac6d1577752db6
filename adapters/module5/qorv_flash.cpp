// Module 5's flash ownership (the Tools queue plus the firmware's NVM resource), the NVM
// mode, the flash description initialisation fills (address, part, size, window and the
// bit-bang lines), flash reads through the firmware, the window or bit-banged SPI, the
// whole-flash read, size discovery by probing, the NVM-update completion event and the
// NVM bank switch.
#include "adapters/module5/qorv_flash.h"

#include <cstring>

#include "adapters/module5/qorv_nvm.h"
#include "adapters/module5/qorv_register.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "kel/src/strings.h"

namespace {

constexpr uint32_t MASK_FLASH = KEL_DEBUG_FLASH_ACCESS;
constexpr uint32_t MASK_FLASH_INIT = 0x80200;
constexpr uint32_t MASK_FAILURE = 0x880000;

// Flash access register bits.
constexpr uint32_t REG_FLASH_ACCESS = 0xB6108;
constexpr uint32_t FLA_CLOCK = 0x1;
constexpr uint32_t FLA_CHIP_SELECT = 0x2;
constexpr uint32_t FLA_DATA_OUT = 0x4;
constexpr uint32_t FLA_DATA_IN = 0x8;
constexpr uint8_t FLA_DATA_IN_SHIFT = 3;
constexpr uint32_t FLA_REQUEST = 0x10;
constexpr uint32_t FLA_GRANT = 0x20;
constexpr uint32_t FLA_BUSY = 0x40000000;
constexpr uint32_t FLA_BUSY_RUNDAL = FLA_BUSY | FLA_REQUEST | FLA_GRANT;
constexpr uint32_t GRANT_POLLS = 10;
constexpr uint32_t GRANT_POLL_US = 10;

// Flash BAR control.
constexpr uint32_t REG_FLASH_BAR = 0xBE484;
constexpr uint32_t BAR_EXPOSED = 0x8;
constexpr uint32_t BAR_SIZE_SHIFT = 6;
constexpr uint32_t BAR_SIZE_MASK = 0x7;
constexpr uint32_t BAR_HIGH_SHIFT = 4;
constexpr uint32_t BAR_HIGH_MASK = 0x3;
constexpr uint64_t WINDOW_LOW = 0x400000;
constexpr uint64_t WINDOW_HIGH = 0x800000;
constexpr uint32_t BAR_UNIT = 0x10000;

constexpr uint32_t REG_FLASH_ID = 0xB6104;
constexpr uint32_t REG_SPI_CONTROL = 0xB7020;
constexpr uint32_t SPI_BUSY = 0x80000000;
constexpr uint16_t REGISTER_LEVEL_FLASH_ID = 0xFEFE;

constexpr uint32_t IDLE_DEFAULT_LIMIT_MS = 500;
constexpr uint32_t IDLE_DEFAULT_STEP_MS = 10;

constexpr uint32_t PROBE_START_STEP = 0x400000;
constexpr uint32_t PROBES = 11;

constexpr uint32_t COMPLETION_WAIT_MS = 80000;
constexpr uint32_t COMPLETION_WAIT_FPGA_MS = 200000;
constexpr uint32_t IMAGE_PROGRESS_STEP = 10000;
constexpr uint16_t NVM_BANK_BIT = 0x20;
constexpr uint64_t MAC_RUNDAL = 0x50001;
constexpr uint64_t MAC_RUPSI = 0x50003;

uint32_t Register(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, Offset, &value);
    return value;
}

// Registers reached only through the native driver: forced, or the secure flag or the
// native-driver mode together with the adapter's connection to its base driver.
bool RegistersThroughNativeDriver(KEL_ADAPTER_HANDLE Handle)
{
    return (Handle->InitFlags & QORV_INIT_BASE_DRIVER) != 0 ||
           (((Handle->InitFlags & QORV_INIT_SECURE_BASE_DRIVER) != 0 || KelIsDriverlessMode()) &&
            Handle->DriverlessInitialized != 0);
}

// A flash that is reachable: a physical address and a mapped window, or the native driver.
bool HasFlashDescription(KEL_ADAPTER_HANDLE Handle)
{
    return (Handle->FlashInfo.PhysicalAddress != 0 && Handle->FlashInfo.MappedAddress != nullptr) ||
           KelIsDriverlessMode();
}

uint32_t BarSize(uint32_t Control) { return BAR_UNIT << ((Control >> BAR_SIZE_SHIFT) & BAR_SIZE_MASK); }

uint64_t WindowOffset(uint32_t Control)
{
    const bool high = ((Control >> BAR_SIZE_SHIFT) & BAR_SIZE_MASK) == BAR_SIZE_MASK ||
                      ((Control >> BAR_HIGH_SHIFT) & BAR_HIGH_MASK) == 2;
    return high ? WINDOW_HIGH : WINDOW_LOW;
}

// One read of 1, 2 or 4 bytes through the firmware, under read ownership unless held.
template <typename T>
KEL_STATUS AqRead(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, T* Value)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    QorvFlashOwnershipHold ownership(Handle);
    if (Handle->FlashInfo.ReadOwnership == 0) {
        const KEL_STATUS status = ownership.Take(false);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    const qorv_status result = qorv_aq_read_nvm(&context->hw, 0, Offset, sizeof(T), Value, true, nullptr);
    ownership.Release();
    if (result == QORV_STATUS_SUCCESS) {
        return KEL_SUCCESS;
    }
    return result == QORV_STATUS_ADMIN_QUEUE_CRITICAL ? KEL_STATUS_QORV_AQ_CRITICAL : KEL_STATUS_FLASH_READ_FAILED;
}

template <typename T>
KEL_STATUS MemRead(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, T* Value,
                   KEL_STATUS (*Read)(KEL_ADAPTER_HANDLE, uint32_t, T*))
{
    if (_KelQorvWaitForFlashIdle(Handle, 0, 0) != 0) {
        KelDebugPrint(MASK_FLASH, "FLASH mem-mapped read failed - it seems the FLASH is busy.\n");
        return KEL_STATUS_FLASH_READ_FAILED;
    }
    return Read(Handle, Offset, Value);
}

template <typename T>
KEL_STATUS BitBangRead(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, T* Value,
                       KEL_STATUS (*Read)(KEL_ADAPTER_HANDLE, uint32_t, T*))
{
    if (_KelQorvRequestFlashBitBangAccess(Handle) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "FLASH bit banging read failed - FLASH access was not granted.\n");
        return KEL_STATUS_FLASH_READ_FAILED;
    }
    const KEL_STATUS status = Read(Handle, Offset, Value);
    _KelQorvReleaseFlashBitBangAccess(Handle);
    return status;
}

// The completion event's fields: module pointer, length and byte offset.
uint8_t EventModule(const qorv_aq_desc& Event) { return Event.params.nvm.module_pointer; }

KEL_STATUS Failure(const char* Function, KEL_STATUS Status)
{
    const char* text = KelGetStatusDescription(Status);
    KelDebugPrint(MASK_FAILURE, "Function %s returned error 0x%X - %s\n", Function, Status, text != nullptr ? text : "");
    return Status;
}

// Logged and returned: the bank switch's outcomes.
KEL_STATUS BankSwitchEnd(KEL_STATUS Status)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Exiting %s - status 0x%08X\n", "_KelQorvSwitchNvmBank", Status);
    return Status;
}

}  // namespace

// ======================================================================== ownership, mode

KEL_STATUS _KelQorvAcquireFlashOwnership(KEL_ADAPTER_HANDLE Handle, bool Write)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t mode = _KelQorvNvmModeOf(*context);
    if (mode == QORV_NVM_MODE_BLANK) {
        return KEL_SUCCESS;  // no firmware to arbitrate
    }
    const bool debug = mode == QORV_NVM_MODE_DEBUG;
    const KEL_STATUS tools = _KelQorvAcquireToolsAq(Handle, true);
    if (tools != KEL_SUCCESS) {
        return tools == KEL_STATUS_QORV_NOT_OWNER || !debug ? tools : KEL_SUCCESS;
    }
    if (qorv_acquire_nvm(&context->hw, Write ? QORV_RESOURCE_WRITE : QORV_RESOURCE_READ) == QORV_STATUS_SUCCESS ||
        debug) {
        return KEL_SUCCESS;  // the Tools-queue hold stays until the release
    }
    _KelQorvReleaseToolsAq(Handle);
    return KEL_STATUS_QORV_AQ_FAILED;
}

KEL_STATUS _KelQorvReleaseFlashOwnership(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context != nullptr && _KelQorvNvmModeOf(*context) != QORV_NVM_MODE_BLANK) {
        qorv_release_nvm(&context->hw);
        _KelQorvReleaseToolsAq(Handle);
    }
    return KEL_SUCCESS;
}

// The native driver arbitrates itself; the feature write takes the module's own ownership.
KEL_STATUS _KelQorvBaseDriverAcquireFlashOwnership(KEL_ADAPTER_HANDLE, bool) { return KEL_SUCCESS; }
KEL_STATUS _KelQorvBaseDriverReleaseFlashOwnership(KEL_ADAPTER_HANDLE) { return KEL_SUCCESS; }

uint32_t _KelQorvGetNvmMode(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    return context != nullptr ? _KelQorvNvmModeOf(*context) : QORV_NVM_MODE_PRODUCTION;
}

// ======================================================================== the description

KEL_STATUS _KelQorvGetFlashInfoStructure(KEL_ADAPTER_HANDLE Handle, KEL_FLASH_INFO* Info)
{
    if (!HasFlashDescription(Handle)) {
        return KEL_STATUS_QORV_FLASH_NOT_MAPPED;
    }
    std::memcpy(Info, &Handle->FlashInfo, sizeof(*Info));
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetFlashId(KEL_ADAPTER_HANDLE Handle, uint16_t* FlashId)
{
    if (!HasFlashDescription(Handle)) {
        return KEL_STATUS_QORV_FLASH_NOT_MAPPED;
    }
    *FlashId = Handle->FlashInfo.FlashId;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    if (!HasFlashDescription(Handle)) {
        return KEL_STATUS_FLASH_DOES_NOT_EXIST;
    }
    *Size = Handle->FlashInfo.FlashSize;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetFlashAddress(KEL_ADAPTER_HANDLE Handle, void** Window, uint64_t* Physical)
{
    if (Window == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_FLASH_INFO& flash = Handle->FlashInfo;
    if (flash.PhysicalAddress == 0 || flash.MappedAddress == nullptr) {
        return KEL_STATUS_FLASH_DOES_NOT_EXIST;
    }
    *Window = flash.MappedAddress;
    if (Physical != nullptr) {
        *Physical = flash.PhysicalAddress;
    }
    return KEL_SUCCESS;
}

void _KelQorvStoreFlashAddress(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t control = Register(Handle, REG_FLASH_BAR);
    KEL_FLASH_INFO& flash = Handle->FlashInfo;
    if ((control & BAR_EXPOSED) == 0) {
        KelDebugPrint(MASK_FLASH_INIT, "Flash Physical Address: 00000000'00000000 - we are in Protected Flash mode and "
                                       "Flash is not exposed via BAR0/1.\n");
        flash.PhysicalAddress = 0;
        return;
    }
    flash.PhysicalAddress = Handle->RegisterWindowPhysical + WindowOffset(control);
    KelDebugPrint(MASK_FLASH_INIT, "Flash Physical Address: %08X'%08X\n",
                  static_cast<uint32_t>(flash.PhysicalAddress >> 32), static_cast<uint32_t>(flash.PhysicalAddress));
}

void _KelQorvSetupFlashBitBang(KEL_ADAPTER_HANDLE Handle)
{
    KEL_FLASH_INFO& flash = Handle->FlashInfo;
    flash.BitBangControlRegister = REG_FLASH_ACCESS;
    flash.ClockMask = FLA_CLOCK;
    flash.ChipSelectMask = FLA_CHIP_SELECT;
    flash.BitBangDataRegister = REG_FLASH_ACCESS;
    flash.DataOutMask = FLA_DATA_OUT;
    flash.DataInMask = FLA_DATA_IN;
    flash.DataInShift = FLA_DATA_IN_SHIFT;
    flash.FlswControlRegister = 0;
    flash.FlswDataRegister = 0;
    flash.FlswBurstCounterRegister = 0;
    flash.BeginAccess = _KelQorvEnterFlashBitBang;
    flash.EndAccess = _KelQorvLeaveFlashBitBang;
}

KEL_STATUS _KelQorvMapAndIdFlash(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_FLASH_INIT, "Entering: %s\n", __func__);
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_FLASH_INFO& flash = Handle->FlashInfo;
    if (flash.MappedAddress != nullptr) {
        return KEL_SUCCESS;
    }
    const bool native = RegistersThroughNativeDriver(Handle);
    if (Handle->MacType == MAC_RUPSI) {
        // Probed through the native driver, or on a blank device through the SPI controller;
        // otherwise the admin queue refines it later in initialisation.
        if (KelIsDriverlessMode()) {
            _KelQnwBaseDriverDiscoverFlashSize(Handle, &flash.ImageFlashSize);
        } else if (_KelQorvNvmModeOf(*context) == QORV_NVM_MODE_BLANK) {
            _KelQnwDiscoverFlashSize(Handle, &flash.ImageFlashSize);
        }
        flash.FlashId = REGISTER_LEVEL_FLASH_ID;
        flash.SerialFlashId = REGISTER_LEVEL_FLASH_ID;
        flash.FlashSize = flash.ImageFlashSize;
        KelDebugPrint(MASK_FLASH_INIT, "Flash ID: 0x%04X Size: 0x%08X; read using SPI controller.\n", flash.FlashId,
                      flash.FlashSize);
    } else if (native) {
        uint32_t size = 0;
        _KelQorvBaseDriverGetFlashSize(Handle, &size);
        flash.FlashId = REGISTER_LEVEL_FLASH_ID;
        flash.SerialFlashId = REGISTER_LEVEL_FLASH_ID;
        KelDebugPrint(MASK_FLASH_INIT, "Flash ID: 0x%04X (0x%04X) Size: 0x%08X; read using FLASHID register.\n",
                      flash.FlashId, flash.SerialFlashId, flash.ImageFlashSize);
    } else if (_KelQorvNvmModeOf(*context) == QORV_NVM_MODE_BLANK) {
        _KelIdentifySerialFlash(Handle);
        flash.FlashSize = flash.ImageFlashSize;
        KelDebugPrint(MASK_FLASH_INIT, "Flash ID: 0x%04X Size: 0x%08X; read using the serial interface.\n",
                      flash.FlashId, flash.FlashSize);
    } else {
        const uint32_t id = Register(Handle, REG_FLASH_ID) & 0xFFFF;
        uint16_t second = static_cast<uint16_t>((id >> 8) | ((id & 0xFF) << 8));
        const KEL_FLASH_PART* part = nullptr;
        if (_KelFindFlashPart(&second, &part) && part != nullptr) {
            _KelSetupSerialFlash(Handle, part, part->Size);
        }
        flash.SerialFlashId = second;
        flash.FlashId = REGISTER_LEVEL_FLASH_ID;
        flash.FlashSize = flash.ImageFlashSize;
        KelDebugPrint(MASK_FLASH_INIT, "Flash ID: 0x%04X (0x%04X) Size: 0x%08X; read using FLASHID register.\n",
                      flash.FlashId, flash.SerialFlashId, flash.FlashSize);
    }
    uint32_t control = 0;
    uint32_t barSize = 0;
    if (!native) {
        control = Register(Handle, REG_FLASH_BAR);
        barSize = BarSize(control);
        if (flash.ImageFlashSize == 0 || barSize < flash.ImageFlashSize) {
            if (flash.ImageFlashSize == 0) {
                flash.ImageFlashSize = barSize;
            }
            flash.FlashSize = barSize;
            KelDebugPrint(MASK_FLASH_INIT,
                          "Physical Flash size is larger than NVM setting or we could not read the real Flash size - "
                          "setting flash size to 0x%08X (Flash BAR size).\n",
                          barSize);
        }
    }
    if (flash.PhysicalAddress == 0 || KelIsDriverlessMode()) {
        KelDebugPrint(MASK_FLASH_INIT, KelIsDriverlessMode()
                                           ? "Flash was not mapped, due to JX driverless mode. Flash will be accessed "
                                             "via OS driver.\n"
                                           : "Flash was not mapped, as it is not exposed on BAR0/1.\n");
        return KEL_SUCCESS;
    }
    if (Handle->MacType == MAC_RUNDAL && flash.ImageFlashSize < barSize) {
        uint32_t exponent = 0;
        if (flash.ImageFlashSize == 0x200000) {
            exponent = 5;
        } else if (flash.ImageFlashSize == 0x400000) {
            exponent = 6;
        }
        if (exponent != 0) {
            control = (control & ~(BAR_SIZE_MASK << BAR_SIZE_SHIFT)) | (exponent << BAR_SIZE_SHIFT);
            KelWriteMacRegister32(Handle, REG_FLASH_BAR, control);
            KelDebugPrint(MASK_FLASH_INIT,
                          "Physical Flash size (0x%08X) is smaller than BAR Flash size (0x%08X). Align BAR flash size to "
                          "physical flash size to avoid MMIO flash access issues.\n",
                          flash.ImageFlashSize, barSize);
            _KelQorvStoreFlashAddress(Handle);
        } else {
            KelDebugPrint(MASK_FLASH_INIT, "Incorrect flash size.\n");
        }
    }
    uint32_t length = flash.FlashSize;
    const KEL_STATUS status = KelMmapAddress(&flash.MappedAddress, flash.PhysicalAddress, &length);
    if (status != KEL_SUCCESS) {
        flash.MappedAddress = nullptr;
        KelDebugPrint(MASK_FLASH_INIT, "ERROR: Flash mapping failed.\n");
    } else {
        KelDebugPrint(MASK_FLASH_INIT, "Flash was mapped.\n");
    }
    return status;
}

// ======================================================================== reads

KEL_STATUS _KelQorvAqReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    return AqRead(Handle, Offset, Value);
}
KEL_STATUS _KelQorvAqReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    return AqRead(Handle, Offset, Value);
}
KEL_STATUS _KelQorvAqReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    return AqRead(Handle, Offset, Value);
}

KEL_STATUS _KelQorvMemReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    return MemRead(Handle, Offset, Value, _KelMemReadFlash32);
}
KEL_STATUS _KelQorvMemReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    return MemRead(Handle, Offset, Value, _KelMemReadFlash16);
}
KEL_STATUS _KelQorvMemReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    return MemRead(Handle, Offset, Value, _KelMemReadFlash8);
}

KEL_STATUS _KelQorvBitBangReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    return BitBangRead(Handle, Offset, Value, _KelBitBangReadFlash32);
}
KEL_STATUS _KelQorvBitBangReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    return BitBangRead(Handle, Offset, Value, _KelBitBangReadFlash16);
}
KEL_STATUS _KelQorvBitBangReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    return BitBangRead(Handle, Offset, Value, _KelBitBangReadFlash8);
}

uint32_t _KelQorvWaitForFlashIdle(KEL_ADAPTER_HANDLE Handle, uint32_t LimitMs, uint32_t StepMs)
{
    const uint32_t limit = LimitMs != 0 ? LimitMs : IDLE_DEFAULT_LIMIT_MS;
    const uint32_t step = StepMs != 0 ? StepMs : IDLE_DEFAULT_STEP_MS;
    const bool rundal = Handle->MacType == MAC_RUNDAL;
    for (uint32_t waited = 0;; waited += step) {
        const bool busy = rundal ? (Register(Handle, REG_FLASH_ACCESS) & FLA_BUSY_RUNDAL) == FLA_BUSY_RUNDAL
                                 : (Register(Handle, REG_SPI_CONTROL) & SPI_BUSY) != 0;
        if (!busy) {
            return 0;
        }
        if (waited >= limit) {
            return 1;
        }
        KelDelayMilliseconds(step);
    }
}

KEL_STATUS _KelQorvRequestFlashBitBangAccess(KEL_ADAPTER_HANDLE Handle)
{
    if (KelGetNvmMode(Handle) == QORV_NVM_MODE_PRODUCTION) {
        return KEL_STATUS_QORV_NOT_OWNER;
    }
    KelWriteMacRegister32(Handle, REG_FLASH_ACCESS, Register(Handle, REG_FLASH_ACCESS) | FLA_REQUEST);
    for (uint32_t poll = 0; poll < GRANT_POLLS; poll++) {
        if ((Register(Handle, REG_FLASH_ACCESS) & FLA_GRANT) != 0) {
            return KEL_SUCCESS;
        }
        KelDelayMicroseconds(GRANT_POLL_US);
    }
    return KEL_STATUS_QORV_NOT_OWNER;
}

KEL_STATUS _KelQorvReleaseFlashBitBangAccess(KEL_ADAPTER_HANDLE Handle)
{
    if (KelGetNvmMode(Handle) == QORV_NVM_MODE_PRODUCTION) {
        return KEL_STATUS_QORV_NOT_OWNER;
    }
    KelWriteMacRegister32(Handle, REG_FLASH_ACCESS, Register(Handle, REG_FLASH_ACCESS) & ~FLA_REQUEST);
    return KEL_SUCCESS;
}

void _KelQorvEnterFlashBitBang(KEL_ADAPTER_STRUCTURE* Adapter)
{
    _KelQorvRequestFlashBitBangAccess(Adapter);
    const uint32_t lines = (Register(Adapter, REG_FLASH_ACCESS) | FLA_CHIP_SELECT) & ~(FLA_DATA_OUT | FLA_CLOCK);
    KelWriteMacRegister32(Adapter, REG_FLASH_ACCESS, lines);
}

void _KelQorvLeaveFlashBitBang(KEL_ADAPTER_STRUCTURE* Adapter) { _KelQorvReleaseFlashBitBangAccess(Adapter); }

KEL_STATUS _KelQorvReadFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Size,
                                  KEL_PROGRESS_CALLBACK Progress)
{
    uint32_t flashSize = 0;
    KEL_STATUS status = KelGetFlashSize(Handle, &flashSize);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Buffer == nullptr || *Size < flashSize) {
        *Size = flashSize;
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    if (Handle->FlashInfo.MappedAddress == nullptr) {
        KelDebugPrint(MASK_FLASH, "FLASH mem-mapped read failed - it seems the FLASH in not MM.\n");
        return KEL_STATUS_FLASH_READ_FAILED;
    }
    if (_KelQorvWaitForFlashIdle(Handle, 0, 0) != 0) {
        KelDebugPrint(MASK_FLASH, "FLASH mem-mapped read failed - it seems the FLASH is busy.\n");
        return KEL_STATUS_FLASH_READ_FAILED;
    }
    if (flashSize == 0) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    for (uint32_t offset = 0; offset + sizeof(uint32_t) <= flashSize; offset += sizeof(uint32_t)) {
        uint32_t value = 0;
        status = KelReadFlash32(Handle, offset, &value);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Read flash failed.\n", status);
            return status;
        }
        std::memcpy(Buffer + offset, &value, sizeof(value));
        if (Progress != nullptr && offset % IMAGE_PROGRESS_STEP == 0) {
            Progress(static_cast<uint32_t>(uint64_t{offset} * 100 / flashSize));
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvAqDiscoverFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    uint32_t size = 0;
    uint32_t step = PROBE_START_STEP;
    bool found = true;
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t probe = 0; probe < PROBES; probe++, step /= 2) {
        size = found ? size + step : size - step;
        uint8_t byte = 0;
        status = _KelQorvAqReadFlash8(Handle, size, &byte);
        if (status != KEL_SUCCESS && status != KEL_STATUS_FLASH_READ_FAILED) {
            return status;
        }
        found = status == KEL_SUCCESS;
    }
    if (found) {
        size += QORV_FLASH_PAGE;
    } else if (size == QORV_FLASH_PAGE) {
        size = 0;
    }
    *Size = size;
    return status;
}

// ======================================================================== NVM updates

KEL_STATUS _KelQorvWaitForNvmUpdateCompletion(KEL_ADAPTER_HANDLE Handle, uint32_t ModuleType, uint8_t ModulePointer,
                                              uint32_t Offset, uint16_t Length)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return Failure(__func__, KEL_STATUS_ADAPTER_HANDLE_INVALID);
    }
    qorv_aq_desc event{};
    const uint32_t limit = context->hw.is_fpga != 0 ? COMPLETION_WAIT_FPGA_MS : COMPLETION_WAIT_MS;
    const KEL_STATUS status =
        _KelQorvWaitForAqEvent(Handle, qorv_aqc_opc_nvm_update, limit, &event, sizeof(event));
    if (status != KEL_SUCCESS) {
        return Failure(__func__, status);
    }
    // Another write's completion is not this one's.
    if (EventModule(event) != ModulePointer || event.params.nvm.offset != Offset || event.params.nvm.length != Length) {
        return Failure(__func__, KEL_STATUS_QORV_AQ_FAILED);
    }
    if (ModuleType == QORV_MODULE_NVM_BANK) {
        const uint8_t level = event.params.nvm.command_flags;
        context->module.required_reset_level = level == 0 ? 1 : level == 1 ? 2 : 0;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvSwitchNvmBank(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_FLASH, "ERROR: Invalid handle.\n");
        return BankSwitchEnd(KEL_STATUS_ADAPTER_HANDLE_INVALID);
    }
    uint16_t control = 0;
    KEL_STATUS status = KelReadEeprom16(Handle, 0, &control);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Can't read NVM control word from device.\n");
        return BankSwitchEnd(status);
    }
    if ((control & NVM_BANK_BIT) == 0) {
        KelDebugPrint(MASK_FLASH, "Correct NVM bank, we can procede with transition.\n");
        return BankSwitchEnd(KEL_SUCCESS);
    }
    KelDebugPrint(MASK_FLASH, "Switching NVM banks.\n");
    uint32_t size = 0;
    status = KelGetFlashModuleSize(Handle, QORV_MODULE_NVM_BANK, &size);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Can't read NVM bank size.\n");
        return BankSwitchEnd(status);
    }
    uint32_t flashSize = 0;
    KelGetFlashSize(Handle, &flashSize);
    if (size == 0) {
        KelDebugPrint(MASK_FLASH, "NVM bank size cannot be 0.\n");
        return BankSwitchEnd(KEL_STATUS_FLASH_IMAGE_BAD);
    }
    if (size > flashSize) {
        KelDebugPrint(MASK_FLASH, "ERROR: NVM bank size 0x%X exceeds flash size 0x%X.\n", size, flashSize);
        return BankSwitchEnd(KEL_STATUS_FLASH_IMAGE_BAD);
    }
    auto* bank = static_cast<uint8_t*>(KEL_ALLOCATE(size));
    if (bank == nullptr) {
        KelDebugPrint(MASK_FLASH, "Can't allocate memory for NVM bank.\n");
        return BankSwitchEnd(KEL_STATUS_RESOURCE_ALLOCATION_FAILED);
    }
    status = KelReadFlashModule(Handle, QORV_MODULE_NVM_BANK, 0, bank, size);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Can't read NVM bank.\n");
    } else {
        status = KelUpdateFlashModule(Handle, QORV_MODULE_NVM_BANK, bank, size);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "NVM bank update failed.\n");
        }
    }
    KEL_FREE(bank);
    if (status != KEL_SUCCESS) {
        return BankSwitchEnd(status);
    }
    status = KelReadEeprom16(Handle, 0, &control);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Can't read NVM control word from device.\n");
        return BankSwitchEnd(status);
    }
    if ((control & NVM_BANK_BIT) != 0) {
        KelDebugPrint(MASK_FLASH, "NVM bank, is still incorrect, can't continue transition.\n");
        return BankSwitchEnd(KEL_STATUS_FLASH_WRITE_FAILED);
    }
    KelDebugPrint(MASK_FLASH, "Correct NVM bank, switching bank succeeded.\n");
    return BankSwitchEnd(KEL_SUCCESS);
}
