// The newest module-3 model's firmware log and debug dump: the log commands and the
// shared-code log API with its validation (an unsupported log answers -45), the module
// layer's configuration, acquisition by polling or by events, clearing, registration,
// and the debug dump stepped by the module or driven by its caller. Every Tools-ACI hold
// is given back on every path.
#include "adapters/module3/tolva_aci_fwlog.h"

#include <algorithm>
#include <cstring>

#include "adapters/module3/tolva_aci.h"
#include "adapters/module3/tolva_aci_tools.h"
#include "adapters/module3/tolva_osdep.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelfwlog.h"

namespace {

constexpr uint32_t MASK_FW = 0x80000;
constexpr uint32_t MASK_ENTRY = 0x10000;
constexpr uint32_t MASK_DUMP = 0x200;
constexpr uint8_t MAX_MODULE_ID = 31;
constexpr uint8_t MAX_LOG_LEVEL = 4;
constexpr uint16_t MIN_RESOLUTION = 1;
constexpr uint16_t MAX_RESOLUTION = 128;
constexpr uint32_t NO_FIRMWARE_MODULE = 22;  // the module-layer index without a firmware module
constexpr uint16_t LAST_TABLE = 0xFFFF;
constexpr uint32_t LAST_INDEX = 0xFFFFFFFF;
constexpr uint32_t EVENT_WAIT_MS = 1000;
constexpr uint32_t EVENT_POLL_US = 100;
constexpr uint32_t REGISTER_ATTEMPTS = 3;
constexpr uint32_t REGISTER_BUSY_WAIT_MS = 500;
constexpr int32_t ACI_RC_AGAIN = 21;
constexpr uint32_t CLUSTER_TYPE_MAX = 17;
constexpr KEL_STATUS STATUS_LOG_EVENT_TIMEOUT = 0xC86A0004;

uint64_t NowMs() { return KelGetTimeNanoseconds() / 1000000; }

// The module-layer index of each firmware module: identity, but index 22 has none.
constexpr uint32_t ModuleIndexOf(uint32_t FirmwareModule) { return FirmwareModule; }

void Put16(tolva_aci_desc& Desc, uint32_t Byte, uint16_t Value) { std::memcpy(&Desc.params[Byte - 16], &Value, 2); }
uint16_t Get16(const tolva_aci_desc& Desc, uint32_t Byte)
{
    uint16_t value = 0;
    std::memcpy(&value, &Desc.params[Byte - 16], 2);
    return value;
}

bool ToolsInUse(const tolva_hw* hw) { return hw->aci.use_tools_aci == 1; }

struct DUMP_STEP {
    uint16_t Cluster, Table;
    uint32_t Index;
};

}  // namespace

// ======================================================================== commands

int32_t tolva_aci_get_internal_data(tolva_hw* hw, uint16_t Cluster, uint16_t Table, uint32_t Index, void* Buffer,
                                    uint16_t Size, uint16_t* Length, uint16_t* NextCluster, uint16_t* NextTable,
                                    uint32_t* NextIndex)
{
    if (Buffer == nullptr || Size == 0) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_GET_INTERNAL_DATA);
    Put16(desc, 16, Cluster);
    Put16(desc, 18, Table);
    tolva_aci_put32(desc, 20, Index);
    const int32_t status = tolva_aci_send_cmd(hw, &desc, Buffer, Size);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    if (Length != nullptr) {
        *Length = desc.datalen;
    }
    if (NextCluster != nullptr) {
        *NextCluster = Get16(desc, 16);
    }
    if (NextTable != nullptr) {
        *NextTable = Get16(desc, 18);
    }
    if (NextIndex != nullptr) {
        *NextIndex = tolva_aci_get32(desc, 20);
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_aci_set_ff20(tolva_hw* hw, uint8_t Value)
{
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_SET_FF20);
    tolva_aci_byte(desc, 16) = Value;
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

int32_t tolva_aci_fwlog_set(tolva_hw* hw, const tolva_fwlog_module_entry* Entries, uint16_t Count, uint16_t Options,
                            uint16_t Resolution)
{
    if (Entries == nullptr || Count == 0 || Count > TOLVA_FWLOG_MODULES) {
        return TOLVA_ERR_PARAM;
    }
    uint8_t data[TOLVA_FWLOG_MODULES * 4] = {};
    for (uint16_t i = 0; i < Count; i++) {
        std::memcpy(&data[i * 4], &Entries[i].module_id, 2);
        data[i * 4 + 2] = Entries[i].log_level;
    }
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_FWLOG_CONFIG);
    desc.flags |= TOLVA_ACI_FLAG_RD;
    tolva_aci_byte(desc, 16) = static_cast<uint8_t>(0x08 | ((Options & TOLVA_FWLOG_OPTION_EVENTS) != 0 ? 0x02 : 0) |
                                                    ((Options & TOLVA_FWLOG_OPTION_SECOND) != 0 ? 0x01 : 0));
    Put16(desc, 20, Resolution);
    Put16(desc, 22, Count);
    return tolva_aci_send_cmd(hw, &desc, data, static_cast<uint16_t>(Count * 4));
}

