// Module 3's loopback modes. The mode is read from the hardware (the newest model answers
// its PHY loopback from the module's record, since its firmware runs that one), the one the
// hardware is in is left and the requested one entered: the MAC's own loopback, the PHY's
// (10G PCS, the 1 Gb/s copper PHY, the Penko system interface, the newest model's
// firmware), the SerDes blocks (pavek's, pavil's analog core, the embedded boards' blocks
// behind the side-band fabric) and external loopback through a plug or a cable.
#include "adapters/module3/tolva_loopback.h"

#include <algorithm>
#include <initializer_list>

#include "adapters/module3/tolva_aci_phy.h"
#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_link.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_phy_services.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"

namespace {

constexpr uint32_t MASK_LOOPBACK = 0x101000;
constexpr uint32_t MASK_STEP = 0x1000;
constexpr KEL_STATUS STATUS_ACI_FAILED = 0xC86A0A02;
constexpr KEL_STATUS STATUS_TIMEOUT = 0xC86A0004;
constexpr uint32_t MEDIA_FIBER = 1;  // as KelGetMediaType names it (0 copper)

// MAC registers.
constexpr uint32_t REG_HLREG0 = 0x04240;
constexpr uint32_t HLREG0_LOOPBACK = 1u << 15;
constexpr uint32_t REG_MACC = 0x04330;
constexpr uint32_t MACC_FORCE_LINK = 1u << 0;
constexpr uint32_t AUTOC_FORCE_LINK_UP = 1u << 0;
constexpr uint32_t AUTOC_RESTART = 1u << 12;
constexpr uint32_t AUTOC_LMS_MASK = 0xE000;
constexpr uint32_t AUTOC_LMS_10G_NO_AN = 0x2000;
constexpr uint32_t AUTOC_LMS_10G_SERIAL = 0x6000;
constexpr uint32_t AUTOC2_SERIAL_PMA_MASK = 0x30000;
constexpr uint32_t AUTOC2_SFI = 0x20000;
constexpr uint32_t REG_LINE_LOOPBACK = 0x042B8;
constexpr uint32_t LINE_LOOPBACK = 1u << 11;
constexpr uint32_t FORCED_1G = 32;

// PHY registers by MMD and register; clause-22 registers by number.
struct PHY_REGISTER {
    uint32_t Mmd;
    uint32_t Register;
};
constexpr PHY_REGISTER PCS_CONTROL = {3, 0};
constexpr uint16_t PCS_LOOPBACK = 1u << 14;
constexpr PHY_REGISTER PHYXS_CONTROL = {4, 0};
constexpr uint16_t PHYXS_LOOPBACK = 1u << 14;
constexpr PHY_REGISTER EXTERNAL_LOOPBACK = {1, 0xE400};
constexpr uint16_t EXTERNAL_LOOPBACK_ON = 1u << 15;
constexpr PHY_REGISTER PENKO_SYSTEM_INTERFACE = {30, 0xC47A};
constexpr uint16_t PENKO_SYSTEM_LOOPBACK = 0x0803;
constexpr uint16_t PENKO_SYSTEM_LOOPBACK_KEPT = 0xF7FC;
constexpr uint16_t PENKO_SYSTEM_LOOPBACK_SEEN = 1u << 11;
constexpr PHY_REGISTER PENKO_EXTERNAL_SETTLE = {3, 0xC485};
constexpr uint16_t PENKO_EXTERNAL_SETTLED = 20;
constexpr PHY_REGISTER PHY_STATE = {7, 51216};
constexpr uint16_t PHY_STATE_SHIFT = 9;
constexpr uint16_t PHY_STATE_MASK = 0x1F;
constexpr uint16_t PHY_STATE_EXTERNAL_LOOPBACK = 4;
constexpr uint16_t PHY_STATE_AUTONEG = 2;
constexpr uint32_t C22_CONTROL = 0;
constexpr uint16_t C22_LOOPBACK = 1u << 14;
constexpr uint32_t C22_PAGE = 22;
constexpr uint16_t C22_MAC_PAGE = 6;
constexpr uint32_t C22_MAC_CONTROL = 18;
constexpr uint16_t C22_EXTERNAL_LOOPBACK = 1u << 3;

// PHY types (the hardware layer's numbers).
constexpr uint32_t PHY_TN = 2;
constexpr uint32_t PHY_COPPER = 3;
constexpr uint32_t PHY_KR = 4;
constexpr uint32_t PHY_KX4 = 5;
constexpr uint32_t PHY_EXTERNAL_10GBASE_T = 7;
constexpr uint32_t PHY_1G_COPPER = 8;
constexpr uint32_t PHY_1G_COPPER_FW = 28;
constexpr uint32_t PHY_TN_SETTLE_MS = 4000;

// pavek's SerDes block.
constexpr uint32_t EDUMAR_LOOPBACK = 0x24;
constexpr uint8_t EDUMAR_TRANSCEIVER_LOOPBACK = 1u << 0;
constexpr uint8_t EDUMAR_MAC_LOOPBACK = 1u << 4;
constexpr uint32_t EDUMAR_TX = 0x07;
constexpr uint8_t EDUMAR_TX_LOOPBACK = 1u << 4;
constexpr uint32_t EDUMAR_SPEED_PATHS[] = {0x0B, 0x0C, 0x0D};

// pavil's analog core: register 0x01 selects the page.
constexpr uint32_t BUZMEL_PAGE = 0x01;
constexpr uint8_t BUZMEL_PAGE_LOOPBACK = 4;
constexpr uint8_t BUZMEL_PAGE_EXTERNAL = 7;
constexpr uint32_t BUZMEL_LOOPBACK = 0x86;
constexpr uint8_t BUZMEL_LOOPBACK_ON = 1u << 1;
constexpr uint32_t BUZMEL_CONTROL = 0x00;
constexpr uint8_t BUZMEL_CONTROL_LOOPBACK = 1u << 0;
constexpr uint32_t BUZMEL_EXTERNAL = 0x03;
constexpr uint8_t BUZMEL_EXTERNAL_ON = 0x40;
constexpr uint32_t ANALOG_SEMAPHORE = 0x8;

// The analog table of pavil's external loopback: register, external value, default value.
struct ANALOG_ROW {
    uint8_t Register;
    uint8_t External;
    uint8_t Default;
};
constexpr ANALOG_ROW PAVIL_ANALOG_TABLE[] = {
    {0x01, 0x04, 0x04}, {0x79, 0x00, 0x34}, {0x82, 0xFC, 0x18}, {0x01, 0x07, 0x07}, {0x03, 0x40, 0xC0},
    {0x07, 0x00, 0x80}, {0x0B, 0x20, 0xA0}, {0x0F, 0x20, 0xA0}, {0x13, 0x20, 0xA0}, {0x17, 0x20, 0xA0},
    {0x1B, 0x00, 0x80}, {0x1F, 0x20, 0xA0}, {0x23, 0x20, 0xA0}, {0x27, 0x00, 0x80}, {0x2B, 0x20, 0xA0},
    {0x2F, 0x20, 0xA0}, {0x33, 0x20, 0xA0}, {0x37, 0x20, 0xA0}, {0x3B, 0x20, 0xA0},
    {0x01, 0x0D, 0x0D}, {0x02, 0x08, 0x88}, {0x05, 0x08, 0x88}, {0x08, 0x08, 0x88}, {0x0B, 0x08, 0x88},
    {0x0E, 0x08, 0x88}, {0x11, 0x08, 0x88}, {0x14, 0x08, 0x88}, {0x17, 0x08, 0x88}, {0x1A, 0x08, 0x88},
    {0x1D, 0x08, 0x88}, {0x20, 0x10, 0x90}, {0x23, 0x18, 0x98}, {0x26, 0x18, 0x98}, {0x29, 0x18, 0x98},
};
// The supported PHY types with which pavil's SFI port takes the external analog settings.
constexpr uint64_t PAVIL_EXTERNAL_PHY_TYPES[] = {0x10, 0x40};

// The embedded boards' transceiver blocks behind the side-band fabric: destination 0
// (and the KX4 block's destination 1) lie 0x4000 higher for the second port.
constexpr uint32_t SB_BLOCK = 0;
constexpr uint32_t SB_KX4 = 1;
constexpr uint32_t SB_KX4_LANES = 2;
constexpr uint32_t SB_PORT_STRIDE = 0x4000;
constexpr uint32_t SB_LINK_CONTROL = 0x4010;
constexpr uint32_t SB_PMD_CONTROL = 0x4100;
constexpr uint32_t SB_LINK_MODE = 0x420C;
constexpr uint32_t SB_RX_CONTROL = 0x4224;
constexpr uint32_t SB_TX_CONTROL = 0x4228;
constexpr uint32_t SB_DFE_CONTROL = 0x4294;
constexpr uint32_t SB_TX_COEFFICIENTS = 0x4B00;
constexpr uint32_t SB_FLEX_CONTROL = 0x4C18;
constexpr uint32_t SB_DSP_CONTROL = 0x4E08;
constexpr uint32_t SB_PHY_CONTROL = 0x5054;
constexpr uint32_t SB_PHY_CONTROL_BUSY = 1u << 31;
constexpr uint32_t SB_PHY_CONTROL_MODE_KEPT = 0x8FFFFFFF;
constexpr uint32_t SB_PHY_CONTROL_1G_LOOPBACK = 0xA0000000;
constexpr uint32_t SB_PHY_CONTROL_1G_NORMAL = 0xC0000000;
constexpr uint32_t SB_RESTART = 0x5900;
constexpr uint32_t SB_RESTART_LINK = 0x254;
constexpr uint32_t SB_KX4_CONTROL = 0x4000;
constexpr uint32_t SB_KX4_LANE_CONTROL = 0x4C;
constexpr uint32_t SB_LOOPBACK_SEEN = 1u << 10;
// The bound of the busy polls of the PHY control: as the link-state poll, 200 × 100 µs.
constexpr uint32_t SB_BUSY_POLLS = 200;
constexpr uint32_t SB_BUSY_POLL_US = 100;
constexpr uint32_t PENKO_LINK_POLLS = 200;
constexpr uint32_t PENKO_LINK_POLL_US = 100;
constexpr uint32_t PENKO_EXTERNAL_CLEAR_WAIT_MS = 2000;

constexpr uint16_t DEVICE_SFI = 0x15C4;
constexpr uint16_t DEVICES_KR[] = {0x15C2, 0x15C3};
constexpr uint16_t DEVICES_SGMII[] = {0x15C6, 0x15C7};
constexpr uint16_t DEVICE_PAVIL_SFP = 0x10FB;
constexpr uint16_t DEVICE_PAVIL_XAUI = 0x10FC;

template <typename List>
bool OneOf(uint32_t Value, const List& Values)
{
    return std::find(std::begin(Values), std::end(Values), Value) != std::end(Values);
}

bool OneOf(uint32_t Value, std::initializer_list<uint32_t> Values)
{
    return std::find(Values.begin(), Values.end(), Value) != Values.end();
}

// What the sequences read of the port.
struct PORT {
    KEL_ADAPTER_HANDLE Handle;
    KEL_TOLVA_INTERFACE* Context;
    tolva_hw* hw;
    uint64_t Code;
    uint16_t Device;
    uint32_t PhyType;

