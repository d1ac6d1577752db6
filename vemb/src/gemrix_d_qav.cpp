// Module 0's QAV tests on jarko and jesko: one engine configures the transmit scheduler
// (credit-shaped queues, launch policy, fetch timer), keeps the transmit rings fed with
// pre-loaded 1024-byte frames and measures each queue's bandwidth from its hardware frame
// counter; the priority test checks that the highest busy queue takes every opportunity.
#include <algorithm>
#include <array>
#include <cstring>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/keltxpool.h"
#include "vemb/src/gemrix_d.h"
#include "vemb/src/gemrix_d_support.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembsupport.h"

using namespace gemrixdiag;

namespace {

constexpr uint32_t MaskResults = 1;

constexpr uint32_t TestOneQueue = 51;
constexpr uint32_t TestTwoQueues = 52;
constexpr uint32_t TestPriority = 53;
constexpr uint32_t TestFetchTime = 54;
constexpr KEL_STATUS QavStatusBase = 0xC86B8024;  // + (test id - 50)
constexpr KEL_STATUS PriorityFailed = 0xC86B8027;

constexpr uint32_t RegTransmitControl = 0x0400;
constexpr uint32_t TransmitEnable = 1u << 1;
constexpr uint32_t RegMaxPacketSize = 0x355C;
constexpr uint32_t RegQavControl = 0x3570;
constexpr uint32_t QavMode = 1u << 0;
constexpr uint32_t MostEmptyFirst = 1u << 4;
constexpr uint32_t FetchTimer = 1u << 5;
constexpr uint32_t StreamReservationLaunch = 1u << 8;
constexpr uint32_t LaunchTimer = 1u << 9;
constexpr uint32_t LaunchTimerDelta = 0x0010u << 16;
constexpr uint32_t QavControlCleared = 0x331;
constexpr uint32_t RegTxBufferSizes = 0x3404;
constexpr uint32_t RegQavPriorities = 0x3574;
constexpr uint32_t RegCreditControl = 0x3004;  // + 64q, q <= 1
constexpr uint32_t RegCreditMax = 0x300C;      // + 64q, q <= 1
constexpr uint32_t SrMode = 1u << 31;
constexpr uint32_t RegTimesyncAux = 0xB640;
constexpr uint32_t PrefetchMask = 0x1F;
constexpr uint32_t DescriptorEnable = 1u << 25;
constexpr uint32_t DescriptorBit27 = 1u << 27;

constexpr uint32_t MaxTxPacketSize = 9727;
constexpr uint32_t MaxTxBufferSize = 60;
constexpr uint32_t MaxPrefetchThreshold = 16;
constexpr uint32_t MaxQavPriority = 3;
constexpr uint32_t FullIdleSlope = 61034;
constexpr uint32_t ShapedQueues = 2;
constexpr uint32_t BenchmarkQueues = 4;
constexpr uint32_t Benchmarks = 10;
constexpr uint32_t FrameBytes = 1024;
constexpr uint32_t FrameBits = FrameBytes * 8;
constexpr uint32_t AllOnes = 0xFFFFFFFF;
constexpr uint32_t NoQueue = 0xFF;
constexpr uint32_t SpareReserve = 3;
constexpr uint32_t UnderrunSpare = 29;
constexpr uint32_t StageTarget = 10000;
constexpr uint32_t EmptyPollLimit = 1000;
constexpr uint64_t NanosecondsPerSecond = 1'000'000'000;
constexpr uint64_t HalfSecond = NanosecondsPerSecond / 2;
constexpr uint64_t LaunchLead = 50'000'000;
constexpr uint32_t PollMicroseconds = 20;
constexpr uint32_t FetchPollMicroseconds = 7000;
// Posting that makes no progress for this long ends the priority test.
constexpr uint64_t PostingStallLimit = NanosecondsPerSecond;

constexpr uint32_t ContextDescriptorWord2 = 0x20200000;
constexpr uint32_t JeskoLaunchKeep = 0xC0000000;
constexpr uint32_t JarkoLaunchKeep = 0xFE000000;
constexpr uint64_t JeskoLaunchStep = 1'000'000;
constexpr uint64_t JeskoLaunchWrap = NanosecondsPerSecond;
constexpr uint64_t JarkoLaunchStep = 31'250;
constexpr uint64_t JarkoLaunchWrap = 31'250'000;

// The registers a run changes, saved before and written back after it.
constexpr std::array<uint32_t, 14> SavedRegisters = {0x400,  0x355C, 0x3570, 0x3404, 0x3574, 0xB640, 0x3828,
                                                     0x3928, 0x3A28, 0x3B28, 0x3004, 0x3044, 0x300C, 0x304C};

struct Benchmark {
    uint64_t BWexp;
    uint64_t BWexp_min;
    uint64_t BWexp_max;
    uint64_t BW;
    uint64_t BWmin;
    uint64_t BWmax;
};

// Process-wide: one QAV test runs at a time.
struct QavState {
    std::array<uint32_t, SavedRegisters.size()> Saved{};
    bool SavedFlag = false;
    std::array<Benchmark, BenchmarkQueues> Records{};
    uint64_t LinkRate = 0;
    uint64_t PreviousStamp = 0;
    VEMB_QAV_SETTINGS* Settings = nullptr;  // of the running test
};
QavState State;

// The 32-bit value a "%d" of the tables prints.
uint32_t Printed(uint64_t Value) { return static_cast<uint32_t>(Value); }

const char* YesNo(uint32_t Value) { return Value != 0 ? "Yes" : "No"; }

uint64_t Now(const VEMB_ADAPTER_NODE* Node)
{
    uint64_t time = 0;
    KelGetSystemTime(Node->AdapterHandle, &time);
    return (time >> 32) * NanosecondsPerSecond + (time & 0xFFFFFFFF);
}

uint64_t Since(uint64_t Later, uint64_t Earlier) { return Later > Earlier ? Later - Earlier : 1; }

uint32_t DescriptorControl(uint32_t Queue) { return Queue <= 3 ? 0x3828 + 256 * Queue : 0xE028 + 64 * Queue; }
uint32_t PacketCounter(uint32_t Queue) { return 0x10014 + 256 * Queue; }

uint32_t FreeSlots(const VEMB_ADAPTER_NODE* Node, uint32_t Queue)
{
    uint32_t free = 0;
    KelGetTransmitResourceCountOnQueue(Node->AdapterHandle, Queue, &free);
    return free;
}

// Free slots beyond the three the transmit path keeps in reserve.
uint32_t Spare(const VEMB_ADAPTER_NODE* Node, uint32_t Queue)
{
    const uint32_t free = FreeSlots(Node, Queue);
    return free > SpareReserve ? free - SpareReserve : 0;
}

uint32_t Repost(const VEMB_ADAPTER_NODE* Node, uint32_t Queue, uint32_t Count)
{
    uint32_t count = Count;
    if (KelTransmitPackets(Node->AdapterHandle, Queue, nullptr, 0, 0, &count) != KEL_SUCCESS) {
        return 0;
    }
    return count;
}

void SetTransmit(const VEMB_ADAPTER_NODE* Node, bool On)
{
    const uint32_t control = ReadRegister(Node, RegTransmitControl);
    WriteRegister(Node, RegTransmitControl, On ? control | TransmitEnable : control & ~TransmitEnable);
}

uint32_t BenchmarkedQueues(const VEMB_ADAPTER_NODE* Node)
{
    return std::min(KelGetTxQueueCount(Node->AdapterHandle), BenchmarkQueues);
}

}  // namespace

