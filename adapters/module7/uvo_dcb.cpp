// LLDP agent and DCB: thin wrappers of the LLDP and DCB commands, the parsing of LLDPDUs
// (IEEE 802.1Qaz and CEE TLVs) and of the CEE summary into a port's DCB configurations,
// the LLDPDU written from a configuration, MIB-change events, and the port ETS answer that
// brings the tree's TC nodes in line.
#include "adapters/module7/uvo_dcb.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_fw_services.h"
#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_sched.h"

namespace {

constexpr size_t ETH_HEADER = 14;
constexpr uint8_t TLV_TYPE_END = 0;
constexpr uint8_t TLV_TYPE_ORG = 127;
constexpr uint32_t OUI_IEEE_8021 = 0x0080C2;
constexpr uint32_t OUI_CEE = 0x001B21;
constexpr uint32_t OUI_DSCP = 0xFFFFFF;
constexpr uint8_t SUBTYPE_ETS_CFG = 9;
constexpr uint8_t SUBTYPE_ETS_REC = 10;
constexpr uint8_t SUBTYPE_PFC_CFG = 11;
constexpr uint8_t SUBTYPE_APP_PRI = 12;
constexpr uint8_t SUBTYPE_CEE_DCBX = 2;
constexpr uint8_t CEE_SUBTLV_PG = 2;
constexpr uint8_t CEE_SUBTLV_PFC = 3;
constexpr uint8_t CEE_SUBTLV_APP = 4;
constexpr size_t CEE_CONTROL = 12;       // after OUI and subtype, before the feature sub-TLVs
constexpr size_t CEE_FEATURE_HDR = 4;    // operational and maximum version, flags, subtype
constexpr uint8_t CEE_WILLING = 0x40;
constexpr uint8_t CEE_PGID_STRICT = 15;
constexpr uint8_t TSA_STRICT = 0;
constexpr uint8_t TSA_ETS = 2;
constexpr uint8_t APP_SEL_ETHTYPE = 1;
constexpr uint8_t APP_SEL_TCPIP = 2;
constexpr uint16_t APP_PROT_ID_FCOE = 0x8906;
constexpr uint16_t APP_PROT_ID_ISCSI = 3260;
constexpr uint16_t APP_PROT_ID_ISCSI_860 = 860;
constexpr uint16_t APP_PROT_ID_FIP = 0x8914;
constexpr size_t TLV_VALUE_MAX = 1 + 3 * UVO_DCBX_MAX_APPS;  // the largest value written: every application

// The length of a TLV header's value and its type.
uint16_t TlvLength(const uint8_t* at) { return static_cast<uint16_t>((at[0] << 8 | at[1]) & 0x1FF); }
uint8_t TlvType(const uint8_t* at) { return static_cast<uint8_t>(at[0] >> 1); }

uint16_t BigEndian16(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

int Send(uvo_hw* hw, uvo_aq_desc& desc, void* buf, uint16_t buf_size, uvo_aq_desc** cd)
{
    return uvo_aq_send_cmd(hw, &desc, buf, buf_size, cd);
}

uvo_aq_desc Desc(uint16_t opcode)
{
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, opcode);
    return desc;
}

// ---- reading ----

// The priority table of an ETS TLV or CEE priority-group sub-TLV: two priorities a byte,
// the even one in the high nibble.
void ReadPrioTable(const uint8_t* from, uint8_t* table, uint8_t mask)
{
    for (int i = 0; i < 4; ++i) {
        table[2 * i] = static_cast<uint8_t>((from[i] >> 4) & mask);
        table[2 * i + 1] = static_cast<uint8_t>(from[i] & mask);
    }
}

// An IEEE 802.1Qaz TLV's value after OUI and subtype, of length bytes.
void ParseIeee(uint8_t subtype, const uint8_t* value, size_t length, uvo_dcb_config* cfg)
{
    switch (subtype) {
    case SUBTYPE_ETS_CFG:
    case SUBTYPE_ETS_REC: {
        if (length < 21) {
            return;
        }
        uvo_dcb_ets_cfg& ets = subtype == SUBTYPE_ETS_CFG ? cfg->etscfg : cfg->etsrec;
        if (subtype == SUBTYPE_ETS_CFG) {
            ets.willing = (value[0] >> 7) & 1;
            ets.cbs = (value[0] >> 6) & 1;
            ets.maxtcs = value[0] & 0x7;
        }
        ReadPrioTable(value + 1, ets.prio_table, 0x7);
        std::memcpy(ets.tcbwtable, value + 5, UVO_MAX_TRAFFIC_CLASS);
        std::memcpy(ets.tsatable, value + 13, UVO_MAX_TRAFFIC_CLASS);
        break;
    }
    case SUBTYPE_PFC_CFG:
        if (length < 2) {
            return;
        }
        cfg->pfc.willing = (value[0] >> 7) & 1;
        cfg->pfc.mbc = (value[0] >> 6) & 1;
        cfg->pfc.pfccap = value[0] & 0xF;
        cfg->pfc.pfcena = value[1];
        break;
    case SUBTYPE_APP_PRI: {
        uint32_t apps = 0;
        for (size_t at = 1; at + 3 <= length && apps < UVO_DCBX_MAX_APPS; at += 3, ++apps) {
            cfg->app[apps].priority = (value[at] >> 5) & 0x7;
            cfg->app[apps].selector = value[at] & 0x7;
            cfg->app[apps].prot_id = BigEndian16(value + at + 1);
        }
        cfg->numapps = apps;
        break;
    }
    default:
        break;
    }
}

// The CEE DCBX TLV's feature sub-TLVs, within the length bytes of the value after OUI and
// subtype; a sub-TLV that runs past the TLV ends the walk.
void ParseCee(const uint8_t* value, size_t length, uvo_dcb_config* cfg)
{
    size_t at = CEE_CONTROL;
    for (int feature = 0; feature < 3 && at + 2 <= length; ++feature) {
        const uint8_t* sub = value + at;
        const uint16_t sub_length = TlvLength(sub);
        if (at + 2 + sub_length > length || sub_length < CEE_FEATURE_HDR) {
            return;
        }
        const uint8_t flags = sub[4];
        const uint8_t* data = sub + 2 + CEE_FEATURE_HDR;
        const size_t data_length = sub_length - CEE_FEATURE_HDR;
        switch (TlvType(sub)) {
        case CEE_SUBTLV_PG:
            if (data_length < 13) {
                return;
            }
            if ((flags & CEE_WILLING) != 0) {
                cfg->etscfg.willing = 1;
            }
            cfg->etscfg.cbs = 0;
            ReadPrioTable(data, cfg->etscfg.prio_table, 0xF);
            std::memcpy(cfg->etscfg.tcbwtable, data + 4, UVO_MAX_TRAFFIC_CLASS);
            for (int i = 0; i < UVO_MAX_USER_PRIORITY; ++i) {
                cfg->etscfg.tsatable[i] = cfg->etscfg.prio_table[i] == CEE_PGID_STRICT ? TSA_STRICT : TSA_ETS;
            }
            cfg->etscfg.maxtcs = data[12];
            break;
        case CEE_SUBTLV_PFC:
            if (data_length < 2) {
                return;
            }
            if ((flags & CEE_WILLING) != 0) {
                cfg->pfc.willing = 1;
            }
            cfg->pfc.pfcena = data[0];
            cfg->pfc.pfccap = data[1];
            break;
        case CEE_SUBTLV_APP: {
            const uint32_t apps = std::min<uint32_t>(sub_length / 6, UVO_DCBX_MAX_APPS);
            uint32_t read = 0;
            // Entries are read only where they lie within the sub-TLV.
            for (; read < apps && (read + 1) * 6 <= data_length; ++read) {
                const uint8_t* entry = data + read * 6;
                const uint8_t bitmap = entry[5];
                const uint8_t selector = entry[2] & 0x3;
                cfg->app[read].priority = bitmap != 0 ? static_cast<uint8_t>(std::countr_zero(bitmap)) : 8;
                cfg->app[read].selector = selector == 0 ? APP_SEL_ETHTYPE : selector == 1 ? APP_SEL_TCPIP : selector;
                cfg->app[read].prot_id = BigEndian16(entry);
            }
            cfg->numapps = read;
            break;
        }
        default:
            return;
        }
        at += 2 + sub_length;
    }
}

// ---- writing ----

// Writes one TLV at at; its size (header and value), 0 for a TLV without value.
size_t PutTlv(uint8_t* at, uint32_t oui, uint8_t subtype, const uint8_t* value, uint16_t value_length)
{
    if (value_length == 0) {
        return 0;
    }
    const uint16_t length = static_cast<uint16_t>(4 + value_length);
    at[0] = static_cast<uint8_t>((TLV_TYPE_ORG << 1) | (length >> 8));
    at[1] = static_cast<uint8_t>(length);
    at[2] = static_cast<uint8_t>(oui >> 16);
    at[3] = static_cast<uint8_t>(oui >> 8);
    at[4] = static_cast<uint8_t>(oui);
    at[5] = subtype;
    std::memcpy(at + 6, value, value_length);
    return 2u + length;
}

void PutPrioTable(uint8_t* to, const uint8_t* table)
{
    for (int i = 0; i < 4; ++i) {
        to[i] = static_cast<uint8_t>((table[2 * i] & 0xF) << 4 | (table[2 * i + 1] & 0xF));
    }
}

// The value of TLV id (3-6) of a configuration; its length, 0 when the TLV is left out.
uint16_t TlvValue(int id, const uvo_dcb_config* cfg, uint8_t* value, uint32_t* oui, uint8_t* subtype)
{
    std::memset(value, 0, TLV_VALUE_MAX);
    if (cfg->pfc_mode == 0) {
        *oui = OUI_IEEE_8021;
        switch (id) {
        case 3:
        case 4: {
            const uvo_dcb_ets_cfg& ets = id == 3 ? cfg->etscfg : cfg->etsrec;
            *subtype = id == 3 ? SUBTYPE_ETS_CFG : SUBTYPE_ETS_REC;
            if (id == 3) {
                value[0] = static_cast<uint8_t>((ets.willing != 0 ? 0x80 : 0) | (ets.maxtcs & 0x7));
            }
            PutPrioTable(value + 1, ets.prio_table);
            std::memcpy(value + 5, ets.tcbwtable, UVO_MAX_TRAFFIC_CLASS);
            std::memcpy(value + 13, ets.tsatable, UVO_MAX_TRAFFIC_CLASS);
            return 21;
        }
        case 5:
            *subtype = SUBTYPE_PFC_CFG;
            value[0] = static_cast<uint8_t>((cfg->pfc.willing != 0 ? 0x80 : 0) | (cfg->pfc.mbc != 0 ? 0x40 : 0) |
                                            (cfg->pfc.pfccap & 0xF));
            value[1] = cfg->pfc.pfcena;
            return 2;
        default: {
            *subtype = SUBTYPE_APP_PRI;
            const uint32_t apps = std::min<uint32_t>(cfg->numapps, UVO_DCBX_MAX_APPS);
            for (uint32_t i = 0; i < apps; ++i) {
                uint8_t* entry = value + 1 + 3 * i;
                entry[0] = static_cast<uint8_t>(cfg->app[i].priority << 5 | (cfg->app[i].selector & 0x7));
                entry[1] = static_cast<uint8_t>(cfg->app[i].prot_id >> 8);
                entry[2] = static_cast<uint8_t>(cfg->app[i].prot_id);
            }
            return apps == 0 ? 0 : static_cast<uint16_t>(1 + 3 * apps);
        }
        }
    }
    *oui = OUI_DSCP;
    switch (id) {
    case 3:
        *subtype = 0x41;
        std::memcpy(value, cfg->dscp_map, UVO_DSCP_NUM_VAL);
        std::memcpy(value + 80, cfg->dscp_map, UVO_DSCP_NUM_VAL);
        return 144;
    case 4:
        *subtype = 0x42;
        return 128;
    case 5:
        *subtype = 0x43;
        value[0] = cfg->etscfg.maxtcs & 0x7;
        std::memcpy(value + 5, cfg->etscfg.tcbwtable, UVO_MAX_TRAFFIC_CLASS);
        std::memcpy(value + 13, cfg->etscfg.tsatable, UVO_MAX_TRAFFIC_CLASS);
        return 21;
    default:
        *subtype = 0x44;
        value[0] = cfg->pfc.pfccap & 0xF;
        value[1] = cfg->pfc.pfcena;
        return 2;
    }
}

void AddApp(uvo_dcb_config* cfg, uint8_t selector, uint16_t prot_id, uint8_t priority)
{
    uvo_dcb_app_priority_table& app = cfg->app[cfg->numapps++];
    app.selector = selector;
    app.prot_id = prot_id;
    app.priority = priority;
}

bool AppInEffect(uint32_t status) { return (status & 0x4) == 0 && (status & 0x3) == 0x3; }

}  // namespace

