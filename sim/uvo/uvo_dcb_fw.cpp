// The simulated module-7 firmware's LLDP agent and DCB commands: local and remote MIBs,
// MIB-change events, TLV add, update and delete, the agent's start and stop with the DCBX
// status register, the CEE summary (IEEE mode answers "no such entry"), PFC mode and DCB
// parameters.
#include <algorithm>

#include "sim/core/le_fields.h"
#include "sim/core/register_file.h"
#include "sim/uvo/uvo_device.h"
#include "sim/uvo/uvo_pipeline.h"

namespace sim {

namespace {

using le::Get16;
using le::Put16;

constexpr size_t EthernetHeader = 14;

void PutTlv(std::vector<uint8_t>& Out, uint8_t Type, std::initializer_list<uint8_t> Value)
{
    const uint16_t header = static_cast<uint16_t>(Type << 9 | Value.size());
    Out.push_back(static_cast<uint8_t>(header >> 8));
    Out.push_back(static_cast<uint8_t>(header));
    Out.insert(Out.end(), Value);
}

// Where the End TLV (type 0) starts, or the end of the LLDPDU.
size_t EndOfTlvs(const std::vector<uint8_t>& Mib)
{
    size_t at = EthernetHeader;
    while (at + 2 <= Mib.size()) {
        const uint16_t header = static_cast<uint16_t>(Mib[at] << 8 | Mib[at + 1]);
        if ((header >> 9) == 0) {
            return at;
        }
        at += 2 + (header & 0x1FF);
    }
    return std::min(at, Mib.size());
}

std::vector<uint8_t> LocalMib(const SimUvoPipelineCall& C)
{
    return C.State.Lldp.LocalMib.empty() ? SimUvoDefaultLldpdu() : C.State.Lldp.LocalMib;
}

uint8_t DcbxMode(const SimUvoPipelineCall& C) { return C.Knobs.Cee ? UVO_DCBX_MODE_CEE : UVO_DCBX_MODE_IEEE; }

// The agent's state shows in the function's DCBX status register.
void PublishAgent(SimUvoPipelineCall& C)
{
    C.Device.Registers.Set(UVO_REG_DCBX_STATUS, C.State.Lldp.AgentRunning ? UVO_DCBX_DONE : UVO_DCBX_DISABLED);
}

void MibChanged(SimUvoPipelineCall& C, uint8_t MibType, const std::vector<uint8_t>& Mib)
{
    if (!C.State.Lldp.MibEvents) {
        return;
    }
    SimUvoEvent event;
    Put16(event.Descriptor, 2, UvoOpLldpMibChange);
    event.Descriptor[16] = static_cast<uint8_t>((MibType & 3) | DcbxMode(C) << 6);
    event.Data = Mib;
    C.Device.Events.push_back(std::move(event));
}

void GetMib(SimUvoPipelineCall& C)
{
    const uint8_t type = C.D[16] & 3;
    if (((C.D[16] >> 2) & 3) != 0 || type > 1) {
        C.Retval = UvoRcInvalid;  // only the nearest bridge's local and remote MIBs
        return;
    }
    const std::vector<uint8_t> local = LocalMib(C);
    const std::vector<uint8_t>& remote = C.State.Lldp.RemoteMib;
    if (type == 1 && remote.empty()) {
        C.Retval = UvoRcNoEntry;
        return;
    }
    const std::vector<uint8_t>& mib = type == 0 ? local : remote;
    if (mib.size() > C.Capacity) {
        C.Retval = UvoRcNoMemory;
        return;
    }
    std::span<uint8_t> out = C.Reply(mib.size());
    std::copy(mib.begin(), mib.end(), out.begin());
    Put16(C.D, 18, static_cast<uint16_t>(local.size()));
    Put16(C.D, 20, static_cast<uint16_t>(remote.size()));
}

void MibChangeEvents(SimUvoPipelineCall& C)
{
    C.State.Lldp.MibEvents = C.D[16] == 2;
    C.Changed = true;
}

// The new local MIB, answered through the length of the reply (what the buffer can carry).
void StoreLocal(SimUvoPipelineCall& C, std::vector<uint8_t> Mib)
{
    if (Mib.size() > UVO_LLDPDU_MAX) {
        C.Retval = UvoRcNoSpace;
        return;
    }
    C.Buffer.resize(std::min(Mib.size(), C.Capacity));
    C.State.Lldp.LocalMib = std::move(Mib);
    C.Changed = true;
    MibChanged(C, 0, C.State.Lldp.LocalMib);
}

// Finds Bytes among the local MIB's TLVs; the offset, or 0.
size_t FindTlv(const std::vector<uint8_t>& Mib, std::span<const uint8_t> Bytes)
{
    const auto it = std::search(Mib.begin() + EthernetHeader, Mib.end(), Bytes.begin(), Bytes.end());
    return it == Mib.end() || Bytes.empty() ? 0 : static_cast<size_t>(it - Mib.begin());
}

void AddTlv(SimUvoPipelineCall& C)
{
    const size_t length = Get16(C.D, 18);
    if (length == 0 || length > C.Buffer.size()) {
        C.Retval = UvoRcInvalid;
        return;
    }
    std::vector<uint8_t> mib = LocalMib(C);
    mib.insert(mib.begin() + static_cast<std::ptrdiff_t>(EndOfTlvs(mib)), C.Buffer.begin(),
               C.Buffer.begin() + static_cast<std::ptrdiff_t>(length));
    StoreLocal(C, std::move(mib));
}

void UpdateTlv(SimUvoPipelineCall& C)
{
    const size_t oldLength = Get16(C.D, 18);
    const size_t offset = Get16(C.D, 20);
    const size_t newLength = Get16(C.D, 22);
    if (oldLength == 0 || newLength == 0 || oldLength > C.Buffer.size() || offset + newLength > C.Buffer.size()) {
        C.Retval = UvoRcInvalid;
        return;
    }
    std::vector<uint8_t> mib = LocalMib(C);
    const size_t at = FindTlv(mib, std::span<const uint8_t>(C.Buffer).first(oldLength));
    if (at == 0) {
        C.Retval = UvoRcNoEntry;
        return;
    }
    mib.erase(mib.begin() + static_cast<std::ptrdiff_t>(at), mib.begin() + static_cast<std::ptrdiff_t>(at + oldLength));
    mib.insert(mib.begin() + static_cast<std::ptrdiff_t>(at), C.Buffer.begin() + static_cast<std::ptrdiff_t>(offset),
               C.Buffer.begin() + static_cast<std::ptrdiff_t>(offset + newLength));
    StoreLocal(C, std::move(mib));
}

void DeleteTlv(SimUvoPipelineCall& C)
{
    const size_t length = Get16(C.D, 18);
    if (length == 0 || length > C.Buffer.size()) {
        C.Retval = UvoRcInvalid;
        return;
    }
    std::vector<uint8_t> mib = LocalMib(C);
    const size_t at = FindTlv(mib, std::span<const uint8_t>(C.Buffer).first(length));
    if (at == 0) {
        C.Retval = UvoRcNoEntry;
        return;
    }
    mib.erase(mib.begin() + static_cast<std::ptrdiff_t>(at), mib.begin() + static_cast<std::ptrdiff_t>(at + length));
    StoreLocal(C, std::move(mib));
}

void StopStartAgent(SimUvoPipelineCall& C)
{
    C.State.Lldp.AgentRunning = C.Opcode() == UvoOpStartLldp;
    PublishAgent(C);
    C.Changed = true;
}

void GetCee(SimUvoPipelineCall& C)
{
    if (!C.Knobs.Cee) {
        C.Retval = UvoRcNoEntry;  // an IEEE agent has no CEE summary
        return;
    }
    const std::vector<uint8_t> record =
        C.State.Lldp.CeeRecord.empty() ? SimUvoDefaultCeeRecord() : C.State.Lldp.CeeRecord;
    std::span<uint8_t> out = C.Reply(UVO_CEE_RECORD);
    std::copy(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(std::min(record.size(), out.size())),
              out.begin());
}

// The buffer carries the TLVs; the agent puts its own Ethernet header before them and ends
// them with an End TLV.
void SetMib(SimUvoPipelineCall& C)
{
    std::vector<uint8_t> mib = SimUvoDefaultLldpdu();
    mib.resize(EthernetHeader);
    mib.insert(mib.end(), C.Buffer.begin(), C.Buffer.end());
    mib.resize(EndOfTlvs(mib));
    mib.push_back(0);
    mib.push_back(0);
    if (C.Buffer.empty() || mib.size() > UVO_LLDPDU_MAX) {
        C.Retval = UvoRcInvalid;
        return;
    }
    C.State.Lldp.LocalMib = std::move(mib);
    C.Changed = true;
    MibChanged(C, C.D[16] & 3, C.State.Lldp.LocalMib);
}

void StartStopDcbx(SimUvoPipelineCall& C)
{
    C.State.Lldp.DcbxRunning = C.D[16] == 1;
    C.D[16] = C.State.Lldp.DcbxRunning ? 1 : 0;
    C.Changed = true;
}

void Dcb0301(SimUvoPipelineCall& C)
{
    C.State.Lldp.Value0301 = C.D[16];
    C.Changed = true;
}

void QueryPfcMode(SimUvoPipelineCall& C) { C.D[16] = C.State.Lldp.PfcMode; }

// A mode other than 0 takes effect only with DCB enabled; the answer is the mode in effect.
void SetPfcMode(SimUvoPipelineCall& C)
{
    const uint8_t mode = C.D[16];
    if (mode > 2) {
        C.Retval = UvoRcInvalid;
        return;
    }
    C.State.Lldp.PfcMode = mode == 0 || C.State.Lldp.DcbEnabled ? mode : 0;
    C.D[16] = C.State.Lldp.PfcMode;
    C.Changed = true;
}

void SetDcbParams(SimUvoPipelineCall& C)
{
    if (C.D[17] != 1) {
        C.Retval = UvoRcInvalid;
        return;
    }
    C.State.Lldp.DcbEnabled = C.D[16] == 1;
    C.Changed = true;
}

constexpr SimUvoPipelineEntry DcbHandlers[] = {
    {UvoOpGetLldpMib, GetMib, false},         {UvoOpLldpMibChange, MibChangeEvents, false},
    {UvoOpAddLldpTlv, AddTlv, false},         {UvoOpUpdateLldpTlv, UpdateTlv, false},
    {UvoOpDeleteLldpTlv, DeleteTlv, false},   {UvoOpStopLldp, StopStartAgent, false},
    {UvoOpStartLldp, StopStartAgent, false},  {UvoOpGetCeeDcb, GetCee, false},
    {UvoOpSetLldpMib, SetMib, false},         {UvoOpStartStopDcbx, StartStopDcbx, false},
    {UvoOpDcb0301, Dcb0301, false},           {UvoOpQueryPfcMode, QueryPfcMode, false},
    {UvoOpSetPfcMode, SetPfcMode, false},     {UvoOpSetDcbParams, SetDcbParams, false},
};

}  // namespace

std::span<const SimUvoPipelineEntry> SimUvoDcbHandlers() { return DcbHandlers; }

std::vector<uint8_t> SimUvoDefaultLldpdu()
{
    std::vector<uint8_t> mib = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x0E, 0x02, 0x4B, 0x52, 0x00, 0x00, 0x01, 0x88, 0xCC};
    PutTlv(mib, 1, {4, 0x02, 0x4B, 0x52, 0x00, 0x00, 0x01});  // chassis ID: a MAC
    PutTlv(mib, 2, {3, 0x02, 0x4B, 0x52, 0x00, 0x00, 0x01});  // port ID: a MAC
    PutTlv(mib, 3, {0x00, 120});                              // time to live
    // ETS configuration and recommendation: four TCs, every priority in TC 0 at 100 %, ETS.
    PutTlv(mib, 127, {0x00, 0x80, 0xC2, 9, 0x04, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});
    PutTlv(mib, 127, {0x00, 0x80, 0xC2, 10, 0x00, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});
    PutTlv(mib, 127, {0x00, 0x80, 0xC2, 11, 0x04, 0x00});  // PFC: four TCs capable, none enabled
    PutTlv(mib, 0, {});
    return mib;
}

std::vector<uint8_t> SimUvoDefaultCeeRecord()
{
    std::vector<uint8_t> record(UVO_CEE_RECORD, 0);
    record[0] = 4;    // operational TCs
    record[5] = 100;  // group 0 has all the bandwidth
    // FCoE priority 3, iSCSI 4, FIP 3; every application in effect (status bits 0 and 1).
    Put16(record, 14, 3 | 4 << 3 | 3 << 8);
    le::Put32(record, 16, 3u << 8 | 3u << 11 | 3u << 16);
    return record;
}

}  // namespace sim