int32_t tolva_aci_fwlog_get(tolva_hw* hw, tolva_fwlog_cfg* Config)
{
    *Config = tolva_fwlog_cfg{};
    auto* bytes = static_cast<uint8_t*>(KEL_ALLOCATE(TOLVA_ACI_MAX_BUFFER));
    if (bytes == nullptr) {
        return TOLVA_ERR_NO_MEMORY;
    }
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_FWLOG_QUERY);
    tolva_aci_byte(desc, 16) = 0x04;
    const int32_t status = tolva_aci_send_cmd(hw, &desc, bytes, TOLVA_ACI_MAX_BUFFER);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Failed to get FW log configuration\n", __func__);
        KEL_FREE(bytes);
        return status;
    }
    uint16_t count = Get16(desc, 22);
    if (count < TOLVA_FWLOG_MODULES) {
        TOLVA_DEBUG("%s: FW returned less than the expected number of FW log module IDs\n", __func__);
    } else if (count > TOLVA_FWLOG_MODULES) {
        TOLVA_DEBUG("%s: FW returned more than expected number of FW log module IDs, setting module_id_cnt to "
                    "software expected max %u\n",
                    __func__, TOLVA_FWLOG_MODULES);
        count = TOLVA_FWLOG_MODULES;
    }
    const uint8_t flags = tolva_aci_byte(desc, 16);
    Config->log_resolution = Get16(desc, 20);
    Config->options = static_cast<uint16_t>(((flags & 0x2) != 0 ? TOLVA_FWLOG_OPTION_EVENTS : 0) |
                                            ((flags & 0x1) != 0 ? TOLVA_FWLOG_OPTION_SECOND : 0) |
                                            ((flags & 0x4) != 0 ? TOLVA_FWLOG_OPTION_REGISTERED : 0));
    for (uint16_t i = 0; i < count; i++) {
        std::memcpy(&Config->module_entries[i].module_id, &bytes[i * 4], 2);
        Config->module_entries[i].log_level = bytes[i * 4 + 2];
    }
    KEL_FREE(bytes);
    return TOLVA_SUCCESS;
}

int32_t tolva_aci_fwlog_get_data(tolva_hw* hw, bool Stream, uint8_t* Buffer, uint16_t* Size, bool* More)
{
    if (Buffer == nullptr || Size == nullptr || *Size == 0) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_FWLOG_GET_DATA);
    tolva_aci_byte(desc, 16) = Stream ? 1 : 0;
    const int32_t status = tolva_aci_send_cmd(hw, &desc, Buffer, *Size);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    *Size = desc.datalen;
    if (More != nullptr) {
        *More = (tolva_aci_byte(desc, 17) & 0x2) != 0;
    }
    return TOLVA_SUCCESS;
}

// ======================================================================== log API

