// The package-dependent device settings: the double-VLAN mode learnt after a download
// (and single VLAN mode set when both package and firmware allow double), and the change
// of the Tx scheduler between its default 9-layer tree and a package's 5-layer tree.
#include <cstring>

#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_resource.h"
#include "adapters/module7/uvo_zpk.h"

namespace {

constexpr uint16_t UVO_VLAN_MODE_SIZE = 100;
constexpr uint16_t UVO_META_INIT_SECTION_SIZE = 28;  // count, offset, six words of the map
constexpr uint32_t UVO_META_INIT_DVM_BIT = 183;
constexpr uint16_t UVO_TX_TOPO_BUF_SIZE = 4096;
constexpr uint8_t UVO_TX_TOPO_SET_WITH_BUF = 0x32;
constexpr uint8_t UVO_TX_TOPO_SET_DEFAULT = 0x20;
constexpr uint8_t UVO_TX_TOPO_GET_FROM_RAM = 2;
constexpr uint32_t UVO_GLOBAL_LOCK_TOPO_TIMEOUT_MS = 60000;
constexpr uint32_t UVO_RESET_STATUS_MASK = 0x3;  // of the reset status register

int GetVlanMode(uvo_hw* hw, uint8_t* answer)
{
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_get_vlan_mode);
    return uvo_aq_send_cmd(hw, &desc, answer, UVO_VLAN_MODE_SIZE, nullptr);
}

// Whether the active package allows double VLAN mode (bit 183 of its metadata map).
bool PackageSupportsDvm(uvo_hw* hw)
{
    void* section = nullptr;
    uvo_buf_build* bld =
        uvo_pkg_buf_alloc_single_section(hw, UVO_SID_METADATA_INIT, UVO_META_INIT_SECTION_SIZE, &section);
    if (bld == nullptr) {
        uvo_debug(hw, 0, "Failed to get supported VLAN mode, status %d\n", UVO_ERR_NO_MEMORY);
        uvo_debug(hw, 0, "Zpk doesn't support DVM\n");
        return false;
    }
    auto* meta = static_cast<uint8_t*>(section);
    const uint16_t header[2] = {1, 0};  // one entry, from entry 0
    std::memcpy(meta, header, sizeof(header));
    const int status = uvo_aq_upload_section(hw, uvo_pkg_buf(bld), UVO_PKG_BUF_SIZE, nullptr);
    if (status != UVO_SUCCESS) {
        uvo_pkg_buf_free(hw, bld);
        uvo_debug(hw, 0, "Failed to get supported VLAN mode, status %d\n", status);
        uvo_debug(hw, 0, "Zpk doesn't support DVM\n");
        return false;
    }
    uint32_t map[6];
    std::memcpy(map, meta + 4, sizeof(map));
    uvo_pkg_buf_free(hw, bld);
    if ((map[UVO_META_INIT_DVM_BIT / 32] >> (UVO_META_INIT_DVM_BIT % 32) & 1u) == 0) {
        uvo_debug(hw, 0, "Zpk doesn't support DVM\n");
        return false;
    }
    return true;
}

}  // namespace

void uvo_cache_vlan_mode(uvo_hw* hw)
{
    uint8_t answer[UVO_VLAN_MODE_SIZE] = {};
    const int status = GetVlanMode(hw, answer);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, 0, "Failed to get VLAN mode, status %d\n", status);
        hw->pipe.dvm_ena = 0;
        return;
    }
    hw->pipe.dvm_ena = answer[0] & 1u;
}

