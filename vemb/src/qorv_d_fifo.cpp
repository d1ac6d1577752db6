// Module 5's hardware checks of some devices: the transmit FIFO's back-pressure signal
// during a burst, the external PHY's temperature alarm, and the cable test of the four
// pairs by the PHY's TDR.
#include <cstring>
#include <memory>

#include "adapters/module5/qorv_flash.h"
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_i_extphy.h"
#include "adapters/module5/qorv_txrx.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelregisters.h"
#include "vemb/src/qorv_d.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembscript.h"

namespace {

constexpr uint32_t MaskDiag = 0x100000;
constexpr uint32_t MaskFail = 0x800000;
// Both of the masks above in one value: 0x100000 | 0x800000 = 0x900000.
constexpr uint32_t MaskDiagFail = 0x900000;
constexpr uint32_t MaskAlarmRegister = 0x180;

// ---- FIFO back-pressure ----

constexpr uint32_t RegBackpressureSelect = 0x88108;   // bit 3 and the port in bits 0-1
// Sampled twice, just before the burst and after the wait, and the two readings must agree in the
// watched bit.
constexpr uint32_t RegBackpressureStatus = 0x8817C;
// The watched bit is written here before the burst and read back after it; a bit then found clear
// fails the test.
constexpr uint32_t RegBackpressureControl = 0x88180;
constexpr uint32_t SelectOtherBit = 0x8;
constexpr uint32_t SelectPortMask = 0x3;
constexpr uint32_t WatchPort = 0x4;
constexpr uint32_t WatchOther = 0x1000;
// This one number sizes the descriptor ring, the load and the transmit call, so that the whole
// burst can be queued at once. Change it in one place only.
constexpr uint32_t BurstFrames = 256;
constexpr uint32_t BackpressureWait = 200;  // milliseconds
constexpr uint32_t FrameBufferSize = 16384;

constexpr uint8_t Broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Fields not set here stay zero. With 256 frames of 1008 bytes the burst asks for 258048 bytes.
// The link status is ignored and missing frames are tolerated because the test judges register
// bits, not received traffic.
VEMB_TXRX_PARAMETERS FifoParameters()
{
    VEMB_TXRX_PARAMETERS parameters{};
    parameters.PacketsToSend = BurstFrames;
    parameters.PacketSize = 1008;
    parameters.PacketFormat = 0xFF020000;
    parameters.ClearStatsCounts = 1;
    parameters.IgnoreLinkStatus = 1;
    parameters.ContinueOnMissingPacket = 1;
    parameters.AcceptBroadcastPackets = 1;
    return parameters;
}

// The read's status is dropped: a read that leaves the value untouched gives 0, which the
// control-register check takes as no signal.
uint32_t ReadRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, Offset, &value);
    return value;
}

// ---- temperature alarm ----

constexpr uint32_t AlarmDevice = 31;
constexpr uint32_t AlarmRegister = 0xF705;
constexpr uint16_t AlarmBit = 0x40;
constexpr int32_t ThresholdBelowReading = 20;
// Waited after each of the two threshold changes in the passing path, before the alarm bit is
// judged.
constexpr uint32_t AlarmSettle = 500;  // milliseconds

// ---- cable ----

constexpr uint32_t PairStatusDevice = 30;
constexpr uint32_t PairStatusRegister = 0xC800;
constexpr uint32_t NearFaultLimit = 100;  // metres: faults at or beyond are only counted
constexpr uint32_t CablePairs = 4;

}  // namespace

