// Module 3's link encryption. Enabling clears the two security blocks and programs the
// channel from the adapter's configuration: the transmit control with its mode, SCI flag
// and packet-number threshold, the adapter's own address as transmit SCI, the association
// selection, packet number and key; then the receive control, the peer's SCI, the receive
// association and key. Disabling clears only the two mode fields. The transmit control
// is written from the configuration as it stands, and the configuration is left as it was,
// so that a set-up repeated writes the same values.
#include "adapters/module3/tolva_cruvosk.h"

#include <algorithm>
#include <array>

#include "adapters/module3/module3.h"
#include "kel/src/device_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr KEL_STATUS NO_FEATURE = 0xC86A2026;
constexpr uint32_t MASK_SETUP = 0x18;
constexpr uint32_t MASK_CONTROL = 0x900004;
constexpr uint32_t MASK_ADDRESS = 0x100004;
constexpr uint32_t MASK_DONE = 0x900018;
constexpr uint32_t MASK_PERMANENT = 0x100000;
constexpr uint32_t MODE_LINK_ENCRYPTION = 0x4000;

constexpr uint32_t REG_SEC_TX_CONTROL = 0x08800;
constexpr uint32_t REG_SEC_RX_CONTROL = 0x08D00;
constexpr uint32_t REG_TX_CONTROL = 0x08A04;
constexpr uint32_t REG_TX_SCI_LOW = 0x08A08;
constexpr uint32_t REG_TX_SCI_HIGH = 0x08A0C;
constexpr uint32_t REG_TX_SA = 0x08A10;
constexpr uint32_t REG_TX_PN = 0x08A14;
constexpr uint32_t REG_TX_KEY = 0x08A1C;
constexpr uint32_t REG_RX_CONTROL = 0x08F04;
constexpr uint32_t REG_RX_SCI_LOW = 0x08F08;
constexpr uint32_t REG_RX_SCI_HIGH = 0x08F0C;
constexpr uint32_t REG_RX_SA0 = 0x08F10;
constexpr uint32_t REG_RX_SA1 = 0x08F14;
constexpr uint32_t REG_RX_PN0 = 0x08F18;
constexpr uint32_t REG_RX_KEY = 0x08F20;

constexpr uint32_t TX_MODE = 0x3;
constexpr uint32_t TX_SCI = 0x20;
constexpr uint32_t TX_SA_BOTH = 0x18;
constexpr uint32_t TX_SA_FIRST = 0x08;
constexpr uint32_t TX_SA_SECOND = 0x10;
constexpr uint32_t RX_VALIDATION = 0xC;
constexpr uint32_t RX_CLEARED = 0x30;
constexpr uint32_t RX_FLAG_A = 0x40;
constexpr uint32_t RX_FLAG_B = 0x80;
constexpr uint32_t RX_SA_VALID = 0x4;
constexpr uint32_t RX_PN_START = 0x1000000;

// Defaults: a fixed 16-bit pattern for both keys, association values of 1 and a
// packet-number threshold of 2^24 - 1 in the control's high bits.
constexpr uint16_t DEFAULT_KEY_PATTERN = 0xA55A;
constexpr uint32_t DEFAULT_ONE = 1;
constexpr uint32_t DEFAULT_THRESHOLD = 0xFFFFFF;
constexpr uint32_t DEFAULT_MODE = 2;

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset) { return KelGetMacRegister32(Handle, Offset); }
KEL_STATUS Write(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    return KelWriteMacRegister32(Handle, Offset, Value);
}

void WriteKey(KEL_ADAPTER_HANDLE Handle, uint32_t First, const uint32_t (&Key)[4])
{
    for (uint32_t i = 0; i < 4; i++) {
        Write(Handle, First + 4 * i, Key[i]);
    }
}

void ProgramTransmit(KEL_ADAPTER_HANDLE Handle, const KEL_CRUVOSK_CONFIGURATION& C)
{
    const uint32_t control =
        (C.TransmitControlHighBits & ~0xFFu) | (C.Modes.TransmitMode & TX_MODE) | (C.TransmitSciFlag != 0 ? TX_SCI : 0);
    Write(Handle, REG_TX_CONTROL, control);
    KelDebugPrint(MASK_CONTROL, "CrvkTxCtrl Regvalue %08x\n", control);
    std::array<uint8_t, 6> mac{};
    KelReadAdapterMacAddress(Handle, mac.data());
    const uint32_t sciLow = uint32_t{mac[0]} | uint32_t{mac[1]} << 8 | uint32_t{mac[2]} << 16 | uint32_t{mac[3]} << 24;
    const uint32_t sciHigh = uint32_t{mac[4]} | uint32_t{mac[5]} << 8;
    Write(Handle, REG_TX_SCI_LOW, sciLow);
    KelDebugPrint(MASK_ADDRESS, "CRVKTXSCL = %08X\n", sciLow);
    Write(Handle, REG_TX_SCI_HIGH, sciHigh);
    KelDebugPrint(MASK_ADDRESS, "CRVKTXSCH = %08X\n", sciHigh);
    uint32_t sa = Read(Handle, REG_TX_SA);
    sa = C.TransmitSaSelection == 2 ? sa | TX_SA_BOTH : (sa & ~TX_SA_SECOND) | TX_SA_FIRST;
    Write(Handle, REG_TX_SA, sa);
    KelDebugPrint(MASK_ADDRESS, "CRVKTXSA = %08X\n", sa);
    const uint32_t pn = __builtin_bswap32(C.TransmitPacketNumber);
    Write(Handle, REG_TX_PN, pn);
    KelDebugPrint(MASK_ADDRESS, "CRVKTXPN0 = %08X\n", pn);
    WriteKey(Handle, REG_TX_KEY, C.TransmitKey);  // keys are never logged
}

