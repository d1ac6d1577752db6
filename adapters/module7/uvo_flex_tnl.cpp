// UDP tunnel ports: the package's tunnel labels name the boost TCAM entries of this PF;
// opening a port writes it into a copy of its entry and sends it, closing sends the
// package's entry back. Ports are counted so that several users may open the same one.
#include <algorithm>
#include <cstring>

#include "adapters/module7/uvo_flex_pipe.h"
#include "adapters/module7/uvo_zpk.h"

namespace {

// The type to record for a label that starts with this prefix; the text must end right before the
// PF digit.
struct TunnelPrefix {
    uint32_t type;
    const char* prefix;
};
// The scan in uvo_add_tunnel_from_label has no length to go by and stops at TNL_LAST, so that row
// must stay last and new types go above it.
constexpr TunnelPrefix uvo_tnl_prefixes[] = {
    {TNL_VXLAN, "TNL_VXLAN_PF"},
    {TNL_GENEVE, "TNL_GENEVE_PF"},
    {TNL_LAST, nullptr},
};

constexpr uint32_t UVO_SID_BOOST_TCAM_KEY = 66;
// Offsets nest: the key starts at byte 4 of a TCAM entry, and the port offset counts from the
// start of the key, not of the entry.
constexpr uint16_t UVO_BOOST_KEY_AT = 4;
constexpr uint16_t UVO_BOOST_KEY_SIZE = 40;
constexpr uint16_t UVO_TNL_PORT_KEY_AT = 15;

// Caps the count at UVO_TUNNELS_MAX, so the loops below stay inside the table whatever count
// holds.
uint16_t Entries(const uvo_hw* hw) { return std::min<uint16_t>(hw->pipe.tnl.count, UVO_TUNNELS_MAX); }

// The two sections of one update: the boost TCAM and its key copy, count entries each.
struct BoostSections {
    uvo_buf_build* bld = nullptr;
    uint8_t* tcam = nullptr;
    uint8_t* key = nullptr;
};

// On success the caller owns the builder and must end with Send or uvo_pkg_buf_free; on failure
// the builder is already freed or was never made. Room for both sections is reserved before either
// is allocated.
int AllocBoostSections(uvo_hw* hw, uint16_t count, BoostSections* out)
{
    out->bld = uvo_pkg_buf_alloc(hw);
    if (out->bld == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    // Each section is a 4-byte header, whose first two bytes take the count, followed by the
    // entries; entry n therefore starts at 4 + UVO_BOOST_TCAM_ENTRY_SIZE * n.
    const uint16_t size = static_cast<uint16_t>(4 + UVO_BOOST_TCAM_ENTRY_SIZE * count);
    if (uvo_pkg_buf_reserve_section(out->bld, 2) == UVO_SUCCESS) {
        out->tcam = static_cast<uint8_t*>(uvo_pkg_buf_alloc_section(out->bld, UVO_SID_BOOST_TCAM, size));
        out->key = static_cast<uint8_t*>(uvo_pkg_buf_alloc_section(out->bld, UVO_SID_BOOST_TCAM_KEY, size));
    }
    // A failed reservation ends here too, because both pointers are then still null.
    if (out->tcam == nullptr || out->key == nullptr) {
        uvo_pkg_buf_free(hw, out->bld);
        return UVO_ERR_MAX_LIMIT;
    }
    std::memcpy(out->tcam, &count, sizeof(count));
    std::memcpy(out->key, &count, sizeof(count));
    return UVO_SUCCESS;
}

// Frees the builder whether or not the update succeeds, so the section pointers are dead after
// this call.
int Send(uvo_hw* hw, BoostSections& sections)
{
    uint8_t* bufs[] = {uvo_pkg_buf(sections.bld)};
    const int status = uvo_update_pkg(hw, bufs, 1);
    uvo_pkg_buf_free(hw, sections.bld);
    return status;
}

}  // namespace

// For PF 1 the label must begin with "TNL_VXLAN_PF1" or "TNL_GENEVE_PF1"; labels of other PFs fall
// through without effect, as does any label once the table is full. Opening a port also needs
// valid and boost_entry, which are not set here.
void uvo_add_tunnel_from_label(uvo_hw* hw, const char* name, uint16_t value)
{
    uvo_tnl_table& tnl = hw->pipe.tnl;
    if (tnl.count >= UVO_TUNNELS_MAX) {
        return;
    }
    for (const TunnelPrefix* t = uvo_tnl_prefixes; t->type != TNL_LAST; t++) {
        const size_t len = std::strlen(t->prefix);
        if (std::strncmp(name, t->prefix, len) == 0 && name[len] == static_cast<char>('0' + hw->pf_id)) {
            uvo_tnl_entry& entry = tnl.tbl[tnl.count++];
            entry = uvo_tnl_entry{};
            entry.type = t->type;
            entry.boost_addr = value;
            return;
        }
    }
}

// Reports the first open entry in table order, with TNL_ALL matching every type. The output is
// left untouched when the result is false.
bool uvo_get_open_tunnel_port(uvo_hw* hw, uint32_t type, uint16_t* port)
{
    for (uint16_t i = 0; i < Entries(hw); i++) {
        const uvo_tnl_entry& e = hw->pipe.tnl.tbl[i];
        if (e.valid && e.in_use && (type == TNL_ALL || e.type == type)) {
            *port = e.port;
            return true;
        }
    }
    return false;
}

// Only entries in use are compared, so the port number left in a free entry cannot match. The
// index output may be null.
bool uvo_find_tunnel_index(uvo_hw* hw, uint16_t port, uint16_t* index)
{
    for (uint16_t i = 0; i < Entries(hw); i++) {
        if (hw->pipe.tnl.tbl[i].in_use && hw->pipe.tnl.tbl[i].port == port) {
            if (index != nullptr) {
                *index = i;
            }
            return true;
        }
    }
    return false;
}

bool uvo_find_tunnel_type(uvo_hw* hw, uint16_t port, uint32_t* type)
{
    uint16_t index = 0;
    if (!uvo_find_tunnel_index(hw, port, &index)) {
        return false;
    }
    *type = hw->pipe.tnl.tbl[index].type;
    return true;
}

int uvo_create_tunnel(uvo_hw* hw, uint32_t type, uint16_t port)
{
    uvo_tnl_table& tnl = hw->pipe.tnl;
    uint16_t index = 0;
    // The lookup goes by port alone, and a port that is already open only gains a user; nothing is
    // sent to the device.
    if (uvo_find_tunnel_index(hw, port, &index)) {
        tnl.tbl[index].ref++;
        return UVO_SUCCESS;
    }
    bool found = false;
    for (uint16_t i = 0; i < Entries(hw) && !found; i++) {
        const uvo_tnl_entry& e = tnl.tbl[i];
        if (e.valid && !e.in_use && e.type == type && e.boost_entry != nullptr) {
            index = i;
            found = true;
        }
    }
    if (!found) {
        return UVO_ERR_OUT_OF_RANGE;
    }
    BoostSections sections;
    int status = AllocBoostSections(hw, 1, &sections);
    if (status != UVO_SUCCESS) {
        return status;
    }
    // The port is written into the copy in the section, because uvo_destroy_tunnel later needs the
    // package's entry unchanged.
    uint8_t* entry = sections.tcam + 4;
    std::memcpy(entry, tnl.tbl[index].boost_entry, UVO_BOOST_TCAM_ENTRY_SIZE);
    // Low byte first: port 4789 (0x12B5) becomes {0xB5, 0x12}.
    const uint8_t value[2] = {static_cast<uint8_t>(port), static_cast<uint8_t>(port >> 8)};
    status = uvo_build_tcam_key(entry + UVO_BOOST_KEY_AT, UVO_BOOST_KEY_SIZE, value, nullptr, nullptr, nullptr,
                                UVO_TNL_PORT_KEY_AT, sizeof(value));
    if (status != UVO_SUCCESS) {
        uvo_pkg_buf_free(hw, sections.bld);
        return status;
    }
    // Copied only after the key is built, so that both sections carry the port.
    std::memcpy(sections.key + 4, entry, UVO_BOOST_TCAM_ENTRY_SIZE);
    status = Send(hw, sections);
    // The table changes only after the device took the update; after a failure the entry is still
    // free.
    if (status == UVO_SUCCESS) {
        tnl.tbl[index].port = port;
        tnl.tbl[index].ref = 1;
        tnl.tbl[index].in_use = 1;
    }
    return status;
}

int uvo_destroy_tunnel(uvo_hw* hw, uint16_t port, bool all)
{
    uvo_tnl_table& tnl = hw->pipe.tnl;
    if (Entries(hw) == 0) {
        return UVO_ERR_PARAM;
    }
    uint16_t index = 0;
    // With three users, the first two closes only take the count from 3 to 1, and the third goes
    // on to restore the entry. Closing all ports skips this and ignores both the counts and the
    // port argument.
    if (!all && uvo_find_tunnel_index(hw, port, &index) && tnl.tbl[index].ref >= 2) {
        tnl.tbl[index].ref--;
        return UVO_SUCCESS;
    }
    // The sections are sized from this count, so the condition here and in the copy loop below
    // must stay the same.
    uint16_t count = 0;
    for (uint16_t i = 0; i < Entries(hw); i++) {
        const uvo_tnl_entry& e = tnl.tbl[i];
        count += e.valid && e.in_use && (all || e.port == port);
    }
    if (count == 0) {
        return UVO_ERR_PARAM;
    }
    BoostSections sections;
    int status = AllocBoostSections(hw, count, &sections);
    if (status != UVO_SUCCESS) {
        return status;
    }
    uint16_t n = 0;
    for (uint16_t i = 0; i < Entries(hw); i++) {
        uvo_tnl_entry& e = tnl.tbl[i];
        if (e.valid && e.in_use && (all || e.port == port)) {
            std::memcpy(sections.tcam + 4 + UVO_BOOST_TCAM_ENTRY_SIZE * n, e.boost_entry, UVO_BOOST_TCAM_ENTRY_SIZE);
            std::memcpy(sections.key + 4 + UVO_BOOST_TCAM_ENTRY_SIZE * n, e.boost_entry, UVO_BOOST_TCAM_ENTRY_SIZE);
            // The mark remembers which entries went into this update, so that only those are
            // closed after it.
            e.marked = 1;
            n++;
        }
    }
    status = Send(hw, sections);
    // A failed update leaves the ports open with their counts, but the marks are cleared either
    // way so that none leaks into the next call.
    for (uint16_t i = 0; i < Entries(hw); i++) {
        uvo_tnl_entry& e = tnl.tbl[i];
        if (e.marked && status == UVO_SUCCESS) {
            e.port = 0;
            e.ref = 0;
            e.in_use = 0;
        }
        e.marked = 0;
    }
    return status;
}

int uvo_replay_tunnels(uvo_hw* hw)
{
    uvo_debug(hw, 0, "uvo_replay_tunnels\n");
    for (uint16_t i = 0; i < Entries(hw); i++) {
        uvo_tnl_entry& e = hw->pipe.tnl.tbl[i];
        if (!e.in_use) {
            continue;
        }
        // Both values are saved because closing zeroes them. The count is forced to 1, since with
        // two or more users uvo_destroy_tunnel would only count down and send nothing. The type
        // survives closing and can still be read for the reopening.
        const uint16_t users = e.ref;
        const uint16_t port = e.port;
        e.ref = 1;
        int status = uvo_destroy_tunnel(hw, port, false);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, 0, "ERR: 0x%x - destroy tunnel port 0x%x\n", static_cast<unsigned>(status), port);
            e.ref = users;
            return status;
        }
        status = uvo_create_tunnel(hw, e.type, port);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, 0, "ERR: 0x%x - create tunnel port 0x%x\n", static_cast<unsigned>(status), port);
            e.ref = users;
            return status;
        }
        e.ref = users;
    }
    return UVO_SUCCESS;
}
