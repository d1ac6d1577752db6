// Identification and bring-up of a `uvo` device: the MAC type from the device table, the
// platform probe, `uvo_init_hw` with the undoing of each failure, `uvo_deinit_hw`, the
// device and function capabilities, and the firmware-log probe and configuration.
#include "adapters/module7/uvo_common.h"

#include <bit>
#include <cstring>
#include <iterator>

#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_dcb.h"
#include "adapters/module7/uvo_flex_pipe.h"
#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_nvm.h"
#include "adapters/module7/uvo_osdep.h"
#include "adapters/module7/uvo_resource.h"
#include "adapters/module7/uvo_sched.h"
#include "adapters/module7/uvo_switch.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

// The hardware layer prints every line at the shared-code mask.
constexpr uint32_t UVO_DEBUG_MASK = KEL_DEBUG_SHARED_CODE;

// Platform names by the register's low byte; other values print "n/a".
constexpr const char* UVO_PLATFORM_NAMES[] = {
    "undefined", "silicon", "drevani", "fpga", "haps", "zebu", "veloce",
};

}  // namespace

// Only the low byte of the register counts. An index past the name table is logged as "n/a" but
// still returned as read, so callers may see values that have no name. With 0x104 in the register,
// the byte is 4 and "haps" is logged.
uint32_t uvo_get_platform_type(uvo_hw* hw)
{
    // The mask has to come before the table lookup, because the bits above the low byte would push
    // a valid platform past the end of UVO_PLATFORM_NAMES.
    const uint32_t platform = uvo_rd32(hw, UVO_PLATFORM_TYPE_REGISTER) & 0xFF;
    const char* name = platform < std::size(UVO_PLATFORM_NAMES) ? UVO_PLATFORM_NAMES[platform] : "n/a";
    KelDebugPrint(UVO_DEBUG_MASK, "Recognized platform type: %s\n", name);
    return platform == 0 ? UVO_PLATFORM_UNDEFINED : platform;
}

// Walks uvo_device_table and takes the first row whose inclusive ID range holds the device, so
// with overlapping ranges the earlier row wins. A foreign vendor is an error, but an ID that no
// row covers still returns success with UVO_MAC_UNKNOWN. The row effects set mode flags and never
// clear them, so flags already set in hw survive a row that lacks the effect.
int uvo_set_mac_type(uvo_hw* hw)
{
    KelDebugPrint(UVO_DEBUG_MASK, "%s\n", "uvo_set_mac_type");
    if (hw->vendor_id != UVO_VENDOR_ID) {
        return UVO_ERR_DEVICE_NOT_SUPPORTED;
    }
    uint32_t macType = UVO_MAC_UNKNOWN;
    for (const uvo_device_range& row : uvo_device_table) {
        if (hw->device_id < row.first || hw->device_id > row.last) {
            continue;
        }
        macType = row.mac_type;
        if ((row.effects & UVO_DEV_SLOW_POLLING) != 0) {
            hw->slow_polling = 1;
        }
        if ((row.effects & UVO_DEV_SWITCH_MODE) != 0) {
            hw->switch_mode = 1;
        }
        if ((row.effects & UVO_DEV_QVLO_MODE) != 0) {
            hw->qvlo_mode = 1;
        }
        // The platform register is read only for rows that ask for it; for other rows
        // platform_type keeps the value it had. uvo_init_hw uses the result when it chooses the
        // reset type, and SkipsPhyRead uses it later, so this has to run before both.
        if ((row.effects & UVO_DEV_PROBE_PLATFORM) != 0) {
            hw->is_sartok = 1;
            hw->platform_type = uvo_get_platform_type(hw);
        }
        break;
    }
    hw->mac_type = macType;
    KelDebugPrint(UVO_DEBUG_MASK, "mac_type: %d\n", static_cast<int>(macType));
    return UVO_SUCCESS;
}


// ======================================================================== capabilities

