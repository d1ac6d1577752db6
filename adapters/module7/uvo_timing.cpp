// Module 7's timing slots: the SMA connectors behind the pin controller, the PHY's
// recovered-clock outputs, the clock generation unit's abilities, pins, priorities and DPLL
// states, and the GNSS receiver on the board's I2C bus spoken to in UBX frames. Every slot
// holds the Tools queue while it talks to the firmware.
#include "adapters/module7/uvo_timing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "adapters/module7/uvo_fw_services.h"
#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_ptp.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelclock.h"

namespace {

constexpr uint32_t MASK_TIMING = 0x80000;
constexpr KEL_STATUS KEL_STATUS_UVO_GPS_ABSENT = 0xC86A0007;
constexpr const char* NOT_A_RECORD = "";  // a slot with no output to check

// ---- the Tools queue for the length of a slot ----

class ToolsHold {
public:
    explicit ToolsHold(KEL_ADAPTER_HANDLE Handle) : H(Handle), Held(_KelUvoAcquireToolsAq(Handle) == KEL_SUCCESS)
    {
        if (!Held) {
            KelDebugPrint(MASK_TIMING, "ERROR: Could not acquire Tools Q\n");
        }
    }
    ~ToolsHold()
    {
        if (Held) {
            KelDebugPrint(MASK_TIMING, "Releasing Tools Q\n");
            _KelUvoReleaseToolsAq(H);
        }
    }
    ToolsHold(const ToolsHold&) = delete;
    ToolsHold& operator=(const ToolsHold&) = delete;

private:
    KEL_ADAPTER_HANDLE H;

public:
    const bool Held;
};

uvo_hw* HwOf(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    return context != nullptr ? &context->hw : nullptr;
}

// Runs Work (on the hardware context, answering a status) under the Tools queue when the
// adapter and Record are there; a missing record logs Missing (when it has a text) and
// answers 1.
template <typename Work>
KEL_STATUS WithTools(KEL_ADAPTER_HANDLE Handle, const void* Record, const char* Missing, Work&& Do)
{
    uvo_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Record == nullptr) {
        if (*Missing != '\0') {
            KelDebugPrint(MASK_TIMING, "%s", Missing);
        }
        return KEL_INVALID_PARAMETER;
    }
    ToolsHold tools(Handle);
    if (!tools.Held) {
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    return Do(*hw);
}

// ---- SMA: the values' bits of the control byte ----

constexpr uint8_t SMA1_MASK = 0x30;
constexpr uint8_t SMA2_MASK = 0xC8;
constexpr uint8_t KEPT_PINS = 0x07;
constexpr uint8_t SMA1_BITS[] = {0x30, 0x10, 0x20, 0x00};
constexpr uint8_t SMA2_BITS[] = {0xC8, 0x48, 0x88, 0xC0, 0x40};
constexpr uint32_t SMA_UNKNOWN = 255;

template <size_t N>
uint32_t ValueOf(const uint8_t (&Table)[N], uint8_t Bits)
{
    const uint8_t* found = std::find(std::begin(Table), std::end(Table), Bits);
    return found != std::end(Table) ? static_cast<uint32_t>(found - std::begin(Table)) : SMA_UNKNOWN;
}

// ---- GNSS receiver ----

constexpr uint16_t GNSS_ADDRESS = 0x42;
constexpr uint8_t GNSS_NODE_CTX = 0x50;
constexpr uint8_t GNSS_NODE_INDEX = 2;
constexpr uint16_t GNSS_REG_LENGTH = 0xFD;
constexpr uint16_t GNSS_REG_DATA = 0xFF;
constexpr uint8_t GNSS_LENGTH_PARAMS = 0x82;
constexpr uint8_t I2C_READ_MAX = 15;
constexpr uint8_t I2C_WRITE_GROUP = 5;  // the register byte and four data bytes
constexpr uint8_t UBX_SYNC_1 = 0xB5;
constexpr uint8_t UBX_SYNC_2 = 0x62;
constexpr uint8_t UBX_HEADER = 6;
constexpr uint8_t UBX_CLASS_CFG = 0x06;
constexpr uint8_t UBX_ID_VALSET = 0x8A;
constexpr uint8_t UBX_CLASS_MON = 0x0A;
constexpr uint8_t UBX_ID_VERSION = 0x04;
constexpr uint8_t UBX_ID_RF = 0x38;
constexpr uint8_t UBX_ACK_ID = 1;
constexpr uint32_t RF_MONITOR_KEY = 0x20910359;
constexpr uint32_t RF_BLOCK = 24;
constexpr uint32_t RF_FIRST_BLOCK = UBX_HEADER + 4;
constexpr uint32_t GPS_INFO_MIN = 48;

uvo_aqc_get_link_topo GnssNode()
{
    uvo_aqc_get_link_topo node{};
    node.addr.node_type_ctx = GNSS_NODE_CTX;
    node.addr.index = GNSS_NODE_INDEX;
    return node;
}

int ReadGnss(uvo_hw& Hw, uint16_t Register, uint8_t Params, uint8_t* Data)
{
    const uvo_aqc_get_link_topo node = GnssNode();
    return uvo_aq_read_i2c(&Hw, &node, GNSS_ADDRESS, Register, Params, Data, nullptr);
}

KEL_STATUS ReadStream(uvo_hw& Hw, uint8_t* Data, uint32_t Size)
{
    for (uint32_t at = 0; at < Size;) {
        const uint8_t piece = static_cast<uint8_t>(std::min<uint32_t>(I2C_READ_MAX, Size - at));
        if (ReadGnss(Hw, GNSS_REG_DATA, piece, Data + at) != UVO_SUCCESS) {
            return KEL_STATUS_UVO_AQ_FAILED;
        }
        at += piece;
    }
    return KEL_SUCCESS;
}

// Presence under a Tools queue the caller holds.
KEL_STATUS GpsPresent(uvo_hw& Hw, bool& Present)
{
    constexpr uint8_t RECEIVER_ABSENT = 0x10;
    Present = false;
    if (!uvo_gnss_module_present(&Hw)) {
        KelDebugPrint(MASK_TIMING, "GPS not found in netlist\n");
        return KEL_SUCCESS;
    }
    uint8_t state = 0;
    if (uvo_read_pin_ctrl_reg(&Hw, UVO_PIN_CTRL_REG_STATE, &state) != UVO_SUCCESS) {
        KelDebugPrint(MASK_TIMING, "Error: Failed to read state of SW expander pins\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    Present = (state & RECEIVER_ABSENT) == 0;
    return KEL_SUCCESS;
}

KEL_STATUS RequirePresent(uvo_hw& Hw)
{
    bool present = false;
    const KEL_STATUS status = GpsPresent(Hw, present);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_TIMING, "ERROR: Could not determine GPS presence\n");
        return status;
    }
    if (!present) {
        KelDebugPrint(MASK_TIMING, "GPS module not present\n");
        return KEL_STATUS_UVO_GPS_ABSENT;
    }
    return KEL_SUCCESS;
}

// WithTools for the GNSS slots: the receiver must be there (0xC86A0007 when it is not).
template <typename Work>
KEL_STATUS WithReceiver(KEL_ADAPTER_HANDLE Handle, Work&& Do)
{
    return WithTools(Handle, &Handle, NOT_A_RECORD, [&](uvo_hw& Hw) {
        const KEL_STATUS status = RequirePresent(Hw);
        return status != KEL_SUCCESS ? status : Do(Hw);
    });
}

// A UBX frame of class and ID around Payload, its checksum filled in.
std::vector<uint8_t> UbxFrame(uint8_t Class, uint8_t Id, const uint8_t* Payload, uint16_t Length)
{
    std::vector<uint8_t> frame(UBX_HEADER + Length + 2u);
    frame[0] = UBX_SYNC_1;
    frame[1] = UBX_SYNC_2;
    frame[2] = Class;
    frame[3] = Id;
    frame[4] = static_cast<uint8_t>(Length);
    frame[5] = static_cast<uint8_t>(Length >> 8);
    if (Length != 0) {
        std::memcpy(frame.data() + UBX_HEADER, Payload, Length);
    }
    _KelUvoCalcUbxMessageChecksum(frame.data(), static_cast<uint32_t>(frame.size()), &frame[frame.size() - 2],
                                  &frame[frame.size() - 1]);
    return frame;
}

std::vector<uint8_t> RfMonitorFrame(uint8_t Value)
{
    uint8_t payload[9] = {0, 0x01, 0, 0, static_cast<uint8_t>(RF_MONITOR_KEY), static_cast<uint8_t>(RF_MONITOR_KEY >> 8),
                          static_cast<uint8_t>(RF_MONITOR_KEY >> 16), static_cast<uint8_t>(RF_MONITOR_KEY >> 24), Value};
    return UbxFrame(UBX_CLASS_CFG, UBX_ID_VALSET, payload, sizeof(payload));
}

// One answer frame of the receiver into Buffer (at most Capacity bytes); its payload length
// plus the checksum in Size, or 0 when none arrived in the attempts.
KEL_STATUS ReadAnswer(uvo_hw& Hw, uint8_t* Buffer, uint32_t Capacity, uint32_t& Size)
{
    constexpr int ATTEMPTS = 10;
    constexpr int BYTE_READS = 2000;
    Size = 0;
    for (int attempt = 0; attempt < ATTEMPTS; attempt++) {
        bool synced = false;
        for (int read = 0; read < BYTE_READS && !synced; read++) {
            uint8_t byte = 0;
            synced = ReadGnss(Hw, GNSS_REG_DATA, 1, &byte) == UVO_SUCCESS && byte == UBX_SYNC_1;
        }
        if (!synced) {
            continue;
        }
        uint8_t header[UBX_HEADER - 1];
        if (ReadStream(Hw, header, sizeof(header)) != KEL_SUCCESS) {
            continue;
        }
        const uint32_t length = header[3] | uint32_t{header[4]} << 8;
        if (Capacity < length + 2) {
            KelDebugPrint(MASK_TIMING, "ERROR: GpsInfo buffer is too small\n");
            return KEL_STATUS_NOT_ENOUGH_SPACE;
        }
        if (ReadStream(Hw, Buffer, length + 2) != KEL_SUCCESS) {
            continue;
        }
        Size = length + 2;
        return KEL_SUCCESS;
    }
    return KEL_SUCCESS;
}

}  // namespace

