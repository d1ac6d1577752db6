// The part-0x32 external PHY's flash over the NVR command registers of MDIO device 30: each
// serial-flash command is set up in the configuration, offset and data registers and started
// through NVR control, whose bit 15 reads 1 until the PHY has run it.
#include "kel/src/kelphyflash.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "kel/src/device_priv_i.h"

namespace {

// ---- debug masks ----
constexpr uint32_t MASK_ENTER = KEL_DEBUG_SDK_FUNCTION;
constexpr uint32_t MASK_ERROR = KEL_DEBUG_PHY_REGISTER_READ | KEL_DEBUG_PHY_REGISTER_WRITE;
constexpr uint32_t MASK_RESET = KEL_DEBUG_PHY_NVM;

// ---- registers ----
constexpr uint32_t MMD_PMA = 1;
constexpr uint32_t MMD_NVR = 30;

constexpr uint16_t REG_PMA_CONTROL = 0x0000;         // MMD 1
constexpr uint16_t REG_STANDARD_CONTROL = 0x0000;    // MMD 30 from here on
constexpr uint16_t REG_FIRMWARE_VERSION = 0x0020;
constexpr uint16_t REG_NVR_CONTROL = 0x0100;
constexpr uint16_t REG_OFFSET_HIGH = 0x0102;
constexpr uint16_t REG_OFFSET_LOW = 0x0103;
constexpr uint16_t REG_DATA_HIGH = 0x0104;
constexpr uint16_t REG_DATA_LOW = 0x0105;
constexpr uint16_t REG_GLOBAL_CONTROL_2 = 0xC001;
constexpr uint16_t REG_NVR_GLOBAL_RESET = 0xC006;
constexpr uint16_t REG_NVR_CONFIGURATION_1 = 0xC450;
constexpr uint16_t REG_NVR_PROVISIONING_2 = 0xC451;
constexpr uint16_t REG_PROVISIONING_3 = 0xC452;

constexpr uint16_t RESET_BIT = 0x8000;               // standard and PMA control
constexpr uint16_t NVR_START = 0x8000;               // NVR control: start, reads 1 while running
constexpr uint16_t NVR_BUSY = 0x0100;
constexpr uint16_t NVR_RUNNING = NVR_START | NVR_BUSY;
constexpr uint16_t NVR_TAKEN = 0x2000;
constexpr uint16_t NVR_CHUNK_FOLLOWS = 0x0400;
constexpr uint16_t GLOBAL_CONTROL_TAKEN = 0x0041;
constexpr uint16_t GLOBAL_CONTROL_PULSE = 0x8000;
constexpr uint16_t GLOBAL_RESET_NVR = 0x4000;
constexpr uint16_t CONFIGURATION_CHANGE = 0x0100;    // provisioning 2, before each change
constexpr uint16_t CONFIGURATION_KEPT = 0xF88C;
constexpr uint16_t PROVISIONING_2_TAKEN = 0x01FF;
constexpr uint16_t PROVISIONING_3_TAKEN = 3;

// ---- commands written to NVR control ----
constexpr uint16_t CMD_READ_ID = 0x809F;
constexpr uint16_t CMD_READ_STATUS = 0x8005;
constexpr uint16_t CMD_READ_STATUS_PAGED = 0x80D7;
constexpr uint16_t CMD_WRITE_ENABLE = 0xC006;
constexpr uint16_t CMD_WRITE_DISABLE = 0xC004;
constexpr uint16_t CMD_CHIP_ERASE = 0xC0C7;
constexpr uint16_t CMD_PAGE_SIZE = 0xC03D;
constexpr uint16_t CMD_READ = 0x800B;
constexpr uint16_t CMD_WRITE_BYTE = 0xC00B;
constexpr uint16_t CMD_PROGRAM = 0xC002;
constexpr uint16_t CMD_PROGRAM_PAGED = 0xC082;

// Data of the paged part's page-size and chip-erase commands (low word, high word).
constexpr uint16_t PAGE_SIZE_DATA_LOW = 0x802A;
constexpr uint16_t PAGE_SIZE_DATA_HIGH = 0x00A6;
constexpr uint16_t ERASE_DATA_LOW = 0x8094;
constexpr uint16_t ERASE_DATA_HIGH = 0x009A;

// ---- flash status bits ----
constexpr uint16_t STATUS_BUSY = 0x01;
constexpr uint16_t STATUS_WRITE_ENABLED = 0x02;
constexpr uint16_t STATUS_ERASE_ERROR = 0x20;
constexpr uint16_t STATUS_PAGED_READY = 0x80;
constexpr uint16_t STATUS_PAGED_BINARY_PAGE = 0x01;

// ---- polls ----
constexpr uint32_t NVR_IDLE_POLLS = 300;             // the NVR interface before it is taken
constexpr uint32_t NVR_IDLE_INTERVAL_MS = 10;
constexpr uint32_t ID_POLLS = 500;
constexpr uint32_t ID_INTERVAL_US = 1000;
constexpr uint32_t COMMAND_POLLS = 3000;             // one NVR command
constexpr uint32_t COMMAND_INTERVAL_US = 10;
constexpr uint32_t PAGE_IDLE_POLLS = 60;
constexpr uint32_t PAGE_IDLE_INTERVAL_US = 100;
constexpr uint32_t ERASE_POLLS = 150;
constexpr uint32_t ERASE_INTERVAL_MS = 100;
constexpr uint32_t RESET_POLLS = 15;
constexpr uint32_t RESET_INTERVAL_MS = 100;
constexpr uint32_t RESET_SETTLE_MS = 500;

constexpr uint32_t PAGE_SIZE = 256;
constexpr uint32_t CHUNK_SIZE = 4;
constexpr uint32_t READ_PROGRESS_STEP = 256;

// ---- part sizes by JEDEC identification ----
struct CapacityRow {
    uint8_t Code;
    uint32_t Size;
};
constexpr CapacityRow DENSITY_CODES[] = {{3, 0x40000}, {4, 0x80000}, {5, 0x100000}, {6, 0x200000}};
constexpr CapacityRow CAPACITY_CODES[] = {
    {0x13, 0x80000},   {0x14, 0x100000},  {0x15, 0x200000},   {0x16, 0x400000},
    {0x17, 0x800000},  {0x18, 0x1000000}, {0x19, 0x2000000},  {0x20, 0x4000000},
    {0x21, 0x8000000}, {0x22, 0x10000000}, {0xFF, 0x200000},
};
constexpr CapacityRow CAPACITY_CODES_C2[] = {
    {0x13, 0x80000},   {0x14, 0x100000},  {0x15, 0x200000},   {0x16, 0x400000},  {0x17, 0x800000},
    {0x18, 0x1000000}, {0x19, 0x2000000}, {0x1A, 0x4000000},  {0x1B, 0x8000000}, {0x1C, 0x10000000},
    {0x39, 0x2000000}, {0x3A, 0x4000000}, {0x3B, 0x8000000},  {0xFF, 0x200000},
};
struct ManufacturerRow {
    uint8_t Manufacturer;
    uint32_t CodeShift;  // where the size code sits in the device word
    uint32_t CodeMask;
    std::span<const CapacityRow> Codes;
};
constexpr ManufacturerRow MANUFACTURERS[] = {
    {0x1F, 8, 0x1F, DENSITY_CODES},
    {0x20, 0, 0xFF, CAPACITY_CODES},
    {0xEF, 0, 0xFF, CAPACITY_CODES},
    {0xC2, 0, 0xFF, CAPACITY_CODES_C2},
};

// 0 when the part is not known.
uint32_t PartSize(uint32_t Manufacturer, uint32_t DeviceWord)
{
    for (const ManufacturerRow& row : MANUFACTURERS) {
        if (row.Manufacturer != Manufacturer) {
            continue;
        }
        const uint32_t code = (DeviceWord >> row.CodeShift) & row.CodeMask;
        for (const CapacityRow& capacity : row.Codes) {
            if (capacity.Code == code) {
                return capacity.Size;
            }
        }
    }
    return 0;
}

// ---- small pieces ----

void Enter(const char* Function) { KelDebugPrint(MASK_ENTER, "Entering: %s\n", Function); }

KEL_STATUS Fail(KEL_STATUS Status, const char* Message)
{
    KelDebugPrint(MASK_ERROR, "%s", Message);
    return Status;
}

KEL_STATUS ReadNvr(KEL_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t* Value)
{
    return KelReadPhyRegister16Ex(Handle, MMD_NVR, Register, Value);
}

KEL_STATUS WriteNvr(KEL_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t Value)
{
    return KelWritePhyRegister16Ex(Handle, MMD_NVR, Register, Value);
}

KEL_PHY_FLASH_INFO StoredDescription(KEL_ADAPTER_HANDLE Handle)
{
    KEL_PHY_FLASH_INFO info{};
    std::memcpy(&info, Handle->ExternalPhy.FlashDescription, sizeof(info));
    return info;
}

bool IsPagedPart(KEL_ADAPTER_HANDLE Handle)
{
    return StoredDescription(Handle).DeviceWord == KEL_PHY_FLASH_PAGED_DEVICE_WORD;
}

// Polls NVR control until the given bits read clear: up to Polls reads, Interval apart.
// A failed read ends the poll with its status (ReadFailure logged when given).
KEL_STATUS PollNvrControl(KEL_ADAPTER_HANDLE Handle, uint16_t Bits, uint32_t Polls, uint32_t IntervalMicroseconds,
                          const char* ReadFailure)
{
    for (uint32_t poll = 0; poll < Polls; ++poll) {
        if (poll != 0) {
            KelDelayMicroseconds(IntervalMicroseconds);
        }
        uint16_t control = 0;
        const KEL_STATUS status = ReadNvr(Handle, REG_NVR_CONTROL, &control);
        if (status != KEL_SUCCESS) {
            return ReadFailure != nullptr ? Fail(status, ReadFailure) : status;
        }
        if ((control & Bits) == 0) {
            return KEL_SUCCESS;
        }
    }
    return KEL_STATUS_PHY_FLASH_TIMEOUT;
}

// The wait for one command of the status read, byte read, byte write or erase.
KEL_STATUS WaitForCommand(KEL_ADAPTER_HANDLE Handle, uint16_t Bits, const char* ReadFailure)
{
    const KEL_STATUS status = PollNvrControl(Handle, Bits, COMMAND_POLLS, COMMAND_INTERVAL_US, ReadFailure);
    if (status == KEL_STATUS_PHY_FLASH_TIMEOUT) {
        KelDebugPrint(MASK_ERROR, "Timeout, PHY NVR is busy.\n");
    }
    return status;
}

void Report(KEL_PROGRESS_CALLBACK Progress, uint64_t Percent)
{
    if (Progress != nullptr) {
        Progress(static_cast<uint32_t>(Percent));
    }
}

// Write disable, except on the paged part, which has no write-enable commands.
KEL_STATUS DisableWrite(KEL_ADAPTER_HANDLE Handle)
{
    return IsPagedPart(Handle) ? KEL_SUCCESS : _KelAquantiaEnablePhyFlashWrite(Handle, false);
}

// A wider read as two reads: the high part at Offset, the low part sizeof(Half) bytes
// after it; the value is stored only when both reads succeeded.
template <typename Half, typename Wide>
KEL_STATUS ReadHalves(KEL_ADAPTER_HANDLE Handle, uint32_t Offset,
                      KEL_STATUS (*ReadHalf)(KEL_ADAPTER_HANDLE, uint32_t, Half*), const char* HighFailure,
                      const char* LowFailure, Wide* Value)
{
    static_assert(sizeof(Wide) == 2 * sizeof(Half));
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Half high = 0;
    KEL_STATUS status = ReadHalf(Handle, Offset, &high);
    if (status != KEL_SUCCESS) {
        return Fail(status, HighFailure);
    }
    Half low = 0;
    status = ReadHalf(Handle, Offset + sizeof(Half), &low);
    if (status != KEL_SUCCESS) {
        return Fail(status, LowFailure);
    }
    *Value = static_cast<Wide>(static_cast<Wide>(high) << (8 * sizeof(Half)) | low);
    return KEL_SUCCESS;
}

// A wider write as two writes, the high part first: big-endian, as the reads above.
template <typename Half, typename Wide>
KEL_STATUS WriteHalves(KEL_ADAPTER_HANDLE Handle, uint32_t Offset,
                       KEL_STATUS (*WriteHalf)(KEL_ADAPTER_HANDLE, uint32_t, Half), const char* HighFailure,
                       const char* LowFailure, Wide Value)
{
    static_assert(sizeof(Wide) == 2 * sizeof(Half));
    KEL_STATUS status = WriteHalf(Handle, Offset, static_cast<Half>(Value >> (8 * sizeof(Half))));
    if (status != KEL_SUCCESS) {
        return Fail(status, HighFailure);
    }
    status = WriteHalf(Handle, Offset + sizeof(Half), static_cast<Half>(Value));
    if (status != KEL_SUCCESS) {
        return Fail(status, LowFailure);
    }
    return KEL_SUCCESS;
}

}  // namespace