void _VembGemrixSaveRestoreQavRegisters(VEMB_ADAPTER_NODE* Node, uint32_t Mode)
{
    if (Mode == 0) {
        for (size_t i = 0; i < SavedRegisters.size(); i++) {
            State.Saved[i] = ReadRegister(Node, SavedRegisters[i]);
        }
        State.SavedFlag = true;
        KelDebugPrint(MaskError, "MAC registers being changed in QAV test SAVED !\n");
    } else if (Mode == 1 && State.SavedFlag) {
        for (size_t i = 0; i < SavedRegisters.size(); i++) {
            WriteRegister(Node, SavedRegisters[i], State.Saved[i]);
        }
        State.SavedFlag = false;
        KelDebugPrint(MaskError, "MAC registers changed during QAV test RESTORED !\n");
    }
}

KEL_STATUS _VembSetQavConfigurationGlobalParameters(VEMB_ADAPTER_NODE* Node, VEMB_QAV_SETTINGS* Settings)
{
    KelDebugPrint(MaskProgress, "Entering _VembSetQavConfigurationGlobalParameters function.....\n");
    if (Settings->TxPacketMaxSize > MaxTxPacketSize) {
        KelDebugPrint(MaskError, "TxPacketMaxSize out of range\n");
        return 1;
    }
    WriteRegister(Node, RegMaxPacketSize, Settings->TxPacketMaxSize >> 6);
    KelDebugPrint(MaskProgress,
                  "Settings applied to hardware:\nNumber of queues:\t%d\nQAV mode active:\t%s\nFetching "
                  "policy:\t%s\nLaunch policy:\t%s\nFetch timer enabled:\t%s\nLaunch timer enabled:\t%s\nMAX packet "
                  "size:\t%d\n",
                  Settings->QueueCount, YesNo(Settings->QavModeActive),
                  Settings->FetchingPolicy != 0 ? "Most Empty First" : "Round Robin",
                  Settings->LaunchPolicy != 0 ? "SR" : "SP", YesNo(Settings->FetchTimerEnabled),
                  YesNo(Settings->LaunchTimerEnabled), Settings->TxPacketMaxSize);
    uint32_t control = ReadRegister(Node, RegQavControl) & ~QavControlCleared;
    if (Settings->FetchingPolicy == 1) {
        control |= MostEmptyFirst;
    } else if (Settings->FetchingPolicy != 0) {
        KelDebugPrint(MaskError, "Unknown fetching policy type !\n");
        return 1;
    }
    if (Settings->FetchTimerEnabled != 0) {
        control |= FetchTimer;
    }
    if (Settings->LaunchPolicy == 1) {
        control |= StreamReservationLaunch;
    } else if (Settings->LaunchPolicy != 0) {
        KelDebugPrint(MaskError, "Unknown transmission policy type !\n");
        return 1;
    }
    if (Settings->LaunchTimerEnabled != 0) {
        control = (control & 0xFFFF) | LaunchTimerDelta | LaunchTimer;
    }
    if (Settings->QavModeActive != 0) {
        control |= QavMode;
    }
    WriteRegister(Node, RegQavControl, control);
    return KEL_SUCCESS;
}

