// Module 7's firmware-log and debug-dump slots: the library's log configuration turned into
// the firmware's and back, registration for log events, log data by polling or by event,
// the log cleared; the debug dump's clusters by type and its chunks read one after another.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "adapters/module7/uvo_common.h"
#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_flash.h"
#include "adapters/module7/uvo_fw_services.h"
#include "adapters/module7/uvo_slots.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelfwlog.h"

namespace {

constexpr uint32_t MASK_LOG = 0x80000;

constexpr KEL_STATUS STATUS_NOT_IN_MODE = 0xC86A0005;
constexpr KEL_STATUS STATUS_TIMEOUT = 0xC86A0004;
constexpr uint16_t AQ_RC_LOG_BUSY = 21;
constexpr uint32_t REGISTER_TRIES = 3;
constexpr uint32_t REGISTER_PAUSE_MS = 500;
constexpr uint32_t NO_FIRMWARE_MODULE = 22;  // the library's module without a firmware module
constexpr uint16_t LOG_EVENT = 0xFF33;
constexpr uint32_t EVENT_WAIT_MS = 1000;
constexpr uint32_t EVENT_POLL_US = 100;

// Firmware-log options from the library's record.
constexpr uint16_t OPTION_AQ = 0x01;
constexpr uint16_t OPTION_UART = 0x02;
constexpr uint16_t OPTION_FULL_CLEAR = 0x10;

// The debug dump's cluster IDs by cluster type; -1: none.
constexpr uint32_t CLUSTER_TYPES = 18;
struct CLUSTER {
    uint32_t Type;
    int First;   // MAC codes 0x70001 and 0x70002
    int Second;  // MAC code 0x70003
};
constexpr std::array<CLUSTER, 10> CLUSTERS = {{
    {1, 0, 100}, {11, 1, 101}, {2, 2, 102}, {12, 3, 103}, {13, 5, 105},
    {8, 7, 107}, {14, 8, 108}, {15, 9, 109}, {16, 21, 121}, {17, 22, -1},
}};
constexpr uint16_t TABLE_END_SHORT = 0x00FF;
constexpr uint16_t TABLE_END_FULL = 0xFFFF;
constexpr uint32_t INDEX_END = 0xFFFFFFFF;

// The cluster ID of a type on this adapter, or -1 (1 in *Status for a type out of range).
int ClusterOf(KEL_ADAPTER_HANDLE Handle, uint32_t Type, KEL_STATUS* Status)
{
    KelDebugPrint(MASK_LOG, "Entering: %s\n", "_KelUvoGetFwDebugDumpClusterId");
    *Status = KEL_SUCCESS;
    if (Type >= CLUSTER_TYPES) {
        KelDebugPrint(MASK_LOG, "Error: Cluster parameter value out of range\n");
        *Status = KEL_INVALID_PARAMETER;
        return -1;
    }
    const bool second = Handle->MacType == 0x70003;
    for (const CLUSTER& cluster : CLUSTERS) {
        if (cluster.Type == Type && (second ? cluster.Second : cluster.First) >= 0) {
            const int id = second ? cluster.Second : cluster.First;
            KelDebugPrint(MASK_LOG, "Found the matching cluster ID %d for the cluster type %d\n", id,
                          static_cast<int>(Type));
            return id;
        }
    }
    return -1;
}

// Tools-queue mode keeps the log events from the host.
bool EventsUnavailable(const uvo_hw& Hw)
{
    if (Hw.tools_aq != 0) {
        KelDebugPrint(MASK_LOG, "Asynchronous FW log event reception unavailable for Tools AQ.\n");
        return true;
    }
    return false;
}

}  // namespace