bool tolva_fwlog_valid_module_entries(const tolva_fwlog_module_entry* Entries, uint16_t Count)
{
    if (Entries == nullptr) {
        TOLVA_DEBUG("%s: Null tolva_fwlog_module_entry array\n", __func__);
        return false;
    }
    if (Count == 0) {
        TOLVA_DEBUG("%s: num_entries must be non-zero\n", __func__);
        return false;
    }
    for (uint16_t i = 0; i < Count; i++) {
        if (Entries[i].module_id > MAX_MODULE_ID) {
            TOLVA_DEBUG("%s: Invalid module_id %u, max valid module_id is %u\n", __func__, Entries[i].module_id,
                        MAX_MODULE_ID);
            return false;
        }
        if (Entries[i].log_level > MAX_LOG_LEVEL) {
            TOLVA_DEBUG("%s: Invalid log_level %u, max valid log_level is %u\n", __func__, Entries[i].log_level,
                        MAX_LOG_LEVEL);
            return false;
        }
    }
    return true;
}

bool tolva_fwlog_valid_cfg(const tolva_fwlog_cfg* Config)
{
    if (Config == nullptr) {
        TOLVA_DEBUG("%s: Null tolva_fwlog_cfg\n", __func__);
        return false;
    }
    if (Config->log_resolution < MIN_RESOLUTION || Config->log_resolution > MAX_RESOLUTION) {
        TOLVA_DEBUG("%s: Unsupported log_resolution %u, must be between %u and %u\n", __func__,
                    Config->log_resolution, MIN_RESOLUTION, MAX_RESOLUTION);
        return false;
    }
    return tolva_fwlog_valid_module_entries(Config->module_entries, TOLVA_FWLOG_MODULES);
}

void tolva_fwlog_set_support_ena(tolva_hw* hw)
{
    hw->aci.fwlog_supported = 0;
    tolva_fwlog_cfg config{};
    const int32_t status = tolva_aci_fwlog_get(hw, &config);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: tolva_fwlog_get failed, FW logging is not supported on this version of FW, status %d\n",
                    __func__, status);
        return;
    }
    hw->aci.fwlog_supported = 1;
}

bool tolva_fwlog_supported(const tolva_hw* hw) { return hw->aci.fwlog_supported != 0; }

int32_t tolva_fwlog_init(tolva_hw* hw, const tolva_fwlog_cfg* Config)
{
    if (!tolva_fwlog_valid_cfg(Config)) {
        return TOLVA_ERR_PARAM;
    }
    hw->aci.link.fwlog_cfg = *Config;
    return TOLVA_SUCCESS;
}

int32_t tolva_fwlog_set(tolva_hw* hw, const tolva_fwlog_cfg* Config)
{
    if (!tolva_fwlog_supported(hw)) {
        return TOLVA_ERR_NOT_SUPPORTED;
    }
    if (!tolva_fwlog_valid_cfg(Config)) {
        return TOLVA_ERR_PARAM;
    }
    const int32_t status = tolva_aci_fwlog_set(hw, Config->module_entries, TOLVA_FWLOG_MODULES, Config->options,
                                               Config->log_resolution);
    if (status == TOLVA_SUCCESS) {
        hw->aci.link.fwlog_cfg = *Config;
    }
    return status;
}

int32_t tolva_fwlog_get(tolva_hw* hw, tolva_fwlog_cfg* Config)
{
    if (!tolva_fwlog_supported(hw)) {
        return TOLVA_ERR_NOT_SUPPORTED;
    }
    if (Config == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    const int32_t status = tolva_aci_fwlog_get(hw, Config);
    if (status == TOLVA_SUCCESS) {
        hw->aci.link.fwlog_cfg = *Config;
    }
    return status;
}

int32_t tolva_fwlog_update_modules(tolva_hw* hw, const tolva_fwlog_module_entry* Entries, uint16_t Count)
{
    if (!tolva_fwlog_supported(hw)) {
        return TOLVA_ERR_NOT_SUPPORTED;
    }
    if (Count > TOLVA_FWLOG_MODULES || !tolva_fwlog_valid_module_entries(Entries, Count)) {
        return TOLVA_ERR_PARAM;
    }
    tolva_fwlog_cfg current{};
    int32_t status = tolva_fwlog_get(hw, &current);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    status = tolva_aci_fwlog_set(hw, Entries, Count, current.options, current.log_resolution);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    for (tolva_fwlog_module_entry& kept : hw->aci.link.fwlog_cfg.module_entries) {
        for (uint16_t i = 0; i < Count; i++) {
            if (Entries[i].module_id == kept.module_id) {
                kept.log_level = Entries[i].log_level;
            }
        }
    }
    return TOLVA_SUCCESS;
}

namespace {

int32_t SendRegister(tolva_hw* hw, bool Register)
{
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_FWLOG_REGISTER);
    tolva_aci_byte(desc, 16) = Register ? 1 : 0;
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

int32_t SendStreamCommand(tolva_hw* hw, uint16_t Opcode, bool Stream)
{
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, Opcode);
    tolva_aci_byte(desc, 16) = Stream ? 1 : 0;
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

}  // namespace

int32_t tolva_fwlog_register(tolva_hw* hw)
{
    if (!tolva_fwlog_supported(hw)) {
        return TOLVA_ERR_NOT_SUPPORTED;
    }
    const int32_t status = SendRegister(hw, true);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Failed to register for firmware logging events over ARQ\n", __func__);
        return status;
    }
    hw->aci.link.fwlog_cfg.options |= TOLVA_FWLOG_OPTION_REGISTERED;
    return TOLVA_SUCCESS;
}

