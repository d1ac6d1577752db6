// Module 0's PHY loopback: the script of each PHY family, chosen by MAC code and PHY type,
// that loops the PHY at one speed and forces the MAC to the same speed and duplex.
#include <initializer_list>
#include <utility>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemrix_loopback.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelrecords.h"

namespace {

constexpr uint32_t MASK_LOOPBACK = 0x1000;
constexpr uint32_t MASK_BURVANO_LINK = 0x101000;
constexpr uint32_t REG_CTRL = 0x0000;
constexpr uint32_t REG_STATUS = 0x0008;
constexpr uint32_t REG_CTRL_EXT = 0x0018;
constexpr uint32_t REG_RCTL = 0x0100;
constexpr uint32_t REG_PCS_LINK_CONTROL = 0x4208;
constexpr uint32_t CTRL_SPEED_MASK = 0x3u << 8;
constexpr uint32_t CTRL_LINK_UP_AND_LOS = 0xC0;
constexpr uint32_t STATUS_FULL_DUPLEX = 1u << 0;
constexpr uint32_t STATUS_LINK_BITS = 0x3;
constexpr uint32_t STATUS_100 = 1u << 6;
constexpr uint32_t STATUS_1000 = 1u << 7;
constexpr uint32_t SGMII_CONNECTION = 3;
constexpr uint32_t BURVANO_POLLS = 500;
constexpr uint32_t BOHAK_TRIES = 10;
// The bits of M88 PHY register 20 that a loopback's preparation sets.
constexpr uint16_t M88_LOOPBACK_PREPARED = 0x0070;

// The loop-back value of PHY register 0 by speed: loopback, speed and full duplex.
constexpr uint16_t LOOPBACK_10 = 0x4100;
constexpr uint16_t LOOPBACK_100 = 0x6100;
constexpr uint16_t LOOPBACK_1000 = 0x4140;
constexpr uint16_t LOOPBACK_2500 = 0x6140;

constexpr uint32_t M88_SHORT_SEQUENCE_IDS[] = {0x01410DF0, 0x01410C00, 0x01410EA0, 0x01410DC0, 0x01410DD0};

bool InRange(uint64_t Code, uint64_t First, uint64_t Last) { return Code >= First && Code <= Last; }
gemra_hw& HwOf(KEL_ADAPTER_STRUCTURE* Adapter) { return _KelGemrixGetInterface(Adapter)->Hardware; }
uint32_t Read(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset) { return GEMRA_READ_REG(&HwOf(Adapter), Offset); }
void Write(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset, uint32_t Value)
{
    GEMRA_WRITE_REG(&HwOf(Adapter), Offset, Value);
}
void Phy(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset, uint16_t Value) { KelWritePhyRegister(Adapter, Offset, Value); }
void PhySequence(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset, std::initializer_list<uint16_t> Values)
{
    for (uint16_t value : Values) {
        Phy(Adapter, Offset, value);
    }
}
uint16_t PhyRead(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset)
{
    uint16_t value = 0;
    KelReadPhyRegister(Adapter, Offset, &value);
    return value;
}
uint32_t MacSpeedCleared(KEL_ADAPTER_STRUCTURE* Adapter) { return Read(Adapter, REG_CTRL) & ~CTRL_SPEED_MASK; }

bool InvalidSpeed(uint32_t Speed)
{
    KelDebugPrint(MASK_LOOPBACK, "Invalid speed value loopback mode \"%d\"\n", Speed);
    return false;
}

bool ShortSequencePhy(const gemra_hw& Hw)
{
    for (uint32_t id : M88_SHORT_SEQUENCE_IDS) {
        if (Hw.phy.id == id) {
            return true;
        }
    }
    return false;
}

// The dispatcher's messages before the M88 and wosk scripts (true, to chain with them).
bool M88Message()
{
    KelDebugPrint(MASK_LOOPBACK, "Enabling M88E1000 loopback mode.\n");
    return true;
}
bool WoskMessage()
{
    KelDebugPrint(MASK_LOOPBACK, "Enabling WOSK01GEMR loopback mode.\n");
    return true;
}

bool RunScript(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed)
{
    const gemra_hw& hw = HwOf(Adapter);
    const uint64_t code = Adapter->MacType;
    const uint32_t type = hw.phy.type;
    if (code == KEL_GEMRIX_MAC_BOHAK) {
        KelDebugPrint(MASK_LOOPBACK, "Enabling bohak-{GC,PC} PHYloopback workaround\n");
        for (uint32_t attempt = 0; attempt < BOHAK_TRIES; attempt++) {
            if (_KelGemrixSetBohakPhyLoopback(Adapter, Speed)) {
                return true;
            }
        }
        return false;
    }
    if (InRange(code, KEL_GEMRIX_MAC_BOJIL, KEL_GEMRIX_MAC_BOKEM) || code == KEL_GEMRIX_MAC_DARVI) {
        return M88Message() && _KelGemrixSetM88PhyLoopback(Adapter, Speed);
    }
    if (code == KEL_GEMRIX_MAC_BOFEL || code == KEL_GEMRIX_MAC_BOMOV || code == KEL_GEMRIX_MAC_DAPRO) {
        return WoskMessage() && _KelGemrixSetWoskPhyLoopback(Adapter, Speed);
    }
    if (code == KEL_GEMRIX_MAC_DASOL) {
        KelDebugPrint(MASK_LOOPBACK, "Enabling Ajmerel for Bemrost loopback mode.\n");
        return _KelGemrixSetAjmerelPhyLoopback(Adapter, Speed);
    }
    if (code == KEL_GEMRIX_MAC_HEMDOZESMER) {
        if (type == gemra_phy_wosk_3) {
            return WoskMessage() && _KelGemrixSetWoskPhyLoopback(Adapter, Speed);
        }
        return M88Message() && _KelGemrixSetBelvadoPhyLoopback(Adapter, Speed);
    }
    if (InRange(code, KEL_GEMRIX_MAC_VELDA, KEL_GEMRIX_MAC_TRUB_G9)) {
        KelDebugPrint(MASK_LOOPBACK, "Enabling Bepsar loopback mode for phy %d.\n", type);
        if (type == gemra_phy_jv) {
            return _KelGemrixSetAjmerelPhyLoopback(Adapter, Speed);
        }
        if (InRange(type, gemra_phy_gipru, gemra_phy_fetru)) {
            return _KelGemrixSetBrindelPhyLoopback(Adapter, Speed);
        }
        if (type == gemra_phy_giske) {
            return _KelGemrixSetAthPhyLoopback(Adapter, Speed);
        }
        return _KelGemrixSetBepsarPhyLoopback(Adapter, Speed);
    }
    if (code == KEL_GEMRIX_MAC_FEMAR || code == KEL_GEMRIX_MAC_FESPO) {
        KelDebugPrint(MASK_LOOPBACK, "Enabling Celvak/Borumel/Ahlvind/Burvano loopback mode.\n");
        return _KelGemrixSetBurvanoPhyLoopback(Adapter, Speed);
    }
    if (code == KEL_GEMRIX_MAC_JARKO || code == KEL_GEMRIX_MAC_JARLI) {
        KelDebugPrint(MASK_LOOPBACK, "Enabling Casmora/Camrido loopback mode.\n");
        return _KelGemrixSetJarkoPhyLoopback(Adapter, Speed);
    }
    if (code == KEL_GEMRIX_MAC_JESKO) {
        KelDebugPrint(MASK_LOOPBACK, "Enabling Betrova loopback mode.\n");
        return _KelGemrixSetJeskoPhyLoopback(Adapter, Speed);
    }
    KelDebugPrint(MASK_LOOPBACK, "Falling to DEFAULT PHY LB enable\n");
    if (type == gemra_phy_m88) {
        return M88Message() && _KelGemrixSetM88PhyLoopback(Adapter, Speed);
    }
    return WoskMessage() && _KelGemrixSetWoskPhyLoopback(Adapter, Speed);
}

// Bits 0-5 of the PCS link control as the SGMII link of an M88 PHY needs them.
void SgmiiSpeed(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Bits)
{
    if (KelGetConnectionType(Adapter) == KelRegisterConnectionType(SGMII_CONNECTION, "SGMII")) {
        _KelGemrixModifyRegister(Adapter, REG_PCS_LINK_CONTROL, 0x3F, Bits);
    }
}

}  // namespace

