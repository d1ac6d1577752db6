// RSS flow profiles: segments filled from a configuration, their extraction sequence and
// packet types, the profile in the RSS block given to the VSI, and the RSS list that the
// replay after a reset walks.
#include "adapters/module7/uvo_flow.h"

#include <array>
#include <cstring>

#include "adapters/module7/uvo_flex_pipe.h"
#include "adapters/module7/uvo_switch.h"

namespace {

// Turns RSS configurations into profiles that tell the RSS block which header words to hash for
// which packet types. A configuration becomes one or two segments, then an extraction sequence and
// a packet-type set, and the resulting profile is written to hardware and attached to a VSI. Two
// lists on `hw->pipe` hold the state: the flow profiles with the VSIs attached to them, and the
// RSS entries that replay reads. Hardware is changed first and the VSI bitmaps after it succeeds,
// so a failed command leaves the software state as it was. Adding, removing and replaying
// configurations run under `rss_locks`.
constexpr uint64_t UVO_FLOW_PROF_NONE = ~uint64_t{0};
// The sum of IPv4 0x004, IPv6 0x008, TCP 0x040, UDP 0x080 and SCTP 0x100.
constexpr uint32_t UVO_FLOW_SEG_HDRS_L3_L4 = 0x1CC;  // the headers a hashed segment may have
// `uvo_flow_set_fld` marks a field as a range; the RSS path then overwrites that with this type.
constexpr uint32_t UVO_FLOW_FLD_TYPE_REG = 0;
constexpr uint32_t UVO_FLOW_FLD_TYPE_RANGE = 2;
constexpr uint64_t UVO_PROF_ID_HDR_SHIFT = 62;
// Thirty bits, so that a segment's headers shifted up by 32 end at bit 61, just below the header
// type. The two IPV_FRAG and IPV_OTHER bits are dropped by it.
constexpr uint32_t UVO_FLOW_HDRS_MASK = 0x3FFFFFFF;
// Together with offset 0x1FF this fills the vector words that no field uses.
constexpr uint8_t UVO_PROT_ANY = 0xFF;
// The size of the local extraction array; a block with a longer vector is still filled only up to
// this many words.
constexpr uint16_t UVO_FLOW_WORDS = 48;
constexpr uint16_t UVO_PTYPE_WORDS = 32;

// Offsets are in bits because some fields are a single byte inside a 16-bit extraction word.
struct FieldInfo {
    uint32_t hdr;
    uint16_t off;  // bits into the header
    uint16_t size; // bits
};
// Indexed by field number, which is also the field's bit in `hash_fields` and `fields_used`, so
// the order must not change. The header is what using the field adds to its segment. Fields 7 to
// 10 have none, so their caller has to name the IP header through `extra_hdrs`.
constexpr FieldInfo uvo_flds[UVO_FLOW_FIELD_COUNT] = {
    {UVO_FLOW_HDR_ETH, 0, 48},     {UVO_FLOW_HDR_ETH, 48, 48},    {UVO_FLOW_HDR_VLAN, 96, 16},
    {UVO_FLOW_HDR_VLAN, 112, 16},  {UVO_FLOW_HDR_ETH, 0, 16},     {UVO_FLOW_HDR_IPV4, 8, 8},
    {UVO_FLOW_HDR_IPV6, 0, 8},     {0, 64, 8},                    {0, 72, 8},
    {0, 56, 8},                    {0, 48, 8},                    {UVO_FLOW_HDR_IPV4, 96, 32},
    {UVO_FLOW_HDR_IPV4, 128, 32},  {UVO_FLOW_HDR_IPV6, 64, 128},  {UVO_FLOW_HDR_IPV6, 192, 128},
    {UVO_FLOW_HDR_TCP, 0, 16},     {UVO_FLOW_HDR_TCP, 16, 16},    {UVO_FLOW_HDR_UDP, 0, 16},
    {UVO_FLOW_HDR_UDP, 16, 16},    {UVO_FLOW_HDR_SCTP, 0, 16},    {UVO_FLOW_HDR_SCTP, 16, 16},
    {UVO_FLOW_HDR_TCP, 104, 8},    {UVO_FLOW_HDR_ARP, 112, 32},   {UVO_FLOW_HDR_ARP, 192, 32},
    {UVO_FLOW_HDR_ARP, 64, 48},    {UVO_FLOW_HDR_ARP, 144, 48},   {UVO_FLOW_HDR_ARP, 48, 16},
    {UVO_FLOW_HDR_ICMP, 0, 8},     {UVO_FLOW_HDR_ICMP, 8, 8},     {UVO_FLOW_HDR_GRE, 96, 32},
};

// The outer segment's header bits of each header type with two segments.
constexpr uint32_t uvo_outer_hdrs[] = {0, 0, 0xC0000004, 0xC0000008, 0x80000204, 0x80000208};

// Fields that share the word their sibling placed at the same offset.
int Sibling(uint8_t field)
{
    // Each pair holds the two bytes of one 16-bit word. Fields 7 and 8, for example, start at bits
    // 64 and 72, and both round down to byte offset 8.
    switch (field) {
    case 7: return 8;
    case 8: return 7;
    case 9: return 10;
    case 10: return 9;
    case 27: return 28;
    case 28: return 27;
    default: return -1;
    }
}

// Picks the protocol ID that the extraction words carry. The MAC, EtherType and IP fields have a
// separate ID for the inner segment, the L4 ports do not. The ICMP fields depend on whether the
// same segment also has the IPv4 header.
uint8_t ProtocolOf(uint8_t field, bool inner, uint32_t headers)
{
    if (field <= 3 || field >= UVO_FLOW_FIELD_COUNT) {
        return inner ? 4 : 1;
    }
    switch (field) {
    case 4: return inner ? 10 : 9;
    case 5: case 7: case 8: case 11: case 12: return inner ? 33 : 32;
    case 6: case 9: case 10: case 13: case 14: return inner ? 41 : 40;
    case 15: case 16: case 21: return 49;
    case 17: case 18: return 53;
    case 19: case 20: return 96;
    case 27: case 28: return (headers & UVO_FLOW_HDR_IPV4) != 0 ? 98 : 100;
    case 29: return 64;
    default: return 118;  // ARP
    }
}

// A 1024-bit packet-type set, given by its first 32-bit word (the rest of the device's sets
// is not known here and counts as none).
using PtypeSet = std::array<uint32_t, UVO_PTYPE_WORDS>;
// Words 1 to 31 stay zero, so a single AND with such a set confines the result to packet types 0
// to 31.
constexpr PtypeSet Set(uint32_t first)
{
    PtypeSet set{};
    set[0] = first;
    return set;
}

void And(PtypeSet& bits, const PtypeSet& mask)
{
    for (size_t i = 0; i < bits.size(); i++) {
        bits[i] &= mask[i];
    }
}

// Starts with every type allowed and lets each header found narrow the set, so the order of the
// tests does not matter and a segment without headers removes nothing.
void PacketTypes(const uvo_flow_seg* segs, uint8_t count, PtypeSet& bits)
{
    bits.fill(~0u);
    for (uint8_t k = 0; k < count; k++) {
        const uint32_t h = segs[k].headers;
        const bool outer = k == 0;
        const bool l4 = (h & (UVO_FLOW_HDR_TCP | UVO_FLOW_HDR_UDP | UVO_FLOW_HDR_SCTP)) != 0;
        if ((h & UVO_FLOW_HDR_ETH) != 0 && outer) {
            And(bits, Set(0xFDC00846));
        }
        if ((h & UVO_FLOW_HDR_ARP) != 0 && outer) {
            And(bits, Set(0x00000800));
        }
        if ((h & UVO_FLOW_HDR_IPV4) != 0) {
            // Outer IPv4 with TCP, worked through: 0x1D800000 here, ANDed with 0x04000000 below,
            // leaves bit 26 alone. The L4 variant of the mask is needed because 0x10800000 does
            // not contain that bit.
            And(bits, Set(outer ? (l4 ? 0x1D800000 : 0x10800000) : (l4 ? 0xE0000000 : 0x60000000)));
        }
        // One L4 mask at most is applied per segment; the RSS path has already refused segments
        // with two L4 headers.
        if ((h & UVO_FLOW_HDR_UDP) != 0) {
            And(bits, Set(0x81000000));
        } else if ((h & UVO_FLOW_HDR_TCP) != 0) {
            And(bits, Set(0x04000000));
        } else if ((h & UVO_FLOW_HDR_SCTP) != 0) {
            And(bits, Set(0x08000000));
        }
        if ((h & UVO_FLOW_HDR_ICMP) != 0 && outer) {
            And(bits, Set(0x10000000));
        }
    }
}

// The extraction sequence of the segments; -17 when it does not fit the block's vector.
int Extract(uvo_hw* hw, uvo_flow_seg* segs, uint8_t count, uvo_fv_word_entry* es)
{
    // Fields are placed in order of their number, segment by segment. Besides the vector, this
    // fills in each field's protocol, offset, shift and index, so the segments must be copied into
    // the profile after this call. The caller has to preset all of `es`, since only the words
    // placed are written.
    const UVO_FLEX_BLOCK& blk = hw->pipe.blk[UVO_BLK_RSS];
    // The smaller of both limits, as `es` has 48 entries whatever the block reports.
    const uint16_t words = std::min<uint16_t>(blk.fv_words, UVO_FLOW_WORDS);
    uint16_t placed = 0;
    for (uint8_t k = 0; k < count; k++) {
        uvo_flow_seg& seg = segs[k];
        // Reset for each segment, so an inner field never shares a word with an outer one.
        uint32_t done = 0;
        for (uint8_t n = 0; n < UVO_FLOW_FIELD_COUNT; n++) {
            if ((seg.fields_used >> n & 1u) == 0) {
                continue;
            }
            uvo_flow_fld& f = seg.fields[n];
            f.proto = ProtocolOf(n, k == 1, seg.headers);
            // Converts bits to the byte offset of the enclosing 16-bit word. Field 21 at bit 104
            // gives offset 12 and a shift of 8.
            f.offset = static_cast<uint16_t>(uvo_flds[n].off / 16 * 2);
            f.shift = static_cast<uint8_t>(uvo_flds[n].off % 16);
            const int sib = Sibling(n);
            // Only the higher-numbered field of a pair can find its sibling done, and it then
            // takes no word of its own.
            if (sib >= 0 && (done >> sib & 1u) != 0 && seg.fields[sib].offset == f.offset) {
                f.es_index = seg.fields[sib].es_index;  // the sibling's word holds it too
                done |= 1u << n;
                continue;
            }
            // Counts in placement order, also for a reversed block, where the word itself is
            // stored elsewhere.
            f.es_index = static_cast<uint8_t>(placed);
            // Rounds up to whole words, counting the bits skipped in the first. An IPv6 address
            // needs (128 + 0 + 15) / 16 = 8 words, field 21 needs (8 + 8 + 15) / 16 = 1.
            const uint16_t need = static_cast<uint16_t>((uvo_flds[n].size + f.shift + 15) / 16);
            for (uint16_t w = 0; w < need; w++) {
                if (placed >= words) {
                    uvo_debug(hw, 0x200, "Error processing a flow's packet segments\n");
                    return UVO_ERR_MAX_LIMIT;
                }
                // A reversed block is filled from the end: with 48 words, the first one placed
                // goes to index 47.
                const uint16_t at = blk.reverse ? static_cast<uint16_t>(words - 1 - placed) : placed;
                const uint16_t off = static_cast<uint16_t>(f.offset + 2 * w);
                // The offset is stored low byte first.
                es[at] = {f.proto, {static_cast<uint8_t>(off), static_cast<uint8_t>(off >> 8)}, 0};
                placed++;
            }
            done |= 1u << n;
        }
    }
    uvo_debug(hw, 0x10000, "Extraction sequence\n");
    for (uint16_t i = 0; i < words; i++) {
        uvo_debug(hw, 0x10000, "%d: p:%3d, o:%3d\n", i, es[i].prot_id, es[i].off[0] | es[i].off[1] << 8);
    }
    uvo_debug(hw, 0x10000, "------\n");
    return UVO_SUCCESS;
}

// The bitmaps are indexed by the software VSI handle, not the hardware number. Handle 70 is bit 6
// of word 1. These helpers do no range check, so the handle must be below `UVO_MAX_VSI`.
bool HasVsi(const uint64_t* bits, uint16_t handle) { return (bits[handle / 64] >> (handle % 64) & 1u) != 0; }
void SetVsi(uint64_t* bits, uint16_t handle) { bits[handle / 64] |= uint64_t{1} << (handle % 64); }
void ClearVsi(uint64_t* bits, uint16_t handle) { bits[handle / 64] &= ~(uint64_t{1} << (handle % 64)); }
bool NoVsi(const uint64_t* bits)
{
    for (uint16_t i = 0; i < UVO_VSI_BITMAP_WORDS; i++) {
        if (bits[i] != 0) {
            return false;
        }
    }
    return true;
}

// A null `next` marks a head that was never set up. It is linked to itself on first use, because
// the list walks end on reaching the head again and would otherwise follow the null. The block
// index must be in range.
uvo_list_head& FlowList(uvo_hw* hw, uint8_t blk)
{
    uvo_list_head& head = hw->pipe.fl_profs[blk];
    if (head.next == nullptr) {
        uvo_list_init_head(&head);
    }
    return head;
}

uvo_list_head& RssList(uvo_hw* hw)
{
    uvo_list_head& head = hw->pipe.rss_list_head;
    if (head.next == nullptr) {
        uvo_list_init_head(&head);
    }
    return head;
}

// Steps back from the embedded link to the structure around it; it works for types whose link
// member is called `list`.
template <typename T>
T* Of(uvo_list_head* link)
{
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(link) - offsetof(T, list));
}