namespace {

constexpr const char* DEV_CAPS = "dev caps";
constexpr const char* FUNC_CAPS = "func caps";
constexpr uint32_t MAX_TC_MANY_FUNCS = 4;
// Pool of VSIs that ParseFuncCap divides evenly among the valid functions.
constexpr uint32_t FUNC_CAPS_VSI_POOL = 768;

// Capability IDs as they appear in uvo_aqc_list_caps_elem::cap. The entries are not in strict
// numeric order. IDs 130 and 131 have no name of their own, since uvo_parse_common_caps handles
// 129 to 132 as one range.
enum : uint16_t {
    CAP_SWITCHING_MODE = 1,
    CAP_MANAGEABILITY_MODE = 2,
    CAP_OS2BMC = 4,
    CAP_VALID_FUNCTIONS = 5,
    CAP_WOL_PROXY = 8,
    CAP_VSI = 23,
    CAP_EVB_802_1_QBG = 21,
    CAP_EVB_802_1_QBH = 22,
    CAP_DCB = 24,
    CAP_ISCSI = 34,
    CAP_RSS = 64,
    CAP_RXQS = 65,
    CAP_TXQS = 66,
    CAP_MSIX = 67,
    CAP_1588 = 70,
    CAP_MAX_MTU = 71,
    CAP_NVM_VER = 72,
    CAP_PENDING_NVM_VER = 73,
    CAP_OROM_VER = 74,
    CAP_PENDING_OROM_VER = 75,
    CAP_NET_VER = 76,
    CAP_PENDING_NET_VER = 77,
    CAP_LED = 97,
    CAP_SDP = 98,
    CAP_WR_CSR_PROT = 100,
    CAP_SENSOR_READING = 103,
    CAP_INLINE_IPSEC = 112,
    CAP_NUM_ENABLED_PORTS = 114,
    CAP_PCIE_RESET_AVOIDANCE = 118,
    CAP_POST_UPDATE_RESET_RESTRICT = 119,
    CAP_NVM_MGMT = 128,
    CAP_EXT_TOPO_DEV_IMG0 = 129,
    CAP_EXT_TOPO_DEV_IMG3 = 132,
    CAP_TX_BALANCING = 133,
    CAP_NAC_TOPOLOGY = 135,
    CAP_DYN_FLATTENING = 138,
    CAP_OROM_RECOVERY_UPDATE = 144,
    CAP_NEXT_CLUSTER_ID = 150,
    CAP_FW_LOCKDOWN = 242,
};

// The bit number must be below 32, as a larger shift of a 32-bit value is undefined in C++.
uint32_t Bit(uint32_t value, uint32_t bit) { return (value >> bit) & 1u; }

// Splits each of the element's three words into a 16-bit address (low half) and a 16-bit value
// (high half). A word of 0x00120034 gives address 0x34 and value 0x12. The current and the pending
// NVM version both land in the same arrays, so the element that comes later in the list is the one
// that stays.
void NvmWordPairs(uvo_hw* hw, uvo_hw_common_caps* caps, const uvo_aqc_list_caps_elem* elem, const char* prefix)
{
    const uint32_t words[UVO_NVM_WORD_PAIRS] = {elem->number, elem->logical_id, elem->phys_id};
    for (uint32_t i = 0; i < UVO_NVM_WORD_PAIRS; i++) {
        caps->nvm_word_address[i] = static_cast<uint16_t>(words[i]);
        caps->nvm_value[i] = static_cast<uint16_t>(words[i] >> 16);
        uvo_debug(hw, 0, "%s: nvm_word_address[%u] = 0x%x\n", prefix, i, caps->nvm_word_address[i]);
        uvo_debug(hw, 0, "%s: nvm_value[%u] = 0x%x\n", prefix, i, caps->nvm_value[i]);
    }
}

// Serves both the current and the pending netlist version. They share the same three fields, so a
// later element in the list replaces what an earlier one stored.
void BaseRelease(uvo_hw* hw, uvo_hw_common_caps* caps, const uvo_aqc_list_caps_elem* elem, const char* prefix)
{
    caps->base_release_ver_major = elem->number;
    caps->base_release_ver_type = elem->logical_id;
    caps->base_release_ver_iana = elem->phys_id;
    uvo_debug(hw, 0, "%s: base_release_ver_major = 0x%x\n", prefix, caps->base_release_ver_major);
    uvo_debug(hw, 0, "%s: base_release_ver_type = 0x%x\n", prefix, caps->base_release_ver_type);
    uvo_debug(hw, 0, "%s: base_release_ver_iana = 0x%x\n", prefix, caps->base_release_ver_iana);
}

// The device-only capabilities; false for an ID that is not one of them.
bool ParseDevCap(uvo_hw* hw, const uvo_aqc_list_caps_elem* elem)
{
    uvo_hw_dev_caps& dev = hw->dev_caps;
    const uint32_t number = elem->number;
    switch (elem->cap) {
    case CAP_VALID_FUNCTIONS:
        // The number is a bitmap with one bit per function, so the count is its population count:
        // 0x0F gives 4. uvo_parse_common_caps keeps the raw bitmap of the same element in
        // valid_functions. LimitMaxTc depends on this count.
        dev.num_funcs = static_cast<uint32_t>(std::popcount(number));
        uvo_debug(hw, 0, "dev caps: num_funcs = %u\n", dev.num_funcs);
        return true;
    case CAP_VSI:
        dev.num_vsi_allocd_to_host = number;
        uvo_debug(hw, 0, "dev caps: num_vsi_allocd_to_host = %u\n", dev.num_vsi_allocd_to_host);
        return true;
    case CAP_1588: {
        // The low byte packs two timers in a nibble each: three bits of owner, then an "owned"
        // bit. For 0x010000D9, tmr0_owner is 1 with bit 3 set, tmr1_owner is 5 with bit 7 set, and
        // bit 24 turns on the overall enable.
        dev.tmr0_owner = static_cast<uint8_t>(number & 0x7);
        dev.tmr1_owner = static_cast<uint8_t>((number >> 4) & 0x7);
        const struct {
            uint32_t from;
            uint8_t flag;
            const char* name;
        } bits[] = {{3, UVO_TS_DEV_TMR0_OWNED, "tmr0_owned"}, {7, UVO_TS_DEV_TMR1_OWNED, "tmr1_owned"},
                    {24, UVO_TS_DEV_ENA, "ena"},              {25, UVO_TS_DEV_TMR0_ENA, "tmr0_ena"},
                    {26, UVO_TS_DEV_TMR1_ENA, "tmr1_ena"},    {28, UVO_TS_DEV_LL_READ, "ts_ll_read"},
                    {29, UVO_TS_DEV_LL_INT_READ, "ts_ll_int_read"}};
        // The flags are rebuilt from zero, so a second 1588 element in the list replaces the first
        // instead of adding to it. The same table drives the parsing and the log below, which
        // keeps the two in step when a flag is added.
        dev.ts_flags = 0;
        for (const auto& bit : bits) {
            if (Bit(number, bit.from) != 0) {
                dev.ts_flags |= bit.flag;
            }
        }
        // The common capability field is filled here because uvo_parse_common_caps has no case for
        // the 1588 ID. The device list carries the enable in bit 24, whereas the function list
        // carries it in bit 0.
        dev.common_cap.ieee_1588 = static_cast<uint8_t>(Bit(number, 24));
        dev.tmr_own_map = elem->phys_id;
        uvo_debug(hw, 0, "dev caps: ieee_1588 = %u\n", dev.common_cap.ieee_1588);
        uvo_debug(hw, 0, "dev caps: tmr_own_map = %u\n", dev.tmr_own_map);
        uvo_debug(hw, 0, "dev caps: tmr0_owner = %u\n", dev.tmr0_owner);
        uvo_debug(hw, 0, "dev caps: tmr1_owner = %u\n", dev.tmr1_owner);
        for (const auto& bit : bits) {
            uvo_debug(hw, 0, "dev caps: %s = %u\n", bit.name, (dev.ts_flags & bit.flag) != 0 ? 1u : 0u);
        }
        return true;
    }
    case CAP_SENSOR_READING:
        dev.supported_sensors = number;
        uvo_debug(hw, 0, "dev caps: supported sensors (bitmap) = 0x%x\n", dev.supported_sensors);
        return true;
    case CAP_NUM_ENABLED_PORTS:
        dev.num_lports = number;
        dev.ena_lports = elem->logical_id;
        // Folds the port bitmap into one bit per group of four ports; 20 ports give five groups.
        // With ena_lports 0x30, ports 4 and 5 are enabled, both fall in group 1, and the result is
        // 0x2. uvo_init_hw copies this value, num_lports and ena_lports into hw in switch mode.
        dev.lport_quad_bitmap = 0;
        for (uint32_t port = 0; port < 20; port++) {
            if (Bit(dev.ena_lports, port) != 0) {
                dev.lport_quad_bitmap |= static_cast<uint8_t>(1u << (port / 4));
            }
        }
        uvo_debug(hw, 0, "dev caps: num_lports = %u\n", dev.num_lports);
        uvo_debug(hw, 0, "dev caps: ena_lports (bitmap) = 0x%x\n", dev.ena_lports);
        return true;
    case CAP_NAC_TOPOLOGY:
        dev.nac_topo_mode = number;
        // Only the low four bits of the third word are the instance ID; the mode bits come from
        // the first word, where bit 0 separates primary from secondary and bit 1 means dual.
        dev.nac_topo_id = static_cast<uint8_t>(elem->phys_id & 0xF);
        uvo_debug(hw, 0, "PF is configured in %s mode with IP instance ID %u\n",
                  Bit(number, 0) != 0 ? "primary" : "secondary", dev.nac_topo_id);
        uvo_debug(hw, 0, "dev caps: nac_topo.mode.is_primary = %u\n", Bit(number, 0));
        uvo_debug(hw, 0, "dev caps: nac_topo.mode.is_dual = %u\n", Bit(number, 1));
        uvo_debug(hw, 0, "dev caps: nac_topo.id = %u\n", dev.nac_topo_id);
        return true;
    default:
        return false;
    }
}

// The function-only capabilities; false for an ID that is not one of them.
bool ParseFuncCap(uvo_hw* hw, const uvo_aqc_list_caps_elem* elem)
{
    uvo_hw_func_caps& func = hw->func_caps;
    const uint32_t number = elem->number;
    switch (elem->cap) {
    case CAP_VSI: {
        // Uses the function bitmap from the device list, so the device capabilities must have been
        // read before the function list is parsed. With valid_functions 0x0F the share is 768 / 4
        // = 192; with three functions it is 256. An empty bitmap gives 0 and avoids a division by
        // zero. The firmware's own number is logged but not stored.
        const uint32_t functions = static_cast<uint32_t>(std::popcount(hw->dev_caps.common_cap.valid_functions & 0xFF));
        func.guar_num_vsi = functions != 0 ? FUNC_CAPS_VSI_POOL / functions : 0;
        uvo_debug(hw, 0, "func caps: guar_num_vsi (fw) = %u\n", number);
        uvo_debug(hw, 0, "func caps: guar_num_vsi = %u\n", func.guar_num_vsi);
        return true;
    }
    case CAP_1588: {
        // In the function list the 1588 enable sits in bit 0, so the position used for the device
        // list cannot be shared.
        func.common_cap.ieee_1588 = static_cast<uint8_t>(Bit(number, 0));
        const struct {
            uint32_t from;
            uint8_t flag;
            const char* name;
        } bits[] = {{20, UVO_TS_FUNC_CLK_SRC, "clk_src"},
                    {24, UVO_TS_FUNC_TMR_INDEX_ASSOC, "tmr_index_assoc"},
                    {0, UVO_TS_FUNC_ENA, "ena"},
                    {4, UVO_TS_FUNC_TMR_INDEX_OWNED, "tmr_index_owned"},
                    {1, UVO_TS_FUNC_SRC_TMR_OWNED, "src_tmr_owned"},
                    {2, UVO_TS_FUNC_TMR_ENA, "tmr_ena"},
                    {12, UVO_TS_FUNC_RAW_BIT12, "raw_bit12"}};
        func.ts_flags = 0;
        for (const auto& bit : bits) {
            if (Bit(number, bit.from) != 0) {
                func.ts_flags |= bit.flag;
            }
        }
        func.clk_freq = 0;
        // Devices of this kind get the fixed frequency index 4 whatever the element says, and the
        // clock source flag is taken back. The clearing must follow the loop that fills ts_flags,
        // and it also makes the log below show clk_src as 0.
        if (uvo_is_clk4_dev(hw)) {
            func.clk_freq = 4;
            func.ts_flags &= static_cast<uint8_t>(~UVO_TS_FUNC_CLK_SRC);
        } else {
            // Bits 16 to 18 hold the frequency index, so 0x00030000 gives 3. Values 6 and 7 are
            // logged as unknown and leave clk_freq at 0. Since 0 is also an accepted index, a
            // reader of clk_freq cannot tell the two cases apart.
            const uint32_t freq = (number >> 16) & 0x7;
            if (freq > 5) {
                uvo_debug(hw, 0, "1588 func caps: unknown clock frequency %u\n", freq);
            } else {
                func.clk_freq = freq;
            }
        }
        uvo_debug(hw, 0, "1588 func caps: raw value %#x\n", number);
        uvo_debug(hw, 0, "func caps: ieee_1588 = %u\n", func.common_cap.ieee_1588);
        for (const auto& bit : bits) {
            uvo_debug(hw, 0, "func caps: %s = %u\n", bit.name, (func.ts_flags & bit.flag) != 0 ? 1u : 0u);
        }
        uvo_debug(hw, 0, "func caps: clk_freq = %u\n", func.clk_freq);
        return true;
    }
    default:
        return false;
    }
}

// Reads one capability list into a fresh 4096-byte buffer and hands each element, at
// most what the buffer holds whatever count the firmware answered, to parse.
template <typename Parse>
int ReadCaps(uvo_hw* hw, uint16_t opcode, Parse parse)
{
    // The buffer belongs to this call and is freed on both outcomes, so parse must copy what it
    // wants to keep and hold no pointer into it.
    auto* buf = static_cast<uvo_aqc_list_caps_elem*>(uvo_malloc(hw, UVO_CAPS_BUF_SIZE));
    if (buf == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    // Starts at zero because uvo_aq_list_caps writes the count only when the command succeeds.
    uint32_t count = 0;
    const int status = uvo_aq_list_caps(hw, buf, UVO_CAPS_BUF_SIZE, &count, opcode, nullptr);
    // parse runs only after a successful command. As the callers clear their capability structure
    // inside parse, a failed read leaves the previous capabilities as they were.
    if (status == UVO_SUCCESS) {
        parse(buf, std::min(count, UVO_CAPS_MAX_ELEMENTS));
    }
    uvo_free(hw, buf);
    return status;
}

// Needs num_funcs from the device list, so it runs after that list has been parsed, and for the
// function capabilities it relies on the device pass having come first. Five functions set maxtc
// to 4; exactly four leave it as reported.
void LimitMaxTc(uvo_hw* hw, uvo_hw_common_caps* caps)
{
    if (hw->dev_caps.num_funcs > MAX_TC_MANY_FUNCS) {
        caps->maxtc = MAX_TC_MANY_FUNCS;
        uvo_debug(hw, 0, "reducing maxtc to %u (based on #ports)\n", caps->maxtc);
    }
}

}  // namespace

// Sends one list command and reports how many elements the firmware says it answered. Any opcode
// other than the two list opcodes is refused before anything is sent. The count is the firmware's
// own figure and is not checked against buf_size, so a caller that walks the buffer has to bound
// it, as ReadCaps does.
int uvo_aq_list_caps(uvo_hw* hw, void* buf, uint16_t buf_size, uint32_t* count, uint16_t opcode, uvo_aq_desc** cd)
{
    if (opcode != uvo_aqc_opc_list_func_caps && opcode != uvo_aqc_opc_list_dev_caps) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, opcode);
    const int status = uvo_aq_send_cmd(hw, &desc, buf, buf_size, cd);
    // The count comes back in the descriptor, not in the buffer, so it has to be read from desc
    // after the send. On failure *count is left untouched.
    if (status == UVO_SUCCESS && count != nullptr) {
        *count = desc.params.get_cap.count;
    }
    return status;
}

