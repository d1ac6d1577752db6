// Reads the part-0x31 PHY's firmware versions: two SBus interrupts per controller (firmware,
// then build), or the firmware register of the PHY's vendor device, and prints them.
#include "adapters/module7/uvo_qlen.h"

#include <array>
#include <cstdio>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelphy.h"

namespace {

constexpr uint32_t MASK_QLEN = KEL_DEBUG_FLASH_ACCESS;

constexpr uint32_t PHY_VENDOR_DEVICE = 31;
constexpr uint32_t PHY_FIRMWARE_REGISTER = 0;
constexpr uint32_t NO_CHECK = 0;
// A controller's record holds firmware and build; the other parts are absent.
constexpr std::array<size_t, 3> ABSENT_WITH_BUILD = {1, 3, 4};

// One controller's two version interrupts and the messages of their failures.
struct VersionQuery {
    uint8_t Receiver;
    uint32_t Type;
    uint32_t FirmwareCode;
    uint32_t BuildCode;
    const char* FirmwareError;
    const char* BuildError;
};
constexpr VersionQuery SERDES_QUERY = {1, KEL_SBUS_INTERRUPT_SERDES, 0, 0x3F, "Can't read SerDes FW version.\n",
                                       "Can't read SerDes build version.\n"};
constexpr VersionQuery SBUS_QUERY = {KEL_SBUS_CONTROLLER_RECEIVER, KEL_SBUS_INTERRUPT_SBUS_MODULE, 0, 1,
                                     "Can't read SBus FW version.\n", "Can't read SBus build version.\n"};

KEL_STATUS QueryVersion(KEL_ADAPTER_HANDLE Handle, const VersionQuery& Query, uint16_t* Firmware, uint16_t* Build)
{
    if (Firmware == nullptr || Build == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status =
        _KelQlenSbusInterrupt(Handle, Query.Receiver, {Query.Type, Query.FirmwareCode}, NO_CHECK, 0, Firmware);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_QLEN, "%s", Query.FirmwareError);
        return status;
    }
    status = _KelQlenSbusInterrupt(Handle, Query.Receiver, {Query.Type, Query.BuildCode}, NO_CHECK, 0, Build);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_QLEN, "%s", Query.BuildError);
    }
    return status;
}

}  // namespace

KEL_STATUS _KelUvoQlenGetSerDesVersion(KEL_ADAPTER_HANDLE Handle, uint16_t* Firmware, uint16_t* Build)
{
    return QueryVersion(Handle, SERDES_QUERY, Firmware, Build);
}

KEL_STATUS _KelUvoQlenGetSbusVersion(KEL_ADAPTER_HANDLE Handle, uint16_t* Firmware, uint16_t* Build)
{
    return QueryVersion(Handle, SBUS_QUERY, Firmware, Build);
}

KEL_STATUS _KelUvoQlenGetFirmwareVersionEx(KEL_ADAPTER_HANDLE Handle, uint32_t Kind,
                                           KEL_PHY_FIRMWARE_VERSION_EX* Version)
{
    if (Version == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t* parts = Version->Parts;
    if (Kind == UVO_QLEN_VERSION_SBUS || Kind == UVO_QLEN_VERSION_SERDES) {
        uint16_t firmware = 0;
        uint16_t build = 0;
        const KEL_STATUS status = Kind == UVO_QLEN_VERSION_SERDES
                                      ? _KelUvoQlenGetSerDesVersion(Handle, &firmware, &build)
                                      : _KelUvoQlenGetSbusVersion(Handle, &firmware, &build);
        if (status != KEL_SUCCESS) {
            return status;
        }
        parts[0] = firmware | KEL_PHY_VERSION_PART_PRESENT;
        parts[2] = build | KEL_PHY_VERSION_PART_PRESENT;
        for (const size_t absent : ABSENT_WITH_BUILD) {
            parts[absent] &= ~KEL_PHY_VERSION_PART_PRESENT;
        }
        return KEL_SUCCESS;
    }
    if (Kind == UVO_QLEN_VERSION_PHY) {
        uint16_t firmware = 0;
        const KEL_STATUS status = KelReadPhyRegister16Ex(Handle, PHY_VENDOR_DEVICE, PHY_FIRMWARE_REGISTER, &firmware);
        if (status != KEL_SUCCESS) {
            return status;
        }
        parts[0] = firmware | KEL_PHY_VERSION_PART_PRESENT;
        for (size_t absent = 1; absent < 5; ++absent) {
            parts[absent] &= ~KEL_PHY_VERSION_PART_PRESENT;
        }
        return KEL_SUCCESS;
    }
    return KEL_INVALID_PARAMETER;
}

KEL_STATUS _KelUvoQlenGetFirmwareVersionExString(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, char* Buffer,
                                                 uint32_t Size)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_QLEN, "ERROR: Invalid adapter handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Buffer == nullptr || Size == 0) {
        KelDebugPrint(MASK_QLEN, "ERROR: Invalid parameter.\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_PHY_FIRMWARE_VERSION_EX version = {};
    const KEL_STATUS status = _KelUvoQlenGetFirmwareVersionEx(Handle, Kind, &version);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_QLEN, "ERROR: Failed to get Phy Firmware version.\n");
        return status;
    }
    const unsigned firmware = version.Parts[0] & ~KEL_PHY_VERSION_PART_PRESENT;
    const unsigned build = version.Parts[2] & ~KEL_PHY_VERSION_PART_PRESENT;
    const int length = (version.Parts[2] & KEL_PHY_VERSION_PART_PRESENT) != 0
                           ? std::snprintf(Buffer, Size, "%-4.4X.%-4.4X", firmware, build)
                           : std::snprintf(Buffer, Size, "%-4.4X", firmware);
    // A cut-off version is no version: say so rather than hand back part of it.
    return length >= 0 && static_cast<uint32_t>(length) < Size ? KEL_SUCCESS : KEL_STATUS_NOT_ENOUGH_SPACE;
}