int uvo_set_vlan_mode(uvo_hw* hw)
{
    if (!PackageSupportsDvm(hw)) {
        return UVO_SUCCESS;
    }
    uint8_t answer[UVO_VLAN_MODE_SIZE] = {};
    if (GetVlanMode(hw, answer) != UVO_SUCCESS) {
        uvo_debug(hw, 0, "Failed to get VLAN mode, status %d\n", UVO_ERR_AQ_ERROR);
        uvo_debug(hw, 0, "FW doesn't support DVM\n");
        return UVO_SUCCESS;
    }
    int status = uvo_aq_set_port_params(hw->port_info, 0, 0, false, false, nullptr, nullptr);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, 0, "Failed to set port parameters for single VLAN mode\n");
        return status;
    }
    auto* record = static_cast<uint8_t*>(uvo_calloc(hw, 1, UVO_VLAN_MODE_SIZE));
    if (record == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    record[1] = 4;
    record[66] = 0x10;
    record[69] = 0x11;
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_set_vlan_mode);
    desc.flags |= UVO_AQ_FLAG_RD;
    status = uvo_aq_send_cmd(hw, &desc, record, UVO_VLAN_MODE_SIZE, nullptr);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, 0, "Failed to configure port in single VLAN mode\n");
    }
    uvo_free(hw, record);
    return status;
}

int uvo_get_set_tx_topo(uvo_hw* hw, uint8_t* buf, uint16_t buf_size, uint8_t* flags, bool set)
{
    uvo_aq_desc desc;
    if (set) {
        uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_set_tx_topo);
        desc.params.raw[0] = buf != nullptr ? UVO_TX_TOPO_SET_WITH_BUF : UVO_TX_TOPO_SET_DEFAULT;
        desc.flags |= UVO_AQ_FLAG_RD;
    } else {
        uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_get_tx_topo);
        desc.params.raw[1] = UVO_TX_TOPO_GET_FROM_RAM;
        if (hw->mac_type != UVO_MAC_SARTOK) {
            desc.flags |= UVO_AQ_FLAG_RD;
        }
    }
    const int status = uvo_aq_send_cmd(hw, &desc, buf, buf != nullptr ? buf_size : 0, nullptr);
    if (status == UVO_SUCCESS && !set && flags != nullptr) {
        *flags = desc.params.raw[0];
    }
    return status;
}

namespace {

// The 5-layer topology a package's run-time segment carries; UVO_ERR_CFG when damaged.
int FindTopology(uvo_hw* hw, const uint8_t* pkg, uint32_t len, const uint8_t** topo, uint16_t* size)
{
    const int verified = uvo_verify_pkg(pkg, len);
    if (verified != UVO_SUCCESS) {
        uvo_debug(hw, 0, "failed to verify pkg (err: %d)\n", verified);
        return UVO_ERR_CFG;
    }
    const auto* seg = static_cast<const uint8_t*>(uvo_find_seg_in_pkg(hw, SEGMENT_TYPE_UVO_RUN_TIME_CFG, pkg));
    if (seg == nullptr || uvo_seg_size(seg) < 56) {
        uvo_debug(hw, 0, "5 layer topology segment is missing\n");
        return UVO_ERR_CFG;
    }
    uint32_t count = 0;
    std::memcpy(&count, seg + 52, sizeof(count));
    if (count == 0) {
        uvo_debug(hw, 0, "5 layer topology segment count(%d) is wrong\n", count);
        return UVO_ERR_CFG;
    }
    const uint8_t* buf = seg + 56;
    if (uint64_t{56} + UVO_PKG_BUF_SIZE > uvo_seg_size(seg) || !uvo_pkg_buf_is_valid(buf) ||
        uvo_pkg_buf_first_type(buf) != UVO_SID_TX_5_LAYER_TOPO) {
        uvo_debug(hw, 0, "5 layer topology section type is wrong\n");
        return UVO_ERR_CFG;
    }
    uint16_t offset = 0;
    uint16_t section = 0;
    std::memcpy(&offset, buf + 8, sizeof(offset));
    std::memcpy(&section, buf + 10, sizeof(section));
    if (section < 1 || section > UVO_MAX_S_SZ) {
        uvo_debug(hw, 0, "5 layer topology section size is wrong\n");
        return UVO_ERR_CFG;
    }
    if (uint32_t{offset} + section > UVO_PKG_BUF_SIZE) {
        uvo_debug(hw, 0, "5 layer topology buffer > 4K\n");
        return UVO_ERR_CFG;
    }
    *topo = buf + offset;
    *size = section;
    return UVO_SUCCESS;
}

}  // namespace

