// Module 0's host-interface commands: a 256-byte buffer with the command code in byte 0
// and the checksum of bytes 0-3 in byte 3, handed to the hardware layer's command.
#include "adapters/module0/gemrix_host_interface.h"

#include <array>

#include "adapters/module0/gemra_manage.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t COMMAND_BYTES = 256;
constexpr uint16_t CHECKSUMMED_BYTES = 4;
constexpr uint32_t CHECKSUM_BYTE = 3;
constexpr uint32_t CONTROL_RESET_ENABLE = 0x40;
constexpr uint32_t CONTROL_RESET = 0x80;

// The hardware layer found the manageability subsystem that serves the host interface.
bool HostInterfacePresent(KEL_ADAPTER_STRUCTURE* Adapter)
{
    const KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Adapter);
    return context != nullptr && context->Hardware.mac.arc_subsystem_valid;
}

}  // namespace

uint8_t _KelGemrixHostInterfaceChecksum(const uint8_t* Bytes, uint16_t Length)
{
    return gemra_calculate_checksum(Bytes, Length);
}

KEL_STATUS _KelGemrixHostInterfaceCommand(KEL_ADAPTER_STRUCTURE* Adapter, uint8_t Command)
{
    if (!HostInterfacePresent(Adapter)) {
        return KEL_STATUS_GEMRIX_HOST_INTERFACE_FAILED;
    }
    std::array<uint8_t, COMMAND_BYTES> buffer{};
    buffer[0] = Command;
    buffer[CHECKSUM_BYTE] = _KelGemrixHostInterfaceChecksum(buffer.data(), CHECKSUMMED_BYTES);
    const int32_t result =
        gemra_host_interface_command(&_KelGemrixGetInterface(Adapter)->Hardware, buffer.data(), COMMAND_BYTES);
    return result == 0 ? KEL_SUCCESS : KEL_STATUS_GEMRIX_HOST_INTERFACE_FAILED;
}

KEL_STATUS _KelGemrixHostInterfaceReset(KEL_ADAPTER_STRUCTURE* Adapter)
{
    const KEL_STATUS status = _KelGemrixHostInterfaceCommand(Adapter, GEMRIX_HOST_COMMAND_NULL);
    return status == KEL_SUCCESS ? _KelGemrixHostInterfaceCommand(Adapter, GEMRIX_HOST_COMMAND_RESET) : status;
}

void _KelGemrixPulseHostInterfaceControl(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (!HostInterfacePresent(Adapter)) {
        return;
    }
    KelWriteMacRegister32(Adapter, GEMRA_HICR, CONTROL_RESET_ENABLE);
    KelDelayMilliseconds(2);
    KelWriteMacRegister32(Adapter, GEMRA_HICR, CONTROL_RESET);
    KelDelayMilliseconds(2);
}