KEL_STATUS _VembSetQavConfigurationQueueParameters(VEMB_ADAPTER_NODE* Node, uint32_t Queue,
                                                   VEMB_QAV_SETTINGS* Settings)
{
    KelDebugPrint(MaskProgress, "Entering _VembSetQavConfigurationQueueParameters function .....\n");
    if (Queue >= Settings->QueueCount) {
        KelDebugPrint(MaskError, "QAV queue config parameter out of range!\n");
        return 1;
    }
    const VEMB_QAV_QUEUE& q = Settings->Queues[Queue];
    KelDebugPrint(MaskProgress,
                  "Settings applied for queue #%d:\nQueue is :\t%s\nMain queue priority:\t%d\nSR mode "
                  "enabled:\t%s\nQAV queue priority:\t%d\nIdle slope:\t0x%04X\nCredit Max:\t0x%08X\nQueue Tx buffer "
                  "size:\t%d\nTx prefetch threshold:\t%d\n\n",
                  Queue, q.Enabled != 0 ? "Enabled" : "Disabled", q.MainPriority, YesNo(q.SrMode), q.QavPriority,
                  q.IdleSlope, q.CreditMax, q.TxBufferSize, q.TxPrefetchThreshold);
    if (q.MainPriority > 1 || q.TxBufferSize > MaxTxBufferSize || q.TxPrefetchThreshold > MaxPrefetchThreshold) {
        KelDebugPrint(MaskError, "QAV queue config parameter out of range!\n");
        return 1;
    }
    const uint32_t shift = 6 * Queue;
    const uint32_t sizes = ReadRegister(Node, RegTxBufferSizes);
    WriteRegister(Node, RegTxBufferSizes, (sizes & ~(0x3Fu << shift)) | (q.TxBufferSize & 0x3F) << shift);
    uint32_t control = ReadRegister(Node, DescriptorControl(Queue)) & ~(PrefetchMask | DescriptorBit27);
    control |= q.TxPrefetchThreshold & PrefetchMask;
    control = q.Enabled != 0 ? control | DescriptorEnable : control & ~DescriptorEnable;
    WriteRegister(Node, DescriptorControl(Queue), control);
    if (Queue < ShapedQueues) {
        if (q.QavPriority > MaxQavPriority || q.IdleSlope > FullIdleSlope) {
            KelDebugPrint(MaskError, "QAV queue config parameter out of range!\n");
            return 1;
        }
        const uint32_t credit = ReadRegister(Node, RegCreditControl + 64 * Queue);
        WriteRegister(Node, RegCreditControl + 64 * Queue,
                      (credit & 0x7FFF0000) | (q.SrMode != 0 ? SrMode : 0) | (q.IdleSlope & 0xFFFF));
        const uint32_t limit = ReadRegister(Node, RegCreditMax + 64 * Queue);
        WriteRegister(Node, RegCreditMax + 64 * Queue, (limit & 0xFFFF0000) | q.CreditMax);
    }
    const uint32_t priorities = ReadRegister(Node, RegQavPriorities);
    const uint32_t at = 2 * Queue;
    WriteRegister(Node, RegQavPriorities, (priorities & ~(3u << at)) | (q.QavPriority & 3u) << at);
    return KEL_SUCCESS;
}

