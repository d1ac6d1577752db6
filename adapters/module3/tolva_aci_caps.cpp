// The newest module-3 model's operations set-up, its version and driver-version commands,
// PF context and receive disable, capability discovery (the common, device and function
// parse tables as data), the firmware API check of initialisation, the device-capability
// lookup and the firmware version text.
#include "adapters/module3/tolva_aci_caps.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "adapters/module3/tolva_aci.h"
#include "adapters/module3/tolva_aci_phy.h"
#include "adapters/module3/tolva_aci_nvm.h"
#include "adapters/module3/tolva_aci_tools.h"
#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_penko.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"

namespace {

// Turns admin-command answers into fields of hw->aci and installs this model's functions over a
// base set. DiscoverList fetches one kind of capability list into a temporary buffer and hands
// each record to a callback, which runs the common parser and then the device or function parser.
// Results gather in a local structure and are stored only if the list command succeeded. Function
// discovery reads the stored device capabilities, so device discovery has to come first. The _Kel
// entry points hold the Tools ACI around their commands and translate failures into KEL_STATUS
// values.
constexpr uint32_t MASK_SHARED = 0x40;
constexpr uint32_t MASK_FW = 0x80000;
constexpr uint32_t MASK_ENTRY = 0x10000;
constexpr uint32_t MASK_VERSION = 0x200;
constexpr uint32_t REG_FW_STATE = 0x15F74;
constexpr uint32_t REG_RXCTRL = 0x3000;
constexpr uint32_t REG_RX_PATH = 0x8220;
constexpr uint32_t EEE_SPEEDS = 0x2A;
constexpr uint32_t SPEED_1GB = 0x20;
constexpr uint32_t DRIVER_TEXT = 32;
// These two are only printed. The comparisons in _KelTolvaCheckFwApiSupport use literals of their
// own, so changing the constants alone does not move the accepted range.
constexpr uint8_t SUPPORTED_API_MAJOR = 1;
constexpr uint8_t SUPPORTED_API_MINOR = 5;

// One capability record of a list answer.
struct CAPS_RECORD {
    uint16_t Id;
    uint32_t Number, LogicalId, PhysicalId;
};

CAPS_RECORD RecordAt(const uint8_t* Bytes)
{
    CAPS_RECORD record{};
    // The id takes bytes 0-1 and the three numbers start at bytes 4, 8 and 12; bytes 2-3 are not
    // read. The caller must provide 16 readable bytes. memcpy keeps the reads free of alignment
    // demands.
    std::memcpy(&record.Id, Bytes, 2);
    std::memcpy(&record.Number, Bytes + 4, 4);
    std::memcpy(&record.LogicalId, Bytes + 8, 4);
    std::memcpy(&record.PhysicalId, Bytes + 12, 4);
    return record;
}

// The common fields: true when the id is one of them.
bool ParseCommonCaps(tolva_hw_common_caps& Caps, const CAPS_RECORD& R, const char* List)
{
    // Each case overwrites its fields, so the last of several records with one id wins. Returning
    // true also keeps the caller from logging the id as unknown.
    switch (R.Id) {
    case 0x0005:
        Caps.valid_functions = R.Number;
        break;
    case 0x0012:
        // Exactly 1 counts as supported here; a 2 would give false, unlike id 0x0076 below, where
        // any non-zero number counts.
        Caps.sr_iov_1_1 = R.Number == 1;
        break;
    case 0x0014:
        Caps.covlu = R.Number == 1;
        break;
    case 0x0018:
        Caps.dcb = R.Number == 1;
        Caps.active_tc_bitmap = static_cast<uint8_t>(R.LogicalId);
        Caps.maxtc = static_cast<uint8_t>(R.PhysicalId);
        break;
    case 0x0040:
        // The width comes from the logical id, whereas the queue and vector cases below take their
        // first id from the physical id.
        Caps.rss_table_size = R.Number;
        Caps.rss_table_entry_width = R.LogicalId;
        break;
    case 0x0041:
        Caps.num_rxq = R.Number;
        Caps.rxq_first_id = R.PhysicalId;
        break;
    case 0x0042:
        Caps.num_txq = R.Number;
        Caps.txq_first_id = R.PhysicalId;
        break;
    case 0x0043:
        Caps.num_msix_vectors = R.Number;
        Caps.msix_vector_first_id = R.PhysicalId;
        break;
    case 0x0047:
        Caps.max_mtu = R.Number;
        break;
    case 0x0048:
        // Recognised but stored nowhere, so it does not show up as an unknown capability.
        break;
    case 0x0049:
        // The presence of the record sets the flag; its number is not looked at. The same goes for
        // 0x004B and 0x004D.
        Caps.update_pending_nvm = 1;
        break;
    case 0x004B:
        Caps.update_pending_orom = 1;
        break;
    case 0x004D:
        Caps.update_pending_netlist = 1;
        break;
    case 0x0076:
        Caps.pcie_reset_avoidance = R.Number != 0;
        break;
    case 0x0077:
        Caps.reset_restrict_support = R.Number == 1;
        break;
    case 0x0080:
        // Single bits of one number: 0x29 has bits 0, 3 and 5 set, which gives sec_rev_disabled,
        // nvm_unified_update and netlist_auth 1 and update_disabled 0.
        Caps.sec_rev_disabled = R.Number & 1u;
        Caps.update_disabled = R.Number >> 1 & 1u;
        Caps.nvm_unified_update = R.Number >> 3 & 1u;
        Caps.netlist_auth = R.Number >> 5 & 1u;
        break;
    case 0x0081:
    case 0x0082:
    case 0x0083:
    case 0x0084: {
        // The four ids index the arrays: 0x0083 gives i = 2. A physical id of 0x1201 then yields
        // part number 0x12, load enable 1 and program enable 0.
        const uint32_t i = R.Id - 0x81u;
        Caps.ext_topo_dev_img_ver_high[i] = R.Number;
        Caps.ext_topo_dev_img_ver_low[i] = R.LogicalId;
        Caps.ext_topo_dev_img_part_num[i] = static_cast<uint8_t>(R.PhysicalId >> 8);
        Caps.ext_topo_dev_img_load_en[i] = R.PhysicalId & 1u;
        Caps.ext_topo_dev_img_prog_en[i] = R.PhysicalId >> 1 & 1u;
        break;
    }
    case 0x0090:
        Caps.orom_recovery_update = R.Number == 1;
        break;
    default:
        return false;
    }
    KelDebugPrint(MASK_SHARED, "%s: %s: id 0x%x number %u logical id %u physical id %u\n", "tolva_parse_common_caps",
                  List, R.Id, R.Number, R.LogicalId, R.PhysicalId);
    return true;
}

bool ParseDeviceCaps(tolva_hw_dev_caps& Caps, const CAPS_RECORD& R)
{
    switch (R.Id) {
    case 0x0005:
        // The common parser keeps the same number as a bitmap in valid_functions; here its set
        // bits are counted, so 0x03 gives two functions.
        Caps.num_funcs = static_cast<uint32_t>(std::popcount(R.Number));
        return true;
    case 0x0013:
        Caps.num_vfs_exposed = R.Number;
        return true;
    case 0x0017:
        Caps.num_vsi_allocd_to_host = R.Number;
        return true;
    case 0x0045:
        Caps.num_corvanta_fltr = R.Number;
        return true;
    case 0x0046:
        // The low byte describes the two timers, four bits each, and bits 24-26 hold the enables.
        // For 0x03000098, timer 0 has owner 0 and is owned, timer 1 has owner 1 and is owned, and
        // ieee_1588 and tmr0_ena are set while tmr1_ena is clear.
        Caps.ieee_1588 = R.Number >> 24 & 1u;
        Caps.tmr0_owner = R.Number & 0x7u;
        Caps.tmr0_owned = R.Number >> 3 & 1u;
        Caps.tmr0_ena = R.Number >> 25 & 1u;
        Caps.tmr1_owner = R.Number >> 4 & 0x7u;
        Caps.tmr1_owned = R.Number >> 7 & 1u;
        Caps.tmr1_ena = R.Number >> 26 & 1u;
        Caps.ena_ports = R.LogicalId;
        Caps.tmr_own_map = R.PhysicalId;
        return true;
    default:
        return false;
    }
}

bool ParseFunctionCaps(tolva_hw* hw, tolva_hw_func_caps& Caps, const CAPS_RECORD& R)
{
    switch (R.Id) {
    case 0x0013:
        Caps.num_allocd_vfs = R.Number;
        Caps.vf_base_id = R.LogicalId;
        return true;
    case 0x0017: {
        // Taken from the stored device capabilities, not from this record, so the result depends
        // on tolva_discover_dev_caps having succeeded before. The 768 are split evenly: a bitmap
        // of 0x03 gives 384 each, and an empty one gives 0 instead of a division by zero.
        const int functions = std::popcount(hw->aci.dev_caps.common.valid_functions & 0xFFu);
        Caps.guar_num_vsi = functions == 0 ? 0 : 768u / static_cast<uint32_t>(functions);
        return true;
    }
    case 0x0046: {
        Caps.ieee_1588 = R.Number & 1u;
        Caps.src_tmr_owned = R.Number >> 1 & 1u;
        Caps.tmr_ena = R.Number >> 2 & 1u;
        Caps.tmr_index_owned = R.Number >> 4 & 1u;
        // Three bits can hold 0 to 7, but only 0 to 5 are accepted. 6 and 7 are logged and stored
        // as 0, and the record still counts as recognised.
        const auto frequency = static_cast<uint8_t>(R.Number >> 16 & 0x7u);
        Caps.clk_src = R.Number >> 20 & 1u;
        Caps.tmr_index_assoc = R.Number >> 24 & 1u;
        Caps.clk_freq = frequency <= 5 ? frequency : 0;
        if (frequency > 5) {
            TOLVA_DEBUG("%s: 1588 func caps: unknown clock frequency %u\n", __func__, frequency);
        }
        return true;
    }
    default:
        return false;
    }
}

// A 4096-byte answer buffer, freed on every path.
class CAPS_BUFFER {
public:
    // The allocation may fail, and a constructor has no status to return, so users must test
    // Bytes() first. The size is the largest that the ACI transports accept.
    CAPS_BUFFER() : Bytes_(static_cast<uint8_t*>(KEL_ALLOCATE(TOLVA_ACI_MAX_BUFFER))) {}
    ~CAPS_BUFFER() { KEL_FREE(Bytes_); }
    CAPS_BUFFER(const CAPS_BUFFER&) = delete;
    CAPS_BUFFER& operator=(const CAPS_BUFFER&) = delete;
    uint8_t* Bytes() const { return Bytes_; }

private:
    uint8_t* Bytes_;
};

// Lists one kind of capabilities and hands each record, at most as many as the buffer
// holds, to Parse.
template <typename Parse>
int32_t DiscoverList(tolva_hw* hw, uint16_t Opcode, Parse&& Each)
{
    CAPS_BUFFER buffer;
    if (buffer.Bytes() == nullptr) {
        return TOLVA_ERR_NO_MEMORY;
    }
    uint32_t count = 0;
    const int32_t status = tolva_aci_list_caps(hw, buffer.Bytes(), TOLVA_ACI_MAX_BUFFER, &count, Opcode);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // The count comes from the firmware's answer, so it is cut before it is used to walk the
    // buffer. Extra records are reported and dropped, and discovery still succeeds.
    if (count > TOLVA_ACI_CAPS_MAX_RECORDS) {
        TOLVA_DEBUG("%s: %u capability records answered, %u parsed\n", __func__, count, TOLVA_ACI_CAPS_MAX_RECORDS);
        count = TOLVA_ACI_CAPS_MAX_RECORDS;
    }
    for (uint32_t i = 0; i < count; i++) {
        Each(i, RecordAt(buffer.Bytes() + i * TOLVA_ACI_CAPS_RECORD));
    }
    return TOLVA_SUCCESS;
}

}  // namespace

