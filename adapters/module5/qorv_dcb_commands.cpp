// Builders of the LLDP agent, DCB and remaining alternate-RAM commands, and the alternate-RAM
// procedures for multi-function partitions and bandwidth.
#include "adapters/module5/qorv_dcb.h"

#include <cstring>

#include "adapters/module5/qorv_adminq.h"
#include "adapters/module5/qorv_commands.h"
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_osdep.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"

namespace {

constexpr uint16_t OPC_GET_LLDP_MIB = 0x0A00;
constexpr uint16_t OPC_LLDP_MIB_CHANGE_EVENT = 0x0A01;
constexpr uint16_t OPC_ADD_LLDP_TLV = 0x0A02;
constexpr uint16_t OPC_UPDATE_LLDP_TLV = 0x0A03;
constexpr uint16_t OPC_DELETE_LLDP_TLV = 0x0A04;
constexpr uint16_t OPC_START_LLDP = 0x0A06;
constexpr uint16_t OPC_GET_CEE_DCB = 0x0A07;
constexpr uint16_t OPC_SET_LLDP_MIB = 0x0A08;
constexpr uint16_t OPC_START_STOP_DCBX = 0x0A09;
constexpr uint16_t OPC_RESTORE_LLDP = 0x0A0A;
constexpr uint16_t OPC_DCB_IGNORE_PFC = 0x0301;
constexpr uint16_t OPC_DCB_UPDATED = 0x0302;
constexpr uint16_t OPC_SET_DCB_PARAMETERS = 0x0303;
constexpr uint16_t OPC_SET_OEM_MODE = 0x0905;
constexpr uint16_t OPC_ALTERNATE_CLEAR = 0x0906;

constexpr uint8_t LLDP_START = 0x1;
constexpr uint8_t LLDP_PERSISTENT = 0x2;
constexpr uint8_t DCB_IGNORE_REQUEST = 0x80;
constexpr uint16_t DCB_ENABLE = 0x0101;

constexpr uint32_t ALT_RAM_PF_WORDS = 64;
constexpr uint32_t ALT_RAM_OUTER_VLAN_PRIORITY = 13;
constexpr uint32_t ALT_RAM_OUTER_VLAN = 12;
constexpr uint32_t ALT_RAM_VALID = 0x80000000;
constexpr uint32_t ALT_RAM_MIN_BW = 14;
constexpr uint32_t ALT_RAM_MAX_BW = 15;

constexpr uint32_t REG_FLEX10_PFS = 0x001C0AB4;
constexpr uint32_t FLEX10_PFS_MASK = 0x1F;
constexpr uint32_t REG_FLEX10_MODE = 0x000BE4C0;
constexpr uint32_t FLEX10_MODE_ON = 0x2;
constexpr uint32_t REG_CORE_RESET = 0x000B8190;
constexpr uint32_t REG_GLNVM_ULD = 0x000B6008;
constexpr uint32_t ULD_CORE_DONE = 0x8;
constexpr uint32_t CORE_RESET_SETTLE_MS = 1000;
constexpr uint32_t CORE_DONE_POLLS = 102;
constexpr uint32_t CORE_DONE_POLL_MS = 50;
constexpr uint32_t RESUME_WAIT_MS = 100;
constexpr uint32_t MFP_MODE_FLEX10 = 1;

// A descriptor of the opcode with bytes 16-31 as the command's parameters.
struct Command {
    qorv_aq_desc desc;
    explicit Command(uint16_t Opcode) { qorv_fill_default_direct_cmd_desc(&desc, Opcode); }
    uint8_t* At(size_t Offset) { return desc.params.raw + (Offset - 16); }
    void Put8(size_t Offset, uint8_t Value) { *At(Offset) = Value; }
    void Put16(size_t Offset, uint16_t Value) { std::memcpy(At(Offset), &Value, sizeof(Value)); }
    uint16_t Get16(size_t Offset)
    {
        uint16_t value = 0;
        std::memcpy(&value, At(Offset), sizeof(value));
        return value;
    }
    qorv_status Direct(qorv_hw* hw) { return qorv_send_direct(hw, &desc, nullptr); }
    qorv_status WithBuffer(qorv_hw* hw, void* Buffer, uint16_t Size, bool ToFirmware)
    {
        qorv_mark_buffer(&desc, Size, ToFirmware);
        return qorv_asq_send_command(hw, &desc, Buffer, Size, nullptr);
    }
};

uint8_t BridgeBits(uint8_t BridgeType) { return static_cast<uint8_t>((BridgeType & 3) << 2); }

// A TLV change: the MIB's length the firmware answers in the data length.
qorv_status TlvChange(qorv_hw* hw, Command& C, void* Buffer, uint16_t Size, uint16_t* MibLength)
{
    const qorv_status status = C.WithBuffer(hw, Buffer, Size, true);
    if (status == QORV_STATUS_SUCCESS && MibLength != nullptr) {
        *MibLength = C.desc.datalen;
    }
    return status;
}

void Wait(uint32_t Milliseconds) { KelDelayMilliseconds(Milliseconds); }

// The line of one step: success, the firmware's code for an admin-queue error, else the status.
void ReportStep(qorv_hw* hw, const char* Caller, const char* Step, uint16_t Opcode, qorv_status Status)
{
    if (Status == QORV_STATUS_SUCCESS) {
        qorv_debug_print(hw, QORV_DEBUG_ALL, "%s: AQ command sent Status : Success\n", Caller);
    } else if (Status == QORV_STATUS_ADMIN_QUEUE_ERROR) {
        qorv_debug_print(hw, QORV_DEBUG_ALL, "%s: AQ command %s failed Opcode %x AQ Error: %d\n", Caller, Step, Opcode,
                         static_cast<int>(hw->aq.asq_last_status));
    } else {
        qorv_debug_print(hw, QORV_DEBUG_ALL, "%s: AQ command %s failed Opcode %x Status: %d\n", Caller, Step, Opcode,
                         Status);
    }
}

}  // namespace

