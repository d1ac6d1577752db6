// Module 3's external-PHY flash services. The 10GBASE-T PHY's image read and page write
// run their NVR commands under the port's PHY semaphore, so their register accesses go
// straight to the management interface (the locked accessors would take the semaphore
// again); the EEPROM-mailbox PHY's EEPROM is arbitrated with the firmware through the
// NVM's ownership.
#include "adapters/module3/tolva_phy_flash.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_phy.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelmailboxphy.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelphyflash.h"

namespace {

constexpr uint32_t MASK_ERRORS = 0x180;
constexpr uint32_t MASK_SEMAPHORE = 0x80180;
constexpr KEL_STATUS STATUS_PHY_ACCESS_FAILED = 0xC86A2007;
constexpr KEL_STATUS STATUS_TIMEOUT = 0xC86A0004;
constexpr KEL_STATUS STATUS_SEMAPHORE = 0xC86A0009;
constexpr KEL_STATUS STATUS_SEMAPHORE_RETAKEN = 0xFFFFFFF0;
constexpr uint32_t PHY_INTERFACE_SEMAPHORE = 0x40000000;

constexpr uint32_t MMD_NVR = 30;
constexpr uint16_t REG_NVR_CONTROL = 0x0100;
constexpr uint16_t REG_DATA_HIGH = 0x0104;
constexpr uint16_t REG_DATA_LOW = 0x0105;
constexpr uint16_t NVR_START = 0x8000;
constexpr uint16_t NVR_BUSY = 0x0100;
constexpr uint16_t CMD_READ = 0x800B;
constexpr uint16_t CMD_PROGRAM = 0xC002;
constexpr uint16_t CMD_PROGRAM_PAGED = 0xC082;
constexpr uint16_t CHUNK_FOLLOWS = 0x0400;

constexpr uint32_t CHUNK = 4;
constexpr uint32_t PAGE = 256;
constexpr uint32_t COMMAND_POLLS = 3000;
constexpr uint32_t COMMAND_POLL_US = 10;
constexpr uint32_t IDLE_POLLS = 60;
constexpr uint32_t IDLE_POLL_US = 100;
constexpr uint32_t YIELD_SPAN = 1024;
constexpr uint32_t YIELD_MS = 50;
constexpr uint32_t PROGRESS_SPAN = 256;

void Enter(const char* Function) { KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering: %s\n", Function); }

KEL_STATUS Fail(KEL_STATUS Status, const char* Message)
{
    KelDebugPrint(MASK_ERRORS, "%s", Message);
    return Status;
}

// The port's PHY semaphore, given back when this holder goes.
class PhySemaphore {
public:
    explicit PhySemaphore(tolva_hw* hw) : Hw_(hw), Mask_(hw->phy.phy_semaphore_mask | PHY_INTERFACE_SEMAPHORE) {}
    ~PhySemaphore() { Release(); }
    PhySemaphore(const PhySemaphore&) = delete;
    PhySemaphore& operator=(const PhySemaphore&) = delete;

    bool Take()
    {
        Held_ = tolva_acquire_swfw_semaphore(Hw_, Mask_) == TOLVA_SUCCESS;
        return Held_;
    }
    void Release()
    {
        if (Held_) {
            tolva_release_swfw_semaphore(Hw_, Mask_);
            Held_ = false;
        }
    }

private:
    tolva_hw* Hw_;
    uint32_t Mask_;
    bool Held_ = false;
};

KEL_STATUS TakeSemaphore(PhySemaphore& Semaphore)
{
    if (!Semaphore.Take()) {
        KelDebugPrint(MASK_SEMAPHORE, "Can't acquire PHY semaphore.\n");
        return STATUS_SEMAPHORE;
    }
    return KEL_SUCCESS;
}

// The NVR registers straight on the management interface: the caller holds the semaphore.
KEL_STATUS ReadNvr(tolva_hw* hw, uint16_t Register, uint16_t* Value)
{
    const auto read = hw->phy.ops.read_reg_mdi;
    return read != nullptr && read(hw, Register, MMD_NVR, Value) == TOLVA_SUCCESS ? KEL_SUCCESS
                                                                                 : STATUS_PHY_ACCESS_FAILED;
}

KEL_STATUS WriteNvr(tolva_hw* hw, uint16_t Register, uint16_t Value)
{
    const auto write = hw->phy.ops.write_reg_mdi;
    return write != nullptr && write(hw, Register, MMD_NVR, Value) == TOLVA_SUCCESS ? KEL_SUCCESS
                                                                                   : STATUS_PHY_ACCESS_FAILED;
}

// NVR control polled until Bits read clear: a failed read or the time-out end it.
KEL_STATUS WaitForNvr(tolva_hw* hw, uint16_t Bits)
{
    for (uint32_t poll = 0; poll < COMMAND_POLLS; poll++) {
        uint16_t control = 0;
        if (ReadNvr(hw, REG_NVR_CONTROL, &control) != KEL_SUCCESS) {
            return STATUS_PHY_ACCESS_FAILED;
        }
        if ((control & Bits) == 0) {
            return KEL_SUCCESS;
        }
        KelDelayMicroseconds(COMMAND_POLL_US);
    }
    return STATUS_TIMEOUT;
}

bool PagedPart(KEL_ADAPTER_HANDLE Handle)
{
    KEL_PHY_FLASH_INFO info{};
    std::memcpy(&info, Handle->ExternalPhy.FlashDescription, sizeof(info));
    return info.DeviceWord == KEL_PHY_FLASH_PAGED_DEVICE_WORD;
}

void Report(KEL_PROGRESS_CALLBACK Progress, uint64_t Percent)
{
    if (Progress != nullptr) {
        Progress(static_cast<uint32_t>(Percent));
    }
}

// Reads the image under the semaphore: four bytes per command from the offset set once.
KEL_STATUS ReadImage(tolva_hw* hw, std::span<uint8_t> Buffer, KEL_PROGRESS_CALLBACK Progress)
{
    PhySemaphore semaphore(hw);
    KEL_STATUS status = TakeSemaphore(semaphore);
    if (status != KEL_SUCCESS) {
        return status;
    }
    for (size_t i = 0; i < Buffer.size(); i += CHUNK) {
        if (WriteNvr(hw, REG_NVR_CONTROL, CMD_READ) != KEL_SUCCESS) {
            return Fail(STATUS_PHY_ACCESS_FAILED, "Can't write command to NVR.");
        }
        if ((status = WaitForNvr(hw, NVR_START | NVR_BUSY)) != KEL_SUCCESS) {
            return Fail(status, "PHY flash read error.");
        }
        uint16_t low = 0;
        uint16_t high = 0;
        if (ReadNvr(hw, REG_DATA_LOW, &low) != KEL_SUCCESS || ReadNvr(hw, REG_DATA_HIGH, &high) != KEL_SUCCESS) {
            return Fail(STATUS_PHY_ACCESS_FAILED, "Can't read data from PHY flash.");
        }
        const std::array<uint8_t, CHUNK> chunk = {static_cast<uint8_t>(low), static_cast<uint8_t>(low >> 8),
                                                  static_cast<uint8_t>(high), static_cast<uint8_t>(high >> 8)};
        const size_t count = std::min<size_t>(CHUNK, Buffer.size() - i);
        std::copy_n(chunk.begin(), count, Buffer.subspan(i, count).begin());
        if (i % YIELD_SPAN == 0) {
            semaphore.Release();
            KelDelayMilliseconds(YIELD_MS);
            if (!semaphore.Take()) {
                return STATUS_SEMAPHORE_RETAKEN;
            }
        }
        if (i % PROGRESS_SPAN == 0) {
            Report(Progress, uint64_t{i} * 100 / Buffer.size());
        }
    }
    return KEL_SUCCESS;
}

// The page's commands under the semaphore: a failure ends the page with its status.
KEL_STATUS ProgramPage(KEL_ADAPTER_HANDLE Handle, tolva_hw* hw, std::span<const uint8_t> Image, uint32_t Start)
{
    PhySemaphore semaphore(hw);
    if (const KEL_STATUS status = TakeSemaphore(semaphore); status != KEL_SUCCESS) {
        return status;
    }
    const uint16_t program = PagedPart(Handle) ? CMD_PROGRAM_PAGED : CMD_PROGRAM;
    auto byteAt = [&](uint64_t At) -> uint16_t { return At < Image.size() ? Image[At] : 0xFF; };
    for (uint32_t offset = 0; offset < PAGE; offset += CHUNK) {
        const uint64_t at = uint64_t{Start} + offset;
        const auto low = static_cast<uint16_t>(byteAt(at) | byteAt(at + 1) << 8);
        const auto high = static_cast<uint16_t>(byteAt(at + 2) | byteAt(at + 3) << 8);
        const auto command = static_cast<uint16_t>(offset + CHUNK == PAGE ? program : program | CHUNK_FOLLOWS);
        if (WriteNvr(hw, REG_DATA_LOW, low) != KEL_SUCCESS) {
            return Fail(STATUS_PHY_ACCESS_FAILED, "Can't DataLow command to NVR.");
        }
        if (WriteNvr(hw, REG_DATA_HIGH, high) != KEL_SUCCESS) {
            return Fail(STATUS_PHY_ACCESS_FAILED, "Can't DataHi command to NVR.");
        }
        if (WriteNvr(hw, REG_NVR_CONTROL, command) != KEL_SUCCESS) {
            return Fail(STATUS_PHY_ACCESS_FAILED, "Can't write command to NVR.");
        }
        if (const KEL_STATUS status = WaitForNvr(hw, NVR_START); status != KEL_SUCCESS) {
            return Fail(status, "NVR command error.");
        }
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelTolvaReadAquantiaPhyFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t Length,
                                              KEL_PROGRESS_CALLBACK Progress)
{
    Enter(__func__);
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Buffer == nullptr && Length != 0) {
        return KEL_INVALID_PARAMETER;
    }
    KelPhyFlashOwnership ownership(Handle);
    KEL_STATUS status = ownership.Take();
    if (status != KEL_SUCCESS) {
        return Fail(status, "Waiting for NVR interface timeout.\n");
    }
    if ((status = _KelAquantiaChangePhyNvrConfig(Handle, 4, 1, 3)) != KEL_SUCCESS) {
        return status;
    }
    if ((status = _KelAquantiaSetPhyFlashOffset(Handle, 0)) != KEL_SUCCESS) {
        return Fail(status, "Can't set required offset for write.\n");
    }
    if ((status = ReadImage(&context->Hardware, std::span(Buffer, Length), Progress)) != KEL_SUCCESS) {
        return status;
    }
    Report(Progress, 100);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaWriteAquantiaPhyFlashPage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t End,
                                              uint32_t Start)
{
    Enter(__func__);
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Data == nullptr && End != 0) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = ProgramPage(Handle, &context->Hardware, std::span(Data, End), Start);
    if (status == STATUS_SEMAPHORE) {
        return status;
    }
    // The flash programs the page after its last chunk.
    for (uint32_t poll = 0; poll < IDLE_POLLS; poll++) {
        if (!_KelAquantiaIsPhyFlashBusy(Handle)) {
            return status;
        }
        KelDelayMicroseconds(IDLE_POLL_US);
    }
    return STATUS_TIMEOUT;
}

KEL_STATUS _KelTolvaDetectPhyFlash(KEL_ADAPTER_HANDLE Handle, KEL_PHY_FLASH_INFO*)
{
    return _KelAquantiaDetectPhyFlash(Handle);
}

KEL_STATUS _KelTolvaDetectI2CPhyEeprom(KEL_ADAPTER_HANDLE Handle, KEL_PHY_EEPROM_INFO*)
{
    return _KelCortinaDetectI2CPhyEeprom(Handle);
}

KEL_STATUS _KelTolvaDetectMdioPhyEeprom(KEL_ADAPTER_HANDLE Handle, KEL_PHY_EEPROM_INFO*)
{
    return _KelCortinaDetectMdioPhyEeprom(Handle);
}

KEL_STATUS _KelTolvaAcquirePhyFlashOwnership(KEL_ADAPTER_HANDLE Handle)
{
    Enter(__func__);
    const KEL_STATUS status = KelAcquireFlashOwnership(Handle, true);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_ERRORS, "ERROR: Failed to get NVM ownership (to arbitrate PHY flash access).\n");
    }
    return status;
}

KEL_STATUS _KelTolvaReleasePhyFlashOwnership(KEL_ADAPTER_HANDLE Handle)
{
    Enter(__func__);
    const KEL_STATUS status = KelReleaseFlashOwnership(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_ERRORS, "ERROR: Failed to release NVM ownership (to arbitrate PHY flash access).\n");
    }
    return status;
}