int32_t tolva_aci_get_fw_ver(tolva_hw* hw)
{
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_GET_VER);
    const int32_t status = tolva_aci_send_cmd(hw, &desc, nullptr, 0);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    tolva_aci_part& aci = hw->aci;
    // The words and the single bytes overlap: fw_ver_word covers bytes 24-27, from which patch,
    // major and minor are also taken one by one. With 3, 1 and 7 in bytes 24-26 the firmware is
    // 1.7, patch 3. A failed command leaves all these fields as they were.
    aci.fw_build = tolva_aci_get32(desc, 20);
    aci.fw_ver_word = tolva_aci_get32(desc, 24);
    aci.api_ver_word = tolva_aci_get32(desc, 28);
    aci.fw_patch = desc.params[24 - 16];
    aci.fw_maj_ver = desc.params[25 - 16];
    aci.fw_min_ver = desc.params[26 - 16];
    aci.api_maj_ver = desc.params[29 - 16];
    aci.api_min_ver = desc.params[30 - 16];
    aci.api_patch = desc.params[31 - 16];
    return TOLVA_SUCCESS;
}

int32_t tolva_set_fw_drv_ver_Pesvo(tolva_hw* hw, uint8_t Major, uint8_t Minor, uint8_t Build, uint8_t SubBuild,
                                   uint16_t Length, const char* Text)
{
    if (Length == 0 || Text == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    char text[DRIVER_TEXT] = {};
    // At most 32 bytes are taken, so a long text fills the array and leaves no terminator. The
    // loop below therefore checks the index before it reads.
    std::memcpy(text, Text, Length < DRIVER_TEXT ? Length : DRIVER_TEXT);
    uint16_t sent = 0;
    // Stops at the first zero byte or byte of 0x80 and above, which is negative as a signed char.
    // "drv" followed by a zero and more text sends 3 bytes.
    while (sent < DRIVER_TEXT && static_cast<signed char>(text[sent]) > 0) {
        sent++;
    }
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_DRIVER_VER);
    // Without this flag Execute would not write the text to the buffer registers.
    desc.flags |= TOLVA_ACI_FLAG_RD;
    tolva_aci_byte(desc, 16) = Major;
    tolva_aci_byte(desc, 17) = Minor;
    tolva_aci_byte(desc, 18) = Build;
    tolva_aci_byte(desc, 19) = SubBuild;
    // A text with no printable lead has nothing to send: the command goes without a buffer.
    return tolva_aci_send_cmd(hw, &desc, sent != 0 ? text : nullptr, sent);
}