// The segments of a configuration; -1 or -12 for headers a hash cannot have.
int uvo_flow_set_rss_segs(uvo_flow_seg* segs, uint8_t count, const uvo_rss_cfg& cfg)
{
    // The hashed fields belong to the last segment: the only one for outer headers, the inner one
    // when there are two. The segments must come in zeroed, since headers and fields are ORed in.
    uvo_flow_seg& last = segs[count - 1];
    // Bits of `hash_fields` from 30 up name no field and are passed over.
    for (uint8_t n = 0; n < UVO_FLOW_FIELD_COUNT; n++) {
        if ((cfg.hash_fields >> n & 1u) != 0) {
            uvo_flow_set_fld(&last, n, 0xFFFF, 0xFFFF, 0xFFFF);
            last.fields[n].type = UVO_FLOW_FLD_TYPE_REG;
        }
    }
    last.headers |= cfg.extra_hdrs;
    // The table ends before "any headers", which `ForEachType` has split into two types by then.
    if (count == 2 && cfg.header_type < std::size(uvo_outer_hdrs)) {
        segs[0].headers |= uvo_outer_hdrs[cfg.header_type];
    }
    // This also refuses fields whose own header lies outside the set: an ICMP field adds 0x020 and
    // ends here.
    if ((last.headers & ~UVO_FLOW_SEG_HDRS_L3_L4) != 0) {
        return UVO_ERR_PARAM;
    }
    const uint32_t l3 = last.headers & (UVO_FLOW_HDR_IPV4 | UVO_FLOW_HDR_IPV6);
    const uint32_t l4 = last.headers & (UVO_FLOW_HDR_TCP | UVO_FLOW_HDR_UDP | UVO_FLOW_HDR_SCTP);
    // `x & (x - 1)` is nonzero when more than one bit is set. IPv4 with IPv6 gives 0xC & 0xB = 0x8
    // and is refused, while no header at all gives 0 and passes.
    if ((l3 & (l3 - 1)) != 0 || (l4 & (l4 - 1)) != 0) {
        return UVO_ERR_CFG;
    }
    return UVO_SUCCESS;
}

