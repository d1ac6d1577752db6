// The `Zpk` package: its check, the bounded walks over its segments, buffers, sections and
// entries, build buffers, the download under the global configuration lock, the package
// list, and the load that keeps the package and fills the pipeline tables from it.
//
// A package comes from outside, so every count and offset read from it is checked against
// the segment it lies in (whose size the package check proved to fit the package) and
// every entry against its section, before anything is read there.
#include "adapters/module7/uvo_zpk.h"

#include <algorithm>
#include <cstring>

#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_flex_pipe.h"
#include "adapters/module7/uvo_resource.h"
#include "adapters/module7/uvo_switch.h"

namespace {

constexpr uint32_t UVO_MAIN_TABLES_AT = UVO_SEG_HDR_SIZE;  // device table count
constexpr uint32_t UVO_SIGN_BUF_COUNT_AT = 108;
constexpr uint32_t UVO_SIGN_BUFS_AT = 112;
constexpr uint32_t UVO_SECT_ENTRY_SIZE = 8;
constexpr uint32_t UVO_BUF_HDR_SIZE = 4;
constexpr uint32_t UVO_CHANGE_LOCK_RES_ID = 3;
constexpr uint32_t UVO_CHANGE_LOCK_TIMEOUT_MS = 1000;
constexpr uint32_t UVO_CHANGE_LOCK_TIMEOUT_HAPS_MS = 30000;
constexpr uint8_t UVO_DC_LAST_BUF = 0x01;
constexpr uint32_t UVO_AQ_RC_FIRST_SECURITY = 24;
constexpr uint32_t UVO_AQ_RC_LAST_SECURITY = 28;
constexpr uint32_t UVO_REG_PIPE_ENABLE0 = 0x20F0FC;  // written after a load, as the firmware asks
constexpr uint32_t UVO_REG_PIPE_ENABLE1 = 0x20F108;

uint16_t Le16(const uint8_t* p)
{
    uint16_t value = 0;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

uint32_t Le32(const uint8_t* p)
{
    uint32_t value = 0;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

void Put16(uint8_t* p, uint16_t value) { std::memcpy(p, &value, sizeof(value)); }

const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }

// A text of at most Size bytes that need not end in a terminator, copied ended.
void CopyName(char* out, size_t out_size, const void* in, size_t size)
{
    const size_t n = std::min(size, out_size - 1);
    const char* text = static_cast<const char*>(in);
    size_t len = 0;
    while (len < n && text[len] != '\0') {
        len++;
    }
    std::memcpy(out, text, len);
    std::memset(out + len, 0, out_size - len);
}

// Where a main segment's buffers lie: their count, the first, and how many fit in it.
struct BufTable {
    const uint8_t* count_at = nullptr;
    const uint8_t* bufs = nullptr;
    uint32_t fitting = 0;
};

BufTable BufTableOf(const void* seg)
{
    BufTable table;
    if (seg == nullptr) {
        return table;
    }
    const uint8_t* s = Bytes(seg);
    const uint64_t size = uvo_seg_size(seg);
    uint64_t at = UVO_MAIN_TABLES_AT;
    if (at + 4 > size) {
        return table;
    }
    at += 4 + 8ull * Le32(s + at);  // the device table
    if (at + 4 > size) {
        return table;
    }
    at += 4 + 4ull * Le32(s + at);  // the NVM table
    if (at + 4 > size) {
        return table;
    }
    table.count_at = s + at;
    table.bufs = s + at + 4;
    const uint64_t room = (size - at - 4) / UVO_PKG_BUF_SIZE;
    table.fitting = static_cast<uint32_t>(std::min<uint64_t>(room, Le32(s + at)));
    return table;
}

// The signing segment's own buffers, bounded by it the same way.
BufTable SignBufsOf(const void* seg)
{
    BufTable table;
    const uint8_t* s = Bytes(seg);
    const uint64_t size = uvo_seg_size(seg);
    if (UVO_SIGN_BUFS_AT > size) {
        return table;
    }
    table.count_at = s + UVO_SIGN_BUF_COUNT_AT;
    table.bufs = s + UVO_SIGN_BUFS_AT;
    const uint64_t room = (size - UVO_SIGN_BUFS_AT) / UVO_PKG_BUF_SIZE;
    table.fitting = static_cast<uint32_t>(std::min<uint64_t>(room, Le32(table.count_at)));
    return table;
}

const uint8_t* SectEntry(const uint8_t* buf, uint32_t index)
{
    return buf + UVO_BUF_HDR_SIZE + UVO_SECT_ENTRY_SIZE * index;
}

// The segments of a checked package, in table order.
uint32_t SegCount(const uint8_t* pkg) { return Le32(pkg + 4); }
const uint8_t* SegAt(const uint8_t* pkg, uint32_t index) { return pkg + Le32(pkg + UVO_PKG_HDR_SIZE + 4 * index); }

int SecurityState(uvo_hw* hw)
{
    const uint32_t rc = hw->adminq.last_send_status;
    if (rc >= UVO_AQ_RC_FIRST_SECURITY && rc <= UVO_AQ_RC_LAST_SECURITY) {
        return 15 - static_cast<int>(rc);
    }
    return UVO_DDP_PKG_ERR;
}

void FillPkgDesc(uvo_hw* hw, uvo_aq_desc* desc, uint16_t opcode, bool read)
{
    uvo_fill_dflt_direct_desc(desc, opcode);
    if (read) {
        desc->flags |= UVO_AQ_FLAG_RD;
    }
    if (hw->pipe.ctrlq_bypass != 0) {
        desc->flags |= UVO_AQ_FLAG_BUF;
    }
}

// Sends one buffer of a download or an update; reports the error offset and information
// the firmware wrote into the buffer after an admin-queue error.
int SendPkgBuf(uvo_hw* hw, uint16_t opcode, uint8_t* buf, uint16_t len, bool last, uint32_t* error_offset,
               uint32_t* error_info)
{
    uvo_aq_desc desc;
    FillPkgDesc(hw, &desc, opcode, true);
    desc.params.raw[0] = last ? UVO_DC_LAST_BUF : 0;
    const int status = uvo_aq_send_cmd(hw, &desc, buf, len, nullptr);
    *error_offset = 0;
    *error_info = 0;
    if (status == UVO_ERR_AQ_ERROR) {
        *error_offset = Le32(buf);
        *error_info = Le32(buf + 4);
    }
    return status;
}

void StoreHighestUsedProfile(uvo_hw* hw)
{
    if (hw->switch_info == nullptr) {
        return;
    }
    const uint16_t words = std::min<uint16_t>(hw->pipe.blk[0].fv_words, UVO_SW_FV_WORDS);
    uvo_pkg_enum state{};
    uint32_t offset = 0;
    uint16_t highest = 0;
    uint16_t count = 0;
    for (const void* fv = uvo_pkg_enum_entry(hw->pipe.seg, &state, UVO_SID_SW_FV, &offset, uvo_sw_fv_handler);
         fv != nullptr; fv = uvo_pkg_enum_entry(nullptr, &state, UVO_SID_SW_FV, &offset, nullptr)) {
        count++;
        for (uint16_t w = 0; w < words; w++) {
            const uint8_t* word = Bytes(fv) + 4u * w;
            if (word[0] != UVO_PROT_INVALID || Le16(word + 1) != UVO_FV_OFFSET_INVAL) {
                highest = count;
                break;
            }
        }
    }
    hw->switch_info->last_used_profile = highest;
}

// Downloads a signing segment's buffers and the run of the segment it signs.
int DownloadSigned(uvo_hw* hw, const uint8_t* pkg, uint32_t seg_type, uint32_t sign_type)
{
    int state = UVO_DDP_PKG_SUCCESS;
    for (uint32_t i = 0; i < SegCount(pkg) && state == UVO_DDP_PKG_SUCCESS; i++) {
        const uint8_t* seg = SegAt(pkg, i);
        if (Le32(seg) != SEGMENT_TYPE_SIGNING || uvo_seg_size(seg) < UVO_SIGN_BUFS_AT ||
            Le32(seg + 44) != seg_type || Le32(seg + 48) != sign_type) {
            continue;
        }
        const BufTable own = SignBufsOf(seg);
        if (Le32(own.count_at) != own.fitting) {
            return UVO_DDP_PKG_INVALID_FILE;  // its buffers run past the segment
        }
        state = uvo_download_pkg_bufs(hw, own.bufs, own.fitting, false);
        const uint32_t signed_index = Le32(seg + 52);
        const uint32_t first = Le32(seg + 56);
        const uint32_t count = Le32(seg + 60);
        if (state != UVO_DDP_PKG_SUCCESS || count == 0) {
            continue;
        }
        if (signed_index >= SegCount(pkg)) {
            return UVO_DDP_PKG_ERR;
        }
        const BufTable run = BufTableOf(SegAt(pkg, signed_index));
        if (run.count_at == nullptr || first >= run.fitting || uint64_t{first} + count > run.fitting) {
            return UVO_DDP_PKG_ERR;
        }
        state = uvo_download_pkg_bufs(hw, run.bufs + uint64_t{first} * UVO_PKG_BUF_SIZE, count, true);
    }
    return state;
}

const uint8_t* FindSigningSeg(const uint8_t* pkg, uint32_t seg_type, uint32_t sign_type)
{
    for (uint32_t i = 0; i < SegCount(pkg); i++) {
        const uint8_t* seg = SegAt(pkg, i);
        if (Le32(seg) == SEGMENT_TYPE_SIGNING && uvo_seg_size(seg) >= UVO_SIGN_BUFS_AT &&
            Le32(seg + 44) == seg_type && Le32(seg + 48) == sign_type) {
            return seg;
        }
    }
    return nullptr;
}

int uvo_post_pkg_download_actions(uvo_hw* hw)
{
    const int status = uvo_set_vlan_mode(hw);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, 0, "Failed to set VLAN mode: err %d\n", status);
        return UVO_DDP_PKG_ERR;
    }
    return UVO_DDP_PKG_SUCCESS;
}

