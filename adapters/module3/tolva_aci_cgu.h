// The newest module-3 model's clock generation unit (CGU) and the PHY's recovered-clock
// outputs: the firmware's clock commands, the CGU input-pin names, and the module-layer
// slots built on them.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_i.h"
#include "kel/src/kelslotrecords.h"

constexpr uint16_t TOLVA_ACI_OPC_SET_PHY_REC_CLK_OUT = 0x0630;
constexpr uint16_t TOLVA_ACI_OPC_GET_PHY_REC_CLK_OUT = 0x0631;
constexpr uint16_t TOLVA_ACI_OPC_GET_CGU_ABILITIES = 0x0C61;
constexpr uint16_t TOLVA_ACI_OPC_SET_INPUT_PIN_CFG = 0x0C62;
constexpr uint16_t TOLVA_ACI_OPC_GET_INPUT_PIN_CFG = 0x0C63;
constexpr uint16_t TOLVA_ACI_OPC_SET_OUTPUT_PIN_CFG = 0x0C64;
constexpr uint16_t TOLVA_ACI_OPC_GET_OUTPUT_PIN_CFG = 0x0C65;
constexpr uint16_t TOLVA_ACI_OPC_GET_CGU_DPLL_STATUS = 0x0C66;
constexpr uint16_t TOLVA_ACI_OPC_SET_DPLL_CFG = 0x0C67;
constexpr uint16_t TOLVA_ACI_OPC_SET_CGU_REF_PRIO = 0x0C68;
constexpr uint16_t TOLVA_ACI_OPC_GET_CGU_REF_PRIO = 0x0C69;
constexpr uint16_t TOLVA_ACI_OPC_GET_CGU_INFO = 0x0C6A;
constexpr uint32_t TOLVA_CGU_ABILITIES_BYTES = 24;
constexpr uint32_t TOLVA_CGU_INPUT_PIN_BYTES = 16;

int32_t tolva_aci_set_phy_rec_clk_out(tolva_hw* hw, uint8_t Pin, bool Enable, uint32_t* Value);
int32_t tolva_aci_get_phy_rec_clk_out(tolva_hw* hw, uint8_t Pin, uint8_t* Port, uint8_t* Flags, uint32_t* Value);
int32_t tolva_aci_get_cgu_abilities(tolva_hw* hw, uint8_t Abilities[TOLVA_CGU_ABILITIES_BYTES]);
int32_t tolva_aci_set_input_pin_cfg(tolva_hw* hw, uint8_t Input, uint8_t Flags1, uint8_t Flags2, uint32_t Frequency,
                                    int32_t PhaseDelay);
// Descriptor bytes 16-31 of the answer.
int32_t tolva_aci_get_input_pin_cfg(tolva_hw* hw, uint8_t Answer[TOLVA_CGU_INPUT_PIN_BYTES], uint8_t Input);
int32_t tolva_aci_set_output_pin_cfg(tolva_hw* hw, uint8_t Output, uint8_t Flags, uint8_t Source, uint32_t Frequency,
                                     int32_t PhaseDelay);
int32_t tolva_aci_get_output_pin_cfg(tolva_hw* hw, uint8_t Output, uint8_t* Flags, uint8_t* Source,
                                     uint32_t* Frequency, uint32_t* PhaseDelay);
// The phase offset comes back divided by 1000, truncated toward zero.
int32_t tolva_aci_get_cgu_dpll_status(tolva_hw* hw, uint8_t Dpll, uint8_t* ReferenceState, uint16_t* DpllState,
                                      int64_t* PhaseOffset, uint8_t* Mode);
int32_t tolva_aci_set_dpll_cfg(tolva_hw* hw, uint8_t Dpll, uint8_t A, uint8_t B, uint32_t Value);
int32_t tolva_aci_set_cgu_ref_prio(tolva_hw* hw, uint8_t Dpll, uint8_t Reference, uint8_t Priority);
int32_t tolva_aci_get_cgu_ref_prio(tolva_hw* hw, uint8_t Dpll, uint8_t Reference, uint8_t* Priority);
int32_t tolva_aci_get_cgu_info(tolva_hw* hw, uint32_t* Id, uint32_t* Version, uint32_t* Chip);

// "invalid" for an index beyond the table.
const char* tolva_cgu_input_pin_name(uint32_t Index);

KEL_STATUS _KelPesvoIsCguConfigSupported(KEL_ADAPTER_HANDLE Handle, bool* Supported);
KEL_STATUS _KelPesvoGetPhyRecoveredClockOutput(KEL_ADAPTER_HANDLE Handle, uint32_t Pin, bool* Enabled);
KEL_STATUS _KelPesvoSetPhyRecoveredClockOutput(KEL_ADAPTER_HANDLE Handle, uint32_t Pin, bool Enable);
KEL_STATUS _KelPesvoGetCguAbilities(KEL_ADAPTER_HANDLE Handle, KEL_CGU_ABILITIES* Abilities);
KEL_STATUS _KelPesvoGetCguInfo(KEL_ADAPTER_HANDLE Handle, KEL_CGU_INFO* Information);
KEL_STATUS _KelPesvoGetCguInputConfig(KEL_ADAPTER_HANDLE Handle, uint32_t Input, KEL_CGU_INPUT_CONFIG* Configuration);
KEL_STATUS _KelPesvoSetCguInputConfig(KEL_ADAPTER_HANDLE Handle, uint32_t Input,
                                      const KEL_CGU_INPUT_CONFIG* Configuration);
KEL_STATUS _KelPesvoGetCguOutputConfig(KEL_ADAPTER_HANDLE Handle, uint32_t Output,
                                       KEL_CGU_OUTPUT_CONFIG* Configuration);
KEL_STATUS _KelPesvoSetCguOutputConfig(KEL_ADAPTER_HANDLE Handle, uint32_t Output,
                                       const KEL_CGU_OUTPUT_CONFIG* Configuration);
KEL_STATUS _KelPesvoSetCguOutputConfigEx(KEL_ADAPTER_HANDLE Handle, uint32_t Output,
                                         const KEL_CGU_OUTPUT_CONFIG* Configuration, uint32_t Flags);
KEL_STATUS _KelPesvoGetCguReferencePriority(KEL_ADAPTER_HANDLE Handle, uint32_t Dpll, uint32_t Reference,
                                            uint32_t* Priority);
KEL_STATUS _KelPesvoSetCguReferencePriority(KEL_ADAPTER_HANDLE Handle, uint32_t Dpll, uint32_t Reference,
                                            uint32_t Priority);
KEL_STATUS _KelPesvoGetCguDpllStatus(KEL_ADAPTER_HANDLE Handle, uint32_t Dpll, KEL_CGU_DPLL_STATUS* Status);
KEL_STATUS _KelPesvoGetCguInputName(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t Size, char* Name);