int32_t tolva_aci_set_pf_context(tolva_hw* hw, uint8_t Pf)
{
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_SET_PF_CONTEXT);
    tolva_aci_byte(desc, 16) = Pf;
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

int32_t tolva_aci_list_caps(tolva_hw* hw, void* Buffer, uint16_t Size, uint32_t* Count, uint16_t Opcode)
{
    if (Opcode != TOLVA_ACI_OPC_LIST_FUNC_CAPS && Opcode != TOLVA_ACI_OPC_LIST_DEV_CAPS) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, Opcode);
    // RD is not set, so the buffer's old contents are not sent; it is filled from the answer.
    const int32_t status = tolva_aci_send_cmd(hw, &desc, Buffer, Size);
    // Count is written even when the command failed, so callers must check the status before using
    // it.
    if (Count != nullptr) {
        *Count = tolva_aci_get32(desc, 20);
    }
    return status;
}

int32_t tolva_aci_disable_rxen(tolva_hw* hw)
{
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_DISABLE_RXEN);
    tolva_aci_byte(desc, 16) = hw->bus.lan_id;
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

int32_t tolva_discover_dev_caps(tolva_hw* hw)
{
    tolva_hw_dev_caps caps{};
    const int32_t status = DiscoverList(hw, TOLVA_ACI_OPC_LIST_DEV_CAPS, [&](uint32_t Index, const CAPS_RECORD& R) {
        // Both parsers must see every record, because ids such as 0x0005 belong to both. The
        // common one runs in its own statement, as placing it second in the && below would skip it
        // for ids the device parser knows.
        const bool common = ParseCommonCaps(caps.common, R, "dev caps");
        if (!ParseDeviceCaps(caps, R) && !common) {
            TOLVA_DEBUG("%s: dev caps: unknown capability[%d]: 0x%x\n", __func__, Index, R.Id);
        }
    });
    if (status == TOLVA_SUCCESS) {
        // Stored in one step after success, so a failed discovery keeps the earlier capabilities.
        hw->aci.dev_caps = caps;
    }
    return status;
}