// ---- SMA ----

KEL_STATUS _KelUvoGetSmaConfiguration(KEL_ADAPTER_HANDLE Handle, KEL_SMA_CONFIGURATION* Configuration)
{
    uvo_hw* hw = HwOf(Handle);
    if (hw == nullptr || Configuration == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    ToolsHold tools(Handle);
    if (!tools.Held) {
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    uint8_t control = 0;
    if (uvo_read_sma_ctrl(hw, &control) != UVO_SUCCESS) {
        KelDebugPrint(MASK_TIMING, "Error: Failed to read state of SW expander pins\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    Configuration->Sma1 = ValueOf(SMA1_BITS, control & SMA1_MASK);
    Configuration->Sma2 = ValueOf(SMA2_BITS, control & SMA2_MASK);
    if (Configuration->Sma2 == SMA_UNKNOWN) {
        KelDebugPrint(MASK_TIMING, "Error: Invalid state of SMA2 control pins\n");
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoSetSmaConfiguration(KEL_ADAPTER_HANDLE Handle, KEL_SMA_CONFIGURATION Configuration)
{
    return WithTools(Handle, &Handle, NOT_A_RECORD, [&](uvo_hw& Hw) -> KEL_STATUS {
        uvo_hw* hw = &Hw;
        uint8_t map = 0;
        if (uvo_read_pin_ctrl_reg(hw, UVO_PIN_CTRL_REG_IO_MAP, &map) != UVO_SUCCESS) {
            KelDebugPrint(MASK_TIMING, "Error: Failed to read SW expander IO map\n");
            return KEL_STATUS_UVO_AQ_FAILED;
        }
        if (uvo_write_pin_ctrl_reg(hw, UVO_PIN_CTRL_REG_IO_MAP, map & KEPT_PINS) != UVO_SUCCESS) {
            KelDebugPrint(MASK_TIMING, "Error: Failed to write SW expander IO map\n");
            return KEL_STATUS_UVO_AQ_FAILED;
        }
        uint8_t control = 0;
        if (uvo_read_sma_ctrl(hw, &control) != UVO_SUCCESS) {
            KelDebugPrint(MASK_TIMING, "Error: Failed to read state of SW expander pins\n");
            return KEL_STATUS_UVO_AQ_FAILED;
        }
        if (Configuration.Sma1 >= std::size(SMA1_BITS)) {
            KelDebugPrint(MASK_TIMING, "Error: Invalid SMA1 configuration\n");
            return KEL_INVALID_PARAMETER;
        }
        if (Configuration.Sma2 >= std::size(SMA2_BITS)) {
            KelDebugPrint(MASK_TIMING, "Error: Invalid SMA2 configuration\n");
            return KEL_INVALID_PARAMETER;
        }
        control = static_cast<uint8_t>((control & KEPT_PINS) | SMA1_BITS[Configuration.Sma1] | SMA2_BITS[Configuration.Sma2]);
        if (uvo_write_sma_ctrl(hw, control) != UVO_SUCCESS) {
            KelDebugPrint(MASK_TIMING, "Error: Failed to write new state of SW expander pins\n");
            return KEL_STATUS_UVO_AQ_FAILED;
        }
        return KEL_SUCCESS;
    });
}

// ---- recovered clock ----

KEL_STATUS _KelUvoGetPhyRecoveredClockOutput(KEL_ADAPTER_HANDLE Handle, uint32_t Output, bool* Enabled)
{
    return WithTools(Handle, Enabled, "ERROR: Enabled is NULL\n", [&](uvo_hw& Hw) -> KEL_STATUS {
        uvo_hw* hw = &Hw;
        uint8_t port = 255;
        uint8_t flags = 0;
        uint32_t frequency = 0;
        if (uvo_aq_get_phy_rec_clk_out(hw, static_cast<uint8_t>(Output), &port, &flags, &frequency) != UVO_SUCCESS) {
            KelDebugPrint(MASK_TIMING,
                          "Error: Failed to obtain status of phy recovered clock output - last AQ error: 0x%02X\n",
                          hw->adminq.last_send_status);
            return KEL_STATUS_UVO_AQ_FAILED;
        }
        *Enabled = (flags & 1) != 0;
        return KEL_SUCCESS;
    });
}

KEL_STATUS _KelUvoSetPhyRecoveredClockOutput(KEL_ADAPTER_HANDLE Handle, uint32_t Output, bool Enable)
{
    return WithTools(Handle, &Handle, NOT_A_RECORD, [&](uvo_hw& Hw) -> KEL_STATUS {
        uvo_hw* hw = &Hw;
        uint32_t frequency = 0;
        if (uvo_aq_set_phy_rec_clk_out(hw, static_cast<uint8_t>(Output), Enable ? 1 : 0, &frequency) != UVO_SUCCESS) {
            KelDebugPrint(MASK_TIMING, "Error: Failed to set phy recovered clock output - last AQ error: 0x%02X\n",
                          hw->adminq.last_send_status);
            return KEL_STATUS_UVO_AQ_FAILED;
        }
        KelDebugPrint(MASK_TIMING, "Recovered clock output pin %u %s\n", Output, Enable ? "enabled" : "disabled");
        return KEL_SUCCESS;
    });
}

// ---- clock generation unit ----

// Runs a clock-unit command under the Tools queue; a failed command logs Failure and
// answers 0xC86A0A02.
template <typename Work>
KEL_STATUS CguCall(KEL_ADAPTER_HANDLE Handle, const void* Record, const char* Missing, const char* Failure, Work&& Do)
{
    return WithTools(Handle, Record, Missing, [&](uvo_hw& Hw) {
        if (Do(Hw) != UVO_SUCCESS) {
            KelDebugPrint(MASK_TIMING, "%s", Failure);
            return KEL_STATUS_UVO_AQ_FAILED;
        }
        return KEL_SUCCESS;
    });
}

KEL_STATUS _KelUvoGetCguAbilities(KEL_ADAPTER_HANDLE Handle, KEL_CGU_ABILITIES* Abilities)
{
    return CguCall(Handle, Abilities, "ERROR: Abilities is NULL\n", "Error: Failed to obtain CGU abilities\n",
                   [&](uvo_hw& Hw) {
                       uint8_t answer[UVO_CGU_ABILITIES_LEN] = {};
                       const int status = uvo_aq_get_cgu_abilities(&Hw, answer, nullptr);
                       KelFillCguAbilities(answer, *Abilities);
                       return status;
                   });
}

KEL_STATUS _KelUvoGetCguInfo(KEL_ADAPTER_HANDLE Handle, KEL_CGU_INFO* Information)
{
    return CguCall(Handle, Information, "ERROR: CguInfo is NULL\n", "Error: Failed to obtain CGU information\n",
                   [&](uvo_hw& Hw) {
                       uint32_t id = 0;
                       uint32_t config = 0;
                       uint32_t firmware = 0;
                       const int status = uvo_aq_get_cgu_info(&Hw, &id, &config, &firmware);
                       Information->CguId = id;
                       Information->FirmwareVersion = __builtin_bswap32(firmware);
                       Information->ChipInformation = config;
                       return status;
                   });
}

KEL_STATUS _KelUvoGetCguInputConfig(KEL_ADAPTER_HANDLE Handle, uint32_t Input, KEL_CGU_INPUT_CONFIG* Configuration)
{
    return CguCall(Handle, Configuration, "ERROR: InputConfig is NULL\n",
                   "Error: Failed to obtain CGU input configuration\n", [&](uvo_hw& Hw) {
                       uint8_t reply[16] = {};
                       const int status = uvo_aq_get_input_pin_cfg(&Hw, static_cast<uint8_t>(Input), reply);
                       if (status != UVO_SUCCESS) {
                           return status;
                       }
                       *Configuration = {};
                       Configuration->StatusAndType = static_cast<uint16_t>(reply[1] | reply[2] << 8);
                       Configuration->Flags1Bit0 = reply[3] & 1;
                       Configuration->Flags1Bit2 = reply[3] >> 2 & 1;
                       Configuration->Flags1Bit3 = reply[3] >> 3 & 1;
                       Configuration->Flags1Bit7 = reply[3] >> 7 & 1;
                       std::memcpy(&Configuration->FrequencyAndPhaseDelay, reply + 4, 8);
                       Configuration->Esync = reply[12] >> 5 & 1;
                       Configuration->Flags2Bit0 = reply[12] & 1;
                       const uint8_t state = reply[1];
                       KelDebugPrint(MASK_TIMING,
                                     "Input %02u | %10s | los: %d | scm: %d | cfm: %d | gst: %d | pfm: %d | esync: %d | "
                                     "split_xo: %d\n",
                                     Input, state == 0 ? "valid" : state == 30 ? "validating" : "invalid", state & 1,
                                     state >> 1 & 1, state >> 2 & 1, state >> 3 & 1, state >> 4 & 1, state >> 6 & 1,
                                     state >> 7 & 1);
                       return UVO_SUCCESS;
                   });
}

KEL_STATUS _KelUvoSetCguInputConfig(KEL_ADAPTER_HANDLE Handle, uint32_t Input,
                                    const KEL_CGU_INPUT_CONFIG* Configuration)
{
    constexpr uint8_t SET_FREQUENCY = 0x40;
    constexpr uint8_t SET_PHASE_DELAY = 0x80;
    return CguCall(Handle, Configuration, NOT_A_RECORD, "Error: Failed to set CGU input configuration\n",
                   [&](uvo_hw& Hw) {
                       const uint8_t flags2 = static_cast<uint8_t>((Configuration->Esync != 0 ? 0x20 : 0) |
                                                                   Configuration->Flags2Bit0);
                       const uint32_t frequency = static_cast<uint32_t>(Configuration->FrequencyAndPhaseDelay);
                       const auto delay = static_cast<int32_t>(Configuration->FrequencyAndPhaseDelay >> 32);
                       const int status = uvo_aq_set_input_pin_cfg(&Hw, static_cast<uint8_t>(Input), SET_FREQUENCY,
                                                                   flags2, frequency, 0);
                       return status != UVO_SUCCESS ? status
                                                    : uvo_aq_set_input_pin_cfg(&Hw, static_cast<uint8_t>(Input),
                                                                               SET_PHASE_DELAY, flags2, 0, delay);
                   });
}

KEL_STATUS _KelUvoGetCguOutputConfig(KEL_ADAPTER_HANDLE Handle, uint32_t Output, KEL_CGU_OUTPUT_CONFIG* Configuration)
{
    return CguCall(Handle, Configuration, "ERROR: OutputConfig is NULL\n",
                   "Error: Failed to obtain CGU output configuration\n", [&](uvo_hw& Hw) {
                       uint8_t flags = 0;
                       uint8_t source = 0;
                       uint32_t frequency = 0;
                       uint32_t second = 0;
                       const int status = uvo_aq_get_output_pin_cfg(&Hw, static_cast<uint8_t>(Output), &flags,
                                                                    &source, &frequency, &second);
                       if (status != UVO_SUCCESS) {
                           return status;
                       }
                       const uint32_t delay = Configuration->PhaseDelay;
                       *Configuration = {};
                       Configuration->FlagBit0 = flags & 1;
                       Configuration->FlagBit1 = flags >> 1 & 1;
                       Configuration->FlagBit2 = flags >> 2 & 1;
                       Configuration->Source = source & 0x1F;
                       Configuration->SourceHigh = source >> 5;
                       Configuration->Frequency = frequency;
                       Configuration->SecondValue = second;
                       Configuration->PhaseDelay = delay;
                       return UVO_SUCCESS;
                   });
}

KEL_STATUS _KelUvoSetCguOutputConfigEx(KEL_ADAPTER_HANDLE Handle, uint32_t Output,
                                       const KEL_CGU_OUTPUT_CONFIG* Configuration, uint32_t Flags)
{
    return CguCall(Handle, Configuration, NOT_A_RECORD, "Error: Failed to set CGU output configuration\n",
                   [&](uvo_hw& Hw) {
                       return uvo_aq_set_output_pin_cfg(&Hw, static_cast<uint8_t>(Output), static_cast<uint8_t>(Flags),
                                                        Configuration->Source & 0x1F, Configuration->Frequency,
                                                        static_cast<int32_t>(Configuration->PhaseDelay));
                   });
}

KEL_STATUS _KelUvoSetCguOutputConfig(KEL_ADAPTER_HANDLE Handle, uint32_t Output,
                                     const KEL_CGU_OUTPUT_CONFIG* Configuration)
{
    constexpr uint32_t ALWAYS = 0x1C;
    if (Configuration == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t flags = Configuration->FlagBit0 + (Configuration->FlagBit1 != 0 ? 2u : 0u) + ALWAYS;
    return _KelUvoSetCguOutputConfigEx(Handle, Output, Configuration, flags);
}

KEL_STATUS _KelUvoGetCguReferencePriority(KEL_ADAPTER_HANDLE Handle, uint32_t Dpll, uint32_t Reference,
                                          uint32_t* Priority)
{
    return CguCall(Handle, Priority, "ERROR: Priority is NULL\n", "Error: Failed to obtain CGU reference priority\n",
                   [&](uvo_hw& Hw) {
                       uint8_t priority = 0;
                       const int status = uvo_aq_get_cgu_ref_prio(&Hw, static_cast<uint8_t>(Dpll),
                                                                  static_cast<uint8_t>(Reference), &priority);
                       *Priority = priority;
                       return status;
                   });
}

KEL_STATUS _KelUvoSetCguReferencePriority(KEL_ADAPTER_HANDLE Handle, uint32_t Dpll, uint32_t Reference,
                                          uint32_t Priority)
{
    return CguCall(Handle, &Priority, NOT_A_RECORD, "Error: Failed to set CGU reference priority\n", [&](uvo_hw& Hw) {
        return uvo_aq_set_cgu_ref_prio(&Hw, static_cast<uint8_t>(Dpll), static_cast<uint8_t>(Reference),
                                       static_cast<uint8_t>(Priority));
    });
}

KEL_STATUS _KelUvoGetCguDpllStatus(KEL_ADAPTER_HANDLE Handle, uint32_t Dpll, KEL_CGU_DPLL_STATUS* Status)
{
    return CguCall(Handle, Status, "ERROR: DpllStatus is NULL\n", "Error: Failed to obtain CGU DPLL status\n",
                   [&](uvo_hw& Hw) {
                       uint8_t refState = 0;
                       uint16_t state = 0;
                       int64_t offset = 0;
                       uint8_t mode = 0;
                       const int status = uvo_aq_get_cgu_dpll_status(&Hw, static_cast<uint8_t>(Dpll), &refState,
                                                                     &state, &offset, &mode);
                       if (status == UVO_SUCCESS) {
                           KelFillCguDpllStatus(refState, state, offset, mode, *Status);
                       }
                       return status;
                   });
}

// ---- GNSS ----

KEL_STATUS _KelUvoCalcUbxMessageChecksum(const uint8_t* Message, uint32_t Size, uint8_t* A, uint8_t* B)
{
    return KelCalcUbxChecksum(Message, Size, A, B);
}

KEL_STATUS _KelUvoGpsWriteData(KEL_ADAPTER_HANDLE Handle, const uint8_t* Frame, uint32_t Size, bool Wait)
{
    uvo_hw* hw = HwOf(Handle);
    if (hw == nullptr || Frame == nullptr || Size < 2) {
        KelDebugPrint(MASK_TIMING, "ERROR: Data is NULL or DataSize is to small\n");
        return KEL_INVALID_PARAMETER;
    }
    const uvo_aqc_get_link_topo node = GnssNode();
    // Groups of five (a register byte and four data bytes); a lone last byte would need a
    // write of its own without data, so the group before it gives it a companion.
    for (uint32_t at = 0; at < Size;) {
        uint32_t group = std::min<uint32_t>(I2C_WRITE_GROUP, Size - at);
        if (Size - at - group == 1) {
            group--;
        }
        if (uvo_aq_write_i2c(hw, &node, GNSS_ADDRESS, Frame[at], static_cast<uint8_t>(group - 1), Frame + at + 1,
                             nullptr) != UVO_SUCCESS) {
            KelDebugPrint(MASK_TIMING, "ERROR: Failed to write data to GPS module over I2C\n");
            return KEL_STATUS_UVO_AQ_FAILED;
        }
        at += group;
    }
    if (!Wait) {
        KelDebugPrint(MASK_TIMING, "Skipping ACK read\n");
        return KEL_SUCCESS;
    }
    constexpr int BYTE_READS = 4095;
    bool synced = false;
    for (int read = 0; read < BYTE_READS && !synced; read++) {
        uint8_t byte = 0;
        if (ReadGnss(*hw, GNSS_REG_DATA, 1, &byte) != UVO_SUCCESS) {
            KelDebugPrint(MASK_TIMING, "ERROR: Failed to read ACK message from GPS module\n");
            return KEL_STATUS_UVO_AQ_FAILED;
        }
        synced = byte == UBX_SYNC_1;
    }
    if (!synced) {
        KelDebugPrint(MASK_TIMING, "ERROR: Failed to obtain ACK from GPS module\n");
        return KEL_STATUS_IO_FAILURE;
    }
    KelDebugPrint(MASK_TIMING, "Detected ACK message from GPS module\n");
    uint8_t ack[9] = {};
    if (ReadStream(*hw, ack, sizeof(ack)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_TIMING, "ERROR: Failed to read ACK message from GPS module\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    if (ack[2] != UBX_ACK_ID) {
        KelDebugPrint(MASK_TIMING, "ERROR: Failed to obtain ACK from GPS module\n");
        return KEL_STATUS_IO_FAILURE;
    }
    KelDebugPrint(MASK_TIMING, "Successfully read ACK message from GPS module\n");
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoIsGpsPresent(KEL_ADAPTER_HANDLE Handle, bool* Present)
{
    return WithTools(Handle, Present, "ERROR: IsGpsPresent is NULL\n", [&](uvo_hw& Hw) -> KEL_STATUS {
        uvo_hw* hw = &Hw;
        return GpsPresent(*hw, *Present);
    });
}

namespace {

// Raw reading under a Tools queue the caller holds.
KEL_STATUS ReadData(uvo_hw& Hw, uint8_t* Buffer, uint32_t* Size)
{
    constexpr int LENGTH_POLLS = 255;
    uint16_t waiting = 0;
    for (int poll = 0; poll < LENGTH_POLLS; poll++) {
        uint8_t word[2] = {};
        if (ReadGnss(Hw, GNSS_REG_LENGTH, GNSS_LENGTH_PARAMS, word) != UVO_SUCCESS) {
            KelDebugPrint(MASK_TIMING, "ERROR: Failed to read data length from GPS module\n");
            return KEL_STATUS_UVO_AQ_FAILED;
        }
        waiting = static_cast<uint16_t>(word[0] << 8 | word[1]);
        if (waiting != 0 && waiting != 0xFFFF) {
            break;
        }
        KelDelayMilliseconds(10);
    }
    const uint32_t wanted = std::min<uint32_t>(waiting, *Size);
    if (ReadStream(Hw, Buffer, wanted) != KEL_SUCCESS) {
        KelDebugPrint(MASK_TIMING, "ERROR: Failed to read data from GPS module\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    *Size = wanted;
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelUvoGpsReadData(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Size)
{
    uvo_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Buffer == nullptr || Size == nullptr) {
        KelDebugPrint(MASK_TIMING, "ERROR: Either Data is NULL or DataSize is NULL\n");
        return KEL_INVALID_PARAMETER;
    }
    ToolsHold tools(Handle);
    if (!tools.Held) {
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    return ReadData(*hw, Buffer, Size);
}

KEL_STATUS _KelUvoGpsGetInfo(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Size)
{
    if (HwOf(Handle) == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Buffer == nullptr || Size == nullptr) {
        KelDebugPrint(MASK_TIMING, "ERROR: GpsInfo or GpsInfoSize is NULL\n");
        return KEL_INVALID_PARAMETER;
    }
    if (*Size < GPS_INFO_MIN) {
        KelDebugPrint(MASK_TIMING, "ERROR: GpsInfoSize is too small\n");
        return KEL_INVALID_PARAMETER;
    }
    return WithReceiver(Handle, [&](uvo_hw& Hw) -> KEL_STATUS {
        const std::vector<uint8_t> poll = UbxFrame(UBX_CLASS_MON, UBX_ID_VERSION, nullptr, 0);
        KEL_STATUS status = _KelUvoGpsWriteData(Handle, poll.data(), static_cast<uint32_t>(poll.size()), false);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_TIMING, "ERROR: Failed to poll for GPS FW version\n");
            return status;
        }
        // The answer's payload and checksum; the size stays what was read.
        uint32_t read = 0;
        status = ReadAnswer(Hw, Buffer, *Size, read);
        if (status == KEL_SUCCESS) {
            *Size = read;
        }
        return status;
    });
}

KEL_STATUS _KelUvoGpsGetRfBlockState(KEL_ADAPTER_HANDLE Handle, uint32_t Block, KEL_GPS_RF_BLOCK_STATE* State,
                                     uint32_t* BlockCount)
{
    if (HwOf(Handle) == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (State == nullptr) {
        KelDebugPrint(MASK_TIMING, "ERROR: BlockState is NULL\n");
        return KEL_INVALID_PARAMETER;
    }
    return WithReceiver(Handle, [&](uvo_hw& Hw) -> KEL_STATUS {
        uvo_hw* hw = &Hw;
        const std::vector<uint8_t> on = RfMonitorFrame(1);
        KEL_STATUS status = _KelUvoGpsWriteData(Handle, on.data(), static_cast<uint32_t>(on.size()), true);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_TIMING, "ERROR: Failed to enable GPS monitoring\n");
            return status;
        }
        constexpr int READS = 10;
        constexpr uint32_t MESSAGE_MAX = 1024;
        std::vector<uint8_t> message(MESSAGE_MAX);
        uint32_t size = 0;
        for (int read = 0; read < READS; read++) {
            size = static_cast<uint32_t>(message.size());
            status = ReadData(*hw, message.data(), &size);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MASK_TIMING, "ERROR: Failed to read GPS monitoring message\n");
                return status;
            }
            if (size >= 2 && message[0] == UBX_SYNC_1 && message[1] == UBX_SYNC_2) {
                break;
            }
            size = 0;
        }
        const std::vector<uint8_t> off = RfMonitorFrame(0);
        status = _KelUvoGpsWriteData(Handle, off.data(), static_cast<uint32_t>(off.size()), true);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_TIMING, "ERROR: Failed to enable GPS monitoring\n");
            return status;
        }
        if (size < RF_FIRST_BLOCK || message[2] != UBX_CLASS_MON || message[3] != UBX_ID_RF) {
            KelDebugPrint(MASK_TIMING, "ERROR: Received invalid UBX-MON-RF message\n");
            return KEL_STATUS_IO_FAILURE;
        }
        KelDebugPrint(MASK_TIMING, "Received valid UBX-MON-RF message\n");
        const uint32_t blocks = message[UBX_HEADER + 1];
        if (Block >= blocks) {
            KelDebugPrint(MASK_TIMING, "ERROR: Invalid RF block index\n");
            return KEL_INVALID_PARAMETER;
        }
        // The block count comes from the receiver; the block itself must lie in what was read.
        const uint32_t at = RF_FIRST_BLOCK + Block * RF_BLOCK;
        if (at + RF_BLOCK > size) {
            KelDebugPrint(MASK_TIMING, "ERROR: Received invalid UBX-MON-RF message\n");
            return KEL_STATUS_IO_FAILURE;
        }
        if (BlockCount != nullptr) {
            *BlockCount = blocks;
        }
        State->AntennaStatus = message[at + 2];
        State->AntennaPower = message[at + 3];
        State->Noise = static_cast<uint16_t>(message[at + 12] | message[at + 13] << 8);
        KelDebugPrint(MASK_TIMING, "Block: %d", static_cast<int>(Block));
        KelDebugPrint(MASK_TIMING, "\tAntenna status: %d", static_cast<int>(State->AntennaStatus));
        KelDebugPrint(MASK_TIMING, "\tAntenna power: %d", static_cast<int>(State->AntennaPower));
        KelDebugPrint(MASK_TIMING, "\tNoise level: %d\n", static_cast<int>(State->Noise));
        return KEL_SUCCESS;
    });
}

KEL_STATUS _KelUvoGpsSendConfig(KEL_ADAPTER_HANDLE Handle, uint8_t MessageId, const uint8_t* Payload, uint16_t Length)
{
    uvo_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Payload == nullptr || Length == 0) {
        KelDebugPrint(MASK_TIMING, "ERROR: Payload is NULL or PayloadLength is 0\n");
        return KEL_INVALID_PARAMETER;
    }
    return WithReceiver(Handle, [&](uvo_hw&) -> KEL_STATUS {
        const std::vector<uint8_t> frame = UbxFrame(UBX_CLASS_CFG, MessageId, Payload, Length);
        KelDebugPrint(MASK_TIMING, "UBX message: ");
        for (uint8_t byte : frame) {
            KelDebugPrint(MASK_TIMING, "0x%02x ", byte);
        }
        KelDebugPrint(MASK_TIMING, "\n");
        const KEL_STATUS status =
            _KelUvoGpsWriteData(Handle, frame.data(), static_cast<uint32_t>(frame.size()), true);
        KelDebugPrint(MASK_TIMING, status == KEL_SUCCESS ? "GPS config data successfully written"
                                                         : "ERROR: Failed to write GPS config data");
        return status;
    });
}
