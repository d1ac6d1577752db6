// The simulated module-5 switch: the firmware's MAC address, VSI, MAC-VLAN and cloud filter
// and promiscuous commands over each PF's main VSI kept among the function's registers, and
// the VSI's part in a frame's way out (port VLAN insert) and in (filters and their queues,
// tunnels, promiscuity).
#include "sim/qorv/qorv_switch.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

#include "sim/core/frame_fields.h"
#include "sim/core/le_fields.h"
#include "sim/qorv/qorv_command_table.h"
#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_hardware.h"
#include "sim/qorv/qorv_hardware_lan.h"
#include "sim/qorv/qorv_hardware_offload.h"
#include "sim/qorv/qorv_hardware_switch.h"
#include "sim/qorv/qorv_offload.h"
#include "sim/sim_host.h"

namespace sim {

namespace {

using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;

// Per main VSI (by PF): the properties block, the promiscuous flags (bit 31: set once,
// else the firmware's default of broadcast), the filter count (bit 31: the table is
// written; until then it holds the firmware's one station filter), then the filters of
// four registers each (address low, address high | VLAN << 16, flags, queue).
constexpr uint32_t VsiBase = 0xFFD00000;
// The eight strides end at 0xFFD10000, below CloudBase, so a larger stride or more main VSIs must
// still leave that gap.
constexpr uint32_t VsiStride = 0x2000;
// The properties block occupies the registers below this offset, so it may not grow past 0x80
// bytes without running into the promiscuous word.
constexpr uint32_t VsiPromisc = 0x80;
constexpr uint32_t VsiFilterCount = 0x84;
constexpr uint32_t VsiFilters = 0x100;
// Per main VSI its cloud filters of eight registers each: outer MAC low, high; inner MAC
// low, high | inner VLAN << 16; flags | queue << 16; tenant; valid.
constexpr uint32_t CloudBase = 0xFFD18000;
constexpr uint32_t CloudStride = 0x400;
constexpr uint32_t CloudFilterStride = 32;
// 0x400 / 32 gives 32 cloud filters per main VSI.
constexpr uint32_t CloudCapacity = CloudStride / CloudFilterStride;
constexpr uint32_t FilterStride = 16;
// (0x2000 - 0x100) / 16 gives 496 MAC-VLAN filters per main VSI.
constexpr uint32_t FilterCapacity = (VsiStride - VsiFilters) / FilterStride;
constexpr uint32_t PromiscSet = 0x80000000;
constexpr uint32_t FiltersWritten = 0x80000000;
constexpr uint16_t PerfectMatch = 0x1;
// Also serves as the "no such VSI" result of OwnVsi, since real indices run from 0 to 7.
constexpr uint32_t MainVsis = 8;
constexpr uint32_t PortParameters = 0xFFD1F000;  // the last port-parameters command: flags | bad-frame VSI << 16
constexpr size_t MacBytes = 6;
constexpr size_t EthertypeAt = 12;
constexpr uint16_t VlanEthertype = 0x8100;

uint32_t Vsi(uint32_t Pf) { return VsiBase + Pf * VsiStride; }

struct Filter {
    uint8_t Mac[MacBytes];
    uint16_t Vlan;
    uint16_t Flags;
    uint16_t Queue;
};

// Mirrors WriteFilter, so the two must change together. On a little-endian host 02:00:00:00:00:05
// with VLAN 100 is held as low 0x00000002 and high 0x00640500.
Filter ReadFilter(const SimRegisterFile& R, uint32_t Pf, uint32_t Index)
{
    const uint32_t at = Vsi(Pf) + VsiFilters + Index * FilterStride;
    const uint32_t low = R.Get(at);
    const uint32_t high = R.Get(at + 4);
    Filter f{};
    std::memcpy(f.Mac, &low, 4);
    f.Mac[4] = static_cast<uint8_t>(high);
    f.Mac[5] = static_cast<uint8_t>(high >> 8);
    f.Vlan = static_cast<uint16_t>(high >> 16);
    f.Flags = static_cast<uint16_t>(R.Get(at + 8));
    f.Queue = static_cast<uint16_t>(R.Get(at + 12));
    return f;
}

void WriteFilter(SimRegisterFile& R, uint32_t Pf, uint32_t Index, const Filter& F)
{
    const uint32_t at = Vsi(Pf) + VsiFilters + Index * FilterStride;
    uint32_t low = 0;
    std::memcpy(&low, F.Mac, 4);
    R.Set(at, low);
    R.Set(at + 4, uint32_t{F.Mac[4]} | uint32_t{F.Mac[5]} << 8 | uint32_t{F.Vlan} << 16);
    R.Set(at + 8, F.Flags);
    R.Set(at + 12, F.Queue);
}

bool IgnoresVlan(uint16_t Flags) { return (Flags & (QorvMacVlanIgnoreVlan | QorvMacVlanIgnoreVlanMc)) != 0; }

// The same filter: address and VLAN (any VLAN for a filter that ignores it).
bool SameFilter(const Filter& A, const Filter& B)
{
    // Two filters of one address stay distinct when just one of them ignores the VLAN. The queue
    // and the remaining flag bits are not compared, so a filter cannot be told apart by where it
    // steers.
    return std::equal(std::begin(A.Mac), std::end(A.Mac), std::begin(B.Mac)) &&
           (IgnoresVlan(A.Flags) == IgnoresVlan(B.Flags)) && (IgnoresVlan(A.Flags) || A.Vlan == B.Vlan);
}

uint16_t Promisc(const SimRegisterFile& R, uint32_t Pf)
{
    const uint32_t value = R.Get(Vsi(Pf) + VsiPromisc);
    // The marker bit separates "set to no modes" from "never set": 0x80000000 yields 0, while an
    // untouched register yields the broadcast default.
    return (value & PromiscSet) != 0 ? static_cast<uint16_t>(value) : QorvPromiscBroadcast;
}

// The main VSI a command names (its PF), or MainVsis when it is none of this function's.
uint32_t OwnVsi(const SimQorvDevice& Device, uint16_t Seid)
{
    // The mask keeps the index within the eight main VSIs, so a match can never be mistaken for
    // MainVsis.
    const uint32_t pf = Device.Function.Function & 7;
    return (Seid & ~QorvSeidValid) == QorvVsiSeidBase + pf ? pf : MainVsis;
}

bool StationAddress(const SimFunction& Function, uint8_t* Mac)
{
    unsigned b[MacBytes] = {};
    // Mac is written only after all six parts have parsed, so on failure the caller's bytes are
    // left as they were.
    if (std::sscanf(Function.Mac.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6) {
        return false;
    }
    for (size_t i = 0; i < MacBytes; i++) {
        Mac[i] = static_cast<uint8_t>(b[i]);
    }
    return true;
}

// The filters of the PF's main VSI; the firmware's station filter is written into a
// table not written before.
uint32_t FilterCount(SimRegisterFile& R, const SimFunction& Function, uint32_t Pf)
{
    // The stored count is usable only with its marker bit. Without it the table is still implicit,
    // and the station filter has to become a real entry before a command can search, extend or
    // remove from it.
    const uint32_t value = R.Get(Vsi(Pf) + VsiFilterCount);
    if ((value & FiltersWritten) != 0) {
        return value & ~FiltersWritten;
    }
    Filter station{};
    if (!StationAddress(Function, station.Mac)) {
        // With no readable station address there is nothing to seed, and the table is not marked
        // here.
        return 0;
    }
    // The VLAN stays 0 from the initialisation, so in ClaimOf this entry does not by itself turn
    // VLAN pruning on.
    station.Flags = PerfectMatch;
    WriteFilter(R, Pf, 0, station);
    R.Set(Vsi(Pf) + VsiFilterCount, FiltersWritten | 1);
    return 1;
}

using SwitchCommand = SimQorvCommand;

void MacAddressRead(SwitchCommand& C)
{
    uint8_t mac[MacBytes] = {};
    if (C.Capacity < QorvMacReadSize || !StationAddress(C.Device.Function, mac)) {
        // The capacity is judged first, so a buffer that is too small reports QorvRcInvalid even
        // when the station address is unreadable as well.
        C.Retval = C.Capacity < QorvMacReadSize ? QorvRcInvalid : QorvRcNoEntry;
        return;
    }
    // The reply is zeroed before the station address goes in twice, as LAN and as port address.
    // The valid word below flags just those two, and the rest of the reply reads as zero.
    C.Buffer.assign(QorvMacReadSize, 0);
    std::copy(std::begin(mac), std::end(mac), C.Buffer.begin());
    std::copy(std::begin(mac), std::end(mac), C.Buffer.begin() + QorvMacReadPortAddress);
    Put16(C.D, SimDescDatalen, static_cast<uint16_t>(QorvMacReadSize));
    Put16(C.D, 16, QorvMacReadLanValid | QorvMacReadPortValid);
}

// The sections the valid-sections word names are taken from the buffer.
void UpdateVsiParameters(SwitchCommand& C)
{
    const uint32_t pf = OwnVsi(C.Device, Get16(C.D, 16));
    // The size check covers the whole block, whichever sections are flagged, so the copies below
    // cannot run past the buffer.
    if (pf == MainVsis || C.Buffer.size() < QORV_VSI_PROPERTIES_BYTES) {
        C.Retval = pf == MainVsis ? QorvRcNoEntry : QorvRcInvalid;
        return;
    }
    SimRegisterFile& r = C.Device.Registers;
    uint8_t properties[QORV_VSI_PROPERTIES_BYTES];
    // Starts from the stored block, so sections the command does not flag are written back
    // unchanged.
    SimQorvVsiProperties(r, pf, properties);
    const uint16_t sections = Get16(C.Buffer, QorvVsiValidSections);
    // Copies between equal offsets of the command's block and the stored one, and does nothing for
    // a section whose bit is clear.
    auto take = [&](uint16_t Section, size_t From, size_t Length) {
        if ((sections & Section) != 0) {
            std::copy_n(C.Buffer.begin() + static_cast<std::ptrdiff_t>(From), Length, properties + From);
        }
    };
    take(QorvVsiSectionSwitch, QorvVsiSwitchWord, 2);
    take(QorvVsiSectionSecurity, QorvVsiSecurityFlags, 1);
    // The VLAN section covers two separate fields, the port VLAN and its mode flags, hence two
    // copies under one bit.
    take(QorvVsiSectionVlan, QorvVsiPvid, 2);
    take(QorvVsiSectionVlan, QorvVsiPvlanFlags, 1);
    take(QorvVsiSectionQueueMapping, QorvVsiQueueMapping, QorvVsiQueueMappingBytes);
    for (uint32_t word = 0; word < QORV_VSI_PROPERTIES_BYTES / 4; word++) {
        r.Set(Vsi(pf) + 4 * word, Get32(std::span<const uint8_t>(properties), 4 * word));
    }
    C.Buffer.clear();
    C.Device.Session.Count("qorv.switch.vsi_updates");
}

void ChangeFilters(SwitchCommand& C, bool Add)
{
    const uint16_t count = Get16(C.D, 16);
    const uint32_t pf = OwnVsi(C.Device, Get16(C.D, 18));
    // An identifier other than this function's main VSI is first offered to
    // SimQorvAddedVsiFilters. When that returns true it has dealt with the command, and its Retval
    // stands.
    if (pf == MainVsis && SimQorvAddedVsiFilters(C.Device.Registers, C.Device.Function.Function & 7, Get16(C.D, 18), Add,
                                                 C.Buffer, count, C.Retval)) {
        C.Buffer.clear();
        return;
    }
    if (pf == MainVsis || count == 0 || C.Buffer.size() < size_t{count} * QorvMacVlanElementSize) {
        C.Retval = pf == MainVsis ? QorvRcNoEntry : QorvRcInvalid;
        return;
    }
    SimRegisterFile& r = C.Device.Registers;
    // Must come before the search: it turns the implicit station filter into entry 0, so that a
    // removal can find it and an add of the same address does not duplicate it.
    uint32_t filters = FilterCount(r, C.Device.Function, pf);
    for (uint16_t e = 0; e < count; e++) {
        const uint8_t* element = C.Buffer.data() + size_t{e} * QorvMacVlanElementSize;
        Filter wanted{};
        std::memcpy(wanted.Mac, element, MacBytes);
        wanted.Vlan = static_cast<uint16_t>(element[QorvMacVlanVlan] | element[QorvMacVlanVlan + 1] << 8);
        wanted.Flags = static_cast<uint16_t>(element[QorvMacVlanFlags] | element[QorvMacVlanFlags + 1] << 8);
        wanted.Queue = static_cast<uint16_t>(element[QorvMacVlanQueue] | element[QorvMacVlanQueue + 1] << 8);
        uint32_t found = 0;
        // Ending with found == filters means no entry matches. An add that does find a match falls
        // through the branches below, leaving the held entry, its queue included, and Retval as
        // they are.
        while (found < filters && !SameFilter(ReadFilter(r, pf, found), wanted)) {
            found++;
        }
        if (Add && found == filters) {
            // A full table ends the command, but the elements added before this one stay, because
            // the count is still stored after the loop.
            if (filters == FilterCapacity) {
                C.Retval = QorvRcNoSpace;
                break;
            }
            WriteFilter(r, pf, filters++, wanted);
        } else if (!Add && found == filters) {
            C.Retval = QorvRcNoEntry;  // the others are still removed
        } else if (!Add) {
            // The last entry fills the hole so the table stays dense, which the count-based scans
            // rely on. Removing entry 0 of three moves entry 2 into 0, clears slot 2 and leaves
            // two. The copy has to precede the clearing, and it is harmless when the removed entry
            // is itself the last.
            WriteFilter(r, pf, found, ReadFilter(r, pf, filters - 1));
            WriteFilter(r, pf, --filters, Filter{});
        }
    }
    // The marker is stored even for a count of 0. Without it the next FilterCount would take an
    // emptied table for an untouched one and bring the station filter back.
    r.Set(Vsi(pf) + VsiFilterCount, FiltersWritten | filters);
    C.Buffer.clear();
}

void AddMacVlan(SwitchCommand& C) { ChangeFilters(C, true); }
void RemoveMacVlan(SwitchCommand& C) { ChangeFilters(C, false); }

// A cloud filter's register: its slot's base plus 4 x word.
enum CloudWord : uint32_t { OuterLow, OuterHigh, InnerLow, InnerHighVlan, FlagsQueue, Tenant, CloudWords, Held = CloudWords };
// Word 5 of slot 2 for PF 1 lies at 0xFFD18000 + 0x400 + 0x40 + 0x14 = 0xFFD18454. Passing
// CloudCapacity as the slot gives the start of the next PF's filters, which the reset uses as its
// end.
uint32_t Cloud(uint32_t Pf, uint32_t Slot, uint32_t Word = OuterLow)
{
    return CloudBase + Pf * CloudStride + Slot * CloudFilterStride + 4 * Word;
}

// Looks at the type bits alone, so the tunnel and queue flags in the same word do not matter. Null
// means the type is not in the table.
const QorvCloudMatchType* MatchType(uint16_t Flags)
{
    for (const QorvCloudMatchType& type : QorvCloudMatchTypes) {
        if (type.Type == (Flags & QorvCloudTypeMask)) {
            return &type;
        }
    }
    return nullptr;
}

// An element's fields as a filter's words hold them.
std::array<uint32_t, CloudWords> CloudFields(std::span<const uint8_t> Element)
{
    // The order must follow CloudWord, because ChangeCloudFilters copies and compares these by
    // index.
    return {Get32(Element, QorvCloudOuterMac),
            Get16(Element, QorvCloudOuterMac + 4),
            Get32(Element, QorvCloudInnerMac),
            uint32_t{Get16(Element, QorvCloudInnerMac + 4)} | uint32_t{Get16(Element, QorvCloudInnerVlan)} << 16,
            uint32_t{Get16(Element, QorvCloudFlags)} | uint32_t{Get16(Element, QorvCloudQueue)} << 16,
            Get32(Element, QorvCloudTenant)};
}

// Each element added holds a filter of the VSI (of a known match type, else the command is
// refused); a removal takes one filter of the same fields away, and names the elements it
// found none for.
void ChangeCloudFilters(SwitchCommand& C, bool Add)
{
    // Counts commands rather than elements, and does so before the checks, so refused commands are
    // included.
    C.Device.Session.Count(Add ? "qorv.switch.cloud_filter_adds" : "qorv.switch.cloud_filter_removals");
    const uint32_t count = C.D[QorvCloudFilterCount];
    const uint32_t pf = OwnVsi(C.Device, Get16(C.D, QorvCloudFilterSeid));
    // A big-buffer command spaces its elements twice as far apart, while CloudFields reads the
    // same offsets from each.
    const size_t element = QorvCloudFilterElementSize * (C.D[QorvCloudFilterBigBuffer] != 0 ? 2 : 1);
    if (pf == MainVsis || count == 0 || C.Buffer.size() < count * element) {
        C.Retval = pf == MainVsis ? QorvRcNoEntry : QorvRcInvalid;
        return;
    }
    SimRegisterFile& r = C.Device.Registers;
    for (uint32_t e = 0; e < count; e++) {
        const auto fields = CloudFields(std::span<const uint8_t>(C.Buffer).subspan(e * element, element));
        // An unknown type stops the command here, but filters added from earlier elements remain.
        if (Add && MatchType(static_cast<uint16_t>(fields[FlagsQueue])) == nullptr) {
            C.Retval = QorvRcInvalid;
            break;
        }
        uint32_t slot = 0;
        // For an add, a slot is wanted when it is free, and a held one never is, so adding the
        // same element twice takes two slots. For a removal, a held slot is wanted when its six
        // words all agree, queue included, so each such duplicate needs a removal of its own.
        const auto wanted = [&](uint32_t At) {
            if (r.Get(Cloud(pf, At, Held)) == 0) {
                return Add;
            }
            bool same = !Add;
            for (uint32_t w = 0; w < CloudWords && same; w++) {
                same = r.Get(Cloud(pf, At, w)) == fields[w];
            }
            return same;
        };
        while (slot < CloudCapacity && !wanted(slot)) {
            slot++;
        }
        if (slot == CloudCapacity) {
            // The remaining elements are still tried, and Retval keeps the code of the last one
            // that failed.
            C.Retval = Add ? QorvRcNoSpace : QorvRcNoEntry;
            continue;
        }
        // Slots are freed in place without moving others, so holes can appear between held
        // filters. Scans must therefore test Held in each slot instead of stopping at the first
        // free one.
        for (uint32_t w = 0; w < CloudWords; w++) {
            r.Set(Cloud(pf, slot, w), Add ? fields[w] : 0);
        }
        r.Set(Cloud(pf, slot, Held), Add ? 1 : 0);
    }
    C.Buffer.clear();
}

void AddCloudFilters(SwitchCommand& C) { ChangeCloudFilters(C, true); }
void RemoveCloudFilters(SwitchCommand& C) { ChangeCloudFilters(C, false); }

void SetPromiscuous(SwitchCommand& C)
{
    const uint32_t pf = OwnVsi(C.Device, Get16(C.D, 20));
    if (pf == MainVsis) {
        C.Retval = QorvRcNoEntry;
        return;
    }
    const uint16_t flags = Get16(C.D, 16);
    const uint16_t valid = Get16(C.D, 18);
    // Only bits named in valid change. With 0x10 in force, valid 0x3 and flags 0x1 give 0x11. A
    // first command merges with the broadcast default, so broadcast survives unless valid names
    // it.
    const uint16_t now = static_cast<uint16_t>((Promisc(C.Device.Registers, pf) & ~valid) | (flags & valid));
    C.Device.Registers.Set(Vsi(pf) + VsiPromisc, PromiscSet | now);
}

void SetPortParameters(SwitchCommand& C)
{
    C.Device.Registers.Set(PortParameters, uint32_t{Get16(C.D, 16)} | uint32_t{Get16(C.D, 18)} << 16);
}

// The MAC takes frames up to the configured size.
void SetMacConfig(SwitchCommand& C)
{
    const uint16_t largest = Get16(C.D, 16);
    if (largest == 0) {
        C.Retval = QorvRcInvalid;
        return;
    }
    SimRegisterFile& r = C.Device.Registers;
    // The size goes in the upper half and the lower half is preserved: 9728 (0x2600) makes the
    // register 0x2600 followed by its old low 16 bits.
    r.Set(QORV_REG_MAX_FRAME, (r.Get(QORV_REG_MAX_FRAME) & 0xFFFF) | uint32_t{largest} << 16);
}

// Both the opcode test and the dispatcher use this table, so an entry added here is at once
// recognised and run.
constexpr SimQorvCommandEntry Commands[] = {
    {QorvOpMacAddressRead, MacAddressRead}, {QorvOpUpdateVsiParameters, UpdateVsiParameters},
    {QorvOpAddMacVlan, AddMacVlan},         {QorvOpRemoveMacVlan, RemoveMacVlan},
    {QorvOpSetPromiscuous, SetPromiscuous}, {QorvOpSetPortParameters, SetPortParameters},
    {QorvOpSetMacConfig, SetMacConfig},     {QorvOpAddCloudFilters, AddCloudFilters},
    {QorvOpRemoveCloudFilters, RemoveCloudFilters},
};

// The frame's VLAN (0 untagged).
uint16_t FrameVlan(std::span<const uint8_t> Frame)
{
    // Sixteen bytes are needed to hold two addresses, the tag's ethertype and its VLAN word. A
    // shorter frame counts as untagged.
    if (Frame.size() < EthertypeAt + 4 || (Frame[EthertypeAt] << 8 | Frame[EthertypeAt + 1]) != VlanEthertype) {
        return 0;
    }
    // Drops the priority bits: a VLAN word of 0x6064 gives VLAN 0x064, which is 100. A tag
    // carrying VLAN 0 is thus indistinguishable from no tag.
    return static_cast<uint16_t>((Frame[EthertypeAt + 2] << 8 | Frame[EthertypeAt + 3]) & 0xFFF);
}

// What among the VSI's addresses claims a frame: a MAC-VLAN filter of its address and VLAN
// (with the queue it steers to, when it names one), else the station address: untagged
// frames, and those of the default VLAN until the VSI prunes by VLAN (while a filter names
// a VLAN, or it inserts a port VLAN).
struct Claim {
    bool Claimed = false;
    std::optional<uint32_t> Queue;
};

Claim ClaimOf(const SimRegisterFile& Registers, const SimFunction& Function, uint32_t Pf, std::span<const uint8_t> Frame)
{
    if (Frame.size() < MacBytes) {
        return {};
    }
    const uint16_t vlan = FrameVlan(Frame);
    // The registers are const here, so the station filter is not seeded as in FilterCount. An
    // unwritten table skips the loop and leaves the station check below to claim the frame.
    const uint32_t count = Registers.Get(Vsi(Pf) + VsiFilterCount);
    bool pruning = (Registers.Get(Vsi(Pf) + QorvVsiPvlanFlags) & QorvPvlanInsertPvid) != 0;
    for (uint32_t i = 0; (count & FiltersWritten) != 0 && i < (count & ~FiltersWritten); i++) {
        const Filter f = ReadFilter(Registers, Pf, i);
        // Collected before the match test on each entry. When no filter matches, the loop has seen
        // the whole table, so pruning is complete by the time the station check uses it.
        pruning = pruning || (!IgnoresVlan(f.Flags) && f.Vlan != 0);
        if (std::equal(std::begin(f.Mac), std::end(f.Mac), Frame.begin()) && (IgnoresVlan(f.Flags) || f.Vlan == vlan)) {
            // The first matching entry decides the queue, so table order matters when a
            // VLAN-specific and a VLAN-ignoring filter share an address.
            Claim claim{true, std::nullopt};
            if ((f.Flags & QorvMacVlanToQueue) != 0) {
                claim.Queue = f.Queue;
            }
            return claim;
        }
    }
    // The port's own address takes untagged frames to the PF whatever the MAC/VLAN table
    // holds, so a PF that took the firmware's station entry out still gets the frames sent
    // to it; any other VLAN needs a filter of its own.
    uint8_t station[MacBytes] = {};
    // With a single filter for VLAN 100 present, a frame to the station address tagged with the
    // default VLAN is no longer taken here, while an untagged one still is.
    if ((vlan == 0 || (vlan == QorvDefaultVlan && !pruning)) && StationAddress(Function, station) &&
        std::equal(std::begin(station), std::end(station), Frame.begin())) {
        return {true, std::nullopt};
    }
    return {};
}

}  // namespace

bool SimQorvIsSwitchCommand(uint16_t Opcode) { return SimQorvFindCommand(Commands, Opcode) != nullptr; }

void SimQorvRunSwitchCommand(SimQorvDevice& Device, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer,
                             size_t Capacity, uint16_t& Retval)
{
    SimQorvRunFromTable(Commands, Device, Descriptor, Buffer, Capacity, Retval);
}

void SimQorvVsiProperties(const SimRegisterFile& Registers, uint32_t Pf, std::span<uint8_t> Into)
{
    // Rounds down to whole registers: a 10-byte span gets 8 bytes and its last two stay untouched.
    const size_t words = std::min<size_t>(Into.size(), QORV_VSI_PROPERTIES_BYTES) / 4;
    for (size_t word = 0; word < words; word++) {
        Put32(Into, 4 * word, Registers.Get(Vsi(Pf) + 4 * static_cast<uint32_t>(word)));
    }
}

void SimQorvVsiResetFilters(SimRegisterFile& Registers, uint32_t Pf)
{
    // Runs from the promiscuous word to the next PF's block, taking the filter count and the
    // filters with it. Clearing the two marker bits is what restores the defaults, as Promisc then
    // reports broadcast and FilterCount seeds the station filter again.
    Registers.Clear(Vsi(Pf) + VsiPromisc, Vsi(Pf + 1));
    Registers.Clear(Cloud(Pf, 0), Cloud(Pf, CloudCapacity));
}

bool SimQorvVsiLoopback(const SimRegisterFile& Registers, uint32_t Pf)
{
    static_assert(QorvVsiSwitchWord == 2, "the switch word is the high half of the block's first register");
    constexpr uint32_t both = QorvVsiSwitchVebLoopback | QorvVsiSwitchAllowLoopback;
    // The shift binds tighter than the mask, so the switch word is moved down first. One loopback
    // bit alone is not enough.
    return (Registers.Get(Vsi(Pf)) >> 16 & both) == both;
}

void SimQorvVsiTransmit(const SimRegisterFile& Registers, uint32_t Pf, std::vector<uint8_t>& Frame)
{
    // The block is stored as registers at multiples of four, so reading a field directly by its
    // offset relies on that field beginning a register.
    const uint32_t vlanWord = Registers.Get(Vsi(Pf) + QorvVsiPvid);
    const uint32_t pvlanWord = Registers.Get(Vsi(Pf) + QorvVsiPvlanFlags);
    // A frame that already carries a nonzero VLAN keeps its own tag, and one too short for both
    // addresses is left alone.
    if ((pvlanWord & QorvPvlanInsertPvid) == 0 || Frame.size() < EthertypeAt || FrameVlan(Frame) != 0) {
        return;
    }
    const uint16_t pvid = static_cast<uint16_t>(vlanWord);
    const uint8_t tag[] = {0x81, 0x00, static_cast<uint8_t>(pvid >> 8), static_cast<uint8_t>(pvid)};
    // The tag goes between the source address and the old ethertype. A port VLAN word of 0x0064
    // puts 81 00 00 64 at bytes 12 to 15 and moves the old ethertype to byte 16.
    Frame.insert(Frame.begin() + EthertypeAt, std::begin(tag), std::end(tag));
}

bool SimQorvVsiKeepsTag(const SimRegisterFile& Registers, uint32_t Pf)
{
    return (Registers.Get(Vsi(Pf) + QorvVsiPvlanFlags) & QorvPvlanTagMode) == QorvPvlanTagKept;
}

bool SimQorvVsiAccepts(const SimRegisterFile& Registers, const SimFunction& Function, uint32_t Pf,
                       std::span<const uint8_t> Frame)
{
    if (Frame.size() < MacBytes) {
        return false;
    }
    const uint16_t promisc = Promisc(Registers, Pf);
    const bool broadcast = std::all_of(Frame.begin(), Frame.begin() + MacBytes, [](uint8_t B) { return B == 0xFF; });
    // Broadcast has to be settled before multicast because its first byte also has the group bit
    // set. With the broadcast mode off the frame is refused, whatever the multicast mode or the
    // filters say.
    if (broadcast) {
        return (promisc & QorvPromiscBroadcast) != 0;
    }
    const bool multicast = (Frame[0] & 1) != 0;
    // The matching promiscuous mode takes the frame without a filter lookup. Otherwise the
    // decision falls to the VSI's addresses, for multicast as well as unicast.
    if ((promisc & (multicast ? QorvPromiscMulticast : QorvPromiscUnicast)) != 0) {
        return true;
    }
    return SimQorvVsiClaims(Registers, Function, Pf, Frame);
}

std::optional<uint32_t> SimQorvVsiFilterQueue(const SimRegisterFile& Registers, const SimFunction& Function, uint32_t Pf,
                                              std::span<const uint8_t> Frame)
{
    // An empty result covers both a claim without a queue and no claim at all; SimQorvVsiClaims
    // tells the two apart.
    return ClaimOf(Registers, Function, Pf, Frame).Queue;
}

bool SimQorvVsiClaims(const SimRegisterFile& Registers, const SimFunction& Function, uint32_t Pf,
                      std::span<const uint8_t> Frame)
{
    return ClaimOf(Registers, Function, Pf, Frame).Claimed;
}

SimQorvCloudMatch SimQorvCloudFilterMatch(const SimRegisterFile& Registers, uint32_t Pf, std::span<const uint8_t> Frame,
                                          uint16_t VxlanPort)
{
    if (Frame.size() < EthertypeAt + 2) {
        return {};
    }
    const SimTunnelView tunnel = SimParseTunnel(Frame, SimParseFrame(Frame), VxlanPort);
    if (tunnel.Kind == SimTunnelKind::None) {
        return {};
    }
    // From here the inner frame has its own view, so that inner address and VLAN are compared
    // separately from the outer ones.
    const std::span<const uint8_t> inner = Frame.subspan(tunnel.Inner);
    const SimFrameView innerView = SimParseFrame(inner);
    for (uint32_t slot = 0; slot < CloudCapacity; slot++) {
        const auto word = [&](uint32_t Word) { return Registers.Get(Cloud(Pf, slot, Word)); };
        if (word(Held) == 0) {
            continue;
        }
        const uint32_t flags = word(FlagsQueue);
        const QorvCloudMatchType* type = MatchType(static_cast<uint16_t>(flags));
        const auto named = static_cast<QorvCloudTunnel>(flags >> QorvCloudTunnelShift & QorvCloudTunnelMask);
        // A filter naming VXLAN or NVGRE passes over frames of the other kind. Any other tunnel
        // value places no limit on the kind.
        if (type == nullptr || (named == QorvCloudTunnel::Vxlan && tunnel.Kind != SimTunnelKind::Vxlan) ||
            (named == QorvCloudTunnel::Nvgre && tunnel.Kind != SimTunnelKind::Nvgre)) {
            continue;
        }
        const auto mac = [&](uint32_t Low, std::span<const uint8_t> Bytes) {
            // Depends on each high word directly following its low word in CloudWord. The mask
            // drops the inner VLAN that shares the inner address's high word.
            return word(Low) == Get32(Bytes, 0) && (word(Low + 1) & 0xFFFF) == Get16(Bytes, 4);
        };
        const uint32_t tenant = word(Tenant);
        // The network identifier sits at a different place in the tenant word for NVGRE, so it is
        // brought to the low bits before being compared with the frame's.
        const uint32_t vni = named == QorvCloudTunnel::Nvgre ? tenant >> QorvCloudNvgreTenantShift : tenant & 0xFFFFFF;
        // Each field counts only if the filter's match type names it, so values stored in the
        // others cannot prevent a match. The lowest matching slot wins.
        if ((type->OuterMac && !mac(OuterLow, Frame)) || (type->InnerMac && !mac(InnerLow, inner)) ||
            (type->InnerVlan && (word(InnerHighVlan) >> 16 & 0xFFF) != innerView.Vlan) ||
            (type->Tenant && vni != tunnel.Vni)) {
            continue;
        }
        SimQorvCloudMatch match;
        match.Matched = true;
        if ((flags & QorvCloudToQueue) != 0) {
            match.Queue = flags >> 16;
        }
        return match;
    }
    return {};
}

void SimQorvCountTraffic(SimRegisterFile& Registers, uint32_t Port, uint32_t Vsi, bool Transmit,
                         std::span<const uint8_t> Frame)
{
    auto add = [&](uint32_t Offset, uint64_t Amount) {
        // A counter is a 32-bit low register with 8 more bits in the next one. Adding 1 to
        // 0xFF:FFFFFFFF gives 2^40, of which both registers keep 0.
        const uint64_t value = (Registers.Get(Offset) | uint64_t{Registers.Get(Offset + 4) & 0xFF} << 32) + Amount;
        Registers.Set(Offset, static_cast<uint32_t>(value));
        Registers.Set(Offset + 4, static_cast<uint32_t>(value >> 32) & 0xFF);
    };
    const bool broadcast = Frame.size() >= MacBytes &&
                           std::all_of(Frame.begin(), Frame.begin() + MacBytes, [](uint8_t B) { return B == 0xFF; });
    // Indexes the packet counters: 0 unicast, 1 multicast, 2 broadcast. Broadcast is tested first
    // because it has the group bit too, and an empty frame counts as unicast.
    const size_t kind = broadcast ? 2 : !Frame.empty() && (Frame[0] & 1) != 0 ? 1 : 0;
    // Each frame is counted twice, for the port and for the VSI. Instances of a counter lie 8
    // bytes apart, one low and high register pair each; Vsi here is the parameter, not the address
    // helper.
    for (const auto& [counters, base] : {std::pair{Transmit ? QorvPortTx : QorvPortRx, 8 * Port},
                                         std::pair{Transmit ? QorvVsiTx : QorvVsiRx, 8 * Vsi}}) {
        add(counters.Bytes + base, Frame.size());
        add(counters.Packets[kind] + base, 1);
    }
}

std::string SimQorvVsiText(const SimRegisterFile& Registers, uint32_t Pf)
{
    const uint32_t filters = Registers.Get(Vsi(Pf) + VsiFilterCount) & ~FiltersWritten;
    const uint32_t promisc = Registers.Get(Vsi(Pf) + VsiPromisc);
    const uint32_t pvid = Registers.Get(Vsi(Pf) + QorvVsiPvid) & 0xFFFF;
    // Tests the raw promiscuous register, marker included, so a VSI whose modes were all switched
    // off still prints, with "none". An unwritten filter table counts as 0 here, though its
    // station address is still honoured.
    if (filters == 0 && promisc == 0 && pvid == 0) {
        return {};
    }
    // Shows the modes in force, so a VSI that prints because of its filters or port VLAN alone
    // lists the default broadcast.
    const uint16_t flags = Promisc(Registers, Pf);
    std::string modes;
    for (const auto& [bit, name] : {std::pair{QorvPromiscUnicast, "unicast"}, std::pair{QorvPromiscMulticast, "multicast"},
                                    std::pair{QorvPromiscBroadcast, "broadcast"}}) {
        if ((flags & bit) != 0) {
            modes += modes.empty() ? name : std::string(",") + name;
        }
    }
    return "    vsi: filters " + std::to_string(filters) + ", promiscuous " + (modes.empty() ? "none" : modes) +
           ", port vlan " + std::to_string(pvid) + "\n";
}

}  // namespace sim
