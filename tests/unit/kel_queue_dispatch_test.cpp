// The hand-written dispatchers with logic of their own, on a registered test adapter
// whose slots are recording fakes: bad handles and empty slots, queue indexes at the
// module's count, the current queue of the single-queue forms, the one-queue fallbacks,
// the packet-loading argument checks, the receive flush and the small queries.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelqueues.h"
#include "tests/unit/kel_front_end_fixture.h"
#include "tests/unit/kel_test_host.h"

namespace kel_queue_dispatch_test {
namespace {

// What the recording slots saw; their answer is chosen by the test.
struct Recorded {
    int Calls = 0;
    KEL_ADAPTER_HANDLE Handle = nullptr;
    std::vector<uint64_t> Seen;
    uint64_t Answer = 0x5A;
} Last;

template <typename Type>
uint64_t AsNumber(Type Value)
{
    if constexpr (std::is_pointer_v<Type>) {
        return reinterpret_cast<uintptr_t>(Value);
    } else {
        return static_cast<uint64_t>(Value);
    }
}

template <typename Slot>
struct Recorder;
template <typename Result, typename First, typename... Arguments>
struct Recorder<Result (*)(First, Arguments...)> {
    static Result Call(First Handle, Arguments... Values)
    {
        Last.Calls++;
        if constexpr (std::is_same_v<First, KEL_ADAPTER_HANDLE>) {
            Last.Handle = Handle;
            Last.Seen = {AsNumber(Values)...};
        } else {
            Last.Seen = {AsNumber(Handle), AsNumber(Values)...};  // the slot without a handle
        }
        return static_cast<Result>(Last.Answer);
    }
};

template <auto Member>
void Record(KEL_ADAPTER_HANDLE Handle)
{
    using Slot = std::remove_reference_t<decltype(Handle->Operations.*Member)>;
    Handle->Operations.*Member = &Recorder<Slot>::Call;
}

// Queue counts and current queues that the fake module reports.
struct Queues {
    uint32_t TxCount = 4;
    uint32_t RxCount = 2;
    uint32_t TxCurrent = 3;
    uint32_t RxCurrent = 1;
} Module;

uint32_t TxCount(KEL_ADAPTER_HANDLE) { return Module.TxCount; }
uint32_t RxCount(KEL_ADAPTER_HANDLE) { return Module.RxCount; }
uint32_t TxCurrent(KEL_ADAPTER_HANDLE) { return Module.TxCurrent; }
uint32_t RxCurrent(KEL_ADAPTER_HANDLE) { return Module.RxCurrent; }

// One registered adapter with an empty operation table, freed with the fixture.
class QueueDispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        Last = {};
        Module = {};
        ASSERT_NE(Adapter, nullptr);
    }

    void FillQueueCounts()
    {
        Adapter->Operations.KelGetTxQueueCount = TxCount;
        Adapter->Operations.KelGetRxQueueCount = RxCount;
        Adapter->Operations.KelGetCurrentTxQueue = TxCurrent;
        Adapter->Operations.KelGetCurrentRxQueue = RxCurrent;
    }

    keltest::RegisteredAdapter Registered;
    KEL_ADAPTER_STRUCTURE* Adapter = Registered.Structure;
};

// Scratch arguments: every forwarded pointer must arrive as it was given.
alignas(16) uint8_t Data[64];
alignas(16) uint8_t Descriptor[32];
alignas(16) uint8_t Buffer[64];
uint32_t Flags = 0x10001;
uint32_t Size = 64;
uint32_t Count = 0;
uint32_t Info = 0;
KEL_FLASH_BLOCK_CHECKSUM Block{};
char VersionText[KEL_IMAGE_VERSION_TEXT_SIZE];
uint64_t P(const void* Pointer) { return reinterpret_cast<uintptr_t>(Pointer); }

// ---- bad handles and empty slots ----

struct AnswerCase {
    const char* Name;
    std::function<uint64_t(KEL_ADAPTER_HANDLE)> Call;
    uint64_t BadHandle;
    uint64_t Empty;
};