bool gemra_set_phy_loopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed)
{
    const uint64_t code = Adapter->MacType;
    if ((code == KEL_GEMRIX_MAC_BOHAK || code == KEL_GEMRIX_MAC_BOJIL) && !_KelGemrixIsCopper(Adapter)) {
        KelDebugPrint(MASK_LOOPBACK, "gemra_set_phy_loopback called on non-supported adapter.  No action.\n");
        return false;
    }
    // The scripts run on a stopped adapter too.
    const uint8_t stopped = Adapter->Stopped;
    Adapter->Stopped = 0;
    const bool done = RunScript(Adapter, Speed);
    Adapter->Stopped = stopped;
    if (done) {
        _KelGemrixGetInterface(Adapter)->LoopbackMode = KEL_GEMRIX_LOOPBACK_PHY;
    }
    return done;
}

void _KelGemrixPrepareM88Loopback(KEL_ADAPTER_STRUCTURE* Adapter)
{
    _KelGemrixModifyPhyRegister(Adapter, 20, 0, M88_LOOPBACK_PREPARED);
    _KelGemrixModifyPhyRegister(Adapter, 16, 0, 1u << 11);
}

void _KelGemrixSetM88DebugRegisters(KEL_ADAPTER_STRUCTURE* Adapter)
{
    Phy(Adapter, 29, 0x1F);
    Phy(Adapter, 30, 0x8FFC);
    Phy(Adapter, 29, 0x1A);
    Phy(Adapter, 30, 0x8FF0);
}