// Takes the lock and downloads; sets already_loaded when another function did the work.
int Download(uvo_hw* hw, const uint8_t* pkg, const void* seg, bool* already_loaded)
{
    const uint8_t* signing = FindSigningSeg(pkg, hw->pipe.pkg_seg_id, hw->pipe.pkg_sign_type);
    const BufTable table = BufTableOf(seg);
    if (signing != nullptr) {
        uvo_debug(hw, 0, "Segment ID %d\n", hw->pipe.pkg_seg_id);
        uvo_debug(hw, 0, "Signature type %d\n", hw->pipe.pkg_sign_type);
    } else {
        const uint8_t* s = Bytes(seg);
        char id[UVO_SEG_ID_SIZE];
        CopyName(id, sizeof(id), s + 12, UVO_SEG_ID_SIZE);
        uvo_debug(hw, 0, "Segment format version: %d.%d.%d.%d\n", s[4], s[5], s[6], s[7]);
        uvo_debug(hw, 0, "Seg: type 0x%X, size %d, name %s\n", Le32(s), Le32(s + 8), id);
        const uint32_t count = table.count_at != nullptr ? Le32(table.count_at) : 0;
        uvo_debug(hw, 0, "Seg buf count: %d\n", count);
        if (table.fitting == 0 || count != table.fitting) {
            uvo_cache_vlan_mode(hw);
            return table.fitting == 0 ? UVO_DDP_PKG_ERR : UVO_DDP_PKG_INVALID_FILE;
        }
        if ((uvo_pkg_buf_first_type(table.bufs) & UVO_METADATA_BUF) != 0) {
            uvo_cache_vlan_mode(hw);
            return UVO_DDP_PKG_SUCCESS;  // nothing to send; the active package decides
        }
    }
    const int lock = uvo_acquire_global_cfg_lock(hw, UVO_RES_WRITE);
    if (lock == UVO_ERR_AQ_NO_WORK) {
        uvo_cache_vlan_mode(hw);
        uvo_debug(hw, 0, "package previously loaded - no work.\n");
        *already_loaded = true;
        return UVO_DDP_PKG_SUCCESS;
    }
    if (lock != UVO_SUCCESS) {
        const int state = SecurityState(hw);
        uvo_cache_vlan_mode(hw);
        return state == UVO_DDP_PKG_SUCCESS ? UVO_DDP_PKG_ERR : state;
    }
    int state = signing != nullptr ? DownloadSigned(hw, pkg, hw->pipe.pkg_seg_id, hw->pipe.pkg_sign_type)
                                   : uvo_download_pkg_bufs(hw, table.bufs, table.fitting, true);
    if (state == UVO_DDP_PKG_SUCCESS) {
        state = uvo_post_pkg_download_actions(hw);
    }
    uvo_release_global_cfg_lock(hw);
    uvo_cache_vlan_mode(hw);
    return state;
}