// ---- admin commands ----

int uvo_aq_get_lldp_mib(uvo_hw* hw, uint8_t bridge_type, uint8_t mib_type, void* buf, uint16_t buf_size,
                        uint16_t* local_len, uint16_t* remote_len, uvo_aq_desc** cd)
{
    if (buf == nullptr || buf_size == 0) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_lldp_get_mib);
    uvo_desc_put8(&desc, 16, static_cast<uint8_t>((bridge_type & 0x3) << 2 | (mib_type & 0x3)));
    desc.datalen = buf_size;
    const int status = Send(hw, desc, buf, buf_size, cd);
    if (status == UVO_SUCCESS) {
        if (local_len != nullptr) {
            *local_len = uvo_desc_get16(&desc, 18);
        }
        if (remote_len != nullptr) {
            *remote_len = uvo_desc_get16(&desc, 20);
        }
    }
    return status;
}

int uvo_aq_cfg_lldp_mib_change(uvo_hw* hw, bool ena_update, uvo_aq_desc** cd)
{
    uvo_aq_desc desc = Desc(uvo_aqc_opc_lldp_set_mib_change);
    uvo_desc_put8(&desc, 16, ena_update ? 2 : 1);
    return Send(hw, desc, nullptr, 0, cd);
}

int uvo_aq_add_delete_lldp_tlv(uvo_hw* hw, uint8_t bridge_type, bool add, void* buf, uint16_t buf_size,
                               uint16_t tlv_len, uint16_t* mib_len, uvo_aq_desc** cd)
{
    if (tlv_len == 0 || buf == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(add ? uvo_aqc_opc_lldp_add_tlv : uvo_aqc_opc_lldp_delete_tlv);
    desc.flags |= UVO_AQ_FLAG_RD;
    uvo_desc_put8(&desc, 16, static_cast<uint8_t>((bridge_type & 0x3) << 2));
    uvo_desc_put16(&desc, 18, tlv_len);
    const int status = Send(hw, desc, buf, buf_size, cd);
    if (status == UVO_SUCCESS && mib_len != nullptr) {
        *mib_len = desc.datalen;
    }
    return status;
}

int uvo_aq_update_lldp_tlv(uvo_hw* hw, uint8_t bridge_type, void* buf, uint16_t buf_size, uint16_t old_len,
                           uint16_t new_len, uint16_t offset, uint16_t* mib_len, uvo_aq_desc** cd)
{
    if (buf == nullptr || old_len == 0 || new_len == 0 || offset == 0) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_lldp_update_tlv);
    desc.flags |= UVO_AQ_FLAG_RD;
    uvo_desc_put8(&desc, 16, static_cast<uint8_t>((bridge_type & 0x3) << 2));
    uvo_desc_put16(&desc, 18, old_len);
    uvo_desc_put16(&desc, 20, offset);
    uvo_desc_put16(&desc, 22, new_len);
    const int status = Send(hw, desc, buf, buf_size, cd);
    if (status == UVO_SUCCESS && mib_len != nullptr) {
        *mib_len = desc.datalen;
    }
    return status;
}

