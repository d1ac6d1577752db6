// The newest module-3 model's clock generation unit and recovered clocks: the clock
// commands of the hardware layer, the input-pin names, and the module-layer slots, each
// one frame (handle, output, Tools ACI, the command, release). The output record keeps
// the phase delay in the field right after the frequency, for reading and writing alike.
#include "adapters/module3/tolva_aci_cgu.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "adapters/module3/tolva_aci.h"
#include "adapters/module3/tolva_aci_netlist.h"
#include "adapters/module3/tolva_aci_tools.h"
#include "adapters/module3/tolva_aci_tools_scope.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelclock.h"

namespace {

constexpr uint32_t MASK_CGU = 0x80000;
constexpr uint32_t MASK_CGU_ERROR = 0x800000;
constexpr uint8_t PORT_ANY = 0xFF;
constexpr uint8_t SET_FREQUENCY = 0x40;
constexpr uint8_t SET_PHASE_DELAY = 0x80;
constexpr uint8_t INPUT_ESYNC = 0x20;        // byte 28 bit 5
constexpr uint8_t INPUT_SECOND_FLAG = 0x40;  // byte 28 bit 6
constexpr uint32_t OUTPUT_ALWAYS = 0x1C;
constexpr uint8_t SOURCE_MASK = 0x1F;
constexpr uint8_t INPUT_STATUS_INVALID = 0x1E;
constexpr int64_t PHASE_UNITS = 1000;

constexpr const char* INPUT_PIN_NAMES[] = {"Qxa-SDP16", "Qxa-SDP20", "P0-RCLK", "P1-RCLK",   "N/C",
                                           "N/C",       "U.FL1",     "U.FL2",   "GNSS-1PPS", "OCXO"};

uint16_t Get16(const tolva_aci_desc& Desc, uint32_t Byte)
{
    return static_cast<uint16_t>(Desc.params[Byte - 16] | Desc.params[Byte - 15] << 8);
}

tolva_aci_desc Command(uint16_t Opcode, uint8_t Index)
{
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, Opcode);
    tolva_aci_byte(desc, 16) = Index;
    return desc;
}

// The frame of every slot: the handle (0xC86A2001), the output (its text, 1), the Tools
// ACI (the acquire's status), then Work on the hardware layer with the interface held.
template <typename Work>
KEL_STATUS WithToolsAci(KEL_ADAPTER_HANDLE Handle, bool OutputMissing, const char* MissingText, Work&& Do,
                        const char* AcquireText = "ERROR: Could not acquire Tools ACI\n")
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_CGU, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (OutputMissing || context == nullptr) {
        KelDebugPrint(MASK_CGU, "%s", MissingText);
        return KEL_INVALID_PARAMETER;
    }
    const PESVO_TOOLS_ACI_SCOPE tools(Handle, AcquireText);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    return Do(context->Hardware);
}

// A clock-unit command in the frame: a failed command logs Failure and gives 0xC86A0A02.
template <typename Work>
KEL_STATUS CguCommand(KEL_ADAPTER_HANDLE Handle, bool OutputMissing, const char* MissingText, const char* Failure,
                      Work&& Do, const char* AcquireText = "ERROR: Could not acquire Tools ACI\n")
{
    return WithToolsAci(
        Handle, OutputMissing, MissingText,
        [&](tolva_hw& Hw) {
            if (Do(Hw) != TOLVA_SUCCESS) {
                KelDebugPrint(MASK_CGU_ERROR, "%s", Failure);
                return KEL_STATUS_TOLVA_ACI_FAILED;
            }
            return KEL_SUCCESS;
        },
        AcquireText);
}

const char* InputStatusText(uint8_t Status)
{
    return Status == 0 ? "valid" : Status == INPUT_STATUS_INVALID ? "invalid" : "validating";
}

}  // namespace

// ======================================================================== commands