KEL_STATUS _VembConfigureQavTest(VEMB_ADAPTER_NODE* Node, uint32_t TestId, KEL_LINK_SETTINGS* LinkSettings,
                                 VEMB_QAV_SETTINGS* Settings)
{
    KelDebugPrint(MaskProgress, "Entering _VembConfigureQavTest function .....\n");
    _VembGemrixSaveRestoreQavRegisters(Node, 0);
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelSetTxDescriptorType(handle, 0);
    KelSetRxDescriptorType(handle, 0);
    if (LinkSettings == nullptr) {
        KelDebugPrint(MaskError, "Link settings pointer doesn't point to valid object !\n");
        return 1;
    }
    *LinkSettings = KEL_LINK_SETTINGS{};
    LinkSettings->Size = sizeof(KEL_LINK_SETTINGS);
    LinkSettings->ForcedSpeedDuplex = 0x20;
    LinkSettings->LoopbackMode = 1;
    Settings->TxPacketMaxSize = 4096;
    Settings->QavModeActive = 1;
    Settings->FetchingPolicy = 1;
    Settings->LaunchPolicy = 1;
    Settings->FetchTimerEnabled = 0;
    Settings->LaunchTimerEnabled = 0;
    Settings->QueueCount = static_cast<uint8_t>(KelGetTxQueueCount(handle));
    for (uint32_t q = 0; q < Settings->QueueCount; q++) {
        VEMB_QAV_QUEUE& queue = Settings->Queues[q];
        const uint32_t creditMax = queue.CreditMax;
        queue = VEMB_QAV_QUEUE{};
        queue.IdleSlope = FullIdleSlope;
        queue.CreditMax = creditMax;
    }
    // Jesko's idle-slope unit is 2.5 times jarko's.
    const bool jesko = MacType(Node) == KEL_GEMRIX_MAC_JESKO;
    auto slope = [&](uint32_t Percent) {
        const uint32_t value = FullIdleSlope * Percent / 100;
        return jesko ? static_cast<uint32_t>(value / 2.5) : value;
    };
    auto shaped = [&](uint32_t Queue, uint32_t Buffer, uint32_t Slope, uint32_t CreditMax) {
        if (Queue >= Settings->QueueCount) {
            return;
        }
        VEMB_QAV_QUEUE& queue = Settings->Queues[Queue];
        queue.Enabled = 1;
        queue.SrMode = 1;
        queue.TxBufferSize = Buffer;
        queue.IdleSlope = Slope;
        queue.CreditMax = CreditMax;
    };
    uint32_t buffersPerQueue = 32;
    switch (TestId) {
    case TestOneQueue:
        shaped(0, 20, slope(25), 0x81DCD000);
        break;
    case TestTwoQueues:
        shaped(0, 10, slope(25), 0x81DCD000);
        shaped(1, 10, slope(12), 0x81C9C000);
        break;
    case TestPriority: {
        LinkSettings->AutoNegEnabled = 1;
        LinkSettings->AutoNegAdvertisedSpeedDuplex = 8;
        LinkSettings->ForcedSpeedDuplex = 8;
        LinkSettings->LoopbackMode = 2;
        LinkSettings->LinkOption = 1;
        Settings->LaunchPolicy = 0;
        const uint32_t share = Settings->QueueCount != 0 ? 20 / Settings->QueueCount : 0;
        for (uint32_t q = 0; q < Settings->QueueCount; q++) {
            Settings->Queues[q].Enabled = 1;
            Settings->Queues[q].TxBufferSize = share;
        }
        shaped(0, share, 0, 0x81DCD000);
        shaped(1, share, 0, 0x81DCD000);
        buffersPerQueue = 384;
        break;
    }
    case TestFetchTime:
        Settings->FetchTimerEnabled = 1;
        shaped(0, 20, slope(100), 0x81DCD000);
        break;
    default:
        KelDebugPrint(MaskError, "Unknown QAV test !\n");
        return 1;
    }
    if (Interface(Node) == nullptr || Interface(Node)->TxQueues == nullptr) {
        KelDebugPrint(MaskError, "TxControl points to NULL !\n");
        return 1;
    }
    KelFreeTransmitResources(handle);
    const uint32_t bufferBytes = std::min<uint32_t>(0x4000, KelGetMaxDmaAllocationSize());
    if (_KelAllocateTransmitBuffers(handle, buffersPerQueue * Settings->QueueCount, bufferBytes, 0) != KEL_SUCCESS ||
        KelAllocateTransmitResources(handle, buffersPerQueue, 0) != KEL_SUCCESS) {
        return 1;
    }
    if (const uint32_t started = _VembStartAdapterForTest(Node, nullptr, LinkSettings, 1); started != 0) {
        return started;
    }
    KEL_STATUS status = _VembSetQavConfigurationGlobalParameters(Node, Settings);
    for (uint32_t q = 0; status == KEL_SUCCESS && q < Settings->QueueCount; q++) {
        status = _VembSetQavConfigurationQueueParameters(Node, q, Settings);
    }
    WriteRegister(Node, RegTimesyncAux, 0);
    return status;
}

