// Capability discovery of the `qorv` layer: the list command, the parse of each known
// capability element into the device or function record (with its line in the trace),
// the port count from the port registers (and the NVM on MAC type 3) and the partitions.
#include "adapters/module5/qorv_capabilities.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "adapters/module5/qorv_adminq.h"
#include "adapters/module5/qorv_commands.h"
#include "adapters/module5/qorv_nvm.h"
#include "adapters/module5/qorv_register.h"

namespace {

enum CAPABILITY_ID : uint16_t {
    CAP_SWITCH_MODE = 0x01,
    CAP_MNG_MODE = 0x02,
    CAP_NPAR_ACTIVE = 0x03,
    CAP_OS2BMC_CAP = 0x04,
    CAP_FUNCTIONS_VALID = 0x05,
    CAP_WOL_AND_PROXY = 0x08,
    CAP_SRIOV = 0x12,
    CAP_VF = 0x13,
    CAP_COVLU = 0x14,
    CAP_802_1_QBG = 0x15,
    CAP_802_1_QBH = 0x16,
    CAP_VSI = 0x17,
    CAP_DCB = 0x18,
    CAP_FCOE = 0x21,
    CAP_ISCSI = 0x22,
    CAP_RSS = 0x40,
    CAP_RX_QUEUES = 0x41,
    CAP_TX_QUEUES = 0x42,
    CAP_MSIX = 0x43,
    CAP_VF_MSIX = 0x44,
    CAP_CORVANTA = 0x45,
    CAP_1588 = 0x46,
    CAP_IWARP = 0x51,
    CAP_LED = 0x61,
    CAP_SDP = 0x62,
    CAP_MDIO = 0x63,
    CAP_WSR_PROT = 0x64,
    CAP_DIS_UNUSED_PORTS = 0x67,
    CAP_NVM_MGMT = 0x80,
    CAP_FLEX10 = 0xF1,
    CAP_CEM = 0xF2,
};

constexpr uint32_t WOL_APM = 0x1;
constexpr uint32_t WOL_PROXY = 0x2;
constexpr uint32_t WOL_ACPI = 0x4;
constexpr uint32_t NVM_MGMT_SEC_REV_DISABLED = 0x1;
constexpr uint32_t NVM_MGMT_UPDATE_DISABLED = 0x2;
constexpr uint32_t FLEX10_ENABLED = 0x1;
constexpr uint32_t FLEX10_CAPABLE = 0x2;
constexpr uint32_t LOCKDOWN_SUPPORTED = 0x1;
constexpr uint32_t LOCKDOWN_ACTIVE = 0x2;

void Print(qorv_hw* hw, const char* format, uint32_t value)
{
    qorv_debug_print(hw, QORV_DEBUG_INIT, format, static_cast<int>(value));
}

// A flag the element turns on only when its number is 1; otherwise it keeps its value.
void SetIfOne(uint8_t& flag, uint32_t number)
{
    if (number == 1) {
        flag = 1;
    }
}

void ParseElement(qorv_hw* hw, qorv_hw_capabilities& caps, const qorv_aqc_list_capabilities_element& element)
{
    const uint32_t number = element.number;
    const uint32_t logical = element.logical_id;
    const uint32_t physical = element.phys_id;
    switch (element.id) {
    case CAP_SWITCH_MODE:
        caps.switch_mode = number;
        Print(hw, "HW Capability: Switch mode = %d\n", number);
        break;
    case CAP_MNG_MODE:
        caps.management_mode = number;
        if (element.major_rev > 1) {
            caps.mng_protocols_over_mctp = logical;
            Print(hw, "HW Capability: Protocols over MCTP = %d\n", logical);
        } else {
            caps.mng_protocols_over_mctp = 0;
        }
        Print(hw, "HW Capability: Management Mode = %d\n", number);
        break;
    case CAP_NPAR_ACTIVE:
        caps.npar_enable = number;
        Print(hw, "HW Capability: NPAR enable = %d\n", number);
        break;
    case CAP_OS2BMC_CAP:
        caps.os2bmc = number;
        Print(hw, "HW Capability: OS2BMC = %d\n", number);
        break;
    case CAP_FUNCTIONS_VALID:
        caps.valid_functions = number;
        Print(hw, "HW Capability: Valid Functions = %d\n", number);
        break;
    case CAP_WOL_AND_PROXY:
        hw->num_wol_proxy_filters = static_cast<uint16_t>(number);
        hw->wol_proxy_vsi_seid = static_cast<uint16_t>(logical);
        caps.apm_wol_support = (physical & WOL_APM) != 0;
        caps.proxy_support = (physical & WOL_PROXY) != 0;
        caps.acpi_prog_method = (physical & WOL_ACPI) != 0;
        Print(hw, "HW Capability: WOL proxy filters = %d\n", number);
        break;
    case CAP_SRIOV:
        SetIfOne(caps.sr_iov_1_1, number);
        Print(hw, "HW Capability: SR-IOV = %d\n", caps.sr_iov_1_1);
        break;
    case CAP_VF:
        caps.num_vfs = number;
        caps.vf_base_id = logical;
        Print(hw, "HW Capability: VF count = %d\n", number);
        Print(hw, "HW Capability: VF base_id = %d\n", logical);
        break;
    case CAP_COVLU:
        SetIfOne(caps.covlu, number);
        Print(hw, "HW Capability: COVLU = %d\n", caps.covlu);
        break;
    case CAP_802_1_QBG:
        SetIfOne(caps.evb_802_1_qbg, number);
        Print(hw, "HW Capability: 802.1Qbg = %d\n", caps.evb_802_1_qbg);
        break;
    case CAP_802_1_QBH:
        SetIfOne(caps.evb_802_1_qbh, number);
        Print(hw, "HW Capability: 802.1Qbh = %d\n", caps.evb_802_1_qbh);
        break;
    case CAP_VSI:
        caps.num_vsis = number;
        Print(hw, "HW Capability: VSI count = %d\n", number);
        break;
    case CAP_DCB:
        if (number == 1) {
            caps.dcb = 1;
            caps.enabled_tcmap = logical;
            caps.maxtc = physical;
        }
        Print(hw, "HW Capability: DCB = %d\n", caps.dcb);
        Print(hw, "HW Capability: TC Mapping = %d\n", logical);
        Print(hw, "HW Capability: TC Max = %d\n", physical);
        break;
    case CAP_FCOE:
        SetIfOne(caps.fcoe, number);
        Print(hw, "HW Capability: FCOE = %d\n", caps.fcoe);
        break;
    case CAP_ISCSI:
        SetIfOne(caps.iscsi, number);
        Print(hw, "HW Capability: iSCSI = %d\n", caps.iscsi);
        break;
    case CAP_RSS:
        caps.rss = 1;
        caps.rss_table_size = number;
        caps.rss_table_entry_width = logical;
        Print(hw, "HW Capability: RSS = %d\n", caps.rss);
        Print(hw, "HW Capability: RSS table size = %d\n", number);
        Print(hw, "HW Capability: RSS table width = %d\n", logical);
        break;
    case CAP_RX_QUEUES:
        caps.num_rx_qp = number;
        caps.base_queue = physical;
        Print(hw, "HW Capability: Rx QP = %d\n", number);
        Print(hw, "HW Capability: base_queue = %d\n", physical);
        break;
    case CAP_TX_QUEUES:
        caps.num_tx_qp = number;
        caps.base_queue = physical;
        Print(hw, "HW Capability: Tx QP = %d\n", number);
        Print(hw, "HW Capability: base_queue = %d\n", physical);
        break;
    case CAP_MSIX:
        caps.num_msix_vectors = number;
        Print(hw, "HW Capability: MSIX vector count = %d\n", number);
        break;
    case CAP_VF_MSIX:
        caps.num_msix_vectors_vf = number;
        Print(hw, "HW Capability: MSIX VF vector count = %d\n", number);
        break;
    case CAP_CORVANTA:
        caps.corvanta = 1;
        caps.corvanta_filters_guaranteed = number;
        caps.corvanta_filters_best_effort = logical;
        qorv_debug_print(hw, QORV_DEBUG_INIT, "HW Capability: Corvanta = 1\n");
        Print(hw, "HW Capability: Guaranteed Vsk filters = %d\n", number);
        break;
    case CAP_1588:
        SetIfOne(caps.ieee_1588, number);
        Print(hw, "HW Capability: IEEE 1588 = %d\n", caps.ieee_1588);
        break;
    case CAP_IWARP:
        SetIfOne(caps.iwarp, number);
        Print(hw, "HW Capability: iWARP = %d\n", caps.iwarp);
        break;
    case CAP_LED:
        if (physical < QORV_HW_CAP_MAX_GPIO) {
            caps.led[physical] = 1;
        }
        Print(hw, "HW Capability: LED - PIN %d\n", physical);
        break;
    case CAP_SDP:
        if (physical < QORV_HW_CAP_MAX_GPIO) {
            caps.sdp[physical] = 1;
        }
        Print(hw, "HW Capability: SDP - PIN %d\n", physical);
        break;
    case CAP_MDIO:
        if (number == 1) {
            caps.mdio_port_num = physical;
            caps.mdio_port_mode = logical;
        }
        Print(hw, "HW Capability: MDIO port number = %d\n", caps.mdio_port_num);
        Print(hw, "HW Capability: MDIO port mode = %d\n", caps.mdio_port_mode);
        break;
    case CAP_WSR_PROT:
        caps.wr_csr_prot = uint64_t{logical} << 32 | number;
        qorv_debug_print(hw, QORV_DEBUG_INIT, "HW Capability: wr_csr_prot = 0x%llX\n\n",
                         static_cast<unsigned long long>(caps.wr_csr_prot));
        break;
    case CAP_DIS_UNUSED_PORTS:
        caps.dis_unused_ports = number != 0;
        Print(hw, "HW Capability: dis_unused_ports = %d\n\n", caps.dis_unused_ports);
        break;
    case CAP_NVM_MGMT:
        if ((number & NVM_MGMT_SEC_REV_DISABLED) != 0) {
            caps.sec_rev_disabled = 1;
        }
        if ((number & NVM_MGMT_UPDATE_DISABLED) != 0) {
            caps.update_disabled = 1;
        }
        break;
    case CAP_FLEX10:
        if (element.major_rev == 1) {
            if (number == 1) {
                caps.flex10_enable = 1;
                caps.flex10_capable = 1;
            }
        } else {
            if ((number & FLEX10_ENABLED) != 0) {
                caps.flex10_enable = 1;
            }
            if ((number & FLEX10_CAPABLE) != 0) {
                caps.flex10_capable = 1;
            }
        }
        caps.flex10_mode = logical;
        caps.flex10_status = physical;
        Print(hw, "HW Capability: Flex10 mode = %d\n", logical);
        Print(hw, "HW Capability: Flex10 status = %d\n", physical);
        break;
    case CAP_CEM:
        SetIfOne(caps.mgmt_cem, number);
        Print(hw, "HW Capability: CEM = %d\n", caps.mgmt_cem);
        if (element.major_rev >= 2) {
            caps.fw_lockdown_support = (logical & LOCKDOWN_SUPPORTED) != 0;
            caps.fw_lockdown_status = (logical & LOCKDOWN_ACTIVE) != 0;
            Print(hw, "HW Capability: FW Lockdown support = %d\n", caps.fw_lockdown_support);
            Print(hw, "HW Capability: FW Lockdown status = %d\n", caps.fw_lockdown_status);
        }
        break;
    default:
        break;
    }
}

// Ports whose configuration register (read through the firmware) shows them enabled;
// MAC type 3 boards may mark four in the NVM instead.
uint16_t CountPorts(qorv_hw* hw)
{
    uint16_t ports = 0;
    for (uint32_t k = 0; k < QORV_PORT_CONFIG_REGISTERS; k++) {
        uint64_t value = 0;
        if (qorv_aq_debug_read_register(hw, QORV_PRTGEN_CNF + 4 * k, &value, nullptr) == QORV_STATUS_SUCCESS &&
            (value & QORV_PRTGEN_CNF_PORT_DIS) == 0) {
            ports++;
        }
    }
    if (hw->mac_type == QORV_MAC_RUPSI && qorv_acquire_nvm(hw, QORV_RESOURCE_READ) == QORV_STATUS_SUCCESS) {
        uint16_t word = 0;
        if (qorv_aq_read_nvm(hw, QORV_PORT_COUNT_MODULE, QORV_PORT_COUNT_OFFSET, sizeof(word), &word, true,
                             nullptr) == QORV_STATUS_SUCCESS &&
            (word & QORV_PORT_COUNT_FOUR) != 0) {
            ports = 4;
        }
        qorv_release_nvm(hw);
    }
    return ports;
}

}  // namespace