int uvo_cfg_tx_topo(uvo_hw* hw, const uint8_t* pkg, uint32_t len)
{
    if (pkg == nullptr || len == 0) {
        return UVO_ERR_PARAM;
    }
    if (hw->func_caps.common_cap.tx_balancing == 0 && hw->dev_caps.common_cap.tx_balancing == 0) {
        uvo_debug(hw, 0, "FW doesn't support compatibility mode\n");
        return UVO_ERR_NOT_SUPPORTED;
    }
    auto* current = static_cast<uint8_t*>(uvo_calloc(hw, 1, UVO_TX_TOPO_BUF_SIZE));
    if (current == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    uint8_t flags = 0;
    int status = uvo_get_set_tx_topo(hw, current, UVO_TX_TOPO_BUF_SIZE, &flags, false);
    uvo_free(hw, current);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, 0, "Get current topology is failed\n");
        return status;
    }
    const uint8_t layers = hw->num_tx_sched_layers;
    bool to_default = false;
    if ((flags & UVO_AQC_TX_TOPO_FLAGS_LOAD_NEW) != 0 && layers == 5) {
        uvo_debug(hw, 0, "Loaded new topology\n");
        return UVO_ERR_ALREADY_EXISTS;
    }
    if ((flags & UVO_AQC_TX_TOPO_FLAGS_LOAD_NEW) == 0 && layers == 9) {
        uvo_debug(hw, 0, "Loaded default topology\n");
        return UVO_ERR_ALREADY_EXISTS;
    }
    if ((flags & UVO_AQC_TX_TOPO_FLAGS_ISSUED) != 0) {
        uvo_debug(hw, 0, "Update tx topology was done by another PF\n");
        for (int i = 0; i < 20; i++) {
            uvo_msec_delay(100);
        }
        return UVO_ERR_ALREADY_EXISTS;
    }
    if ((flags & UVO_AQC_TX_TOPO_FLAGS_LOAD_NEW) == 0 && layers == 5) {
        uvo_debug(hw, 0, "Change topology from 5 to 9 layers\n");
        to_default = true;
    }
    const uint8_t* topo = nullptr;
    uint16_t size = 0;
    if (!to_default) {
        status = FindTopology(hw, pkg, len, &topo, &size);
        if (status != UVO_SUCCESS) {
            return status;
        }
    }
    status = uvo_acquire_res(hw, UVO_GLOBAL_CFG_LOCK_RES_ID, UVO_RES_WRITE, UVO_GLOBAL_LOCK_TOPO_TIMEOUT_MS);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, 0, "Failed to acquire global lock\n");
        return status;
    }
    if ((uvo_rd32(hw, UVO_GLGEN_RSTAT) & UVO_RESET_STATUS_MASK) != 0) {
        uvo_debug(hw, 0, "Reset is in progress. layer topology might be applied already\n");
        // No core reset follows to clear the lock: it is given back here.
        uvo_release_global_cfg_lock(hw);
        uvo_wait_reset_done(hw);
        return UVO_SUCCESS;
    }
    // The set command sends the package's section as it is; the firmware reads it only.
    status = uvo_get_set_tx_topo(hw, const_cast<uint8_t*>(topo), size, nullptr, true);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, 0, "Set tx topology is failed\n");
        uvo_release_global_cfg_lock(hw);
        return status;
    }
    for (int i = 0; i < 10; i++) {
        uvo_msec_delay(100);
    }
    uvo_reset(hw, UVO_RESET_CORER);  // the reset clears the lock
    return UVO_SUCCESS;
}