const std::vector<AnswerCase>& AnswerCases()
{
    static const std::vector<AnswerCase> cases = {
        {"KelTransmitDataOnQueue", [](auto h) { return KelTransmitDataOnQueue(h, 0, Data, 64, &Flags); }, 0xC86A2001,
         0xC86A0003},
        {"KelTransmitData", [](auto h) { return KelTransmitData(h, Data, 64, nullptr); }, 0xC86A2001, 0xC86A0003},
        {"KelTransmitDataAndConfirm", [](auto h) { return KelTransmitDataAndConfirm(h, Data, 64, 5, &Flags); },
         0xC86A2001, 0xC86A0003},
        {"KelTransmitDataAndDescriptorAndConfirmOnQueue",
         [](auto h) { return KelTransmitDataAndDescriptorAndConfirmOnQueue(h, 0, Data, 64, 5, &Flags, Descriptor); },
         0xC86A2001, 0xC86A0003},
        {"KelTransmitDescriptor", [](auto h) { return KelTransmitDescriptor(h, Descriptor); }, 0xC86A2001,
         0xC86A0003},
        {"KelTransmitDataAndDescriptor",
         [](auto h) { return KelTransmitDataAndDescriptor(h, Data, 64, &Flags, Descriptor); }, 0xC86A2001,
         0xC86A0003},
        {"KelGetTransmitResourceCount", [](auto h) { return KelGetTransmitResourceCount(h, &Count); }, 0xC86A2001,
         0xC86A0003},
        {"KelReceiveDataOnQueue", [](auto h) { return KelReceiveDataOnQueue(h, 0, Buffer, &Size, &Info); },
         0xC86A2001, 0xC86A0003},
        {"KelReceiveDataAndDescriptor",
         [](auto h) { return KelReceiveDataAndDescriptor(h, Buffer, &Size, &Info, Descriptor); }, 0xC86A2001,
         0xC86A0003},
        {"KelGetReceiveResourceCount", [](auto h) { return KelGetReceiveResourceCount(h, &Count); }, 1, 0xC86A0003},
        {"KelGetReceiveResourceCountOnQueue",
         [](auto h) { return KelGetReceiveResourceCountOnQueue(h, 0, &Count); }, 1, 0xC86A0003},
        {"KelFlushReceiveQueue", [](auto h) { return KelFlushReceiveQueue(h, 0); }, 1, 0xC86A0003},
        {"KelSetCurrentTxQueue (queue 0)", [](auto h) { return KelSetCurrentTxQueue(h, 0); }, 0xC86A2001, 0},
        {"KelSetCurrentRxQueue (queue 1)", [](auto h) { return KelSetCurrentRxQueue(h, 1); }, 0xC86A2001,
         0xC86A0003},
        {"KelGetTxQueueConfigOnQueue", [](auto h) { return KelGetTxQueueConfigOnQueue(h, 0, Buffer); }, 0xC86A2001,
         0xC86A0003},
        {"KelGetTxQueueCount", [](auto h) { return KelGetTxQueueCount(h); }, 0, 1},
        {"KelGetCurrentRxQueue", [](auto h) { return KelGetCurrentRxQueue(h); }, 0, 0},
        {"KelLoadPackets", [](auto h) { return KelLoadPackets(h, 0, Data, 64, 64, &Count); }, 1, 0xC86A0003},
        {"KelTransmitPackets", [](auto h) { return KelTransmitPackets(h, 0, nullptr, 0, 0, &Count); }, 1,
         0xC86A0003},
        {"KelIsControlQSupported", [](auto h) { return KelIsControlQSupported(h, 1); }, 0, 0},
        {"KelGetPortNumber", [](auto h) { return KelGetPortNumber(h); }, 0, 5},  // the location's function
        {"KelUpdateFlashBlockChecksum", [](auto h) { return KelUpdateFlashBlockChecksum(h, &Block); }, 0xC86A2001,
         0xC86A0003},
        {"KelGetImageVersionString", [](auto h) { return KelGetImageVersionString(h, VersionText); }, 0xC86A2001,
         0xC86A0003},
        {"KelCheckPciConfigCsrAccess", [](auto h) { return KelCheckPciConfigCsrAccess(h); }, 0, 0},
    };
    return cases;
}