// Which package is active, against the one being loaded.
int ActiveState(uvo_hw* hw, bool already_loaded)
{
    if (uvo_get_pkg_info(hw) != UVO_SUCCESS) {
        return UVO_DDP_PKG_ERR;
    }
    const uvo_pipeline_state& p = hw->pipe;
    if (std::memcmp(p.active_pkg_ver, p.pkg_ver, sizeof(p.pkg_ver)) == 0 &&
        std::memcmp(p.active_pkg_name, p.pkg_name, sizeof(p.pkg_name)) == 0) {
        return already_loaded ? UVO_DDP_PKG_SAME_VERSION_ALREADY_LOADED : UVO_DDP_PKG_SUCCESS;
    }
    if (p.active_pkg_ver[0] == 1 && p.active_pkg_ver[1] == 3) {
        return UVO_DDP_PKG_COMPATIBLE_ALREADY_LOADED;
    }
    return UVO_DDP_PKG_ERR;
}

// The package in NVM must be able to run this segment's format.
int CheckNvmCompatible(uvo_hw* hw)
{
    auto* list = static_cast<uvo_pkg_info_list*>(uvo_calloc(hw, 1, sizeof(uvo_pkg_info_list)));
    if (list == nullptr) {
        return UVO_DDP_PKG_ERR;
    }
    int state = UVO_DDP_PKG_SUCCESS;
    if (uvo_aq_get_pkg_info_list(hw, list, sizeof(*list)) != UVO_SUCCESS) {
        state = UVO_DDP_PKG_ERR;
    } else {
        const uint32_t count = std::min(list->count, UVO_PKG_CNT);
        for (uint32_t i = 0; i < count; i++) {
            const uvo_pkg_info_entry& entry = list->pkg_info[i];
            if (entry.is_in_nvm == 0) {
                continue;
            }
            if (entry.ver[0] != hw->pipe.seg_fmt_ver[0] || entry.ver[1] < hw->pipe.seg_fmt_ver[1]) {
                uvo_debug(hw, 0, "OS package is not compatible with NVM.\n");
                state = UVO_DDP_PKG_FW_MISMATCH;
            }
            break;
        }
    }
    uvo_free(hw, list);
    return state;
}

}  // namespace

bool uvo_is_pkg_state_success(int state)
{
    return state == UVO_DDP_PKG_SUCCESS || state == UVO_DDP_PKG_SAME_VERSION_ALREADY_LOADED ||
           state == UVO_DDP_PKG_COMPATIBLE_ALREADY_LOADED;
}

// ======================================================================== check and find

int uvo_verify_pkg(const void* pkg, uint32_t len)
{
    if (pkg == nullptr || len < UVO_PKG_HDR_SIZE + 4) {
        return UVO_DDP_PKG_INVALID_FILE;
    }
    const uint8_t* p = Bytes(pkg);
    if (p[0] != 1 || p[1] != 0 || p[2] != 0 || p[3] != 0) {
        return UVO_DDP_PKG_INVALID_FILE;
    }
    return uvo_verify_pkg_bounds(pkg, len);
}

int uvo_verify_pkg_bounds(const void* pkg, uint32_t len)
{
    if (pkg == nullptr || len < UVO_PKG_HDR_SIZE + 4) {
        return UVO_DDP_PKG_INVALID_FILE;
    }
    const uint8_t* p = Bytes(pkg);
    const uint32_t count = Le32(p + 4);
    if (count < 1 || len < UVO_PKG_HDR_SIZE + 4ull * count) {
        return UVO_DDP_PKG_INVALID_FILE;
    }
    for (uint32_t i = 0; i < count; i++) {
        const uint64_t offset = Le32(p + UVO_PKG_HDR_SIZE + 4 * i);
        if (offset + UVO_SEG_HDR_SIZE > len) {
            return UVO_DDP_PKG_INVALID_FILE;
        }
        if (offset + Le32(p + offset + 8) > len) {
            return UVO_DDP_PKG_INVALID_FILE;
        }
    }
    return UVO_SUCCESS;
}

uint32_t uvo_get_pkg_seg_id(uint32_t mac_type)
{
    return mac_type == UVO_MAC_SARTOK ? SEGMENT_TYPE_UVO_SARTOK : SEGMENT_TYPE_UVO_MAIN;
}

uint32_t uvo_get_pkg_sign_type(uint32_t mac_type)
{
    switch (mac_type) {
    case UVO_MAC_SARTOK:
        return 3;
    case UVO_MAC_GEN5:
        return 2;
    case UVO_MAC_GEN6:
        return 5;
    default:
        return 1;
    }
}

const void* uvo_find_seg_in_pkg(uvo_hw* hw, uint32_t seg_type, const void* pkg)
{
    const uint8_t* p = Bytes(pkg);
    uvo_debug(hw, 0, "Package format version: %d.%d.%d.%d\n", p[0], p[1], p[2], p[3]);
    for (uint32_t i = 0; i < SegCount(p); i++) {
        const uint8_t* seg = SegAt(p, i);
        if (Le32(seg) == seg_type) {
            return seg;
        }
    }
    return nullptr;
}

uint32_t uvo_seg_size(const void* seg) { return Le32(Bytes(seg) + 8); }

