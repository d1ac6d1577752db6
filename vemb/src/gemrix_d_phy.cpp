// Module 0's PHY, power and thermal tests: PHY power-down and link-disconnect on the jv
// PHY, jesko's EEE test, the overheating-alarm sweep and the DMA-coalescing transmit.
#include <array>

#include "adapters/module0/gemra_api.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "vemb/src/gemrix_d.h"
#include "vemb/src/gemrix_d_support.h"
#include "vemb/src/vembapi.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"
#include "vemb/src/vembtiming.h"

using namespace gemrixdiag;

namespace {


constexpr uint32_t RegControl = 0x0000;
constexpr uint32_t ControlPhyPowerDown = 1u << 24;
constexpr uint32_t RegDmacControl = 0x2508;
constexpr uint32_t DmacEnable = 1u << 31;
constexpr uint32_t DmacTimerMask = 0x3FFF;
constexpr uint32_t DmacTimerUnit = 64;  // microseconds
constexpr uint32_t RegDmacCounter = 0x3F1C;

constexpr uint32_t PhyControl = 0;
constexpr uint16_t PhyReset = 1u << 15;
constexpr uint32_t PhyIdHigh = 2;
constexpr uint16_t JvIdHigh = 0x0141;
constexpr uint32_t PhySpecificControl = 16;
constexpr uint16_t EnergyDetectPowerDown = 0x0300;
constexpr uint32_t PhySpecificStatus = 17;
constexpr uint16_t LinkDisconnected = 1u << 4;

constexpr uint32_t RegTemperature = 0x8100;
constexpr uint32_t TemperatureMask = 0x1FF;
constexpr uint32_t TemperatureNegative = 0x100;
constexpr uint32_t RegThresholds[] = {0x8104, 0x8108, 0x810C};
constexpr uint32_t ThresholdValues[] = {0x030A006E, 0x100A0073, 0x800A0078};
constexpr uint32_t RegThermalStatus = 0x8110;
constexpr uint32_t RegTemperatureOverride = 0x811C;
constexpr uint32_t OverrideEnable = 1u << 31;
constexpr int32_t MaxStartTemperature = 90;

constexpr uint32_t EeeLowPowerIdle = 7;
constexpr uint32_t EeeForceAutoNegotiation = 5;

bool IsJv(const VEMB_ADAPTER_NODE* Node) { return PhyType(Node) == gemra_phy_jv; }

// One step of the sweep: the temperature the sensor is told and the alarms it must show.
struct ThermalState {
    int32_t Temperature;
    bool High;    // status bit 30
    bool Middle;  // status bit 1
    bool Low;     // status bit 0
    bool operator==(const ThermalState&) const = default;
};

ThermalState ReadingOf(int32_t Temperature, uint32_t Status)
{
    return {Temperature, (Status & (1u << 30)) != 0, (Status & (1u << 1)) != 0, (Status & 1u) != 0};
}
bool SameAlarms(const ThermalState& A, const ThermalState& B)
{
    return A.High == B.High && A.Middle == B.Middle && A.Low == B.Low;
}
const char* Flag(bool Set) { return Set ? " TRUE " : "FALSE "; }

// The sensor's degrees: bits 0-7, bit 8 the sign.
int32_t Degrees(uint32_t Raw)
{
    const int32_t degrees = static_cast<int32_t>(Raw & 0xFF);
    return (Raw & TemperatureNegative) != 0 ? -degrees : degrees;
}
uint32_t SensorValue(int32_t Degrees)
{
    return Degrees < 0 ? TemperatureNegative | static_cast<uint32_t>(-Degrees) : static_cast<uint32_t>(Degrees);
}

bool TakeSemaphore(gemra_hw* Hw) { return Hw != nullptr && gemra_get_hw_semaphore_generic(Hw) == GEMRA_SUCCESS; }

// The sweep itself, with the thresholds programmed and the semaphore released.
KEL_STATUS SweepThermalStates(VEMB_ADAPTER_NODE* Node, gemra_hw* Hw, std::array<ThermalState, 7>& States,
                              int32_t Start)
{
    int32_t temperature = Start;
    uint32_t state = 0;
    ThermalState previous{Start - 1, States[0].High, States[0].Middle, States[0].Low};
    while (true) {
        if (!TakeSemaphore(Hw)) {
            return VEMB_STATUS_TEMPERATURE_ALARM_FAILED;
        }
        WriteRegister(Node, RegTemperatureOverride, SensorValue(temperature) | OverrideEnable);
        KelDelayMilliseconds(50);
        const uint32_t status = ReadRegister(Node, RegThermalStatus);
        gemra_put_hw_semaphore_generic(Hw);
        const ThermalState reading = ReadingOf(temperature, status);
        KelDebugPrint(MaskProgress, "Thermal state : %d\t%03d\t%s\t%s\t%s\n", state, temperature, Flag(reading.High),
                      Flag(reading.Middle), Flag(reading.Low));
        if (reading == States[state]) {
            state++;
            if (state == States.size()) {
                return KEL_SUCCESS;
            }
        } else if (!SameAlarms(reading, previous)) {
            return VEMB_STATUS_TEMPERATURE_ALARM_FAILED;
        }
        const bool rising = state <= 3;
        temperature += rising ? 1 : -1;
        if ((rising && temperature > States[state].Temperature) || (!rising && temperature < States[state].Temperature)) {
            return VEMB_STATUS_TEMPERATURE_ALARM_FAILED;
        }
        previous = reading;
    }
}

}  // namespace