TEST_F(QueueDispatch, BadHandlesAndEmptySlotsGiveTheirAnswersWithoutTouchingOutputs)
{
    Adapter->MaxPacketSize = 1500;
    Adapter->Location.DeviceFunction = KelMakeDeviceFunction(3, 5);
    const KEL_ADAPTER_HANDLE released = keltest::ReleasedHandle();
    for (const AnswerCase& test : AnswerCases()) {
        SCOPED_TRACE(test.Name);
        Count = 0x77;
        Size = 64;
        EXPECT_EQ(test.Call(nullptr), test.BadHandle);
        EXPECT_EQ(test.Call(released), test.BadHandle);
        EXPECT_EQ(test.Call(Adapter), test.Empty);
        EXPECT_EQ(Count, 0x77u);
        EXPECT_EQ(Size, 64u);
    }
}

TEST_F(QueueDispatch, ABadHandleOfTheControlQueueQueryIsLogged)
{
    keltest::ScratchDirectory scratch;
    keltest::ScopedDebugPrint restore;
    KelSetDebugMask(KEL_DEBUG_DIAG_FAILURES);
    ASSERT_EQ(KelOpenDebugLogFile("dispatch.log"), KEL_SUCCESS);
    EXPECT_FALSE(KelIsControlQSupported(nullptr, 1));
    KelCloseDebugLogFile();
    const std::string log = keltest::ReadFile("dispatch.log");
    EXPECT_NE(log.find("KelIsControlQSupported:"), std::string::npos) << log;
    EXPECT_NE(log.find("Adapter handle is invalid: "), std::string::npos) << log;
}

// ---- queue indexes and the current queue ----

struct QueueCase {
    const char* Name;
    std::function<uint64_t(KEL_ADAPTER_HANDLE, uint32_t)> OnQueue;
    std::function<uint64_t(KEL_ADAPTER_HANDLE)> Single;  // null: no single-queue form
    void (*Fill)(KEL_ADAPTER_HANDLE);
    bool Receive;
    uint64_t Refused;
    std::vector<uint64_t> Arguments;  // what the slot sees after the queue
};

const std::vector<QueueCase>& QueueCases()
{
    using Ops = KEL_ADAPTER_OPERATIONS;
    static const std::vector<QueueCase> cases = {
        {"TransmitData", [](auto h, uint32_t q) { return KelTransmitDataOnQueue(h, q, Data, 60, &Flags); },
         [](auto h) { return KelTransmitData(h, Data, 60, &Flags); }, Record<&Ops::KelTransmitDataOnQueue>, false,
         0xC86A2001, {P(Data), 60, P(&Flags)}},
        {"TransmitDataAndConfirm",
         [](auto h, uint32_t q) { return KelTransmitDataAndConfirmOnQueue(h, q, Data, 60, 9, &Flags); },
         [](auto h) { return KelTransmitDataAndConfirm(h, Data, 60, 9, &Flags); },
         Record<&Ops::KelTransmitDataAndConfirmOnQueue>, false, 0xC86A2001, {P(Data), 60, 9, P(&Flags)}},
        {"TransmitDataAndDescriptorAndConfirm",
         [](auto h, uint32_t q) {
             return KelTransmitDataAndDescriptorAndConfirmOnQueue(h, q, Data, 60, 9, &Flags, Descriptor);
         },
         nullptr, Record<&Ops::KelTransmitDataAndDescriptorAndConfirmOnQueue>, false, 0xC86A2001,
         {P(Data), 60, 9, P(&Flags), P(Descriptor)}},
        {"TransmitDescriptor", [](auto h, uint32_t q) { return KelTransmitDescriptorOnQueue(h, q, Descriptor); },
         [](auto h) { return KelTransmitDescriptor(h, Descriptor); }, Record<&Ops::KelTransmitDescriptorOnQueue>,
         false, 0xC86A2001, {P(Descriptor)}},
        {"TransmitDataAndDescriptor",
         [](auto h, uint32_t q) { return KelTransmitDataAndDescriptorOnQueue(h, q, Data, 60, &Flags, Descriptor); },
         [](auto h) { return KelTransmitDataAndDescriptor(h, Data, 60, &Flags, Descriptor); },
         Record<&Ops::KelTransmitDataAndDescriptorOnQueue>, false, 0xC86A2001,
         {P(Data), 60, P(&Flags), P(Descriptor)}},
        {"GetTransmitResourceCount",
         [](auto h, uint32_t q) { return KelGetTransmitResourceCountOnQueue(h, q, &Count); },
         [](auto h) { return KelGetTransmitResourceCount(h, &Count); },
         Record<&Ops::KelGetTransmitResourceCountOnQueue>, false, 0xC86A2001, {P(&Count)}},
        {"LoadPackets", [](auto h, uint32_t q) { return KelLoadPackets(h, q, Data, 60, 30, &Count); }, nullptr,
         Record<&Ops::KelLoadPackets>, false, 1, {P(Data), 60, 30, P(&Count)}},
        {"TransmitPackets", [](auto h, uint32_t q) { return KelTransmitPackets(h, q, nullptr, 60, 30, &Count); },
         nullptr, Record<&Ops::KelTransmitPackets>, false, 1, {0, 60, 30, P(&Count)}},
        {"ReceiveData", [](auto h, uint32_t q) { return KelReceiveDataOnQueue(h, q, Buffer, &Size, &Info); },
         [](auto h) { return KelReceiveData(h, Buffer, &Size, &Info); }, Record<&Ops::KelReceiveData>, true,
         0xC86A2001, {P(Buffer), P(&Size), P(&Info)}},
        {"ReceiveDataAndDescriptor",
         [](auto h, uint32_t q) {
             return KelReceiveDataAndDescriptorOnQueue(h, q, Buffer, &Size, &Info, Descriptor);
         },
         [](auto h) { return KelReceiveDataAndDescriptor(h, Buffer, &Size, &Info, Descriptor); },
         Record<&Ops::KelReceiveDataAndDescriptor>, true, 0xC86A2001, {P(Buffer), P(&Size), P(&Info), P(Descriptor)}},
        {"GetReceiveResourceCount",
         [](auto h, uint32_t q) { return KelGetReceiveResourceCountOnQueue(h, q, &Count); },
         [](auto h) { return KelGetReceiveResourceCount(h, &Count); }, Record<&Ops::KelGetReceiveResourceCount>,
         true, 1, {P(&Count)}},
    };
    return cases;
}

