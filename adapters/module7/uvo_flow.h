// Flow profiles and RSS configurations: the header fields a VSI hashes on, turned into an
// extraction sequence and packet types in the RSS block of the pipeline, and the list of
// every configuration in use, which the replay after a reset adds again.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_type.h"

constexpr uint8_t UVO_FLOW_FIELD_COUNT = 30;
constexpr uint8_t UVO_FLOW_SEG_MAX = 2;
constexpr uint8_t UVO_BLK_RSS = 3;
constexpr uint32_t UVO_FLOW_RX = 2;  // the direction of RSS profiles
constexpr uint16_t UVO_VSI_BITMAP_WORDS = UVO_MAX_VSI / 64;

// Header bits of a segment.
enum : uint32_t {
    UVO_FLOW_HDR_ETH = 0x001,
    UVO_FLOW_HDR_VLAN = 0x002,
    UVO_FLOW_HDR_IPV4 = 0x004,
    UVO_FLOW_HDR_IPV6 = 0x008,
    UVO_FLOW_HDR_ARP = 0x010,
    UVO_FLOW_HDR_ICMP = 0x020,
    UVO_FLOW_HDR_TCP = 0x040,
    UVO_FLOW_HDR_UDP = 0x080,
    UVO_FLOW_HDR_SCTP = 0x100,
    UVO_FLOW_HDR_GRE = 0x200,
    UVO_FLOW_HDR_IPV_FRAG = 0x40000000,
    UVO_FLOW_HDR_IPV_OTHER = 0x80000000,
};

struct uvo_flow_fld {
    uint32_t type;
    uint16_t val;
    uint16_t mask;
    uint16_t last;
    uint8_t reserved[2];
    uint8_t proto;   // the extraction's protocol ID
    uint16_t offset; // byte offset of its first word
    uint8_t es_index;
    uint8_t shift;
};

struct uvo_flow_seg {
    uint32_t headers;
    uint32_t fields_used;
    uint32_t reserved;
    uvo_flow_fld fields[UVO_FLOW_FIELD_COUNT];
};

struct uvo_flow_prof {
    uvo_list_head list;
    uint64_t prof_id;
    uint32_t direction;
    uint8_t seg_count;
    uvo_flow_seg segments[UVO_FLOW_SEG_MAX];
    uint64_t vsis[UVO_VSI_BITMAP_WORDS];
    uint8_t symmetric;
};

// Header types of a configuration.
enum uvo_rss_cfg_hdr_type : uint32_t {
    UVO_RSS_OUTER_HEADERS = 0,
    UVO_RSS_INNER_HEADERS = 1,
    UVO_RSS_INNER_HEADERS_W_OUTER_IPV4 = 2,
    UVO_RSS_INNER_HEADERS_W_OUTER_IPV6 = 3,
    UVO_RSS_INNER_HEADERS_W_OUTER_IPV4_GRE = 4,
    UVO_RSS_INNER_HEADERS_W_OUTER_IPV6_GRE = 5,
    UVO_RSS_ANY_HEADERS = 6,
};

struct uvo_rss_cfg {
    uint32_t extra_hdrs;
    uint64_t hash_fields;
    uint32_t header_type;
    uint8_t symmetric;
};

struct uvo_rss_list_entry {
    uvo_list_head list;
    uint64_t vsis[UVO_VSI_BITMAP_WORDS];
    uvo_rss_cfg cfg;
};

int uvo_add_rss_cfg(uvo_hw* hw, uint16_t handle, const uvo_rss_cfg* cfg);
int uvo_rem_rss_cfg(uvo_hw* hw, uint16_t handle, const uvo_rss_cfg* cfg);
int uvo_add_rss_cfg_by_hash_bits(uvo_hw* hw, uint16_t handle, uint64_t hena);
int uvo_replay_rss_cfg(uvo_hw* hw, uint16_t handle);
uint64_t uvo_get_rss_cfg(uvo_hw* hw, uint16_t handle, uint32_t hdrs);
void uvo_rss_list_drop_vsi(uvo_hw* hw, uint16_t handle);
int uvo_remove_vsi_rss_profiles(uvo_hw* hw, uint16_t handle);
uvo_flow_prof* uvo_find_flow_prof(uvo_hw* hw, uint8_t blk, uint32_t dir, const uvo_flow_seg* segs, uint8_t count,
                                  uint16_t handle, uint32_t conds);
uint64_t uvo_find_flow_prof_id(uvo_hw* hw, uint8_t blk, uint32_t dir, const uvo_flow_seg* segs, uint8_t count);
int uvo_flow_assoc_prof(uvo_hw* hw, uvo_flow_prof* prof, uint16_t handle);
int uvo_flow_disassoc_prof(uvo_hw* hw, uvo_flow_prof* prof, uint16_t handle);
int uvo_flow_rem_prof(uvo_hw* hw, uint64_t prof_id);
void uvo_flow_set_fld(uvo_flow_seg* seg, uint8_t field, uint16_t val, uint16_t mask, uint16_t last);
int uvo_flow_hw_profile_id(uvo_hw* hw, uint8_t blk, uint64_t prof_id, uint8_t* hw_id);
int uvo_flow_move_vsi_to_group(uvo_hw* hw, uint8_t blk, uint16_t handle, uint16_t vsig);
// Frees a block's flow profiles and the RSS list (the pipeline tables' release).
void uvo_free_flow_profile_list(uvo_hw* hw, uint8_t blk);
void uvo_free_rss_list(uvo_hw* hw);