KEL_STATUS _VembGemrixTestPhyPowerDown(VEMB_ADAPTER_NODE* Node)
{
    if (!IsJv(Node)) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    KelDebugPrint(MaskProgress, "Starting Ajmerel PHY Powerdown Test\n");
    KelDebugPrint(MaskProgress, "Resetting the adapter and validating PHY is working...\n");
    KelResetAdapter(Node->AdapterHandle);
    KelDelayMilliseconds(500);
    uint16_t id = ReadPhy(Node, PhyIdHigh);
    if (id != JvIdHigh) {
        KelDebugPrint(MaskError, "PHY ID Vendor incorrect. Read 0x%04x but expected 0x%04x\n", id, JvIdHigh);
        return VEMB_STATUS_PHY_REGISTER_TEST_FAILED;
    }
    KelDebugPrint(MaskProgress, "Phy is working, powering down now via bit 24 in CTRL register...\n");
    WriteRegister(Node, RegControl, ReadRegister(Node, RegControl) | ControlPhyPowerDown);
    KelDelayMilliseconds(500);
    KelDebugPrint(MaskProgress, "Validating that PHY cannot be accessed by reading vendor ID register 2...\n");
    id = ReadPhy(Node, PhyIdHigh);
    if (id != 0) {
        KelDebugPrint(MaskError, "PHY ID Vendor did not return 0 - returned 0x%04x. PHY did not power down\n", id);
        return VEMB_STATUS_PHY_REGISTER_TEST_FAILED;
    }
    KelDebugPrint(MaskProgress, "Vendor ID correctly returned 0. Powering PHY up...\n");
    KelResetAdapter(Node->AdapterHandle);
    KelDelayMilliseconds(500);
    id = ReadPhy(Node, PhyIdHigh);
    if (id != JvIdHigh) {
        KelDebugPrint(MaskError, "PHY ID Vendor incorrect after power up. Read 0x%04x but expected 0x%04x\n", id,
                      JvIdHigh);
        return VEMB_STATUS_PHY_REGISTER_TEST_FAILED;
    }
    KelDebugPrint(MaskProgress, "Vendor ID correctly returned value. Test passed!\n");
    return KEL_SUCCESS;
}

KEL_STATUS _VembGemrixTestLinkDisconnect(VEMB_ADAPTER_NODE* Node, uint8_t Prepare)
{
    if (!IsJv(Node)) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    const auto softReset = [Node] { WritePhy(Node, PhyControl, ReadPhy(Node, PhyControl) | PhyReset); };
    if (Prepare != 0) {
        KelDebugPrint(MaskProgress, "Starting link disconnect prep. Resetting then checking for link...\n");
        KelResetAdapter(Node->AdapterHandle);
        if (!VembWaitForValidLink(Node, nullptr, 0)) {
            KelDebugPrint(MaskProgress, "Couldnt link. Returning error.\n");
            return VEMB_STATUS_ADAPTER_HAS_NO_LINK;
        }
        KelDebugPrint(MaskProgress, "Disabling EDPD bits 9:8 in register 16 then soft resetting...\n");
        WritePhy(Node, PhySpecificControl,
                 static_cast<uint16_t>(ReadPhy(Node, PhySpecificControl) & ~EnergyDetectPowerDown));
        softReset();
        // The operator removes the cable while this wait runs.
        KelDelayMilliseconds(10000);
        return KEL_SUCCESS;
    }
    KelDebugPrint(MaskProgress, "Starting link disconnect test. Verifying register 0x11.4...\n");
    KelDelayMilliseconds(2000);
    if ((ReadPhy(Node, PhySpecificStatus) & LinkDisconnected) != 0) {
        KelDebugPrint(MaskError, "0x11.4 is still set. No link disconnect verified\n");
        return VEMB_STATUS_PHY_REGISTER_TEST_FAILED;
    }
    WritePhy(Node, PhySpecificControl, ReadPhy(Node, PhySpecificControl) | EnergyDetectPowerDown);
    softReset();
    KelDelayMilliseconds(2000);
    for (uint32_t attempt = 0; attempt < 30; attempt++) {
        if ((ReadPhy(Node, PhySpecificStatus) & LinkDisconnected) != 0) {
            KelDebugPrint(MaskProgress, "Link disconnect was validated successfully!\n");
            return KEL_SUCCESS;
        }
        KelDelayMilliseconds(500);
    }
    KelDebugPrint(MaskError, "0x11.4 is not set. No link disconnect verified\n");
    return VEMB_STATUS_PHY_REGISTER_TEST_FAILED;
}