// Parses one element into the fields shared by the device and function capabilities. The result is
// 1 for an ID handled here and 0 otherwise; uvo_get_caps uses it to decide whether an element was
// unknown to both parsers. IDs such as 23 (VSI) and 70 (1588) return 0 here on purpose of the
// split, as ParseDevCap and ParseFuncCap take them.
int uvo_parse_common_caps(uvo_hw* hw, uvo_hw_common_caps* caps, const uvo_aqc_list_caps_elem* elem,
                          const char* prefix)
{
    const uint32_t number = elem->number;
    const uint32_t logical = elem->logical_id;
    const uint32_t phys = elem->phys_id;
    const auto log = [&](const char* name, uint32_t value) { uvo_debug(hw, 0, "%s: %s = %u\n", prefix, name, value); };
    const auto log_hex = [&](const char* name, uint32_t value) {
        uvo_debug(hw, 0, "%s: %s = 0x%x\n", prefix, name, value);
    };
    // Stores a strict 0 or 1 and logs the stored value. The callers choose the test: some
    // capabilities count only when the number is exactly 1, others when it is nonzero or when one
    // bit is set, so the cases below are not interchangeable.
    const auto flag = [&](uint8_t& field, const char* name, bool value) {
        field = value ? 1 : 0;
        log(name, field);
    };
    switch (elem->cap) {
    case CAP_SWITCHING_MODE:
        caps->switching_mode = number;
        log("switching_mode", number);
        break;
    case CAP_MANAGEABILITY_MODE:
        caps->mgmt_mode = number;
        caps->mgmt_protocols_mctp = logical;
        log("mgmt_mode", number);
        log("mgmt_protocols_mctp", logical);
        break;
    case CAP_OS2BMC:
        caps->os2bmc = number;
        log("os2bmc", number);
        break;
    case CAP_VALID_FUNCTIONS:
        caps->valid_functions = number;
        log_hex("valid_functions (bitmap)", number);
        break;
    case CAP_WOL_PROXY:
        // Three kinds of data share this element: the filter count in the first word, a VSI SEID
        // in the second, and three independent support bits in the third. A third word of 0x5
        // means APM wake and proxy support without the ACPI method.
        caps->num_wol_proxy_fltr = number;
        caps->wol_proxy_vsi_seid = logical;
        log("num_wol_proxy_fltr", number);
        log("wol_proxy_vsi_seid", logical);
        flag(caps->apm_wol_support, "apm_wol_support", Bit(phys, 0) != 0);
        flag(caps->acpi_prog_mthd, "acpi_prog_mthd", Bit(phys, 1) != 0);
        flag(caps->proxy_support, "proxy_support", Bit(phys, 2) != 0);
        break;
    case CAP_EVB_802_1_QBG:
        flag(caps->evb_802_1_qbg, "evb_802_1_qbg", number == 1);
        break;
    case CAP_EVB_802_1_QBH:
        flag(caps->evb_802_1_qbh, "evb_802_1_qbh", number == 1);
        break;
    case CAP_DCB:
        flag(caps->dcb, "dcb", number == 1);
        caps->active_tc_bitmap = logical;
        // maxtc is stored as reported here; uvo_get_caps may overwrite it through LimitMaxTc once
        // the whole list has been parsed.
        caps->maxtc = phys;
        log_hex("active_tc_bitmap", logical);
        log("maxtc", phys);
        break;
    case CAP_ISCSI:
        flag(caps->iscsi, "iscsi", number == 1);
        break;
    case CAP_RSS:
        caps->rss_table_size = number;
        caps->rss_table_entry_width = logical;
        log("rss_table_size", number);
        log("rss_table_entry_width", logical);
        break;
    case CAP_RXQS:
        caps->num_rxq = number;
        // For queues and interrupt vectors the first word is the amount and the third is the first
        // ID. The second word is not used.
        caps->rxq_first_id = phys;
        log("num_rxq", number);
        log("rxq_first_id", phys);
        break;
    case CAP_TXQS:
        caps->num_txq = number;
        caps->txq_first_id = phys;
        log("num_txq", number);
        log("txq_first_id", phys);
        break;
    case CAP_MSIX:
        caps->num_msix_vectors = number;
        caps->msix_vector_first_id = phys;
        log("num_msix_vectors", number);
        log("msix_vector_first_id", phys);
        break;
    case CAP_MAX_MTU:
        caps->max_mtu = number;
        log("max_mtu", number);
        break;
    case CAP_NVM_VER:
        NvmWordPairs(hw, caps, elem, prefix);
        break;
    case CAP_PENDING_NVM_VER:
        // The pending version overwrites the words of the current one if its element comes later,
        // so update_pending_nvm tells a reader that a pending version was listed.
        NvmWordPairs(hw, caps, elem, prefix);
        caps->update_pending_nvm = 1;
        uvo_debug(hw, 0, "%s: update_pending_nvm\n", prefix);
        break;
    case CAP_OROM_VER:
        caps->orom_ver = number;
        log_hex("orom_ver", number);
        break;
    case CAP_PENDING_OROM_VER:
        // orom_ver is shared with the current-version case above, so it holds whichever of the two
        // elements was parsed last.
        caps->update_pending_orom = 1;
        caps->orom_ver = number;
        uvo_debug(hw, 0, "%s: update_pending_orom\n", prefix);
        log_hex("orom_ver", number);
        break;
    case CAP_NET_VER:
        BaseRelease(hw, caps, elem, prefix);
        break;
    case CAP_PENDING_NET_VER:
        BaseRelease(hw, caps, elem, prefix);
        caps->update_pending_netlist = 1;
        uvo_debug(hw, 0, "%s: update_pending_netlist\n", prefix);
        break;
    case CAP_LED:
        // A pin number past the table is ignored, silently.
        if (phys < UVO_MAX_LED_PINS) {
            caps->led[phys] = 1;
            caps->led_pin_num++;
            uvo_debug(hw, 0, "%s: led[%u] = 1\n", prefix, phys);
        }
        break;
    case CAP_SDP:
        // Works like the LED case: out-of-range pins are dropped without a log line, and the
        // counter follows the number of accepted elements.
        if (phys < UVO_MAX_SDP_PINS) {
            caps->sdp[phys] = 1;
            caps->sdp_pin_num++;
            uvo_debug(hw, 0, "%s: sdp[%u] = 1\n", prefix, phys);
        }
        break;
    case CAP_WR_CSR_PROT:
        // The second word is widened to 64 bits before the shift; shifting it as a 32-bit value by
        // 32 would be undefined. Logical 0x1 with number 0x2 gives 0x100000002.
        caps->wr_csr_prot = (uint64_t{logical} << 32) | number;
        uvo_debug(hw, 0, "%s: wr_csr_prot = 0x%llX\n", prefix, static_cast<unsigned long long>(caps->wr_csr_prot));
        break;
    case CAP_INLINE_IPSEC:
        flag(caps->inline_ipsec, "inline_ipsec", number == 1);
        break;
    case CAP_PCIE_RESET_AVOIDANCE:
        flag(caps->pcie_reset_avoidance, "pcie_reset_avoidance", number != 0);
        break;
    case CAP_POST_UPDATE_RESET_RESTRICT:
        flag(caps->reset_restrict_support, "reset_restrict_support", number == 1);
        break;
    case CAP_NVM_MGMT:
        // The feature bits used are 0, 1, 3 and 5; the other bits of the word are ignored.
        flag(caps->sec_rev_disabled, "sec_rev_disabled", Bit(number, 0) != 0);
        flag(caps->update_disabled, "update_disabled", Bit(number, 1) != 0);
        flag(caps->nvm_unified_update, "nvm_unified_update", Bit(number, 3) != 0);
        flag(caps->netlist_auth, "netlist_auth", Bit(number, 5) != 0);
        break;
    case CAP_TX_BALANCING:
        caps->tx_balancing = number == 1 ? 1 : 0;
        break;
    case CAP_DYN_FLATTENING:
        flag(caps->dyn_flattening_en, "dyn_flattening_en", number == 1);
        break;
    case CAP_OROM_RECOVERY_UPDATE:
        flag(caps->orom_recovery_update, "orom_recovery_update", number == 1);
        break;
    case CAP_NEXT_CLUSTER_ID:
        flag(caps->next_cluster_id_support, "next_cluster_id_support", number == 1);
        break;
    case CAP_FW_LOCKDOWN:
        // One element feeds three fields from two words: the first word gives mgmt_cem, while the
        // second tells whether lockdown is supported (bit 0) and whether it is in effect (bit 1).
        flag(caps->mgmt_cem, "mgmt_cem", number == 1);
        flag(caps->fw_lockdown_support, "fw_lockdown_support", Bit(logical, 0) != 0);
        flag(caps->fw_lockdown_status, "fw_lockdown_status", Bit(logical, 1) != 0);
        break;
    default:
        // Four consecutive IDs stand for four images, and the distance from the first is the array
        // index: ID 131 fills slot 2. The range test keeps the index within 0 to 3. In the third
        // word, 0x1203 means part number 0x12 with load and program enabled and the version schema
        // bit clear.
        if (elem->cap >= CAP_EXT_TOPO_DEV_IMG0 && elem->cap <= CAP_EXT_TOPO_DEV_IMG3) {
            const uint32_t i = elem->cap - CAP_EXT_TOPO_DEV_IMG0;
            caps->ext_topo_dev_img_ver_high[i] = number;
            caps->ext_topo_dev_img_ver_low[i] = logical;
            caps->ext_topo_dev_img_part_num[i] = static_cast<uint8_t>((phys >> 8) & 0xFF);
            caps->ext_topo_dev_img_load_en[i] = static_cast<uint8_t>(Bit(phys, 0));
            caps->ext_topo_dev_img_prog_en[i] = static_cast<uint8_t>(Bit(phys, 1));
            caps->ext_topo_dev_img_ver_schema[i] = static_cast<uint8_t>(Bit(phys, 2));
            uvo_debug(hw, 0, "%s: ext_topo_dev_img_ver_high[%u] = %u\n", prefix, i, number);
            uvo_debug(hw, 0, "%s: ext_topo_dev_img_ver_low[%u] = %u\n", prefix, i, logical);
            uvo_debug(hw, 0, "%s: ext_topo_dev_img_part_num[%u] = %u\n", prefix, i,
                      caps->ext_topo_dev_img_part_num[i]);
            break;
        }
        // The value is 0 for an ID that no case took. Every handled ID leaves the switch by break
        // and reaches the 1 below, so a new case that ends with a return would change what
        // uvo_get_caps reports as unknown.
        return 0;
    }
    return 1;
}

