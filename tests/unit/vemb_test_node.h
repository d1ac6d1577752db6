// Nodes of a simulated host for the diagnostic entry points: the adapter comes up through
// KelInitializeAdapter with a test module whose slots log what the tests ask of the
// adapter, and the node's 108 family slots are recording fakes that keep each call's
// arguments (parameter blocks and link settings as copies) and the node's test state.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "tests/unit/kel_hooked_adapter.h"
#include "vemb/src/vembapi.h"
#include "vemb/src/vembstandins.h"
#include "vemb/src/vembtxrx.h"

namespace vembtestfixture {

// One call of a family slot.
struct SlotCall {
    uint32_t Slot = 0;
    uint32_t TestState = 0;
    bool HasParameters = false;
    VEMB_TXRX_PARAMETERS Parameters{};
    bool HasLinkSettings = false;
    KEL_LINK_SETTINGS LinkSettings{};
    std::vector<uint64_t> Values;  // the numbers and pointers but the parameter block, in order
};

struct FamilyRecorder {
    std::vector<SlotCall> Calls;
    std::array<KEL_STATUS, VEMB_FAMILY_FUNCTION_COUNT> Answers{};
    // A hook decides the answer of its slot.
    std::array<std::function<KEL_STATUS(VEMB_ADAPTER_NODE* Node, const SlotCall& Call)>, VEMB_FAMILY_FUNCTION_COUNT>
        Hooks;