// The configuration a list entry keeps of the segments; GRE outer headers keep their type.
uvo_rss_cfg StoredCfg(const uvo_flow_seg* segs, uint8_t count, uint8_t symmetric)
{
    // The reverse of `uvo_flow_set_rss_segs`: feeding the result back in yields the same headers
    // and fields, which is what lets replay rebuild a profile from its entry. `extra_hdrs`
    // therefore holds all headers of the last segment, including those implied by fields.
    uvo_rss_cfg cfg{};
    const uvo_flow_seg& last = segs[count - 1];
    cfg.extra_hdrs = last.headers;
    cfg.hash_fields = last.fields_used;
    cfg.symmetric = symmetric;
    if (count == 1) {
        cfg.header_type = UVO_RSS_OUTER_HEADERS;
    } else {
        const uint32_t outer = segs[0].headers;
        const bool gre = (outer & UVO_FLOW_HDR_GRE) != 0;
        cfg.header_type = outer == 0 ? UVO_RSS_INNER_HEADERS
                          : (outer & UVO_FLOW_HDR_IPV6) != 0
                              ? (gre ? UVO_RSS_INNER_HEADERS_W_OUTER_IPV6_GRE : UVO_RSS_INNER_HEADERS_W_OUTER_IPV6)
                          : (outer & UVO_FLOW_HDR_IPV4) != 0
                              ? (gre ? UVO_RSS_INNER_HEADERS_W_OUTER_IPV4_GRE : UVO_RSS_INNER_HEADERS_W_OUTER_IPV4)
                              : UVO_RSS_ANY_HEADERS;
    }
    return cfg;
}

