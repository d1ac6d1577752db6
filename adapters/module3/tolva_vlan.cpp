// Module 3's double-VLAN switch: the transmit side's outer-tag bit and the extended VLAN
// bit are set or cleared as a pair, the transmit side first, and only when they are not
// already where they are asked to be.
#include "adapters/module3/tolva_vlan.h"

#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t REG_DMATXCTL = 0x04A80;
constexpr uint32_t DMATXCTL_OUTER_TAG = 1u << 3;
constexpr uint32_t REG_CTRL_EXT = 0x00018;
constexpr uint32_t CTRL_EXT_EXTENDED_VLAN = 1u << 26;

}  // namespace

KEL_STATUS _KelTolvaSetDoubleVlan(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    uint32_t transmit = 0;
    uint32_t extended = 0;
    KEL_STATUS status = KelReadMacRegister32(Handle, REG_DMATXCTL, &transmit);
    if (status == KEL_SUCCESS) {
        status = KelReadMacRegister32(Handle, REG_CTRL_EXT, &extended);
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    const bool transmitOn = (transmit & DMATXCTL_OUTER_TAG) != 0;
    const bool extendedOn = (extended & CTRL_EXT_EXTENDED_VLAN) != 0;
    if (Enable ? transmitOn && extendedOn : !transmitOn && !extendedOn) {
        return KEL_SUCCESS;
    }
    transmit = Enable ? transmit | DMATXCTL_OUTER_TAG : transmit & ~DMATXCTL_OUTER_TAG;
    extended = Enable ? extended | CTRL_EXT_EXTENDED_VLAN : extended & ~CTRL_EXT_EXTENDED_VLAN;
    status = KelWriteMacRegister32(Handle, REG_DMATXCTL, transmit);
    return status == KEL_SUCCESS ? KelWriteMacRegister32(Handle, REG_CTRL_EXT, extended) : status;
}