// Prints the pin count and then the pins in use. The last parameter is unnamed and has no effect,
// so the calls that pass true and those that pass false print the same lines.
void uvo_dump_led_pins(uvo_hw* hw, const uvo_hw_common_caps* caps, const char* prefix, bool)
{
    uvo_debug(hw, 0, "%s: led_pin_num = %u\n", prefix, caps->led_pin_num);
    for (uint32_t i = 0; i < UVO_MAX_LED_PINS; i++) {
        if (caps->led[i] != 0) {
            uvo_debug(hw, 0, "%s: led[%u] = %u\n", prefix, i, caps->led[i]);
        }
    }
}

void uvo_dump_sdp_pins(uvo_hw* hw, const uvo_hw_common_caps* caps, const char* prefix, bool)
{
    uvo_debug(hw, 0, "%s: sdp_pin_num = %u\n", prefix, caps->sdp_pin_num);
    for (uint32_t i = 0; i < UVO_MAX_SDP_PINS; i++) {
        if (caps->sdp[i] != 0) {
            uvo_debug(hw, 0, "%s: sdp[%u] = %u\n", prefix, i, caps->sdp[i]);
        }
    }
}

// Copies the fields into a local name and value table and prints them in a loop, so a new field
// needs just one more row. Values are printed as signed numbers: a bitmap with bit 31 set shows as
// negative. The port count and port bitmap are taken from hw->dev_caps, even when caps points at
// the function capabilities.
void uvo_dump_caps(uvo_hw* hw, const uvo_hw_common_caps* caps, const char* prefix)
{
    const struct {
        const char* name;
        uint32_t value;
    } fields[] = {{"switching_mode", caps->switching_mode},
                  {"mgmt_mode", caps->mgmt_mode},
                  {"mgmt_protocols_mctp", caps->mgmt_protocols_mctp},
                  {"os2bmc", caps->os2bmc},
                  {"valid_functions", caps->valid_functions},
                  {"active_tc_bitmap", caps->active_tc_bitmap},
                  {"maxtc", caps->maxtc},
                  {"rss_table_size", caps->rss_table_size},
                  {"rss_table_entry_width", caps->rss_table_entry_width},
                  {"num_rxq", caps->num_rxq},
                  {"rxq_first_id", caps->rxq_first_id},
                  {"num_txq", caps->num_txq},
                  {"txq_first_id", caps->txq_first_id},
                  {"num_msix_vectors", caps->num_msix_vectors},
                  {"msix_vector_first_id", caps->msix_vector_first_id},
                  {"max_mtu", caps->max_mtu},
                  {"num_wol_proxy_fltr", caps->num_wol_proxy_fltr},
                  {"wol_proxy_vsi_seid", caps->wol_proxy_vsi_seid},
                  {"evb_802_1_qbg", caps->evb_802_1_qbg},
                  {"evb_802_1_qbh", caps->evb_802_1_qbh},
                  {"dcb", caps->dcb},
                  {"iscsi", caps->iscsi},
                  {"ieee_1588", caps->ieee_1588},
                  {"mgmt_cem", caps->mgmt_cem},
                  {"apm_wol_support", caps->apm_wol_support},
                  {"inline_ipsec", caps->inline_ipsec},
                  {"orom_ver", caps->orom_ver},
                  {"update_pending_nvm", caps->update_pending_nvm},
                  {"update_pending_orom", caps->update_pending_orom},
                  {"update_pending_netlist", caps->update_pending_netlist},
                  {"fw_lockdown_support", caps->fw_lockdown_support},
                  {"fw_lockdown_status", caps->fw_lockdown_status},
                  {"sec_rev_disabled", caps->sec_rev_disabled},
                  {"update_disabled", caps->update_disabled},
                  {"nvm_unified_update", caps->nvm_unified_update},
                  {"netlist_auth", caps->netlist_auth},
                  {"pcie_reset_avoidance", caps->pcie_reset_avoidance},
                  {"reset_restrict_support", caps->reset_restrict_support}};
    for (const auto& field : fields) {
        uvo_debug(hw, 0, "%s: %s = %d\n", prefix, field.name, static_cast<int>(field.value));
    }
    uvo_debug(hw, 0, "%s: num_lports = %d\n", prefix, static_cast<int>(hw->dev_caps.num_lports));
    uvo_debug(hw, 0, "%s: ena_lports = %d\n", prefix, static_cast<int>(hw->dev_caps.ena_lports));
    uvo_dump_led_pins(hw, caps, prefix, false);
    uvo_dump_sdp_pins(hw, caps, prefix, false);
}

void uvo_dump_all_caps(uvo_hw* hw)
{
    uvo_dump_caps(hw, &hw->dev_caps.common_cap, "dev cap");
    uvo_debug(hw, 0, "dev cap: num_vsi_allocd_to_host = %d\n", static_cast<int>(hw->dev_caps.num_vsi_allocd_to_host));
    uvo_dump_caps(hw, &hw->func_caps.common_cap, "func cap");
    uvo_debug(hw, 0, "func cap: guar_num_vsi = %d\n", static_cast<int>(hw->func_caps.guar_num_vsi));
}

// Prints the timer ownership and enable bits decoded by ParseDevCap. Comparing the masked flag
// with zero turns it into 0 or 1 whatever its bit position. The two low-latency read flags are not
// part of this dump.
void uvo_dump_ptp_dev_caps(uvo_hw* hw)
{
    const uvo_hw_dev_caps& dev = hw->dev_caps;
    uvo_debug(hw, 0, "PTP dev cap: tmr0_owner = %d\n", dev.tmr0_owner);
    uvo_debug(hw, 0, "PTP dev cap: tmr0_owned = %d\n", (dev.ts_flags & UVO_TS_DEV_TMR0_OWNED) != 0);
    uvo_debug(hw, 0, "PTP dev cap: tmr1_owner = %d\n", dev.tmr1_owner);
    uvo_debug(hw, 0, "PTP dev cap: tmr1_owned = %d\n", (dev.ts_flags & UVO_TS_DEV_TMR1_OWNED) != 0);
    uvo_debug(hw, 0, "PTP dev cap: ena = %d\n", (dev.ts_flags & UVO_TS_DEV_ENA) != 0);
    uvo_debug(hw, 0, "PTP dev cap: tmr0_ena = %d\n", (dev.ts_flags & UVO_TS_DEV_TMR0_ENA) != 0);
    uvo_debug(hw, 0, "PTP dev cap: tmr1_ena = %d\n", (dev.ts_flags & UVO_TS_DEV_TMR1_ENA) != 0);
}