const void* uvo_get_pkg_buf_table(const void* seg) { return BufTableOf(seg).count_at; }

uint32_t uvo_pkg_buf_count_in_seg(const void* seg) { return BufTableOf(seg).fitting; }

bool uvo_pkg_buf_is_valid(const void* buf)
{
    const uint16_t sections = Le16(Bytes(buf));
    const uint16_t data_end = Le16(Bytes(buf) + 2);
    return sections >= 1 && sections <= UVO_MAX_SECTIONS_PER_BUF && data_end >= UVO_MIN_BUF_DATA &&
           data_end <= UVO_PKG_BUF_SIZE;
}

uint32_t uvo_pkg_buf_first_type(const void* buf) { return Le32(SectEntry(Bytes(buf), 0)); }

// ======================================================================== walks

const void* uvo_pkg_enum_buf(const void* seg, uvo_pkg_enum* state)
{
    if (seg != nullptr) {
        const BufTable table = BufTableOf(seg);
        state->buf_table = table.count_at;
        state->bufs = table.bufs;
        state->buf_count = table.fitting;
        state->buf_idx = 0;
    } else if (state->buf == nullptr) {
        return nullptr;
    } else {
        state->buf_idx++;
    }
    state->buf = nullptr;
    if (state->bufs == nullptr || state->buf_idx >= state->buf_count) {
        return nullptr;
    }
    const uint8_t* buf = state->bufs + uint64_t{state->buf_idx} * UVO_PKG_BUF_SIZE;
    if (!uvo_pkg_buf_is_valid(buf)) {
        return nullptr;
    }
    state->buf = buf;
    return buf;
}

bool uvo_pkg_advance_sect(const void* seg, uvo_pkg_enum* state)
{
    if (seg == nullptr && state->buf == nullptr) {
        return false;
    }
    if (seg == nullptr && ++state->sect_idx < Le16(state->buf)) {
        return true;
    }
    if (uvo_pkg_enum_buf(seg, state) == nullptr) {
        return false;
    }
    state->sect_idx = 0;
    return true;
}

const void* uvo_pkg_enum_section(const void* seg, uvo_pkg_enum* state, uint32_t sect_type)
{
    if (seg != nullptr) {
        state->sect_type = sect_type;
    }
    if (!uvo_pkg_advance_sect(seg, state)) {
        return nullptr;
    }
    while (Le32(SectEntry(state->buf, state->sect_idx)) != state->sect_type) {
        if (!uvo_pkg_advance_sect(nullptr, state)) {
            return nullptr;
        }
    }
    const uint8_t* entry = SectEntry(state->buf, state->sect_idx);
    const uint16_t offset = Le16(entry + 4);
    const uint16_t size = Le16(entry + 6);
    if (offset < UVO_MIN_S_OFF || offset >= UVO_PKG_BUF_SIZE || size < 1 || size > UVO_MAX_S_SZ ||
        uint32_t{offset} + size > UVO_PKG_BUF_SIZE) {
        state->buf = nullptr;  // a damaged section ends the walk
        return nullptr;
    }
    state->type = state->sect_type;
    state->sect = state->buf + offset;
    state->sect_size = size;
    return state->sect;
}

const void* uvo_pkg_enum_entry(const void* seg, uvo_pkg_enum* state, uint32_t sect_type, uint32_t* offset,
                               uvo_pkg_entry_handler handler)
{
    if (seg != nullptr) {
        if (handler == nullptr) {
            return nullptr;
        }
        state->handler = handler;
        state->entry_idx = 0;
        if (uvo_pkg_enum_section(seg, state, sect_type) == nullptr) {
            return nullptr;
        }
    } else {
        if (state->handler == nullptr || state->sect == nullptr) {
            return nullptr;
        }
        state->entry_idx++;
    }
    const void* entry = state->handler(state->type, state->sect, state->sect_size, state->entry_idx, offset);
    if (entry == nullptr) {
        if (uvo_pkg_enum_section(nullptr, state, sect_type) == nullptr) {
            state->sect = nullptr;
            return nullptr;
        }
        state->entry_idx = 0;
        entry = state->handler(state->type, state->sect, state->sect_size, state->entry_idx, offset);
    }
    return entry;
}

// An entry of Size bytes at At in a section, or null when it is not wholly inside it.
const void* EntryInSection(const void* section, uint16_t section_size, uint32_t at, uint32_t size)
{
    if (uint64_t{at} + size > section_size) {
        return nullptr;
    }
    return Bytes(section) + at;
}

const void* uvo_label_enum_handler(uint32_t, const void* section, uint16_t size, uint32_t index, uint32_t* offset)
{
    if (section == nullptr || size < 2 || index > UVO_MAX_LABELS_IN_BUF || index >= Le16(Bytes(section))) {
        return nullptr;
    }
    if (offset != nullptr) {
        *offset = 0;
    }
    return EntryInSection(section, size, 2 + UVO_LABEL_SIZE * index, UVO_LABEL_SIZE);
}

const void* uvo_sw_fv_handler(uint32_t sect_type, const void* section, uint16_t size, uint32_t index,
                              uint32_t* offset)
{
    if (section == nullptr || sect_type != UVO_SID_SW_FV || size < 4 || index >= Le16(Bytes(section))) {
        return nullptr;
    }
    if (offset != nullptr) {
        *offset = Le16(Bytes(section) + 2) + index;
    }
    return EntryInSection(section, size, 4 + UVO_SW_FV_SIZE * index, UVO_SW_FV_SIZE);
}

const void* uvo_boost_tcam_handler(uint32_t sect_type, const void* section, uint16_t size, uint32_t index,
                                   uint32_t* offset)
{
    if (section == nullptr || sect_type != UVO_SID_BOOST_TCAM || size < 4 || index > UVO_MAX_BST_TCAMS_IN_BUF ||
        index >= Le16(Bytes(section))) {
        return nullptr;
    }
    if (offset != nullptr) {
        *offset = 0;
    }
    return EntryInSection(section, size, 4 + UVO_BOOST_TCAM_ENTRY_SIZE * index, UVO_BOOST_TCAM_ENTRY_SIZE);
}