qorv_status qorv_aq_get_lldp_mib(qorv_hw* hw, uint8_t bridge_type, uint8_t mib_type, void* buffer, uint16_t size,
                                 uint16_t* local_length, uint16_t* remote_length)
{
    if (buffer == nullptr || size == 0) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    Command c(OPC_GET_LLDP_MIB);
    c.Put8(16, static_cast<uint8_t>(((bridge_type << 2) & 0x0C) | (mib_type & 3)));
    const qorv_status status = c.WithBuffer(hw, buffer, size, false);
    if (status == QORV_STATUS_SUCCESS) {
        if (local_length != nullptr) {
            *local_length = c.Get16(18);
        }
        if (remote_length != nullptr) {
            *remote_length = c.Get16(20);
        }
    }
    return status;
}

qorv_status qorv_aq_cfg_lldp_mib_change_event(qorv_hw* hw, bool enable)
{
    Command c(OPC_LLDP_MIB_CHANGE_EVENT);
    c.Put8(16, enable ? 0 : 1);
    return c.Direct(hw);
}

qorv_status qorv_aq_add_lldp_tlv(qorv_hw* hw, uint8_t bridge_type, void* buffer, uint16_t size, uint16_t tlv_length,
                                 uint16_t* mib_length)
{
    if (buffer == nullptr || tlv_length == 0 || size == 0) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    Command c(OPC_ADD_LLDP_TLV);
    c.Put8(16, BridgeBits(bridge_type));
    c.Put16(18, tlv_length);
    return TlvChange(hw, c, buffer, size, mib_length);
}

qorv_status qorv_aq_update_lldp_tlv(qorv_hw* hw, uint8_t bridge_type, void* buffer, uint16_t size, uint16_t position,
                                    uint16_t old_length, uint16_t new_length, uint16_t* mib_length)
{
    if (buffer == nullptr || size == 0 || position == 0 || old_length == 0 || new_length == 0) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    Command c(OPC_UPDATE_LLDP_TLV);
    c.Put8(16, BridgeBits(bridge_type));
    c.Put16(18, position);
    c.Put16(20, old_length);
    c.Put16(22, new_length);
    return TlvChange(hw, c, buffer, size, mib_length);
}

qorv_status qorv_aq_delete_lldp_tlv(qorv_hw* hw, uint8_t bridge_type, void* buffer, uint16_t size, uint16_t tlv_length,
                                    uint16_t* mib_length)
{
    if (buffer == nullptr || size == 0) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    Command c(OPC_DELETE_LLDP_TLV);
    c.Put8(16, BridgeBits(bridge_type));
    c.Put16(18, tlv_length);
    return TlvChange(hw, c, buffer, size, mib_length);
}