int uvo_aq_stop_lldp(uvo_hw* hw, bool shutdown_lldp_agent, bool persist, uvo_aq_desc** cd)
{
    uvo_aq_desc desc = Desc(uvo_aqc_opc_lldp_stop);
    uvo_desc_put8(&desc, 16, static_cast<uint8_t>((shutdown_lldp_agent ? 0x1 : 0) | (persist ? 0x2 : 0)));
    return Send(hw, desc, nullptr, 0, cd);
}

int uvo_aq_start_lldp(uvo_hw* hw, bool persist, uvo_aq_desc** cd)
{
    uvo_aq_desc desc = Desc(uvo_aqc_opc_lldp_start);
    uvo_desc_put8(&desc, 16, persist ? 3 : 1);
    return Send(hw, desc, nullptr, 0, cd);
}

int uvo_aq_get_cee_dcb_cfg(uvo_hw* hw, uint8_t* buf, uvo_aq_desc** cd)
{
    uvo_aq_desc desc = Desc(uvo_aqc_opc_get_cee_dcb_cfg);
    return Send(hw, desc, buf, UVO_CEE_RECORD_SIZE, cd);
}

int uvo_aq_start_stop_dcbx(uvo_hw* hw, bool start_dcbx_agent, bool* dcbx_agent_status, uvo_aq_desc** cd)
{
    uvo_aq_desc desc = Desc(uvo_aqc_opc_lldp_stop_start_dcbx);
    uvo_desc_put8(&desc, 16, start_dcbx_agent ? 1 : 0);
    const int status = Send(hw, desc, nullptr, 0, cd);
    if (dcbx_agent_status != nullptr) {
        *dcbx_agent_status = status == UVO_SUCCESS && uvo_desc_get8(&desc, 16) == 1;
    }
    return status;
}