void ProgramReceive(KEL_ADAPTER_HANDLE Handle, const KEL_CRUVOSK_CONFIGURATION& C)
{
    uint32_t control = Read(Handle, REG_RX_CONTROL) & ~(RX_CLEARED | RX_FLAG_A | RX_FLAG_B | RX_VALIDATION);
    control |= (C.ReceiveFlagA != 0 ? RX_FLAG_A : 0) | ((C.Modes.ReceiveValidationMode << 2) & RX_VALIDATION) |
               (C.ReceiveFlagB != 0 ? RX_FLAG_B : 0);
    Write(Handle, REG_RX_CONTROL, control);
    KelDebugPrint(MASK_CONTROL, "CrvkRxCtrl Regvalue %x\n", control);
    Write(Handle, REG_RX_SCI_LOW, C.PeerSciLow);
    KelDebugPrint(MASK_ADDRESS, "CRVKRXSCL = %08X\n", C.PeerSciLow);
    const uint32_t sciHigh = C.PeerPortIdentifier << 16 | (C.PeerSciHigh & 0xFFFF);
    Write(Handle, REG_RX_SCI_HIGH, sciHigh);
    KelDebugPrint(MASK_ADDRESS, "CRVKRXSCH = %08X\n", sciHigh);
    const uint32_t sa = (C.ReceiveAssociationNumber & 3) | (C.ReceiveSaValid == 1 ? RX_SA_VALID : 0);
    Write(Handle, REG_RX_SA0, sa);
    Write(Handle, REG_RX_SA1, 1);
    KelDebugPrint(MASK_ADDRESS, "CRVKRXSA(0) = %08X\n", sa);
    Write(Handle, REG_RX_PN0, RX_PN_START);
    KelDebugPrint(MASK_ADDRESS, "CRVKRXPN(0) = %08X\n", RX_PN_START);
    WriteKey(Handle, REG_RX_KEY, C.ReceiveKey);
}

}  // namespace

KEL_STATUS _KelTolvaInitCruvoskContext(KEL_ADAPTER_HANDLE Handle)
{
    KEL_CRUVOSK_CONFIGURATION& c = Handle->Configuration.Cruvosk;
    c = KEL_CRUVOSK_CONFIGURATION{};
    c.Enabled = 1;
    c.ReceiveAll = 1;
    const uint32_t pattern = uint32_t{DEFAULT_KEY_PATTERN} << 16 | DEFAULT_KEY_PATTERN;
    std::fill(std::begin(c.TransmitKey), std::end(c.TransmitKey), pattern);
    std::fill(std::begin(c.ReceiveKey), std::end(c.ReceiveKey), pattern);
    c.TransmitPacketNumber = DEFAULT_ONE;
    c.TransmitSaSelection = DEFAULT_ONE;
    c.ReceiveSaValid = DEFAULT_ONE;
    c.ReceiveAssociationNumber = DEFAULT_ONE;
    c.ReceivePort = 0;
    c.TransmitControlHighBits = DEFAULT_THRESHOLD;
    c.Modes = {DEFAULT_MODE, DEFAULT_MODE};
    uint8_t mac[6] = {};
    KelReadAdapterMacAddress(Handle, mac);
    KelDebugPrint(MASK_PERMANENT, "Permanent mac %x %x %x %x %x %x\n", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    std::copy(std::begin(mac), std::end(mac), c.StationAddress);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaSetupCruvosk(KEL_ADAPTER_HANDLE Handle, bool LoadDefaults, bool Enable)
{
    if (Handle->MacType == KEL_TOLVA_MAC_PAVEK) {
        return Enable ? NO_FEATURE : KEL_SUCCESS;
    }
    if (LoadDefaults) {
        _KelTolvaInitCruvoskContext(Handle);
    }
    if (!Enable) {
        Write(Handle, REG_TX_CONTROL, Read(Handle, REG_TX_CONTROL) & ~TX_MODE);
        Write(Handle, REG_RX_CONTROL, Read(Handle, REG_RX_CONTROL) & ~RX_VALIDATION);
        return KEL_SUCCESS;
    }
    Write(Handle, REG_SEC_TX_CONTROL, 0);
    Write(Handle, REG_SEC_RX_CONTROL, 0);
    const KEL_CRUVOSK_CONFIGURATION& c = Handle->Configuration.Cruvosk;
    if (c.SkipProgramming != 0) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_SETUP, "Initializing Cruvosk configuration settings:\n");
    uint32_t level = 0;
    KelPushDebugMaskIfEnabled(MASK_SETUP, 4, &level, 0);
    ProgramTransmit(Handle, c);
    ProgramReceive(Handle, c);
    KelPopDebugMaskIfEnabled(MASK_SETUP, level);
    KelDebugPrint(MASK_DONE, "Cruvosk initialization complete.\n");
    return KEL_SUCCESS;
}

bool _KelTolvaIsCruvoskTransmitOn(KEL_ADAPTER_HANDLE Handle)
{
    return (Handle->OffloadModes & MODE_LINK_ENCRYPTION) != 0 && Handle->Configuration.Cruvosk.Modes.TransmitMode != 0;
}
