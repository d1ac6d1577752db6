// Node support operations of the diagnostic tests.
#include "vemb/src/vembsupport.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"
#include "kel/src/keltxpool.h"
#include "kel/src/strings.h"
#include "vemb/src/vembapi.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembstandins.h"
#include "vemb/src/vembtests.h"

namespace {

constexpr uint32_t MaskScript = 0x900000;
constexpr uint8_t Broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint32_t SmallSaTable = 256;
constexpr uint32_t SaIdentifierMask = 0x7F;

}  // namespace

// ---- status texts ----

const char* VembGetStatusMessage(KEL_STATUS Status, uint32_t* Length)
{
    const char* text = KelGetStatusDescription(Status);
    if (Length != nullptr) {
        *Length = text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0;
    }
    return text;
}

KEL_STATUS VembGetStatusText(KEL_STATUS Status, char* Buffer, uint32_t* Length)
{
    if (Length == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const char* text = KelGetStatusDescription(Status);
    if (text == nullptr) {
        return VEMB_STATUS_STRING_NOT_FOUND;
    }
    const uint32_t needed = static_cast<uint32_t>(std::strlen(text)) + 1;
    const uint32_t room = *Length;
    if (Buffer != nullptr && room != 0) {
        KelStringCopySafe(Buffer, room, text, room - 1);
    }
    *Length = needed;
    return room < needed ? KEL_STATUS_NOT_ENOUGH_SPACE : KEL_SUCCESS;
}

// ---- parameters and frames ----

VEMB_TXRX_PARAMETERS* VembAllocateTxrxParameters(uint8_t Defaults)
{
    auto* parameters = static_cast<VEMB_TXRX_PARAMETERS*>(KEL_ALLOCATE(sizeof(VEMB_TXRX_PARAMETERS)));
    if (parameters == nullptr) {
        return nullptr;
    }
    *parameters = VEMB_TXRX_PARAMETERS{};
    if (Defaults != 0) {
        parameters->ClearStatsCounts = 1;
        parameters->PacketFormat = VEMB_FORMAT_SIGNATURE;
    }
    return parameters;
}

uint32_t VembBuildTestPacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const uint8_t* DestinationMac,
                             uint16_t DataLength, const uint8_t* Data, VEMB_FRAME_DESCRIPTION* Frame)
{
    if (Node == nullptr || Parameters == nullptr || Frame == nullptr) {
        return 0;
    }
    const auto length = static_cast<uint16_t>(std::min<uint32_t>(DataLength, VEMB_MAX_TEST_FRAME));
    return VembEngineRoutines._VembBuildPacket(Node, Parameters, DestinationMac != nullptr ? DestinationMac : Broadcast,
                                               length, Data, Frame);
}

uint32_t VembBuildSimpleTestPacket(VEMB_ADAPTER_NODE* Node, const uint8_t* DestinationMac, uint8_t PacketFormat,
                                   uint16_t PayloadPattern, uint32_t PacketSize, const uint8_t* Data,
                                   uint16_t DataLength, VEMB_FRAME_DESCRIPTION* Frame)
{
    return _VembBuildPacketWithFormat(Node, DestinationMac, PacketFormat, PayloadPattern, PacketSize, Data, DataLength,
                                      Frame);
}

// ---- statistics, link, registers ----

KEL_STATUS VembClearStatistics(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Node->TestStatistics = VEMB_TEST_STATISTICS{};
    KelClearStatistics(Node->AdapterHandle);
    _VembClearQueueStatistics(Node);
    return KEL_SUCCESS;
}

bool VembWaitForValidLink(VEMB_ADAPTER_NODE* Node, uint32_t* Stop, uint32_t Timeout)
{
    if (Node == nullptr) {
        return false;
    }
    uint32_t local = 0;
    return _VembPollForValidLinkState(Node, Stop != nullptr ? Stop : &local, Timeout, 0);
}