int32_t tolva_fwlog_unregister(tolva_hw* hw)
{
    if (!tolva_fwlog_supported(hw)) {
        return TOLVA_ERR_NOT_SUPPORTED;
    }
    const int32_t status = SendRegister(hw, false);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Failed to unregister from firmware logging events over ARQ\n", __func__);
        return status;
    }
    hw->aci.link.fwlog_cfg.options &= static_cast<uint16_t>(~TOLVA_FWLOG_OPTION_REGISTERED);
    return TOLVA_SUCCESS;
}

int32_t tolva_fwlog_acquire(tolva_hw* hw, bool Stream, uint8_t* Buffer, uint16_t* Size, bool* More)
{
    if (!tolva_fwlog_supported(hw)) {
        return TOLVA_ERR_NOT_SUPPORTED;
    }
    const int32_t status = tolva_aci_fwlog_get_data(hw, Stream, Buffer, Size, More);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Failed to obtain FW logs over ACI\n", __func__);
    }
    return status;
}

int32_t tolva_fwlog_clear(tolva_hw* hw, bool Stream)
{
    if (!tolva_fwlog_supported(hw)) {
        return TOLVA_ERR_NOT_SUPPORTED;
    }
    const int32_t status = SendStreamCommand(hw, TOLVA_ACI_OPC_FWLOG_CLEAR, Stream);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Failed to clear FW log over ACI\n", __func__);
    }
    return status;
}

// ======================================================================== module layer