    bool Is(uint64_t MacCode) const { return Code == MacCode; }
    bool HasPhyLoopback() const
    {
        return OneOf(PhyType, {PHY_TN, PHY_COPPER, PHY_EXTERNAL_10GBASE_T, PHY_1G_COPPER, PHY_1G_COPPER_FW});
    }
    bool Has1gCopperPhy() const { return PhyType == PHY_1G_COPPER || PhyType == PHY_1G_COPPER_FW; }
    bool HasSidebandSequence() const
    {
        return Device == DEVICE_SFI || OneOf(Device, DEVICES_KR) || OneOf(Device, DEVICES_SGMII);
    }
    void Record(uint32_t Mode) const { Context->LoopbackMode = Mode; }
};

bool PortOf(KEL_ADAPTER_HANDLE Handle, PORT* Port)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return false;
    }
    tolva_hw* hw = &context->Hardware;
    *Port = {Handle, context, hw, Handle->MacType, hw->device_id, hw->phy.type};
    return true;
}

// ---- register, PHY, analog and side-band bit changes (read, modify, write) ----

void ChangeMac(const PORT& Port, uint32_t Register, uint32_t Clear, uint32_t Set)
{
    tolva_write_reg(Port.hw, Register, (tolva_read_reg(Port.hw, Register) & ~Clear) | Set);
}

bool MacBits(const PORT& Port, uint32_t Register, uint32_t Bits) { return (tolva_read_reg(Port.hw, Register) & Bits) != 0; }

KEL_STATUS ReadPhy(const PORT& Port, PHY_REGISTER At, uint16_t* Value)
{
    return KelReadPhyRegister16Ex(Port.Handle, At.Mmd, At.Register, Value);
}

KEL_STATUS ChangePhy(const PORT& Port, PHY_REGISTER At, uint16_t Clear, uint16_t Set)
{
    uint16_t value = 0;
    const KEL_STATUS status = ReadPhy(Port, At, &value);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return KelWritePhyRegister16Ex(Port.Handle, At.Mmd, At.Register, static_cast<uint16_t>((value & ~Clear) | Set));
}

KEL_STATUS ChangeClause22(const PORT& Port, uint32_t Register, uint16_t Clear, uint16_t Set)
{
    uint16_t value = 0;
    const KEL_STATUS status = KelReadPhyRegister(Port.Handle, Register, &value);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return KelWritePhyRegister(Port.Handle, Register, static_cast<uint16_t>((value & ~Clear) | Set));
}