int uvo_aq_dcb_cmd_0301(uvo_hw* hw, uint8_t value, bool flag, uint8_t* out, uvo_aq_desc** cd)
{
    uvo_aq_desc desc = Desc(uvo_aqc_opc_dcb_cmd_0301);
    uvo_desc_put8(&desc, 16, value);
    uvo_desc_put8(&desc, 17, flag ? 0x80 : 0);
    const int status = Send(hw, desc, nullptr, 0, cd);
    if (status == UVO_SUCCESS && out != nullptr) {
        *out = uvo_desc_get8(&desc, 16);
    }
    return status;
}

int uvo_aq_query_pfc_mode(uvo_hw* hw, uint8_t* pfcmode_ret, uvo_aq_desc** cd)
{
    uvo_aq_desc desc = Desc(uvo_aqc_opc_query_pfc_mode);
    const int status = Send(hw, desc, nullptr, 0, cd);
    if (status == UVO_SUCCESS && pfcmode_ret != nullptr) {
        *pfcmode_ret = uvo_desc_get8(&desc, 16);
    }
    return status;
}

int uvo_aq_set_pfc_mode(uvo_hw* hw, uint8_t pfc_mode, uvo_aq_desc** cd)
{
    if (pfc_mode > 2) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_set_pfc_mode);
    uvo_desc_put8(&desc, 16, pfc_mode);
    const int status = Send(hw, desc, nullptr, 0, cd);
    if (status != UVO_SUCCESS) {
        return status;
    }
    // The firmware answers the mode it took.
    return uvo_desc_get8(&desc, 16) == pfc_mode ? UVO_SUCCESS : UVO_ERR_NOT_SUPPORTED;
}