// Runs a burst in loopback and judges it by one watched bit in two registers. Every break leaves
// the one-pass loop with passed still false, so success and failure share the same clean-up: link
// settings, frame buffer, transmit descriptors, then the adapter stop. Only a null node or a
// missing module context returns before anything is touched.
KEL_STATUS _VembQorvTestFifo(VEMB_ADAPTER_NODE* Node, uint32_t*)
{
    qorv_module_context* context = Node != nullptr ? _KelQorvGetContext(Node->AdapterHandle) : nullptr;
    if (context == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    // The transmit descriptors in use now are allocated again at the end.
    uint32_t allocation = 0;
    KelGetTxResourceAllocationAmount(handle, &allocation);
    KEL_LINK_SETTINGS kept{};
    kept.Size = sizeof(kept);
    // These settings are the base for the loopback copy and are handed back to the link reset at
    // the end, so they must be read before the adapter is started in loopback.
    KelGetLinkSettings(handle, &kept);
    KEL_LINK_SETTINGS loopback = kept;
    // Mode 2 is PHY loopback. Advertised flow control is cleared in the copy only; the kept
    // settings stay as read.
    loopback.LoopbackMode = 2;
    loopback.AutoNegAdvertisedFlowControl = 0;
    VEMB_TXRX_PARAMETERS parameters = FifoParameters();

    bool passed = false;
    uint8_t* buffer = nullptr;
    do {
        uint32_t port = 0;
        if (_KelQorvMapPfToPort(handle, context->hw.pf_id, &port, nullptr, 0) != KEL_SUCCESS) {
            KelDebugPrint(MaskFail, "Can't start adapter for the tests.\n");
            break;
        }
        const uint32_t select = ReadRegister(handle, RegBackpressureSelect);
        // The port's own bit is watched only if bit 3 is clear and bits 0-1 name this port. For
        // port 2, a select value of 0x2 gives 0x4, while 0xA (bit 3 set) or 0x1 (another port)
        // gives 0x1000.
        const uint32_t watched =
            (select & SelectOtherBit) == 0 && (select & SelectPortMask) == port ? WatchPort : WatchOther;
        KelFreeTransmitResources(handle);
        // The ring is replaced before the adapter starts, with one descriptor for each frame of
        // the burst.
        if (KelAllocateTransmitResources(handle, BurstFrames, 0) != KEL_SUCCESS) {
            KelDebugPrint(MaskFail, "Can't allocate transmit resources.\n");
            break;
        }
        if (_VembStartAdapterForTest(Node, &parameters, &loopback, 1) != 0) {
            KelDebugPrint(MaskFail, "Can't start adapter for the tests.\n");
            break;
        }
        // Taken with the adapter running but nothing sent yet, so it shows the idle level. The
        // later check compares with this level, not with zero.
        const uint32_t baseline = ReadRegister(handle, RegBackpressureStatus) & watched;
        buffer = static_cast<uint8_t*>(KEL_ALLOCATE(FrameBufferSize));
        if (buffer == nullptr) {
            break;
        }
        KelReadAdapterMacAddress(handle, Node->MacAddress);
        // One broadcast frame is built in the buffer, and its returned length is what the load
        // call receives.
        const uint32_t length = _VembBuildPacket(Node, &parameters, Broadcast, 0, nullptr,
                                                 reinterpret_cast<VEMB_FRAME_DESCRIPTION*>(buffer));
        const uint32_t queue = KelGetCurrentTxQueue(handle);
        uint32_t count = BurstFrames;
        if (KelLoadPackets(handle, queue, buffer, length, length, &count) != KEL_SUCCESS) {
            KelDebugPrint(MaskFail, "ERROR - Can't load packets.\n");
            break;
        }
        KelWriteMacRegister32(handle, RegBackpressureControl, watched);
        // The load call got the address of count and may have changed it, so the full burst size
        // is set again for the transmit.
        count = BurstFrames;
        if (_KelQorvTransmitPacketsOnQueue(handle, queue, nullptr, 0, 0, &count) != KEL_SUCCESS) {
            break;
        }
        // Both checks below depend on this wait: the signal has to rise and fall again within
        // these 200 ms.
        KelDelayMilliseconds(BackpressureWait);
        if ((ReadRegister(handle, RegBackpressureControl) & watched) == 0) {
            KelDebugPrint(MaskFail, "MAC did't get backpressure signal.\n");
            break;
        }
        // The control bit above proves that the signal came; this comparison proves that it went.
        // An idle level of 1 is accepted as long as it is back to 1.
        if ((ReadRegister(handle, RegBackpressureStatus) & watched) != baseline) {
            KelDebugPrint(MaskFail, "Backpressure signal didn't switch to inactive.\n");
            break;
        }
        passed = true;
    } while (false);

    KelDebugPrint(MaskDiag, passed ? "FIFO test succeeded.\n" : "FIFO test failed.\n");
    KelResetLink(handle, &kept, nullptr);
    KEL_FREE(buffer);
    KelFreeTransmitResources(handle);
    // The amount read at the start is used here, so later tests find the ring size they had
    // before.
    KelAllocateTransmitResources(handle, allocation, 0);
    KelStopAdapter(handle);
    return passed ? KEL_SUCCESS : VEMB_STATUS_FIFO_TEST_FAILED;
}

// Lowers the threshold under the present reading to force the alarm, then reads the alarm bit
// three times: set, cleared by the first read, and still clear once the old threshold is back. The
// PHY interface is held throughout and released on the common way out.
KEL_STATUS _VembQorvTestTemperatureAlarms(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    // Without the PHY interface nothing was checked: that is a failed test, not a pass.
    if (KelAcquirePhyInterface(handle) != KEL_SUCCESS) {
        KelReleasePhyInterface(handle);
        return VEMB_STATUS_TEMPERATURE_ALARM_FAILED;
    }
    bool thresholdRead = false;
    int8_t threshold = 0;
    // Reading the register clears the alarm bit, so each call uses up the alarm it reports. An
    // extra call, even for a debug print, would change what the next check sees.
    auto readAlarm = [&](uint16_t* Value) {
        if (KelReadPhyRegister16Ex(handle, AlarmDevice, AlarmRegister, Value) != KEL_SUCCESS) {
            KelDebugPrint(MaskAlarmRegister, "Can't read temperature configuration register.\n");
            return false;
        }
        return true;
    };
    bool passed = false;
    do {
        int8_t temperature = 0;
        if (_KelQorvQlenGetPhyTemperature(handle, &temperature) != KEL_SUCCESS) {
            KelDebugPrint(MaskFail, "Can't read PHYs temperature.\n");
            break;
        }
        if (_KelQorvQlenGetPhyTemperatureThreshold(handle, &threshold) != KEL_SUCCESS) {
            KelDebugPrint(MaskFail, "Can't read PHYs temperature threshold.\n");
            break;
        }
        // From here on the saved threshold is real and the clean-up may write it back.
        thresholdRead = true;
        // A reading of 50 gives a threshold of 30, so the PHY is already above it and the alarm is
        // due without any heating.
        const int8_t below = static_cast<int8_t>(temperature - ThresholdBelowReading);
        if (_KelQorvQlenSetPhyTemperatureThreshold(handle, below) != KEL_SUCCESS) {
            KelDebugPrint(MaskFail, "Can't write PHYs temperature threshold for test.\n");
            break;
        }
        KelDelayMilliseconds(AlarmSettle);
        // Only the success of this second reading counts; its value is not used again.
        if (_KelQorvQlenGetPhyTemperature(handle, &temperature) != KEL_SUCCESS) {
            KelDebugPrint(MaskFail, "Can't read PHYs temperature.\n");
            break;
        }
        uint16_t alarm = 0;
        if (!readAlarm(&alarm)) {
            break;
        }
        if ((alarm & AlarmBit) == 0) {
            KelDebugPrint(MaskAlarmRegister, "Alarm bit is not set in control register, despite that Temperature "
                                             "threshold is below curent temperature reading\n");
            break;
        }
        // The threshold is still low here, so this read tests the clearing by the read before it,
        // not the return to normal.
        if (!readAlarm(&alarm)) {
            break;
        }
        if ((alarm & AlarmBit) != 0) {
            KelDebugPrint(MaskAlarmRegister, "Alarm bit is not cleared in control register, despite that it was "
                                             "cleared and should be ceared on read\n");
            break;
        }
        // Restoring is part of the test, since the last check needs the normal threshold in force.
        if (_KelQorvQlenSetPhyTemperatureThreshold(handle, threshold) != KEL_SUCCESS) {
            KelDebugPrint(MaskFail, "Can't restore PHYs temperature threshold.\n");
            break;
        }
        KelDelayMilliseconds(AlarmSettle);
        if (!readAlarm(&alarm)) {
            break;
        }
        if ((alarm & AlarmBit) != 0) {
            KelDebugPrint(MaskAlarmRegister, "Alarm bit should go back to normal state, instead of that is "
                                             "sillsignalize temperature alarm.\n");
            break;
        }
        passed = true;
    } while (false);

    // Covers the breaks taken while the threshold may still be lowered. Without thresholdRead, a
    // failure before the threshold was read would write the initial 0 to the PHY.
    if (!passed && thresholdRead &&
        _KelQorvQlenSetPhyTemperatureThreshold(handle, threshold) != KEL_SUCCESS) {
        KelDebugPrint(MaskFail, "Can't restore PHYs temperature threshold.\n");
    }
    KelReleasePhyInterface(handle);
    return passed ? KEL_SUCCESS : VEMB_STATUS_TEMPERATURE_ALARM_FAILED;
}

// Takes the PHY interface, runs the TDR once and sorts the outcome three ways: diagnostic failure,
// good cable, or a fault worked out pair by pair. The outputs are preset to a fault, so a caller
// who ignores the status does not read a good cable after a failed run.
KEL_STATUS _VembQorvGetCableQualityAq(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record)
{
    KelDebugPrint(MaskDiag, "Entering function _VembQorvGetCableQualityAq ...");
    if (Node == nullptr || Quality == nullptr || Record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    // Every output is written whatever the path: a zeroed record with the far fault limit.
    *Record = VEMB_CABLE_QUALITY{};
    // A run that fails before the pairs are examined therefore leaves 100 here, while a good cable
    // ends with 0 because its record is zeroed again.
    Record->FaultDistance = NearFaultLimit;
    *Quality = VEMB_CABLE_QUALITY_FAULT;
    if (KelAcquirePhyInterface(handle) != KEL_SUCCESS) {
        KelDebugPrint(MaskDiagFail, "Can't disable FW link management for Cable Test!\n");
        KelReleasePhyInterface(handle);
        return VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
    }
    KEL_STATUS status = KEL_SUCCESS;
    uint32_t distances[CablePairs] = {};
    uint8_t good = 0;
    // Zero means failure for this call, the reverse of the KEL_STATUS calls around it.
    if (_VembRunPhyTdr(Node, distances, &good) == 0) {
        status = VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
    } else if (good != 0) {
        KelDebugPrint(MaskDiag, "Final Result: Channel Good\n");
        *Quality = VEMB_CABLE_QUALITY_GOOD;
        *Record = VEMB_CABLE_QUALITY{};
    } else {
        uint16_t pairStatus = 0;
        // Read after the TDR and with the interface still held, since the pair findings are drawn
        // from this word together with the distances.
        KelReadPhyRegister16Ex(handle, PairStatusDevice, PairStatusRegister, &pairStatus);
        // A false result changes only the status; whatever the call stored in the quality and the
        // record stays there for the caller.
        if (!_VembRecordPhyTdrPairs(pairStatus, distances, Quality, Record)) {
            status = VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
        }
    }
    KelReleasePhyInterface(handle);
    return status;
}