void _KelGemrixClearM88DebugRegisters(KEL_ADAPTER_STRUCTURE* Adapter)
{
    Phy(Adapter, 29, 0x1F);
    Phy(Adapter, 30, 0);
    Phy(Adapter, 29, 0x1A);
    Phy(Adapter, 30, 0);
}

bool _KelGemrixSetBohakPhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t)
{
    _KelGemrixModifyRegister(Adapter, REG_CTRL, 0, 0x1A81);
    _KelGemrixModifyPhyRegister(Adapter, 16, 0x0060, 0);
    gemra_phy_sw_reset(&HwOf(Adapter));
    _KelGemrixPrepareM88Loopback(Adapter);
    Phy(Adapter, 0, 0x8100);
    KelDelayMicroseconds(500);
    _KelGemrixPrepareM88Loopback(Adapter);
    _KelGemrixSetM88DebugRegisters(Adapter);
    _KelGemrixModifyPhyRegister(Adapter, 0, 0, 0x4000);
    _KelGemrixPrepareM88Loopback(Adapter);
    // Register 20 is judged by the bits the preparation sets: the copper link set-up of
    // the early M88 revisions leaves its downshift count (bit 8) there, and an exact
    // compare would refuse every loopback after the port's first link.
    return PhyRead(Adapter, 0) == 0x4100 && (PhyRead(Adapter, 20) & M88_LOOPBACK_PREPARED) == M88_LOOPBACK_PREPARED &&
           PhyRead(Adapter, 29) == 0x001A;
}

