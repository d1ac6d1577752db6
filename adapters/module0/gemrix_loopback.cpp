// Module 0's loopback modes: leaving every mode, MAC loopback in the MAC (or the chipset
// interconnect), transceiver loopback in the SerDes, PHY loopback by the PHY's script,
// external loopback through a plug with a forced or single-speed negotiated link, and
// mPHY loopback; the mode reached is recorded in the adapter context.
#include "adapters/module0/gemrix_loopback.h"

#include <utility>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_shadow_ram.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"

namespace {

constexpr uint32_t MASK_LOOPBACK = 0x1000;
constexpr uint32_t MASK_EXTERNAL = 0x101000;
constexpr uint32_t MASK_SCRIPT = 0x4;

constexpr uint32_t REG_CTRL = 0x0000;
constexpr uint32_t REG_STATUS = 0x0008;
constexpr uint32_t REG_CTRL_EXT = 0x0018;
constexpr uint32_t REG_MDI_CONTROL = 0x0020;
constexpr uint32_t REG_SERDES_CONTROL = 0x0024;
constexpr uint32_t REG_TRANSCEIVER_CONTROL = 0x0034;
constexpr uint32_t REG_RCTL = 0x0100;
constexpr uint32_t REG_BYROLT = 0x0178;
constexpr uint32_t REG_PCS_CONFIG = 0x4200;
constexpr uint32_t REG_PCS_LINK_CONTROL = 0x4208;
constexpr uint32_t REG_PCS_LINK_STATUS = 0x420C;

constexpr uint32_t CTRL_SET_LINK_UP = 1u << 6;
constexpr uint32_t CTRL_INVERT_LOS = 1u << 7;
constexpr uint32_t CTRL_SPEED_MASK = 0x3u << 8;
constexpr uint32_t CTRL_FORCE_1000_FULL = 0x1A41;
constexpr uint32_t CTRL_FORCE_100_FULL = 0x1941;
constexpr uint32_t CTRL_FORCE_10_FULL = 0x1841;
constexpr uint32_t RCTL_LOOPBACK_MASK = 0x3u << 6;
constexpr uint32_t RCTL_LOOPBACK_MAC = 1u << 6;
constexpr uint32_t STATUS_LINK_UP = 1u << 1;
constexpr uint32_t CTRL_EXT_LINK_MODE = 0x3u << 22;
constexpr uint32_t SERDES_LOOPBACK = 0x410;
constexpr uint32_t SERDES_NO_LOOPBACK = 0x400;
constexpr uint32_t PCS_FORCE_LINK = 0x10000;
constexpr uint32_t PCS_LINK_UP = 1u << 4;

constexpr uint32_t TRVK_INBAND_CONTROL = 3;
constexpr uint16_t TRVK_INBAND_MAC_LOOPBACK = 1u << 12;

constexpr uint16_t PHY_CONTROL_LOOPBACK = 0x4000;
constexpr uint16_t PHY_STATUS_LINK = 0x0004;
constexpr uint32_t VOSH_PMA_CONTROL = 0x10004;
constexpr uint32_t VOSH_ADVERTISEMENT_2500 = 0x70020;
constexpr uint32_t VOSH_EEE_ADVERTISEMENT = 0x7003E;

constexpr uint32_t SPEED_10_FULL = 2;
constexpr uint32_t SPEED_100_FULL = 8;
constexpr uint32_t SPEED_1000_FULL = 0x20;
constexpr uint32_t SPEED_2500_FULL = 0x400;
constexpr uint32_t SPEED_HIGHEST = 0x80000000;

// The PHYs whose loopback and external-loopback bits live in (6, 16) or (6, 18).
constexpr uint32_t M88_PAGE6_16_ID = 0x01410C90;
constexpr uint32_t M88_PAGE6_18_IDS[] = {0x01410DC0, 0x01410DD0, 0x01410DF0, 0x01410EA0};

bool InRange(uint64_t Code, uint64_t First, uint64_t Last) { return Code >= First && Code <= Last; }
bool ChipsetLan(uint64_t Code) { return InRange(Code, KEL_GEMRIX_MAC_VELDA, KEL_GEMRIX_MAC_TRUB_G9); }

gemra_hw& HwOf(KEL_ADAPTER_STRUCTURE* Adapter) { return _KelGemrixGetInterface(Adapter)->Hardware; }
void Record(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Mode) { _KelGemrixGetInterface(Adapter)->LoopbackMode = Mode; }

uint32_t Read(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset) { return GEMRA_READ_REG(&HwOf(Adapter), Offset); }
void Write(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset, uint32_t Value)
{
    GEMRA_WRITE_REG(&HwOf(Adapter), Offset, Value);
}
void Phy(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset, uint16_t Value) { KelWritePhyRegister(Adapter, Offset, Value); }
void Paged(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Page, uint32_t Offset, uint16_t Value)
{
    KelWritePhyRegister16Ex(Adapter, Page, Offset, Value);
}

bool Page618Phy(const gemra_hw& Hw)
{
    for (uint32_t id : M88_PAGE6_18_IDS) {
        if (Hw.phy.id == id) {
            return true;
        }
    }
    return false;
}

// A fresh record for a link reset of the external loopback: autonegotiation advertising
// one speed, the link option byte set.
void ResetLinkAdvertising(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Advertised)
{
    KEL_LINK_SETTINGS settings{};
    settings.Size = sizeof(settings);
    settings.AutoNegEnabled = 1;
    settings.AutoNegAdvertisedSpeedDuplex = Advertised;
    settings.LinkOption = 1;
    KelResetLink(Adapter, &settings, nullptr);
}

// Mode 0: receive control, the SerDes and the PHY back to no loopback.
bool LeaveLoopback(KEL_ADAPTER_STRUCTURE* Adapter)
{
    gemra_hw& hw = HwOf(Adapter);
    const uint64_t code = Adapter->MacType;
    KelDebugPrint(MASK_LOOPBACK, "Ensuring loopback mode is not set.\n");
    Record(Adapter, KEL_GEMRIX_LOOPBACK_NONE);
    _KelGemrixModifyRegister(Adapter, REG_RCTL, RCTL_LOOPBACK_MASK, 0);
    // The chipset LANs' MAC loopback lives in the interconnect, which reads back as that
    // loopback until it is taken out again.
    uint16_t inband = 0;
    if (ChipsetLan(code) && hw.phy.type != gemra_phy_yalt &&
        gemra_read_trvk_reg(&hw, TRVK_INBAND_CONTROL, &inband) == GEMRA_SUCCESS &&
        (inband & TRVK_INBAND_MAC_LOOPBACK) != 0) {
        gemra_write_trvk_reg(&hw, TRVK_INBAND_CONTROL, static_cast<uint16_t>(inband & ~TRVK_INBAND_MAC_LOOPBACK));
    }
    if (!_KelGemrixIsCopper(Adapter)) {
        if (code == KEL_GEMRIX_MAC_DAPRO || code > KEL_GEMRIX_MAC_TRUB_G9) {
            Write(Adapter, REG_SERDES_CONTROL, SERDES_NO_LOOPBACK);
        } else if (code == KEL_GEMRIX_MAC_HEMDOZESMER) {
            // The extended control initialisation saved; without one (no TXRX) the
            // register keeps what it has.
            const KEL_GEMRIX_INTERFACE& context = *_KelGemrixGetInterface(Adapter);
            const uint32_t saved = context.ExtendedControlSaved ? context.SavedExtendedControl : Read(Adapter, REG_CTRL_EXT);
            KelDebugPrint(MASK_LOOPBACK, "Writing 0x%08x to CTRL_EXT\n", saved);
            Write(Adapter, REG_CTRL_EXT, saved);
        }
    } else {
        if (hw.phy.id == M88_PAGE6_16_ID) {
            _KelGemrixModifyPagedPhyRegister(Adapter, 6, 16, 1u << 5, 0);
        } else if (Page618Phy(hw)) {
            _KelGemrixModifyPagedPhyRegister(Adapter, 6, 18, 1u << 3, 0);
        }
        uint16_t control = 0;
        KelReadPhyRegister(Adapter, 0, &control);
        if ((control & PHY_CONTROL_LOOPBACK) != 0) {
            Phy(Adapter, 0, static_cast<uint16_t>(control & ~PHY_CONTROL_LOOPBACK));
            if (code == KEL_GEMRIX_MAC_JESKO) {
                uint16_t value = 0;
                gemra_read_phy_reg_vosh(&hw, VOSH_PMA_CONTROL, &value);
                gemra_write_phy_reg_vosh(&hw, VOSH_PMA_CONTROL, static_cast<uint16_t>(value | 1u << 13));
            }
            KelDebugPrint(MASK_LOOPBACK, "Resetting PHY via shared code\n");
            gemra_phy_hw_reset(&hw);
        }
    }
    Record(Adapter, KEL_GEMRIX_LOOPBACK_NONE);
    return true;
}

// The speed of PHY loopback from the forced speed/duplex bits.
uint32_t PhyLoopbackSpeed(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Forced)
{
    switch (Forced) {
    case SPEED_10_FULL:
        KelDebugPrint(MASK_LOOPBACK, "Setting PHY loopback mode at 10mbit.\n");
        return 10;
    case SPEED_100_FULL:
        KelDebugPrint(MASK_LOOPBACK, "Setting PHY loopback mode at 100mbit.\n");
        return 100;
    case SPEED_1000_FULL:
        return 1000;
    case SPEED_2500_FULL:
        KelDebugPrint(MASK_LOOPBACK, "Setting PHY loopback mode at 2.5gb.\n");
        return 2500;
    default:
        if (Adapter->MacType == KEL_GEMRIX_MAC_JESKO) {
            return 2500;
        }
        KelDebugPrint(MASK_LOOPBACK, "Setting PHY loopback mode at 1gb.\n");
        return 1000;
    }
}

bool SetPhyLoopbackMode(KEL_ADAPTER_STRUCTURE* Adapter, KEL_LINK_SETTINGS* Settings)
{
    if (HwOf(Adapter).mac.fpga_platform && Adapter->DeviceID != 0xF0FD) {
        Settings->AutoNegEnabled = 0;
        Settings->LoopbackMode = KEL_GEMRIX_LOOPBACK_EXTERNAL;
        Settings->ForcedSpeedDuplex = Adapter->DeviceID == 0xF0E2 ? SPEED_100_FULL : SPEED_10_FULL;
        return _KelGemrixSetExternalLoopback(Adapter, Settings);
    }
    return gemra_set_phy_loopback(Adapter, PhyLoopbackSpeed(Adapter, Settings->ForcedSpeedDuplex));
}

bool SetMphyLoopback(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KelDebugPrint(MASK_LOOPBACK, "Setting mPHY loopback mode.\n");
    _KelGemrixForceMacSpeed(Adapter, CTRL_FORCE_1000_FULL);
    _KelGemrixModifyRegister(Adapter, REG_PCS_LINK_CONTROL, PCS_FORCE_LINK, 0x39);
    const bool done = KelSetMphyGbeModeEx(Adapter) == KEL_SUCCESS;
    Record(Adapter, done ? KEL_GEMRIX_LOOPBACK_MPHY : KEL_GEMRIX_LOOPBACK_NONE);
    return done;
}

bool ApplyMode(KEL_ADAPTER_STRUCTURE* Adapter, KEL_LINK_SETTINGS* Settings)
{
    const uint64_t code = Adapter->MacType;
    switch (Settings->LoopbackMode) {
    case KEL_GEMRIX_LOOPBACK_NONE:
        return LeaveLoopback(Adapter);
    case KEL_GEMRIX_LOOPBACK_MAC:
        KelDebugPrint(MASK_LOOPBACK, "Setting MAC loopback mode.\n");
        return _KelGemrixSetMacLoopback(Adapter);
    case KEL_GEMRIX_LOOPBACK_PHY:
        return SetPhyLoopbackMode(Adapter, Settings);
    case KEL_GEMRIX_LOOPBACK_TRANSCEIVER:
        KelDebugPrint(MASK_LOOPBACK, "Setting transceiver loopback mode.\n");
        if (InRange(code, KEL_GEMRIX_MAC_BOJIL, KEL_GEMRIX_MAC_BOKEM)) {
            Settings->LoopbackMode = KEL_GEMRIX_LOOPBACK_PHY;
            return SetPhyLoopbackMode(Adapter, Settings);
        }
        return !_KelGemrixIsCopper(Adapter) && _KelGemrixSetSerdesLoopback(Adapter);
    case KEL_GEMRIX_LOOPBACK_EXTERNAL:
        return code == KEL_GEMRIX_MAC_JESKO ? _KelGemrixSetExternalLoopbackJesko(Adapter, Settings)
                                            : _KelGemrixSetExternalLoopback(Adapter, Settings);
    case KEL_GEMRIX_LOOPBACK_MPHY:
        return SetMphyLoopback(Adapter);
    default:
        KelDebugPrint(MASK_LOOPBACK, "Invalid Loopback Mode %x specified - not setting loopback.\n",
                      Settings->LoopbackMode);
        Record(Adapter, KEL_GEMRIX_LOOPBACK_NONE);
        Settings->LoopbackMode = KEL_GEMRIX_LOOPBACK_NONE;
        return false;
    }
}

// The 1 Gb/s external loopback of the PHYs that negotiate it with the plug.
bool NegotiatedGigabitLoopback(KEL_ADAPTER_STRUCTURE* Adapter)
{
    gemra_hw& hw = HwOf(Adapter);
    if (Adapter->MacType < KEL_GEMRIX_MAC_JARKO) {
        ResetLinkAdvertising(Adapter, SPEED_1000_FULL);
        if (hw.phy.id == M88_PAGE6_16_ID) {
            _KelGemrixModifyPagedPhyRegister(Adapter, 6, 16, 0, 1u << 5);
        } else if (Page618Phy(hw)) {
            _KelGemrixModifyPagedPhyRegister(Adapter, 6, 18, 0, 1u << 3);
        }
        _KelGemrixModifyPagedPhyRegister(Adapter, 0, 19, 0, 1u << 7);
    } else {
        Paged(Adapter, 6, 18, 8);
        _KelGemrixModifyRegister(Adapter, REG_CTRL_EXT, CTRL_EXT_LINK_MODE, 0);
        _KelGemrixModifyPagedPhyRegister(Adapter, 0, 0, PHY_CONTROL_LOOPBACK, 1u << 8 | 1u << 12);
        _KelGemrixModifyPagedPhyRegister(Adapter, 0, 0, 0, 1u << 9);
        _KelGemrixModifyPagedPhyRegister(Adapter, 0, 0, 0, 1u << 15);
        if (gemra_phy_hw_reset(&hw) != GEMRA_SUCCESS) {
            KelDebugPrint(MASK_EXTERNAL, "Error: PHY reset failed.\n");
            return false;
        }
        ResetLinkAdvertising(Adapter, SPEED_1000_FULL);
    }
    KelDelayMilliseconds(100);
    return true;
}

// PHY type 9 at 1 Gb/s: the MAC forced, the PHY's MDI set-up through the MAC's MDI
// control, then the PHY's loopback pages.
void AthGigabitLoopback(KEL_ADAPTER_STRUCTURE* Adapter)
{
    _KelGemrixForceMacSpeed(Adapter, CTRL_FORCE_1000_FULL);
    KelDelayMilliseconds(100);
    _KelGemrixModifyPagedPhyRegister(Adapter, 0, 11, 0, 1u << 15);
    _KelGemrixModifyPagedPhyRegister(Adapter, 0, 17, 0, 1u << 0);
    for (uint32_t value : {0x045D000Bu, 0x045E3C00u, 0x045D0011u, 0x045E7553u}) {
        Write(Adapter, REG_MDI_CONTROL, value);
        KelDelayMilliseconds(100);
    }
    Phy(Adapter, 0, 0x8140);
    KelDelayMilliseconds(100);
    Paged(Adapter, 769, 16, 0x21C0);
    Paged(Adapter, 776, 16, 0x0440);
    Paged(Adapter, 776, 18, 0x0101);
    KelDelayMilliseconds(500);
    _KelGemrixForceMacSpeed(Adapter, CTRL_FORCE_1000_FULL);
    KelDelayMilliseconds(100);
}

void Forced100Loopback(KEL_ADAPTER_STRUCTURE* Adapter)
{
    Phy(Adapter, 0, 0xA100);
    KelDelayMilliseconds(10);
    Phy(Adapter, 0, 0x2100);
    KelDelayMilliseconds(10);
    _KelGemrixForceMacSpeed(Adapter, CTRL_FORCE_100_FULL);
}

bool GigabitExternalLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Forced)
{
    gemra_hw& hw = HwOf(Adapter);
    const uint64_t code = Adapter->MacType;
    const uint32_t type = hw.phy.type;
    if (type == gemra_phy_wosk) {
        _KelGemrixExternalLoopbackScriptWosk(Adapter);
    } else if (type == gemra_phy_wosk_2) {
        _KelGemrixExternalLoopbackScriptWosk2(Adapter);
    } else if (Adapter->DeviceID == 0x1510) {
        KelDebugPrint(MASK_EXTERNAL, "Setting up 1gb external loopback\n");
        ResetLinkAdvertising(Adapter, SPEED_1000_FULL);
        KelDelayMilliseconds(1000);
    } else if (type == gemra_phy_m88 || type == gemra_phy_gipru || type == gemra_phy_givon ||
               type == gemra_phy_jarnu || type == gemra_phy_fetru || type == gemra_phy_lummet) {
        return NegotiatedGigabitLoopback(Adapter);
    } else if (type == gemra_phy_gorpa || type == gemra_phy_jv || code == KEL_GEMRIX_MAC_DASOL) {
        KelDebugPrint(MASK_EXTERNAL, "Setting up Belvado 1gb external loopback\n");
        _KelGemrixModifyPagedPhyRegister(Adapter, 6, 16, 0, 1u << 5);
        ResetLinkAdvertising(Adapter, SPEED_1000_FULL);
        KelDelayMilliseconds(1000);
    } else if (type == gemra_phy_giske) {
        AthGigabitLoopback(Adapter);
    } else if (type == gemra_phy_wosk_3) {
        Phy(Adapter, 0, 0x0140);
        Phy(Adapter, 9, 0x1B00);
        Phy(Adapter, 18, 0x1610);
        Phy(Adapter, 0x1F37, 0x3F1C);
    } else if (code == KEL_GEMRIX_MAC_DARVI) {
        KelDebugPrint(MASK_EXTERNAL, "Setting up Cavrel external loopback at 1gb\n");
        Phy(Adapter, 18, 0);
        Phy(Adapter, 9, 0x1B00);
        _KelGemrixModifyPhyRegister(Adapter, 0, 0, 0x8000);
        // The address/data pair 29/30 reaches the PHY's debug registers.
        for (const auto& [address, bit] : {std::pair<uint16_t, uint16_t>{7, 1u << 3}, {0x10, 1u << 1}, {0x12, 1u << 0}}) {
            Phy(Adapter, 29, address);
            uint16_t value = 0;
            KelReadPhyRegister(Adapter, 30, &value);
            Phy(Adapter, 30, static_cast<uint16_t>(value | bit));
        }
    } else if (Forced == SPEED_HIGHEST) {
        KelDebugPrint(MASK_EXTERNAL, "Warning: No script provided for this PHY so defaulting to 'max' 100mbit extlb.\n");
        Forced100Loopback(Adapter);
    } else {
        KelDebugPrint(MASK_EXTERNAL, "Error: 1gb or max external loopback specified but no PHY type programmed.\n");
        return false;
    }
    return true;
}