// `symmetric` is not part of the key.
bool SameKey(const uvo_rss_cfg& a, const uvo_rss_cfg& b)
{
    return a.hash_fields == b.hash_fields && a.extra_hdrs == b.extra_hdrs && a.header_type == b.header_type;
}

// One entry stands for a configuration and collects the VSIs that use it, so a second VSI only
// sets its bit.
int AddRssListEntry(uvo_hw* hw, uint16_t handle, const uvo_flow_prof* prof)
{
    const uvo_rss_cfg cfg = StoredCfg(prof->segments, prof->seg_count, prof->symmetric);
    uvo_list_head& head = RssList(hw);
    for (uvo_list_head* link = head.next; link != &head; link = link->next) {
        uvo_rss_list_entry* e = Of<uvo_rss_list_entry>(link);
        if (SameKey(e->cfg, cfg)) {
            SetVsi(e->vsis, handle);
            return UVO_SUCCESS;
        }
    }
    // The memory has to be zeroed, as `SetVsi` only adds a bit to the bitmap.
    auto* e = static_cast<uvo_rss_list_entry*>(uvo_calloc(hw, 1, sizeof(uvo_rss_list_entry)));
    if (e == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    e->cfg = cfg;
    SetVsi(e->vsis, handle);
    // List order is replay order, and it also decides which entry `uvo_get_rss_cfg` finds first.
    uvo_list_add_tail(&e->list, &head);
    return UVO_SUCCESS;
}

void RemRssListEntry(uvo_hw* hw, uint16_t handle, const uvo_flow_prof* prof)
{
    const uvo_rss_cfg cfg = StoredCfg(prof->segments, prof->seg_count, prof->symmetric);
    uvo_list_head& head = RssList(hw);
    for (uvo_list_head* link = head.next; link != &head; link = link->next) {
        uvo_rss_list_entry* e = Of<uvo_rss_list_entry>(link);
        if (SameKey(e->cfg, cfg)) {
            ClearVsi(e->vsis, handle);
            if (NoVsi(e->vsis)) {
                uvo_list_del(&e->list);
                uvo_free(hw, e);
            }
            // Stopping here matters: the entry may just have been freed, and the loop would read
            // its link.
            return;
        }
    }
}

// Takes the VSI from a profile and the profile away once no VSI is left.
int LeaveProfile(uvo_hw* hw, uvo_flow_prof* prof, uint16_t handle)
{
    // Hardware goes first, so on failure both the profile and the RSS entry still record the VSI.
    int status = uvo_flow_disassoc_prof(hw, prof, handle);
    if (status != UVO_SUCCESS) {
        return status;
    }
    // Must precede the removal below, which frees the profile whose segments form the key.
    RemRssListEntry(hw, handle, prof);
    if (NoVsi(prof->vsis)) {
        status = uvo_flow_rem_prof(hw, prof->prof_id);
    }
    return status;
}

uint8_t SegCount(uint32_t header_type) { return header_type == UVO_RSS_OUTER_HEADERS ? 1 : 2; }

// Callers hold `rss_locks`. Three lookups decide what to do, from the strictest to the loosest,
// and a new profile is built only when none of them settles it.
int uvo_add_rss_cfg_one(uvo_hw* hw, uint16_t handle, const uvo_rss_cfg& cfg)
{
    if (cfg.symmetric != 0) {
        return UVO_ERR_PARAM;
    }
    const uint8_t count = SegCount(cfg.header_type);
    uvo_flow_seg segs[UVO_FLOW_SEG_MAX] = {};
    int status = uvo_flow_set_rss_segs(segs, count, cfg);
    if (status != UVO_SUCCESS) {
        return status;
    }
    // Same headers, same fields, and the VSI is already in: nothing to do. This has to come first,
    // because the next lookup ignores the fields and would match, and then remove, this very
    // profile.
    if (uvo_find_flow_prof(hw, UVO_BLK_RSS, UVO_FLOW_RX, segs, count, handle, 3) != nullptr) {
        return UVO_SUCCESS;
    }
    // The VSI hashes the same headers on other fields, so it leaves that profile before it gets
    // the new one.
    if (uvo_flow_prof* old = uvo_find_flow_prof(hw, UVO_BLK_RSS, UVO_FLOW_RX, segs, count, handle, 2)) {
        status = LeaveProfile(hw, old, handle);
        if (status != UVO_SUCCESS) {
            return status;
        }
    }
    // Another VSI already uses this exact profile; joining it avoids a second one in hardware.
    if (uvo_flow_prof* same = uvo_find_flow_prof(hw, UVO_BLK_RSS, UVO_FLOW_RX, segs, count, handle, 1)) {
        status = uvo_flow_assoc_prof(hw, same, handle);
        return status == UVO_SUCCESS ? AddRssListEntry(hw, handle, same) : status;
    }
    // Unlike the check in `uvo_flow_set_rss_segs`, this one covers the outer segment too and
    // counts ARP and ICMP.
    for (uint8_t k = 0; k < count; k++) {
        const uint32_t h = segs[k].headers;
        const uint32_t l3 = h & (UVO_FLOW_HDR_IPV4 | UVO_FLOW_HDR_IPV6 | UVO_FLOW_HDR_ARP);
        const uint32_t l4 = h & (UVO_FLOW_HDR_ICMP | UVO_FLOW_HDR_TCP | UVO_FLOW_HDR_UDP | UVO_FLOW_HDR_SCTP);
        if ((l3 & (l3 - 1)) != 0 || (l4 & (l4 - 1)) != 0) {
            return UVO_ERR_PARAM;
        }
    }
    auto* prof = static_cast<uvo_flow_prof*>(uvo_calloc(hw, 1, sizeof(uvo_flow_prof)));
    if (prof == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    // For outer IPv4 and TCP (0x44) hashed on addresses and ports (0x19800), the ID is
    // 0x4400019800: headers from bit 32, fields below.
    prof->prof_id = (uint64_t{cfg.header_type} << UVO_PROF_ID_HDR_SHIFT) +
                    (uint64_t{segs[count - 1].headers & UVO_FLOW_HDRS_MASK} << 32) + (cfg.hash_fields & 0xFFFFFFFF);
    prof->direction = UVO_FLOW_RX;
    prof->seg_count = count;
    prof->symmetric = cfg.symmetric;
    uvo_fv_word_entry es[UVO_FLOW_WORDS];
    for (uvo_fv_word_entry& w : es) {
        w = {UVO_PROT_ANY, {0xFF, 0x01}, 0};
    }
    status = Extract(hw, segs, count, es);
    // Copied only now, so that the profile keeps the offsets and indexes that `Extract` wrote into
    // the segments.
    std::memcpy(prof->segments, segs, sizeof(segs));
    PtypeSet ptypes{};
    PacketTypes(prof->segments, count, ptypes);
    if (status == UVO_SUCCESS) {
        status = uvo_add_profile(hw, UVO_BLK_RSS, prof->prof_id, ptypes.data(), es);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, 0x200, "Error adding a HW flow profile\n");
        }
    }
    if (status != UVO_SUCCESS) {
        // The profile is not on the list yet, so freeing it is all the cleanup needed.
        uvo_free(hw, prof);
        return status;
    }
    // Listed before the VSI is attached, because the undo below looks the profile up by ID in this
    // list.
    uvo_list_add_tail(&prof->list, &FlowList(hw, UVO_BLK_RSS));
    status = uvo_flow_assoc_prof(hw, prof, handle);
    if (status != UVO_SUCCESS) {
        uvo_flow_rem_prof(hw, prof->prof_id);
        return status;
    }
    return AddRssListEntry(hw, handle, prof);
}