int32_t tolva_aci_set_phy_rec_clk_out(tolva_hw* hw, uint8_t Pin, bool Enable, uint32_t* Value)
{
    if (Value == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_SET_PHY_REC_CLK_OUT, Pin);
    tolva_aci_byte(desc, 17) = PORT_ANY;
    tolva_aci_byte(desc, 18) = Enable ? 1 : 0;
    tolva_aci_put32(desc, 20, *Value);
    const int32_t status = tolva_aci_send_cmd(hw, &desc, nullptr, 0);
    if (status == TOLVA_SUCCESS) {
        *Value = tolva_aci_get32(desc, 20);
    }
    return status;
}

int32_t tolva_aci_get_phy_rec_clk_out(tolva_hw* hw, uint8_t Pin, uint8_t* Port, uint8_t* Flags, uint32_t* Value)
{
    if (Port == nullptr || Flags == nullptr || Value == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_GET_PHY_REC_CLK_OUT, Pin);
    tolva_aci_byte(desc, 17) = *Port;
    const int32_t status = tolva_aci_send_cmd(hw, &desc, nullptr, 0);
    if (status == TOLVA_SUCCESS) {
        *Port = tolva_aci_byte(desc, 17);
        *Flags = tolva_aci_byte(desc, 18);
        *Value = tolva_aci_get32(desc, 20);
    }
    return status;
}

int32_t tolva_aci_get_cgu_abilities(tolva_hw* hw, uint8_t Abilities[TOLVA_CGU_ABILITIES_BYTES])
{
    if (Abilities == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_GET_CGU_ABILITIES);
    return tolva_aci_send_cmd(hw, &desc, Abilities, TOLVA_CGU_ABILITIES_BYTES);
}

int32_t tolva_aci_set_input_pin_cfg(tolva_hw* hw, uint8_t Input, uint8_t Flags1, uint8_t Flags2, uint32_t Frequency,
                                    int32_t PhaseDelay)
{
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_SET_INPUT_PIN_CFG, Input);
    tolva_aci_byte(desc, 17) = Flags1;
    tolva_aci_byte(desc, 18) = Flags2;
    tolva_aci_put32(desc, 20, Frequency);
    tolva_aci_put32(desc, 24, static_cast<uint32_t>(PhaseDelay));
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

int32_t tolva_aci_get_input_pin_cfg(tolva_hw* hw, uint8_t Answer[TOLVA_CGU_INPUT_PIN_BYTES], uint8_t Input)
{
    if (Answer == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_GET_INPUT_PIN_CFG, Input);
    const int32_t status = tolva_aci_send_cmd(hw, &desc, nullptr, 0);
    if (status == TOLVA_SUCCESS) {
        std::memcpy(Answer, desc.params, TOLVA_CGU_INPUT_PIN_BYTES);
    }
    return status;
}

int32_t tolva_aci_set_output_pin_cfg(tolva_hw* hw, uint8_t Output, uint8_t Flags, uint8_t Source, uint32_t Frequency,
                                     int32_t PhaseDelay)
{
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_SET_OUTPUT_PIN_CFG, Output);
    tolva_aci_byte(desc, 17) = Flags;
    tolva_aci_byte(desc, 18) = Source;
    tolva_aci_put32(desc, 20, Frequency);
    tolva_aci_put32(desc, 24, static_cast<uint32_t>(PhaseDelay));
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

int32_t tolva_aci_get_output_pin_cfg(tolva_hw* hw, uint8_t Output, uint8_t* Flags, uint8_t* Source,
                                     uint32_t* Frequency, uint32_t* PhaseDelay)
{
    if (Flags == nullptr || Source == nullptr || Frequency == nullptr || PhaseDelay == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_GET_OUTPUT_PIN_CFG, Output);
    const int32_t status = tolva_aci_send_cmd(hw, &desc, nullptr, 0);
    if (status == TOLVA_SUCCESS) {
        *Flags = tolva_aci_byte(desc, 17);
        *Source = tolva_aci_byte(desc, 18);
        *Frequency = tolva_aci_get32(desc, 20);
        *PhaseDelay = tolva_aci_get32(desc, 24);
    }
    return status;
}