namespace {

KEL_TOLVA_INTERFACE* ContextOf(KEL_ADAPTER_HANDLE Handle) { return _KelTolvaGetInterface(Handle); }

bool SecondStream(const KEL_TOLVA_INTERFACE& Context) { return Context.FwLogSelector == 1; }

// A 16-bit size bounded buffer for one event, freed on every path.
class EVENT_BUFFER {
public:
    explicit EVENT_BUFFER(uint16_t Size) : Bytes_(static_cast<uint8_t*>(KEL_ALLOCATE(Size == 0 ? 1 : Size))) {}
    ~EVENT_BUFFER() { KEL_FREE(Bytes_); }
    EVENT_BUFFER(const EVENT_BUFFER&) = delete;
    EVENT_BUFFER& operator=(const EVENT_BUFFER&) = delete;
    uint8_t* Bytes() const { return Bytes_; }

private:
    uint8_t* Bytes_;
};

KEL_STATUS AcquireLogEvent(tolva_hw& hw, bool Stream, uint8_t* Buffer, uint16_t* Size)
{
    const uint16_t room = *Size;
    *Size = 0;
    EVENT_BUFFER event(room);
    if (event.Bytes() == nullptr) {
        KelDebugPrint(MASK_FW, "Failed to allocate event buffer\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    const uint64_t end = NowMs() + EVENT_WAIT_MS;
    while (NowMs() < end) {
        tolva_aci_event received{};
        received.msg_buf = event.Bytes();
        received.buf_len = room;
        const int32_t status = tolva_aci_get_event(&hw, &received, nullptr);
        if (status == TOLVA_ERR_ACI_NO_EVENTS) {
            tolva_usec_delay(EVENT_POLL_US);
            continue;
        }
        if (status != TOLVA_SUCCESS) {
            KelDebugPrint(MASK_FW, "Failed to obtain event: SC error 0x%X.\n", static_cast<uint32_t>(status));
            return KEL_STATUS_TOLVA_ACI_FAILED;
        }
        if (received.desc.opcode == TOLVA_ACI_OPC_FWLOG_EVENT && (received.desc.params[0] & 1u) == (Stream ? 1u : 0u)) {
            const uint16_t length = std::min(received.msg_len, room);
            std::memcpy(Buffer, event.Bytes(), length);
            *Size = received.msg_len;
            KelDebugPrint(MASK_FW, "FW log event obtained (%u bytes of data).\n", received.msg_len);
            return KEL_SUCCESS;
        }
    }
    KelDebugPrint(MASK_FW, "FW log event acquisition timeout.\n");
    return STATUS_LOG_EVENT_TIMEOUT;
}

}  // namespace

KEL_STATUS _KelTolvaSetFwLogConfiguration(KEL_ADAPTER_HANDLE Handle, const KEL_FW_LOG_CONFIGURATION* Configuration)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr || Configuration == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    tolva_fwlog_cfg config{};
    config.options = static_cast<uint16_t>((Configuration->Transport == KEL_FW_LOG_TRANSPORT_EVENTS ? TOLVA_FWLOG_OPTION_EVENTS : 0) |
                                           (Configuration->UartEnabled != 0 ? TOLVA_FWLOG_OPTION_SECOND : 0));
    config.log_resolution = static_cast<uint16_t>(Configuration->Resolution);
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    for (uint32_t j = 0; j < TOLVA_FWLOG_MODULES; j++) {
        config.module_entries[j].module_id = static_cast<uint16_t>(j);
        const uint32_t index = ModuleIndexOf(j);
        const uint32_t level = Configuration->Level[index];
        if (index != NO_FIRMWARE_MODULE && level != KEL_FW_LOG_LEVEL_UNSET) {
            config.module_entries[j].log_level = static_cast<uint8_t>(std::min<uint32_t>(level, 0xFF));
        }
    }
    const int32_t status = tolva_fwlog_set(&context->Hardware, &config);
    if (status != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_FW, "Failed to set FW log configuration: SC error 0x%X.\n", static_cast<uint32_t>(status));
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    context->FwLogReceptionMode = Configuration->Transport;
    context->FwLogSelector = Configuration->DataSet;
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaGetFwLogConfiguration(KEL_ADAPTER_HANDLE Handle, KEL_FW_LOG_CONFIGURATION* Configuration)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr || Configuration == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Configuration = KEL_FW_LOG_CONFIGURATION{};
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    tolva_fwlog_cfg config{};
    const int32_t status = tolva_fwlog_get(&context->Hardware, &config);
    if (status != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_FW, "Failed to obtain FW log configuration: SC error 0x%X.\n", static_cast<uint32_t>(status));
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    std::fill(std::begin(Configuration->Level), std::end(Configuration->Level), KEL_FW_LOG_LEVEL_UNSET);
    for (const tolva_fwlog_module_entry& entry : config.module_entries) {
        if (entry.module_id > MAX_MODULE_ID) {
            KelDebugPrint(MASK_FW, "Invalid FW log module\n");
            continue;
        }
        const uint32_t index = ModuleIndexOf(entry.module_id);
        if (index != NO_FIRMWARE_MODULE && index < KEL_FW_LOG_MODULES) {
            Configuration->Level[index] = entry.log_level;
            Configuration->ReportedModules++;
        }
    }
    Configuration->UartEnabled = (config.options & TOLVA_FWLOG_OPTION_SECOND) != 0 ? 1 : 0;
    Configuration->Resolution = config.log_resolution;
    Configuration->Transport = context->FwLogReceptionMode;
    Configuration->DataSet = context->FwLogSelector;
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaAcquireFwLogs(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint16_t* Size)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr || Buffer == nullptr || Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    tolva_hw& hw = context->Hardware;
    if (context->FwLogReceptionMode == KEL_FW_LOG_TRANSPORT_POLLING) {
        const PESVO_TOOLS_ACI_HOLD tools(Handle);
        if (tools.Status() != KEL_SUCCESS) {
            return tools.Status();
        }
        bool more = false;
        const int32_t status = tolva_fwlog_acquire(&hw, SecondStream(*context), Buffer, Size, &more);
        if (status != TOLVA_SUCCESS) {
            KelDebugPrint(MASK_FW, "Failed to acquire FW log data: SC error 0x%X.\n", static_cast<uint32_t>(status));
            return KEL_STATUS_TOLVA_ACI_FAILED;
        }
        KelDebugPrint(MASK_FW, "FW log data obtained (%d bytes).%s\n", *Size, more ? " More data available." : "");
        return KEL_SUCCESS;
    }
    if (context->FwLogReceptionMode != KEL_FW_LOG_TRANSPORT_EVENTS) {
        return KEL_SUCCESS;
    }
    if (ToolsInUse(&hw)) {
        KelDebugPrint(MASK_FW, "Asynchronous FW log event reception unavailable for Tools ACI.\n");
        return KEL_STATUS_TOLVA_FEATURE_NOT_ENABLED;
    }
    return AcquireLogEvent(hw, SecondStream(*context), Buffer, Size);
}

KEL_STATUS _KelTolvaResetFwLog(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return KEL_SUCCESS;
    }
    const int32_t status = tolva_fwlog_clear(&context->Hardware, SecondStream(*context));
    if (status != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_FW, "Failed to clear FW log: SC error 0x%X.\n", static_cast<uint32_t>(status));
    }
    return KEL_SUCCESS;
}

