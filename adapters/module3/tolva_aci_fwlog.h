// The newest module-3 model's firmware log and debug dump: the log configuration the
// hardware layer keeps and validates, the log commands (set, register, get, data, clear)
// and the debug-dump command, and the module-layer slots of both.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_i.h"

constexpr uint16_t TOLVA_ACI_OPC_GET_INTERNAL_DATA = 0xFF08;
constexpr uint16_t TOLVA_ACI_OPC_SET_FF20 = 0xFF20;
constexpr uint16_t TOLVA_ACI_OPC_FWLOG_CONFIG = 0xFF30;
constexpr uint16_t TOLVA_ACI_OPC_FWLOG_REGISTER = 0xFF31;
constexpr uint16_t TOLVA_ACI_OPC_FWLOG_QUERY = 0xFF32;
constexpr uint16_t TOLVA_ACI_OPC_FWLOG_EVENT = 0xFF33;
constexpr uint16_t TOLVA_ACI_OPC_FWLOG_GET_DATA = 0xFF34;
constexpr uint16_t TOLVA_ACI_OPC_FWLOG_CLEAR = 0xFF35;

// Options of a log configuration.
constexpr uint16_t TOLVA_FWLOG_OPTION_EVENTS = 0x1;
constexpr uint16_t TOLVA_FWLOG_OPTION_SECOND = 0x2;
constexpr uint16_t TOLVA_FWLOG_OPTION_REGISTERED = 0x8;

int32_t tolva_aci_get_internal_data(tolva_hw* hw, uint16_t Cluster, uint16_t Table, uint32_t Index, void* Buffer,
                                    uint16_t Size, uint16_t* Length, uint16_t* NextCluster, uint16_t* NextTable,
                                    uint32_t* NextIndex);
int32_t tolva_aci_set_ff20(tolva_hw* hw, uint8_t Value);
int32_t tolva_aci_fwlog_set(tolva_hw* hw, const tolva_fwlog_module_entry* Entries, uint16_t Count, uint16_t Options,
                            uint16_t Resolution);
int32_t tolva_aci_fwlog_get(tolva_hw* hw, tolva_fwlog_cfg* Config);
int32_t tolva_aci_fwlog_get_data(tolva_hw* hw, bool Stream, uint8_t* Buffer, uint16_t* Size, bool* More);

bool tolva_fwlog_valid_module_entries(const tolva_fwlog_module_entry* Entries, uint16_t Count);
bool tolva_fwlog_valid_cfg(const tolva_fwlog_cfg* Config);
void tolva_fwlog_set_support_ena(tolva_hw* hw);
bool tolva_fwlog_supported(const tolva_hw* hw);
int32_t tolva_fwlog_init(tolva_hw* hw, const tolva_fwlog_cfg* Config);
int32_t tolva_fwlog_set(tolva_hw* hw, const tolva_fwlog_cfg* Config);
int32_t tolva_fwlog_get(tolva_hw* hw, tolva_fwlog_cfg* Config);
int32_t tolva_fwlog_update_modules(tolva_hw* hw, const tolva_fwlog_module_entry* Entries, uint16_t Count);
int32_t tolva_fwlog_register(tolva_hw* hw);
int32_t tolva_fwlog_unregister(tolva_hw* hw);
int32_t tolva_fwlog_acquire(tolva_hw* hw, bool Stream, uint8_t* Buffer, uint16_t* Size, bool* More);
int32_t tolva_fwlog_clear(tolva_hw* hw, bool Stream);

KEL_STATUS _KelTolvaSetFwLogConfiguration(KEL_ADAPTER_HANDLE Handle, const KEL_FW_LOG_CONFIGURATION* Configuration);
KEL_STATUS _KelTolvaGetFwLogConfiguration(KEL_ADAPTER_HANDLE Handle, KEL_FW_LOG_CONFIGURATION* Configuration);
KEL_STATUS _KelTolvaAcquireFwLogs(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint16_t* Size);
KEL_STATUS _KelTolvaResetFwLog(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaStartFwLogAcquisition(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaStopFwLogAcquisition(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelPesvoAcquireFwDebugDump(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length, bool* More,
                                       uint8_t* TableId, uint32_t* Index);
KEL_STATUS _KelPesvoAcquireFullFwDebugDump(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length, bool* More,
                                           uint16_t* Cluster, uint16_t* Table, uint32_t* Index);
KEL_STATUS _KelPesvoInitializeFwDebugDump(KEL_ADAPTER_HANDLE Handle, uint32_t ClusterType);
KEL_STATUS _KelPesvoIsFwDebugDumpClusterAvailable(KEL_ADAPTER_HANDLE Handle, uint32_t ClusterType, bool* Available);
KEL_STATUS _KelPesvoGetFwDebugDumpClusterId(KEL_ADAPTER_HANDLE Handle, uint32_t ClusterType, uint32_t* ClusterId);