// Reads the flags after ParseFuncCap has adjusted them, so on a device with the fixed clock index
// clk_src prints as 0 even if the element had that bit set.
void uvo_dump_ptp_func_caps(uvo_hw* hw)
{
    const uvo_hw_func_caps& func = hw->func_caps;
    uvo_debug(hw, 0, "PTP func cap: clk_src = %d\n", (func.ts_flags & UVO_TS_FUNC_CLK_SRC) != 0);
    uvo_debug(hw, 0, "PTP func cap: ena = %d\n", (func.ts_flags & UVO_TS_FUNC_ENA) != 0);
    uvo_debug(hw, 0, "PTP func cap: tmr_index_owned = %d\n", (func.ts_flags & UVO_TS_FUNC_TMR_INDEX_OWNED) != 0);
    uvo_debug(hw, 0, "PTP func cap: clk_freq = %d\n", static_cast<int>(func.clk_freq));
}

// Reads the device list first and the function list second. The order matters because parsing the
// function list divides the VSI pool by the device's valid functions and limits maxtc by
// num_funcs. If the second read fails, the new device capabilities stay in place while the
// function capabilities keep their earlier contents.
int uvo_get_caps(uvo_hw* hw)
{
    int status = ReadCaps(hw, uvo_aqc_opc_list_dev_caps, [&](const uvo_aqc_list_caps_elem* elems, uint32_t count) {
        // Clearing happens here, after the command has succeeded, because pin counters are
        // incremented and fields absent from the list would otherwise keep values from an earlier
        // read.
        std::memset(&hw->dev_caps, 0, sizeof(hw->dev_caps));
        for (uint32_t i = 0; i < count; i++) {
            const bool common = uvo_parse_common_caps(hw, &hw->dev_caps.common_cap, &elems[i], DEV_CAPS) != 0;
            // Both parsers must see each element, since ID 5 is used by both: one stores the
            // bitmap, the other counts its bits. Keeping ParseDevCap on the left of && ensures it
            // runs even when the common parser has already taken the element.
            if (!ParseDevCap(hw, &elems[i]) && !common) {
                uvo_debug(hw, 0, "dev caps: unknown capability[%u]: 0x%x\n", i, elems[i].cap);
            }
        }
        uvo_dump_led_pins(hw, &hw->dev_caps.common_cap, DEV_CAPS, true);
        uvo_dump_sdp_pins(hw, &hw->dev_caps.common_cap, DEV_CAPS, true);
        // Has to come after the loop: num_funcs and maxtc come from different elements, and the
        // list may hold them in either order.
        LimitMaxTc(hw, &hw->dev_caps.common_cap);
    });
    if (status != UVO_SUCCESS) {
        return status;
    }
    status = ReadCaps(hw, uvo_aqc_opc_list_func_caps, [&](const uvo_aqc_list_caps_elem* elems, uint32_t count) {
        std::memset(&hw->func_caps, 0, sizeof(hw->func_caps));
        for (uint32_t i = 0; i < count; i++) {
            const bool common = uvo_parse_common_caps(hw, &hw->func_caps.common_cap, &elems[i], FUNC_CAPS) != 0;
            // An ID that only the device parser knows, such as 103 or 114, is logged as unknown if
            // it turns up in the function list. That log line does not stop the parsing.
            if (!ParseFuncCap(hw, &elems[i]) && !common) {
                uvo_debug(hw, 0, "func caps: unknown capability[%d]: 0x%x\n", static_cast<int>(i), elems[i].cap);
            }
        }
        uvo_dump_led_pins(hw, &hw->func_caps.common_cap, FUNC_CAPS, true);
        uvo_dump_sdp_pins(hw, &hw->func_caps.common_cap, FUNC_CAPS, true);
        LimitMaxTc(hw, &hw->func_caps.common_cap);
    });
    return status;
}

// ======================================================================== firmware log

namespace {
constexpr uint16_t FWLOG_BUF_SIZE = 4096;
constexpr uint32_t FWLOG_DEBUG_MASK = 8;
}  // namespace

// Reports the result of the probe in uvo_fwlog_init, so it is meaningful only once that has run.
bool uvo_fwlog_supported(const uvo_hw* hw) { return hw->fwlog_supported != 0; }

// Accepts the array only if every entry is in range, and stops at the first bad one. The array
// must hold count entries; uvo_fwlog_valid_cfg passes the full module count, so unused entries in
// a configuration must carry valid values too.
bool uvo_fwlog_valid_module_entries(uvo_hw* hw, const uvo_fwlog_module_entry* entries, uint16_t count)
{
    if (entries == nullptr) {
        uvo_debug(hw, FWLOG_DEBUG_MASK, "Null uvo_fwlog_module_entry array\n");
        return false;
    }
    if (count == 0) {
        uvo_debug(hw, FWLOG_DEBUG_MASK, "num_entries must be non-zero\n");
        return false;
    }
    for (uint16_t i = 0; i < count; i++) {
        if (entries[i].module_id > UVO_FWLOG_MAX_MODULE_ID) {
            uvo_debug(hw, FWLOG_DEBUG_MASK, "Invalid module_id %u, max valid module_id is %u\n", entries[i].module_id,
                      UVO_FWLOG_MAX_MODULE_ID);
            return false;
        }
        if (entries[i].log_level > UVO_FWLOG_MAX_LEVEL) {
            uvo_debug(hw, FWLOG_DEBUG_MASK, "Invalid log_level %u, max valid log_level is %u\n", entries[i].log_level,
                      UVO_FWLOG_MAX_LEVEL);
            return false;
        }
    }
    return true;
}

bool uvo_fwlog_valid_cfg(uvo_hw* hw, const uvo_fwlog_cfg* cfg)
{
    if (cfg == nullptr) {
        uvo_debug(hw, FWLOG_DEBUG_MASK, "Null uvo_fwlog_cfg\n");
        return false;
    }
    // Both limits are allowed values. A configuration left all zero passes only if zero lies
    // within this range.
    if (cfg->log_resolution < UVO_FWLOG_MIN_RESOLUTION || cfg->log_resolution > UVO_FWLOG_MAX_RESOLUTION) {
        uvo_debug(hw, FWLOG_DEBUG_MASK, "Unsupported log_resolution %u, must be between %u and %u\n",
                  cfg->log_resolution, UVO_FWLOG_MIN_RESOLUTION, UVO_FWLOG_MAX_RESOLUTION);
        return false;
    }
    return uvo_fwlog_valid_module_entries(hw, cfg->module_entries, UVO_FWLOG_MODULE_COUNT);
}

// Fills cfg from the firmware's current settings. cfg is cleared first, so a failed allocation or
// command returns it all zero and not with its old contents. It does not touch hw->fwlog_cfg.
int uvo_fwlog_get(uvo_hw* hw, uvo_fwlog_cfg* cfg)
{
    if (cfg == nullptr) {
        return UVO_ERR_PARAM;
    }
    std::memset(cfg, 0, sizeof(*cfg));
    auto* buf = static_cast<uvo_aqc_fw_log_cfg_resp*>(uvo_malloc(hw, FWLOG_BUF_SIZE));
    if (buf == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_fw_logs_query);
    desc.params.fw_log.cmd_flags = UVO_FW_LOG_QUERY;
    const int status = uvo_aq_send_cmd(hw, &desc, buf, FWLOG_BUF_SIZE, nullptr);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, FWLOG_DEBUG_MASK, "Failed to get FW log configuration\n");
        uvo_free(hw, buf);
        return status;
    }
    uint32_t count = desc.params.fw_log.mdl_cnt;
    // A short answer is accepted: the entries beyond count keep the zeros from the memset above. A
    // long answer is cut to the size of module_entries, without which the copy loop below would
    // write past the array.
    if (count < UVO_FWLOG_MODULE_COUNT) {
        uvo_debug(hw, FWLOG_DEBUG_MASK, "FW returned less than the expected number of FW log module IDs\n");
    } else if (count > UVO_FWLOG_MODULE_COUNT) {
        uvo_debug(hw, FWLOG_DEBUG_MASK,
                  "FW returned more than expected number of FW log module IDs, setting module_id_cnt to software "
                  "expected max %u\n",
                  UVO_FWLOG_MODULE_COUNT);
        count = UVO_FWLOG_MODULE_COUNT;
    }
    cfg->log_resolution = desc.params.fw_log.log_resolution;
    // The descriptor now holds the reply, so these flags are the firmware's answer and no longer
    // the query flag set before the send. They are translated one by one because the option bits
    // in cfg are a separate set from the command bits.
    const uint8_t flags = desc.params.fw_log.cmd_flags;
    if ((flags & UVO_FW_LOG_CONF_AQ_EN) != 0) {
        cfg->options |= UVO_FWLOG_OPTION_AQ_ENA;
    }
    if ((flags & UVO_FW_LOG_CONF_UART_EN) != 0) {
        cfg->options |= UVO_FWLOG_OPTION_UART_ENA;
    }
    if ((flags & UVO_FW_LOG_QUERY_REGISTERED) != 0) {
        cfg->options |= UVO_FWLOG_OPTION_IS_REGISTERED;
    }
    for (uint32_t i = 0; i < count; i++) {
        cfg->module_entries[i].module_id = buf[i].module_identifier;
        cfg->module_entries[i].log_level = buf[i].log_level;
    }
    uvo_free(hw, buf);
    return UVO_SUCCESS;
}