int uvo_rem_rss_cfg_one(uvo_hw* hw, uint16_t handle, const uvo_rss_cfg& cfg)
{
    const uint8_t count = SegCount(cfg.header_type);
    uvo_flow_seg segs[UVO_FLOW_SEG_MAX] = {};
    const int status = uvo_flow_set_rss_segs(segs, count, cfg);
    if (status != UVO_SUCCESS) {
        return status;
    }
    // The lookup leaves the VSI out of account. If only other VSIs use the configuration, nothing
    // changes for them and the call still succeeds.
    uvo_flow_prof* prof = uvo_find_flow_prof(hw, UVO_BLK_RSS, UVO_FLOW_RX, segs, count, handle, 1);
    return prof == nullptr ? UVO_ERR_DOES_NOT_EXIST : LeaveProfile(hw, prof, handle);
}

bool ValidCfg(uvo_hw* hw, uint16_t handle, const uvo_rss_cfg* cfg)
{
    return cfg != nullptr && uvo_is_vsi_valid(hw, handle) && cfg->header_type <= UVO_RSS_ANY_HEADERS &&
           cfg->hash_fields != 0;
}

// Runs one configuration, or for "any headers" the outer one and then the inner one.
int ForEachType(uvo_hw* hw, uint16_t handle, const uvo_rss_cfg& cfg, int (*One)(uvo_hw*, uint16_t, const uvo_rss_cfg&))
{
    // The lock spans both halves, and the inner half is skipped when the outer one fails. If the
    // inner one fails, the outer one stays as it is.
    uvo_acquire_lock(&hw->pipe.rss_locks);
    int status = UVO_SUCCESS;
    if (cfg.header_type != UVO_RSS_ANY_HEADERS) {
        status = One(hw, handle, cfg);
    } else {
        uvo_rss_cfg one = cfg;
        one.header_type = UVO_RSS_OUTER_HEADERS;
        status = One(hw, handle, one);
        if (status == UVO_SUCCESS) {
            one.header_type = UVO_RSS_INNER_HEADERS;
            status = One(hw, handle, one);
        }
    }
    uvo_release_lock(&hw->pipe.rss_locks);
    return status;
}

}  // namespace

