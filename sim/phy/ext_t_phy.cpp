// The embedded boards' external 10GBASE-T PHY: alarms derived from its state, the
// link-status change latched until the alarm register is read, masks a reset clears.
#include "sim/phy/ext_t_phy.h"

namespace sim {

namespace {

// Answers the alarm, fault and link registers from the caller's inputs and one stored word, the
// link state last reported; for other registers the read returns false and the common model
// answers. Both models use one store, so their keys must agree: MMD 30 register 0xD400 lies at
// 0x1ED400, and the highest key, 0x1FFFFF, stays below the private word at 0x220000. Writes matter
// here only when they carry a reset.
constexpr uint32_t Key(uint8_t Mmd, uint16_t Register) { return uint32_t{Mmd & 0x1Fu} << 16 | Register; }
// The link state the alarms last reported (bit 0 up), beside the common model's keys.
constexpr uint32_t ReportedLinkKey = 0x220000;
constexpr uint16_t VendorAlarm = 0x0001;
constexpr uint16_t GlobalAlarm = 0x0004;
constexpr uint16_t AutonegAlarm = 0x1000;
constexpr uint16_t HighTemperature = 0x4000;
constexpr uint16_t DeviceFault = 0x0010;
constexpr uint16_t Alarm2 = 0x0200;
constexpr uint16_t LinkStatusChange = 0x0001;
constexpr uint16_t AutonegLink = 0x0004;
constexpr uint16_t Partner1G = 0x8000;

struct MaskRegister {
    uint8_t Mmd;
    uint16_t Register;
};
// Reads of these registers return false here and end in the common model's store, so zeroing the
// stored words is enough to clear them.
constexpr MaskRegister Masks[] = {{SimMdioAutoneg, SimExtTTxAlarm2Mask},
                                  {SimMdioVendor, SimExtTGlobalIntMask},
                                  {SimMdioVendor, SimExtTVendorIntMask},
                                  {SimMdioVendor, SimExtTStdIntMask}};

// The code already sits at bits 1-2, so the caller only adds the link bit: 10000 reads as 7, 1000
// as 5, and any speed below 1000 as 3.
uint16_t SpeedBits(uint32_t Mbps) { return Mbps >= 10000 ? 0x6 : Mbps >= 1000 ? 0x4 : 0x2; }

}  // namespace

bool SimExtTPhyLinkUp(const SimMdioStore& Store, const SimExtTPhyInputs& In)
{
    return In.LinkUp && (Store.Get(Key(SimMdioVendor, SimExtTVendorControl)) & SimExtTLowPower) == 0;
}

bool SimExtTPhyRead(SimMdioStore& Store, const SimExtTPhyInputs& In, uint8_t Mmd, uint16_t Register, uint16_t* Value)
{
    const bool up = SimExtTPhyLinkUp(Store, In);
    // The effective link is compared with the last acknowledged one, so setting the low-power bit
    // on a reported link also raises the change.
    const bool changed = up != ((Store.Get(ReportedLinkKey) & 1) != 0);
    const bool fault = In.FaultMessage != 0;
    const bool global = In.OverTemperature || fault;
    if (Mmd == SimMdioVendor) {
        switch (Register) {
        case SimExtTStdIntFlag: *Value = global || changed ? VendorAlarm : 0; return true;
        // Over-temperature together with a link change reads 0x0004 | 0x1000 = 0x1004.
        case SimExtTVendorIntFlag:
            *Value = static_cast<uint16_t>((global ? GlobalAlarm : 0) | (changed ? AutonegAlarm : 0));
            return true;
        case SimExtTGlobalAlarm1:
            *Value = static_cast<uint16_t>((In.OverTemperature ? HighTemperature : 0) | (fault ? DeviceFault : 0));
            return true;
        case SimExtTFaultMessage: *Value = In.FaultMessage; return true;
        default: return false;
        }
    }
    if (Mmd == SimMdioAutoneg) {
        switch (Register) {
        case SimExtTStdIntFlag: *Value = changed ? Alarm2 : 0; return true;
        case SimExtTTxAlarm2:
            // Reading the alarm acknowledges the change.
            *Value = changed ? LinkStatusChange : 0;
            // The change was worked out before this store, so this read still returns 1 and the
            // next returns 0 unless the link moves again.
            Store.Set(ReportedLinkKey, up ? 1 : 0);
            return true;
        case SimExtTAutonegStatus: *Value = up ? AutonegLink : 0; return true;
        case SimExtTVendorStatus: *Value = up ? static_cast<uint16_t>(1 | SpeedBits(In.SpeedMbps)) : 0; return true;
        case SimExtTPartnerStatus: *Value = up && In.PartnerOffers1G ? Partner1G : 0; return true;
        default: return false;
        }
    }
    return false;
}

void SimExtTPhyWritten(SimMdioStore& Store, uint8_t Mmd, uint16_t Register, uint16_t Value)
{
    // The value must still hold the reset bit, so the caller has to call this before it strips
    // that bit.
    const bool reset = Register == 0 && (Mmd == SimMdioPhyXs || Mmd == SimMdioPma) && (Value & SimMdioResetBit) != 0;
    if (!reset) {
        return;
    }
    for (const MaskRegister& mask : Masks) {
        Store.Set(Key(mask.Mmd, mask.Register), 0);
    }
}

}  // namespace sim