void qorv_parse_discover_capabilities(qorv_hw* hw, const void* buffer, uint32_t count, uint16_t list_opcode)
{
    qorv_hw_capabilities* caps = list_opcode == qorv_aqc_opc_list_dev_capabilities    ? &hw->device_caps
                                 : list_opcode == qorv_aqc_opc_list_func_capabilities ? &hw->function_caps
                                                                                      : nullptr;
    if (caps == nullptr) {
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (uint32_t index = 0; index < count; index++) {
        qorv_aqc_list_capabilities_element element;
        std::memcpy(&element, bytes + index * QORV_CAPABILITY_ELEMENT_SIZE, sizeof(element));
        ParseElement(hw, *caps, element);
    }
    // The layer offers no FCoE, whatever the firmware says.
    if (caps->fcoe != 0) {
        qorv_debug_print(hw, QORV_DEBUG_INIT, "device is FCoE capable\n");
    }
    caps->fcoe = 0;

    hw->num_ports = CountPorts(hw);
    const auto functions = static_cast<uint16_t>(std::popcount(caps->valid_functions));
    if (hw->num_ports != 0) {
        hw->partition_id = static_cast<uint16_t>(hw->pf_id / hw->num_ports + 1);
        hw->num_partitions = static_cast<uint16_t>(functions / hw->num_ports);
    }
}

qorv_status qorv_aq_discover_capabilities(qorv_hw* hw, void* buffer, uint16_t size, uint16_t* data_size,
                                          uint16_t list_opcode, qorv_asq_cmd_details* details)
{
    if (list_opcode != qorv_aqc_opc_list_func_capabilities && list_opcode != qorv_aqc_opc_list_dev_capabilities) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, list_opcode);
    qorv_mark_buffer(&desc, size, false);
    const qorv_status status = qorv_asq_send_command(hw, &desc, buffer, size, details);
    if (data_size != nullptr) {
        *data_size = desc.datalen;
    }
    if (status == QORV_STATUS_SUCCESS) {
        // Never more elements than the firmware counted, than it wrote, or than fit.
        const uint32_t count = std::min({desc.params.list_capabilities.count, uint32_t{size} / QORV_CAPABILITY_ELEMENT_SIZE,
                                         uint32_t{desc.datalen} / QORV_CAPABILITY_ELEMENT_SIZE});
        qorv_parse_discover_capabilities(hw, buffer, count, list_opcode);
    }
    return status;
}
