// Module 5's slots for the processor-memory PHY of devices 0x15FF, 0x101F and 0x0DD2: its
// firmware is written into the PHY processor's memory through the loader registers at
// every upload, behind a fixed loader preamble and before a postamble that starts the
// processor; and its reset, which waits for both blocks to run again.
#include <array>

#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_i_extphy.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"

namespace {

constexpr uint32_t MASK_PHY = 0x180;
constexpr KEL_STATUS KEL_STATUS_QORV_IMAGE_LENGTH = 0xC86A2010;
constexpr KEL_STATUS KEL_STATUS_QORV_CRC_FAILED = 0xC86A2042;
constexpr KEL_STATUS KEL_STATUS_QORV_TIMEOUT = 0xC86A0004;
constexpr uint16_t REG_CONTROL = 0x0000;
constexpr uint16_t RUNNING = 0x2040;
constexpr uint16_t REG_CHECKSUM = 0x400D;
constexpr uint16_t CHECKSUM_GOOD_FIRST = 0x4000;
constexpr uint16_t CHECKSUM_GOOD_LAST = 0x7FFF;
constexpr uint16_t REG_DATA_LOW = 0xA81B;
constexpr uint16_t REG_DATA_HIGH = 0xA81C;
constexpr uint32_t RUN_POLLS = 2000;
constexpr const char* UPLOAD_FAILED = "Could not upload PHY firmaware image.\n";

struct PhyWrite {
    uint8_t Mmd;
    uint16_t Register;
    uint16_t Value;
};

// The loader the PHY processor runs to take the image: nine words at its first addresses.
constexpr std::array<PhyWrite, 59> PREAMBLE = {{
    {30, 0x418C, 0x0000}, {30, 0x4188, 0x48F0}, {30, 0x4186, 0x8000}, {30, 0x4181, 0x017C}, {30, 0x4181, 0x0040},
    {1, 0xA819, 0x0000},  {1, 0xA81A, 0xC300},  {1, 0xA81B, 0x0010},  {1, 0xA81C, 0x0000},  {1, 0xA817, 0x0009},
    {1, 0xA819, 0x0000},  {1, 0xA81A, 0xFFFF},  {1, 0xA81B, 0x1018},  {1, 0xA81C, 0xE59F},  {1, 0xA817, 0x0009},
    {1, 0xA819, 0x0004},  {1, 0xA81A, 0xFFFF},  {1, 0xA81B, 0x1F11},  {1, 0xA81C, 0xEE09},  {1, 0xA817, 0x0009},
    {1, 0xA819, 0x0008},  {1, 0xA81A, 0xFFFF},  {1, 0xA81B, 0x0000},  {1, 0xA81C, 0xE3A0},  {1, 0xA817, 0x0009},
    {1, 0xA819, 0x000C},  {1, 0xA81A, 0xFFFF},  {1, 0xA81B, 0x1806},  {1, 0xA81C, 0xE3A0},  {1, 0xA817, 0x0009},
    {1, 0xA819, 0x0010},  {1, 0xA81A, 0xFFFF},  {1, 0xA81B, 0x0002},  {1, 0xA81C, 0xE8A0},  {1, 0xA817, 0x0009},
    {1, 0xA819, 0x0014},  {1, 0xA81A, 0xFFFF},  {1, 0xA81B, 0x0001},  {1, 0xA81C, 0xE150},  {1, 0xA817, 0x0009},
    {1, 0xA819, 0x0018},  {1, 0xA81A, 0xFFFF},  {1, 0xA81B, 0xFFFC},  {1, 0xA81C, 0x3AFF},  {1, 0xA817, 0x0009},
    {1, 0xA819, 0x001C},  {1, 0xA81A, 0xFFFF},  {1, 0xA81B, 0xFFFE},  {1, 0xA81C, 0xEAFF},  {1, 0xA817, 0x0009},
    {1, 0xA819, 0x0020},  {1, 0xA81A, 0xFFFF},  {1, 0xA81B, 0x0021},  {1, 0xA81C, 0x0004},  {1, 0xA817, 0x0009},
    {30, 0x4181, 0x0000}, {1, 0xA81A, 0x0000},  {1, 0xA819, 0x0000},  {1, 0xA817, 0x0038},
}};

constexpr std::array<PhyWrite, 9> POSTAMBLE = {{
    {1, 0xA817, 0x0000}, {1, 0xA819, 0x0000}, {1, 0xA81A, 0xC300}, {1, 0xA81B, 0x0000}, {1, 0xA81C, 0x0000},
    {1, 0xA817, 0x0009}, {30, 0x8004, 0x5555}, {1, 0xA003, 0x0000}, {1, 0x0000, 0x8000},
}};

template <size_t Count>
KEL_STATUS WriteAll(KEL_ADAPTER_HANDLE Handle, const std::array<PhyWrite, Count>& Writes)
{
    for (const PhyWrite& write : Writes) {
        const KEL_STATUS status = _KelQorvWritePhyRegister16Ex(Handle, write.Mmd, write.Register, write.Value);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    return KEL_SUCCESS;
}

// Polls a control register every millisecond until it shows the processor running.
KEL_STATUS WaitRunning(KEL_ADAPTER_HANDLE Handle, uint32_t Mmd, bool Module)
{
    for (uint32_t poll = 0; poll < RUN_POLLS; poll++) {
        uint16_t value = 0;
        const KEL_STATUS status = Module ? _KelQorvReadPhyRegister16Ex(Handle, Mmd, REG_CONTROL, &value)
                                         : KelReadPhyRegister16Ex(Handle, Mmd, REG_CONTROL, &value);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if (value == RUNNING) {
            return KEL_SUCCESS;
        }
        KelDelayMilliseconds(1);
    }
    return KEL_STATUS_QORV_TIMEOUT;
}

}  // namespace

KEL_STATUS _KelQorvBcmUploadFirmware(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                     KEL_PROGRESS_CALLBACK Progress)
{
    if (Image == nullptr || Length == 0) {
        return KEL_INVALID_PARAMETER;
    }
    if (Length % 4 != 0) {
        return KEL_STATUS_QORV_IMAGE_LENGTH;  // the processor takes whole 32-bit words
    }
    KEL_STATUS status = WriteAll(Handle, PREAMBLE);
    for (uint32_t offset = 0; offset < Length && status == KEL_SUCCESS; offset += 4) {
        const uint32_t word = uint32_t{Image[offset]} | uint32_t{Image[offset + 1]} << 8 |
                              uint32_t{Image[offset + 2]} << 16 | uint32_t{Image[offset + 3]} << 24;
        status = _KelQorvWritePhyRegister16Ex(Handle, 1, REG_DATA_HIGH, static_cast<uint16_t>(word >> 16));
        if (status == KEL_SUCCESS) {
            status = _KelQorvWritePhyRegister16Ex(Handle, 1, REG_DATA_LOW, static_cast<uint16_t>(word));
        }
        if (Progress != nullptr && (offset & 0xFF) == 0) {
            Progress(static_cast<uint32_t>(uint64_t{offset} * 100 / Length));
        }
    }
    if (status == KEL_SUCCESS) {
        status = WriteAll(Handle, POSTAMBLE);
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY, UPLOAD_FAILED);
        return status;
    }
    status = WaitRunning(Handle, 1, true);
    uint16_t checksum = 0;
    if (status == KEL_SUCCESS) {
        status = _KelQorvReadPhyRegister16Ex(Handle, 30, REG_CHECKSUM, &checksum);
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY, "PHY processor not running after firmware upload\n");
        return status;
    }
    if (checksum < CHECKSUM_GOOD_FIRST || checksum > CHECKSUM_GOOD_LAST) {
        KelDebugPrint(MASK_PHY, "PHY firmware uploaded with CRC error\n");
        return KEL_STATUS_QORV_CRC_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvBcmUploadFirmwareModule(KEL_ADAPTER_HANDLE Handle, uint32_t ModuleType, const uint8_t* Image,
                                           uint32_t Size, KEL_PROGRESS_CALLBACK Progress)
{
    KEL_STATUS status = KelAcquirePhyInterface(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY, "Can't disable link management.\n");
        return status;
    }
    status = ModuleType == 0 ? _KelQorvBcmUploadFirmware(Handle, Image, Size, Progress) : KEL_INVALID_PARAMETER;
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY, "Can't upload PHY FW module.\n");
    }
    KelReleasePhyInterface(Handle);
    return status;
}

KEL_STATUS _KelQorvBcmResetPhy(KEL_ADAPTER_HANDLE Handle)
{
    KEL_STATUS status = KelAcquirePhyInterface(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY, "Can't disable link management.\n");
        return status;
    }
    status = KelWritePhyRegister16Ex(Handle, 30, 0x4191, 1);
    if (status == KEL_SUCCESS) {
        KelDelayMilliseconds(1);
        status = KelWritePhyRegister16Ex(Handle, 1, REG_CONTROL, 0x8000);
    }
    if (status == KEL_SUCCESS) {
        status = KelWritePhyRegister16Ex(Handle, 3, REG_CONTROL, 0x8000);
    }
    if (status == KEL_SUCCESS) {
        status = WaitRunning(Handle, 1, false);
    }
    if (status == KEL_SUCCESS) {
        status = WaitRunning(Handle, 3, false);
    }
    KelReleasePhyInterface(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY, "Can't Reset PHY.\n");
    }
    return status;
}