TEST_F(QueueDispatch, OnQueueFormsRefuseTheQueueCountAndSingleFormsUseTheCurrentQueue)
{
    FillQueueCounts();
    Adapter->MaxPacketSize = 1500;
    for (const QueueCase& test : QueueCases()) {
        SCOPED_TRACE(test.Name);
        test.Fill(Adapter);
        const uint32_t count = test.Receive ? Module.RxCount : Module.TxCount;
        std::vector<uint64_t> expected = test.Arguments;

        Last = {};
        EXPECT_EQ(test.OnQueue(Adapter, count), test.Refused);
        EXPECT_EQ(test.OnQueue(Adapter, 0xFFFFFFFF), test.Refused);
        EXPECT_EQ(Last.Calls, 0);

        EXPECT_EQ(test.OnQueue(Adapter, count - 1), Last.Answer);
        EXPECT_EQ(Last.Handle, Adapter);
        expected.insert(expected.begin(), count - 1);
        EXPECT_EQ(Last.Seen, expected);

        if (test.Single) {
            EXPECT_EQ(test.Single(Adapter), Last.Answer);
            expected[0] = test.Receive ? Module.RxCurrent : Module.TxCurrent;
            EXPECT_EQ(Last.Seen, expected);
            EXPECT_EQ(Last.Calls, 2);
        }
    }

    // Without the module's queue reports there is one queue, and it is the current one.
    Adapter->Operations.KelGetTxQueueCount = nullptr;
    Adapter->Operations.KelGetCurrentRxQueue = nullptr;
    EXPECT_EQ(KelTransmitDataOnQueue(Adapter, 1, Data, 60, nullptr), 0xC86A2001u);
    EXPECT_EQ(KelTransmitDataOnQueue(Adapter, 0, Data, 60, nullptr), Last.Answer);
    EXPECT_EQ(KelReceiveData(Adapter, Buffer, &Size, nullptr), Last.Answer);
    EXPECT_EQ(Last.Seen.front(), 0u);
    // The single form checks its output before anything else.
    Last = {};
    EXPECT_EQ(KelGetReceiveResourceCount(Adapter, nullptr), 1u);
    EXPECT_EQ(Last.Calls, 0);
}

// ---- one-queue fallbacks ----

// A one-queue fallback case: whether the slot is filled, what it answers, the queue asked
// for and the dispatcher's expected answer.
struct FallbackCase {
    bool Filled;
    uint64_t Answer;
    uint32_t Queue;
    KEL_STATUS Expected;
};