uint32_t _VembJarkoQavChooseQueue(VEMB_ADAPTER_NODE* Node, uint32_t TestId, uint32_t Index, uint32_t* Underruns)
{
    if (Index == 0) {
        *Underruns = 0;
    }
    switch (TestId) {
    case TestOneQueue:
    case TestFetchTime: {
        const uint32_t spare = Spare(Node, 0);
        if (spare == 0) {
            return AllOnes;
        }
        if (Index >= 1 && spare > UnderrunSpare) {
            ++*Underruns;
        }
        return 0;
    }
    case TestTwoQueues: {
        const uint32_t first = Spare(Node, 0);
        const uint32_t second = KelGetTxQueueCount(Node->AdapterHandle) > 1 ? Spare(Node, 1) : 0;
        if (Index >= 1 && (first > UnderrunSpare || second > UnderrunSpare)) {
            ++*Underruns;
        }
        if (std::max(first, second) == 0) {
            return AllOnes;
        }
        return second >= first ? 1 : 0;
    }
    default:
        KelDebugPrint(MaskError, "Unknown QAV test !\n");
        return AllOnes;
    }
}

uint32_t _VembJarkoQavMeasureBandwidth(VEMB_ADAPTER_NODE* Node, uint32_t TestId, uint32_t Index)
{
    KelDebugPrint(MaskResults, "\n << QAV benchmarks [%d] >>\n", Index);
    const uint64_t now = Now(Node);
    const uint64_t rate = State.LinkRate;
    const uint32_t queues = BenchmarkedQueues(Node);
    if (Index == 0) {
        State.Records = {};
        switch (TestId) {
        case TestOneQueue:
            State.Records[0].BWexp = rate * 25 / 100;
            break;
        case TestTwoQueues:
            State.Records[0].BWexp = rate * 25 / 100;
            State.Records[1].BWexp = rate * 12 / 100;
            break;
        case TestFetchTime:
            State.Records[0].BWexp = rate * 8192 / 1'000'000;
            break;
        default:
            KelDebugPrint(MaskError, "Unknown QAV test !\n");
            return 0;
        }
        for (uint32_t q = 0; q < queues; q++) {
            Benchmark& record = State.Records[q];
            record.BWmin = rate;
            record.BWmax = 0;
            record.BWexp_min = record.BWexp * 95 / 100;
            record.BWexp_max = record.BWexp * 105 / 100;
            WriteRegister(Node, PacketCounter(q), 0);
            KelDebugPrint(MaskResults, "Queue [%d]\n\tBWexp_min\t:%d\tBWexp\t:%d\tBWexp_max\t:%d\n", q,
                          Printed(record.BWexp_min), Printed(record.BWexp), Printed(record.BWexp_max));
        }
        State.PreviousStamp = now;
        return 1;
    }
    const uint64_t elapsed = Since(now, State.PreviousStamp);
    for (uint32_t q = 0; q < queues; q++) {
        uint64_t counter = 0;
        if (q == 0 || (q == 1 && TestId == TestTwoQueues)) {
            counter = ReadRegister(Node, PacketCounter(q));
            WriteRegister(Node, PacketCounter(q), 0);
        }
        Benchmark& record = State.Records[q];
        record.BW = counter * rate * FrameBits / elapsed;
        record.BWmin = std::min(record.BWmin, record.BW);
        record.BWmax = std::max(record.BWmax, record.BW);
    }
    State.PreviousStamp = now;
    for (uint32_t q = 0; q < queues; q++) {
        const Benchmark& record = State.Records[q];
        KelDebugPrint(MaskResults, "Queue [%d]\n\tBWmin\t:%d\tBW\t:%d\tBWmax\t:%d\n", q, Printed(record.BWmin),
                      Printed(record.BW), Printed(record.BWmax));
        if (record.BWmin < record.BWexp_min || record.BWmax > record.BWexp_max ||
            record.BWmax - record.BWmin > record.BWexp * 5 / 100) {
            return 0;
        }
    }
    return 1;
}

