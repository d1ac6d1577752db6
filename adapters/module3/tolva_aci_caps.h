// The newest module-3 model's set-up of its operations and the commands and checks built
// on the ACI at bring-up: versions, PF context, receive disable, capability discovery
// with its parse tables, the firmware API check and the device-capability lookup.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_i.h"

// The PCI device ID of the FPGA platform, which takes no PHY command.
constexpr uint16_t TOLVA_DEV_ID_PESVO_NO_PHY = 0x57AC;
constexpr uint32_t TOLVA_ACI_CAPS_RECORD = 32;
// The records a 4096-byte answer can hold: a larger count from the firmware is not believed.
constexpr uint32_t TOLVA_ACI_CAPS_MAX_RECORDS = 4096 / TOLVA_ACI_CAPS_RECORD;

int32_t tolva_init_ops_Pesvo(tolva_hw* hw);
int32_t tolva_aci_get_fw_ver(tolva_hw* hw);
int32_t tolva_set_fw_drv_ver_Pesvo(tolva_hw* hw, uint8_t Major, uint8_t Minor, uint8_t Build, uint8_t SubBuild,
                                   uint16_t Length, const char* Text);
int32_t tolva_aci_set_pf_context(tolva_hw* hw, uint8_t Pf);
int32_t tolva_aci_list_caps(tolva_hw* hw, void* Buffer, uint16_t Size, uint32_t* Count, uint16_t Opcode);
int32_t tolva_aci_disable_rxen(tolva_hw* hw);
int32_t tolva_discover_dev_caps(tolva_hw* hw);
int32_t tolva_discover_func_caps(tolva_hw* hw);
int32_t tolva_discover_caps(tolva_hw* hw);
int32_t tolva_get_link_capabilities_Pesvo(tolva_hw* hw, uint32_t* Speed, bool* Autoneg);
void tolva_disable_rx_Pesvo(tolva_hw* hw);
bool tolva_read_fw_state_bit_Pesvo(tolva_hw* hw);

KEL_STATUS _KelTolvaCheckFwApiSupport(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelPesvoGetDeviceCapability(KEL_ADAPTER_HANDLE Handle, uint32_t CapabilityId, void* Record,
                                        uint32_t RecordSize);
KEL_STATUS _KelPesvoDiscoverCapabilities(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelPesvoGetFwVersionString(KEL_ADAPTER_HANDLE Handle, char* Version);