// Finds out whether the firmware supports logging by trying a query. The configuration it returns
// is thrown away; only the flag remains. The flag is cleared first, so running out of memory has
// the same effect as firmware without support.
void uvo_fwlog_init(uvo_hw* hw)
{
    hw->fwlog_supported = 0;
    auto* cfg = static_cast<uvo_fwlog_cfg*>(uvo_malloc(hw, sizeof(uvo_fwlog_cfg)));
    if (cfg == nullptr) {
        return;
    }
    const int status = uvo_fwlog_get(hw, cfg);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, 0, "uvo_fwlog_get failed, FW logging is not supported on this version of FW, status %d\n",
                  status);
    } else {
        hw->fwlog_supported = 1;
    }
    uvo_free(hw, cfg);
}

// Sends the module levels and global options to the firmware without validating the levels;
// uvo_fwlog_set does that before it calls this. The options argument uses the driver's option
// bits, and just the AQ, UART and full-clear bits are translated. Registration state is not sent
// here but through FwlogRegistration.
int uvo_aq_fwlog_set(uvo_hw* hw, const uvo_fwlog_module_entry* entries, uint16_t count, uint16_t options,
                     uint16_t resolution)
{
    // The size is computed as size_t so that a large count cannot wrap around before it is
    // compared with the limit. A count of zero gives size zero and is refused.
    const size_t size = size_t{count} * sizeof(uvo_aqc_fw_log_cfg_resp);
    if (entries == nullptr || size == 0 || size > UVO_AQ_MAX_BUF_LEN) {
        return UVO_ERR_PARAM;
    }
    auto* buf = static_cast<uvo_aqc_fw_log_cfg_resp*>(uvo_calloc(hw, count, sizeof(uvo_aqc_fw_log_cfg_resp)));
    if (buf == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    for (uint16_t i = 0; i < count; i++) {
        buf[i].module_identifier = entries[i].module_id;
        buf[i].log_level = entries[i].log_level;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_fw_logs_config);
    // This command hands data to the firmware in its buffer, hence the extra flag. The query in
    // uvo_fwlog_get, which only receives data, does not set it.
    desc.flags |= UVO_AQ_FLAG_RD;
    uint8_t flags = UVO_FW_LOG_CONF_SET_VALID;
    if ((options & UVO_FWLOG_OPTION_AQ_ENA) != 0) {
        flags |= UVO_FW_LOG_CONF_AQ_EN;
    }
    if ((options & UVO_FWLOG_OPTION_UART_ENA) != 0) {
        flags |= UVO_FW_LOG_CONF_UART_EN;
    }
    if ((options & UVO_FWLOG_OPTION_FULL_CLEAR) != 0) {
        flags |= UVO_FW_LOG_CONF_FULL_CLEAR;
    }
    desc.params.fw_log.cmd_flags = flags;
    desc.params.fw_log.log_resolution = resolution;
    desc.params.fw_log.mdl_cnt = count;
    const int status = uvo_aq_send_cmd(hw, &desc, buf, static_cast<uint16_t>(size), nullptr);
    uvo_free(hw, buf);
    return status;
}

// Checks support first, then the configuration, so a null cfg on firmware without logging returns
// UVO_ERR_NOT_SUPPORTED. The configuration becomes the current one in hw only after the firmware
// has accepted it, which keeps hw->fwlog_cfg at the last accepted state when the command fails.
int uvo_fwlog_set(uvo_hw* hw, const uvo_fwlog_cfg* cfg)
{
    if (!uvo_fwlog_supported(hw)) {
        return UVO_ERR_NOT_SUPPORTED;
    }
    if (!uvo_fwlog_valid_cfg(hw, cfg)) {
        return UVO_ERR_PARAM;
    }
    const int status = uvo_aq_fwlog_set(hw, cfg->module_entries, UVO_FWLOG_MODULE_COUNT, cfg->options,
                                        cfg->log_resolution);
    // uvo_init_hw passes hw->fwlog_cfg itself, in which case there is nothing to copy.
    if (status == UVO_SUCCESS && cfg != &hw->fwlog_cfg) {
        hw->fwlog_cfg = *cfg;
    }
    return status;
}

namespace {
// Turns delivery of log events on or off with a command that carries no buffer. The registered bit
// in hw->fwlog_cfg changes only after the firmware has agreed, so it reflects the last successful
// request.
int FwlogRegistration(uvo_hw* hw, bool on)
{
    if (!uvo_fwlog_supported(hw)) {
        return UVO_ERR_NOT_SUPPORTED;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_fw_logs_register);
    desc.params.fw_log.cmd_flags = on ? UVO_FW_LOG_AQ_REGISTER : 0;
    const int status = uvo_aq_send_cmd(hw, &desc, nullptr, 0, nullptr);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, FWLOG_DEBUG_MASK, on ? "Failed to register for firmware logging events over ARQ\n"
                                           : "Failed to unregister from firmware logging events over ARQ\n");
        return status;
    }
    if (on) {
        hw->fwlog_cfg.options |= UVO_FWLOG_OPTION_IS_REGISTERED;
    } else {
        hw->fwlog_cfg.options &= static_cast<uint16_t>(~UVO_FWLOG_OPTION_IS_REGISTERED);
    }
    return UVO_SUCCESS;
}
}  // namespace

int uvo_fwlog_register(uvo_hw* hw) { return FwlogRegistration(hw, true); }
int uvo_fwlog_unregister(uvo_hw* hw) { return FwlogRegistration(hw, false); }

// ======================================================================== bring-up