qorv_status qorv_aq_start_lldp(qorv_hw* hw, bool persist)
{
    Command c(OPC_START_LLDP);
    uint8_t command = LLDP_START;
    if (persist) {
        if ((hw->flags & QORV_HW_FLAG_LLDP_PERSISTENT) != 0) {
            command |= LLDP_PERSISTENT;
        } else {
            qorv_debug_print(hw, QORV_DEBUG_ALL, "Persistent Start LLDP not supported by current FW version.\n");
        }
    }
    c.Put8(16, command);
    return c.Direct(hw);
}

qorv_status qorv_aq_get_cee_dcb_config(qorv_hw* hw, void* buffer, uint16_t size)
{
    if (buffer == nullptr || size == 0) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    Command c(OPC_GET_CEE_DCB);
    return c.WithBuffer(hw, buffer, size, false);
}

qorv_status qorv_aq_set_lldp_mib(qorv_hw* hw, uint8_t mib_type, void* buffer, uint16_t size)
{
    if (buffer == nullptr || size == 0) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    Command c(OPC_SET_LLDP_MIB);
    c.Put8(16, mib_type);
    c.Put16(18, size);
    return c.WithBuffer(hw, buffer, size, true);
}

qorv_status qorv_aq_start_stop_dcbx(qorv_hw* hw, bool start)
{
    Command c(OPC_START_STOP_DCBX);
    c.Put8(16, start ? 1 : 0);
    return c.Direct(hw);
}

qorv_status qorv_aq_restore_lldp(qorv_hw* hw, uint8_t* setting, bool restore)
{
    if ((hw->flags & QORV_HW_FLAG_LLDP_PERSISTENT) == 0) {
        qorv_debug_print(hw, QORV_DEBUG_ALL, "Restore LLDP not supported by current FW version.\n");
        return QORV_STATUS_DEVICE_NOT_SUPPORTED;
    }
    Command c(OPC_RESTORE_LLDP);
    c.Put8(16, restore ? 1 : 0);
    const qorv_status status = c.Direct(hw);
    if (status == QORV_STATUS_SUCCESS && setting != nullptr) {
        *setting = *c.At(16) & 1;
    }
    return status;
}

qorv_status qorv_aq_dcb_ignore_pfc(qorv_hw* hw, uint8_t tc_map, bool request, uint8_t* tc_map_result)
{
    Command c(OPC_DCB_IGNORE_PFC);
    c.Put8(16, tc_map);
    c.Put8(17, request ? DCB_IGNORE_REQUEST : 0);
    const qorv_status status = c.Direct(hw);
    if (status == QORV_STATUS_SUCCESS && tc_map_result != nullptr) {
        *tc_map_result = *c.At(16);
    }
    return status;
}

qorv_status qorv_aq_dcb_updated(qorv_hw* hw)
{
    Command c(OPC_DCB_UPDATED);
    return c.Direct(hw);
}

qorv_status qorv_aq_set_dcb_parameters(qorv_hw* hw, bool enable)
{
    if ((hw->flags & QORV_HW_FLAG_LLDP_STOPPABLE) == 0) {
        return QORV_STATUS_DEVICE_NOT_SUPPORTED;
    }
    Command c(OPC_SET_DCB_PARAMETERS);
    c.Put16(16, enable ? DCB_ENABLE : 0);
    return c.Direct(hw);
}

qorv_status qorv_aq_set_oem_mode(qorv_hw* hw, uint8_t mode)
{
    Command c(OPC_SET_OEM_MODE);
    c.Put8(16, mode);
    return c.Direct(hw);
}

qorv_status qorv_aq_alternate_clear(qorv_hw* hw)
{
    Command c(OPC_ALTERNATE_CLEAR);
    return c.Direct(hw);
}