// ======================================================================== NVR helpers

KEL_STATUS _KelAquantiaSetPhyFlashOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    Enter(__func__);
    KEL_STATUS status = WriteNvr(Handle, REG_OFFSET_HIGH, static_cast<uint16_t>(Offset >> 16));
    if (status != KEL_SUCCESS) {
        return Fail(status, "Can't set required offset - high word.\n");
    }
    status = WriteNvr(Handle, REG_OFFSET_LOW, static_cast<uint16_t>(Offset));
    if (status != KEL_SUCCESS) {
        return Fail(status, "Can't set required offset - low word.\n");
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelAquantiaAcquirePhyFlash(KEL_ADAPTER_HANDLE Handle)
{
    Enter(__func__);
    KEL_STATUS status = WriteNvr(Handle, REG_PROVISIONING_3, PROVISIONING_3_TAKEN);
    if (status != KEL_SUCCESS) {
        return Fail(status, "Can't write PHY provisioning 3 register.\n");
    }

    uint16_t value = 0;
    if ((status = ReadNvr(Handle, REG_NVR_CONTROL, &value)) != KEL_SUCCESS) {
        return Fail(status, "Can't read PHY NVR control register.\n");
    }
    if ((status = WriteNvr(Handle, REG_NVR_CONTROL, value | NVR_TAKEN)) != KEL_SUCCESS) {
        return Fail(status, "Can't write PHY NVR control register.\n");
    }

    if ((status = ReadNvr(Handle, REG_GLOBAL_CONTROL_2, &value)) != KEL_SUCCESS ||
        (status = WriteNvr(Handle, REG_GLOBAL_CONTROL_2, value | GLOBAL_CONTROL_TAKEN)) != KEL_SUCCESS) {
        return Fail(status, "Can't write PHY global control 2 register.\n");
    }

    if ((status = ReadNvr(Handle, REG_NVR_GLOBAL_RESET, &value)) != KEL_SUCCESS) {
        return Fail(status, "Can't read PHY NVR global reset control register.\n");
    }
    if (value == 0 && (status = WriteNvr(Handle, REG_NVR_GLOBAL_RESET, GLOBAL_RESET_NVR)) != KEL_SUCCESS) {
        return Fail(status, "Can't write PHY NVR global reset control register.\n");
    }

    if ((status = ReadNvr(Handle, REG_STANDARD_CONTROL, &value)) != KEL_SUCCESS) {
        return Fail(status, "Can't read PHY standard control register.\n");
    }
    if ((status = WriteNvr(Handle, REG_STANDARD_CONTROL, value | RESET_BIT)) != KEL_SUCCESS) {
        return Fail(status, "Can't write PHY NVR standard control register.\n");
    }
    if ((status = ReadNvr(Handle, REG_STANDARD_CONTROL, &value)) != KEL_SUCCESS) {
        return Fail(status, "Can't read PHY NVR standard control register.\n");
    }
    if ((value & RESET_BIT) != 0 &&
        (status = WriteNvr(Handle, REG_STANDARD_CONTROL, value & ~RESET_BIT)) != KEL_SUCCESS) {
        return Fail(status, "Can't write PHY NVR standard control register.\n");
    }

    KelDelayMilliseconds(100);
    if ((status = ReadNvr(Handle, REG_NVR_GLOBAL_RESET, &value)) != KEL_SUCCESS) {
        return Fail(status, "Can't read PHY NVR global reset control register.\n");
    }
    if ((value & GLOBAL_RESET_NVR) != 0 &&
        (status = WriteNvr(Handle, REG_NVR_GLOBAL_RESET, value & ~GLOBAL_RESET_NVR)) != KEL_SUCCESS) {
        return Fail(status, "Can't write PHY NVR global reset control register.\n");
    }

    if ((status = WriteNvr(Handle, REG_NVR_PROVISIONING_2, PROVISIONING_2_TAKEN)) != KEL_SUCCESS) {
        return Fail(status, "Can't write PHY NVR provisioning 2 register.\n");
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelAquantiaReleasePhyFlash(KEL_ADAPTER_HANDLE Handle)
{
    Enter(__func__);
    constexpr const char* GLOBAL_CONTROL_FAILURE = "Can't write PHY global control 2 register.\n";
    uint16_t value = 0;
    KEL_STATUS status = ReadNvr(Handle, REG_GLOBAL_CONTROL_2, &value);
    if (status != KEL_SUCCESS) {
        return Fail(status, GLOBAL_CONTROL_FAILURE);
    }
    const uint16_t taken = static_cast<uint16_t>((value & 0x7FFF) | GLOBAL_CONTROL_TAKEN);
    if ((status = WriteNvr(Handle, REG_GLOBAL_CONTROL_2, taken)) != KEL_SUCCESS ||
        (status = WriteNvr(Handle, REG_GLOBAL_CONTROL_2, taken | GLOBAL_CONTROL_PULSE)) != KEL_SUCCESS) {
        return Fail(status, GLOBAL_CONTROL_FAILURE);
    }
    KelDelayMilliseconds(250);
    const uint16_t restarted = taken & 0x7FFE;
    if ((status = WriteNvr(Handle, REG_GLOBAL_CONTROL_2, restarted)) != KEL_SUCCESS) {
        return Fail(status, GLOBAL_CONTROL_FAILURE);
    }

    if ((status = ReadNvr(Handle, REG_NVR_CONTROL, &value)) != KEL_SUCCESS) {
        return Fail(status, "Can't read PHY NVR control register.\n");
    }
    if ((status = WriteNvr(Handle, REG_NVR_CONTROL, value)) != KEL_SUCCESS) {
        return Fail(status, "Can't write PHY NVR control register.\n");
    }
    if ((status = WriteNvr(Handle, REG_PROVISIONING_3, 0)) != KEL_SUCCESS) {
        return Fail(status, "Can't write PHY NVR provisioning 3 register.\n");
    }
    KelDelayMilliseconds(200);
    if ((status = WriteNvr(Handle, REG_GLOBAL_CONTROL_2, restarted & ~0x0040)) != KEL_SUCCESS) {
        return Fail(status, GLOBAL_CONTROL_FAILURE);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelAquantiaGetExternalPhyFirmwareVersion(KEL_ADAPTER_HANDLE Handle, uint16_t* Version)
{
    Enter(__func__);
    if (Version == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = ReadNvr(Handle, REG_FIRMWARE_VERSION, Version);
    if (status != KEL_SUCCESS) {
        return Fail(status, "Can't read PHY firmware version.\n");
    }
    return KEL_SUCCESS;
}

bool _KelAquantiaIsPhyNvrBusy(KEL_ADAPTER_HANDLE Handle)
{
    Enter(__func__);
    uint16_t control = 0;
    if (ReadNvr(Handle, REG_NVR_CONTROL, &control) != KEL_SUCCESS) {
        return true;
    }
    return (control & NVR_BUSY) != 0;
}

KEL_STATUS _KelAquantiaWaitForNvr(KEL_ADAPTER_HANDLE Handle)
{
    Enter(__func__);
    for (uint32_t poll = 0; poll < NVR_IDLE_POLLS; ++poll) {
        if (poll != 0) {
            KelDelayMilliseconds(NVR_IDLE_INTERVAL_MS);
        }
        if (!_KelAquantiaIsPhyNvrBusy(Handle)) {
            return KEL_SUCCESS;
        }
    }
    return Fail(KEL_STATUS_PHY_FLASH_TIMEOUT, "Timeout, PHY NVR is busy.\n");
}

KEL_STATUS _KelAquantiaChangePhyNvrConfig(KEL_ADAPTER_HANDLE Handle, uint32_t DataBytes, uint32_t DummyBytes,
                                          uint32_t AddressBytes)
{
    Enter(__func__);
    constexpr const char* READ_FAILURE = "Can't read PHY NVR configuration register 1.\n";
    constexpr const char* WRITE_FAILURE = "Can't write PHY NVR configuration register 1.\n";
    uint16_t value = 0;
    KEL_STATUS status = ReadNvr(Handle, REG_NVR_PROVISIONING_2, &value);
    if (status != KEL_SUCCESS) {
        return Fail(status, READ_FAILURE);
    }
    if ((status = WriteNvr(Handle, REG_NVR_PROVISIONING_2, value | CONFIGURATION_CHANGE)) != KEL_SUCCESS) {
        return Fail(status, WRITE_FAILURE);
    }
    if ((status = ReadNvr(Handle, REG_NVR_CONFIGURATION_1, &value)) != KEL_SUCCESS) {
        return Fail(status, READ_FAILURE);
    }
    const auto configuration = static_cast<uint16_t>((value & CONFIGURATION_KEPT) | (AddressBytes & 0x3) |
                                                     (DummyBytes & 0x7) << 4 | (DataBytes & 0x7) << 8);
    if ((status = WriteNvr(Handle, REG_NVR_CONFIGURATION_1, configuration)) != KEL_SUCCESS) {
        return Fail(status, WRITE_FAILURE);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelAquantiaGetPhyFlashControl(KEL_ADAPTER_HANDLE Handle, uint16_t* Status)
{
    Enter(__func__);
    if (Status == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = _KelAquantiaChangePhyNvrConfig(Handle, 1, 0, 0);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint16_t command = IsPagedPart(Handle) ? CMD_READ_STATUS_PAGED : CMD_READ_STATUS;
    if ((status = WriteNvr(Handle, REG_NVR_CONTROL, command)) != KEL_SUCCESS) {
        return Fail(status, "Can't write command to external PHY.\n");
    }
    if ((status = WaitForCommand(Handle, NVR_START, "Can't read data from PHY.\n")) != KEL_SUCCESS) {
        return status;
    }
    if ((status = ReadNvr(Handle, REG_DATA_LOW, Status)) != KEL_SUCCESS) {
        return Fail(status, "Can't read flash status register from external PHY.\n");
    }
    return KEL_SUCCESS;
}

bool _KelAquantiaIsPhyFlashBusy(KEL_ADAPTER_HANDLE Handle)
{
    Enter(__func__);
    uint16_t status = 0;
    if (_KelAquantiaGetPhyFlashControl(Handle, &status) != KEL_SUCCESS) {
        KelDebugPrint(MASK_ERROR, "Can't read PHY flash control register.\n");
        return true;
    }
    if (IsPagedPart(Handle)) {
        return (status & STATUS_PAGED_READY) == 0;
    }
    return (status & STATUS_BUSY) != 0;
}

KEL_STATUS _KelAquantiaEnablePhyFlashWrite(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    Enter(__func__);
    KEL_STATUS status = _KelAquantiaChangePhyNvrConfig(Handle, 0, 0, 0);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if ((status = WriteNvr(Handle, REG_NVR_CONTROL, Enable ? CMD_WRITE_ENABLE : CMD_WRITE_DISABLE)) != KEL_SUCCESS) {
        return Fail(status, "Can't write command.\n");
    }
    uint16_t flashStatus = 0;
    if ((status = _KelAquantiaGetPhyFlashControl(Handle, &flashStatus)) != KEL_SUCCESS) {
        return Fail(status, "Can't read PHY flash control word.\n");
    }
    if (((flashStatus & STATUS_WRITE_ENABLED) != 0) != Enable) {
        return Fail(KEL_STATUS_PHY_FLASH_WRITE_STATE, "Can't change flash write state.\n");
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelAquantiaSetPhyFlashPageSize(KEL_ADAPTER_HANDLE Handle)
{
    Enter(__func__);
    KEL_STATUS status = _KelAquantiaChangePhyNvrConfig(Handle, 3, 0, 0);
    if (status != KEL_SUCCESS) {
        return Fail(status, "Can't change NVR configuration.\n");
    }
    if ((status = WriteNvr(Handle, REG_DATA_LOW, PAGE_SIZE_DATA_LOW)) != KEL_SUCCESS ||
        (status = WriteNvr(Handle, REG_DATA_HIGH, PAGE_SIZE_DATA_HIGH)) != KEL_SUCCESS) {
        return Fail(status, "Can't write data low word.\n");
    }
    if ((status = WriteNvr(Handle, REG_NVR_CONTROL, CMD_PAGE_SIZE)) != KEL_SUCCESS) {
        return Fail(status, "Can't write command.\n");
    }
    return KEL_SUCCESS;
}

// ======================================================================== flash services

KEL_STATUS _KelAquantiaPreparePhyFlash(KEL_ADAPTER_HANDLE Handle)
{
    Enter(__func__);
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = _KelAquantiaWaitForNvr(Handle);
    if (status != KEL_SUCCESS) {
        return Fail(status, "Waiting for NVR interface timeout.\n");
    }
    if ((status = _KelAquantiaAcquirePhyFlash(Handle)) != KEL_SUCCESS) {
        return Fail(status, "Can't acquire PHY flash.\n");
    }
    if (!IsPagedPart(Handle)) {
        return KEL_SUCCESS;
    }
    uint16_t flashStatus = 0;
    status = _KelAquantiaGetPhyFlashControl(Handle, &flashStatus);
    if (status == KEL_SUCCESS && (flashStatus & STATUS_PAGED_BINARY_PAGE) == 0) {
        KelDebugPrint(MASK_ERROR, "PHY flash page size is not supported.\n");
        status = _KelAquantiaSetPhyFlashPageSize(Handle);
        if (status == KEL_SUCCESS) {
            KelDebugPrint(MASK_ERROR, "PHY flash page size is changed.\n");
            KelDebugPrint(MASK_ERROR, "PowerOn reset is required.\n");
            status = KEL_STATUS_PHY_FLASH_PAGE_SIZE_CHANGED;
        }
    }
    if (status != KEL_SUCCESS) {
        // The PHY's firmware gets its NVR interface back: no caller releases a failed prepare.
        _KelAquantiaReleasePhyFlash(Handle);
    }
    return status;
}

KEL_STATUS _KelAquantiaDetectPhyFlash(KEL_ADAPTER_HANDLE Handle)
{
    Enter(__func__);
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t phyId = 0;
    KelGetPhyId(Handle, &phyId);  // asked as the PHY expects; the answer is not needed

    KelPhyFlashOwnership ownership(Handle);
    KEL_STATUS status = ownership.Take();
    if (status != KEL_SUCCESS) {
        return Fail(status, "Waiting for NVR interface timeout.");
    }
    if ((status = _KelAquantiaChangePhyNvrConfig(Handle, 4, 0, 0)) != KEL_SUCCESS) {
        return status;
    }
    if ((status = WriteNvr(Handle, REG_NVR_CONTROL, CMD_READ_ID)) != KEL_SUCCESS) {
        return Fail(status, "Can't write PHY NVR control register.\n");
    }
    status = PollNvrControl(Handle, NVR_RUNNING, ID_POLLS, ID_INTERVAL_US, nullptr);
    if (status != KEL_SUCCESS) {
        if (status == KEL_STATUS_PHY_FLASH_TIMEOUT) {
            KelDebugPrint(MASK_ERROR, "NVR command timed out.\n");
            status = KEL_STATUS_PHY_FLASH_NOT_PRESENT;
        }
        return Fail(status, "Can't execute NVR command.\n");
    }

    uint16_t low = 0;
    uint16_t high = 0;
    if ((status = ReadNvr(Handle, REG_DATA_LOW, &low)) != KEL_SUCCESS ||
        (status = ReadNvr(Handle, REG_DATA_HIGH, &high)) != KEL_SUCCESS) {
        return status;
    }
    KEL_PHY_FLASH_INFO info{};
    info.Manufacturer = low & 0x00FF;
    info.DeviceWord = (low & 0xFF00u) | (high & 0x00FFu);
    info.Size = PartSize(info.Manufacturer, info.DeviceWord);
    const bool known = info.Size != 0;
    std::memcpy(Handle->ExternalPhy.FlashDescription, &info, sizeof(info));
    if (!known) {
        return Fail(KEL_STATUS_PHY_FLASH_NOT_PRESENT, "PHY flash is not available.\n");
    }
    Handle->ExternalPhy.FlashDetected = 1;
    return KEL_SUCCESS;
}

KEL_STATUS _KelAquantiaWritePhyFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value)
{
    Enter(__func__);
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    KelPhyFlashOwnership ownership(Handle);
    KEL_STATUS status = ownership.Take();
    if (status != KEL_SUCCESS) {
        // Without the ownership nothing is sent to the NVR interface.
        return Fail(status, "ERROR: Failed to acquire PHY NVM ownership\n");
    }
    if ((status = _KelAquantiaChangePhyNvrConfig(Handle, 1, 0, 3)) != KEL_SUCCESS) {
        return Fail(status, "Can't change NVR configuration.\n");
    }
    uint32_t size = 0;
    if ((status = KelGetPhyFlashSize(Handle, &size)) != KEL_SUCCESS) {
        return Fail(status, "Can't get flash size.\n");
    }
    if (Offset >= size) {
        return Fail(KEL_INVALID_PARAMETER, "Specified offset is not in range of flash.\n");
    }

    // The paged part has no write-enable commands; the others need the latch set, and since
    // enabling runs commands of its own configurations, the byte's one is set again after it.
    const bool paged = IsPagedPart(Handle);
    if (!paged && (status = _KelAquantiaEnablePhyFlashWrite(Handle, true)) != KEL_SUCCESS) {
        Fail(status, "Can't enable write in PHY flash.\n");
    } else if (!paged && (status = _KelAquantiaChangePhyNvrConfig(Handle, 1, 0, 3)) != KEL_SUCCESS) {
        Fail(status, "Can't change NVR configuration.\n");
    } else if ((status = _KelAquantiaSetPhyFlashOffset(Handle, Offset)) != KEL_SUCCESS) {
        Fail(status, "Can't set required offset for write.\n");
    } else if ((status = WriteNvr(Handle, REG_DATA_LOW, Value)) != KEL_SUCCESS) {
        Fail(status, "Can't set data to write - low word.\n");
    } else if ((status = WriteNvr(Handle, REG_NVR_CONTROL, CMD_WRITE_BYTE)) != KEL_SUCCESS) {
        Fail(status, "Command write to NVR failed.\n");
    } else {
        status = WaitForCommand(Handle, NVR_START, "Can't read PHY NVR control register.\n");
    }
    if (!paged) {
        _KelAquantiaEnablePhyFlashWrite(Handle, false);
    }
    return status;
}

KEL_STATUS _KelAquantiaReadPhyFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    Enter(__func__);
    if (!KelIsAdapterHandleValid(Handle) || Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KelPhyFlashOwnership ownership(Handle);
    KEL_STATUS status = ownership.Take();
    if (status != KEL_SUCCESS) {
        return Fail(status, "Waiting for NVR interface timeout.\n");
    }
    if ((status = _KelAquantiaChangePhyNvrConfig(Handle, 1, 1, 3)) != KEL_SUCCESS) {
        return status;
    }
    if ((status = _KelAquantiaSetPhyFlashOffset(Handle, Offset)) != KEL_SUCCESS) {
        return Fail(status, "Can't set required offset for read.\n");
    }
    if ((status = WriteNvr(Handle, REG_NVR_CONTROL, CMD_READ)) != KEL_SUCCESS) {
        return Fail(status, "Command write to NVR failed.\n");
    }
    if ((status = WaitForCommand(Handle, NVR_RUNNING, "Can't read PHY NVR control register.\n")) != KEL_SUCCESS) {
        return status;
    }
    uint16_t low = 0;
    if ((status = ReadNvr(Handle, REG_DATA_LOW, &low)) != KEL_SUCCESS) {
        return Fail(status, "Can't read data from NVR interface.\n");
    }
    *Value = static_cast<uint8_t>(low);
    return KEL_SUCCESS;
}

KEL_STATUS _KelAquantiaReadPhyFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t BufferSize,
                                         KEL_PROGRESS_CALLBACK Progress)
{
    Enter(__func__);
    if (!KelIsAdapterHandleValid(Handle) || (Buffer == nullptr && BufferSize != 0)) {
        return KEL_INVALID_PARAMETER;
    }
    const std::span<uint8_t> buffer(Buffer, BufferSize);
    KelPhyFlashOwnership ownership(Handle);
    KEL_STATUS status = ownership.Take();
    if (status != KEL_SUCCESS) {
        return Fail(status, "Waiting for NVR interface timeout.\n");
    }
    if ((status = _KelAquantiaChangePhyNvrConfig(Handle, 4, 1, 3)) != KEL_SUCCESS) {
        return status;
    }
    // The PHY moves its address on by the bytes of each read: the offset is set once.
    if ((status = _KelAquantiaSetPhyFlashOffset(Handle, 0)) != KEL_SUCCESS) {
        return status;
    }
    for (size_t i = 0; i < buffer.size(); i += CHUNK_SIZE) {
        if ((status = WriteNvr(Handle, REG_NVR_CONTROL, CMD_READ)) != KEL_SUCCESS) {
            return Fail(status, "Can't write command to NVR.");
        }
        status = PollNvrControl(Handle, NVR_RUNNING, COMMAND_POLLS, COMMAND_INTERVAL_US, nullptr);
        if (status != KEL_SUCCESS) {
            return Fail(status, "PHY flash read error.");
        }
        uint16_t low = 0;
        uint16_t high = 0;
        if ((status = ReadNvr(Handle, REG_DATA_LOW, &low)) != KEL_SUCCESS ||
            (status = ReadNvr(Handle, REG_DATA_HIGH, &high)) != KEL_SUCCESS) {
            return Fail(status, "Can't read data from PHY flash.");
        }
        const std::array<uint8_t, CHUNK_SIZE> chunk = {static_cast<uint8_t>(low), static_cast<uint8_t>(low >> 8),
                                                       static_cast<uint8_t>(high), static_cast<uint8_t>(high >> 8)};
        const size_t count = std::min<size_t>(CHUNK_SIZE, buffer.size() - i);
        std::copy_n(chunk.begin(), count, buffer.subspan(i, count).begin());
        if (i % READ_PROGRESS_STEP == 0) {
            Report(Progress, static_cast<uint64_t>(i) * 100 / buffer.size());
        }
    }
    Report(Progress, 100);
    return KEL_SUCCESS;
}

KEL_STATUS _KelAquantiaErasePhyFlashWithoutPreparing(KEL_ADAPTER_HANDLE Handle)
{
    Enter(__func__);
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (IsPagedPart(Handle)) {
        if ((status = _KelAquantiaChangePhyNvrConfig(Handle, 3, 0, 0)) != KEL_SUCCESS) {
            return status;
        }
        if ((status = WriteNvr(Handle, REG_DATA_LOW, ERASE_DATA_LOW)) != KEL_SUCCESS ||
            (status = WriteNvr(Handle, REG_DATA_HIGH, ERASE_DATA_HIGH)) != KEL_SUCCESS) {
            return Fail(status, "Can't write data low word.\n");
        }
    } else {
        if ((status = _KelAquantiaEnablePhyFlashWrite(Handle, true)) != KEL_SUCCESS ||
            (status = _KelAquantiaChangePhyNvrConfig(Handle, 0, 0, 0)) != KEL_SUCCESS) {
            return status;
        }
    }
    if ((status = WriteNvr(Handle, REG_NVR_CONTROL, CMD_CHIP_ERASE)) != KEL_SUCCESS) {
        return Fail(status, "Can't write command.\n");
    }
    if ((status = WaitForCommand(Handle, NVR_START, "Can't read PHY NVR control register.\n")) != KEL_SUCCESS) {
        return status;
    }
    for (uint32_t poll = 0; poll < ERASE_POLLS; ++poll) {
        if (!_KelAquantiaIsPhyFlashBusy(Handle)) {
            uint16_t flashStatus = 0;
            if ((status = _KelAquantiaGetPhyFlashControl(Handle, &flashStatus)) != KEL_SUCCESS) {
                return Fail(status, "Can't read PHY flash control register.\n");
            }
            if ((flashStatus & STATUS_ERASE_ERROR) != 0) {
                return Fail(KEL_STATUS_PHY_FLASH_ERASE_FAILED, "Erase error.\n");
            }
            return KEL_SUCCESS;
        }
        KelDelayMilliseconds(ERASE_INTERVAL_MS);
    }
    return KEL_STATUS_PHY_FLASH_TIMEOUT;
}

KEL_STATUS _KelAquantiaErasePhyFlash(KEL_ADAPTER_HANDLE Handle)
{
    Enter(__func__);
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    KelPhyFlashOwnership ownership(Handle);
    KEL_STATUS status = ownership.Take();
    if (status != KEL_SUCCESS) {
        return Fail(status, "Waiting for NVR interface timeout.");
    }
    status = _KelAquantiaErasePhyFlashWithoutPreparing(Handle);
    const KEL_STATUS disabled = DisableWrite(Handle);
    return status != KEL_SUCCESS ? status : disabled;
}

KEL_STATUS _KelAquantiaWritePhyFlashPage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Length,
                                         uint32_t StartOffset)
{
    Enter(__func__);
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Data == nullptr && Length != 0) {
        return KEL_INVALID_PARAMETER;
    }
    const std::span<const uint8_t> image(Data, Length);
    const uint16_t base = IsPagedPart(Handle) ? CMD_PROGRAM_PAGED : CMD_PROGRAM;
    auto byteAt = [&](uint64_t Position) -> uint16_t { return Position < image.size() ? image[Position] : 0xFF; };

    for (uint32_t k = 0; k < PAGE_SIZE; k += CHUNK_SIZE) {
        const uint64_t p = static_cast<uint64_t>(StartOffset) + k;
        const auto low = static_cast<uint16_t>(byteAt(p) | byteAt(p + 1) << 8);
        const auto high = static_cast<uint16_t>(byteAt(p + 2) | byteAt(p + 3) << 8);
        const bool last = k + CHUNK_SIZE == PAGE_SIZE;
        const uint16_t command = last ? base : static_cast<uint16_t>(base | NVR_CHUNK_FOLLOWS);
        KEL_STATUS status = KEL_SUCCESS;
        if ((status = WriteNvr(Handle, REG_DATA_LOW, low)) != KEL_SUCCESS ||
            (status = WriteNvr(Handle, REG_DATA_HIGH, high)) != KEL_SUCCESS ||
            (status = WriteNvr(Handle, REG_NVR_CONTROL, command)) != KEL_SUCCESS) {
            return Fail(status, "Can't write command to NVR.");
        }
        status = PollNvrControl(Handle, NVR_START, COMMAND_POLLS, COMMAND_INTERVAL_US, nullptr);
        if (status != KEL_SUCCESS) {
            return Fail(status, "NVR command error.");
        }
    }
    for (uint32_t poll = 0; poll < PAGE_IDLE_POLLS; ++poll) {
        if (poll != 0) {
            KelDelayMicroseconds(PAGE_IDLE_INTERVAL_US);
        }
        if (!_KelAquantiaIsPhyFlashBusy(Handle)) {
            return KEL_SUCCESS;
        }
    }
    return KEL_STATUS_PHY_FLASH_TIMEOUT;
}

KEL_STATUS _KelAquantiaWritePhyFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                          uint8_t Flag, KEL_PROGRESS_CALLBACK Progress)
{
    Enter(__func__);
    if (!KelIsAdapterHandleValid(Handle) || (Image == nullptr && Size != 0)) {
        return KEL_INVALID_PARAMETER;
    }
    KelPhyFlashOwnership ownership(Handle);
    KEL_STATUS status = ownership.Take();
    if (status != KEL_SUCCESS) {
        return Fail(status, "Waiting for NVR interface timeout.\n");
    }
    const bool paged = IsPagedPart(Handle);
    if (Flag != 0 && (status = _KelAquantiaErasePhyFlashWithoutPreparing(Handle)) != KEL_SUCCESS) {
        Fail(status, "Can't erase PHY flash.\n");
    }
    const uint64_t pages = (static_cast<uint64_t>(Size) + PAGE_SIZE - 1) / PAGE_SIZE;
    for (uint64_t page = 0; status == KEL_SUCCESS && page < pages; ++page) {
        const auto start = static_cast<uint32_t>(page * PAGE_SIZE);
        if (!paged && (status = _KelAquantiaEnablePhyFlashWrite(Handle, true)) != KEL_SUCCESS) {
            Fail(status, "Can't enable write in PHY flash.\n");
        } else if ((status = _KelAquantiaChangePhyNvrConfig(Handle, 4, 0, 3)) != KEL_SUCCESS) {
            // logged by the configuration change
        } else if ((status = _KelAquantiaSetPhyFlashOffset(Handle, start)) != KEL_SUCCESS) {
            Fail(status, "Can't set required offset for write.\n");
        } else if ((status = KelWriteExternalPhyFlashPage(Handle, Image, Size, start)) != KEL_SUCCESS) {
            KelDebugPrint(MASK_ERROR, "Can't set write PHY flash page 0x%X.\n", static_cast<uint32_t>(page));
        } else {
            Report(Progress, page * 25600 / Size);
        }
    }
    if (status == KEL_SUCCESS) {
        Report(Progress, 100);
    }
    const KEL_STATUS disabled = paged ? KEL_SUCCESS : _KelAquantiaEnablePhyFlashWrite(Handle, false);
    return status != KEL_SUCCESS ? status : disabled;
}

// ======================================================================== PHY reset

KEL_STATUS _KelResetExternalPhy(KEL_ADAPTER_HANDLE Handle)
{
    Enter(__func__);
    // Read-modify-write of one register; a failure ends the reset with its status.
    auto change = [Handle](uint32_t Mmd, uint16_t Register, uint16_t Set, uint16_t Clear) {
        uint16_t value = 0;
        KEL_STATUS status = KelReadPhyRegister16Ex(Handle, Mmd, Register, &value);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESET, "Can't read control register.\n");
            return status;
        }
        status = KelWritePhyRegister16Ex(Handle, Mmd, Register, static_cast<uint16_t>((value | Set) & ~Clear));
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESET, "Can't write control register.\n");
        }
        return status;
    };
    KEL_STATUS status = change(MMD_NVR, REG_PROVISIONING_3, 0x0001, 0x0002);
    if (status != KEL_SUCCESS || (status = change(MMD_NVR, REG_GLOBAL_CONTROL_2, 0x8000, 0)) != KEL_SUCCESS) {
        return status;
    }
    KelDelayMilliseconds(250);
    if ((status = change(MMD_NVR, REG_PROVISIONING_3, 0, 0x0003)) != KEL_SUCCESS ||
        (status = change(MMD_NVR, REG_STANDARD_CONTROL, RESET_BIT, 0)) != KEL_SUCCESS) {
        return status;
    }
    for (uint32_t poll = 0; poll < RESET_POLLS; ++poll) {
        uint16_t control = 0;
        if ((status = KelReadPhyRegister16Ex(Handle, MMD_PMA, REG_PMA_CONTROL, &control)) != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESET, "Can't read control register.\n");
            return status;
        }
        if ((control & RESET_BIT) == 0) {
            KelDelayMilliseconds(RESET_SETTLE_MS);
            KelDebugPrint(MASK_RESET, "GlobalControlRegister check: PHY reset is done after %d ms.\n",
                          static_cast<int>(RESET_SETTLE_MS + RESET_INTERVAL_MS * poll));
            return KEL_SUCCESS;
        }
        KelDelayMilliseconds(RESET_INTERVAL_MS);
    }
    return KEL_STATUS_PHY_FLASH_TIMEOUT;
}

// ======================================================================== generic accessors

KEL_STATUS _KelWritePhyFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value)
{
    Enter(__func__);
    return WriteHalves(Handle, Offset, KelWritePhyFlash8, "Can't write data to PHY flash - high byte.\n",
                       "Can't write data to PHY flash - low byte.\n", Value);
}

KEL_STATUS _KelWritePhyFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    Enter(__func__);
    return WriteHalves(Handle, Offset, KelWritePhyFlash16, "Can't write data to PHY flash - high word.\n",
                       "Can't write data to PHY flash - low word.\n", Value);
}

KEL_STATUS _KelReadPhyFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    Enter(__func__);
    return ReadHalves(Handle, Offset, KelReadPhyFlash8, "Can't read data from PHY flash - high byte.\n",
                      "Can't read data from PHY flash - low byte.\n", Value);
}

KEL_STATUS _KelReadPhyFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    Enter(__func__);
    return ReadHalves(Handle, Offset, KelReadPhyFlash16, "Can't read data from PHY flash - high word.\n",
                      "Can't read data from PHY flash - low word.\n", Value);
}