// `field` indexes two tables of 30 entries and must be below that. The header the field lives in
// is added to the segment along with it.
void uvo_flow_set_fld(uvo_flow_seg* seg, uint8_t field, uint16_t val, uint16_t mask, uint16_t last)
{
    seg->fields_used |= 1u << field;
    uvo_flow_fld& f = seg->fields[field];
    f.type = UVO_FLOW_FLD_TYPE_RANGE;
    f.val = val;
    f.mask = mask;
    f.last = static_cast<uint8_t>(last);
    seg->headers |= uvo_flds[field].hdr;
}

// `conds` selects what must match beyond direction, segment count and headers: bit 0 adds the
// fields, bit 1 asks that the VSI be in the profile. A handle of `UVO_MAX_VSI` or more switches
// the VSI test off. The first match in list order is returned.
uvo_flow_prof* uvo_find_flow_prof(uvo_hw* hw, uint8_t blk, uint32_t dir, const uvo_flow_seg* segs, uint8_t count,
                                  uint16_t handle, uint32_t conds)
{
    if (blk >= UVO_BLK_COUNT || count == 0) {
        return nullptr;
    }
    uvo_list_head& head = FlowList(hw, blk);
    for (uvo_list_head* link = head.next; link != &head; link = link->next) {
        uvo_flow_prof* p = Of<uvo_flow_prof>(link);
        if (p->direction != dir || p->seg_count != count) {
            continue;
        }
        bool same = true;
        for (uint8_t k = 0; k < count && same; k++) {
            same = p->segments[k].headers == segs[k].headers &&
                   ((conds & 1u) == 0 ||
                    (p->segments[k].fields_used & 0x3FFFFFFF) == (segs[k].fields_used & 0x3FFFFFFF));
        }
        if (same && (conds & 2u) != 0 && handle < UVO_MAX_VSI && !HasVsi(p->vsis, handle)) {
            same = false;
        }
        if (same) {
            return p;
        }
    }
    return nullptr;
}

// The handle passed is a filler, since the VSI is not part of this search.
uint64_t uvo_find_flow_prof_id(uvo_hw* hw, uint8_t blk, uint32_t dir, const uvo_flow_seg* segs, uint8_t count)
{
    const uvo_flow_prof* p = uvo_find_flow_prof(hw, blk, dir, segs, count, UVO_MAX_VSI, 1);
    return p != nullptr ? p->prof_id : UVO_FLOW_PROF_NONE;
}

// Attaching twice is harmless: a VSI already in the bitmap causes no hardware command. Hardware
// takes its own VSI number, while the bitmap uses the handle.
int uvo_flow_assoc_prof(uvo_hw* hw, uvo_flow_prof* prof, uint16_t handle)
{
    if (HasVsi(prof->vsis, handle)) {
        return UVO_SUCCESS;
    }
    const int status = uvo_add_profile_to_vsi(hw, UVO_BLK_RSS, uvo_get_hw_vsi_num(hw, handle), prof->prof_id);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, 0x200, "HW profile add failed, %d\n", status);
        return status;
    }
    SetVsi(prof->vsis, handle);
    return UVO_SUCCESS;
}