KEL_STATUS _VembJeskoTestEee(VEMB_ADAPTER_NODE* Node, void* Options, uint32_t* Stop)
{
    constexpr const char* Name = "_VembJeskoTestEee";
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KEL_LINK_SETTINGS* given = static_cast<KEL_LINK_SETTINGS*>(Options);
    uint32_t local = 0;
    uint32_t* stop = Stop != nullptr ? Stop : &local;
    KelDebugPrint(MaskProgress, "%s: Running the EEE Test\n", Name);
    uint32_t enables[3] = {};
    for (uint32_t n = 0; n < 3; n++) {
        KelGetEeeParameter(handle, n + 1, &enables[n]);
    }
    const bool savedEnable = enables[0] != 0 && enables[1] != 0 && enables[2] != 0;
    const auto restore = [&](KEL_STATUS Result) {
        KelDebugPrint(MaskProgress, "%s: Restoring initial state of EEE support.\n", Name);
        KelEnableEee(handle, savedEnable);
        return Result;
    };
    const auto linkBack = [&](KEL_LINK_SETTINGS* Settings) {
        if (Settings != nullptr) {
            Settings->LoopbackMode = 0;
            KelResetLink(handle, Settings, nullptr);
        }
    };
    if (const KEL_STATUS reset = KelResetAdapter(handle); reset != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "Failed to reset adapter, KelStatus = 0x%08X", reset);
        linkBack(given);
        return restore(VEMB_STATUS_ADAPTER_NOT_READY);
    }
    // A record in normal mode runs as it is; otherwise MAC loopback with forced EEE
    // auto-negotiation, on the adapter's own settings when the record is of no use.
    const bool forced = given == nullptr || given->LoopbackMode != 0;
    KEL_LINK_SETTINGS own{};
    KEL_LINK_SETTINGS* settings = given;
    if (given == nullptr || given->LoopbackMode > 1) {
        own.Size = sizeof(own);
        if (const KEL_STATUS read = KelGetLinkSettings(handle, &own); read != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "Failed to get link settings, KelStatus = 0x%08X", read);
            linkBack(given);
            return restore(VEMB_STATUS_ADAPTER_NOT_READY);
        }
        KelDebugPrint(MaskProgress, "%s: Setting the MAC loopback.\n", Name);
        own.LoopbackMode = 1;
        settings = &own;
    }
    VEMB_TXRX_PARAMETERS zeroed{};
    if (const uint32_t started = _VembStartAdapterForTest(Node, &zeroed, settings, 1); started != 0) {
        KelDebugPrint(MaskError, "%s: Error, adapter did not start. Status code %d.\n", Name, started);
        if (forced) {
            KelDebugPrint(MaskProgress, "%s: Disabling the EEE autoneg.\n", Name);
            KelSetEeeParameter(handle, EeeForceAutoNegotiation, 0);
        }
        linkBack(settings);
        return restore(started);
    }
    KelDebugPrint(MaskProgress, "%s: Setting the default values in the EEE Setup register.\n", Name);
    KelSetEeeDefaults(handle);
    KelDebugPrint(MaskProgress, "%s: Enabling the EEE support.\n", Name);
    KelEnableEee(handle, true);
    if (forced) {
        KelDebugPrint(MaskProgress, "%s: Forcing the EEE autoneg.\n", Name);
        KelSetEeeParameter(handle, EeeForceAutoNegotiation, 1);
    }
    KelDelayMilliseconds(1000);
    KelDelayMilliseconds(3000);
    uint32_t idle = 0;
    KelGetEeeParameter(handle, EeeLowPowerIdle, &idle);
    const bool idleBefore = idle != 0;
    if (!idleBefore) {
        KelDebugPrint(MaskError, "%s: Error, no LPI state before transmit.\n", Name);
    }
    KEL_STATUS result = KEL_SUCCESS;
    VEMB_EEE_CALLBACK_CONTEXT context{Node, stop, &result, 0, 0};
    VembRegisterAdapterTimerCallback(Node, VembEeeTestCallback, 250, &context);
    VEMB_TXRX_PARAMETERS traffic{};
    traffic.PacketsToSend = 0xFFFFFFFF;
    traffic.PacketFormat = 0xFF020000;
    traffic.DontResetAdapter = 1;
    if (const KEL_STATUS sent = VembTestTransmitAndReceive(Node, traffic, settings, stop); sent != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "Failed to run transmit and receive, Status = 0x%08X", sent);
        result = sent;
    } else {
        if (context.Done != 0) {
            *stop = 0;
        }
        KelDelayMilliseconds(3);
        KelGetEeeParameter(handle, EeeLowPowerIdle, &idle);
        if (idle == 0) {
            KelDebugPrint(MaskError, "_VembJeskoTestEee: Error, no LPI state after transmit.\n");
            result = VEMB_STATUS_NO_LOW_POWER_IDLE;
        }
        if (!idleBefore) {
            result = VEMB_STATUS_NO_LOW_POWER_IDLE;
        }
    }
    VembUnregisterAdapterTimerCallback(Node);
    if (forced) {
        KelDebugPrint(MaskProgress, "%s: Disabling the EEE autoneg.\n", Name);
        KelSetEeeParameter(handle, EeeForceAutoNegotiation, 0);
    }
    linkBack(settings);
    KelStopAdapter(handle);
    return restore(result);
}