int uvo_aq_set_dcb_params(uvo_hw* hw, bool dcb_enable, uvo_aq_desc** cd)
{
    uvo_aq_desc desc = Desc(uvo_aqc_opc_set_dcb_params);
    uvo_desc_put8(&desc, 16, dcb_enable ? 1 : 0);
    uvo_desc_put8(&desc, 17, 1);
    return Send(hw, desc, nullptr, 0, cd);
}

int uvo_aq_query_port_ets(uvo_port_info* pi, void* buf, uint16_t buf_size, uvo_aq_desc** cd)
{
    if (pi == nullptr || pi->root == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_query_port_ets);
    uvo_desc_put32(&desc, 16, pi->root->info.node_teid);
    return Send(pi->hw, desc, buf, buf_size, cd);
}

uint8_t uvo_get_dcbx_status(uvo_hw* hw) { return static_cast<uint8_t>(uvo_rd32(hw, UVO_REG_DCBX_STATUS) & 0x7); }

// ---- configurations ----

uvo_port_dcb* uvo_get_port_dcb(uvo_port_info* pi)
{
    if (pi == nullptr) {
        return nullptr;
    }
    if (pi->dcb == nullptr) {
        pi->dcb = static_cast<uvo_port_dcb*>(uvo_calloc(pi->hw, 1, sizeof(uvo_port_dcb)));
    }
    return pi->dcb;
}

void uvo_free_port_dcb(uvo_port_info* pi)
{
    if (pi != nullptr) {
        uvo_free(pi->hw, pi->dcb);
        pi->dcb = nullptr;
    }
}

int uvo_lldp_to_dcb_cfg(const uint8_t* lldpdu, uvo_dcb_config* dcbcfg)
{
    if (lldpdu == nullptr || dcbcfg == nullptr) {
        return UVO_ERR_PARAM;
    }
    // A TLV that runs past the buffer ends the walk before anything of it is read.
    for (size_t at = ETH_HEADER; at + 2 <= UVO_LLDPDU_SIZE;) {
        const uint8_t* tlv = lldpdu + at;
        const uint8_t type = TlvType(tlv);
        const uint16_t length = TlvLength(tlv);
        if (type == TLV_TYPE_END || at + 2 + length > UVO_LLDPDU_SIZE) {
            break;
        }
        if (type == TLV_TYPE_ORG && length >= 4) {
            const uint32_t oui = uint32_t{tlv[2]} << 16 | uint32_t{tlv[3]} << 8 | tlv[4];
            const uint8_t subtype = tlv[5];
            const uint8_t* value = tlv + 6;
            const size_t value_length = length - 4u;
            if (oui == OUI_IEEE_8021) {
                ParseIeee(subtype, value, value_length, dcbcfg);
            } else if (oui == OUI_CEE && subtype == SUBTYPE_CEE_DCBX && length > 18) {
                ParseCee(value, value_length, dcbcfg);
            }
        }
        at += 2u + length;
    }
    return UVO_SUCCESS;
}

