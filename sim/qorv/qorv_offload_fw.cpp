// The simulated module-5 firmware's VSI, VEB, element-delete, RSS key and table and UDP
// tunnel commands over state kept among the function's registers, the added VSIs' filters
// that steer a looped frame to their queue, and the receive-side scaling that hashes the
// others and picks theirs.
#include "sim/qorv/qorv_offload.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string>

#include "sim/core/frame_fields.h"
#include "sim/core/le_fields.h"
#include "sim/qorv/qorv_command_table.h"
#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_hardware_offload.h"
#include "sim/qorv/qorv_hardware_switch.h"
#include "sim/qorv/qorv_rx_verdict.h"
#include "sim/qorv/qorv_switch.h"
#include "sim/qorv/qorv_vf_fw.h"

namespace sim {

namespace {

using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;

// Beside the host's registers: which firmware forms are set, the VSI's key and table,
// the VEBs (flags | valid, uplink | downlink << 16) and the tunnel filters (valid | type << 16 | port).
constexpr uint32_t OffloadBase = 0xFFC00000;
// Holds the KeySet and LutSet bits. While a bit is clear, the PF's own registers supply the key or
// the table.
constexpr uint32_t FirmwareForms = OffloadBase;
constexpr uint32_t VsiKey = OffloadBase + 0x10;     // + 4 x dword
constexpr uint32_t VsiLut = OffloadBase + 0x100;    // + 4 x four entries
constexpr uint32_t Vebs = OffloadBase + 0x200;      // + 8 x VEB
constexpr uint32_t Tunnels = OffloadBase + 0x300;   // + 4 x filter
constexpr uint32_t KeySet = 0x1;
constexpr uint32_t LutSet = 0x2;
// The top bit marks a slot as taken, apart from the fields packed below it. A register of zero is
// therefore a free slot, and deleting means writing zero.
constexpr uint32_t Valid = 0x80000000;
// Must stay a power of two, because SimQorvRssChoose masks the hash with the entry count minus
// one, and a multiple of four, because a register holds four entries.
constexpr uint32_t VsiLutEntries = 64;
constexpr uint16_t VebFloating = 0x1;
constexpr uint32_t TunnelTypeShift = 16;
// Added VSIs: a count, then per VSI (valid | VF << 8 | connection << 16, uplink) and its
// filters of four registers (address low, address high | VLAN << 16, flags | queue << 16, valid).
constexpr uint32_t AddedCount = OffloadBase + 0x400;
constexpr uint32_t AddedVsis = OffloadBase + 0x1000;
// After the 0x10 bytes before the filters, a stride of 0x80 leaves room for seven filters of 16
// bytes. More filters per VSI need a larger stride, or they would run into the next slot.
constexpr uint32_t AddedStride = 0x80;
constexpr uint32_t AddedFilters = 0x10;
constexpr uint32_t AddedFilterStride = 16;
constexpr size_t MacBytes = 6;
// The input kinds the hash takes from a frame, as the shared RSS input names them.
constexpr uint32_t RssTcp4 = 0x1;
// The kinds are separate bits so that SimQorvRssChoose can combine the IPv4 and IPv6 forms in one
// mask.
constexpr uint32_t RssIp4 = 0x2;
constexpr uint32_t RssTcp6 = 0x4;
constexpr uint32_t RssIp6 = 0x8;

using OffloadCommand = SimQorvCommand;

// Each PF owns a run of QorvVebsPerPf consecutive SEIDs, so the SEID alone tells both the PF and
// the slot.
uint16_t VebSeid(uint32_t Pf, uint32_t Slot) { return static_cast<uint16_t>(QorvVebSeidBase + Pf * QorvVebsPerPf + Slot); }

// The slot of one of the PF's VEBs, or QorvVebsPerPf.
uint32_t VebSlot(const SimRegisterFile& R, uint32_t Pf, uint16_t Seid)
{
    for (uint32_t slot = 0; slot < QorvVebsPerPf; slot++) {
        // The SEID is compared with those of this PF only, so another PF's VEB is not found. A
        // deleted VEB's SEID also fails, since its valid bit is gone.
        if (VebSeid(Pf, slot) == Seid && (R.Get(Vebs + 8 * slot) & Valid) != 0) {
            return slot;
        }
    }
    return QorvVebsPerPf;
}

// A VEB joins the PF's main VSI to its port's MAC, or floats (neither given).
void AddVeb(OffloadCommand& C)
{
    const uint16_t uplink = Get16(C.D, 16);
    const uint16_t downlink = Get16(C.D, 18);
    const uint16_t flags = Get16(C.D, 20);
    const bool floating = uplink == 0 && downlink == 0;
    // At least one port is assumed, since the count is used as a divisor below.
    const uint32_t ports = std::max<uint32_t>(QorvBoard(C.Device.Session.Host, C.Device.Function).Ports, 1);
    // PFs are spread over the ports by remainder: on a board with 4 ports, PF 5 must name the MAC
    // of port 1 as its uplink.
    if (!floating && (uplink != QorvMacSeidBase + C.Pf() % ports || downlink != QorvVsiSeidBase + C.Pf())) {
        // Exactly one SEID given is a malformed request; two given that are not this PF's own are
        // reported as an unknown element.
        C.Retval = (uplink == 0) != (downlink == 0) ? QorvRcInvalid : QorvRcNoEntry;
        return;
    }
    uint32_t slot = 0;
    while (slot < QorvVebsPerPf && (C.R().Get(Vebs + 8 * slot) & Valid) != 0) {
        slot++;
    }
    if (slot == QorvVebsPerPf) {
        C.Retval = QorvRcNoSpace;
        return;
    }
    // A floating VEB keeps only the floating bit, whatever other flags the command carried. The
    // flags fill at most 16 bits and cannot touch the valid bit.
    C.R().Set(Vebs + 8 * slot, Valid | (floating ? VebFloating : flags));
    // Both SEIDs share one register: uplink 2 and downlink 0x180 are stored as 0x01800002.
    // SimQorvAppendVebs takes them apart again.
    C.R().Set(Vebs + 8 * slot + 4, uint32_t{uplink} | uint32_t{downlink} << 16);
    Put16(C.D, 24, VebSeid(C.Pf(), slot));
    C.Device.Session.Count("qorv.switch.vebs_added");
}

uint32_t VebsUsed(const SimRegisterFile& R)
{
    uint32_t used = 0;
    for (uint32_t slot = 0; slot < QorvVebsPerPf; slot++) {
        used += (R.Get(Vebs + 8 * slot) & Valid) != 0 ? 1 : 0;
    }
    return used;
}

void GetVebParameters(OffloadCommand& C)
{
    const uint16_t seid = Get16(C.D, 16);
    const uint32_t slot = VebSlot(C.R(), C.Pf(), seid);
    if (slot == QorvVebsPerPf) {
        // SEID 0 is answered as a bad parameter, any other SEID without a VEB as a missing entry.
        C.Retval = seid == 0 ? QorvRcInvalid : QorvRcNoEntry;
        return;
    }
    const uint32_t used = VebsUsed(C.R());
    Put16(C.D, 18, static_cast<uint16_t>(C.Pf()));
    Put16(C.D, 20, static_cast<uint16_t>(C.R().Get(Vebs + 8 * slot) & VebFloating));
    Put16(C.D, 22, static_cast<uint16_t>(slot));
    Put16(C.D, 24, static_cast<uint16_t>(used));
    Put16(C.D, 26, static_cast<uint16_t>(QorvVebsPerPf - used));
}

uint32_t Added(uint32_t Slot) { return AddedVsis + AddedStride * Slot; }
// The filters lie inside their VSI's stride, so clearing from Added(Slot) up to Added(Slot + 1)
// removes them with the VSI.
uint32_t AddedFilter(uint32_t Slot, uint32_t Filter) { return Added(Slot) + AddedFilters + AddedFilterStride * Filter; }

// The slot of a VSI the PF added, or QorvAddedVsisPerPf.
uint32_t AddedSlot(const SimRegisterFile& R, uint32_t Pf, uint16_t Seid)
{
    const uint32_t seid = Seid & ~QorvSeidValid;
    const uint32_t first = QorvAddedVsiSeidBase + Pf * QorvAddedVsisPerPf;
    // The range is tested before the register is read, since seid - first is a slot number only
    // inside the range; below it, the unsigned difference would wrap.
    if (seid < first || seid >= first + QorvAddedVsisPerPf || (R.Get(Added(seid - first)) & Valid) == 0) {
        return QorvAddedVsisPerPf;
    }
    return seid - first;
}

// A VSI below one of the PF's VEBs or its port's MAC, with its properties block.
void AddVsi(OffloadCommand& C)
{
    const uint16_t uplink = Get16(C.D, 16);
    const uint32_t ports = std::max<uint32_t>(QorvBoard(C.Device.Session.Host, C.Device.Function).Ports, 1);
    // The uplink may be a VEB of this PF or the MAC of its port. This choice decides later whether
    // SimQorvBridgedVsiQueues lists the VSI.
    if (VebSlot(C.R(), C.Pf(), uplink) == QorvVebsPerPf && uplink != QorvMacSeidBase + C.Pf() % ports) {
        C.Retval = QorvRcNoEntry;
        return;
    }
    // All refusals come before the first register is set, so a refused command leaves no half-made
    // VSI behind.
    if (C.Buffer.size() < QORV_VSI_PROPERTIES_BYTES) {
        C.Retval = QorvRcInvalid;
        return;
    }
    uint32_t slot = 0;
    while (slot < QorvAddedVsisPerPf && (C.R().Get(Added(slot)) & Valid) != 0) {
        slot++;
    }
    if (slot == QorvAddedVsisPerPf) {
        C.Retval = QorvRcNoSpace;
        return;
    }
    // With C.D[20] = 3 and C.D[18] = 1 the register becomes 0x80010300.
    C.R().Set(Added(slot), Valid | uint32_t{C.D[20]} << 8 | uint32_t{C.D[18]} << 16);
    C.R().Set(Added(slot) + 4, uplink);
    const uint32_t used = C.R().Get(AddedCount) + 1;
    // The count must keep step with the valid bits: the frame lookups skip the slots altogether
    // while it is zero.
    C.R().Set(AddedCount, used);
    // The answer overwrites the fields that held the uplink, connection and VF, so it must come
    // after they were stored.
    Put16(C.D, 16, static_cast<uint16_t>(QorvAddedVsiSeidBase + C.Pf() * QorvAddedVsisPerPf + slot));
    Put16(C.D, 18, static_cast<uint16_t>(QorvAddedVsiNumberBase + C.Pf() * QorvAddedVsisPerPf + slot));
    Put16(C.D, 20, static_cast<uint16_t>(used));
    Put16(C.D, 22, static_cast<uint16_t>(QorvAddedVsisPerPf - used));
    C.Buffer.clear();
    C.Device.Session.Count("qorv.switch.vsis_added");
}

void DeleteAddedVsi(OffloadCommand& C, uint32_t Slot)
{
    // The whole stride is cleared, filters included; otherwise the next VSI in this slot would
    // inherit the old one's filters and receive its frames.
    for (uint32_t at = Added(Slot); at < Added(Slot + 1); at += 4) {
        C.R().Set(at, 0);
    }
    // The caller has already found the slot valid, so the VSI was counted and the count does not
    // drop below zero.
    C.R().Set(AddedCount, C.R().Get(AddedCount) - 1);
    C.Device.Session.Count("qorv.switch.vsis_deleted");
}

// Deletes one of the VSIs or VEBs the PF added (the elements the firmware made itself stay).
void DeleteElement(OffloadCommand& C)
{
    const uint16_t seid = Get16(C.D, 16);
    // The SEID is tried as an added VSI first and then as a VEB. An SEID that is neither, such as
    // the main VSI's, falls through to the refusal.
    if (const uint32_t added = AddedSlot(C.R(), C.Pf(), seid); added != QorvAddedVsisPerPf) {
        DeleteAddedVsi(C, added);
        return;
    }
    const uint32_t slot = VebSlot(C.R(), C.Pf(), seid);
    if (slot == QorvVebsPerPf) {
        C.Retval = seid == 0 ? QorvRcInvalid : QorvRcNoEntry;
        return;
    }
    C.R().Set(Vebs + 8 * slot, 0);
    C.R().Set(Vebs + 8 * slot + 4, 0);
    C.Device.Session.Count("qorv.switch.vebs_deleted");
}

// A tunnel port takes the first free filter; a port already taken or port 0 is refused.
void AddUdpTunnel(OffloadCommand& C)
{
    const uint16_t port = Get16(C.D, 16);
    const uint8_t type = C.D[21];
    uint32_t free = QorvUdpTunnels;
    for (uint32_t i = 0; i < QorvUdpTunnels; i++) {
        const uint32_t filter = C.R().Get(Tunnels + 4 * i);
        // Only the port is compared, so one port cannot be taken twice under different types. The
        // scan goes on past a free filter because a duplicate may lie behind it.
        if ((filter & Valid) != 0 && static_cast<uint16_t>(filter) == port) {
            C.Retval = QorvRcInvalid;
            return;
        }
        // Keeps the lowest free index; once one is found, later free filters do not replace it.
        free = (filter & Valid) == 0 && free == QorvUdpTunnels ? i : free;
    }
    if (port == 0 || free == QorvUdpTunnels) {
        C.Retval = port == 0 ? QorvRcInvalid : QorvRcNoSpace;
        return;
    }
    // Port 4789 (0x12B5) with type 1 is stored as 0x800112B5.
    C.R().Set(Tunnels + 4 * free, Valid | uint32_t{type} << TunnelTypeShift | port);
    // The index goes back to the caller because DelUdpTunnel finds the filter by index, not by
    // port.
    C.D[18] = static_cast<uint8_t>(free);
}

void DelUdpTunnel(OffloadCommand& C)
{
    const uint8_t index = C.D[18];
    // The index comes from the command, so its range is checked before it is used to form a
    // register address.
    if (index >= QorvUdpTunnels || (C.R().Get(Tunnels + 4 * index) & Valid) == 0) {
        C.Retval = QorvRcNoEntry;
        return;
    }
    C.R().Set(Tunnels + 4 * index, 0);
}

// The command's VSI must be the PF's main VSI.
bool OwnRssVsi(OffloadCommand& C)
{
    const uint16_t word = Get16(C.D, 16);
    // Both the valid bit and the number must fit. The refusal code is set here, so callers only
    // have to return on false.
    if ((word & QorvSeidValid) == 0 || (word & QorvRssVsiMask) != C.Pf()) {
        C.Retval = QorvRcNoEntry;
        return false;
    }
    return true;
}

uint32_t PfTableSize(const SimRegisterFile& R)
{
    return (R.Get(QORV_REG_RSS_CONTROL) & QORV_RSS_LARGE_TABLE) != 0 ? QORV_RSS_TABLE_LARGE : QORV_RSS_TABLE_SMALL;
}

// The key in force: the VSI's firmware key once set, else the PF's registers.
std::array<uint8_t, QORV_RSS_KEY_BYTES> KeyInForce(const SimRegisterFile& R)
{
    // One bit chooses the source of the whole key, so firmware and register dwords are never
    // mixed. The two sources differ in their register spacing.
    const bool own = (R.Get(FirmwareForms) & KeySet) != 0;
    std::array<uint8_t, QORV_RSS_KEY_BYTES> key{};
    for (uint32_t i = 0; i < QORV_RSS_KEY_DWORDS; i++) {
        Put32(key, 4 * i, R.Get(own ? VsiKey + 4 * i : QORV_REG_RSS_KEY + QORV_RSS_REGISTER_STEP * i));
    }
    return key;
}

void SetRssKey(OffloadCommand& C)
{
    if (!OwnRssVsi(C)) {
        return;
    }
    if (C.Buffer.size() < QORV_RSS_KEY_BYTES) {
        C.Retval = QorvRcInvalid;
        return;
    }
    for (uint32_t i = 0; i < QORV_RSS_KEY_DWORDS; i++) {
        C.R().Set(VsiKey + 4 * i, Get32(C.Buffer, 4 * i));
    }
    // The bit is set only after every dword is stored, and from then on KeyInForce ignores the
    // PF's key registers.
    C.R().Set(FirmwareForms, C.R().Get(FirmwareForms) | KeySet);
    C.Buffer.clear();
}

void GetRssKey(OffloadCommand& C)
{
    if (OwnRssVsi(C)) {
        const auto key = KeyInForce(C.R());
        const std::span<uint8_t> out = C.Reply(key.size());
        // The length comes from the span that Reply returned, not from the key, so a shorter span
        // is not overrun.
        std::copy_n(key.begin(), out.size(), out.begin());
    }
}

// A table entry: the PF's by its registers, the VSI's among the firmware's.
uint32_t LutRegister(bool Pf, uint32_t Entry)
{
    // Four entries share a register: entry 6 lies in the register of index 1, and LutEntry shifts
    // it down by 16 bits.
    return Pf ? QORV_REG_RSS_LUT + QORV_RSS_REGISTER_STEP * (Entry / 4) : VsiLut + 4 * (Entry / 4);
}

uint8_t LutEntry(const SimRegisterFile& R, bool Pf, uint32_t Entry)
{
    return static_cast<uint8_t>(R.Get(LutRegister(Pf, Entry)) >> 8 * (Entry % 4));
}

// The PF's table fills its registers; a VSI's table is the firmware's own. The buffer holds
// one byte per entry and must cover the whole table.
void SetRssLut(OffloadCommand& C)
{
    if (!OwnRssVsi(C)) {
        return;
    }
    const bool pf = (Get16(C.D, 18) & QorvRssPfTable) != 0;
    const uint32_t entries = pf ? PfTableSize(C.R()) : VsiLutEntries;
    // The needed size depends on the table chosen; for the PF's table it follows the size bit in
    // the RSS control register at the time of the command.
    if (C.Buffer.size() < entries) {
        C.Retval = QorvRcInvalid;
        return;
    }
    // Each step replaces a whole register of four entries, so no old entries need to be kept.
    for (uint32_t k = 0; k < entries / 4; k++) {
        C.R().Set(LutRegister(pf, 4 * k), Get32(C.Buffer, 4 * k));
    }
    if (!pf) {
        // Writing the PF's table leaves this bit alone, so a VSI table set earlier stays in force.
        C.R().Set(FirmwareForms, C.R().Get(FirmwareForms) | LutSet);
    }
    C.Buffer.clear();
}

void GetRssLut(OffloadCommand& C)
{
    if (!OwnRssVsi(C)) {
        return;
    }
    // The command chooses the table to read, which need not be the one in force for received
    // frames.
    const bool pf = (Get16(C.D, 18) & QorvRssPfTable) != 0;
    const std::span<uint8_t> out = C.Reply(pf ? PfTableSize(C.R()) : VsiLutEntries);
    for (uint32_t n = 0; n < out.size(); n++) {
        out[n] = LutEntry(C.R(), pf, n);
    }
}

// This table serves both the test for an offload opcode and the dispatch, so one new entry here
// makes a command known to both.
constexpr SimQorvCommandEntry Commands[] = {
    {QorvOpAddVsi, AddVsi},           {QorvOpAddVeb, AddVeb},           {QorvOpGetVebParameters, GetVebParameters},
    {QorvOpDeleteElement, DeleteElement}, {QorvOpAddUdpTunnel, AddUdpTunnel},
    {QorvOpDelUdpTunnel, DelUdpTunnel}, {QorvOpSetRssKey, SetRssKey},
    {QorvOpGetRssKey, GetRssKey},     {QorvOpSetRssLut, SetRssLut},
    {QorvOpGetRssLut, GetRssLut},     {QorvOpMessageToVf, SimQorvMessageToVf},
};

}  // namespace

bool SimQorvIsOffloadCommand(uint16_t Opcode) { return SimQorvFindCommand(Commands, Opcode) != nullptr; }

void SimQorvRunOffloadCommand(SimQorvDevice& Device, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer,
                              size_t Capacity, uint16_t& Retval)
{
    SimQorvRunFromTable(Commands, Device, Descriptor, Buffer, Capacity, Retval);
}

void SimQorvAppendVebs(const SimRegisterFile& Registers, uint32_t Pf, std::vector<QorvSwitchElementRecord>& Into)
{
    for (uint32_t slot = 0; slot < QorvVebsPerPf; slot++) {
        if ((Registers.Get(Vebs + 8 * slot) & Valid) == 0) {
            continue;
        }
        // The low half is the uplink and the high half the downlink, as AddVeb packed them.
        const uint32_t links = Registers.Get(Vebs + 8 * slot + 4);
        Into.push_back({QorvElementVeb, 1, VebSeid(Pf, slot), static_cast<uint16_t>(links),
                        static_cast<uint16_t>(links >> 16), {}, 0, 0, 0});
    }
}

bool SimQorvAddedVsiFilters(SimRegisterFile& Registers, uint32_t Pf, uint16_t Seid, bool Add,
                            std::span<const uint8_t> Elements, uint16_t Count, uint16_t& Retval)
{
    const uint32_t slot = AddedSlot(Registers, Pf, Seid);
    if (slot == QorvAddedVsisPerPf) {
        // Retval is left untouched here, so the caller can still answer for another kind of VSI.
        return false;
    }
    // The whole list is measured before the first element is applied, so a short buffer changes no
    // filter.
    if (Count == 0 || Elements.size() < size_t{Count} * QorvMacVlanElementSize) {
        Retval = QorvRcInvalid;
        return true;
    }
    for (uint16_t e = 0; e < Count; e++) {
        const std::span<const uint8_t> element = Elements.subspan(size_t{e} * QorvMacVlanElementSize, QorvMacVlanElementSize);
        const uint32_t low = Get32(element, 0);
        // The last two address bytes and the VLAN form one value to compare: an address ending in
        // 00:05 with VLAN 100 gives 0x00640500.
        const uint32_t high = uint32_t{Get16(element, 4)} | uint32_t{Get16(element, QorvMacVlanVlan)} << 16;
        uint32_t found = QorvAddedVsiFilters;
        uint32_t free = QorvAddedVsiFilters;
        for (uint32_t f = 0; f < QorvAddedVsiFilters; f++) {
            const uint32_t at = AddedFilter(slot, f);
            if (Registers.Get(at + 12) == 0) {
                free = std::min(free, f);
            } else if (Registers.Get(at) == low && Registers.Get(at + 4) == high) {
                found = f;
            }
        }
        // Adding an address and VLAN that are already there rewrites that filter's flags and queue
        // instead of taking a second one. Removing needs an exact match.
        const uint32_t target = Add ? (found != QorvAddedVsiFilters ? found : free) : found;
        if (target == QorvAddedVsiFilters) {
            Retval = Add ? QorvRcNoSpace : QorvRcNoEntry;
            // A failed element does not stop the others. Its code stays in Retval even when later
            // elements succeed.
            continue;
        }
        const uint32_t at = AddedFilter(slot, target);
        Registers.Set(at, Add ? low : 0);
        Registers.Set(at + 4, Add ? high : 0);
        Registers.Set(at + 8, Add ? uint32_t{Get16(element, QorvMacVlanFlags)} | uint32_t{Get16(element, QorvMacVlanQueue)} << 16 : 0);
        // This register alone tells a free filter from a used one. Removal zeroes all four, so the
        // next add can take the filter.
        Registers.Set(at + 12, Add ? Valid : 0);
    }
    return true;
}

std::optional<uint32_t> SimQorvAddedVsiQueue(const SimRegisterFile& Registers, std::span<const uint8_t> Frame)
{
    // The length check covers both MAC addresses, so the destination bytes can be read below.
    if (Registers.Get(AddedCount) == 0 || Frame.size() < 2 * MacBytes) {
        return std::nullopt;
    }
    const uint32_t low = Get32(Frame, 0);
    // The byte order must match the one used when the filter was stored, or no address would
    // compare equal.
    const uint16_t high = static_cast<uint16_t>(Frame[4] | Frame[5] << 8);
    const bool tagged = Frame.size() >= 16 && Frame[12] == 0x81 && Frame[13] == 0x00;
    // The mask drops the priority bits: a tag of 0x6064 gives VLAN 100. An untagged frame counts
    // as VLAN 0 and so matches filters stored with VLAN 0.
    const uint16_t vlan = tagged ? static_cast<uint16_t>((Frame[14] << 8 | Frame[15]) & 0xFFF) : 0;
    for (uint32_t slot = 0; slot < QorvAddedVsisPerPf; slot++) {
        if ((Registers.Get(Added(slot)) & Valid) == 0) {
            continue;
        }
        for (uint32_t f = 0; f < QorvAddedVsiFilters; f++) {
            const uint32_t at = AddedFilter(slot, f);
            const uint32_t filterHigh = Registers.Get(at + 4);
            const uint32_t flags = Registers.Get(at + 8);
            const bool anyVlan = (flags & (QorvMacVlanIgnoreVlan | QorvMacVlanIgnoreVlanMc)) != 0;
            if (Registers.Get(at + 12) != 0 && Registers.Get(at) == low && static_cast<uint16_t>(filterHigh) == high &&
                (anyVlan || (filterHigh >> 16) == vlan)) {
                // The first match wins, in slot order and then filter order, so a frame that fits
                // two added VSIs goes to the one in the lower slot.
                return flags >> 16;
            }
        }
    }
    return std::nullopt;
}

std::vector<uint32_t> SimQorvBridgedVsiQueues(const SimRegisterFile& Registers, uint32_t Pf)
{
    std::vector<uint32_t> queues;
    if (Registers.Get(AddedCount) == 0) {
        return queues;
    }
    for (uint32_t slot = 0; slot < QorvAddedVsisPerPf; slot++) {
        // A VSI attached straight to the port's MAC has an uplink that is no VEB, so it is skipped
        // along with free slots.
        if ((Registers.Get(Added(slot)) & Valid) == 0 ||
            VebSlot(Registers, Pf, static_cast<uint16_t>(Registers.Get(Added(slot) + 4))) == QorvVebsPerPf) {
            continue;
        }
        for (uint32_t f = 0; f < QorvAddedVsiFilters; f++) {
            // A VSI without a filter has no known queue and adds nothing to the list.
            if (Registers.Get(AddedFilter(slot, f) + 12) != 0) {
                queues.push_back(Registers.Get(AddedFilter(slot, f) + 8) >> 16);
                break;
            }
        }
    }
    return queues;
}

std::string SimQorvAddedElementsText(const SimRegisterFile& Registers)
{
    const uint32_t vebs = VebsUsed(Registers);
    const uint32_t vsis = Registers.Get(AddedCount);
    if (vebs == 0 && vsis == 0) {
        return {};
    }
    return "    switch: vebs " + std::to_string(vebs) + ", added vsis " + std::to_string(vsis) + "\n";
}

SimQorvRssChoice SimQorvRssChoose(const SimRegisterFile& Registers, uint32_t Pf, std::span<const uint8_t> Frame)
{
    uint8_t properties[QORV_VSI_PROPERTIES_BYTES] = {};
    SimQorvVsiProperties(Registers, Pf, properties);
    const uint16_t mapping = Get16(std::span<const uint8_t>(properties), QorvVsiQueueMapping);
    SimQorvRssChoice choice;
    // This is the answer for every frame that is not hashed; a hashed frame adds its table result
    // to it.
    choice.Queue = mapping & QorvQueueOffsetMask;
    const uint64_t enabled =
        uint64_t{Registers.Get(QORV_REG_HASH_ENABLE_HIGH)} << 32 | Registers.Get(QORV_REG_HASH_ENABLE_LOW);
    const SimQorvFrameClass frame = SimQorvClassify(Frame);
    // The class number selects one bit of the joined 64-bit mask: class 33, for instance, is bit 1
    // of the high register.
    if (!frame.Hashable || (enabled >> frame.HashBit & 1) == 0) {
        return choice;
    }
    // The frame's class alone decides: its ports join the input only for TCP.
    constexpr SimRssTypes Types = {RssTcp4, 1, RssIp4, 2, RssTcp6, 3, RssIp6, 5};
    // For TCP only the forms with ports are allowed, for other frames only those with addresses.
    // If neither IP version fits, Type is 0 and the frame stays unhashed.
    const SimRssInput input = SimRssInputOf(Frame, frame.Tcp ? RssTcp4 | RssTcp6 : RssIp4 | RssIp6, Types);
    if (input.Type == 0) {
        return choice;
    }
    choice.Hashed = true;
    const auto key = KeyInForce(Registers);
    choice.Hash = SimToeplitzHash(key, input.Bytes.data(), input.Length);
    const bool pf = (Registers.Get(FirmwareForms) & LutSet) == 0;
    const uint32_t entries = pf ? PfTableSize(Registers) : VsiLutEntries;
    // The mapping holds the queue count as a power of two, so a field of 3 means 8 queues and
    // queues - 1 works as a mask.
    const uint32_t queues = 1u << (mapping >> QorvQueueCountShift & QorvQueueCountMask);
    // With 64 entries, a hash ending in 0x45 picks entry 5. If that entry holds 11 and there are 8
    // queues, 11 & 7 = 3 is added to the first queue. The mask keeps a large table entry within
    // the mapping.
    choice.Queue += LutEntry(Registers, pf, choice.Hash & (entries - 1)) & (queues - 1);
    return choice;
}

uint16_t SimQorvVxlanPort(const SimRegisterFile& Registers)
{
    for (uint32_t i = 0; i < QorvUdpTunnels; i++) {
        const uint32_t filter = Registers.Get(Tunnels + 4 * i);
        // The mask cuts the valid bit off the type. If several VXLAN filters exist, the one with
        // the lowest index gives the port.
        if ((filter & Valid) != 0 && (filter >> TunnelTypeShift & 0xFF) == QorvUdpTunnelVxlan) {
            return static_cast<uint16_t>(filter);
        }
    }
    return 0;
}

}  // namespace sim