// A VSI that is not attached counts as success, which lets callers detach without checking first.
int uvo_flow_disassoc_prof(uvo_hw* hw, uvo_flow_prof* prof, uint16_t handle)
{
    if (!HasVsi(prof->vsis, handle)) {
        return UVO_SUCCESS;
    }
    const int status = uvo_remove_profile_from_vsi(hw, UVO_BLK_RSS, uvo_get_hw_vsi_num(hw, handle), prof->prof_id);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, 0x200, "HW profile remove failed, %d\n", status);
        return status;
    }
    ClearVsi(prof->vsis, handle);
    return UVO_SUCCESS;
}

// On success the profile's memory is gone, so the caller must not use its pointer again. If the
// hardware refuses, the profile stays listed and can be removed later.
int uvo_flow_rem_prof(uvo_hw* hw, uint64_t prof_id)
{
    uvo_list_head& head = FlowList(hw, UVO_BLK_RSS);
    for (uvo_list_head* link = head.next; link != &head; link = link->next) {
        uvo_flow_prof* p = Of<uvo_flow_prof>(link);
        if (p->prof_id != prof_id) {
            continue;
        }
        const int status = uvo_remove_profile(hw, UVO_BLK_RSS, prof_id);
        if (status == UVO_SUCCESS) {
            uvo_list_del(&p->list);
            uvo_free(hw, p);
        }
        return status;
    }
    return UVO_ERR_DOES_NOT_EXIST;
}

// `hw_id` is left alone when the block is out of range or the profile is unknown.
int uvo_flow_hw_profile_id(uvo_hw* hw, uint8_t blk, uint64_t prof_id, uint8_t* hw_id)
{
    const uvo_prof_map* map = blk < UVO_BLK_COUNT ? uvo_find_profile(hw, blk, prof_id) : nullptr;
    if (map == nullptr) {
        return UVO_ERR_DOES_NOT_EXIST;
    }
    *hw_id = map->prof_id;
    return UVO_SUCCESS;
}

int uvo_flow_move_vsi_to_group(uvo_hw* hw, uint8_t blk, uint16_t handle, uint16_t vsig)
{
    if (blk >= UVO_BLK_COUNT || !uvo_is_vsi_valid(hw, handle)) {
        return UVO_ERR_PARAM;
    }
    return uvo_assign_vsi_to_vsig(hw, blk, uvo_get_hw_vsi_num(hw, handle), vsig);
}

int uvo_add_rss_cfg(uvo_hw* hw, uint16_t handle, const uvo_rss_cfg* cfg)
{
    return ValidCfg(hw, handle, cfg) ? ForEachType(hw, handle, *cfg, uvo_add_rss_cfg_one) : UVO_ERR_PARAM;
}

int uvo_rem_rss_cfg(uvo_hw* hw, uint16_t handle, const uvo_rss_cfg* cfg)
{
    return ValidCfg(hw, handle, cfg) ? ForEachType(hw, handle, *cfg, uvo_rem_rss_cfg_one) : UVO_ERR_PARAM;
}

// Accepts bits 29 to 36 for IPv4 and 39 to 46 for IPv6. `uvo_add_rss_cfg` takes `rss_locks` for
// each group, so the lock must not be held here. A failure ends the loop and leaves the groups
// already added in place.
int uvo_add_rss_cfg_by_hash_bits(uvo_hw* hw, uint16_t handle, uint64_t hena)
{
    if (hena == 0 || !uvo_is_vsi_valid(hw, handle)) {
        return UVO_ERR_PARAM;
    }
    // Both ends are included: `range(35, 36)` is 0x1800000000.
    auto range = [](int first, int last) { return ((uint64_t{1} << (last + 1)) - 1) & ~((uint64_t{1} << first) - 1); };
    const uint64_t v4 = range(29, 36);
    const uint64_t v6 = range(39, 46);
    if ((hena & ~(v4 | v6)) != 0) {
        return UVO_ERR_CFG;
    }
    // Any bit of an IP version also brings in its address-only group.
    hena |= (hena & v4) != 0 ? range(35, 36) : 0;
    hena |= (hena & v6) != 0 ? range(45, 46) : 0;
    struct Group {
        uint64_t bits;
        uint64_t fields;
    };
    constexpr uint64_t v4addr = 1u << 11 | 1u << 12;
    constexpr uint64_t v6addr = 1u << 13 | 1u << 14;
    // The groups together cover every bit let through above, so each round clears at least one bit
    // and the loop ends.
    const Group groups[] = {
        {range(35, 36), v4addr},          {range(32, 33), v4addr | 1u << 15 | 1u << 16},
        {range(29, 31), v4addr | 1u << 17 | 1u << 18}, {range(34, 34), v4addr | 1u << 19 | 1u << 20},
        {range(45, 46), v6addr},          {range(42, 43), v6addr | 1u << 15 | 1u << 16},
        {range(39, 41), v6addr | 1u << 17 | 1u << 18}, {range(44, 44), v6addr | 1u << 19 | 1u << 20},
    };
    int status = UVO_SUCCESS;
    while (status == UVO_SUCCESS && hena != 0) {
        const Group* take = nullptr;
        for (const Group& g : groups) {
            if ((hena & g.bits) != 0) {
                take = &g;
                break;
            }
        }
        if (take == nullptr) {
            return UVO_ERR_OUT_OF_RANGE;
        }
        // With only bit 33 given, bits 35 and 36 were added above. The first round takes those two
        // with fields 0x1800, the second takes bits 32 and 33 with 0x19800, and each is added for
        // outer and inner headers.
        hena &= ~take->bits;
        const uvo_rss_cfg cfg{0, take->fields, UVO_RSS_ANY_HEADERS, 0};
        status = uvo_add_rss_cfg(hw, handle, &cfg);
    }
    return status;
}