KEL_STATUS _KelUvoSetFwLogConfiguration(KEL_ADAPTER_HANDLE Handle, const KEL_FW_LOG_CONFIGURATION* Configuration)
{
    KelDebugPrint(MASK_LOG, "Entering %s\n", "_KelUvoSetFwLogConfiguration");
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr || Configuration == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uvo_fwlog_cfg cfg{};
    cfg.options = static_cast<uint16_t>((Configuration->Transport == KEL_FW_LOG_TRANSPORT_EVENTS ? OPTION_AQ : 0) |
                                        (Configuration->UartEnabled != 0 ? OPTION_UART : 0) |
                                        (Configuration->Mode == 1 ? OPTION_FULL_CLEAR : 0));
    cfg.log_resolution = static_cast<uint16_t>(Configuration->Resolution);
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        return status;
    }
    for (uint32_t i = 0; i < KEL_FW_LOG_MODULES; i++) {
        cfg.module_entries[i].module_id = static_cast<uint16_t>(i);
        if (i != NO_FIRMWARE_MODULE && Configuration->Level[i] != KEL_FW_LOG_LEVEL_UNSET) {
            cfg.module_entries[i].log_level = static_cast<uint8_t>(std::min<uint32_t>(Configuration->Level[i], 0xFF));
        }
    }
    const int result = uvo_fwlog_set(&context->hw, &cfg);
    if (result != UVO_SUCCESS) {
        KelDebugPrint(MASK_LOG, "Failed to set FW log configuration: SC error 0x%X.\n", static_cast<unsigned>(result));
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    uvo_module_state& module = context->module;
    module.fwlog_transport = Configuration->Transport;
    module.fwlog_data_set = Configuration->DataSet;
    module.fwlog_mode = Configuration->Mode;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoGetFwLogConfiguration(KEL_ADAPTER_HANDLE Handle, KEL_FW_LOG_CONFIGURATION* Configuration)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr || Configuration == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        return status;
    }
    uvo_fwlog_cfg cfg{};
    const int result = uvo_fwlog_read_cfg(&context->hw, &cfg);
    if (result != UVO_SUCCESS) {
        KelDebugPrint(MASK_LOG, "Failed to obtain FW log configuration: SC error 0x%X.\n",
                      static_cast<unsigned>(result));
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    std::fill(std::begin(Configuration->Level), std::end(Configuration->Level), KEL_FW_LOG_LEVEL_UNSET);
    uint32_t count = 0;
    for (const uvo_fwlog_module_entry& entry : cfg.module_entries) {
        if (entry.module_id >= KEL_FW_LOG_MODULES) {
            KelDebugPrint(MASK_LOG, "Invalid FW log module\n");
        } else if (entry.module_id != NO_FIRMWARE_MODULE) {
            Configuration->Level[entry.module_id] = entry.log_level;
            count++;
        }
    }
    const uvo_module_state& module = context->module;
    Configuration->ReportedModules = count;
    Configuration->UartEnabled = (cfg.options & OPTION_UART) != 0 ? 1 : 0;
    Configuration->Resolution = cfg.log_resolution;
    Configuration->Transport = module.fwlog_transport;
    Configuration->DataSet = module.fwlog_data_set;
    Configuration->Mode = module.fwlog_mode;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoStartFwLogAcquisition(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_LOG, "Entering %s\n", "_KelUvoStartFwLogAcquisition");
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t transport = context->module.fwlog_transport;
    if (transport == KEL_FW_LOG_TRANSPORT_POLLING) {
        KelDebugPrint(MASK_LOG, "Polling mechanism is used - no need to register for FW logging.\n");
        return KEL_SUCCESS;
    }
    if (transport > KEL_FW_LOG_TRANSPORT_POLLING) {
        return KEL_INVALID_PARAMETER;
    }
    uvo_hw& hw = context->hw;
    if (EventsUnavailable(hw)) {
        return STATUS_NOT_IN_MODE;
    }
    int result = UVO_SUCCESS;
    for (uint32_t attempt = 1; attempt <= REGISTER_TRIES; attempt++) {
        result = uvo_fwlog_register(&hw);
        if (result == UVO_SUCCESS) {
            KelDebugPrint(MASK_LOG, "Successfully registered for FW logging.\n");
            return KEL_SUCCESS;
        }
        if (hw.adminq.last_send_status != AQ_RC_LOG_BUSY) {
            break;
        }
        KelDelayMilliseconds(REGISTER_PAUSE_MS);
        KelDebugPrint(MASK_LOG, "Failed to register for FW logging (attempt nr %d)\n", static_cast<int>(attempt));
    }
    KelDebugPrint(MASK_LOG, "Failed to register for FW logging: SC error 0x%X.\n", static_cast<unsigned>(result));
    return KEL_STATUS_UVO_AQ_FAILED;
}