namespace {

// The checks registration and its end share: polling needs neither, the Tools ACI
// carries no events. Null when the caller goes on.
const KEL_STATUS* RegistrationRefused(KEL_TOLVA_INTERFACE& Context, const char* PollingMessage, KEL_STATUS* Result)
{
    if (Context.FwLogReceptionMode == KEL_FW_LOG_TRANSPORT_POLLING) {
        KelDebugPrint(MASK_FW, "%s", PollingMessage);
        *Result = KEL_SUCCESS;
        return Result;
    }
    if (Context.FwLogReceptionMode != KEL_FW_LOG_TRANSPORT_EVENTS) {
        *Result = KEL_INVALID_PARAMETER;
        return Result;
    }
    if (ToolsInUse(&Context.Hardware)) {
        KelDebugPrint(MASK_FW, "Asynchronous FW log event reception unavailable for Tools ACI.\n");
        *Result = KEL_STATUS_TOLVA_FEATURE_NOT_ENABLED;
        return Result;
    }
    return nullptr;
}

}  // namespace

KEL_STATUS _KelTolvaStartFwLogAcquisition(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS result = KEL_SUCCESS;
    if (RegistrationRefused(*context, "Polling mechanism is used - no need to register for FW logging.\n", &result)) {
        return result;
    }
    int32_t status = TOLVA_SUCCESS;
    for (uint32_t attempt = 1; attempt <= REGISTER_ATTEMPTS; attempt++) {
        status = tolva_fwlog_register(&context->Hardware);
        if (status == TOLVA_SUCCESS) {
            KelDebugPrint(MASK_FW, "Successfully registered for FW logging.\n");
            return KEL_SUCCESS;
        }
        if (context->Hardware.aci.last_status != ACI_RC_AGAIN) {
            break;
        }
        tolva_msec_delay(REGISTER_BUSY_WAIT_MS);
        KelDebugPrint(MASK_FW, "Failed to register for FW logging (attempt nr %u)\n", attempt);
    }
    KelDebugPrint(MASK_FW, "Failed to register for FW logging: SC error 0x%X.\n", static_cast<uint32_t>(status));
    return KEL_STATUS_TOLVA_ACI_FAILED;
}

