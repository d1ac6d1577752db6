// The simulated module-5 firmware's alternate RAM commands (single and indirect reads and
// writes, write done, OEM mode, clear), its LLDP agent and DCB commands over a MIB length
// it keeps, and the core reset, all over state kept among the function's registers.
#include "sim/qorv/qorv_altram.h"

#include <algorithm>
#include <iterator>

#include "sim/core/le_fields.h"
#include "sim/qorv/qorv_command_table.h"
#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_dump.h"
#include "sim/qorv/qorv_hardware.h"
#include "sim/sim_host.h"

namespace sim {

namespace {

using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;

constexpr uint16_t OpAlternateWrite = 0x0900;
constexpr uint16_t OpAlternateWriteIndirect = 0x0901;
constexpr uint16_t OpAlternateRead = 0x0902;
constexpr uint16_t OpAlternateReadIndirect = 0x0903;
constexpr uint16_t OpAlternateWriteDone = 0x0904;  // +16 boot mode; bit 1 of the answer: reset needed
constexpr uint16_t OpSetOemMode = 0x0905;
constexpr uint16_t OpAlternateClear = 0x0906;
constexpr uint16_t OpGetLldpMib = 0x0A00;       // +18 local, +20 remote length
constexpr uint16_t OpLldpMibChangeEvent = 0x0A01;
constexpr uint16_t OpAddLldpTlv = 0x0A02;       // +18 TLV length; the MIB's length answered in datalen
constexpr uint16_t OpUpdateLldpTlv = 0x0A03;    // +20 old, +22 new length
constexpr uint16_t OpDeleteLldpTlv = 0x0A04;    // +18 TLV length
constexpr uint16_t OpStopLldp = 0x0A05;         // +16 bit 0 shut down, bit 1 persistent
constexpr uint16_t OpStartLldp = 0x0A06;
constexpr uint16_t OpGetCeeDcb = 0x0A07;
constexpr uint16_t OpSetLldpMib = 0x0A08;
constexpr uint16_t OpStartStopDcbx = 0x0A09;
constexpr uint16_t OpRestoreLldp = 0x0A0A;
constexpr uint16_t OpDcbIgnorePfc = 0x0301;
constexpr uint16_t OpDcbUpdated = 0x0302;
constexpr uint16_t OpSetDcbParameters = 0x0303;

constexpr uint32_t AltRamWords = 8 * 64;  // 64 words per PF
constexpr uint32_t NoAddress = 0xFFFFFFFF;
constexpr uint8_t ResetNeeded = 0x2;
constexpr uint16_t CeeDcbBytes = 24;

// Beside the host's registers: the words, whether any changed since write done, the OEM
// mode, the LLDP agent (bit 0 running, bit 1 stopped persistently), the local MIB's length.
constexpr uint32_t AltRamBase = 0xFFB00000;  // + 4 x word
constexpr uint32_t AltRamDirty = 0xFFB01000;
constexpr uint32_t OemMode = 0xFFB01004;
constexpr uint32_t LldpAgent = 0xFFB01008;
constexpr uint32_t LldpMibLength = 0xFFB0100C;
constexpr uint32_t LldpRunning = 0x1;
constexpr uint32_t LldpPersistentStop = 0x2;

using AltRamCommand = SimQorvCommand;

// A word run inside the RAM, else the command is refused.
bool Inside(AltRamCommand& C, uint32_t First, uint64_t Count)
{
    if (First >= AltRamWords || First + Count > AltRamWords) {
        C.Retval = QorvRcInvalid;
        return false;
    }
    return true;
}

void Write(AltRamCommand& C, uint32_t Word, uint32_t Value)
{
    C.R().Set(AltRamBase + 4 * Word, Value);
    C.R().Set(AltRamDirty, 1);
}

void AlternateWrite(AltRamCommand& C)
{
    const uint32_t first = Get32(C.D, 16);
    const uint32_t second = Get32(C.D, 24);
    if (!Inside(C, first, 1) || (second != NoAddress && !Inside(C, second, 1))) {
        return;
    }
    Write(C, first, Get32(C.D, 20));
    if (second != NoAddress) {
        Write(C, second, Get32(C.D, 28));
    }
}

void AlternateRead(AltRamCommand& C)
{
    const uint32_t first = Get32(C.D, 16);
    const uint32_t second = Get32(C.D, 24);
    if (!Inside(C, first, 1) || (second != NoAddress && !Inside(C, second, 1))) {
        return;
    }
    Put32(C.D, 20, C.R().Get(AltRamBase + 4 * first));
    if (second != NoAddress) {
        Put32(C.D, 28, C.R().Get(AltRamBase + 4 * second));
    }
}

void AlternateWriteIndirect(AltRamCommand& C)
{
    const uint32_t first = Get32(C.D, 16);
    const uint32_t count = Get32(C.D, 20);
    if (!Inside(C, first, count)) {
        return;
    }
    if (C.Buffer.size() < size_t{count} * 4) {
        C.Retval = QorvRcInvalid;
        return;
    }
    for (uint32_t i = 0; i < count; i++) {
        Write(C, first + i, Get32(C.Buffer, 4 * i));
    }
    C.Buffer.clear();
}

void AlternateReadIndirect(AltRamCommand& C)
{
    const uint32_t first = Get32(C.D, 16);
    const uint32_t count = Get32(C.D, 20);
    if (!Inside(C, first, count)) {
        return;
    }
    const std::span<uint8_t> out = C.Reply(size_t{count} * 4);
    for (uint32_t i = 0; i < out.size() / 4; i++) {
        Put32(out, 4 * i, C.R().Get(AltRamBase + 4 * (first + i)));
    }
}

// Words changed since the last write done ask for a reset to take effect.
void AlternateWriteDone(AltRamCommand& C)
{
    C.D[16] = C.R().Get(AltRamDirty) != 0 ? ResetNeeded : 0;
    C.R().Set(AltRamDirty, 0);
}

void SetOemMode(AltRamCommand& C) { C.R().Set(OemMode, C.D[16]); }

void AlternateClear(AltRamCommand& C)
{
    for (uint32_t word = 0; word < AltRamWords; word++) {
        C.R().Set(AltRamBase + 4 * word, 0);
    }
    C.R().Set(AltRamDirty, 1);
}

// The agent runs until stopped; a persistent stop holds across starts that are not persistent.
void StopLldp(AltRamCommand& C)
{
    const uint8_t command = C.D[16];
    uint32_t agent = C.R().Get(LldpAgent) & ~LldpRunning;
    agent |= (command & 0x2) != 0 ? LldpPersistentStop : 0;
    C.R().Set(LldpAgent, agent);
}

void StartLldp(AltRamCommand& C)
{
    const uint8_t command = C.D[16];
    uint32_t agent = C.R().Get(LldpAgent);
    if ((command & 0x2) != 0) {
        agent &= ~LldpPersistentStop;
    }
    C.R().Set(LldpAgent, agent | LldpRunning);
}

void GetLldpMib(AltRamCommand& C)
{
    const uint32_t length = C.R().Get(LldpMibLength);
    C.Reply(length);
    Put16(C.D, 18, static_cast<uint16_t>(length));
    Put16(C.D, 20, 0);
}

// A TLV change: the MIB's new length, in the answer's data length.
void ChangeMib(AltRamCommand& C, int32_t Change)
{
    const int64_t length = int64_t{C.R().Get(LldpMibLength)} + Change;
    if (length < 0 || length > static_cast<int64_t>(QORV_BUFFER_MAX)) {
        C.Retval = QorvRcInvalid;
        return;
    }
    C.R().Set(LldpMibLength, static_cast<uint32_t>(length));
    // The answer's data length is the MIB's (as far as the buffer reaches); the TLV stays.
    C.Buffer.resize(std::min<size_t>(static_cast<size_t>(length), C.Capacity));
}

void AddLldpTlv(AltRamCommand& C) { ChangeMib(C, Get16(C.D, 18)); }
void UpdateLldpTlv(AltRamCommand& C) { ChangeMib(C, int32_t{Get16(C.D, 22)} - Get16(C.D, 20)); }
void DeleteLldpTlv(AltRamCommand& C) { ChangeMib(C, -int32_t{Get16(C.D, 18)}); }

void GetCeeDcb(AltRamCommand& C) { C.Reply(CeeDcbBytes); }

void SetLldpMib(AltRamCommand& C)
{
    C.R().Set(LldpMibLength, static_cast<uint32_t>(C.Buffer.size()));
    C.Buffer.clear();
}

void RestoreLldp(AltRamCommand& C)
{
    if ((C.D[16] & 1) != 0) {
        C.R().Set(LldpAgent, C.R().Get(LldpAgent) & ~LldpPersistentStop);
    }
    C.D[16] = (C.R().Get(LldpAgent) & LldpPersistentStop) != 0 ? 0 : 1;
}

// Only the traffic classes asked for are set to ignore PFC.
void DcbIgnorePfc(AltRamCommand& C) { C.D[16] = (C.D[17] & 0x80) != 0 ? C.D[16] : 0; }

void Accept(AltRamCommand&) {}

constexpr SimQorvCommandEntry Commands[] = {
    {OpAlternateWrite, AlternateWrite},
    {OpAlternateWriteIndirect, AlternateWriteIndirect},
    {OpAlternateRead, AlternateRead},
    {OpAlternateReadIndirect, AlternateReadIndirect},
    {OpAlternateWriteDone, AlternateWriteDone},
    {OpSetOemMode, SetOemMode},
    {OpAlternateClear, AlternateClear},
    {OpGetLldpMib, GetLldpMib},
    {OpLldpMibChangeEvent, Accept},
    {OpAddLldpTlv, AddLldpTlv},
    {OpUpdateLldpTlv, UpdateLldpTlv},
    {OpDeleteLldpTlv, DeleteLldpTlv},
    {OpStopLldp, StopLldp},
    {OpStartLldp, StartLldp},
    {OpGetCeeDcb, GetCeeDcb},
    {OpSetLldpMib, SetLldpMib},
    {OpStartStopDcbx, Accept},
    {OpRestoreLldp, RestoreLldp},
    {OpDcbIgnorePfc, DcbIgnorePfc},
    {OpDcbUpdated, Accept},
    {OpSetDcbParameters, Accept},
    {QorvOpDebugDump, SimQorvDebugDump},
};

}  // namespace

bool SimQorvIsAltRamCommand(uint16_t Opcode) { return SimQorvFindCommand(Commands, Opcode) != nullptr; }

void SimQorvRunAltRamCommand(SimQorvDevice& Device, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer,
                             size_t Capacity, uint16_t& Retval)
{
    SimQorvRunFromTable(Commands, Device, Descriptor, Buffer, Capacity, Retval);
}

void SimQorvCoreReset(SimQorvDevice& Device)
{
    if (QorvBoard(Device.Session.Host, Device.Function).CoreResetStuck) {
        Device.Registers.Set(QORV_PRIVATE_CORE_RESET_STUCK, 1);
    }
    Device.Session.Count("qorv.firmware.core_resets");
}

}  // namespace sim