bool ExternalLoopbackScript(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Forced)
{
    const uint32_t type = HwOf(Adapter).phy.type;
    const bool negotiates = type == gemra_phy_giske || type == gemra_phy_gipru;
    switch (Forced) {
    case SPEED_10_FULL:
        if (negotiates) {
            KelDebugPrint(MASK_EXTERNAL, "Using AutoNeg with only 10M FULL for external loopback\n");
            ResetLinkAdvertising(Adapter, SPEED_10_FULL);
            Paged(Adapter, 776, 18, 0x0101);
            KelDelayMilliseconds(500);
        } else {
            Phy(Adapter, 0, 0x8100);
            KelDelayMilliseconds(10);
            Phy(Adapter, 0, 0x0100);
            KelDelayMilliseconds(10);
            _KelGemrixForceMacSpeed(Adapter, CTRL_FORCE_10_FULL);
        }
        return true;
    case SPEED_100_FULL:
        if (negotiates) {
            KelDebugPrint(MASK_EXTERNAL, "Using AutoNeg with only 100M FULL for external loopback\n");
            ResetLinkAdvertising(Adapter, SPEED_100_FULL);
            Paged(Adapter, 776, 18, 0x0101);
            KelDelayMilliseconds(500);
        } else {
            Forced100Loopback(Adapter);
        }
        return true;
    case SPEED_1000_FULL:
    case SPEED_HIGHEST:
        return GigabitExternalLoopback(Adapter, Forced);
    default:
        return false;
    }
}

}  // namespace