KEL_STATUS _KelUvoStopFwLogAcquisition(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t transport = context->module.fwlog_transport;
    if (transport == KEL_FW_LOG_TRANSPORT_POLLING) {
        KelDebugPrint(MASK_LOG, "Polling mechanism is used - no need to unregister from FW logging.\n");
        return KEL_SUCCESS;
    }
    if (transport > KEL_FW_LOG_TRANSPORT_POLLING) {
        return KEL_INVALID_PARAMETER;
    }
    if (EventsUnavailable(context->hw)) {
        return STATUS_NOT_IN_MODE;
    }
    const int result = uvo_fwlog_unregister(&context->hw);
    if (result != UVO_SUCCESS) {
        KelDebugPrint(MASK_LOG, "Failed to unregister from FW logging: SC error 0x%X.\n", static_cast<unsigned>(result));
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    KelDebugPrint(MASK_LOG, "Successfully unregistered from FW logging.\n");
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoAcquireFwLogs(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint16_t* Size)
{
    KelDebugPrint(MASK_LOG, "Entering %s\n", "_KelUvoAcquireFwLogs");
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr || Buffer == nullptr || Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uvo_hw& hw = context->hw;
    const uvo_module_state& module = context->module;
    const bool dataSet = module.fwlog_data_set == 1;
    if (module.fwlog_transport == KEL_FW_LOG_TRANSPORT_POLLING) {
        UvoNvmFrame frame(Handle);
        KEL_STATUS status = frame.TakeToolsQueue();
        if (status != KEL_SUCCESS) {
            return status;
        }
        bool more = false;
        const int result = uvo_aq_fwlog_get_data(&hw, dataSet, Buffer, Size, &more);
        if (result != UVO_SUCCESS) {
            KelDebugPrint(MASK_LOG, "Failed to acquire FW log data: SC error 0x%X.\n", static_cast<unsigned>(result));
            return KEL_STATUS_UVO_AQ_FAILED;
        }
        KelDebugPrint(MASK_LOG, "FW log data obtained (%d bytes).%s\n", *Size, more ? " More data available." : "");
        return KEL_SUCCESS;
    }
    if (module.fwlog_transport > KEL_FW_LOG_TRANSPORT_POLLING) {
        return KEL_SUCCESS;
    }
    if (EventsUnavailable(hw)) {
        return STATUS_NOT_IN_MODE;
    }
    const uint16_t room = *Size;
    *Size = 0;
    std::vector<uint8_t> event(room);
    // The host's monotonic clock, which the library's own waits move on.
    const uint64_t deadline = KelGetTimeNanoseconds() + uint64_t{EVENT_WAIT_MS} * 1000000;
    while (KelGetTimeNanoseconds() < deadline) {
        uvo_rq_event_info info{};
        info.buf_capacity = room;
        info.event_buffer = event.data();
        uint16_t pending = 0;
        const int result = uvo_clean_rq_elem(&hw, &hw.adminq, &info, &pending);
        if (result == UVO_ERR_AQ_NO_WORK) {
            KelDelayMicroseconds(EVENT_POLL_US);
            continue;
        }
        if (result != UVO_SUCCESS) {
            KelDebugPrint(MASK_LOG, "Failed to obtain event form RQ: SC error 0x%X.\n", static_cast<unsigned>(result));
            return KEL_STATUS_UVO_AQ_FAILED;
        }
        if (info.desc.opcode == LOG_EVENT && ((info.desc.params.raw[0] & 1) != 0) == dataSet) {
            const uint16_t length = std::min(info.copied_len, room);
            std::memcpy(Buffer, event.data(), length);
            *Size = length;
            KelDebugPrint(MASK_LOG, "FW log event obtained (%d bytes of data).\n", length);
            return KEL_SUCCESS;
        }
    }
    KelDebugPrint(MASK_LOG, "FW log event acquisition timeout.\n");
    return STATUS_TIMEOUT;
}

KEL_STATUS _KelUvoResetFwLog(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_LOG, "Entering %s\n", "_KelUvoResetFwLog");
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_SUCCESS;
    }
    UvoNvmFrame frame(Handle);
    if (frame.TakeToolsQueue() != KEL_SUCCESS) {
        return KEL_SUCCESS;
    }
    const int result = uvo_aq_fwlog_clear(&context->hw, context->module.fwlog_data_set == 1);
    if (result != UVO_SUCCESS) {
        KelDebugPrint(MASK_LOG, "Failed to clear FW log: SC error 0x%X.\n", static_cast<unsigned>(result));
    }
    return KEL_SUCCESS;
}