namespace {

constexpr uint16_t DEVICE_ID_DEFAULT = 0x1888;
constexpr uint16_t DEVICE_ID_SLOW_SINGLE = 0x1590;
constexpr uint32_t ITR_GRAN_REGISTER = 0xB820C;
constexpr uint16_t NO_VSI = 0xFF;
constexpr uint32_t DEFAULT_BURST_SIZE = 0x3C00;
constexpr uint16_t PHY_CAPS_BUF_SIZE = 560;
constexpr uint16_t MAC_READ_BUF_SINGLE = 16;
constexpr uint16_t MAC_READ_BUF_SWITCH = 176;
constexpr uint16_t MAX_FRAME_SIZE = 9728;
constexpr uint32_t CLK_FREQ_50G = 367647059;
constexpr uint32_t CLK_FREQ_100G = 446428571;
constexpr uint16_t INTERNAL_SPEED_50G = 0x200;
constexpr uint16_t INTERNAL_SPEED_100G = 0x400;

// The shift binds tighter than the mask, so this tests the bit of the given port. The port must be
// below 32.
bool PortInBitmap(const uvo_hw* hw, uint32_t port) { return (hw->port_bitmap >> port & 1u) != 0; }

// The count depends on qvlo_mode, and uvo_free_all_switch_info computes the size of the block from
// it again. The mode must therefore not change between allocation and release.
uint32_t SwitchInfoCount(const uvo_hw* hw) { return hw->qvlo_mode != 0 ? UVO_MAX_PORTS : 1; }

// Whether record i of the switch information is in use.
bool SwitchInfoUsed(const uvo_hw* hw, uint32_t i) { return hw->qvlo_mode != 0 ? PortInBitmap(hw, i) : i == 0; }

// The port records with what each owns.
void FreePortInfo(uvo_hw* hw)
{
    if (hw->port_info == nullptr) {
        return;
    }
    // Must match the number of records that uvo_init_hw allocated, which is also chosen by
    // switch_mode. Records of ports outside the bitmap are passed on as well; they are zeroed by
    // the calloc and not set up further.
    for (uint32_t i = 0; i < (hw->switch_mode != 0 ? UVO_MAX_PORTS : 1); i++) {
        uvo_free_port_dcb(&hw->port_info[i]);
    }
    uvo_free(hw, hw->port_info);
    // Clearing the pointer makes a second call return at the top.
    hw->port_info = nullptr;
}

// True for slow-polling devices, and for the HAPS platform when the tools queue flag is set.
// uvo_init_hw then brings the port up without asking for PHY abilities or link information.
bool SkipsPhyRead(const uvo_hw* hw)
{
    return hw->slow_polling != 0 || (hw->tools_aq != 0 && hw->platform_type == UVO_PLATFORM_HAPS);
}

// PHY abilities (only logged when they fail) and link information of one port.
int ReadPortLink(uvo_hw* hw, uvo_port_info* pi, int port_number)
{
    // The abilities are read into a temporary buffer and dropped without being looked at here. A
    // failure of that command is logged and ignored, while a failure of the allocation or of the
    // link query is returned and ends the bring-up. A negative port_number means single-port mode
    // and only changes the log text.
    auto* caps = static_cast<uvo_aqc_get_phy_caps_data*>(uvo_malloc(hw, PHY_CAPS_BUF_SIZE));
    if (caps == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    const int phy = uvo_aq_get_phy_caps(pi, false, UVO_AQC_REPORT_TOPO_CAP_MEDIA, caps, nullptr);
    if (phy != UVO_SUCCESS) {
        if (port_number < 0) {
            uvo_debug(hw, 0, "Get PHY capabilities failed status = %d, continuing anyway\n", phy);
        } else {
            uvo_debug(hw, 0, "Get PHY capabilities failed for port %d status = %d, continuing anyway\n", port_number,
                      phy);
        }
    }
    uvo_free(hw, caps);
    return uvo_aq_get_link_info(pi, hw->tools_q_in_csr != 0, nullptr, nullptr);
}

// Writes the same made-up address as current and permanent address. The first octet, 0xDE, has the
// locally administered bit set and the multicast bit clear, as a unicast address of this kind
// needs. The last octet keeps ports apart: port 3 gets 4.
void SetDefaultMac(uvo_port_info* pi, uint8_t last)
{
    const uint8_t mac[6] = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, last};
    std::memcpy(pi->mac_addr, mac, sizeof(mac));
    std::memcpy(pi->perm_addr, mac, sizeof(mac));
}

// The reply buffer is only scratch space and is freed unread here, so any use of the addresses has
// to happen inside uvo_aq_manage_mac_read. The caller picks the size by mode: 176 bytes in switch
// mode, 16 otherwise.
int ReadMacAddresses(uvo_hw* hw, uint16_t size)
{
    void* buf = uvo_malloc(hw, size);
    if (buf == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    const int status = uvo_aq_manage_mac_read(hw, buf, size, nullptr);
    uvo_free(hw, buf);
    return status;
}

}  // namespace

// Writes fixed register values chosen by the mode flags. Only the first pair tests slow_polling
// here; the other writes rely on uvo_init_hw calling this for slow-polling devices alone.
void uvo_init_slow_device_regs(uvo_hw* hw)
{
    if (hw->slow_polling != 0 && hw->full_init != 0) {
        uvo_wr32(hw, 0x994E0, 0x101);
        uvo_wr32(hw, 0x994E4, 0x101);
    }
    if (hw->full_init != 0) {
        const uint32_t value = uvo_rd32(hw, 0xFC0B8);
        // Replaces the seven-bit field at bits 7 to 13 with 0x3F and keeps the rest of the
        // register. A register of 0 becomes 0x1F80, and one of 0xFFFFFFFF becomes 0xFFFFDFFF.
        uvo_wr32(hw, 0xFC0B8, (value & ~(0x7Fu << 7)) | (0x3Fu << 7));
        uvo_wr32(hw, 0x2D2D68, 0x10200000);
        uvo_wr32(hw, 0x2D2DA8, 8);
    }
    if (hw->tools_aq == 0 && hw->switch_mode != 0) {
        uvo_wr32(hw, 0x2300F8, 0x80000001);
        uvo_wr32(hw, 0x2300FC, 0x80000002);
    }
}

// In qvlo mode the port bitmap must already be final, default port bit included, because it
// decides which records get their list head set up. On a failed allocation hw->switch_info is not
// changed.
int uvo_init_switch_info(uvo_hw* hw)
{
    // Untouched pages of the records of unused ports take no memory; each record's recipes
    // are made when its switch code first needs them (uvo_sw_recipes).
    const uint32_t count = SwitchInfoCount(hw);
    auto* records = static_cast<uvo_switch_info*>(uvo_alloc_zeroed_pages(hw, count * sizeof(uvo_switch_info)));
    if (records == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    hw->switch_info = records;
    for (uint32_t i = 0; i < count; i++) {
        if (SwitchInfoUsed(hw, i)) {
            uvo_list_init_head(&records[i].vsi_lists);
            records[i].prof_masks_ready = 0;
        }
    }
    return UVO_SUCCESS;
}

void uvo_free_all_switch_info(uvo_hw* hw)
{
    if (hw->switch_info == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < SwitchInfoCount(hw); i++) {
        uvo_switch_info* sw = &hw->switch_info[i];
        // Records never set up have no lists to free.
        if (SwitchInfoUsed(hw, i) && sw->vsi_lists.next != nullptr) {
            uvo_free_switch_info_rec(hw, sw);
        }
    }
    // Runs after the records have released their contents, and needs the same size that was
    // allocated. The pointer is then cleared, so a repeated call does nothing.
    uvo_free_zeroed_pages(hw, hw->switch_info, SwitchInfoCount(hw) * sizeof(uvo_switch_info));
    hw->switch_info = nullptr;
}

// Brings the device up in stages, each depending on the one before: reset, control queues, NVM and
// capabilities, ports and scheduler, switch records, MAC addresses, flex tables. Before the queues
// exist a failure simply returns; after that it goes through fail with the level reached. hw must
// come in with its mode flags and IDs filled in.
int uvo_init_hw(uvo_hw* hw)
{
    uvo_debug(hw, 0, "%s\n", "uvo_init_hw");
    // What a failure undoes, from the most built to the least.
    enum Undo { UNDO_NOTHING, UNDO_QUEUES, UNDO_PORTS, UNDO_SCHED, UNDO_SWITCH };
    // The levels are compared with >=, so each one also undoes the lower ones and the enum has to
    // stay in build order. The switch records go first and the queues last. With the tools queue
    // in CSR no queues were created, so none are destroyed.
    const auto fail = [hw](Undo level, int status) {
        if (level >= UNDO_SWITCH) {
            uvo_free_all_switch_info(hw);
        }
        if (level >= UNDO_SCHED) {
            uvo_sched_cleanup_all(hw);
        }
        if (level >= UNDO_PORTS) {
            FreePortInfo(hw);
        }
        if (level >= UNDO_QUEUES && hw->tools_q_in_csr == 0) {
            uvo_destroy_all_ctrlq(hw);
        }
        return status;
    };

    if (hw->qvlo_mode != 0) {
        hw->no_link_info = 1;
    } else if (hw->switch_mode != 0) {
        hw->no_link_info = 0;
    }
    int status = uvo_set_mac_type(hw);
    if (status != UVO_SUCCESS) {
        return status;
    }
    // Three bits give a function number from 0 to 7. It is used below to build the default address
    // of a slow single-port device.
    hw->pf_id = static_cast<uint8_t>(uvo_rd32(hw, UVO_PF_FUNC_REGISTER) & 0x7);
    if (hw->skip_reset == 0) {
        // Picks the reset by how much it affects: a global reset on HAPS without the tools queue,
        // a core reset in switch mode, and a reset of just this function otherwise. The platform
        // test comes first, so HAPS in switch mode still gets the global reset. It relies on
        // platform_type from uvo_set_mac_type.
        const uint32_t request = (hw->platform_type == UVO_PLATFORM_HAPS && hw->tools_aq == 0) ? UVO_RESET_GLOBR
                                 : hw->switch_mode != 0                                        ? UVO_RESET_CORER
                                                                                               : UVO_RESET_PFR;
        status = uvo_reset(hw, request);
        if (status != UVO_SUCCESS) {
            return status;
        }
    }
    if (hw->tools_aq == 0) {
        // The top two bits of the register select the granularity. When both are set the values
        // are 4 and 8; any other combination gives 2 and 4.
        const bool fine = (uvo_rd32(hw, ITR_GRAN_REGISTER) >> 30) == 3;
        hw->itr_gran = fine ? 4 : 2;
        hw->intrl_gran = fine ? 8 : 4;
    }
    hw->pf_vsi_num = NO_VSI;

    // Control path.
    if (hw->device_id == DEVICE_ID_DEFAULT && hw->tools_q_in_csr == 0 && hw->full_init == 0) {
        uvo_debug(hw, 0, "Default Device ID detected, Tools AQ in CSR will be tried\n");
        // The flag is raised for a trial command and lowered again if that fails, which sends the
        // code below to uvo_init_all_ctrlq. If the trial works, the next block asks for the
        // firmware version once more and treats a failure there as final.
        hw->tools_q_in_csr = 1;
        if (uvo_aq_get_fw_ver(hw, nullptr) != UVO_SUCCESS) {
            hw->tools_q_in_csr = 0;
            uvo_debug(hw, 0, "Tools Q in CSR has failed, changing access method to DMA\n");
        }
    }
    if (hw->tools_q_in_csr != 0) {
        status = uvo_aq_get_fw_ver(hw, nullptr);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, 0, "Tools Q in CSR has failed\n");
            return fail(UNDO_QUEUES, status);
        }
    } else {
        status = uvo_init_all_ctrlq(hw);
        if (status != UVO_SUCCESS) {
            // The undo also runs when uvo_init_all_ctrlq itself failed, so uvo_destroy_all_ctrlq
            // has to cope with queues that were only partly created.
            return fail(UNDO_QUEUES, status);
        }
    }