bool _KelGemrixIsCopper(KEL_ADAPTER_STRUCTURE* Adapter) { return KelGetMediaType(Adapter) == 0; }

void _KelGemrixModifyRegister(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset, uint32_t Clear, uint32_t Set)
{
    Write(Adapter, Offset, (Read(Adapter, Offset) & ~Clear) | Set);
}

void _KelGemrixModifyPhyRegister(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset, uint16_t Clear, uint16_t Set)
{
    uint16_t value = 0;
    KelReadPhyRegister(Adapter, Offset, &value);
    Phy(Adapter, Offset, static_cast<uint16_t>((value & ~Clear) | Set));
}

void _KelGemrixModifyPagedPhyRegister(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Page, uint32_t Offset, uint16_t Clear,
                                      uint16_t Set)
{
    uint16_t value = 0;
    KelReadPhyRegister16Ex(Adapter, Page, Offset, &value);
    Paged(Adapter, Page, Offset, static_cast<uint16_t>((value & ~Clear) | Set));
}

void _KelGemrixForceMacSpeed(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Bits)
{
    _KelGemrixModifyRegister(Adapter, REG_CTRL, CTRL_SPEED_MASK, Bits);
}

bool _KelGemrixSetLoopbackMode(KEL_ADAPTER_STRUCTURE* Adapter, KEL_LINK_SETTINGS* Settings)
{
    uint32_t level = 0;
    KelPushDebugMaskIfEnabled(MASK_LOOPBACK, MASK_SCRIPT, &level, 1);
    const uint32_t mode = Settings->LoopbackMode;
    const bool kavsi = Adapter->MacType == KEL_GEMRIX_MAC_KAVSI;
    if (kavsi && mode != KEL_GEMRIX_LOOPBACK_NONE && mode != KEL_GEMRIX_LOOPBACK_MPHY) {
        KelApplyMphyNvmSettings(Adapter);
    }
    const bool done = ApplyMode(Adapter, Settings);
    if (kavsi && mode == KEL_GEMRIX_LOOPBACK_NONE) {
        KelApplyMphyNvmSettings(Adapter);
    }
    KelPopDebugMaskIfEnabled(MASK_LOOPBACK, level);
    return done;
}