qorv_status qorv_configure_alternate_structure(qorv_hw* hw, uint32_t pf_count)
{
    qorv_debug_print(hw, QORV_DEBUG_ALL, "%s: Start alt ram config for %d pfs\n", __func__, static_cast<int>(pf_count));
    for (uint32_t pf = 0; pf < pf_count; pf++) {
        const uint32_t base = ALT_RAM_PF_WORDS * pf;
        const qorv_status status = qorv_aq_alternate_write(hw, base + ALT_RAM_OUTER_VLAN_PRIORITY, (pf + 1) | ALT_RAM_VALID,
                                                           base + ALT_RAM_OUTER_VLAN, ALT_RAM_VALID);
        ReportStep(hw, __func__, "set outer vlan tag priority", qorv_aqc_opc_alternate_write, status);
        if (status == QORV_STATUS_SUCCESS) {
            qorv_debug_print(hw, QORV_DEBUG_ALL,
                             "%s: PF[%d], after alternate_set_outer _vlan_user_priority , status = 0x%x\n", __func__,
                             static_cast<int>(pf), static_cast<unsigned>(status));
        }
    }
    bool reset_needed = false;
    const qorv_status status = qorv_aq_alternate_write_done(hw, 0, &reset_needed);
    ReportStep(hw, __func__, "alternate_write_done", qorv_aqc_opc_alternate_write_done, status);
    qorv_debug_print(hw, QORV_DEBUG_ALL, "%s: end atr ram config , status = 0x%x\n", __func__,
                     static_cast<unsigned>(status));
    return status;
}

qorv_status qorv_init_mfp_altram(qorv_hw* hw, uint32_t mode)
{
    if (hw->pf_id != 0) {
        return QORV_STATUS_SUCCESS;
    }
    if (mode != MFP_MODE_FLEX10) {
        return QORV_STATUS_WRONG_CONFIGURATION;
    }
    const uint32_t pfs = qorv_rd32(hw, REG_FLEX10_PFS) & FLEX10_PFS_MASK;
    if ((qorv_rd32(hw, REG_FLEX10_MODE) & FLEX10_MODE_ON) == 0) {
        qorv_debug_print(hw, QORV_DEBUG_ALL, "%s: MFP Flex10 mode disabled\n", __func__);
        return QORV_STATUS_SUCCESS;
    }
    qorv_debug_print(hw, QORV_DEBUG_ALL, "%s: MFP Flex10 mode enabled\n", __func__);
    qorv_status status = qorv_configure_alternate_structure(hw, pfs);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    // The reset goes to the firmware while the admin queue still runs; the queue is then
    // taken down for the reset's time.
    _KelQorvWriteRegisterViaAq(hw->adapter, REG_CORE_RESET, 1);
    qorv_adminq_disable(hw);
    Wait(CORE_RESET_SETTLE_MS);
    uint32_t uld = 0;
    uint32_t poll = 0;
    for (; poll < CORE_DONE_POLLS; poll++) {
        uld = qorv_rd32(hw, REG_GLNVM_ULD);
        if ((uld & ULD_CORE_DONE) != 0) {
            qorv_debug_print(hw, QORV_DEBUG_ALL, "%s: wait for CoreR done #%d\n", __func__, static_cast<int>(poll));
            break;
        }
        Wait(CORE_DONE_POLL_MS);
    }
    if (poll == CORE_DONE_POLLS) {
        qorv_debug_print(hw, QORV_DEBUG_ALL, "%s: wait for Reset done timeout\n", __func__);
        status = QORV_STATUS_TIMEOUT;
    }
    qorv_debug_print(hw, QORV_DEBUG_ALL, "%s: QORV_GLNVM_ULD = 0x%x\n", __func__, uld);
    // The admin queue is taken up again on the time-out too, so the PF keeps its firmware.
    Wait(RESUME_WAIT_MS);
    const qorv_status resumed = qorv_resume_aq(hw);
    Wait(RESUME_WAIT_MS);
    return status != QORV_STATUS_SUCCESS ? status : resumed;
}

qorv_status qorv_read_bw_from_alt_ram(qorv_hw* hw, uint32_t* max_bw, uint32_t* min_bw, bool* min_valid,
                                      bool* max_valid)
{
    const uint32_t base = ALT_RAM_PF_WORDS * hw->pf_id;
    const qorv_status status = qorv_aq_alternate_read(hw, base + ALT_RAM_MAX_BW, max_bw, base + ALT_RAM_MIN_BW, min_bw);
    if (status == QORV_STATUS_SUCCESS) {
        *min_valid = (*min_bw & ALT_RAM_VALID) != 0;
        *max_valid = (*max_bw & ALT_RAM_VALID) != 0;
    }
    return status;
}