// The 1 Gb/s copper PHY's external loopback bit, on its MAC-interface page; the page
// register is put back as it was. The last write's status is the answer.
KEL_STATUS Change1gExternalLoopback(const PORT& Port, bool On)
{
    uint16_t page = 0;
    KelReadPhyRegister(Port.Handle, C22_PAGE, &page);
    KelWritePhyRegister(Port.Handle, C22_PAGE, C22_MAC_PAGE);
    ChangeClause22(Port, C22_MAC_CONTROL, On ? 0 : C22_EXTERNAL_LOOPBACK, On ? C22_EXTERNAL_LOOPBACK : 0);
    return KelWritePhyRegister(Port.Handle, C22_PAGE, page);
}

void ChangeAnalog(const PORT& Port, uint32_t Register, uint8_t Clear, uint8_t Set)
{
    uint8_t value = 0;
    _KelTolvaReadAnalogRegister8(Port.Handle, Register, &value);
    _KelTolvaWriteAnalogRegister8(Port.Handle, Register, static_cast<uint8_t>((value & ~Clear) | Set));
}

uint8_t ReadAnalog(const PORT& Port, uint32_t Register)
{
    uint8_t value = 0;
    _KelTolvaReadAnalogRegister8(Port.Handle, Register, &value);
    return value;
}

// Runs Work under pavil's analog semaphore; the semaphore's status is the answer.
template <typename Work>
KEL_STATUS UnderAnalogSemaphore(const PORT& Port, Work&& Do)
{
    const int32_t status = tolva_acquire_swfw_semaphore(Port.hw, ANALOG_SEMAPHORE);
    if (status != TOLVA_SUCCESS) {
        return static_cast<KEL_STATUS>(status);
    }
    Do();
    tolva_release_swfw_semaphore(Port.hw, ANALOG_SEMAPHORE);
    return KEL_SUCCESS;
}

void WriteAnalogTable(const PORT& Port, bool External)
{
    for (const ANALOG_ROW& row : PAVIL_ANALOG_TABLE) {
        _KelTolvaWriteAnalogRegister8(Port.Handle, row.Register, External ? row.External : row.Default);
    }
}

uint32_t SidebandOffset(const PORT& Port, uint32_t Offset, uint32_t Destination)
{
    const bool ported = Destination == SB_BLOCK || Destination == SB_KX4;
    return ported && Port.hw->bus.lan_id != 0 ? Offset + SB_PORT_STRIDE : Offset;
}

KEL_STATUS ReadSideband(const PORT& Port, uint32_t Offset, uint32_t Destination, uint32_t* Value)
{
    return KelReadSbCyvraRegister(Port.Handle, SidebandOffset(Port, Offset, Destination), Destination, Value);
}

KEL_STATUS WriteSideband(const PORT& Port, uint32_t Offset, uint32_t Destination, uint32_t Value)
{
    return KelWriteSbCyvraRegister(Port.Handle, SidebandOffset(Port, Offset, Destination), Destination, Value);
}

KEL_STATUS ChangeSideband(const PORT& Port, uint32_t Offset, uint32_t Clear, uint32_t Set, uint32_t Destination = SB_BLOCK)
{
    uint32_t value = 0;
    const KEL_STATUS status = ReadSideband(Port, Offset, Destination, &value);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return WriteSideband(Port, Offset, Destination, (value & ~Clear) | Set);
}

// One side-band step of a sequence: a change, a plain write, or the wait for the PHY
// control's busy bit, bounded (a bit that never clears ends the sequence with 0xC86A0004).
struct SB_STEP {
    enum KIND : uint8_t { CHANGE, WRITE, WAIT_IDLE } Kind;
    uint32_t Offset;
    uint32_t Clear;
    uint32_t Set;
    uint32_t Destination = SB_BLOCK;
};

KEL_STATUS WaitSidebandIdle(const PORT& Port)
{
    for (uint32_t poll = 0; poll < SB_BUSY_POLLS; poll++) {
        uint32_t value = 0;
        if (ReadSideband(Port, SB_PHY_CONTROL, SB_BLOCK, &value) != KEL_SUCCESS || (value & SB_PHY_CONTROL_BUSY) == 0) {
            return KEL_SUCCESS;  // a failed read ends the wait, as the bit clearing does
        }
        KelDelayMicroseconds(SB_BUSY_POLL_US);
    }
    KelDebugPrint(MASK_LOOPBACK, "Side-band register 0x%X stayed busy\n", SB_PHY_CONTROL);
    return STATUS_TIMEOUT;
}

// Runs the steps in order; the first failure ends them unless Tolerant.
KEL_STATUS RunSideband(const PORT& Port, std::initializer_list<SB_STEP> Steps, bool Tolerant = false)
{
    for (const SB_STEP& step : Steps) {
        KEL_STATUS status = KEL_SUCCESS;
        switch (step.Kind) {
        case SB_STEP::CHANGE: status = ChangeSideband(Port, step.Offset, step.Clear, step.Set, step.Destination); break;
        case SB_STEP::WRITE: status = WriteSideband(Port, step.Offset, step.Destination, step.Set); break;
        case SB_STEP::WAIT_IDLE: status = WaitSidebandIdle(Port); break;
        }
        if (status != KEL_SUCCESS && !Tolerant) {
            return status;
        }
    }
    return KEL_SUCCESS;
}

constexpr SB_STEP Change(uint32_t Offset, uint32_t Clear, uint32_t Set, uint32_t Destination = SB_BLOCK)
{
    return {SB_STEP::CHANGE, Offset, Clear, Set, Destination};
}
constexpr SB_STEP Write(uint32_t Offset, uint32_t Value) { return {SB_STEP::WRITE, Offset, 0, Value}; }
constexpr SB_STEP WaitIdle() { return {SB_STEP::WAIT_IDLE, SB_PHY_CONTROL, 0, 0}; }
// The link-mode register set for the loopback: bits 9:8 and 29 cleared, bit 10 set.
constexpr SB_STEP LinkModeLoopback() { return Change(SB_LINK_MODE, 0x300 | 1u << 29, 1u << 10); }
// ... and back: bits 10:8 cleared, bit 29 set.
constexpr SB_STEP LinkModeNormal() { return Change(SB_LINK_MODE, 0x700, 1u << 29); }

void RestartPipeline(const PORT& Port)
{
    if (Port.Is(KEL_TOLVA_MAC_PAVIL)) {
        tolva_reset_pipeline_pavil(Port.hw);
    }
}