const char* uvo_enum_labels(const void* seg, uint32_t type, uvo_pkg_enum* state, uint16_t* value, char* name)
{
    if (type != 0 && (type < UVO_SID_LBL_FIRST || type > UVO_SID_LBL_LAST)) {
        return nullptr;
    }
    const void* label = uvo_pkg_enum_entry(seg, state, type, nullptr, uvo_label_enum_handler);
    if (label == nullptr) {
        return nullptr;
    }
    *value = Le16(Bytes(label));
    CopyName(name, UVO_LABEL_NAME_SIZE + 1, Bytes(label) + 2, UVO_LABEL_NAME_SIZE);
    return name;
}

int uvo_find_label_value(const void* seg, const char* name, uint32_t type, uint16_t* value)
{
    if (seg == nullptr) {
        return UVO_ERR_PARAM;
    }
    if (type != 0 && (type < UVO_SID_LBL_FIRST || type > UVO_SID_LBL_LAST)) {
        return UVO_ERR_CFG;
    }
    uvo_pkg_enum state{};
    char label[UVO_LABEL_NAME_SIZE + 1];
    uint16_t found = 0;
    for (const char* n = uvo_enum_labels(seg, type, &state, &found, label); n != nullptr;
         n = uvo_enum_labels(nullptr, type, &state, &found, label)) {
        if (std::strcmp(name, n) == 0) {
            *value = found;
            return UVO_SUCCESS;
        }
    }
    return UVO_ERR_CFG;
}

// ======================================================================== build buffers

uint16_t uvo_pkg_buf_data_end(const void* buf) { return Le16(Bytes(buf) + 2); }

uvo_buf_build* uvo_pkg_buf_alloc(uvo_hw* hw)
{
    auto* bld = static_cast<uvo_buf_build*>(uvo_calloc(hw, 1, sizeof(uvo_buf_build)));
    if (bld != nullptr) {
        Put16(bld->buf + 2, UVO_BUF_HDR_SIZE);
    }
    return bld;
}

void uvo_pkg_buf_free(uvo_hw* hw, uvo_buf_build* bld) { uvo_free(hw, bld); }

int uvo_pkg_buf_reserve_section(uvo_buf_build* bld, uint16_t count)
{
    if (bld == nullptr) {
        return UVO_ERR_PARAM;
    }
    if (Le16(bld->buf) != 0 || uint32_t{bld->reserved_section_table_entries} + count > UVO_MAX_SECTIONS_PER_BUF) {
        return UVO_ERR_CFG;
    }
    bld->reserved_section_table_entries = static_cast<uint16_t>(bld->reserved_section_table_entries + count);
    Put16(bld->buf + 2, static_cast<uint16_t>(uvo_pkg_buf_data_end(bld->buf) + UVO_SECT_ENTRY_SIZE * count));
    return UVO_SUCCESS;
}

int uvo_pkg_buf_unreserve_section(uvo_buf_build* bld, uint16_t count)
{
    if (bld == nullptr) {
        return UVO_ERR_PARAM;
    }
    if (Le16(bld->buf) != 0 || count > bld->reserved_section_table_entries) {
        return UVO_ERR_CFG;
    }
    bld->reserved_section_table_entries = static_cast<uint16_t>(bld->reserved_section_table_entries - count);
    Put16(bld->buf + 2, static_cast<uint16_t>(uvo_pkg_buf_data_end(bld->buf) - UVO_SECT_ENTRY_SIZE * count));
    return UVO_SUCCESS;
}

void* uvo_pkg_buf_alloc_section(uvo_buf_build* bld, uint32_t type, uint16_t size)
{
    if (bld == nullptr || type == 0 || size == 0) {
        return nullptr;
    }
    const uint16_t sections = Le16(bld->buf);
    if (sections >= bld->reserved_section_table_entries) {
        return nullptr;
    }
    const uint32_t offset = (uint32_t{uvo_pkg_buf_data_end(bld->buf)} + 3u) & ~3u;
    if (offset + size > UVO_PKG_BUF_SIZE) {
        return nullptr;
    }
    uint8_t* entry = bld->buf + UVO_BUF_HDR_SIZE + UVO_SECT_ENTRY_SIZE * sections;
    std::memcpy(entry, &type, sizeof(type));
    Put16(entry + 4, static_cast<uint16_t>(offset));
    Put16(entry + 6, size);
    Put16(bld->buf + 2, static_cast<uint16_t>(offset + size));
    Put16(bld->buf, static_cast<uint16_t>(sections + 1));
    return bld->buf + offset;
}

uvo_buf_build* uvo_pkg_buf_alloc_single_section(uvo_hw* hw, uint32_t type, uint16_t size, void** section)
{
    uvo_buf_build* bld = uvo_pkg_buf_alloc(hw);
    if (bld == nullptr) {
        return nullptr;
    }
    void* data = nullptr;
    if (uvo_pkg_buf_reserve_section(bld, 1) == UVO_SUCCESS) {
        data = uvo_pkg_buf_alloc_section(bld, type, size);
    }
    if (data == nullptr) {
        uvo_pkg_buf_free(hw, bld);
        return nullptr;
    }
    if (section != nullptr) {
        *section = data;
    }
    return bld;
}

uint16_t uvo_pkg_buf_get_free_space(const uvo_buf_build* bld)
{
    return bld == nullptr ? 0 : static_cast<uint16_t>(UVO_PKG_BUF_SIZE - uvo_pkg_buf_data_end(bld->buf));
}

uint16_t uvo_pkg_buf_get_active_sections(const uvo_buf_build* bld)
{
    return bld == nullptr ? 0 : Le16(bld->buf);
}

uint8_t* uvo_pkg_buf(uvo_buf_build* bld) { return bld == nullptr ? nullptr : bld->buf; }

// ======================================================================== admin wrappers and locks