bool _KelGemrixSetMacLoopback(KEL_ADAPTER_STRUCTURE* Adapter)
{
    gemra_hw& hw = HwOf(Adapter);
    const uint64_t code = Adapter->MacType;
    const bool chipset = ChipsetLan(code);
    KelDebugPrint(MASK_LOOPBACK, "_KelGemrixSetMacLoopback\n");
    if (code == KEL_GEMRIX_MAC_TRUBO || code == KEL_GEMRIX_MAC_TRUB_SKEL || (code >= KEL_GEMRIX_MAC_TRUB_DREL && chipset)) {
        KelSetJumboFrameWorkaround(Adapter, false);
    }
    if (chipset) {
        // The loopback is made in the MAC-PHY interconnect.
        KelDebugPrint(MASK_LOOPBACK, "Starting Tarvosk loopback script.\n");
        uint32_t level = 0;
        KelPushDebugMaskIfEnabled(MASK_LOOPBACK, MASK_SCRIPT, &level, 1);
        gemra_write_trvk_reg(&hw, 2, 0x05CC);
        gemra_write_trvk_reg(&hw, 3, 0x1000);
        if (hw.mac.fpga_platform) {
            gemra_write_trvk_reg(&hw, 31, 0x2110);
            gemra_write_trvk_reg(&hw, 31, 0x2190);
        } else {
            gemra_write_trvk_reg(&hw, 31, 0x2590);
        }
        KelPopDebugMaskIfEnabled(MASK_LOOPBACK, level);
        KelDebugPrint(MASK_LOOPBACK, "Ending Tarvosk loopback script.\n");
        KelDelayMilliseconds(500);
    }
    uint32_t control = Read(Adapter, REG_CTRL);
    if (!_KelGemrixIsCopper(Adapter)) {
        if (code == KEL_GEMRIX_MAC_HEMDOZESMER) {
            KelDebugPrint(MASK_LOOPBACK,
                          "Kolvar Fiber/SerDes MAC Loopback - clearing bits 22 & 23 of EXT CTRL\n");
            _KelGemrixModifyRegister(Adapter, REG_CTRL_EXT, CTRL_EXT_LINK_MODE, 0);
        }
    } else {
        uint16_t status = 0;
        KelReadPhyRegister(Adapter, 1, &status);
        KelReadPhyRegister(Adapter, 1, &status);  // the link bit latches low: the second read is current
        if ((status & PHY_STATUS_LINK) == 0 && !chipset) {
            KelDebugPrint(MASK_LOOPBACK, "Setting I_LOS because link is down.\n");
            control |= CTRL_INVERT_LOS;
        }
    }
    if (!chipset) {
        control &= ~CTRL_SPEED_MASK;
    }
    control |= hw.phy.type == gemra_phy_yalt ? CTRL_FORCE_100_FULL : CTRL_FORCE_1000_FULL;
    if (hw.mac.fpga_platform && hw.mac.type == 34) {
        KelDebugPrint(MASK_LOOPBACK, "FPGA detected, using 10mb speed\n");
        control &= ~CTRL_SPEED_MASK;
    }
    Write(Adapter, REG_CTRL, control);
    if (!chipset) {
        _KelGemrixModifyRegister(Adapter, REG_RCTL, 0, RCTL_LOOPBACK_MAC);
    }
    if (code == KEL_GEMRIX_MAC_HEMDOZESMER && !_KelGemrixIsCopper(Adapter)) {
        KelDebugPrint(MASK_LOOPBACK, "Writing 0x1F0582 to TRV CTRL\n");
        Write(Adapter, REG_TRANSCEIVER_CONTROL, 0x1F0582);
    } else if (code == KEL_GEMRIX_MAC_DASOL) {
        Phy(Adapter, 0, 0x2140);
        Phy(Adapter, 0, 0xA140);
    } else if (code == KEL_GEMRIX_MAC_FESPO) {
        _KelGemrixModifyPhyRegister(Adapter, 0, 1u << 12, 0);
    }
    KelDebugPrint(MASK_LOOPBACK, "MAC Loop Back Set\n");
    Record(Adapter, KEL_GEMRIX_LOOPBACK_MAC);
    return true;
}