// The link mode of the hardware structure's stored AUTOC, which the first two generations
// go back to; stored first when no copy is kept yet, so that leaving finds the mode left.
uint32_t StoredLinkMode(const PORT& Port) { return Port.hw->mac.orig_autoc & AUTOC_LMS_MASK; }
void KeepLinkMode(const PORT& Port)
{
    tolva_mac_info& mac = Port.hw->mac;
    if (mac.orig_link_settings_stored == 0) {
        mac.orig_autoc = tolva_read_reg(Port.hw, TOLVA_AUTOC);
        mac.orig_autoc2 = tolva_read_reg(Port.hw, TOLVA_AUTOC2);
        mac.orig_link_settings_stored = 1;
    }
}

// ---- reading the mode ----

// Fibre, SerDes and the like: pavek's block, the embedded boards' KR and KX4 blocks,
// pavil's analog core (and its SFI port's external settings).
KEL_STATUS FibreMode(const PORT& Port, uint32_t* Mode)
{
    if (Port.Is(KEL_TOLVA_MAC_PAVEK)) {
        *Mode = (ReadAnalog(Port, EDUMAR_LOOPBACK) & EDUMAR_TRANSCEIVER_LOOPBACK) != 0 ? KEL_TOLVA_LOOPBACK_TRANSCEIVER
                                                                                       : *Mode;
        return KEL_SUCCESS;
    }
    if (Port.Is(KEL_TOLVA_MAC_PENKOEM_X) && Port.PhyType == PHY_KR) {
        uint32_t value = 0;
        const KEL_STATUS status = ReadSideband(Port, SB_DSP_CONTROL, SB_BLOCK, &value);
        *Mode = status == KEL_SUCCESS && (value & 1u << 17) != 0 ? KEL_TOLVA_LOOPBACK_TRANSCEIVER : *Mode;
        return status;
    }
    if (Port.PhyType == PHY_KX4) {
        uint32_t value = 0;
        const KEL_STATUS status = ReadSideband(Port, SB_KX4_CONTROL, SB_KX4, &value);
        *Mode = status == KEL_SUCCESS && (value & 1u << 5) != 0 ? KEL_TOLVA_LOOPBACK_TRANSCEIVER : *Mode;
        return status;
    }
    if (!Port.Is(KEL_TOLVA_MAC_PAVIL)) {
        return KEL_SUCCESS;
    }
    KEL_STATUS status = UnderAnalogSemaphore(Port, [&] {
        _KelTolvaWriteAnalogRegister8(Port.Handle, BUZMEL_PAGE, BUZMEL_PAGE_LOOPBACK);
        if ((ReadAnalog(Port, BUZMEL_LOOPBACK) & BUZMEL_LOOPBACK_ON) != 0) {
            *Mode = KEL_TOLVA_LOOPBACK_TRANSCEIVER;
        }
    });
    const bool sfi = (tolva_read_reg(Port.hw, TOLVA_AUTOC2) & AUTOC2_SERIAL_PMA_MASK) == AUTOC2_SFI;
    if (status != KEL_SUCCESS || Port.Device != DEVICE_PAVIL_SFP || !sfi) {
        return status;
    }
    return UnderAnalogSemaphore(Port, [&] {
        _KelTolvaWriteAnalogRegister8(Port.Handle, BUZMEL_PAGE, BUZMEL_PAGE_EXTERNAL);
        if (ReadAnalog(Port, BUZMEL_EXTERNAL) == BUZMEL_EXTERNAL_ON) {
            *Mode = KEL_TOLVA_LOOPBACK_EXTERNAL;
        }
    });
}

KEL_STATUS CopperMode(const PORT& Port, uint32_t* Mode)
{
    uint16_t value = 0;
    if (OneOf(Port.PhyType, {PHY_TN, PHY_COPPER, PHY_EXTERNAL_10GBASE_T})) {
        if (Port.Code > KEL_TOLVA_MAC_PAVIL && ReadPhy(Port, EXTERNAL_LOOPBACK, &value) == KEL_SUCCESS &&
            (value & EXTERNAL_LOOPBACK_ON) != 0) {
            *Mode = KEL_TOLVA_LOOPBACK_EXTERNAL;
            return KEL_SUCCESS;
        }
        if (Port.Is(KEL_TOLVA_MAC_PENKO) && ReadPhy(Port, PENKO_SYSTEM_INTERFACE, &value) == KEL_SUCCESS &&
            (value & PENKO_SYSTEM_LOOPBACK_SEEN) != 0) {
            *Mode = KEL_TOLVA_LOOPBACK_PHY;
        }
        const KEL_STATUS status = ReadPhy(Port, PCS_CONTROL, &value);
        if (status == KEL_SUCCESS && (value & PCS_LOOPBACK) != 0) {
            *Mode = KEL_TOLVA_LOOPBACK_PHY;
        }
        return status;
    }
    if (!Port.Has1gCopperPhy()) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    const KEL_STATUS status = KelReadPhyRegister(Port.Handle, C22_CONTROL, &value);
    if (status == KEL_SUCCESS && (value & C22_LOOPBACK) != 0) {
        *Mode = KEL_TOLVA_LOOPBACK_PHY;
        return status;
    }
    uint16_t page = 0;
    KelReadPhyRegister(Port.Handle, C22_PAGE, &page);
    KelWritePhyRegister(Port.Handle, C22_PAGE, C22_MAC_PAGE);
    if (KelReadPhyRegister(Port.Handle, C22_MAC_CONTROL, &value) == KEL_SUCCESS && (value & C22_EXTERNAL_LOOPBACK) != 0) {
        *Mode = KEL_TOLVA_LOOPBACK_EXTERNAL;
    }
    KelWritePhyRegister(Port.Handle, C22_PAGE, page);
    return status;
}

// ---- MAC loopback ----

// pavek's block follows the MAC loopback with its own bits.
void ClearEdumarMacLoopback(const PORT& Port)
{
    if ((ReadAnalog(Port, EDUMAR_LOOPBACK) & EDUMAR_MAC_LOOPBACK) == 0) {
        return;
    }
    ChangeAnalog(Port, EDUMAR_LOOPBACK, EDUMAR_MAC_LOOPBACK, 0);
    for (uint32_t path : EDUMAR_SPEED_PATHS) {
        ChangeAnalog(Port, path, 0xF0, 0);
    }
}

void _KelPavekSetEdumarLoopbackBits(const PORT& Port)
{
    ChangeAnalog(Port, EDUMAR_LOOPBACK, 0, EDUMAR_MAC_LOOPBACK);
    for (uint32_t path : EDUMAR_SPEED_PATHS) {
        ChangeAnalog(Port, path, 0, 0xF0);
    }
}