TEST_F(QueueDispatch, QueueSelectionFallsBackToQueueZero)
{
    const FallbackCase cases[] = {
        {false, 0, 0, 0},
        {false, 0, 1, 0xC86A0003},
        {true, 0xC86A0003, 0, 0},
        {true, 0xC86A0003, 2, 0xC86A0003},
        {true, 1, 0, 1},  // the module refuses its own queue 0
        {true, 0, 3, 0},
    };
    for (const FallbackCase& test : cases) {
        SCOPED_TRACE(testing::Message() << test.Filled << " " << test.Answer << " queue " << test.Queue);
        Adapter->Operations.KelSetCurrentTxQueue = nullptr;
        Adapter->Operations.KelSetCurrentRxQueue = nullptr;
        if (test.Filled) {
            Record<&KEL_ADAPTER_OPERATIONS::KelSetCurrentTxQueue>(Adapter);
            Record<&KEL_ADAPTER_OPERATIONS::KelSetCurrentRxQueue>(Adapter);
        }
        Last.Answer = test.Answer;
        EXPECT_EQ(KelSetCurrentTxQueue(Adapter, test.Queue), test.Expected);
        EXPECT_EQ(KelSetCurrentRxQueue(Adapter, test.Queue), test.Expected);
    }
}

// The single-queue record slot answers with its own mark, so the test sees who answered.
KEL_STATUS SingleQueueRecord(KEL_ADAPTER_HANDLE, void* Record)
{
    std::memcpy(Record, "single", 7);
    return 0x51;
}

TEST_F(QueueDispatch, QueueRecordOfQueueZeroFallsBackToTheSingleQueueRecord)
{
    const FallbackCase cases[] = {
        {false, 0, 0, 0x51},          {true, 0xC86A0003, 0, 0x51}, {false, 0, 1, 0xC86A0003},
        {true, 0xC86A0003, 1, 0xC86A0003}, {true, 0, 0, 0},        {true, 1, 5, 1},
    };
    using Ops = KEL_ADAPTER_OPERATIONS;
    for (const FallbackCase& test : cases) {
        SCOPED_TRACE(testing::Message() << test.Filled << " " << test.Answer << " queue " << test.Queue);
        Adapter->Operations.KelGetRxQueueConfig = SingleQueueRecord;
        Adapter->Operations.KelGetTxQueueConfig = SingleQueueRecord;
        Adapter->Operations.KelGetRxQueueConfigOnQueue = nullptr;
        Adapter->Operations.KelGetTxQueueConfigOnQueue = nullptr;
        if (test.Filled) {
            Record<&Ops::KelGetRxQueueConfigOnQueue>(Adapter);
            Record<&Ops::KelGetTxQueueConfigOnQueue>(Adapter);
        }
        Last.Answer = test.Answer;
        for (auto dispatcher : {KelGetRxQueueConfigOnQueue, KelGetTxQueueConfigOnQueue}) {
            char record[16] = {};
            EXPECT_EQ(dispatcher(Adapter, test.Queue, record), test.Expected);
            EXPECT_EQ(std::string(record) == "single", test.Expected == 0x51);
        }
    }
    // The fallback keeps the single-queue dispatcher's own check of the record.
    EXPECT_EQ(KelGetRxQueueConfigOnQueue(Adapter, 0, nullptr), 1u);
}

// ---- packet loading ----

TEST_F(QueueDispatch, LoadPacketsRefusesSizesThatAreNotWholePacketsOfAnAllowedSize)
{
    FillQueueCounts();
    Record<&KEL_ADAPTER_OPERATIONS::KelLoadPackets>(Adapter);
    Adapter->MaxPacketSize = 1500;
    struct Case {
        const void* Packets;
        uint32_t Total;
        uint32_t PacketSize;
        uint32_t* Output;
        uint64_t Expected;
    };
    const Case cases[] = {
        {nullptr, 3000, 1500, &Count, 1}, {Data, 3000, 1500, nullptr, 1}, {Data, 0, 1500, &Count, 1},
        {Data, 3000, 0, &Count, 1},       {Data, 1000, 1500, &Count, 1},  {Data, 3001, 1500, &Count, 1},
        {Data, 3002, 1501, &Count, 1},    {Data, 3000, 1500, &Count, 0x5A}, {Data, 1500, 1500, &Count, 0x5A},
        {Data, 64, 16, &Count, 0x5A},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.Total << " / " << test.PacketSize);
        Last = {};
        EXPECT_EQ(KelLoadPackets(Adapter, 1, test.Packets, test.Total, test.PacketSize, test.Output), test.Expected);
        EXPECT_EQ(Last.Calls, test.Expected == 1 ? 0 : 1);
    }
    // A module that cannot tell its maximum packet size loads nothing.
    Adapter->Operations.KelGetMaxPacketSize = [](KEL_ADAPTER_HANDLE, uint32_t*) -> KEL_STATUS { return 0xC86A0006; };
    EXPECT_EQ(KelLoadPackets(Adapter, 1, Data, 64, 16, &Count), 1u);
}