bool _KelGemrixSetSerdesLoopback(KEL_ADAPTER_STRUCTURE* Adapter)
{
    const uint64_t code = Adapter->MacType;
    Record(Adapter, KEL_GEMRIX_LOOPBACK_TRANSCEIVER);
    // The femar family's scripts look at the PCS link before the SerDes loops.
    const auto pcsLoopback = [&](bool ClearForceLink) {
        const uint32_t status = Read(Adapter, REG_PCS_LINK_STATUS);
        KelDebugPrint(MASK_LOOPBACK, "_KelGemrixSetSerdesLoopback: GEMRA_PCS_LSTAT reads 0x%08x\n", status);
        if ((status & PCS_LINK_UP) != 0) {
            KelDebugPrint(MASK_LOOPBACK, "_KelGemrixSetSerdesLoopback: Link is up\n");
        } else {
            KelDebugPrint(MASK_LOOPBACK, "_KelGemrixSetSerdesLoopback: Link is down\n");
            _KelGemrixModifyRegister(Adapter, REG_PCS_LINK_CONTROL, ClearForceLink ? PCS_FORCE_LINK : 0, 0x3D);
            KelDebugPrint(MASK_LOOPBACK, "_KelGemrixSetSerdesLoopback: setting ILOS\n");
            _KelGemrixModifyRegister(Adapter, REG_CTRL, 0, CTRL_INVERT_LOS);
        }
        KelDebugPrint(MASK_LOOPBACK, "_KelGemrixSetSerdesLoopback: setting SerDes loopback mode\n");
        Write(Adapter, REG_SERDES_CONTROL, SERDES_LOOPBACK);
        KelDelayMilliseconds(10);
    };
    if (code == KEL_GEMRIX_MAC_DAPRO) {
        KelDebugPrint(MASK_LOOPBACK, "Fiber/SerDes Byrolt script running.\n");
        _KelGemrixModifyRegister(Adapter, REG_CTRL, 0, CTRL_SET_LINK_UP);
        _KelGemrixModifyRegister(Adapter, REG_BYROLT, 1u << 31, 0);
        if ((Read(Adapter, REG_STATUS) & STATUS_LINK_UP) == 0) {
            _KelGemrixModifyRegister(Adapter, REG_CTRL, 0, CTRL_INVERT_LOS);
        }
        Write(Adapter, REG_SERDES_CONTROL, SERDES_LOOPBACK);
        KelDelayMilliseconds(10);
    } else if (code == KEL_GEMRIX_MAC_FESPO) {
        KelDebugPrint(MASK_LOOPBACK, "Fiber/SerDes Borumel script running.\n");
        _KelGemrixModifyRegister(Adapter, REG_RCTL, 0, RCTL_LOOPBACK_MASK);
        Write(Adapter, REG_SERDES_CONTROL, SERDES_LOOPBACK);
        Write(Adapter, REG_CTRL, (Read(Adapter, REG_CTRL) & 0xE7FFFFF7) | 0x41);
        _KelGemrixModifyRegister(Adapter, REG_TRANSCEIVER_CONTROL, 1u << 2, 0);
        _KelGemrixModifyRegister(Adapter, REG_PCS_LINK_CONTROL, PCS_FORCE_LINK, 0x3D);
    } else if (code == KEL_GEMRIX_MAC_FEMAR) {
        KelDebugPrint(MASK_LOOPBACK, "Fiber/SerDes Celvak script running.\n");
        _KelGemrixModifyRegister(Adapter, REG_CTRL, CTRL_INVERT_LOS, 0);
        pcsLoopback(false);
    } else if (code >= KEL_GEMRIX_MAC_FETRU) {
        KelDebugPrint(MASK_LOOPBACK, "Fiber/SerDes Ahlvind script running.\n");
        Write(Adapter, REG_CTRL, (Read(Adapter, REG_CTRL) & 0xE7FFFF7F) | 0x41);
        _KelGemrixModifyRegister(Adapter, REG_RCTL, 0, RCTL_LOOPBACK_MASK);
        _KelGemrixModifyRegister(Adapter, REG_TRANSCEIVER_CONTROL, 1u << 2, 0);
        if (code <= KEL_GEMRIX_MAC_KAVSI) {
            _KelGemrixModifyRegister(Adapter, REG_PCS_CONFIG, 0, 1u << 0);
        }
        pcsLoopback(true);
    } else {
        _KelGemrixModifyRegister(Adapter, REG_RCTL, 0, RCTL_LOOPBACK_MASK);
    }
    return true;
}