int32_t tolva_aci_get_cgu_dpll_status(tolva_hw* hw, uint8_t Dpll, uint8_t* ReferenceState, uint16_t* DpllState,
                                      int64_t* PhaseOffset, uint8_t* Mode)
{
    if (ReferenceState == nullptr || DpllState == nullptr || PhaseOffset == nullptr || Mode == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_GET_CGU_DPLL_STATUS, Dpll);
    const int32_t status = tolva_aci_send_cmd(hw, &desc, nullptr, 0);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    *ReferenceState = tolva_aci_byte(desc, 17);
    *DpllState = Get16(desc, 18);
    // 48 bits: 47:32 from bytes 20-21, 31:0 from bytes 24-27, sign-extended from bit 47.
    const uint64_t raw = uint64_t{Get16(desc, 20)} << 32 | tolva_aci_get32(desc, 24);
    const int64_t offset = static_cast<int64_t>(raw << 16) >> 16;
    *PhaseOffset = offset / PHASE_UNITS;
    *Mode = tolva_aci_byte(desc, 28);
    return TOLVA_SUCCESS;
}

int32_t tolva_aci_set_dpll_cfg(tolva_hw* hw, uint8_t Dpll, uint8_t A, uint8_t B, uint32_t Value)
{
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_SET_DPLL_CFG, Dpll);
    tolva_aci_byte(desc, 17) = A;
    tolva_aci_byte(desc, 19) = B;
    tolva_aci_put32(desc, 28, Value);
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

int32_t tolva_aci_set_cgu_ref_prio(tolva_hw* hw, uint8_t Dpll, uint8_t Reference, uint8_t Priority)
{
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_SET_CGU_REF_PRIO, Dpll);
    tolva_aci_byte(desc, 17) = Reference;
    tolva_aci_byte(desc, 18) = Priority;
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

int32_t tolva_aci_get_cgu_ref_prio(tolva_hw* hw, uint8_t Dpll, uint8_t Reference, uint8_t* Priority)
{
    if (Priority == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_GET_CGU_REF_PRIO, Dpll);
    tolva_aci_byte(desc, 17) = Reference;
    const int32_t status = tolva_aci_send_cmd(hw, &desc, nullptr, 0);
    if (status == TOLVA_SUCCESS) {
        *Priority = tolva_aci_byte(desc, 18);
    }
    return status;
}

int32_t tolva_aci_get_cgu_info(tolva_hw* hw, uint32_t* Id, uint32_t* Version, uint32_t* Chip)
{
    if (Id == nullptr || Version == nullptr || Chip == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_GET_CGU_INFO);
    const int32_t status = tolva_aci_send_cmd(hw, &desc, nullptr, 0);
    if (status == TOLVA_SUCCESS) {
        *Id = tolva_aci_get32(desc, 16);
        *Version = tolva_aci_get32(desc, 20);
        *Chip = tolva_aci_get32(desc, 24);
    }
    return status;
}

const char* tolva_cgu_input_pin_name(uint32_t Index)
{
    return Index < std::size(INPUT_PIN_NAMES) ? INPUT_PIN_NAMES[Index] : "invalid";
}

// ======================================================================== module layer

KEL_STATUS _KelPesvoIsCguConfigSupported(KEL_ADAPTER_HANDLE Handle, bool* Supported)
{
    return WithToolsAci(Handle, Supported == nullptr, "ERROR: Invalid parameter\n", [&](tolva_hw& Hw) {
        *Supported = tolva_cgu_in_netlist(&Hw);
        return KEL_SUCCESS;
    });
}