KEL_STATUS _KelTolvaStopFwLogAcquisition(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS result = KEL_SUCCESS;
    if (RegistrationRefused(*context, "Polling mechanism is used - no need to unregister from FW logging.\n",
                            &result)) {
        return result;
    }
    const int32_t status = tolva_fwlog_unregister(&context->Hardware);
    if (status != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_FW, "Failed to unregister from FW logging: SC error 0x%X.\n", static_cast<uint32_t>(status));
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    KelDebugPrint(MASK_FW, "Successfully unregistered from FW logging.\n");
    return KEL_SUCCESS;
}

// ======================================================================== debug dump

KEL_STATUS _KelPesvoAcquireFwDebugDump(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length, bool* More,
                                       uint8_t* TableId, uint32_t* Index)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr || Buffer == nullptr || Length == nullptr || More == nullptr) {
        KelDebugPrint(MASK_FW, "Error: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    if (context->DebugDumpInitialized == 0) {
        KelDebugPrint(MASK_FW, "Error: FW debug dump disabled (initialization required)\n");
        return KEL_STATUS_TOLVA_FEATURE_NOT_ENABLED;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        KelDebugPrint(MASK_FW, "ERROR: Could not acquire Tools ACI\n");
        context->DebugDumpInitialized = 0;
        return KEL_STATUS_TOLVA_FEATURE_NOT_ENABLED;
    }
    *More = false;
    const uint16_t table = context->DebugDumpState;
    const uint32_t index = context->DebugDumpIndex;
    uint16_t got = 0;
    uint16_t nextTable = 0;
    uint32_t nextIndex = 0;
    auto fail = [&](KEL_STATUS Status) {
        *More = false;
        context->DebugDumpInitialized = 0;
        return Status;
    };
    tolva_hw& hw = context->Hardware;
    const auto size = static_cast<uint16_t>(std::min<uint32_t>(*Length, TOLVA_ACI_MAX_BUFFER));
    if (tolva_aci_get_internal_data(&hw, context->DebugDumpClusterId, table, index, Buffer, size, &got, nullptr,
                                    &nextTable, &nextIndex) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_FW, "Debug dump ACI error: %X\n", static_cast<uint32_t>(hw.aci.last_status));
        return fail(KEL_STATUS_TOLVA_ACI_FAILED);
    }
    *Length = got;
    if (nextTable == table && nextIndex == index) {
        KelDebugPrint(MASK_FW, "Error: Neither NextTableId nor NextIndex was incremented\n");
        return fail(KEL_STATUS_TOLVA_ACI_FAILED);
    }
    if (nextIndex == LAST_INDEX && nextTable == LAST_TABLE) {
        KelDebugPrint(MASK_FW, "Completed FW debug dump\n");
    } else {
        *More = true;
    }
    if (nextIndex == LAST_INDEX && nextTable != LAST_TABLE) {
        if (nextTable == table) {
            KelDebugPrint(MASK_FW, "Error: NextTableId was not incremented\n");
            return fail(KEL_STATUS_TOLVA_ACI_FAILED);
        }
        nextIndex = 0;
    }
    context->DebugDumpState = nextTable;
    context->DebugDumpIndex = nextIndex;
    if (TableId != nullptr) {
        *TableId = static_cast<uint8_t>(nextTable);
    }
    if (Index != nullptr) {
        *Index = nextIndex;
    }
    if (!*More) {
        context->DebugDumpInitialized = 0;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoAcquireFullFwDebugDump(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length, bool* More,
                                           uint16_t* Cluster, uint16_t* Table, uint32_t* Index)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_FW, "ERROR: Invalid adapter handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Buffer == nullptr || Length == nullptr || More == nullptr || Cluster == nullptr || Table == nullptr ||
        Index == nullptr) {
        KelDebugPrint(MASK_FW, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        KelDebugPrint(MASK_FW, "ERROR: Could not acquire Tools ACI\n");
        return tools.Status();
    }
    *More = false;
    tolva_hw& hw = context->Hardware;
    const DUMP_STEP sent{*Cluster, *Table, *Index};
    DUMP_STEP next{};
    uint16_t got = 0;
    const auto size = static_cast<uint16_t>(std::min<uint32_t>(*Length, TOLVA_ACI_MAX_BUFFER));
    if (tolva_aci_get_internal_data(&hw, sent.Cluster, sent.Table, sent.Index, Buffer, size, &got, &next.Cluster,
                                    &next.Table, &next.Index) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_FW, "ERROR: Debug dump admin command failed with error: %X\n",
                      static_cast<uint32_t>(hw.aci.last_status));
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    *Length = got;
    if (next.Cluster == sent.Cluster && next.Table == sent.Table && next.Index == sent.Index) {
        KelDebugPrint(MASK_FW, "ERROR: Neither NextClusterId, NextTableId nor NextLineIndex was incremented\n");
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    if (next.Index == LAST_INDEX && next.Cluster == LAST_TABLE && next.Table == LAST_TABLE) {
        KelDebugPrint(MASK_FW, "Completed FW debug dump\n");
    } else {
        *More = true;
    }
    if (next.Index == LAST_INDEX) {
        next.Index = 0;
        if (next.Table == sent.Table) {
            *More = false;
            KelDebugPrint(MASK_FW, "ERROR: NextTableId was not incremented\n");
            return KEL_STATUS_TOLVA_ACI_FAILED;
        }
    }
    if (next.Table == LAST_TABLE) {
        next.Table = 0;
        if (next.Cluster == sent.Cluster) {
            *More = false;
            KelDebugPrint(MASK_FW, "ERROR: NextClusterId was not incremented\n");
            return KEL_STATUS_TOLVA_ACI_FAILED;
        }
    }
    if (next.Cluster == LAST_TABLE) {
        next.Cluster = 0;
    }
    *Cluster = next.Cluster;
    *Table = next.Table;
    *Index = next.Index;
    return KEL_SUCCESS;
}

namespace {

// Cluster types the firmware dumps and their cluster IDs.
bool ClusterIdOf(uint32_t Type, uint8_t* Id)
{
    if (Type == 13 || Type == 16) {
        *Id = Type == 13 ? 0 : 1;
        return true;
    }
    return false;
}

}  // namespace

KEL_STATUS _KelPesvoInitializeFwDebugDump(KEL_ADAPTER_HANDLE Handle, uint32_t ClusterType)
{
    KelDebugPrint(MASK_ENTRY, "Entering: %s\n", __func__);
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_DUMP, "Error: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (ClusterType > CLUSTER_TYPE_MAX) {
        KelDebugPrint(MASK_FW, "Error: Cluster parameter value out of range\n");
        return KEL_INVALID_PARAMETER;
    }
    uint8_t id = 0;
    if (!ClusterIdOf(ClusterType, &id)) {
        KelDebugPrint(MASK_FW, "Error: Couldn't find matching cluster ID for the cluster type %d\n", ClusterType);
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    KelDebugPrint(MASK_FW, "Found the matching cluster ID %d for the cluster type %d\n", id, ClusterType);
    context->DebugDumpClusterId = id;
    context->DebugDumpState = 0;
    context->DebugDumpIndex = 0;
    context->DebugDumpInitialized = 1;
    KelDebugPrint(MASK_FW, "Initialized debug dump for cluster id: %d\n", id);
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoIsFwDebugDumpClusterAvailable(KEL_ADAPTER_HANDLE Handle, uint32_t ClusterType, bool* Available)
{
    if (ContextOf(Handle) == nullptr || Available == nullptr) {
        KelDebugPrint(MASK_DUMP, "Error: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    if (ClusterType > CLUSTER_TYPE_MAX) {
        KelDebugPrint(MASK_FW, "Error: Cluster parameter value out of range\n");
        return KEL_INVALID_PARAMETER;
    }
    uint8_t id = 0;
    *Available = ClusterIdOf(ClusterType, &id);
    if (*Available) {
        KelDebugPrint(MASK_FW, "Found the matching cluster ID %d for the cluster type %d\n", id, ClusterType);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoGetFwDebugDumpClusterId(KEL_ADAPTER_HANDLE Handle, uint32_t ClusterType, uint32_t* ClusterId)
{
    uint8_t id = 0;
    if (ContextOf(Handle) == nullptr || ClusterId == nullptr || !ClusterIdOf(ClusterType, &id)) {
        return KEL_INVALID_PARAMETER;
    }
    *ClusterId = id;
    return KEL_SUCCESS;
}