KEL_STATUS _VembGemrixTestOverheatingAlarms(VEMB_ADAPTER_NODE* Node)
{
    KelDebugPrint(MaskProgress, "Entering _VembGemrixTestOverheatingAlarms Test\n");
    gemra_hw* hw = Hardware(Node);
    const bool held = TakeSemaphore(hw);
    KEL_STATUS result = KEL_SUCCESS;
    if ((ReadRegister(Node, RegTemperatureOverride) & OverrideEnable) != 0) {
        WriteRegister(Node, RegTemperatureOverride, ReadRegister(Node, RegTemperatureOverride) & ~OverrideEnable);
        KelDelayMilliseconds(10);
    }
    // The sign bit is no heat: a sensor below 0 degrees starts the sweep from there.
    const int32_t start = Degrees(ReadRegister(Node, RegTemperature) & TemperatureMask);
    if (start > MaxStartTemperature) {
        result = VEMB_STATUS_OVERHEATED;
    } else if (!held) {
        result = VEMB_STATUS_TEMPERATURE_ALARM_FAILED;
    }
    if (held) {
        gemra_put_hw_semaphore_generic(hw);
    }
    if (result == KEL_SUCCESS) {
        std::array<ThermalState, 7> states = {{{0, false, false, false},
                                               {111, true, false, false},
                                               {116, true, true, false},
                                               {121, true, true, true},
                                               {109, true, true, false},
                                               {104, true, false, false},
                                               {99, false, false, false}}};
        states[0].Temperature = start;
        if (!TakeSemaphore(hw)) {
            result = VEMB_STATUS_TEMPERATURE_ALARM_FAILED;
        } else {
            for (size_t n = 0; n < std::size(RegThresholds); n++) {
                WriteRegister(Node, RegThresholds[n], ThresholdValues[n]);
            }
            WriteRegister(Node, RegTemperatureOverride, SensorValue(start) | OverrideEnable);
            gemra_put_hw_semaphore_generic(hw);
            KelDelayMilliseconds(500);
            result = SweepThermalStates(Node, hw, states, start);
        }
    }
    if (TakeSemaphore(hw)) {
        WriteRegister(Node, RegTemperatureOverride, ReadRegister(Node, RegTemperatureOverride) & ~OverrideEnable);
        gemra_put_hw_semaphore_generic(hw);
    }
    return result;
}

KEL_STATUS _VembGemrixTestDmac(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t control = ReadRegister(Node, RegDmacControl);
    WriteRegister(Node, RegDmacControl, control | DmacEnable);
    const uint32_t before = ReadRegister(Node, RegDmacCounter);
    KEL_LINK_SETTINGS settings{};
    settings.Size = sizeof(settings);
    settings.AutoNegEnabled = 0;
    settings.AutoNegAdvertisedSpeedDuplex = 0x20;
    settings.ForcedSpeedDuplex = 0x20;
    settings.LoopbackMode = 1;
    VEMB_TXRX_PARAMETERS parameters{};
    parameters.PacketsToSend = 100;
    parameters.PacketFormat = 0xFF010000;
    parameters.PacketPacingMicrosecondValue = (control & DmacTimerMask) * DmacTimerUnit;
    parameters.IgnoreLinkStatus = 1;
    parameters.DontResetAdapter = 1;
    parameters.DontStartAdapter = 1;
    uint32_t stop = 0;
    const KEL_STATUS status = VembTestTransmit(Node, parameters, nullptr, &settings, 0, 0, &stop);
    if (status == KEL_SUCCESS) {
        const uint32_t after = ReadRegister(Node, RegDmacCounter);
        KelDebugPrint(MaskProgress, "DMA coalescing counter 0x%08X -> 0x%08X\n", before, after);
    }
    return status;
}