KEL_STATUS _KelPesvoGetPhyRecoveredClockOutput(KEL_ADAPTER_HANDLE Handle, uint32_t Pin, bool* Enabled)
{
    return WithToolsAci(Handle, Enabled == nullptr, "ERROR: Enabled is NULL\n", [&](tolva_hw& Hw) {
        uint8_t port = PORT_ANY;
        uint8_t flags = 0;
        uint32_t value = 0;
        if (tolva_aci_get_phy_rec_clk_out(&Hw, static_cast<uint8_t>(Pin), &port, &flags, &value) != TOLVA_SUCCESS) {
            KelDebugPrint(MASK_CGU_ERROR,
                          "Error: Failed to obtain status of phy recovered clock output - last ACI error: 0x%02X\n",
                          static_cast<uint32_t>(Hw.aci.last_status));
            return KEL_STATUS_TOLVA_ACI_FAILED;
        }
        *Enabled = (flags & 1) != 0;
        return KEL_SUCCESS;
    });
}

KEL_STATUS _KelPesvoSetPhyRecoveredClockOutput(KEL_ADAPTER_HANDLE Handle, uint32_t Pin, bool Enable)
{
    return WithToolsAci(Handle, false, "", [&](tolva_hw& Hw) {
        uint32_t value = 0;
        if (tolva_aci_set_phy_rec_clk_out(&Hw, static_cast<uint8_t>(Pin), Enable, &value) != TOLVA_SUCCESS) {
            KelDebugPrint(MASK_CGU_ERROR, "Error: Failed to set phy recovered clock output - last ACI error: 0x%02X\n",
                          static_cast<uint32_t>(Hw.aci.last_status));
            return KEL_STATUS_TOLVA_ACI_FAILED;
        }
        KelDebugPrint(MASK_CGU, "Recovered clock output pin %u %s\n", Pin, Enable ? "enabled" : "disabled");
        return KEL_SUCCESS;
    });
}

KEL_STATUS _KelPesvoGetCguAbilities(KEL_ADAPTER_HANDLE Handle, KEL_CGU_ABILITIES* Abilities)
{
    return CguCommand(Handle, Abilities == nullptr, "ERROR: Abilities is NULL\n", "Error: Failed to obtain CGU abilities\n",
                      [&](tolva_hw& Hw) {
                          uint8_t answer[TOLVA_CGU_ABILITIES_BYTES] = {};
                          const int32_t status = tolva_aci_get_cgu_abilities(&Hw, answer);
                          if (status == TOLVA_SUCCESS) {
                              KelFillCguAbilities(answer, *Abilities);
                          }
                          return status;
                      });
}

KEL_STATUS _KelPesvoGetCguInfo(KEL_ADAPTER_HANDLE Handle, KEL_CGU_INFO* Information)
{
    return CguCommand(Handle, Information == nullptr, "ERROR: CguInfo is NULL\n",
                      "Error: Failed to obtain CGU information\n", [&](tolva_hw& Hw) {
                          uint32_t id = 0;
                          uint32_t version = 0;
                          uint32_t chip = 0;
                          const int32_t status = tolva_aci_get_cgu_info(&Hw, &id, &version, &chip);
                          if (status == TOLVA_SUCCESS) {
                              *Information = {id, __builtin_bswap32(version), chip};
                          }
                          return status;
                      });
}