// ---- receive flush ----

// A queue holding Waiting packets; each receive takes one.
struct FlushQueue {
    uint32_t Waiting = 0;
    int Receives = 0;
    KEL_STATUS FailReceive = 0;
    bool SawBuffer = false;
} Flush;

KEL_STATUS FlushCount(KEL_ADAPTER_HANDLE, uint32_t, uint32_t* Count)
{
    *Count = Flush.Waiting;
    return KEL_SUCCESS;
}

KEL_STATUS FlushReceive(KEL_ADAPTER_HANDLE, uint32_t, void* Buffer, uint32_t*, uint32_t*)
{
    Flush.Receives++;
    Flush.SawBuffer = Flush.SawBuffer || Buffer != nullptr;
    if (Flush.FailReceive != KEL_SUCCESS) {
        return Flush.FailReceive;
    }
    Flush.Waiting--;
    return KEL_SUCCESS;
}

TEST_F(QueueDispatch, FlushReceivesWhatWasWaitingIntoNoBuffer)
{
    FillQueueCounts();
    Adapter->Operations.KelGetReceiveResourceCount = FlushCount;
    Adapter->Operations.KelReceiveData = FlushReceive;

    Flush = {3};
    EXPECT_EQ(KelFlushReceiveQueue(Adapter, 1), KEL_SUCCESS);
    EXPECT_EQ(Flush.Receives, 3);
    EXPECT_EQ(Flush.Waiting, 0u);
    EXPECT_FALSE(Flush.SawBuffer);

    Flush = {2, 0, 0xC86A2014};
    EXPECT_EQ(KelFlushReceiveQueue(Adapter, 0), 0xC86A2014u);
    EXPECT_EQ(Flush.Receives, 1);

    EXPECT_EQ(KelFlushReceiveQueue(Adapter, Module.RxCount), 1u);
}

// ---- the small queries forward to their slots ----

TEST_F(QueueDispatch, FilledQueriesForwardTheirArguments)
{
    using Ops = KEL_ADAPTER_OPERATIONS;
    Record<&Ops::KelIsControlQSupported>(Adapter);
    Record<&Ops::KelGetPortNumber>(Adapter);
    Record<&Ops::KelUpdateFlashBlockChecksum>(Adapter);
    Record<&Ops::KelGetImageVersionString>(Adapter);
    Record<&Ops::KelCheckPciConfigCsrAccess>(Adapter);
    Adapter->Location.DeviceFunction = KelMakeDeviceFunction(3, 5);

    EXPECT_TRUE(KelIsControlQSupported(Adapter, 5));
    EXPECT_EQ(Last.Seen, std::vector<uint64_t>{5});
    Last.Answer = 2;
    EXPECT_EQ(KelGetPortNumber(Adapter), 2u);  // the module's number, not the function's
    EXPECT_EQ(KelUpdateFlashBlockChecksum(Adapter, &Block), 2u);
    EXPECT_EQ(Last.Seen, std::vector<uint64_t>{P(&Block)});  // the block alone
    EXPECT_EQ(KelGetImageVersionString(Adapter, VersionText), 2u);
    EXPECT_EQ(Last.Seen, std::vector<uint64_t>{P(VersionText)});
    Last.Answer = 0;
    EXPECT_FALSE(KelCheckPciConfigCsrAccess(Adapter));
    EXPECT_FALSE(KelIsControlQSupported(Adapter, 2));
    EXPECT_EQ(Last.Calls, 6);
}

}  // namespace
}  // namespace kel_queue_dispatch_test