KEL_STATUS VembCheckRegisterValues(VEMB_ADAPTER_NODE* Node, VEMB_REGISTER_TEST_ENTRY* Rows, uint32_t Count,
                                   uint32_t* Result)
{
    uint32_t local = 0;
    return VembEngineRoutines._VembCheckRegisterValues(Node, Rows, Count, Result != nullptr ? Result : &local);
}

// ---- interrupt tests ----

void _VembFreeInterruptTest(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return;
    }
    VEMB_INTERRUPT_TEST_CONTEXT& context = Node->InterruptTest;
    KEL_FREE(context.Vectors);
    if (context.MsixPage != nullptr) {
        _KelFreeDeviceDmaMemory(Node->AdapterHandle, context.MsixPage, __FILE__, __LINE__);
    }
    if (context.MsiPage != nullptr) {
        _KelFreeDeviceDmaMemory(Node->AdapterHandle, context.MsiPage, __FILE__, __LINE__);
    }
    context = VEMB_INTERRUPT_TEST_CONTEXT{};
}

void VembPrepareInterruptTest(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return;
    }
    // A second preparation starts from nothing rather than losing the first one's memory.
    _VembFreeInterruptTest(Node);
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    VEMB_INTERRUPT_TEST_CONTEXT& context = Node->InterruptTest;
    uint32_t count = 0;
    if (KelGetMsixCapability(handle, &context.MsixVectorMask, &context.MsixTableAddress, &context.MsixTableOffset,
                             &context.MsixCapabilityOffset, &context.MsixPresent) == KEL_SUCCESS &&
        context.MsixPresent != 0) {
        count = static_cast<uint32_t>(std::popcount(context.MsixVectorMask));
    }
    if (count != 0) {
        const uint32_t bytes = count * static_cast<uint32_t>(sizeof(VEMB_INTERRUPT_VECTOR));
        context.Vectors = static_cast<VEMB_INTERRUPT_VECTOR*>(KEL_ALLOCATE(bytes));
        if (context.Vectors != nullptr) {
            context.MsixPage = _KelAllocateDeviceDmaMemory(handle, VEMB_DMA_PAGE_SIZE, VEMB_DMA_PAGE_SIZE,
                                                           &context.MsixPagePhysical, __FILE__, __LINE__);
        }
        if (context.MsixPage == nullptr) {
            KEL_FREE(context.Vectors);
            context.Vectors = nullptr;
            count = 0;
        }
    }
    uint32_t entry = 0;
    for (uint32_t bit = 0; bit < 32 && entry < count; bit++) {
        const uint32_t cause = 1u << bit;
        if ((context.MsixVectorMask & cause) == 0) {
            continue;
        }
        VEMB_INTERRUPT_VECTOR& vector = context.Vectors[entry];
        vector.MessageAddress = context.MsixPagePhysical + entry * sizeof(uint32_t);
        uint8_t* dword = static_cast<uint8_t*>(context.MsixPage) + entry * sizeof(uint32_t);
        vector.PageAddress = reinterpret_cast<uint64_t>(dword);
        vector.Mask = ~cause;
        vector.CauseBit = cause;
        entry++;
    }
    context.VectorCount = count;
    if (KelGetMsiCapability(handle, &context.MsiCapabilityOffset, &context.MsiPresent) == KEL_SUCCESS &&
        context.MsiPresent != 0) {
        context.MsiPage = _KelAllocateDeviceDmaMemory(handle, VEMB_DMA_PAGE_SIZE, VEMB_DMA_PAGE_SIZE,
                                                      &context.MsiPagePhysical, __FILE__, __LINE__);
    }
}

// ---- register scripts ----

KEL_STATUS VembLoadRegisterScript(VEMB_ADAPTER_NODE* Node, const char* Path, uint32_t* Line)
{
    if (Node == nullptr || Path == nullptr) {
        return KEL_SUCCESS;
    }
    FILE* file = KelOpenFile(Path, "r");
    if (file == nullptr) {
        KelDebugPrint(MaskScript, "Cannot open script file '%s'\n", Path);
        return VEMB_STATUS_SCRIPT_SYNTAX_ERROR;
    }
    VembEngineRoutines._VembFreeRegisterScript(Node);
    const KEL_STATUS status = VembEngineRoutines._VembParseRegisterScript(Node, file, Line);
    KelCloseFile(file);
    return status;
}