KEL_STATUS _KelPesvoGetCguInputConfig(KEL_ADAPTER_HANDLE Handle, uint32_t Input, KEL_CGU_INPUT_CONFIG* Configuration)
{
    return CguCommand(
        Handle, Configuration == nullptr, "ERROR: InputConfig is NULL\n",
        "Error: Failed to obtain CGU input configuration\n", [&](tolva_hw& Hw) {
            uint8_t answer[TOLVA_CGU_INPUT_PIN_BYTES] = {};
            const int32_t status = tolva_aci_get_input_pin_cfg(&Hw, answer, static_cast<uint8_t>(Input));
            if (status != TOLVA_SUCCESS) {
                return status;
            }
            // Answer byte N sits at N - 16.
            const uint8_t state = answer[1];
            const uint8_t flags1 = answer[3];
            const uint8_t flags2 = answer[12];
            *Configuration = {};
            Configuration->StatusAndType = static_cast<uint16_t>(answer[1] | answer[2] << 8);
            Configuration->Flags1Bit0 = flags1 & 1;
            Configuration->Flags1Bit2 = flags1 >> 2 & 1;
            Configuration->Flags1Bit3 = flags1 >> 3 & 1;
            Configuration->Flags1Bit7 = flags1 >> 7 & 1;
            std::memcpy(&Configuration->FrequencyAndPhaseDelay, answer + 4, 8);
            Configuration->Esync = (flags2 & INPUT_ESYNC) != 0 ? 1 : 0;
            Configuration->Flags2Bit0 = (flags2 & INPUT_SECOND_FLAG) != 0 ? 1 : 0;  // this model's bit 6
            KelDebugPrint(MASK_CGU,
                          "Input %02u | %10s | los: %d | scm: %d | cfm: %d | gst: %d | pfm: %d | esync: %d | "
                          "split_xo: %d\n",
                          Input, InputStatusText(state), state & 1, state >> 1 & 1, state >> 2 & 1, state >> 3 & 1,
                          state >> 4 & 1, state >> 6 & 1, state >> 7 & 1);
            return TOLVA_SUCCESS;
        });
}

KEL_STATUS _KelPesvoSetCguInputConfig(KEL_ADAPTER_HANDLE Handle, uint32_t Input,
                                      const KEL_CGU_INPUT_CONFIG* Configuration)
{
    return CguCommand(Handle, Configuration == nullptr, "ERROR: Invalid parameter\n",
                      "Error: Failed to set CGU input configuration\n", [&](tolva_hw& Hw) {
                          const auto flags2 = static_cast<uint8_t>((Configuration->Esync != 0 ? INPUT_ESYNC : 0) |
                                                                   (Configuration->Flags2Bit0 != 0 ? INPUT_SECOND_FLAG : 0));
                          const auto input = static_cast<uint8_t>(Input);
                          const auto frequency = static_cast<uint32_t>(Configuration->FrequencyAndPhaseDelay);
                          const auto delay = static_cast<int32_t>(Configuration->FrequencyAndPhaseDelay >> 32);
                          const int32_t status = tolva_aci_set_input_pin_cfg(&Hw, input, SET_FREQUENCY, flags2, frequency, 0);
                          return status != TOLVA_SUCCESS
                                     ? status
                                     : tolva_aci_set_input_pin_cfg(&Hw, input, SET_PHASE_DELAY, flags2, 0, delay);
                      });
}

KEL_STATUS _KelPesvoGetCguOutputConfig(KEL_ADAPTER_HANDLE Handle, uint32_t Output, KEL_CGU_OUTPUT_CONFIG* Configuration)
{
    return CguCommand(Handle, Configuration == nullptr, "ERROR: OutputConfig is NULL\n",
                      "Error: Failed to obtain CGU output configuration\n", [&](tolva_hw& Hw) {
                          uint8_t flags = 0;
                          uint8_t source = 0;
                          uint32_t frequency = 0;
                          uint32_t delay = 0;
                          const int32_t status = tolva_aci_get_output_pin_cfg(&Hw, static_cast<uint8_t>(Output), &flags,
                                                                              &source, &frequency, &delay);
                          if (status == TOLVA_SUCCESS) {
                              *Configuration = {};
                              Configuration->FlagBit0 = flags & 1;
                              Configuration->FlagBit1 = flags >> 1 & 1;
                              Configuration->FlagBit2 = flags >> 2 & 1;
                              Configuration->Source = source & SOURCE_MASK;
                              Configuration->SourceHigh = static_cast<uint8_t>(source >> 5);
                              Configuration->Frequency = frequency;
                              Configuration->SecondValue = delay;
                          }
                          return status;
                      });
}