bool _KelGemrixSetExternalLoopbackJesko(KEL_ADAPTER_STRUCTURE* Adapter, const KEL_LINK_SETTINGS* Settings)
{
    gemra_hw& hw = HwOf(Adapter);
    const uint32_t forced = Settings->ForcedSpeedDuplex;
    const bool gigabit = forced == SPEED_1000_FULL || forced == SPEED_2500_FULL || forced == SPEED_HIGHEST;
    if (forced != SPEED_10_FULL && forced != SPEED_100_FULL && !gigabit) {
        return false;
    }
    const auto advertise2500 = [&](bool On) {
        uint16_t value = 0;
        gemra_read_phy_reg(&hw, VOSH_ADVERTISEMENT_2500, &value);
        const uint16_t bits = 1u << 5 | 1u << 7;
        gemra_write_phy_reg(&hw, VOSH_ADVERTISEMENT_2500, static_cast<uint16_t>(On ? value | bits : value & ~bits));
    };
    advertise2500(forced == SPEED_2500_FULL || forced == SPEED_HIGHEST);
    // EEE stays off while the plug loops the link.
    KelSetEeeParameter(Adapter, 5, 0);
    gemra_set_eee_jesko(&hw, false, false, false);
    gemra_write_phy_reg(&hw, VOSH_EEE_ADVERTISEMENT, 0);
    if (forced == SPEED_10_FULL || forced == SPEED_100_FULL) {
        Phy(Adapter, 9, 0);
    }
    if (forced == SPEED_10_FULL) {
        KelDelayMilliseconds(10);
        Phy(Adapter, 4, 0x0061);
    }
    KelDelayMilliseconds(10);
    Phy(Adapter, 19, 0x8000);
    KelDelayMilliseconds(10);
    Phy(Adapter, 0, 0x1200);
    if (gigabit) {
        KelDelayMilliseconds(10);
    }
    Record(Adapter, KEL_GEMRIX_LOOPBACK_EXTERNAL);
    return true;
}