int uvo_aq_get_dcb_cfg(uvo_hw* hw, uint8_t mib_type, uint8_t bridge_type, uvo_dcb_config* dcbcfg)
{
    auto* lldpdu = static_cast<uint8_t*>(uvo_calloc(hw, 1, UVO_LLDPDU_SIZE));
    if (lldpdu == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    const int status = uvo_aq_get_lldp_mib(hw, bridge_type, mib_type, lldpdu, UVO_LLDPDU_SIZE, nullptr, nullptr,
                                           nullptr);
    if (status == UVO_SUCCESS) {
        uvo_lldp_to_dcb_cfg(lldpdu, dcbcfg);
    }
    uvo_free(hw, lldpdu);
    return status;
}

int uvo_get_ieee_or_cee_dcb_cfg(uvo_port_info* pi, uint8_t dcbx_mode)
{
    uvo_port_dcb* dcb = uvo_get_port_dcb(pi);
    if (dcb == nullptr) {
        return pi == nullptr ? UVO_ERR_PARAM : UVO_ERR_NO_MEMORY;
    }
    uvo_hw* hw = pi->hw;
    uvo_dcb_config* local = dcbx_mode == UVO_DCBX_MODE_IEEE ? &dcb->dcb_local_config : &dcb->dcb_desired_config;
    int status = uvo_aq_get_dcb_cfg(hw, UVO_AQ_LLDP_MIB_LOCAL, UVO_AQ_LLDP_BRID_TYPE_NEAREST_BRID, local);
    if (status != UVO_SUCCESS) {
        return status;
    }
    status = uvo_aq_get_dcb_cfg(hw, UVO_AQ_LLDP_MIB_REMOTE, UVO_AQ_LLDP_BRID_TYPE_NEAREST_BRID,
                                &dcb->dcb_remote_config);
    // No link partner is no failure.
    return hw->adminq.last_send_status == UVO_AQ_RC_ENOENT ? UVO_SUCCESS : status;
}

void uvo_cee_to_dcb_cfg(const uint8_t* cee, uvo_port_info* pi)
{
    uvo_port_dcb* dcb = uvo_get_port_dcb(pi);
    if (dcb == nullptr) {
        return;
    }
    uvo_dcb_config& cfg = dcb->dcb_local_config;
    const uint8_t tcs = cee[0];
    uint32_t status = 0;
    std::memcpy(&status, cee + 16, sizeof(status));
    const uint16_t app_prio = static_cast<uint16_t>(cee[14] | cee[15] << 8);
    cfg.dcbx_mode = UVO_DCBX_MODE_CEE;
    cfg.tlv_status = status;
    cfg.etscfg.maxtcs = tcs;
    for (int i = 0; i < 4; ++i) {
        cfg.etscfg.prio_table[2 * i] = cee[1 + i] & 0xF;
        cfg.etscfg.prio_table[2 * i + 1] = static_cast<uint8_t>(cee[1 + i] >> 4);
    }
    std::memcpy(cfg.etscfg.tcbwtable, cee + 5, UVO_MAX_TRAFFIC_CLASS);
    for (int i = 0; i < UVO_MAX_USER_PRIORITY; ++i) {
        if (cfg.etscfg.prio_table[i] == CEE_PGID_STRICT) {
            cfg.etscfg.prio_table[i] = static_cast<uint8_t>(tcs - 1);
            cfg.etscfg.tsatable[i] = TSA_STRICT;
        } else {
            cfg.etscfg.tsatable[i] = TSA_ETS;
        }
    }
    cfg.pfc.pfcena = cee[13];
    cfg.pfc.pfccap = UVO_MAX_TRAFFIC_CLASS;
    cfg.numapps = 0;
    if (AppInEffect((status >> 8) & 0x7)) {
        AddApp(&cfg, APP_SEL_ETHTYPE, APP_PROT_ID_FCOE, app_prio & 0x7);
    }
    if (AppInEffect((status >> 11) & 0x7)) {
        const uvo_dcb_config& compared = cfg.app_mode == 1 ? dcb->dcb_desired_config : dcb->dcb_remote_config;
        uint16_t protocol = APP_PROT_ID_ISCSI;
        for (uint32_t i = 0; i < std::min<uint32_t>(compared.numapps, UVO_DCBX_MAX_APPS); ++i) {
            const uvo_dcb_app_priority_table& app = compared.app[i];
            if (app.selector == APP_SEL_TCPIP &&
                (app.prot_id == APP_PROT_ID_ISCSI || app.prot_id == APP_PROT_ID_ISCSI_860)) {
                protocol = app.prot_id;
                break;
            }
        }
        AddApp(&cfg, APP_SEL_TCPIP, protocol, (app_prio >> 3) & 0x7);
    }
    if (AppInEffect((status >> 16) & 0x7)) {
        AddApp(&cfg, APP_SEL_ETHTYPE, APP_PROT_ID_FIP, (app_prio >> 8) & 0x7);
    }
}

int uvo_get_dcb_cfg(uvo_port_info* pi)
{
    uvo_port_dcb* dcb = uvo_get_port_dcb(pi);
    if (dcb == nullptr) {
        return pi == nullptr ? UVO_ERR_PARAM : UVO_ERR_NO_MEMORY;
    }
    uint8_t cee[UVO_CEE_RECORD_SIZE] = {};
    int status = uvo_aq_get_cee_dcb_cfg(pi->hw, cee, nullptr);
    if (status == UVO_SUCCESS) {
        status = uvo_get_ieee_or_cee_dcb_cfg(pi, UVO_DCBX_MODE_CEE);
        uvo_cee_to_dcb_cfg(cee, pi);
        return status;
    }
    if (pi->hw->adminq.last_send_status == UVO_AQ_RC_ENOENT) {
        dcb->dcb_local_config.dcbx_mode = UVO_DCBX_MODE_IEEE;
        return uvo_get_ieee_or_cee_dcb_cfg(pi, UVO_DCBX_MODE_IEEE);
    }
    return status;
}

void uvo_get_dcb_cfg_from_mib_change(uvo_port_info* pi, const uvo_rq_event_info* event)
{
    uvo_port_dcb* dcb = uvo_get_port_dcb(pi);
    if (dcb == nullptr || event == nullptr) {
        return;
    }
    const uint8_t byte = uvo_desc_get8(&event->desc, 16);
    const uint8_t mib_type = byte & 0x3;
    const uint8_t mode = (byte >> 6) & 0x3;
    // The event carries only what was copied: it is parsed from a buffer of full size.
    const size_t copied = event->event_buffer != nullptr ? std::min<size_t>(event->copied_len, event->buf_capacity) : 0;
    if (mode == UVO_DCBX_MODE_IEEE) {
        uvo_dcb_config* cfg = mib_type == UVO_AQ_LLDP_MIB_REMOTE ? &dcb->dcb_remote_config : &dcb->dcb_local_config;
        cfg->dcbx_mode = UVO_DCBX_MODE_IEEE;
        std::vector<uint8_t> lldpdu(UVO_LLDPDU_SIZE, 0);
        std::memcpy(lldpdu.data(), event->event_buffer, std::min<size_t>(copied, lldpdu.size()));
        uvo_lldp_to_dcb_cfg(lldpdu.data(), cfg);
    } else if (mode == UVO_DCBX_MODE_CEE) {
        dcb->dcb_desired_config = dcb->dcb_local_config;
        uint8_t cee[UVO_CEE_RECORD_SIZE] = {};
        std::memcpy(cee, event->event_buffer, std::min<size_t>(copied, sizeof(cee)));
        uvo_cee_to_dcb_cfg(cee, pi);
    }
}

int uvo_init_dcb(uvo_hw* hw, bool enable_mib_change)
{
    uvo_port_info* pi = hw->port_info;
    if (!hw->func_caps.common_cap.dcb || pi == nullptr) {
        return UVO_ERR_NOT_SUPPORTED;
    }
    pi->dcbx_state |= UVO_DCBX_STATE_SW_LLDP;
    const uint8_t status = uvo_get_dcbx_status(hw);
    pi->dcbx_state = static_cast<uint8_t>((pi->dcbx_state & ~0x7) | status);
    if (status == UVO_DCBX_STATUS_DONE || status == UVO_DCBX_STATUS_IN_PROGRESS ||
        status == UVO_DCBX_STATUS_NOT_STARTED) {
        const int result = uvo_get_dcb_cfg(pi);
        if (result != UVO_SUCCESS) {
            return result;
        }
        pi->dcbx_state &= static_cast<uint8_t>(~UVO_DCBX_STATE_SW_LLDP);
    } else if (status == UVO_DCBX_STATUS_DIS) {
        return UVO_ERR_NOT_READY;
    }
    if (enable_mib_change) {
        const int result = uvo_aq_cfg_lldp_mib_change(hw, true, nullptr);
        if (result != UVO_SUCCESS) {
            pi->dcbx_state |= UVO_DCBX_STATE_SW_LLDP;
            return result;
        }
    }
    return UVO_SUCCESS;
}

int uvo_cfg_lldp_mib_change(uvo_hw* hw, bool ena_mib)
{
    uvo_port_info* pi = hw->port_info;
    if (!hw->func_caps.common_cap.dcb || pi == nullptr) {
        return UVO_ERR_NOT_SUPPORTED;
    }
    const uint8_t status = uvo_get_dcbx_status(hw);
    pi->dcbx_state = static_cast<uint8_t>((pi->dcbx_state & ~0x7) | status);
    if (status == UVO_DCBX_STATUS_DIS) {
        return UVO_ERR_NOT_READY;
    }
    const int result = uvo_aq_cfg_lldp_mib_change(hw, ena_mib, nullptr);
    if (result == UVO_SUCCESS) {
        pi->dcbx_state = static_cast<uint8_t>(ena_mib ? pi->dcbx_state & ~UVO_DCBX_STATE_SW_LLDP
                                                      : pi->dcbx_state | UVO_DCBX_STATE_SW_LLDP);
    }
    return result;
}

void uvo_dcb_cfg_to_lldp(uint8_t* lldpdu, uint16_t* miblen, const uvo_dcb_config* dcbcfg)
{
    size_t total = 0;
    uint8_t value[TLV_VALUE_MAX];
    for (int id = 3; id <= 6 && total <= UVO_LLDPDU_SIZE; ++id) {
        uint32_t oui = 0;
        uint8_t subtype = 0;
        const uint16_t length = TlvValue(id, dcbcfg, value, &oui, &subtype);
        if (length != 0 && total + 6 + length > UVO_LLDPDU_SIZE) {
            break;
        }
        total += PutTlv(lldpdu + total, oui, subtype, value, length);
    }
    *miblen = static_cast<uint16_t>(total);
}

int uvo_set_dcb_cfg(uvo_port_info* pi)
{
    uvo_port_dcb* dcb = uvo_get_port_dcb(pi);
    if (dcb == nullptr) {
        return pi == nullptr ? UVO_ERR_PARAM : UVO_ERR_NO_MEMORY;
    }
    uvo_hw* hw = pi->hw;
    auto* lldpdu = static_cast<uint8_t*>(uvo_calloc(hw, 1, UVO_LLDPDU_SIZE));
    if (lldpdu == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    uint16_t miblen = 0;
    uvo_dcb_cfg_to_lldp(lldpdu, &miblen, &dcb->dcb_local_config);
    const uint8_t mib_type = dcb->dcb_local_config.app_mode == 1 ? UVO_AQ_LLDP_MIB_LOCAL_APP : UVO_AQ_LLDP_MIB_LOCAL;
    const int status = uvo_aq_set_lldp_mib(hw, mib_type, lldpdu, miblen, nullptr);
    uvo_free(hw, lldpdu);
    return status;
}

int uvo_query_port_ets(uvo_port_info* pi, void* buf, uint16_t buf_size, uvo_aq_desc** cd)
{
    if (pi == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_acquire_lock(&pi->sched_lock);
    int status = uvo_aq_query_port_ets(pi, buf, buf_size, cd);
    if (status == UVO_SUCCESS) {
        status = uvo_update_port_tc_tree_cfg(pi, buf, buf_size);
    }
    uvo_release_lock(&pi->sched_lock);
    return status;
}

int uvo_update_port_tc_tree_cfg(uvo_port_info* pi, const void* buf, uint16_t buf_size)
{
    constexpr size_t TC_TEIDS = 32;
    if (pi == nullptr || pi->root == nullptr || buf == nullptr || buf_size < TC_TEIDS + 4 * UVO_MAX_TRAFFIC_CLASS) {
        return UVO_ERR_PARAM;
    }
    uint32_t teids[UVO_MAX_TRAFFIC_CLASS];
    std::memcpy(teids, static_cast<const uint8_t*>(buf) + TC_TEIDS, sizeof(teids));
    uvo_sched_node* root = pi->root;
    for (uint8_t i = 0; i < root->num_children; ++i) {
        uvo_sched_node* child = root->children[i];
        if (std::find(std::begin(teids), std::end(teids), child->info.node_teid) == std::end(teids)) {
            child->in_use = 0;
        }
    }
    for (uint8_t tc = 0; tc < UVO_MAX_TRAFFIC_CLASS; ++tc) {
        if (teids[tc] == 0xFFFFFFFF) {
            continue;
        }
        uvo_sched_node* child = nullptr;
        for (uint8_t i = 0; i < root->num_children && child == nullptr; ++i) {
            child = root->children[i]->info.node_teid == teids[tc] ? root->children[i] : nullptr;
        }
        if (child != nullptr) {
            child->tc_num = tc;
            child->in_use = 1;
            continue;
        }
        uvo_sched_elem_data elem{};
        int status = uvo_sched_query_elem(pi->hw, teids[tc], &elem);
        if (status == UVO_SUCCESS) {
            status = uvo_sched_add_node(pi, 1, &elem, nullptr);
        }
        if (status != UVO_SUCCESS) {
            return status;
        }
        root->children[root->num_children - 1]->tc_num = tc;
    }
    return UVO_SUCCESS;
}