int uvo_replay_rss_cfg(uvo_hw* hw, uint16_t handle)
{
    if (!uvo_is_vsi_valid(hw, handle)) {
        return UVO_ERR_PARAM;
    }
    uvo_acquire_lock(&hw->pipe.rss_locks);
    int status = UVO_SUCCESS;
    uvo_list_head& head = RssList(hw);
    for (uvo_list_head* link = head.next; link != &head && status == UVO_SUCCESS; link = link->next) {
        const uvo_rss_list_entry* e = Of<uvo_rss_list_entry>(link);
        if (HasVsi(e->vsis, handle)) {
            // Calls the inner function directly because the lock is already held. The list does
            // not grow, as the configuration finds its own entry again. A profile that still has
            // the VSI in its bitmap is not written to hardware again.
            status = uvo_add_rss_cfg_one(hw, handle, e->cfg);
        }
    }
    uvo_release_lock(&hw->pipe.rss_locks);
    return status;
}

// `hdrs` must equal the full header set of the hashed segment, for example 0x44 for IPv4 with TCP;
// a subset finds nothing. Zero means no match or a bad argument.
uint64_t uvo_get_rss_cfg(uvo_hw* hw, uint16_t handle, uint32_t hdrs)
{
    if (hdrs == 0 || !uvo_is_vsi_valid(hw, handle)) {
        return 0;
    }
    uvo_list_head& head = RssList(hw);
    for (uvo_list_head* link = head.next; link != &head; link = link->next) {
        const uvo_rss_list_entry* e = Of<uvo_rss_list_entry>(link);
        if (HasVsi(e->vsis, handle) && e->cfg.extra_hdrs == hdrs) {
            return e->cfg.hash_fields;
        }
    }
    return 0;
}

// Changes the list only; profiles and hardware are left alone.
void uvo_rss_list_drop_vsi(uvo_hw* hw, uint16_t handle)
{
    uvo_list_head& head = RssList(hw);
    for (uvo_list_head* link = head.next; link != &head;) {
        uvo_rss_list_entry* e = Of<uvo_rss_list_entry>(link);
        // Moves on before the entry can be freed.
        link = link->next;
        ClearVsi(e->vsis, handle);
        if (NoVsi(e->vsis)) {
            uvo_list_del(&e->list);
            uvo_free(hw, e);
        }
    }
}

// Detaches the VSI from its profiles but keeps the RSS list, so a later replay can still add the
// configurations again.
int uvo_remove_vsi_rss_profiles(uvo_hw* hw, uint16_t handle)
{
    if (!uvo_is_vsi_valid(hw, handle)) {
        return UVO_ERR_PARAM;
    }
    uvo_list_head& head = FlowList(hw, UVO_BLK_RSS);
    int status = UVO_SUCCESS;
    for (uvo_list_head* link = head.next; link != &head && status == UVO_SUCCESS;) {
        uvo_flow_prof* p = Of<uvo_flow_prof>(link);
        // Advanced first, since removing the profile frees the link.
        link = link->next;
        if (!HasVsi(p->vsis, handle)) {
            continue;
        }
        status = uvo_flow_disassoc_prof(hw, p, handle);
        if (status == UVO_SUCCESS && NoVsi(p->vsis)) {
            status = uvo_flow_rem_prof(hw, p->prof_id);
        }
        uint16_t vsig = 0;
        if (uvo_get_vsig_of_vsi(hw, UVO_BLK_RSS, uvo_get_hw_vsi_num(hw, handle), &vsig) == UVO_SUCCESS && vsig == 0) {
            break;
        }
    }
    return status;
}

void uvo_free_flow_profile_list(uvo_hw* hw, uint8_t blk)
{
    uvo_list_head& head = hw->pipe.fl_profs[blk];
    // A head that was never set up has a null `next` and counts as empty. No hardware command is
    // sent.
    while (head.next != nullptr && head.next != &head) {
        uvo_flow_prof* p = Of<uvo_flow_prof>(head.next);
        uvo_list_del(&p->list);
        uvo_free(hw, p);
    }
}

void uvo_free_rss_list(uvo_hw* hw)
{
    uvo_list_head& head = hw->pipe.rss_list_head;
    while (head.next != nullptr && head.next != &head) {
        uvo_rss_list_entry* e = Of<uvo_rss_list_entry>(head.next);
        uvo_list_del(&e->list);
        uvo_free(hw, e);
    }
}