int uvo_aq_get_pkg_info_list(uvo_hw* hw, uvo_pkg_info_list* list, uint16_t size)
{
    uvo_aq_desc desc;
    FillPkgDesc(hw, &desc, uvo_aqc_opc_get_pkg_info_list, false);
    return uvo_aq_send_cmd(hw, &desc, list, size, nullptr);
}

int uvo_aq_upload_section(uvo_hw* hw, void* buf, uint16_t len, uvo_aq_desc** cd)
{
    uvo_aq_desc desc;
    FillPkgDesc(hw, &desc, uvo_aqc_opc_upload_section, true);
    return uvo_aq_send_cmd(hw, &desc, buf, len, cd);
}

int uvo_download_pkg_bufs(uvo_hw* hw, const uint8_t* bufs, uint32_t count, bool indicate_last)
{
    if (bufs == nullptr || count == 0) {
        return UVO_DDP_PKG_ERR;
    }
    if ((uvo_pkg_buf_first_type(bufs) & UVO_METADATA_BUF) != 0) {
        return UVO_DDP_PKG_SUCCESS;
    }
    // The firmware writes its error report into the buffer it was given: each buffer goes
    // through one scratch copy so that the caller's package is never written.
    auto* scratch = static_cast<uint8_t*>(uvo_malloc(hw, UVO_PKG_BUF_SIZE));
    if (scratch == nullptr) {
        return UVO_DDP_PKG_ERR;
    }
    int state = UVO_DDP_PKG_SUCCESS;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* buf = bufs + uint64_t{i} * UVO_PKG_BUF_SIZE;
        const bool last = indicate_last &&
                          (i + 1 == count || (uvo_pkg_buf_first_type(buf + UVO_PKG_BUF_SIZE) & UVO_METADATA_BUF) != 0);
        std::memcpy(scratch, buf, UVO_PKG_BUF_SIZE);
        uint32_t error_offset = 0;
        uint32_t error_info = 0;
        const int status = SendPkgBuf(hw, uvo_aqc_opc_download_pkg, scratch, UVO_PKG_BUF_SIZE, last, &error_offset,
                                      &error_info);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, 0, "Pkg download failed: err %d off %d inf %d\n", status, error_offset, error_info);
            state = SecurityState(hw);
            break;
        }
        if (last) {
            break;
        }
    }
    uvo_free(hw, scratch);
    return state;
}

int uvo_update_pkg_no_lock(uvo_hw* hw, uint8_t* const* bufs, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        uint32_t error_offset = 0;
        uint32_t error_info = 0;
        const int status = SendPkgBuf(hw, uvo_aqc_opc_update_pkg, bufs[i], uvo_pkg_buf_data_end(bufs[i]),
                                      i + 1 == count, &error_offset, &error_info);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, 0, "Update pkg failed: err %d off %d inf %d\n", status, error_offset, error_info);
            return status;
        }
    }
    return UVO_SUCCESS;
}

int uvo_update_pkg(uvo_hw* hw, uint8_t* const* bufs, uint32_t count)
{
    const int status = uvo_acquire_change_lock(hw, UVO_RES_WRITE);
    if (status != UVO_SUCCESS) {
        return status;
    }
    const int result = uvo_update_pkg_no_lock(hw, bufs, count);
    uvo_release_change_lock(hw);
    return result;
}

int uvo_acquire_global_cfg_lock(uvo_hw* hw, uint16_t access)
{
    const uint32_t timeout = hw->platform_type == UVO_PLATFORM_HAPS ? UVO_GLOBAL_CFG_LOCK_TIMEOUT_HAPS_MS
                                                                    : UVO_GLOBAL_CFG_LOCK_TIMEOUT_MS;
    const int status = uvo_acquire_res(hw, UVO_GLOBAL_CFG_LOCK_RES_ID, access, timeout);
    if (status == UVO_ERR_AQ_NO_WORK) {
        uvo_debug(hw, 0, "Global config lock: No work to do\n");
    }
    return status;
}

void uvo_release_global_cfg_lock(uvo_hw* hw) { uvo_release_res(hw, UVO_GLOBAL_CFG_LOCK_RES_ID); }

int uvo_acquire_change_lock(uvo_hw* hw, uint16_t access)
{
    const uint32_t timeout =
        hw->platform_type == UVO_PLATFORM_HAPS ? UVO_CHANGE_LOCK_TIMEOUT_HAPS_MS : UVO_CHANGE_LOCK_TIMEOUT_MS;
    return uvo_acquire_res(hw, UVO_CHANGE_LOCK_RES_ID, access, timeout);
}

void uvo_release_change_lock(uvo_hw* hw) { uvo_release_res(hw, UVO_CHANGE_LOCK_RES_ID); }

// ======================================================================== the package list and the load

int uvo_get_pkg_info(uvo_hw* hw)
{
    auto* list = static_cast<uvo_pkg_info_list*>(uvo_calloc(hw, 1, sizeof(uvo_pkg_info_list)));
    if (list == nullptr) {
        return UVO_DDP_PKG_ERR;
    }
    if (uvo_aq_get_pkg_info_list(hw, list, sizeof(*list)) != UVO_SUCCESS) {
        uvo_free(hw, list);
        return UVO_DDP_PKG_ERR;
    }
    uvo_pipeline_state& p = hw->pipe;
    const uint32_t count = std::min(list->count, UVO_PKG_CNT);
    for (uint32_t i = 0; i < count; i++) {
        const uvo_pkg_info_entry& entry = list->pkg_info[i];
        if (entry.is_active != 0) {
            std::memcpy(p.active_pkg_ver, entry.ver, sizeof(entry.ver));
            p.active_track_id = entry.track_id;
            CopyName(p.active_pkg_name, sizeof(p.active_pkg_name), entry.name, sizeof(entry.name));
            p.active_pkg_in_nvm = entry.is_in_nvm;
        }
        char marks[5] = {};
        size_t n = 0;
        for (const auto& [flag, letter] : {std::pair{entry.is_active, 'A'}, std::pair{entry.is_active_at_boot, 'B'},
                                           std::pair{entry.is_modified, 'M'}, std::pair{entry.is_in_nvm, 'N'}}) {
            if (flag != 0) {
                marks[n++] = letter;
            }
        }
        char name[UVO_META_NAME_SIZE + 1];
        CopyName(name, sizeof(name), entry.name, sizeof(entry.name));
        uvo_debug(hw, 0, "Pkg[%d]: %d.%d.%d.%d,%s,%s\n", i, entry.ver[0], entry.ver[1], entry.ver[2], entry.ver[3],
                  name, marks);
    }
    uvo_free(hw, list);
    return UVO_SUCCESS;
}

