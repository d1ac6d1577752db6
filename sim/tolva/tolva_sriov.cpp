// The SR-IOV capability of a simulated module-3 physical function: the fields the device
// fixes (total and initial VFs, first-VF offset, stride, the VF device ID) beside the
// control and NumVFs that the driver writes.
#include "sim/tolva/tolva_sriov.h"

#include <algorithm>

#include "sim/sim_host.h"
#include "sim/sim_jx.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware_bypass.h"
#include "sim/tolva/tolva_hardware_sriov.h"

namespace sim {

namespace {

// Stores little-endian, low byte at the lower address: 0x1515 becomes 0x15, 0x15 and 0x10ED
// becomes 0xED, 0x10. There is no bounds check, so Offset + 1 must stay below 4096.
void Put16(std::array<uint8_t, 4096>& Space, uint32_t Offset, uint16_t Value)
{
    Space[Offset] = static_cast<uint8_t>(Value);
    Space[Offset + 1] = static_cast<uint8_t>(Value >> 8);
}
// Low half first, so the dword is little-endian as a whole; it touches Offset to Offset + 3.
void Put32(std::array<uint8_t, 4096>& Space, uint32_t Offset, uint32_t Value)
{
    Put16(Space, Offset, static_cast<uint16_t>(Value));
    Put16(Space, Offset + 2, static_cast<uint16_t>(Value >> 16));
}

// The VF device ID by the parent's model.
uint16_t VfDeviceId(TolvaModel Model) { return Model == TolvaModel::Pavil ? 0x10ED : 0x1515; }

}  // namespace

// Searches the host's functions in order and answers for the first PF whose enabled VFs include
// the routing ID. Header is written only on a match, so a caller that gets false finds it as it
// was.
bool TolvaVfHeader(SimSession& Session, uint32_t Segment, uint8_t Bus, uint8_t DeviceFunction,
                   std::array<uint32_t, 16>& Header)
{
    for (const SimFunction& pf : Session.Host.Functions) {
        const TolvaModel model = TolvaModelOf(pf.DeviceId);
        // Only a PF on the very bus asked for is considered; the model test keeps out the family's
        // members other than these two.
        if (pf.Segment != Segment || pf.Bus != Bus || !IsTolvaFunction(pf) ||
            (model != TolvaModel::Pavil && model != TolvaModel::Pemra)) {
            continue;
        }
        const std::array<uint8_t, 4096>& space = ConfigSpaceOf(Session, pf);
        auto get16 = [&](uint32_t Offset) { return static_cast<uint16_t>(space[Offset] | space[Offset + 1] << 8); };
        // VFs appear only once the enable bit is set in the PF's own config space, so clearing it
        // makes them vanish from the next lookup.
        if ((get16(TOLVA_SRIOV_CONTROL) & TOLVA_SRIOV_VF_ENABLE) == 0) {
            continue;
        }
        // NumVFs is written by the driver and may exceed what the device offers: 200 asked with a
        // total of 64 gives 64. Zero leaves the loop without a pass.
        const uint32_t vfs = std::min<uint32_t>(get16(TOLVA_SRIOV_NUM_VFS), get16(TOLVA_SRIOV_TOTAL_VFS));
        for (uint32_t vf = 0; vf < vfs; vf++) {
            const uint32_t routing = ((vf * get16(TOLVA_SRIOV_STRIDE) + get16(TOLVA_SRIOV_FIRST_OFFSET) / 8) & 0x7F) |
                                     (pf.Function & 1u) << 7;
            if (routing != DeviceFunction) {
                continue;
            }
            // Dwords not set below, the BARs among them, read as zero.
            Header.fill(0);
            // The device ID comes from the PF's capability, not from the model, and sits in the
            // upper half: 0x10ED gives 0x10ED in bits 31:16 with the PF's vendor ID below it.
            Header[0] = uint32_t{get16(TOLVA_SRIOV_VF_DEVICE)} << 16 | pf.VendorId;
            Header[2] = 0x02000000u | pf.Revision;  // Ethernet controller
            Header[11] = uint32_t{pf.SubsystemId} << 16 | pf.SubsystemVendorId;
            return true;
        }
    }
    return false;
}

// Writes only the fields the device fixes and leaves control and NumVFs alone.
void TolvaApplyToConfigSpace(const SimFunction& Function, std::array<uint8_t, 4096>& Space)
{
    if (!IsTolvaFunction(Function)) {
        return;
    }
    const TolvaModel model = TolvaModelOf(Function.DeviceId);
    // The capability must already be in place: without its ID at this offset the writes below
    // would land on unrelated bytes.
    const uint16_t id = static_cast<uint16_t>(Space[TOLVA_SRIOV_CAPABILITY] | Space[TOLVA_SRIOV_CAPABILITY + 1] << 8);
    if ((model != TolvaModel::Pavil && model != TolvaModel::Pemra) || id != TOLVA_SRIOV_ID) {
        return;
    }
    Put16(Space, TOLVA_SRIOV_INITIAL_VFS, TOLVA_SRIOV_VFS);
    Put16(Space, TOLVA_SRIOV_TOTAL_VFS, TOLVA_SRIOV_VFS);
    Put16(Space, TOLVA_SRIOV_FIRST_OFFSET, TOLVA_SRIOV_OFFSET);
    Put16(Space, TOLVA_SRIOV_STRIDE, TOLVA_SRIOV_STRIDE_VALUE);
    // The model is one of two by now, so whatever is not Pavil here is Pemra and gets 0x1515.
    Put16(Space, TOLVA_SRIOV_VF_DEVICE, VfDeviceId(model));
    // The bypass boards' VFs have their BARs in the board's range, 16 MiB above its BAR 0.
    if (Function.DeviceId == TOLVA_BYPASS_PAVIL || Function.DeviceId == TOLVA_BYPASS_PEMRA) {
        // The function number shifts the window by whole spans: function 0 starts at the bare
        // distance, function 1 one span further.
        const uint32_t vfBar0 = static_cast<uint32_t>(Function.Bars[0] ? Function.Bars[0]->Address : 0) +
                                TOLVA_SRIOV_VF_BAR_DISTANCE + Function.Function * TOLVA_SRIOV_VF_BAR_SPAN;
        Put32(Space, TOLVA_SRIOV_VF_BAR0, vfBar0 | TOLVA_SRIOV_VF_BAR_64BIT);
        // BAR 3 takes the upper half of the function's span and BAR 0 the lower, so the two cannot
        // overlap.
        Put32(Space, TOLVA_SRIOV_VF_BAR3, (vfBar0 + TOLVA_SRIOV_VF_BAR_SPAN / 2) | TOLVA_SRIOV_VF_BAR_64BIT);
    }
}

}  // namespace sim