bool _KelGemrixSetM88PhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed)
{
    gemra_hw& hw = HwOf(Adapter);
    hw.mac.autoneg = false;
    const bool shortSequence = ShortSequencePhy(hw);
    switch (Speed) {
    case 100:
        KelDebugPrint(MASK_LOOPBACK, "Setting M88E1000 PHY into loopback at 100 Mbps\n");
        SgmiiSpeed(Adapter, 0x3B);
        if (shortSequence) {
            Phy(Adapter, 22, 0);
        } else {
            Phy(Adapter, 16, 0x0808);
            PhySequence(Adapter, 0, {0x9140, 0x8140, 0x8100});
            Phy(Adapter, 20, 0x0C14);
            Phy(Adapter, 0, 0xE100);
        }
        Phy(Adapter, 0, LOOPBACK_100);
        Write(Adapter, REG_CTRL, MacSpeedCleared(Adapter) | 0x19C1);
        break;
    case 1000: {
        KelDebugPrint(MASK_LOOPBACK, "Setting M88E1000 PHY into loopback at 1000 Mbps\n");
        SgmiiSpeed(Adapter, 0x3D);
        if (shortSequence) {
            Phy(Adapter, 22, 0);
        } else {
            Phy(Adapter, 16, 0x0808);
            PhySequence(Adapter, 0, {0x9140, 0x8140});
        }
        Phy(Adapter, 0, LOOPBACK_1000);
        uint32_t control = MacSpeedCleared(Adapter) | 0x1A01;
        const uint32_t media = KelGetMediaType(Adapter);
        if (media == 3) {
            Write(Adapter, REG_CTRL, control);
            KelDelayMilliseconds(100);
            control = Read(Adapter, REG_CTRL);
        }
        if (media != 0) {
            if ((Read(Adapter, REG_STATUS) & STATUS_FULL_DUPLEX) == 0) {
                KelDebugPrint(MASK_LOOPBACK, "Link seems unstable in PHY Loopback setup\n");
                control |= CTRL_LINK_UP_AND_LOS;
            }
        } else if (hw.phy.type == gemra_phy_m88) {
            control |= 0x1A81;
        }
        Write(Adapter, REG_CTRL, control);
        break;
    }
    case 10:
        KelDebugPrint(MASK_LOOPBACK, "Setting M88E1000 PHY into loopback at 10 Mbps\n");
        SgmiiSpeed(Adapter, 0x39);
        if (shortSequence) {
            Phy(Adapter, 22, 0);
        } else {
            Phy(Adapter, 16, 0x0808);
            PhySequence(Adapter, 0, {0x9140, 0x8140, 0x8100});
            Phy(Adapter, 20, 0x0C04);
            Phy(Adapter, 0, 0x8100);
        }
        Phy(Adapter, 0, LOOPBACK_10);
        Write(Adapter, REG_CTRL, MacSpeedCleared(Adapter) | 0x18C1);
        break;
    default:
        return InvalidSpeed(Speed);
    }
    PhyRead(Adapter, 0);
    _KelGemrixSetM88DebugRegisters(Adapter);
    KelDelayMicroseconds(500);
    PhyRead(Adapter, 16);
    PhyRead(Adapter, 20);
    return true;
}

bool _KelGemrixSetWoskPhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed)
{
    HwOf(Adapter).mac.autoneg = false;
    uint32_t mac = 0;
    switch (Speed) {
    case 100:
        KelDebugPrint(MASK_LOOPBACK, "Setting WOSK01GEMRA PHY into loopback at 100 Mbps\n");
        Phy(Adapter, 0, LOOPBACK_100);
        mac = 0x1901;
        break;
    case 1000:
        KelDebugPrint(MASK_LOOPBACK, "Setting WOSK01GEMRA PHY into loopback at 1000 Mbps\n");
        Phy(Adapter, 0, LOOPBACK_1000);
        KelDelayMilliseconds(250);
        mac = 0x1A01;
        break;
    case 10:
        KelDebugPrint(MASK_LOOPBACK, "Setting WOSK01GEMRA PHY into loopback at 10 Mbps\n");
        Phy(Adapter, 0, LOOPBACK_10);
        _KelGemrixModifyPhyRegister(Adapter, 16, 0, 1u << 14);
        mac = 0x1801;
        break;
    default:
        KelDelayMicroseconds(500);
        return InvalidSpeed(Speed);
    }
    uint32_t control = MacSpeedCleared(Adapter) | mac;
    if (InRange(Adapter->MacType, KEL_GEMRIX_MAC_VELDA, KEL_GEMRIX_MAC_TRUB_G9)) {
        control |= 0x40;
    }
    Write(Adapter, REG_CTRL, control);
    if (!_KelGemrixIsCopper(Adapter) && (Read(Adapter, REG_STATUS) & STATUS_FULL_DUPLEX) == 0) {
        control |= CTRL_LINK_UP_AND_LOS;
    }
    Write(Adapter, REG_CTRL, control);
    KelDelayMicroseconds(500);
    return true;
}

bool _KelGemrixSetAjmerelPhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed)
{
    const bool dasol = Adapter->MacType == KEL_GEMRIX_MAC_DASOL;
    if (dasol) {
        _KelGemrixModifyRegister(Adapter, REG_CTRL, 0, 1u << 7);
    }
    uint16_t code = 4;
    if (Speed == 1000) {
        KelDebugPrint(MASK_LOOPBACK, "Setting Ajmerel PHY into loopback at 1000 Mbps\n");
        code = 6;
    } else if (Speed == 100) {
        KelDebugPrint(MASK_LOOPBACK, "Setting Ajmerel PHY into loopback at 100 Mbps\n");
        code = 5;
    } else {
        KelDebugPrint(MASK_LOOPBACK, "Setting Ajmerel PHY into loopback at 10 Mbps\n");
    }
    _KelGemrixModifyPagedPhyRegister(Adapter, 2, 21, 0x7, code);
    _KelGemrixModifyPhyRegister(Adapter, 0, 0, 0x8000);
    KelDelayMilliseconds(1);
    if (!dasol) {
        _KelGemrixModifyPagedPhyRegister(Adapter, 769, 16, 0, 0x000C);
        _KelGemrixModifyPagedPhyRegister(Adapter, 776, 16, 0, 1u << 6);
        _KelGemrixModifyPagedPhyRegister(Adapter, 769, 16, 0, 1u << 6);
        _KelGemrixModifyPagedPhyRegister(Adapter, 769, 20, 0, 1u << 10);
    }
    return _KelGemrixSetWoskPhyLoopback(Adapter, Speed);
}

bool _KelGemrixSetBelvadoPhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed)
{
    HwOf(Adapter).mac.autoneg = false;
    Phy(Adapter, 0x1830, 0x01CC);
    switch (Speed) {
    case 100:
        KelDebugPrint(MASK_LOOPBACK, "Setting Belvado PHY into loopback at 100 Mbps\n");
        Phy(Adapter, 0x55, 0x1045);
        PhySequence(Adapter, 0, {0xA100, LOOPBACK_100});
        break;
    case 1000:
        KelDebugPrint(MASK_LOOPBACK, "Setting Belvado PHY into loopback at 1000 Mbps\n");
        Phy(Adapter, 0x55, 0x1046);
        Phy(Adapter, 0, LOOPBACK_1000);
        break;
    case 10:
        KelDebugPrint(MASK_LOOPBACK, "Setting Belvado PHY into loopback at 10 Mbps\n");
        Phy(Adapter, 0x55, 0x1044);
        PhySequence(Adapter, 0, {0x8100, LOOPBACK_10});
        break;
    default:
        InvalidSpeed(Speed);
        PhyRead(Adapter, 0);
        return false;
    }
    PhyRead(Adapter, 0);
    return true;
}

bool _KelGemrixSetAthPhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed)
{
    KelDebugPrint(MASK_LOOPBACK, "Enabling Ath PHY Loopback\n");
    if (Speed == 10) {
        Phy(Adapter, 0, LOOPBACK_10);
    } else if (Speed == 100) {
        Phy(Adapter, 0, LOOPBACK_100);
    } else {
        Phy(Adapter, 20, 0x002C);
        Phy(Adapter, 0, LOOPBACK_1000);
    }
    // The debug registers through the address/data pair 29/30.
    for (const auto& [address, value] : {std::pair<uint16_t, uint16_t>{0x29, 0}, {0x11, 0}, {0x0B, 0}, {0x03, 0x03FF}}) {
        Phy(Adapter, 29, address);
        Phy(Adapter, 30, value);
    }
    KelDelayMilliseconds(250);
    KelWritePhyRegister16Ex(Adapter, 769, 16, 0x21C0);
    KelWritePhyRegister16Ex(Adapter, 776, 16, 0x0440);
    KelWritePhyRegister16Ex(Adapter, 776, 18, 0x0101);
    KelDelayMilliseconds(500);
    return true;
}

bool _KelGemrixSetBrindelPhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed)
{
    if (HwOf(Adapter).phy.type == gemra_phy_givon) {
        KelDebugPrint(MASK_LOOPBACK, "Entering Brindel special PHY setup\n");
        _KelGemrixModifyPhyRegister(Adapter, 21, 1u << 3, 0);
        _KelGemrixModifyPagedPhyRegister(Adapter, 776, 18, 0, 1u << 0);
        KelWritePhyRegister16Ex(Adapter, 0, 19, 0x8001);
    }
    Phy(Adapter, 0, Speed == 10 ? LOOPBACK_10 : Speed == 100 ? LOOPBACK_100 : LOOPBACK_1000);
    KelDelayMilliseconds(500);
    return true;
}

bool _KelGemrixSetBepsarPhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed)
{
    gemra_hw& hw = HwOf(Adapter);
    bool done = false;
    if (hw.phy.type == gemra_phy_wosk_3 || hw.phy.type == gemra_phy_jv) {
        KelDebugPrint(MASK_LOOPBACK, "Enabling Bepsar Tarvosk phy loopback mode.\n");
        gemra_write_trvk_reg(&hw, 31, Speed == 100 ? 0x2390 : Speed == 1000 ? 0x2590 : 0x2190);
        for (const auto& [offset, bit] : {std::pair<uint32_t, uint16_t>{2, 1u << 1}, {3, 1u << 12}}) {
            uint16_t value = 0;
            gemra_read_trvk_reg(&hw, offset, &value);
            gemra_write_trvk_reg(&hw, offset, static_cast<uint16_t>(value & ~bit));
        }
        if (Speed < 1000) {
            _KelGemrixModifyPhyRegister(Adapter, 16, 0, 1u << 14);
        }
        done = _KelGemrixSetBurvanoPhyLoopback(Adapter, Speed);
    } else if (hw.phy.type == gemra_phy_yalt) {
        done = _KelGemrixSetYaltPhyLoopback(Adapter, Speed);
    }
    if (done) {
        _KelGemrixModifyRegister(Adapter, REG_CTRL_EXT, 1u << 19, 1u << 15);
    }
    return done;
}

bool _KelGemrixSetYaltPhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed)
{
    HwOf(Adapter).mac.autoneg = false;
    if (Speed == 10) {
        KelDebugPrint(MASK_LOOPBACK, "Setting YALT PHY into loopback at 10 Mbps\n");
        Phy(Adapter, 0, LOOPBACK_10);
        _KelGemrixForceMacSpeed(Adapter, 0x1841);
    } else if (Speed == 100 || Speed == 1000) {
        KelDebugPrint(MASK_LOOPBACK, "Setting YALT PHY into loopback at 100 Mbps\n");
        Phy(Adapter, 0, LOOPBACK_100);
        _KelGemrixForceMacSpeed(Adapter, 0x1941);
    } else {
        return InvalidSpeed(Speed);
    }
    KelDelayMicroseconds(500);
    return true;
}

bool _KelGemrixSetBurvanoPhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed)
{
    if (Speed == 1000) {
        KelDebugPrint(MASK_LOOPBACK, "Setting Burvano PHY into loopback at 1000 Mbps\n");
        Phy(Adapter, 0, LOOPBACK_1000);
    } else if (Speed == 100) {
        KelDebugPrint(MASK_LOOPBACK, "Setting Burvano PHY into loopback at 100 Mbps\n");
        Phy(Adapter, 0, LOOPBACK_100);
    }
    const bool done = _KelGemrixSetWoskPhyLoopback(Adapter, Speed);
    // The link indication is waited for, not required: the script's result stands.
    for (uint32_t count = 0; count < BURVANO_POLLS * 10; count += 10) {
        const uint32_t status = Read(Adapter, REG_STATUS);
        if ((status & STATUS_LINK_BITS) != 0) {
            KelDebugPrint(MASK_BURVANO_LINK, "Burvano link up indication after %d iterations\n", count);
            if (Speed == 1000) {
                if ((status & STATUS_1000) != 0) {
                    KelDebugPrint(MASK_LOOPBACK, "Burvano 1gb loopback link detected after %d iterations\n", count);
                    break;
                }
            } else if (Speed == 100) {
                if ((status & STATUS_100) != 0) {
                    KelDebugPrint(MASK_LOOPBACK, "Burvano 100mbit loopback link detected after %d iterations\n",
                                  count);
                    break;
                }
            } else {
                KelDebugPrint(MASK_LOOPBACK, "Burvano 10mbit loopback link detected after %d iterations\n", count);
                break;
            }
        }
        KelDelayMilliseconds(10);
    }
    return done;
}

bool _KelGemrixSetJarkoPhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed)
{
    struct Row {
        uint32_t Speed;
        uint16_t Code;
        uint16_t Value;
        uint32_t MacBits;
        const char* Message;
    };
    static constexpr Row rows[] = {
        {100, 5, LOOPBACK_100, 0x100, "Setting Jarko PHY into loopback at 100 Mbps\n"},
        {1000, 6, LOOPBACK_1000, 0x200, "Setting Jarko PHY into loopback at 1000 Mbps\n"},
        {10, 4, LOOPBACK_10, 0, "Setting Jarko PHY into loopback at 10 Mbps\n"},
    };
    const Row* row = nullptr;
    for (const Row& candidate : rows) {
        if (candidate.Speed == Speed) {
            row = &candidate;
        }
    }
    if (row == nullptr) {
        KelDelayMicroseconds(500);
        return false;
    }
    KelDebugPrint(MASK_LOOPBACK, row->Message);
    _KelGemrixModifyRegister(Adapter, REG_CTRL_EXT, 0x3u << 22, 0);
    _KelGemrixForceMacSpeed(Adapter, row->MacBits | 0x1801);
    _KelGemrixModifyPagedPhyRegister(Adapter, 2, 21, 0x7, static_cast<uint16_t>(row->Code | 1u << 14));
    KelWritePhyRegister16Ex(Adapter, 0, 0, static_cast<uint16_t>(row->Value + 0x8000));
    KelDelayMilliseconds(250);
    KelWritePhyRegister16Ex(Adapter, 0, 0, row->Value);
    KelDelayMilliseconds(250);
    KelDelayMicroseconds(500);
    return true;
}

bool _KelGemrixSetJeskoPhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed)
{
    uint16_t value = 0;
    switch (Speed) {
    case 10:
        KelDebugPrint(MASK_LOOPBACK, "Setting Jesko PHY into loopback at 10 Mbps\n");
        value = LOOPBACK_10;
        break;
    case 100:
        KelDebugPrint(MASK_LOOPBACK, "Setting Jesko PHY into loopback at 100 Mbps\n");
        value = LOOPBACK_100;
        break;
    case 1000:
        KelDebugPrint(MASK_LOOPBACK, "Setting Jesko PHY into loopback at 1000 Mbps\n");
        value = LOOPBACK_1000;
        break;
    case 2500:
        KelDebugPrint(MASK_LOOPBACK, "Setting Jesko PHY into loopback at 2500 Mbps\n");
        value = LOOPBACK_2500;
        break;
    default:
        return false;
    }
    _KelGemrixModifyRegister(Adapter, REG_CTRL, 1u << 11, 0);
    _KelGemrixModifyRegister(Adapter, REG_RCTL, 0x3u << 6, 0);
    gemra_write_phy_reg_mdic(&HwOf(Adapter), 0, value);
    KelDelayMicroseconds(50);
    return true;
}