int uvo_init_pkg(uvo_hw* hw, const uint8_t* pkg, uint32_t len)
{
    if (pkg == nullptr || len == 0) {
        return UVO_DDP_PKG_ERR;
    }
    const int verified = uvo_verify_pkg(pkg, len);
    if (verified != UVO_SUCCESS) {
        uvo_debug(hw, 0, "failed to verify pkg (err: %d)\n", verified);
        return verified;
    }
    uvo_pipeline_state& p = hw->pipe;
    p.pkg_seg_id = uvo_get_pkg_seg_id(hw->mac_type);
    p.pkg_sign_type = uvo_get_pkg_sign_type(hw->mac_type);
    uvo_debug(hw, 0, "Pkg using segment id: 0x%08X\n", p.pkg_seg_id);

    const void* seg = uvo_find_seg_in_pkg(hw, p.pkg_seg_id, pkg);
    if (seg == nullptr || uvo_seg_size(seg) < UVO_SEG_HDR_SIZE) {
        uvo_debug(hw, 0, "Did not find uvo segment in driver package\n");
        return UVO_DDP_PKG_INVALID_FILE;
    }
    uvo_pkg_enum state{};
    const void* meta = uvo_pkg_enum_section(seg, &state, UVO_SID_METADATA);
    if (meta == nullptr || state.sect_size < 4 + UVO_META_NAME_SIZE) {
        uvo_debug(hw, 0, "Did not find uvo metadata section in package\n");
        return UVO_DDP_PKG_INVALID_FILE;
    }
    std::memcpy(p.pkg_ver, meta, sizeof(p.pkg_ver));
    CopyName(p.pkg_name, sizeof(p.pkg_name), Bytes(meta) + 4, UVO_META_NAME_SIZE);
    uvo_debug(hw, 0, "Pkg: %d.%d.%d.%d, %s\n", p.pkg_ver[0], p.pkg_ver[1], p.pkg_ver[2], p.pkg_ver[3], p.pkg_name);
    const uint8_t* s = Bytes(seg);
    std::memcpy(p.seg_fmt_ver, s + 4, sizeof(p.seg_fmt_ver));
    CopyName(p.seg_id, sizeof(p.seg_id), s + 12, UVO_META_NAME_SIZE);
    uvo_debug(hw, 0, "Uvo Seg: %d.%d.%d.%d, %s\n", p.seg_fmt_ver[0], p.seg_fmt_ver[1], p.seg_fmt_ver[2],
              p.seg_fmt_ver[3], p.seg_id);

    int result = CheckNvmCompatible(hw);
    if (result != UVO_DDP_PKG_SUCCESS) {
        return result;
    }
    uvo_init_pkg_hints(hw, seg);
    bool already_loaded = false;
    result = Download(hw, pkg, seg, &already_loaded);
    if (result == UVO_DDP_PKG_SUCCESS) {
        result = ActiveState(hw, already_loaded);
    }
    if (uvo_is_pkg_state_success(result)) {
        p.seg = seg;
        uvo_wr32(hw, UVO_REG_PIPE_ENABLE0, 0xFFFFFFFF);
        uvo_wr32(hw, UVO_REG_PIPE_ENABLE1, 0x0000FFFF);
        uvo_fill_flex_tables(hw);
        StoreHighestUsedProfile(hw);
    } else {
        p.seg = nullptr;
        p.tnl = uvo_tnl_table{};  // its boost entries pointed into this package
        uvo_debug(hw, 0, "package load failed, %d\n", result);
    }
    return result;
}

int uvo_copy_and_init_pkg(uvo_hw* hw, const uint8_t* pkg, uint32_t len)
{
    if (pkg == nullptr || len == 0) {
        return UVO_DDP_PKG_ERR;
    }
    auto* copy = static_cast<uint8_t*>(uvo_memdup(hw, pkg, len, 0));
    const int state = uvo_init_pkg(hw, copy, len);
    if (uvo_is_pkg_state_success(state)) {
        // A second load keeps only the new copy, which the segment now points into.
        if (hw->pipe.pkg_copy != nullptr && hw->pipe.pkg_copy != copy) {
            uvo_free(hw, hw->pipe.pkg_copy);
        }
        hw->pipe.pkg_copy = copy;
        hw->pipe.pkg_size = len;
    } else {
        uvo_free(hw, copy);
        if (hw->pipe.pkg_copy != nullptr) {
            // The failed load forgot the segment; the old copy has nothing left pointing into it.
            uvo_free_pkg_copy(hw);
        }
    }
    return state;
}

void uvo_init_pkg_hints(uvo_hw* hw, const void* seg)
{
    uvo_tnl_table& tnl = hw->pipe.tnl;
    tnl = uvo_tnl_table{};
    uvo_pkg_enum state{};
    char name[UVO_LABEL_NAME_SIZE + 1];
    uint16_t value = 0;
    for (const char* label = uvo_enum_labels(seg, UVO_SID_LBL_RXPARSER_TMEM, &state, &value, name);
         label != nullptr; label = uvo_enum_labels(nullptr, UVO_SID_LBL_RXPARSER_TMEM, &state, &value, name)) {
        if (std::strncmp(label, "TNL_", 4) == 0) {
            uvo_add_tunnel_from_label(hw, label, value);
        }
    }
    for (uint16_t i = 0; i < std::min<uint16_t>(tnl.count, UVO_TUNNELS_MAX); i++) {
        uvo_tnl_entry& entry = tnl.tbl[i];
        entry.boost_entry = nullptr;
        uvo_pkg_enum walk{};
        for (const void* boost = uvo_pkg_enum_entry(seg, &walk, UVO_SID_BOOST_TCAM, nullptr, uvo_boost_tcam_handler);
             boost != nullptr;
             boost = uvo_pkg_enum_entry(nullptr, &walk, UVO_SID_BOOST_TCAM, nullptr, nullptr)) {
            if (Le16(Bytes(boost)) == entry.boost_addr) {
                entry.boost_entry = static_cast<const uint8_t*>(boost);
                entry.valid = 1;
                break;
            }
        }
    }
}