    std::vector<uint32_t> Slots(uint32_t Ignored = 7) const
    {
        std::vector<uint32_t> slots;
        for (const SlotCall& call : Calls) {
            if (call.Slot != Ignored) {
                slots.push_back(call.Slot);
            }
        }
        return slots;
    }
    std::vector<SlotCall> CallsOf(uint32_t Slot) const
    {
        std::vector<SlotCall> calls;
        for (const SlotCall& call : Calls) {
            if (call.Slot == Slot) {
                calls.push_back(call);
            }
        }
        return calls;
    }
};
inline FamilyRecorder Family;

inline void Capture(SlotCall& Call, const VEMB_TXRX_PARAMETERS* Parameters)
{
    Call.HasParameters = Parameters != nullptr;
    if (Parameters != nullptr) {
        std::memcpy(&Call.Parameters, Parameters, sizeof(Call.Parameters));
    }
}
inline void Capture(SlotCall& Call, VEMB_TXRX_PARAMETERS* Parameters)
{
    Capture(Call, static_cast<const VEMB_TXRX_PARAMETERS*>(Parameters));
}
// The settings are kept as a copy and their address among the values.
inline void Capture(SlotCall& Call, KEL_LINK_SETTINGS* Settings)
{
    Call.Values.push_back(reinterpret_cast<uint64_t>(Settings));
    Call.HasLinkSettings = Settings != nullptr;
    if (Settings != nullptr) {
        Call.LinkSettings = *Settings;
    }
}
template <typename T>
void Capture(SlotCall& Call, T Value)
{
    if constexpr (std::is_pointer_v<T>) {
        Call.Values.push_back(reinterpret_cast<uint64_t>(Value));
    } else {
        Call.Values.push_back(static_cast<uint64_t>(Value));
    }
}

template <uint32_t Index, typename Function>
struct Recorder;

template <uint32_t Index, typename Result, typename... Arguments>
struct Recorder<Index, Result (*)(VEMB_ADAPTER_NODE*, Arguments...)> {
    static Result Run(VEMB_ADAPTER_NODE* Node, Arguments... Values)
    {
        SlotCall call;
        call.Slot = Index;
        call.TestState = Node->TestState;
        (Capture(call, Values), ...);
        Family.Calls.push_back(call);
        const KEL_STATUS answer = Family.Hooks[Index] ? Family.Hooks[Index](Node, call) : Family.Answers[Index];
        if constexpr (std::is_same_v<Result, bool>) {
            return answer != 0;
        } else {
            return static_cast<Result>(answer);
        }
    }
};

template <uint32_t Index, typename Slot>
void FillSlot(Slot& Member)
{
    if constexpr (!std::is_same_v<Slot, VEMB_GENERIC_FAMILY_OPERATION>) {
        Member = Recorder<Index, Slot>::Run;
    }
}

// Every typed slot records; the engines' own operations stay empty.
inline VEMB_FAMILY_FUNCTIONS RecordingFamilyFunctions()
{
    VEMB_FAMILY_FUNCTIONS functions{};
#define VEMB_FILL_RECORDING_SLOT(Index, Type, Name) FillSlot<Index>(functions.Name);
    VEMB_FAMILY_SLOTS(VEMB_FILL_RECORDING_SLOT)
#undef VEMB_FILL_RECORDING_SLOT
    return functions;
}

// What the test module's slots answer, and the adapter calls they log.
struct AdapterFake {
    std::vector<std::string> Calls;
    KEL_STATUS ResetStatus = KEL_SUCCESS;
    KEL_STATUS OffloadStatus = KEL_SUCCESS;
    KEL_STATUS BcnStatus = KEL_SUCCESS;
    KEL_STATUS BackplaneStatus = KEL_SUCCESS;
    bool Backplane = false;
    uint8_t DongleType = 0;
    uint32_t MediaType = 0;
    uint32_t LinkCapabilities = 0;
    uint32_t RxQueues = 4;
    uint32_t TxDescriptorType = 0;
    KEL_LINK_STATE LinkState{};
    bool LinkFollowsAdvertisedSpeed = false;  // the link comes up at the speed last advertised
    KEL_LINK_SETTINGS CurrentSettings{};
    std::vector<KEL_LINK_SETTINGS> LinkResets;
    uint32_t MsixMask = 0;
    uint8_t MsiPresent = 0;
    std::function<void()> OnReset;
};
inline AdapterFake Adapter;

inline void Log(const std::string& Text) { Adapter.Calls.push_back(Text); }

inline void InstallAdapterFakes(KEL_ADAPTER_STRUCTURE& Structure)
{
    Structure.MaxPacketSize = 9018;
    KEL_ADAPTER_OPERATIONS& ops = Structure.Operations;
    ops.KelResetAdapter = [](KEL_ADAPTER_HANDLE) {
        Log("reset");
        if (Adapter.OnReset) {
            Adapter.OnReset();
        }
        return Adapter.ResetStatus;
    };
    ops.KelStartAdapter = [](KEL_ADAPTER_HANDLE) {
        Log("start");
        return KEL_SUCCESS;
    };
    ops.KelStopAdapter = [](KEL_ADAPTER_HANDLE) {
        Log("stop");
        return KEL_SUCCESS;
    };
    ops.KelResetLink = [](KEL_ADAPTER_HANDLE, KEL_LINK_SETTINGS* Settings, void*) {
        Log("link");
        if (Settings != nullptr) {
            Adapter.LinkResets.push_back(*Settings);
            if (Adapter.LinkFollowsAdvertisedSpeed) {
                Adapter.LinkState.LinkSpeedDuplex = Settings->AutoNegAdvertisedSpeedDuplex;
            }
        }
        return KEL_SUCCESS;
    };
    ops.KelGetLinkState = [](KEL_ADAPTER_HANDLE, KEL_LINK_STATE* State) {
        *State = Adapter.LinkState;
        return KEL_SUCCESS;
    };
    ops.KelGetLinkSettings = [](KEL_ADAPTER_HANDLE, KEL_LINK_SETTINGS* Settings) {
        *Settings = Adapter.CurrentSettings;
        return KEL_SUCCESS;
    };
    ops.KelGetLinkCapabilities = [](KEL_ADAPTER_HANDLE, uint32_t* Speeds) {
        *Speeds = Adapter.LinkCapabilities;
        return KEL_SUCCESS;
    };
    ops.KelSetOffloadMode = [](KEL_ADAPTER_HANDLE, uint32_t Modes, uint32_t) {
        char text[32];
        std::snprintf(text, sizeof(text), "offload 0x%x", Modes);
        Log(text);
        return Adapter.OffloadStatus;
    };
    ops.KelSetTransmitUnit = [](KEL_ADAPTER_HANDLE, bool On) {
        Log(On ? "tx on" : "tx off");
        return KEL_SUCCESS;
    };
    ops.KelSetReceiveUnit = [](KEL_ADAPTER_HANDLE, bool On) {
        Log(On ? "rx on" : "rx off");
        return KEL_SUCCESS;
    };
    ops.KelSetCurrentTxQueue = [](KEL_ADAPTER_HANDLE, uint32_t Queue) {
        Log("txq " + std::to_string(Queue));
        return KEL_SUCCESS;
    };
    ops.KelSetCurrentRxQueue = [](KEL_ADAPTER_HANDLE, uint32_t Queue) {
        Log("rxq " + std::to_string(Queue));
        return KEL_SUCCESS;
    };
    ops.KelGetRxQueueCount = [](KEL_ADAPTER_HANDLE) { return Adapter.RxQueues; };
    ops.KelClearStatistics = [](KEL_ADAPTER_HANDLE) {
        Log("clear");
        return KEL_SUCCESS;
    };
    ops.KelGetMediaType = [](KEL_ADAPTER_HANDLE) { return Adapter.MediaType; };
    ops.KelIsBackplaneDevice = [](KEL_ADAPTER_HANDLE, bool* Backplane) {
        *Backplane = Adapter.Backplane;
        return Adapter.BackplaneStatus;
    };
    ops.KelReadI2CEeprom8 = [](KEL_ADAPTER_HANDLE, uint8_t, uint8_t* Value) {
        *Value = Adapter.DongleType;
        return KEL_SUCCESS;
    };
    ops.KelSetupBcnFilter = [](KEL_ADAPTER_HANDLE, uint32_t, uint32_t, uint32_t, uint8_t) {
        return Adapter.BcnStatus;
    };
    ops.KelGetTxDescriptorType = [](KEL_ADAPTER_HANDLE) { return Adapter.TxDescriptorType; };
    ops.KelSetTxDescriptorType = [](KEL_ADAPTER_HANDLE, uint32_t Type) {
        Log("txdesc " + std::to_string(Type));
        return KEL_SUCCESS;
    };
    ops.KelSetRxDescriptorType = [](KEL_ADAPTER_HANDLE, uint32_t Type) {
        Log("rxdesc " + std::to_string(Type));
        return KEL_SUCCESS;
    };
    ops.KelSetK1Mode = [](KEL_ADAPTER_HANDLE, bool On) {
        Log(On ? "k1 on" : "k1 off");
        return KEL_SUCCESS;
    };
    ops.KelGetMsixCapability = [](KEL_ADAPTER_HANDLE, uint32_t* Mask, uint64_t* Table, uint32_t* TableOffset,
                                  uint32_t* CapabilityOffset, uint8_t* Present) {
        *Mask = Adapter.MsixMask;
        *Table = 0xF0000000;
        *TableOffset = 0x2000;
        *CapabilityOffset = 0x70;
        *Present = Adapter.MsixMask != 0 ? 1 : 0;
        return KEL_SUCCESS;
    };
    ops.KelGetMsiCapability = [](KEL_ADAPTER_HANDLE, uint32_t* Offset, uint8_t* Present) {
        *Offset = 0x50;
        *Present = Adapter.MsiPresent;
        return KEL_SUCCESS;
    };
}

// A node of the simulated host's module-7 adapter with recording family slots.
class VembNodeTest : public keltest::HookedAdapterTest {
protected:
    void SetUp() override
    {
        HookedAdapterTest::SetUp();
        Family = FamilyRecorder{};
        Adapter = AdapterFake{};
        Adapter.LinkState.Size = sizeof(KEL_LINK_STATE);
        SavedRoutines = VembEngineRoutines;
    }