KEL_STATUS VembRunRegisterScript(VEMB_ADAPTER_NODE* Node, uint32_t* FailingOffset, uint32_t* FailingValue,
                                 uint32_t* FailingLine)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return VembEngineRoutines._VembExecuteRegisterScript(Node, FailingOffset, FailingValue, FailingLine);
}

KEL_STATUS VembRunRegisterScriptFile(VEMB_ADAPTER_NODE* Node, const char* Path, uint32_t* FailingOffset,
                                     uint32_t* FailingValue, uint32_t* Line)
{
    const KEL_STATUS status = VembLoadRegisterScript(Node, Path, Line);
    if (status != KEL_SUCCESS) {
        if (Line != nullptr) {
            KelDebugPrint(VEMB_DEBUG_TEST_PROGRESS, "Parsing register script file failed line %d\n", *Line);
        }
        return status;
    }
    return VembRunRegisterScript(Node, FailingOffset, FailingValue, Line);
}

// ---- multi-queue receive ----

KEL_STATUS VembEnableMultiQueueReceive(VEMB_ADAPTER_NODE* Node, uint32_t Queue)
{
    if (Node == nullptr || Node->QueueCounters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t queues = _VembQueueCounterCount(Node);
    if (Queue == VEMB_NO_QUEUES) {
        for (uint32_t queue = 0; queue < queues; queue++) {
            Node->QueueCounters[queue].Enabled = 0;
        }
        KelDebugPrint(VEMB_DEBUG_TEST_PROGRESS, "Cleared RX all queues for multi queue rx function\n");
        return KEL_SUCCESS;
    }
    if (Queue != VEMB_ALL_QUEUES && Queue >= queues) {
        KelDebugPrint(VEMB_DEBUG_TEST_PROGRESS, "Cannot enable queue 0x%08x. Invalid range\n", Queue);
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t first = Queue == VEMB_ALL_QUEUES ? 0 : Queue;
    const uint32_t last = Queue == VEMB_ALL_QUEUES ? queues : Queue + 1;
    for (uint32_t queue = first; queue < last; queue++) {
        Node->QueueCounters[queue].Enabled = 1;
        KelDebugPrint(VEMB_DEBUG_TEST_PROGRESS, "Enabling RX queue %d for multi queue rx function\n", queue);
    }
    return KEL_SUCCESS;
}

KEL_STATUS VembTestMultiQueueReceive(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result)
{
    if (Node == nullptr || Node->QueueCounters == nullptr || Result == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t queues = _VembQueueCounterCount(Node);
    const bool anyEnabled = std::any_of(Node->QueueCounters, Node->QueueCounters + queues,
                                        [](const VEMB_QUEUE_COUNTER& Counter) { return Counter.Enabled != 0; });
    if (!anyEnabled) {
        KelDebugPrint(VEMB_DEBUG_TEST_PROGRESS, "VembMultiQueueReceive exiting. No queues enabled\n");
        return KEL_INVALID_PARAMETER;
    }
    if (LinkSettings != nullptr) {
        KelResetLink(Node->AdapterHandle, LinkSettings, nullptr);
    }
    VembClearStatistics(Node);
    return VembEngineRoutines._VembGenericMultiQueueReceive(Node, Result);
}

uint64_t* VembGetQueueCounter(VEMB_ADAPTER_NODE* Node, uint32_t Queue)
{
    if (Queue >= _VembQueueCounterCount(Node)) {
        return nullptr;
    }
    return &Node->QueueCounters[Queue].FrameCount;
}

// ---- random IPsec and tuple-filter tables ----

KEL_STATUS VembGenerateIpSecSaTable(KEL_ADAPTER_HANDLE* Handle, KEL_IPSEC_CONFIGURATION* Configuration)
{
    if (Handle == nullptr || Configuration == nullptr || Configuration->Associations == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t tableSize = KelGetIpSecSaTableSize(*Handle);
    KEL_IPSEC_CONFIGURATION held{};
    KelGetIpSecConfiguration(*Handle, &held);
    const uint32_t wanted = std::min<uint32_t>(Configuration->Count, tableSize);
    const uint32_t holding = std::min<uint32_t>(held.Count, tableSize);
    if (wanted == 0) {
        return KEL_SUCCESS;
    }
    KEL_IPSEC_SA* entries = Configuration->Associations;
    for (uint32_t index = wanted; index < holding; index++) {
        entries[index] = KEL_IPSEC_SA{};
    }
    for (uint32_t index = holding; index < wanted; index++) {
        KEL_IPSEC_SA& entry = entries[index];
        entry = KEL_IPSEC_SA{};
        for (uint32_t dword : {0, 1, 2, 3, 4, 8, 9}) {
            entry.Dwords[dword] = _VembGetRandomNumber();
        }
        if (tableSize != SmallSaTable) {
            entry.Dwords[8] &= SaIdentifierMask;
        }
        entry.Dwords[10] = index % 3;
        entry.Dwords[11] = index;
        entry.Dwords[12] = index;
    }
    return KelSetIpSecConfiguration(*Handle, Configuration);
}

KEL_STATUS VembGenerateTupleFilters(KEL_ADAPTER_HANDLE* Handle, KEL_TUPLE_FILTER_CONFIGURATION* Configuration)
{
    if (Handle == nullptr || Configuration == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t capacity = KelGetFilterCount(*Handle, KEL_FILTER_KIND_TUPLE);
    const uint32_t queues = std::max<uint32_t>(KelGetRxQueueCount(*Handle), 1);
    KEL_TUPLE_FILTER_CONFIGURATION held{};
    KelGetTupleFilterConfiguration(*Handle, &held);
    const uint32_t wanted = std::min<uint32_t>(Configuration->Count, capacity);
    const uint32_t holding = std::min<uint32_t>(held.Count, capacity);
    if (wanted == 0) {
        return KEL_SUCCESS;
    }
    if (Configuration->Filters == nullptr) {
        // The caller owns the array from here on and frees it with KelFreeMemory.
        auto* filters = static_cast<KEL_TUPLE_FILTER*>(KEL_ALLOCATE(capacity * sizeof(KEL_TUPLE_FILTER)));
        if (filters == nullptr) {
            return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
        }
        std::fill_n(filters, capacity, KEL_TUPLE_FILTER{});
        Configuration->Filters = filters;
    }
    KEL_TUPLE_FILTER* entries = Configuration->Filters;
    for (uint32_t index = wanted; index < holding; index++) {
        entries[index] = KEL_TUPLE_FILTER{};
    }
    for (uint32_t index = holding; index < wanted; index++) {
        KEL_TUPLE_FILTER& entry = entries[index];
        entry = KEL_TUPLE_FILTER{};
        entry.FirstAddress = _VembGetRandomNumber();
        entry.SecondAddress = _VembGetRandomNumber();
        entry.FirstPort = static_cast<uint16_t>(_VembGetRandomNumber());
        entry.SecondPort = static_cast<uint16_t>(_VembGetRandomNumber());
        entry.Protocol = static_cast<uint8_t>(index % 3);
        entry.Queue = static_cast<uint8_t>(index % queues);
        entry.Fields[0] = static_cast<uint8_t>(index % 31);
        entry.Fields[1] = static_cast<uint8_t>(index % 7 + 1);
        entry.Fields[2] = 1;
        entry.Fields[3] = 0;
    }
    return KelSetTupleFilterConfiguration(*Handle, Configuration, true);
}

KEL_STATUS VembResetAdapterUntilStopped(KEL_ADAPTER_HANDLE* Handle, uint32_t* Stop, uint32_t* Count)
{
    if (Handle == nullptr || Stop == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Another party (a timer callback) sets the flag: it is read afresh every time.
    volatile uint32_t* stop = Stop;
    uint32_t resets = 0;
    *stop = 0;
    while (*stop != 1) {
        KelResetAdapter(*Handle);
        resets++;
        if (Count != nullptr) {
            *Count = resets;
        }
    }
    if (Count != nullptr) {
        *Count = resets;
    }
    return KEL_SUCCESS;
}

KEL_STATUS VembSendResponderCommand(VEMB_ADAPTER_NODE* Node, const uint8_t* DestinationMac, uint32_t Command,
                                    const void* Data, uint32_t Size)
{
    if (Node == nullptr || DestinationMac == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return VembEngineRoutines._VembTransmitCommandFrame(Node, DestinationMac, Command, Data, Size);
}

// ---- IEEE 802.3 test modes ----

KEL_STATUS VembRunIeeeTest(VEMB_ADAPTER_NODE* Node, uint32_t TestMode, uint64_t First, uint64_t Second,
                           uint64_t Third, uint32_t* Result)
{
    if (Node == nullptr || Result == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return VembEngineRoutines.IeeeRunTest(Node, TestMode, Result, First, Second, Third);
}

KEL_STATUS VembRunIeeeTestUntilStopped(VEMB_ADAPTER_NODE* Node, uint32_t TestMode, uint32_t First, uint32_t Second,
                                       uint32_t* Result)
{
    if (Node == nullptr || Result == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return VembEngineRoutines.IeeeRunTestUntilStopped(Node, TestMode, First, Second, Result);
}

KEL_STATUS VembGetIeeeTestControlBits(KEL_ADAPTER_HANDLE* Handle, uint8_t* Bits)
{
    if (Handle == nullptr || Bits == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return VembEngineRoutines.IeeeGetTestControlBits(Handle, Bits);
}

KEL_STATUS VembSetIeeeTestControlBits(KEL_ADAPTER_HANDLE* Handle, uint32_t Flags)
{
    if (Handle == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return VembEngineRoutines.IeeeSetTestControlBits(Handle, Flags);
}

// ---- generic family operations ----

KEL_STATUS _VembGenericSetupCovluForTest(VEMB_ADAPTER_NODE* Node, uint32_t* PoolCount, uint32_t* Pools,
                                         uint32_t* QueuesPerPool, uint32_t* Stepping, uint8_t Enable)
{
    if (Node == nullptr || PoolCount == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Enable == 0) {
        return VembEngineRoutines._VembSetupRxQueuesForTest(Node, nullptr, *PoolCount, 0);
    }
    *PoolCount = KelGetReceiveAddressCount(Node->AdapterHandle);
    const KEL_STATUS status = VembEngineRoutines._VembSetupRxQueuesForTest(Node, nullptr, *PoolCount, 1);
    if (status == KEL_SUCCESS && Pools != nullptr && QueuesPerPool != nullptr && Stepping != nullptr) {
        uint8_t stepping = 0;
        KelGetQueuePoolLayout(Node->AdapterHandle, Pools, QueuesPerPool, &stepping);
        *Stepping = stepping;
    }
    return status;
}

KEL_STATUS _VembGenericGetStatistics(VEMB_ADAPTER_NODE* Node, VEMB_RESPONDER_STATISTICS* Statistics)
{
    if (Node == nullptr || Statistics == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_HARDWARE_STATS_SUMMARY summary{};
    const KEL_STATUS status = VembGetHardwareStats(Node, &summary);
    if (status == KEL_SUCCESS) {
        Statistics->Words[0] = summary.Words[5];
        Statistics->Words[1] = summary.Words[1];
        Statistics->Words[2] = summary.Words[0];
        Statistics->Words[3] = summary.Words[6];
    }
    return status;
}

KEL_STATUS _VembNotImplemented() { return KEL_STATUS_NOT_IMPLEMENTED; }