KEL_STATUS _KelPesvoSetCguOutputConfigEx(KEL_ADAPTER_HANDLE Handle, uint32_t Output,
                                         const KEL_CGU_OUTPUT_CONFIG* Configuration, uint32_t Flags)
{
    return CguCommand(
        Handle, Configuration == nullptr, "ERROR: Invalid parameter\n", "Error: Failed to set CGU output configuration\n",
        [&](tolva_hw& Hw) {
            return tolva_aci_set_output_pin_cfg(&Hw, static_cast<uint8_t>(Output), static_cast<uint8_t>(Flags),
                                                Configuration->Source & SOURCE_MASK, Configuration->Frequency,
                                                static_cast<int32_t>(Configuration->SecondValue));
        },
        "ERROR: Could not acquire Tools Aci\n");
}

KEL_STATUS _KelPesvoSetCguOutputConfig(KEL_ADAPTER_HANDLE Handle, uint32_t Output,
                                       const KEL_CGU_OUTPUT_CONFIG* Configuration)
{
    if (Configuration == nullptr) {
        return _KelPesvoSetCguOutputConfigEx(Handle, Output, nullptr, 0);
    }
    const uint32_t flags = Configuration->FlagBit0 + (Configuration->FlagBit1 != 0 ? 2u : 0u) + OUTPUT_ALWAYS;
    return _KelPesvoSetCguOutputConfigEx(Handle, Output, Configuration, flags);
}

KEL_STATUS _KelPesvoGetCguReferencePriority(KEL_ADAPTER_HANDLE Handle, uint32_t Dpll, uint32_t Reference,
                                            uint32_t* Priority)
{
    return CguCommand(Handle, Priority == nullptr, "ERROR: Priority is NULL\n",
                      "Error: Failed to obtain CGU reference priority\n", [&](tolva_hw& Hw) {
                          uint8_t priority = 0;
                          const int32_t status = tolva_aci_get_cgu_ref_prio(&Hw, static_cast<uint8_t>(Dpll),
                                                                            static_cast<uint8_t>(Reference), &priority);
                          if (status == TOLVA_SUCCESS) {
                              *Priority = priority;
                          }
                          return status;
                      });
}

KEL_STATUS _KelPesvoSetCguReferencePriority(KEL_ADAPTER_HANDLE Handle, uint32_t Dpll, uint32_t Reference,
                                            uint32_t Priority)
{
    return CguCommand(Handle, false, "", "Error: Failed to set CGU reference priority\n", [&](tolva_hw& Hw) {
        return tolva_aci_set_cgu_ref_prio(&Hw, static_cast<uint8_t>(Dpll), static_cast<uint8_t>(Reference),
                                          static_cast<uint8_t>(Priority));
    });
}

KEL_STATUS _KelPesvoGetCguDpllStatus(KEL_ADAPTER_HANDLE Handle, uint32_t Dpll, KEL_CGU_DPLL_STATUS* Status)
{
    return CguCommand(Handle, Status == nullptr, "ERROR: DpllStatus is NULL\n", "Error: Failed to obtain CGU DPLL status\n",
                      [&](tolva_hw& Hw) {
                          uint8_t reference = 0;
                          uint16_t state = 0;
                          int64_t offset = 0;
                          uint8_t mode = 0;
                          const int32_t status = tolva_aci_get_cgu_dpll_status(&Hw, static_cast<uint8_t>(Dpll), &reference,
                                                                               &state, &offset, &mode);
                          if (status == TOLVA_SUCCESS) {
                              KelFillCguDpllStatus(reference, state, offset, mode, *Status);
                          }
                          return status;
                      });
}

KEL_STATUS _KelPesvoGetCguInputName(KEL_ADAPTER_HANDLE, uint32_t Index, uint8_t Size, char* Name)
{
    if (Size == 0 || Name == nullptr) {
        KelDebugPrint(MASK_CGU, "%s - ERROR: Invalid parameter\n", "_KelPesvoGetCguInputName");
        return KEL_INVALID_PARAMETER;
    }
    std::snprintf(Name, Size, "%s", tolva_cgu_input_pin_name(Index));
    return KEL_SUCCESS;
}