    // Firmware log: never stops the bring-up.
    uvo_fwlog_init(hw);
    // The probe above must come first, since uvo_fwlog_set refuses to act without the support
    // flag. If setting the configuration fails, neither registering nor unregistering is tried.
    // The error left in status is replaced by the NVM step below.
    status = uvo_fwlog_set(hw, &hw->fwlog_cfg);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, 0, "Failed to enable FW logging, status %d.\n", status);
    } else if ((hw->fwlog_cfg.options & UVO_FWLOG_OPTION_REGISTER_ON_INIT) != 0) {
        status = uvo_fwlog_register(hw);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, 0, "Failed to register for FW logging events, status %d.\n", status);
        }
    } else {
        status = uvo_fwlog_unregister(hw);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, 0, "Failed to unregister for FW logging events, status %d.\n", status);
        }
    }

    status = uvo_init_nvm(hw);
    if (status != UVO_SUCCESS) {
        return fail(UNDO_QUEUES, status);
    }
    // Recovery mode ends here with success, although this call has read no capabilities and set up
    // no ports, scheduler or switch records. Code that runs after a successful bring-up has to
    // check recovery_mode before it relies on any of them.
    if (hw->recovery_mode != 0) {
        return UVO_SUCCESS;
    }
    status = uvo_get_caps(hw);
    if (status != UVO_SUCCESS) {
        return fail(UNDO_QUEUES, status);
    }

    // Ports.
    uint32_t records = 1;
    if (hw->switch_mode != 0) {
        hw->num_ports = static_cast<uint8_t>(hw->dev_caps.num_lports);
        hw->port_bitmap = hw->dev_caps.ena_lports;
        hw->lport_quad_bitmap = hw->dev_caps.lport_quad_bitmap;
        // Switch mode needs a port count from the capabilities, so zero is an error. Port records
        // are allocated for the maximum, not for num_ports, because they are indexed by port
        // number and the enabled ports need not be consecutive.
        if (hw->num_ports == 0) {
            uvo_debug(hw, 0, "did not get number of ports from firmware\n");
            return fail(UNDO_QUEUES, UVO_ERR_CFG);
        }
        records = UVO_MAX_PORTS;
    }
    // The default port is not in the firmware's bitmap as copied above, so its bit is added and
    // port_count is one higher than num_ports: 8 ports give 9. This must precede the loops below
    // and the switch records, which test the bitmap.
    hw->port_bitmap |= 1u << UVO_DEFAULT_PORT_BIT;
    hw->port_count = static_cast<uint8_t>(hw->num_ports + 1);
    hw->port_info = static_cast<uvo_port_info*>(uvo_calloc(hw, records, sizeof(uvo_port_info)));
    if (hw->port_info == nullptr) {
        return fail(UNDO_QUEUES, UVO_ERR_NO_MEMORY);
    }
    hw->port_info[0].port_state_param = 0;
    // All records get the back pointer, used or not, before any of them is passed to a function
    // that receives just the port, such as uvo_sched_init_port.
    for (uint32_t i = 0; i < records; i++) {
        hw->port_info[i].hw = hw;
    }

    if (hw->full_init != 0) {
        status = uvo_read_initial_sw_cfg(hw);
        if (status != UVO_SUCCESS) {
            return fail(UNDO_PORTS, status);
        }
    }
    if (hw->qvlo_mode == 0) {
        hw->ext_port[0] = 1;
    }
    if (hw->full_init != 0) {
        status = uvo_sched_query_res_alloc(hw);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, 0, "Failed to get scheduler allocated resources\n");
            return fail(UNDO_PORTS, status);
        }
        uvo_sched_read_clk_freq(hw);
    }

    if (hw->switch_mode == 0) {
        uvo_port_info* pi = &hw->port_info[0];
        status = uvo_sched_init_port(pi);
        if (status != UVO_SUCCESS) {
            // Scheduler cleanup is requested even if the very first uvo_sched_init_port fails, so
            // that whatever it had built is released.
            return fail(UNDO_SCHED, status);
        }
        if (!SkipsPhyRead(hw)) {
            status = ReadPortLink(hw, pi, -1);
            if (status != UVO_SUCCESS) {
                return fail(UNDO_SCHED, status);
            }
        }
    } else {
        for (uint32_t n = 0; n < UVO_MAX_PORTS; n++) {
            if (!PortInBitmap(hw, n)) {
                continue;
            }
            uvo_port_info* pi = &hw->port_info[n];
            status = uvo_sched_init_port(pi);
            if (status != UVO_SUCCESS) {
                return fail(UNDO_SCHED, status);
            }
            // An internal port has its scheduler set up but no PHY or link query. In qvlo mode its
            // link is declared up here, with the speed taken from the scheduler clock: 367647059
            // gives 0x200 and 446428571 gives 0x400. Another clock value is logged, leaves
            // link_speed alone and does not stop the bring-up.
            if ((pi->port_flags & UVO_PORT_FLAG_INTERNAL) != 0) {
                if (hw->qvlo_mode != 0) {
                    pi->link.link_info |= UVO_AQ_LINK_UP;
                    if (hw->psm_clk_freq == CLK_FREQ_50G) {
                        pi->link.link_speed = INTERNAL_SPEED_50G;
                    } else if (hw->psm_clk_freq == CLK_FREQ_100G) {
                        pi->link.link_speed = INTERNAL_SPEED_100G;
                    } else {
                        uvo_debug(hw, 0, "Internal port speed not supported\n");
                        uvo_debug(hw, 0, "Internal port setup failed\n");
                    }
                }
                continue;
            }
            if (!SkipsPhyRead(hw)) {
                status = ReadPortLink(hw, pi, static_cast<int>(n));
                if (status != UVO_SUCCESS) {
                    return fail(UNDO_SCHED, status);
                }
            }
            // Marks a port as external only after its link query has succeeded or been skipped;
            // internal ports never get here. Outside qvlo mode entry 0 was already marked above.
            if (hw->qvlo_mode != 0) {
                hw->ext_port[n] = 1;
            }
        }
        // Runs as a second pass, once the scheduler of every port in the bitmap is initialised.
        // Nodes are mapped only if adding them succeeded, and internal ports are left out. The
        // default registers follow after all ports are done.
        if (hw->qvlo_mode != 0 && hw->full_init != 0) {
            for (uint32_t n = 0; n < UVO_MAX_PORTS; n++) {
                uvo_port_info* pi = &hw->port_info[n];
                if (!PortInBitmap(hw, n) || (pi->port_flags & UVO_PORT_FLAG_INTERNAL) != 0) {
                    continue;
                }
                status = uvo_sched_add_tc_nodes(pi);
                if (status == UVO_SUCCESS) {
                    status = uvo_sched_map_tc_nodes(pi);
                }
                if (status != UVO_SUCCESS) {
                    return fail(UNDO_SCHED, status);
                }
            }
            uvo_program_default_regs(hw);
        }
    }
    // A full initialisation needs a software entry layer in the scheduler tree; zero means none
    // was found. The check stands after the port setup, hence the undo level that includes the
    // scheduler.
    if (hw->full_init != 0 && hw->sw_entry_point_layer == 0) {
        uvo_debug(hw, 0, "invalid sw entry point\n");
        return fail(UNDO_SCHED, UVO_ERR_CFG);
    }

    uvo_list_init_head(&hw->vsi_list_head);
    // Applies the default only when no burst size has been set, so a value already in hw is kept.
    if (hw->max_burst_size == 0) {
        uvo_sched_set_burst_size(hw, DEFAULT_BURST_SIZE);
    }
    status = uvo_init_switch_info(hw);
    if (status != UVO_SUCCESS) {
        // uvo_init_switch_info leaves nothing behind when it fails, so the switch level is not
        // needed. From the next step on, failures do have to release the switch records.
        return fail(UNDO_SCHED, status);
    }

    // Slow-polling devices get made-up addresses in place of a read, except for a single-port
    // device with another ID than 0x1590. The paths without a read leave status at the success of
    // the step above, so the common check below lets them through.
    if (hw->slow_polling != 0) {
        uvo_init_slow_device_regs(hw);
        if (hw->switch_mode != 0) {
            for (uint32_t n = 0; n < UVO_MAX_PORTS; n++) {
                if (PortInBitmap(hw, n)) {
                    // Adding one avoids a zero last octet and gives each port in the bitmap an
                    // address of its own.
                    SetDefaultMac(&hw->port_info[n], static_cast<uint8_t>(n + 1));
                }
            }
        } else if (hw->device_id == DEVICE_ID_SLOW_SINGLE) {
            SetDefaultMac(&hw->port_info[0], static_cast<uint8_t>(hw->pf_id + 1));
        } else {
            status = ReadMacAddresses(hw, MAC_READ_BUF_SINGLE);
        }
    } else {
        status = ReadMacAddresses(hw, hw->switch_mode != 0 ? MAC_READ_BUF_SWITCH : MAC_READ_BUF_SINGLE);
    }
    if (status != UVO_SUCCESS) {
        return fail(UNDO_SWITCH, status);
    }
    if (hw->full_init != 0) {
        status = uvo_aq_set_mac_cfg(hw, MAX_FRAME_SIZE, false, nullptr);
        if (status != UVO_SUCCESS) {
            return fail(UNDO_SWITCH, status);
        }
    }
    status = uvo_init_flex_tables(hw);
    if (status != UVO_SUCCESS) {
        return fail(UNDO_SWITCH, status);
    }
    // The lock is created after the last step that can fail, so fail has no need to destroy it. A
    // new step that can fail should be placed above this line, or it must destroy the lock itself.
    uvo_init_lock(&hw->rl_prof_lock);
    uvo_check_nvm_recipe_mode(hw);
    return UVO_SUCCESS;
}

// Releases things roughly in the reverse order of uvo_init_hw. Switch records go first, while the
// port bitmap and qvlo_mode still describe them; port records go after the scheduler has been
// cleaned up; the control queues outlive both. The releases of switch and port records do nothing
// if those were not allocated.
void uvo_deinit_hw(uvo_hw* hw)
{
    uvo_free_all_switch_info(hw);
    uvo_sched_cleanup_all(hw);
    uvo_sched_clear_agg(hw);
    uvo_free_pkg_copy(hw);
    uvo_free_flex_tables(hw);
    uvo_destroy_lock(&hw->rl_prof_lock);
    FreePortInfo(hw);
    uvo_destroy_all_ctrlq(hw);
    uvo_clear_all_vsi_ctx(hw);
}