int32_t tolva_discover_func_caps(tolva_hw* hw)
{
    tolva_hw_func_caps caps{};
    const int32_t status = DiscoverList(hw, TOLVA_ACI_OPC_LIST_FUNC_CAPS, [&](uint32_t Index, const CAPS_RECORD& R) {
        const bool common = ParseCommonCaps(caps.common, R, "func caps");
        // Needs hw for the number of functions found by device discovery.
        if (!ParseFunctionCaps(hw, caps, R) && !common) {
            TOLVA_DEBUG("%s: func caps: unknown capability[%d]: 0x%x\n", __func__, Index, R.Id);
        }
    });
    if (status == TOLVA_SUCCESS) {
        hw->aci.func_caps = caps;
    }
    return status;
}

int32_t tolva_discover_caps(tolva_hw* hw)
{
    // The order is required: the per-function VSI share is computed from the device capabilities
    // stored here. If this step fails, function discovery is not tried.
    const int32_t status = tolva_discover_dev_caps(hw);
    return status != TOLVA_SUCCESS ? status : tolva_discover_func_caps(hw);
}

int32_t tolva_get_link_capabilities_Pesvo(tolva_hw* hw, uint32_t* Speed, bool* Autoneg)
{
    if (Speed == nullptr || Autoneg == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    // Set by tolva_init_ops_Pesvo for the device without a PHY. The PHY's speed list is not
    // consulted then, and autonegotiation is reported as off.
    if (hw->aci.no_phy_cfg != 0) {
        *Speed = SPEED_1GB;
        *Autoneg = false;
        return TOLVA_SUCCESS;
    }
    *Speed = hw->phy.speeds_supported;
    *Autoneg = true;
    return TOLVA_SUCCESS;
}

void tolva_disable_rx_Pesvo(tolva_hw* hw)
{
    const uint32_t rxctrl = tolva_read_reg(hw, REG_RXCTRL);
    // Receive is already off, so nothing is changed, and rx_path_was_on keeps its earlier value.
    if ((rxctrl & 1u) == 0) {
        return;
    }
    const uint32_t path = tolva_read_reg(hw, REG_RX_PATH);
    // Remembered before the bit is cleared, as the register no longer shows it afterwards.
    hw->aci.rx_path_was_on = (path & 1u) != 0;
    if (hw->aci.rx_path_was_on != 0) {
        tolva_write_reg(hw, REG_RX_PATH, path & ~1u);
    }
    // The register write is the fallback for a failed command, used if the enable bit is still
    // set. RXCTRL is read anew because the command may have changed it since the first read.
    if (tolva_aci_disable_rxen(hw) != TOLVA_SUCCESS && (tolva_read_reg(hw, REG_RXCTRL) & 1u) != 0) {
        tolva_write_reg(hw, REG_RXCTRL, tolva_read_reg(hw, REG_RXCTRL) & ~1u);
    }
}

bool tolva_read_fw_state_bit_Pesvo(tolva_hw* hw) { return (tolva_read_reg(hw, REG_FW_STATE) & 1u) != 0; }

int32_t tolva_init_ops_Pesvo(tolva_hw* hw)
{
    // The third generation's set-up is this model's base.
    const int32_t status = tolva_init_ops_Penko(hw);
    if (hw->device_id == TOLVA_DEV_ID_PESVO_NO_PHY) {
        hw->aci.no_phy_cfg = 1;
    }
    // These assignments must follow the base set-up, which would otherwise overwrite them. They
    // are made even if the base reported an error; its status is returned at the end.
    tolva_mac_operations& mac = hw->mac.ops;
    mac.reset_hw = tolva_reset_hw_Pesvo;
    mac.get_media_type = tolva_get_media_type_Pesvo;
    mac.get_supported_physical_layer = tolva_get_supported_physical_layer_Pesvo;
    mac.setup_link = tolva_setup_link_Pesvo;
    mac.check_link = tolva_check_link_Pesvo;
    mac.get_link_capabilities = tolva_get_link_capabilities_Pesvo;
    mac.setup_fc = tolva_setup_fc_Pesvo;
    mac.fc_autoneg = tolva_fc_autoneg_Pesvo;
    mac.setup_eee = tolva_setup_eee_Pesvo;
    mac.set_fw_drv_ver = tolva_set_fw_drv_ver_Pesvo;
    mac.disable_rx = tolva_disable_rx_Pesvo;
    mac.get_fw_state_flag = tolva_read_fw_state_bit_Pesvo;
    mac.get_fw_ver = tolva_aci_get_fw_ver;
    // Cleared so that no base function stays reachable through these three pointers.
    mac.get_san_mac_addr = nullptr;
    mac.set_san_mac_addr = nullptr;
    mac.get_wwn_prefix = nullptr;
    hw->phy.ops.identify = tolva_identify_phy_Pesvo;
    hw->phy.ops.init = tolva_init_phy_ops_Pesvo;
    hw->phy.eee_speeds_supported = EEE_SPEEDS;
    hw->phy.eee_speeds_advertised = EEE_SPEEDS;
    tolva_init_nvm_ops_Pesvo(hw);
    // Runs after all the assignments. This function does not set the pointer itself, hence the
    // null test.
    if (mac.set_lan_id != nullptr) {
        mac.set_lan_id(hw);
    }
    return status;
}

// ======================================================================== module layer

KEL_STATUS _KelPesvoGetFwVersionString(KEL_ADAPTER_HANDLE Handle, char* Version)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Version == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Lives until the function returns, so the hold spans the command and the formatting. Its
    // status has to be checked before anything is sent.
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    tolva_hw& hw = context->Hardware;
    if (tolva_aci_get_fw_ver(&hw) != TOLVA_SUCCESS) {
        // Gives the caller an empty string when the command fails. The earlier returns leave
        // Version unwritten.
        Version[0] = '\0';
        KelDebugPrint(MASK_VERSION, "Failed to fetch firmware version\n");
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    // The caller must supply at least 64 bytes, since no size is passed in. Each number comes from
    // one byte, so the longest text has 26 characters.
    std::snprintf(Version, 64, "FW:%d.%d API:%d.%d.%d", hw.aci.fw_maj_ver, hw.aci.fw_min_ver, hw.aci.api_maj_ver,
                  hw.aci.api_min_ver, hw.aci.api_patch);
    KelDebugPrint(MASK_VERSION, "%s\n", Version);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaCheckFwApiSupport(KEL_ADAPTER_HANDLE Handle)
{
    // The size matches the 64 that _KelPesvoGetFwVersionString assumes.
    char* text = static_cast<char*>(KEL_ALLOCATE(64));
    if (text == nullptr) {
        KelDebugPrint(MASK_ENTRY, "Could not allocate memory for the buffer.");
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    // Called for its side effect: the text is thrown away, but the call refreshes the version
    // fields in hw->aci that are compared below.
    const KEL_STATUS status = _KelPesvoGetFwVersionString(Handle, text);
    KEL_FREE(text);
    if (status != KEL_SUCCESS) {
        KelApplicationPrint("Could not get FW version.");
        return status;
    }
    // No null test is needed: the call above succeeds only with a valid interface for this handle.
    const tolva_aci_part& aci = _KelTolvaGetInterface(Handle)->Hardware.aci;
    KelApplicationPrint("Detected ACI API version: %d.%d, SW supported version: %d.%d.\n", aci.api_maj_ver,
                        aci.api_min_ver, SUPPORTED_API_MAJOR, SUPPORTED_API_MINOR);
    // A higher major version is the one mismatch that stops initialisation. Within major 1, minors
    // 3 to 7 pass silently, while 1.8 and 1.2 each print their advice and still return success.
    if (aci.api_maj_ver > 1) {
        KelApplicationPrint("The application for the device stopped because the NVM image is newer than the "
                            "expected.\nYou must install the most recent version of the network software.\n");
        return KEL_STATUS_TOLVA_ACI_API_VERSION;
    }
    if (aci.api_maj_ver == 1 && aci.api_min_ver > 7) {
        KelApplicationPrint("The application for the device detected a newer version of the NVM image than "
                            "expected.\nPlease install the most recent version of the network software.\n");
    } else if (aci.api_maj_ver == 1 && aci.api_min_ver <= 2) {
        KelApplicationPrint("The application for the device detected an older version of the NVM image than "
                            "expected.\nPlease update the NVM image.\n");
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoDiscoverCapabilities(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // One hold covers both the device and the function list.
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    return tolva_discover_caps(&context->Hardware) == TOLVA_SUCCESS ? KEL_SUCCESS : KEL_STATUS_TOLVA_ACI_FAILED;
}

KEL_STATUS _KelPesvoGetDeviceCapability(KEL_ADAPTER_HANDLE Handle, uint32_t CapabilityId, void* Record,
                                        uint32_t RecordSize)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_FW, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    // The size must match exactly, because the raw record is copied whole into the caller's
    // memory.
    if (context == nullptr || Record == nullptr || RecordSize != TOLVA_ACI_CAPS_RECORD) {
        KelDebugPrint(MASK_FW, context == nullptr ? "ERROR: Invalid hardware pointer\n" : "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        KelDebugPrint(MASK_FW, "ERROR: Could not acquire Tools ACI\n");
        return tools.Status();
    }
    // Declared after the hold and so destroyed before it: the message appears on every return
    // below while the hold object still exists.
    struct RELEASE_NOTE {
        ~RELEASE_NOTE() { KelDebugPrint(MASK_FW, "Releasing Tools ACI\n"); }
    } note;
    CAPS_BUFFER buffer;
    if (buffer.Bytes() == nullptr) {
        KelDebugPrint(MASK_FW, "ERROR: Failed to allocate memory for buffer storing capabilities\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    // Ids in the records are two bytes wide, so the low 16 bits are what is compared.
    const uint16_t id = static_cast<uint16_t>(CapabilityId);
    // The function list is searched first, so an id present in both lists returns the function's
    // record. A failed first list ends the lookup without trying the second.
    for (uint16_t opcode : {TOLVA_ACI_OPC_LIST_FUNC_CAPS, TOLVA_ACI_OPC_LIST_DEV_CAPS}) {
        // Cleared for each list so that records of the first cannot be found again in the second.
        std::memset(buffer.Bytes(), 0, TOLVA_ACI_MAX_BUFFER);
        uint32_t count = 0;
        if (tolva_aci_list_caps(&context->Hardware, buffer.Bytes(), TOLVA_ACI_MAX_BUFFER, &count, opcode) !=
            TOLVA_SUCCESS) {
            KelDebugPrint(MASK_FW, "ERROR: Failed to get capabilities\n");
            return KEL_STATUS_TOLVA_ACI_FAILED;
        }
        // Keeps the walk inside the buffer whatever count the firmware answered.
        count = count < TOLVA_ACI_CAPS_MAX_RECORDS ? count : TOLVA_ACI_CAPS_MAX_RECORDS;
        for (uint32_t i = 0; i < count; i++) {
            const uint8_t* at = buffer.Bytes() + i * TOLVA_ACI_CAPS_RECORD;
            if (RecordAt(at).Id == id) {
                KelDebugPrint(MASK_FW, "Found capability with ID %X\n", id);
                std::memcpy(Record, at, TOLVA_ACI_CAPS_RECORD);
                return KEL_SUCCESS;
            }
        }
    }
    // Reached when both lists were read and neither has the id; Record is left unwritten.
    KelDebugPrint(MASK_FW, "Did not find capability with ID %X\n", id);
    return KEL_STATUS_TOLVA_NOT_SET;
}