KEL_STATUS _VembJarkoQavPriorityTest(VEMB_ADAPTER_NODE* Node)
{
    KelDebugPrint(MaskProgress, "Entering _VembJarkoQavPriorityTest function .....\n");
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t queues = KelGetTxQueueCount(handle);
    KEL_STATUS result = KEL_SUCCESS;
    std::array<uint64_t, 32> sent{};
    const uint32_t counted = std::min<uint32_t>(queues, sent.size());
    for (uint32_t stage = 0; stage < counted && result == KEL_SUCCESS; stage++) {
        for (uint32_t j = 0; j < counted; j++) {
            WriteRegister(Node, PacketCounter(j), 0);
            sent[j] = 0;
            if (j >= stage) {
                Repost(Node, j, AllOnes);
            }
        }
        SetTransmit(Node, true);
        // Bounded: a stage whose queues stop draining fails after a second without progress.
        uint64_t posted = 0;
        uint64_t progressAt = Now(Node);
        bool stalled = false;
        while (posted <= StageTarget && !stalled) {
            uint32_t round = 0;
            for (uint32_t j = stage; j < counted; j++) {
                if (const uint32_t free = FreeSlots(Node, j); free != 0) {
                    const uint32_t count = Repost(Node, j, free);
                    sent[j] += count;
                    round += count;
                }
            }
            posted += round;
            const uint64_t now = Now(Node);
            if (round != 0) {
                progressAt = now;
            } else if (Since(now, progressAt) >= PostingStallLimit) {
                stalled = true;
            } else {
                KelDelayMicroseconds(PollMicroseconds);
            }
        }
        SetTransmit(Node, false);
        KelDebugPrint(MaskResults, "Test Queues [%d-%d] [packet sent, HW counters]\n", stage, queues);
        bool failed = stalled || sent[stage] == 0;
        for (uint32_t j = 0; j < counted; j++) {
            KelDebugPrint(MaskResults, "\tQueue %d:\t%d\t%d\n", j, static_cast<uint32_t>(sent[j]),
                          ReadRegister(Node, PacketCounter(j)));
            failed = failed || (j != stage && sent[j] > 1);
        }
        SetTransmit(Node, true);
        KelDelayMilliseconds(100);
        SetTransmit(Node, false);
        if (failed) {
            KelDebugPrint(MaskResults, "QAV Priority Test FAILED");
            result = PriorityFailed;
        }
    }
    KelFreeTransmitResources(handle);
    _VembStartAdapterForTest(Node, nullptr, nullptr, 1);
    return result;
}