bool _KelGemrixSetExternalLoopback(KEL_ADAPTER_STRUCTURE* Adapter, const KEL_LINK_SETTINGS* Settings)
{
    if (Adapter == nullptr || Settings == nullptr) {
        KelDebugPrint(MASK_EXTERNAL, "Error: invalid parameter.\n");
        return false;
    }
    if (_KelGemrixGetInterface(Adapter) == nullptr) {
        KelDebugPrint(MASK_EXTERNAL, "Error: invalid handle.\n");
        return false;
    }
    const bool done = ExternalLoopbackScript(Adapter, Settings->ForcedSpeedDuplex);
    const uint64_t code = Adapter->MacType;
    if (code == KEL_GEMRIX_MAC_TRUB || code == KEL_GEMRIX_MAC_TRUBO) {
        Phy(Adapter, 0x6051, 0x9004);
    } else if (code == KEL_GEMRIX_MAC_KAVSI) {
        Paged(Adapter, 6, 18, 8);
    }
    if (done) {
        Record(Adapter, KEL_GEMRIX_LOOPBACK_EXTERNAL);
    }
    return done;
}

void _KelGemrixExternalLoopbackScriptWosk(KEL_ADAPTER_STRUCTURE* Adapter)
{
    Write(Adapter, REG_CTRL, 0x40);
    Write(Adapter, REG_RCTL, 0x803E);
    Write(Adapter, REG_CTRL_EXT, 0x0DD0);
    Phy(Adapter, 0, 0x0140);
    KelDelayMilliseconds(10);
    Phy(Adapter, 9, 0x1A00);
    Phy(Adapter, 18, 0x0C10);
    Phy(Adapter, 18, 0x1C10);
    Phy(Adapter, 0x1F37, 0x0076);
    Phy(Adapter, 0x1F33, 1);
    Phy(Adapter, 0x1F33, 0);
    KelDelayMilliseconds(50);
}

void _KelGemrixExternalLoopbackScriptWosk2(KEL_ADAPTER_STRUCTURE* Adapter)
{
    Phy(Adapter, 0, 0x0140);
    KelDelayMilliseconds(10);
    Phy(Adapter, 9, 0x1A00);
    Phy(Adapter, 18, 0x0C10);
    Phy(Adapter, 18, 0x1C10);
    Phy(Adapter, 0x1F35, 0x0065);
    Phy(Adapter, 0x1837, 0x3F7C);
    Phy(Adapter, 0x1437, 0x3FDC);
    Phy(Adapter, 0x1237, 0x3F7C);
    Phy(Adapter, 0x1137, 0x3FDC);
    KelDelayMilliseconds(50);
}