// ======================================================================== switch profile queries

namespace {

bool WordUnused(const uint8_t* word) { return word[0] == UVO_PROT_INVALID && Le16(word + 1) == UVO_FV_OFFSET_INVAL; }

// The class of a switch field vector (one bit), or 0 when none.
uint32_t ProfileClass(uint32_t prof, const uint8_t* fv, uint16_t words)
{
    if (prof == 41 || prof == 42 || prof == 44 || prof == 45) {
        return 0x10;
    }
    if (prof == 43 || (prof >= 46 && prof <= 70)) {
        return 0x08;
    }
    bool used = false;
    for (uint16_t w = 0; w < words; w++) {
        const uint8_t* word = fv + 4u * w;
        if (word[0] == 0x40) {
            return 0x04;
        }
        if (word[0] == 0x34 && Le16(word + 1) == 12) {
            return 0x02;
        }
        used = used || Le16(word + 1) != UVO_FV_OFFSET_INVAL;
    }
    return used ? 0x01 : 0;
}

}  // namespace

void uvo_init_prof_result_bitmap(uvo_hw* hw)
{
    if (hw->switch_info == nullptr) {
        return;
    }
    uvo_pkg_enum state{};
    uint32_t prof = 0;
    for (const void* fv = uvo_pkg_enum_entry(hw->pipe.seg, &state, UVO_SID_SW_FV, &prof, uvo_sw_fv_handler);
         fv != nullptr; fv = uvo_pkg_enum_entry(nullptr, &state, UVO_SID_SW_FV, &prof, nullptr)) {
        if (prof >= UVO_MAX_NUM_PROFILES) {
            continue;  // a base offset past the profiles names none of them
        }
        uint64_t& bits = hw->switch_info->prof_free_words[prof];
        bits = 0;
        for (uint16_t w = 1; w < UVO_SW_FV_WORDS; w++) {
            if (WordUnused(Bytes(fv) + 4u * w)) {
                bits |= uint64_t{1} << w;
            }
        }
    }
}

void uvo_get_sw_fv_bitmap(uvo_hw* hw, uint32_t classes, uint64_t* bitmap)
{
    std::fill(bitmap, bitmap + UVO_PROF_BITMAP_WORDS, 0);
    const uint16_t words = std::min<uint16_t>(hw->pipe.blk[0].fv_words, UVO_SW_FV_WORDS);
    uvo_pkg_enum state{};
    uint32_t prof = 0;
    for (const void* fv = uvo_pkg_enum_entry(hw->pipe.seg, &state, UVO_SID_SW_FV, &prof, uvo_sw_fv_handler);
         fv != nullptr; fv = uvo_pkg_enum_entry(nullptr, &state, UVO_SID_SW_FV, &prof, nullptr)) {
        if (prof < UVO_MAX_NUM_PROFILES && (ProfileClass(prof, Bytes(fv), words) & classes) != 0) {
            bitmap[prof / 64] |= uint64_t{1} << (prof % 64);
        }
    }
}

void uvo_free_sw_fv_list(uvo_hw* hw, uvo_list_head* list)
{
    while (list->next != list) {
        uvo_list_head* link = list->next;
        uvo_list_del(link);
        uvo_free(hw, reinterpret_cast<uint8_t*>(link) - offsetof(uvo_sw_fv_list_entry, list_entry));
    }
}

int uvo_get_sw_fv_list(uvo_hw* hw, const uvo_lookup_words* lkups, const uint64_t* bitmap, uvo_list_head* list)
{
    if (lkups == nullptr || lkups->count == 0 || hw->pipe.seg == nullptr) {
        return UVO_ERR_PARAM;
    }
    const uint16_t words = std::min<uint16_t>(hw->pipe.blk[0].fv_words, UVO_SW_FV_WORDS);
    const uint8_t wanted = std::min<uint8_t>(lkups->count, UVO_MAX_CHAIN_WORDS);
    uvo_pkg_enum state{};
    uint32_t prof = 0;
    for (const void* fv = uvo_pkg_enum_entry(hw->pipe.seg, &state, UVO_SID_SW_FV, &prof, uvo_sw_fv_handler);
         fv != nullptr; fv = uvo_pkg_enum_entry(nullptr, &state, UVO_SID_SW_FV, &prof, nullptr)) {
        if (prof >= UVO_MAX_NUM_PROFILES || (bitmap[prof / 64] >> (prof % 64) & 1u) == 0) {
            continue;
        }
        bool all = true;
        for (uint8_t i = 0; i < wanted && all; i++) {
            bool found = false;
            for (uint16_t w = 0; w < words && !found; w++) {
                const uint8_t* word = Bytes(fv) + 4u * w;
                found = word[0] == lkups->word_list[i].prot_id && Le16(word + 1) == lkups->word_list[i].off;
            }
            all = found;
        }
        if (!all) {
            continue;
        }
        auto* entry = static_cast<uvo_sw_fv_list_entry*>(uvo_calloc(hw, 1, sizeof(uvo_sw_fv_list_entry)));
        if (entry == nullptr) {
            uvo_free_sw_fv_list(hw, list);
            return UVO_ERR_NO_MEMORY;
        }
        entry->profile_id = prof;
        entry->fv_ptr = static_cast<const uint8_t*>(fv);
        uvo_list_add_tail(&entry->list_entry, list);
    }
    if (uvo_list_empty(list)) {
        uvo_debug(hw, 0, "Required profiles not found in currently loaded Zpk package\n");
        return UVO_ERR_CFG;
    }
    return UVO_SUCCESS;
}