// ============================================================================ debug dump

KEL_STATUS _KelUvoIsFwDebugDumpClusterAvailable(KEL_ADAPTER_HANDLE Handle, uint32_t ClusterType, bool* Available)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_LOG, "ERROR: Invalid adapter handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_STATUS status = KEL_SUCCESS;
    const int id = ClusterOf(Handle, ClusterType, &status);
    if (status == KEL_SUCCESS && Available != nullptr) {
        *Available = id >= 0;
    }
    return status;
}

KEL_STATUS _KelUvoInitializeFwDebugDump(KEL_ADAPTER_HANDLE Handle, uint32_t ClusterType)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_LOG, "ERROR: Invalid adapter handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_STATUS status = KEL_SUCCESS;
    const int id = ClusterOf(Handle, ClusterType, &status);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (id < 0) {
        KelDebugPrint(MASK_LOG, "Error: Couldn't find matching cluster ID for the cluster type %d\n",
                      static_cast<int>(ClusterType));
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    uvo_module_state& module = context->module;
    module.dump_cluster = static_cast<uint8_t>(id);
    module.dump_table = 0;
    module.dump_index = 0;
    module.dump_enabled = 1;
    KelDebugPrint(MASK_LOG, "Initialized debug dump for cluster id: %d\n", id);
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoGetFwDebugDumpClusterId(KEL_ADAPTER_HANDLE Handle, uint32_t ClusterType, uint32_t* ClusterId)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_LOG, "ERROR: Invalid adapter handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_STATUS status = KEL_SUCCESS;
    const int id = ClusterOf(Handle, ClusterType, &status);
    if (status != KEL_SUCCESS || ClusterId == nullptr || id < 0) {
        return KEL_INVALID_PARAMETER;
    }
    *ClusterId = static_cast<uint32_t>(id);
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoAcquireFwDebugDump(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length, bool* More,
                                     uint8_t* TableId, uint32_t* Index)
{
    KelDebugPrint(MASK_LOG, "Entering: %s\n", "_KelUvoAcquireFwDebugDump");
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_LOG, "Error: Invalid handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Buffer == nullptr || Length == nullptr || More == nullptr) {
        KelDebugPrint(MASK_LOG, "Error: Invalid parameter.\n");
        return KEL_INVALID_PARAMETER;
    }
    uvo_module_state& module = context->module;
    if (module.dump_enabled == 0) {
        KelDebugPrint(MASK_LOG, "Error: FW debug dump disabled (initialization required)\n");
        return STATUS_NOT_IN_MODE;
    }
    // Every way out but a chunk with more to come ends the dump.
    auto end = [&](KEL_STATUS Status) {
        module.dump_enabled = 0;
        return Status;
    };
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        return end(status);
    }
    uvo_hw& hw = context->hw;
    if (uvo_get_caps(&hw) != UVO_SUCCESS) {
        KelDebugPrint(MASK_LOG, "Error: Failed to get device capabilities.\n");
        return end(KEL_STATUS_UVO_AQ_FAILED);
    }
    const uint16_t marker = hw.dev_caps.common_cap.next_cluster_id_support != 0 ? TABLE_END_FULL : TABLE_END_SHORT;
    *More = false;
    uint16_t size = static_cast<uint16_t>(std::min<uint32_t>(*Length, UINT16_MAX));
    uint16_t nextCluster = 0;
    uint16_t nextTable = 0;
    uint32_t nextIndex = 0;
    if (uvo_aq_get_fw_dump_data(&hw, module.dump_cluster, module.dump_table, module.dump_index, Buffer, size, &size,
                                &nextCluster, &nextTable, &nextIndex, nullptr) != UVO_SUCCESS) {
        KelDebugPrint(MASK_LOG, "Debug dump AQ error: %X\n", hw.adminq.last_send_status);
        return end(KEL_STATUS_UVO_AQ_FAILED);
    }
    *Length = size;
    if (nextTable == module.dump_table && nextIndex == module.dump_index) {
        KelDebugPrint(MASK_LOG, "Error: Neither NextTableId nor NextIndex was incremented\n");
        return end(KEL_STATUS_UVO_AQ_FAILED);
    }
    if (nextTable == marker && nextIndex == INDEX_END) {
        KelDebugPrint(MASK_LOG, "Completed FW debug dump\n");
        end(KEL_SUCCESS);
    } else {
        *More = true;
        if (nextIndex == INDEX_END) {
            nextIndex = 0;
            if (nextTable == module.dump_table) {
                *More = false;
                KelDebugPrint(MASK_LOG, "Error: NextTableId was not incremented\n");
                return end(KEL_STATUS_UVO_AQ_FAILED);
            }
        }
    }
    module.dump_table = nextTable;
    module.dump_index = nextIndex;
    if (TableId != nullptr) {
        *TableId = static_cast<uint8_t>(nextTable);
    }
    if (Index != nullptr) {
        *Index = nextIndex;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoAcquireFullFwDebugDump(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length, bool* More,
                                         uint16_t* Cluster, uint16_t* Table, uint32_t* Index)
{
    if (Buffer == nullptr || Length == nullptr || More == nullptr || Cluster == nullptr || Table == nullptr ||
        Index == nullptr) {
        KelDebugPrint(MASK_LOG, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(0x200, "ERROR: Invalid adapter handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_LOG, "ERROR: Could not acquire Tools Q\n");
        return status;
    }
    uvo_hw& hw = context->hw;
    if (uvo_get_caps(&hw) != UVO_SUCCESS) {
        KelDebugPrint(MASK_LOG, "ERROR: Failed to get device capabilities.\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    if (hw.dev_caps.common_cap.next_cluster_id_support == 0) {
        KelDebugPrint(MASK_LOG, "Full FW Debug Dump is not supported by the FW.\n");
        return STATUS_NOT_IN_MODE;
    }
    *More = false;
    uint16_t size = static_cast<uint16_t>(std::min<uint32_t>(*Length, UINT16_MAX));
    uint16_t nextCluster = 0;
    uint16_t nextTable = 0;
    uint32_t nextIndex = 0;
    if (uvo_aq_get_fw_dump_data(&hw, static_cast<uint8_t>(*Cluster), *Table, *Index, Buffer, size, &size,
                                &nextCluster, &nextTable, &nextIndex, nullptr) != UVO_SUCCESS) {
        KelDebugPrint(MASK_LOG, "ERROR: Debug dump admin command failed with error: %X\n", hw.adminq.last_send_status);
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    *Length = size;
    if (nextCluster == *Cluster && nextTable == *Table && nextIndex == *Index) {
        KelDebugPrint(MASK_LOG, "ERROR: Neither NextClusterId, NextTableId nor NextLineIndex was incremented\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    if (nextIndex == INDEX_END && nextCluster == TABLE_END_FULL && nextTable == TABLE_END_FULL) {
        KelDebugPrint(MASK_LOG, "Completed FW debug dump\n");
    } else {
        *More = true;
    }
    if (nextIndex == INDEX_END) {
        nextIndex = 0;
        if (nextTable == *Table) {
            *More = false;
            KelDebugPrint(MASK_LOG, "ERROR: NextTableId was not incremented\n");
            return KEL_STATUS_UVO_AQ_FAILED;
        }
    }
    if (nextTable == TABLE_END_FULL) {
        nextTable = 0;
        if (nextCluster == *Cluster) {
            *More = false;
            KelDebugPrint(MASK_LOG, "ERROR: NextClusterId was not incremented\n");
            return KEL_STATUS_UVO_AQ_FAILED;
        }
    }
    if (nextCluster == TABLE_END_FULL) {
        nextCluster = 0;
    }
    *Cluster = nextCluster;
    *Table = nextTable;
    *Index = nextIndex;
    return KEL_SUCCESS;
}