KEL_STATUS _KelTolvaSetMacLoopback(const PORT& Port)
{
    KelDebugPrint(MASK_STEP, "Entering MAC loopback\n");
    if (Port.Code > KEL_TOLVA_MAC_PAVIL) {
        ChangeMac(Port, REG_MACC, 0, MACC_FORCE_LINK);
        ChangeMac(Port, REG_HLREG0, 0, HLREG0_LOOPBACK);
    } else {
        // Link forced up at 10 Gb/s without autonegotiation (1 Gb/s when that is forced).
        const uint32_t mode = Port.Handle->LinkSettings.ForcedSpeedDuplex == FORCED_1G ? 0 : AUTOC_LMS_10G_NO_AN;
        KeepLinkMode(Port);
        ChangeMac(Port, TOLVA_AUTOC, AUTOC_LMS_MASK, AUTOC_FORCE_LINK_UP | AUTOC_RESTART | mode);
        RestartPipeline(Port);
        ChangeMac(Port, REG_HLREG0, 0, HLREG0_LOOPBACK);
        if (Port.Is(KEL_TOLVA_MAC_PAVEK)) {
            _KelPavekSetEdumarLoopbackBits(Port);
        }
    }
    KelDebugPrint(MASK_LOOPBACK, "Applied MAC loopback mode.\n");
    Port.Record(KEL_TOLVA_LOOPBACK_MAC);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaClearMacLoopback(const PORT& Port)
{
    ChangeMac(Port, REG_HLREG0, HLREG0_LOOPBACK, 0);
    if (Port.Code < KEL_TOLVA_MAC_PEMRA) {
        ChangeMac(Port, TOLVA_AUTOC, AUTOC_LMS_MASK | AUTOC_FORCE_LINK_UP, StoredLinkMode(Port) | AUTOC_RESTART);
        RestartPipeline(Port);
    } else {
        ChangeMac(Port, REG_MACC, MACC_FORCE_LINK, 0);
    }
    KelDebugPrint(MASK_LOOPBACK, "Cleared MAC loopback mode.\n");
    Port.Record(KEL_TOLVA_LOOPBACK_NONE);
    return KEL_SUCCESS;
}

// ---- PHY loopback ----

KEL_STATUS _KelTolvaSetPhyLoopback(const PORT& Port)
{
    if (!Port.HasPhyLoopback()) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (Port.Is(KEL_TOLVA_MAC_PESVO)) {
        KelDebugPrint(MASK_STEP, "Setting up PHY Loopback with admin command\n");
        const int32_t sent = tolva_aci_set_phy_loopback(Port.hw, true);
        ChangeMac(Port, REG_MACC, 0, MACC_FORCE_LINK);
        status = sent == TOLVA_SUCCESS ? KEL_SUCCESS : STATUS_ACI_FAILED;
    } else if (Port.Is(KEL_TOLVA_MAC_PENKO)) {
        KelDebugPrint(MASK_STEP, "Setting up PHY System Interface - System Loopback\n");
        status = ChangePhy(Port, PENKO_SYSTEM_INTERFACE, 0, PENKO_SYSTEM_LOOPBACK);
        ChangeMac(Port, REG_MACC, 0, MACC_FORCE_LINK);
    } else if (Port.Has1gCopperPhy()) {
        KelDebugPrint(MASK_STEP, "Setting M88E1500 PHY into loopback at 1000 Mbps\n");
        status = ChangeClause22(Port, C22_CONTROL, 0, C22_LOOPBACK);
        if (Port.Is(KEL_TOLVA_MAC_PENKOEM_A)) {
            status = ChangeSideband(Port, SB_PHY_CONTROL, ~SB_PHY_CONTROL_MODE_KEPT, SB_PHY_CONTROL_1G_LOOPBACK);
        }
    } else {
        KelDebugPrint(MASK_STEP, "Setting up PHY 10G PCS DSQ System Loopback\n");
        status = ChangePhy(Port, PCS_CONTROL, 0, PCS_LOOPBACK);
        if (Port.Code > KEL_TOLVA_MAC_PAVIL) {
            ChangeMac(Port, REG_MACC, 0, MACC_FORCE_LINK);
        }
    }
    if (Port.PhyType == PHY_TN) {
        KelDelayMilliseconds(PHY_TN_SETTLE_MS);
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    KelDebugPrint(MASK_LOOPBACK, "Applied PHY loopback mode.\n");
    Port.Record(KEL_TOLVA_LOOPBACK_PHY);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaClearPhyLoopback(const PORT& Port)
{
    if (!Port.HasPhyLoopback()) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    if (Port.Is(KEL_TOLVA_MAC_PESVO)) {
        KelDebugPrint(MASK_STEP, "Disabling PHY Loopback with admin command\n");
        ChangeMac(Port, REG_MACC, MACC_FORCE_LINK, 0);
        if (tolva_aci_set_phy_loopback(Port.hw, false) != TOLVA_SUCCESS) {
            Port.Record(KEL_TOLVA_LOOPBACK_NONE);
            return STATUS_ACI_FAILED;
        }
    } else if (Port.Is(KEL_TOLVA_MAC_PENKO)) {
        ChangeMac(Port, REG_MACC, MACC_FORCE_LINK, 0);
        ChangePhy(Port, PENKO_SYSTEM_INTERFACE, static_cast<uint16_t>(~PENKO_SYSTEM_LOOPBACK_KEPT), 0);
    } else if (Port.Has1gCopperPhy()) {
        ChangeClause22(Port, C22_CONTROL, C22_LOOPBACK, 0);
        if (Port.Is(KEL_TOLVA_MAC_PENKOEM_A)) {
            ChangeSideband(Port, SB_PHY_CONTROL, ~SB_PHY_CONTROL_MODE_KEPT, SB_PHY_CONTROL_1G_NORMAL);
        }
    } else {
        KelDebugPrint(MASK_STEP, "Undo PHY 10G PCS DSQ System Loopback\n");
        if (Port.Code > KEL_TOLVA_MAC_PAVIL) {
            ChangeMac(Port, REG_MACC, MACC_FORCE_LINK, 0);
        }
        ChangePhy(Port, PCS_CONTROL, PCS_LOOPBACK, 0);
    }
    KelDebugPrint(MASK_LOOPBACK, "Cleared PHY loopback mode.\n");
    Port.Record(KEL_TOLVA_LOOPBACK_NONE);
    return KEL_SUCCESS;
}

// ---- transceiver loopback ----

KEL_STATUS _KelTolvaSetTransceiverLoopback(const PORT& Port)
{
    if (Port.Is(KEL_TOLVA_MAC_PAVEK)) {
        KelDebugPrint(MASK_STEP, "Setting up Edumar loopback\n");
        ChangeAnalog(Port, EDUMAR_LOOPBACK, 0, EDUMAR_TRANSCEIVER_LOOPBACK);
        ChangeAnalog(Port, EDUMAR_TX, 0, EDUMAR_TX_LOOPBACK);
        Port.Record(KEL_TOLVA_LOOPBACK_TRANSCEIVER);
        return KEL_SUCCESS;
    }
    // The device sequences leave the recorded mode as it is.
    if (Port.Device == DEVICE_SFI) {
        return RunSideband(Port, {LinkModeLoopback(), Change(SB_PHY_CONTROL, 0, 1u << 6),
                                  Change(SB_PHY_CONTROL, 0, SB_PHY_CONTROL_BUSY), WaitIdle(),
                                  Change(SB_RESTART, 0, 1u << 31), Change(SB_PMD_CONTROL, 0, 3u << 9),
                                  Change(SB_PHY_CONTROL, 0, SB_PHY_CONTROL_BUSY), WaitIdle(),
                                  Change(SB_RESTART, 0, 1u << 31), Change(SB_TX_CONTROL, 0, 1u << 3),
                                  LinkModeLoopback(), Change(SB_LINK_CONTROL, 0, 1u << 11),
                                  Change(SB_TX_COEFFICIENTS, 0, 1u << 2), Change(SB_DFE_CONTROL, 0, 1u << 7),
                                  Change(SB_RX_CONTROL, 0, 1u << 22)});
    }
    if (OneOf(Port.Device, DEVICES_SGMII)) {
        return RunSideband(Port, {Change(SB_LINK_CONTROL, 0, SB_LOOPBACK_SEEN), Change(SB_RESTART, 0, 1u << 0)});
    }
    if (OneOf(Port.Device, DEVICES_KR)) {
        return RunSideband(Port, {Change(SB_PHY_CONTROL, 0, 1u << 6), Change(SB_LINK_CONTROL, 0, SB_LOOPBACK_SEEN),
                                  Change(SB_RESTART, ~0u, 1), Change(SB_PMD_CONTROL, 0, 3u << 9)});
    }
    if (Port.Is(KEL_TOLVA_MAC_PAVIL)) {
        KelDebugPrint(MASK_STEP, "Setting up Buzmel loopback\n");
        KeepLinkMode(Port);
        ChangeMac(Port, TOLVA_AUTOC, AUTOC_LMS_MASK, AUTOC_LMS_10G_SERIAL | AUTOC_RESTART);
        RestartPipeline(Port);
        const KEL_STATUS status = UnderAnalogSemaphore(Port, [&] {
            _KelTolvaWriteAnalogRegister8(Port.Handle, BUZMEL_PAGE, BUZMEL_PAGE_LOOPBACK);
            ChangeAnalog(Port, BUZMEL_LOOPBACK, 0, BUZMEL_LOOPBACK_ON);
            ChangeAnalog(Port, BUZMEL_CONTROL, 0, BUZMEL_CONTROL_LOOPBACK);
        });
        KelDebugPrint(MASK_LOOPBACK, "Applied transceiver loopback mode.\n");
        Port.Record(KEL_TOLVA_LOOPBACK_TRANSCEIVER);
        return status;
    }
    if (Port.Is(KEL_TOLVA_MAC_PENKOEM_X) && Port.PhyType == PHY_KR) {
        RunSideband(Port,
                    {LinkModeLoopback(), Change(SB_TX_COEFFICIENTS, 0, 1u << 2), Change(SB_DSP_CONTROL, 0, 1u << 17),
                     Change(SB_PMD_CONTROL, 0, 3u << 9), Change(SB_LINK_CONTROL, 0, 1u << 11),
                     Change(SB_FLEX_CONTROL, 0, 1u << 6), Change(SB_LINK_MODE, 0, 1u << 31)},
                    true);
        Port.Record(KEL_TOLVA_LOOPBACK_TRANSCEIVER);
        return KEL_SUCCESS;
    }
    if (Port.PhyType == PHY_KX4) {
        RunSideband(Port,
                    {Change(SB_KX4_LANE_CONTROL, 1u << 10 | 1u << 29, 0xB00, SB_KX4_LANES),
                     Change(SB_KX4_CONTROL, 0, 1u << 5, SB_KX4)},
                    true);
        Port.Record(KEL_TOLVA_LOOPBACK_TRANSCEIVER);
        return KEL_SUCCESS;
    }
    return KEL_STATUS_NOT_IMPLEMENTED;
}

KEL_STATUS _KelTolvaClearTransceiverLoopback(const PORT& Port)
{
    if (Port.Is(KEL_TOLVA_MAC_PAVEK)) {
        KelDebugPrint(MASK_STEP, "Clearing Edumar loopback\n");
        ChangeAnalog(Port, EDUMAR_LOOPBACK, EDUMAR_TRANSCEIVER_LOOPBACK, 0);
        ChangeAnalog(Port, EDUMAR_TX, EDUMAR_TX_LOOPBACK, 0);
        Port.Record(KEL_TOLVA_LOOPBACK_NONE);
        return KEL_SUCCESS;
    }
    if (Port.Device == DEVICE_SFI) {
        return RunSideband(Port, {Change(SB_TX_CONTROL, 1u << 3, 0), LinkModeNormal(),
                                  Change(SB_LINK_CONTROL, 1u << 11, 0), Change(SB_TX_COEFFICIENTS, 1u << 2, 0),
                                  Change(SB_DFE_CONTROL, 1u << 7, 0), Change(SB_RX_CONTROL, 1u << 22, 0)});
    }
    if (OneOf(Port.Device, DEVICES_SGMII)) {
        return RunSideband(Port, {Change(SB_LINK_CONTROL, SB_LOOPBACK_SEEN, 0), Change(SB_RESTART, 1u << 0, 0)});
    }
    if (OneOf(Port.Device, DEVICES_KR)) {
        return RunSideband(Port, {Change(SB_LINK_CONTROL, SB_LOOPBACK_SEEN, 0), Write(SB_RESTART, SB_RESTART_LINK),
                                  Change(SB_PMD_CONTROL, 0, 1u << 10), Change(SB_PHY_CONTROL, 3u << 5, 0)});
    }
    if (Port.Is(KEL_TOLVA_MAC_PAVIL)) {
        KelDebugPrint(MASK_STEP, "Clearing Buzmel loopback\n");
        const KEL_STATUS status = UnderAnalogSemaphore(Port, [&] {
            _KelTolvaWriteAnalogRegister8(Port.Handle, BUZMEL_PAGE, BUZMEL_PAGE_LOOPBACK);
            ChangeAnalog(Port, BUZMEL_LOOPBACK, BUZMEL_LOOPBACK_ON, 0);
            ChangeAnalog(Port, BUZMEL_CONTROL, BUZMEL_CONTROL_LOOPBACK, 0);
        });
        ChangeMac(Port, TOLVA_AUTOC, AUTOC_LMS_MASK, StoredLinkMode(Port) | AUTOC_RESTART);
        RestartPipeline(Port);
        KelDebugPrint(MASK_LOOPBACK, "Cleared transceiver loopback mode.\n");
        Port.Record(KEL_TOLVA_LOOPBACK_NONE);
        return status;
    }
    if (Port.Is(KEL_TOLVA_MAC_PENKOEM_X) && Port.PhyType == PHY_KR) {
        RunSideband(Port,
                    {LinkModeNormal(), Change(SB_TX_COEFFICIENTS, 1u << 2, 0), Change(SB_DSP_CONTROL, 1u << 17, 0),
                     Change(SB_PMD_CONTROL, 3u << 9, 0), Change(SB_LINK_CONTROL, 1u << 11, 0),
                     Change(SB_FLEX_CONTROL, 1u << 6, 0), Change(SB_LINK_MODE, 0, 1u << 31)},
                    true);
        return KEL_SUCCESS;
    }
    if (Port.PhyType == PHY_KX4) {
        RunSideband(Port,
                    {Change(SB_KX4_LANE_CONTROL, 0xF00, 1u << 29, SB_KX4_LANES),
                     Change(SB_KX4_CONTROL, 1u << 5, 0, SB_KX4)},
                    true);
        return KEL_SUCCESS;
    }
    return KEL_STATUS_NOT_IMPLEMENTED;
}

// ---- external loopback ----

bool PavilSfiTakesAnalogSettings(const PORT& Port)
{
    if (Port.Device != DEVICE_PAVIL_SFP ||
        (tolva_read_reg(Port.hw, TOLVA_AUTOC2) & AUTOC2_SERIAL_PMA_MASK) != AUTOC2_SFI) {
        return false;
    }
    uint64_t types = 0;
    KelGetSupportedPhyTypes(Port.Handle, &types);
    return std::find(std::begin(PAVIL_EXTERNAL_PHY_TYPES), std::end(PAVIL_EXTERNAL_PHY_TYPES), types) !=
           std::end(PAVIL_EXTERNAL_PHY_TYPES);
}

void AppliedExternal(const PORT& Port)
{
    KelDebugPrint(MASK_LOOPBACK, "Applied external loopback mode.\n");
    Port.Record(KEL_TOLVA_LOOPBACK_EXTERNAL);
}

KEL_STATUS _KelTolvaSetExternalLoopback(const PORT& Port)
{
    if (Port.Is(KEL_TOLVA_MAC_PESVO)) {
        if (Port.PhyType == PHY_EXTERNAL_10GBASE_T) {
            ChangePhy(Port, EXTERNAL_LOOPBACK, 0, EXTERNAL_LOOPBACK_ON);
        }
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (KelGetMediaType(Port.Handle) == MEDIA_FIBER) {
        KelDebugPrint(MASK_STEP, "Setting external loopback for fiber\n");
        if (PavilSfiTakesAnalogSettings(Port)) {
            status = UnderAnalogSemaphore(Port, [&] {
                KelDebugPrint(MASK_STEP, "Applying analog settings for external loopback\n");
                WriteAnalogTable(Port, true);
            });
            RestartPipeline(Port);
        }
        AppliedExternal(Port);
    } else if (Port.Has1gCopperPhy()) {
        status = Change1gExternalLoopback(Port, true);
        Port.Record(KEL_TOLVA_LOOPBACK_EXTERNAL);
    } else if (Port.Device == DEVICE_PAVIL_XAUI) {
        KelDebugPrint(MASK_STEP, "Setting external loopback for XAUI\n");
        AppliedExternal(Port);
    } else if (Port.Is(KEL_TOLVA_MAC_PEMRA) || Port.Is(KEL_TOLVA_MAC_PENKO)) {
        KelDebugPrint(MASK_STEP, "Setting external loopback for copper\n");
        status = ChangePhy(Port, EXTERNAL_LOOPBACK, 0, EXTERNAL_LOOPBACK_ON);
        if (status == KEL_SUCCESS) {
            AppliedExternal(Port);
            uint16_t state = 0;
            status = ReadPhy(Port, PHY_STATE, &state);
            const bool established = ((state >> PHY_STATE_SHIFT) & PHY_STATE_MASK) == PHY_STATE_EXTERNAL_LOOPBACK;
            KelDebugPrint(MASK_STEP, "External loopback mode %s established.\n", established ? "" : "NOT");
        }
    } else if (Port.Is(KEL_TOLVA_MAC_PENKOEM_X)) {
        KelDebugPrint(MASK_STEP, "Setting external loopback for Backplane\n");
        AppliedExternal(Port);
        if (Port.PhyType != PHY_EXTERNAL_10GBASE_T) {
            return KEL_STATUS_NOT_IMPLEMENTED;
        }
        uint16_t value = 0;
        ReadPhy(Port, EXTERNAL_LOOPBACK, &value);
        return KEL_SUCCESS;
    }
    if (Port.Is(KEL_TOLVA_MAC_PENKO)) {
        KEL_LINK_STATE state{};
        for (uint32_t poll = 0; poll < PENKO_LINK_POLLS; poll++) {
            state.Size = sizeof(state);
            if (KelGetLinkState(Port.Handle, &state) == KEL_SUCCESS && state.LinkEstablished != 0) {
                break;
            }
            KelDelayMicroseconds(PENKO_LINK_POLL_US);
        }
        KelWritePhyRegister16Ex(Port.Handle, PENKO_EXTERNAL_SETTLE.Mmd, PENKO_EXTERNAL_SETTLE.Register,
                                PENKO_EXTERNAL_SETTLED);
    }
    if (Port.PhyType != PHY_EXTERNAL_10GBASE_T) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    // The external 10GBASE-T PHY loops at its own bit: set it unless a step failed.
    if (status == KEL_SUCCESS) {
        status = ChangePhy(Port, EXTERNAL_LOOPBACK, 0, EXTERNAL_LOOPBACK_ON);
        if (status == KEL_SUCCESS) {
            AppliedExternal(Port);
        }
    }
    return status;
}

KEL_STATUS _KelTolvaClearExternalLoopback(const PORT& Port)
{
    if (Port.Is(KEL_TOLVA_MAC_PESVO) && !Port.Has1gCopperPhy()) {
        return Port.PhyType == PHY_EXTERNAL_10GBASE_T ? ChangePhy(Port, EXTERNAL_LOOPBACK, EXTERNAL_LOOPBACK_ON, 0)
                                                      : KEL_STATUS_NOT_IMPLEMENTED;
    }
    if (Port.Is(KEL_TOLVA_MAC_PEMRA) || Port.Is(KEL_TOLVA_MAC_PENKO)) {
        if (Port.Is(KEL_TOLVA_MAC_PENKO)) {
            KelWritePhyRegister16Ex(Port.Handle, PENKO_EXTERNAL_SETTLE.Mmd, PENKO_EXTERNAL_SETTLE.Register, 0);
        }
        ChangePhy(Port, EXTERNAL_LOOPBACK, EXTERNAL_LOOPBACK_ON, 0);
        KelDebugPrint(MASK_LOOPBACK, "Cleared external loopback mode.\n");
        KelDelayMilliseconds(PENKO_EXTERNAL_CLEAR_WAIT_MS);
        uint16_t state = 0;
        ReadPhy(Port, PHY_STATE, &state);
        const bool autoneg = ((state >> PHY_STATE_SHIFT) & PHY_STATE_MASK) == PHY_STATE_AUTONEG;
        KelDebugPrint(MASK_STEP, "PHY state %s moved to autonegotiation.\n", autoneg ? "" : "NOT");
        Port.Record(KEL_TOLVA_LOOPBACK_NONE);
        return KEL_SUCCESS;
    }
    if (Port.Is(KEL_TOLVA_MAC_PAVIL) && !Port.Has1gCopperPhy()) {
        const KEL_STATUS status = UnderAnalogSemaphore(Port, [&] {
            KelDebugPrint(MASK_STEP, "Applying default analog settings\n");
            WriteAnalogTable(Port, false);
        });
        RestartPipeline(Port);
        KelDebugPrint(MASK_LOOPBACK, "Cleared external loopback mode.\n");
        Port.Record(KEL_TOLVA_LOOPBACK_NONE);
        return status;
    }
    if (Port.Has1gCopperPhy()) {
        const KEL_STATUS status = Change1gExternalLoopback(Port, false);
        Port.Record(KEL_TOLVA_LOOPBACK_NONE);
        return status;
    }
    return Port.PhyType == PHY_EXTERNAL_10GBASE_T ? ChangePhy(Port, EXTERNAL_LOOPBACK, EXTERNAL_LOOPBACK_ON, 0)
                                                  : KEL_STATUS_NOT_IMPLEMENTED;
}

}  // namespace

KEL_STATUS _KelTolvaGetLoopbackMode(KEL_ADAPTER_HANDLE Handle, uint32_t* Mode)
{
    PORT port{};
    if (!PortOf(Handle, &port)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Mode == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Mode = KEL_TOLVA_LOOPBACK_NONE;
    if (MacBits(port, REG_HLREG0, HLREG0_LOOPBACK)) {
        *Mode = KEL_TOLVA_LOOPBACK_MAC;
        return KEL_SUCCESS;
    }
    // The newest model's firmware runs its PHY loopback: the record says.
    if (port.Is(KEL_TOLVA_MAC_PESVO)) {
        *Mode = port.Context->LoopbackMode == KEL_TOLVA_LOOPBACK_PHY ? KEL_TOLVA_LOOPBACK_PHY : KEL_TOLVA_LOOPBACK_NONE;
        return KEL_SUCCESS;
    }
    if (port.HasSidebandSequence()) {
        uint32_t value = 0;
        const KEL_STATUS status = ReadSideband(port, SB_LINK_CONTROL, SB_BLOCK, &value);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if ((value & SB_LOOPBACK_SEEN) != 0) {
            *Mode = KEL_TOLVA_LOOPBACK_TRANSCEIVER;
        }
    }
    if (KelIsFpgaDevice(Handle)) {
        return KEL_SUCCESS;
    }
    return KelGetMediaType(Handle) != 0 ? FibreMode(port, Mode) : CopperMode(port, Mode);
}

KEL_STATUS _KelTolvaRevertLoopbackMode(KEL_ADAPTER_HANDLE Handle, uint32_t Current)
{
    PORT port{};
    if (!PortOf(Handle, &port)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_STATUS status = KEL_STATUS_NOT_IMPLEMENTED;
    switch (Current) {
    case KEL_TOLVA_LOOPBACK_NONE: status = KEL_SUCCESS; break;
    case KEL_TOLVA_LOOPBACK_MAC: status = _KelTolvaClearMacLoopback(port); break;
    case KEL_TOLVA_LOOPBACK_PHY: status = _KelTolvaClearPhyLoopback(port); break;
    case KEL_TOLVA_LOOPBACK_TRANSCEIVER: status = _KelTolvaClearTransceiverLoopback(port); break;
    case KEL_TOLVA_LOOPBACK_EXTERNAL: status = _KelTolvaClearExternalLoopback(port); break;
    default: break;
    }
    port.Record(KEL_TOLVA_LOOPBACK_NONE);
    return status;
}

KEL_STATUS _KelTolvaApplyLoopbackMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode)
{
    PORT port{};
    if (!PortOf(Handle, &port)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    switch (Mode) {
    case KEL_TOLVA_LOOPBACK_NONE: return KEL_SUCCESS;
    case KEL_TOLVA_LOOPBACK_MAC: return _KelTolvaSetMacLoopback(port);
    case KEL_TOLVA_LOOPBACK_PHY: return _KelTolvaSetPhyLoopback(port);
    case KEL_TOLVA_LOOPBACK_TRANSCEIVER: return _KelTolvaSetTransceiverLoopback(port);
    case KEL_TOLVA_LOOPBACK_EXTERNAL: return _KelTolvaSetExternalLoopback(port);
    default: return KEL_STATUS_NOT_IMPLEMENTED;
    }
}

KEL_STATUS _KelTolvaSetLoopbackMode(KEL_ADAPTER_HANDLE Handle, const KEL_LINK_SETTINGS& Settings)
{
    PORT port{};
    if (!PortOf(Handle, &port)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (port.Is(KEL_TOLVA_MAC_PAVEK)) {
        ClearEdumarMacLoopback(port);
    }
    uint32_t current = 0;
    KEL_STATUS status = _KelTolvaGetLoopbackMode(Handle, &current);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_LOOPBACK, "_KelTolvaGetLoopbackMode failed!\n");
        return status;
    }
    if (current == Settings.LoopbackMode) {
        port.Record(current);
        return KEL_SUCCESS;
    }
    status = _KelTolvaRevertLoopbackMode(Handle, current);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_LOOPBACK, "_KelTolvaRevertLoopbackMode failed!\n");
    }
    status = _KelTolvaApplyLoopbackMode(Handle, Settings.LoopbackMode);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_LOOPBACK, "_KelTolvaApplyLoopbackMode failed!\n");
    }
    return status;
}

KEL_STATUS _KelTolvaSetLineLoopback(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    PORT port{};
    if (!PortOf(Handle, &port)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_LINK_STATE state{};
    state.Size = sizeof(state);
    KelGetLinkState(Handle, &state);
    if (port.PhyType == PHY_TN) {
        ChangePhy(port, PHYXS_CONTROL, Enable ? 0 : PHYXS_LOOPBACK, Enable ? PHYXS_LOOPBACK : 0);
        return KEL_SUCCESS;
    }
    if (Enable && state.LoopbackMode != KEL_TOLVA_LOOPBACK_NONE) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    ChangeMac(port, REG_LINE_LOOPBACK, Enable ? 0 : LINE_LOOPBACK, Enable ? LINE_LOOPBACK : 0);
    return KEL_SUCCESS;
}