KEL_STATUS _VembJarkoQavTestsEngine(VEMB_ADAPTER_NODE* Node, uint32_t TestId, uint32_t, void*)
{
    if (Node == nullptr || Node->AdapterHandle == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const bool known = TestId >= TestOneQueue && TestId <= TestFetchTime;
    const KEL_STATUS failed = known ? QavStatusBase + (TestId - 50) : KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t queues = KelGetTxQueueCount(handle);
    KelDebugPrint(MaskProgress, "Entering _VembJarkoQavTestsEngine function .....\n");
    VEMB_QAV_SETTINGS settings{};
    settings.Queues = static_cast<VEMB_QAV_QUEUE*>(KEL_ALLOCATE(std::max<uint32_t>(queues, 1) * sizeof(VEMB_QAV_QUEUE)));
    if (settings.Queues == nullptr) {
        return failed;
    }
    std::memset(settings.Queues, 0, std::max<uint32_t>(queues, 1) * sizeof(VEMB_QAV_QUEUE));
    State.Settings = &settings;
    KEL_LINK_SETTINGS link{};
    KEL_STATUS result = KEL_SUCCESS;
    uint32_t underruns = 0;
    uint8_t* frame = nullptr;
    const KEL_STATUS configured = _VembConfigureQavTest(Node, TestId, &link, &settings);
    State.LinkRate = link.ForcedSpeedDuplex == 0x20 ? 1'000'000'000ull : 100'000'000ull;
    if (configured != KEL_SUCCESS) {
        result = known ? failed : configured;
    } else {
        // The builder writes a whole frame record; the frame is the first 1024 bytes of it.
        frame = static_cast<uint8_t*>(
            KEL_ALLOCATE(std::max<uint32_t>(settings.TxPacketMaxSize, sizeof(VEMB_FRAME_DESCRIPTION))));
        if (frame == nullptr) {
            result = failed;
        }
    }
    if (result == KEL_SUCCESS) {
        const uint32_t transmitControl = ReadRegister(Node, RegTransmitControl);
        WriteRegister(Node, RegTransmitControl, transmitControl & ~TransmitEnable);
        VembBuildSimpleTestPacket(Node, nullptr, 2, 0, FrameBytes, nullptr, 0,
                                  reinterpret_cast<VEMB_FRAME_DESCRIPTION*>(frame));
        for (uint32_t q = 0; q < settings.QueueCount; q++) {
            if (settings.Queues[q].Enabled != 0) {
                uint32_t count = AllOnes;
                KelLoadPackets(handle, q, frame, FrameBytes, FrameBytes, &count);
            }
        }
        if (TestId == TestPriority) {
            result = _VembJarkoQavPriorityTest(Node);
        } else {
            const bool jesko = MacType(Node) == KEL_GEMRIX_MAC_JESKO;
            const uint64_t t0 = Now(Node);
            uint64_t launch = (t0 + LaunchLead) % NanosecondsPerSecond;
            if (!jesko) {
                launch >>= 5;
            }
            std::array<uint32_t, 4> context = {0, 0, ContextDescriptorWord2, 0};
            uint32_t index = 0;
            uint64_t packets = 0;
            uint64_t window = 1000;
            uint32_t emptyPolls = 0;
            auto feed = [&](uint32_t Queue) {
                if (settings.FetchTimerEnabled != 0 || settings.LaunchTimerEnabled != 0) {
                    if (jesko) {
                        const uint32_t time = index == 0 ? 0 : static_cast<uint32_t>(launch);
                        context[1] = (context[1] & JeskoLaunchKeep) | (time & ~JeskoLaunchKeep);
                        launch = (launch + JeskoLaunchStep) % JeskoLaunchWrap;
                    } else {
                        context[1] = (context[1] & JarkoLaunchKeep) | (static_cast<uint32_t>(launch) & ~JarkoLaunchKeep);
                        launch = (launch + JarkoLaunchStep) % JarkoLaunchWrap;
                    }
                    KelTransmitDataAndDescriptorOnQueue(handle, Queue, nullptr, 0, nullptr, context.data());
                }
                Repost(Node, Queue, 1);
            };
            while (result == KEL_SUCCESS && index < Benchmarks) {
                const uint32_t queue = _VembJarkoQavChooseQueue(Node, TestId, index, &underruns);
                const bool none = (queue & 0xFF) == NoQueue;
                if (index == 0) {
                    if (!none) {
                        feed(queue & 0xFF);
                        packets++;
                        continue;
                    }
                    WriteRegister(Node, RegTransmitControl, transmitControl | TransmitEnable);
                    if (_VembJarkoQavMeasureBandwidth(Node, TestId, 0) == 0) {
                        result = failed;
                    }
                    index = 1;
                    continue;
                }
                if (none) {
                    KelDelayMicroseconds(TestId == TestFetchTime ? FetchPollMicroseconds : PollMicroseconds);
                    if (++emptyPolls >= EmptyPollLimit) {
                        result = failed;
                    }
                    continue;
                }
                feed(queue & 0xFF);
                if (packets == window) {
                    // Half a second of traffic between benchmarks; never a window of 0.
                    window = std::max<uint64_t>(1, packets * HalfSecond / Since(Now(Node), t0));
                    KelDebugPrint(MaskResults, "\nTraffic parameters checked each %d packets.\n",
                                  static_cast<uint32_t>(window));
                }
                if (packets % window == 0) {
                    if (_VembJarkoQavMeasureBandwidth(Node, TestId, index) == 0) {
                        result = failed;
                    }
                    index++;
                }
                emptyPolls = 1;
                packets++;
            }
        }
    }
    KelDebugPrint(MaskResults, "\nUnderruns detected:\t%d\n", underruns);
    KEL_FREE(frame);
    KEL_FREE(settings.Queues);
    State.Settings = nullptr;
    _VembGemrixSaveRestoreQavRegisters(Node, 1);
    return result;
}