    void TearDown() override
    {
        for (VEMB_ADAPTER_NODE* node : Nodes) {
            VembReleaseAdapter(node);
            KEL_FREE(node);
        }
        Nodes.clear();
        VembEngineRoutines = SavedRoutines;
        HookedAdapterTest::TearDown();
    }

    // The OS layer in diagnostic-driver mode unless asked otherwise.
    void StartHost(uint32_t OsFlags = keltest::JxQuietOsFlags) { Start("demo", {}, OsFlags); }

    VEMB_ADAPTER_NODE* MakeNode(uint8_t Bus = 0x3b, uint8_t Function = 0, uint32_t InitFlags = 0)
    {
        auto* node = static_cast<VEMB_ADAPTER_NODE*>(KEL_ALLOCATE(sizeof(VEMB_ADAPTER_NODE)));
        std::memset(node, 0, sizeof(*node));
        Nodes.push_back(node);
        keltest::CurrentSlotInstaller() = InstallAdapterFakes;
        _KelSetModuleInitializeHook(keltest::InstallTestModule);
        EXPECT_EQ(VembInitializeAdapterNodeSafe(Find(Bus, Function), nullptr, 0, 1, InitFlags, node), KEL_SUCCESS);
        _KelSetModuleInitializeHook(nullptr);
        node->FamilyFunctions = RecordingFamilyFunctions();
        node->PreferredLoopbackMode = VEMB_LOOPBACK_MAC;
        // One counter per receive queue, as a node set up for transmit and receive has.
        KEL_FREE(node->QueueCounters);
        node->QueueCounters =
            static_cast<VEMB_QUEUE_COUNTER*>(KEL_ALLOCATE(Adapter.RxQueues * sizeof(VEMB_QUEUE_COUNTER)));
        std::memset(node->QueueCounters, 0, Adapter.RxQueues * sizeof(VEMB_QUEUE_COUNTER));
        node->QueueCounterCount = Adapter.RxQueues;
        Adapter.Calls.clear();
        return node;
    }

    uint64_t NowMilliseconds() { return Session().Host.VirtualNanoseconds / 1000000; }

    std::vector<VEMB_ADAPTER_NODE*> Nodes;
    VEMB_ENGINE_ROUTINES SavedRoutines{};
};

}  // namespace vembtestfixture
