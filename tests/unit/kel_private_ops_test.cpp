// The private operation table's dispatchers: answers for unregistered, released and
// null handles and for empty entries, the null-buffer checks, forwarding of arguments
// and results, the virtual-adapter set-up and the external-PHY page write's fall-back to
// the generic page writer, shown on a simulated part-0x32 PHY.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <tuple>
#include <vector>

#include "kel/src/device_priv_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "sim/phy/phy_external.h"
#include "tests/unit/ext_phy_fixture.h"

namespace kel_private_ops_test {
namespace {

// A filled entry: remembers its arguments and answers a status of its own.
template <uint32_t Index, typename Operation>
struct FakeEntry;
// Takes the slot's function-pointer type apart, so that Call has exactly the signature the table
// expects. Index is part of the type, which gives each slot its own record even where two slots
// share a signature.
template <uint32_t Index, typename... Arguments>
struct FakeEntry<Index, KEL_STATUS (*)(Arguments...)> {
    static inline std::tuple<Arguments...> Seen{};
    static inline int Calls = 0;
    // The status differs per slot: index 3 would answer 0xC86A5003. A dispatcher that picked a
    // neighbouring entry would therefore return the wrong value.
    static constexpr KEL_STATUS Answer = 0xC86A5000 + Index;
    static KEL_STATUS Call(Arguments... Values)
    {
        Seen = std::tuple<Arguments...>(Values...);
        Calls++;
        return Answer;
    }
};

// Looks up the function type that the table declares for the slot, so a fake follows the
// declaration when a signature changes.
template <uint32_t Index>
using FakeFor = FakeEntry<Index, typename KEL_PRIVATE_OPERATION_TYPE<Index>::Type>;

template <uint32_t Index>
void Fill(KEL_ADAPTER_HANDLE Adapter)
{
    // The counters are static and outlive a test, so they start again here. Seen keeps its old
    // value until the next call.
    FakeFor<Index>::Calls = 0;
    _KelSetPrivateOperation<Index>(Adapter, &FakeFor<Index>::Call);
}

// Fills the entry, calls the dispatcher and checks that the entry saw exactly the
// dispatcher's arguments and that its answer came back.
template <uint32_t Index, typename Dispatcher, typename... Arguments>
void ExpectForwarded(KEL_ADAPTER_HANDLE Adapter, Dispatcher Function, Arguments... Values)
{
    using Fake = FakeFor<Index>;
    // The entry stays filled afterwards, so a check for an empty entry on the same adapter has to
    // come first.
    Fill<Index>(Adapter);
    EXPECT_EQ(Function(Values...), Fake::Answer);
    EXPECT_EQ(Fake::Calls, 1);
    // Rebuilds the expected arguments in the slot's own types and compares them as a tuple.
    // Pointers are compared by address, so a virtual dispatcher must hand on the virtual adapter
    // it was given, not the physical one behind it.
    EXPECT_TRUE(Fake::Seen == decltype(Fake::Seen)(Values...));
}

uint8_t Buffer[32];
uint16_t Length16;
uint32_t Out32;
const uint8_t Page[8] = {1, 2, 3, 4, 5, 6, 7, 8};

KEL_DEVICE_LOCATION MakeLocation(uint8_t Bus)
{
    // Starts from zeroes, so the bus number is what sets the adapters of these tests apart.
    KEL_DEVICE_LOCATION location{};
    location.Bus = Bus;
    location.BaseDriverID = KEL_BASE_DRIVER_ID_NONE;
    return location;
}

class PrivateOperationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(_KelAllocateAdapterStructure(MakeLocation(4), &Adapter), KEL_SUCCESS);
        ASSERT_EQ(_KelAllocateAdapterStructure(MakeLocation(5), &Released), KEL_SUCCESS);
        // Must follow the allocation of Adapter, which stays registered. The released handle is
        // then refused while another adapter is still present, not merely because the list is
        // empty.
        _KelFreeAdapterStructure(Released);  // its address stays, its entry is gone
        Virtual = {nullptr, Adapter};
    }
    void TearDown() override
    {
        // Only Adapter is freed here; Released was already given back in SetUp().
        _KelFreeAdapterStructure(Adapter);
    }

    KEL_ADAPTER_STRUCTURE* Adapter = nullptr;
    // After SetUp() this is just an address. Tests may pass it on or compare it, but must not read
    // through it.
    KEL_ADAPTER_STRUCTURE* Released = nullptr;
    KEL_VIRTUAL_ADAPTER Virtual{};
};

// One row per regular dispatcher: how to call it on a physical handle or a virtual
// adapter, and how to check its forwarding.
struct DispatcherRow {
    const char* Name;
    bool OnVirtual;
    // Takes both kinds of handle so that one loop can drive the whole table. A physical row
    // ignores the second argument and a virtual row the first.
    std::function<KEL_STATUS(KEL_ADAPTER_HANDLE, KEL_VIRTUAL_ADAPTER*)> Call;
    std::function<void(KEL_ADAPTER_HANDLE, KEL_VIRTUAL_ADAPTER*)> Forward;
};

// Name serves three times: as the row's label, as the dispatcher and as the slot constant in
// KelPrivateSlot, so the two identifiers must match. The macro puts a plain comma before the
// arguments, so a physical row needs at least one besides the handle.
#define PHYSICAL_ROW(Name, ...)                                                                                \
    DispatcherRow                                                                                              \
    {                                                                                                          \
        #Name, false, [](KEL_ADAPTER_HANDLE H, KEL_VIRTUAL_ADAPTER*) { return Name(H, __VA_ARGS__); },        \
            [](KEL_ADAPTER_HANDLE H, KEL_VIRTUAL_ADAPTER*) {                                                   \
                ExpectForwarded<KelPrivateSlot::Name>(H, &Name, H, __VA_ARGS__);                               \
            }                                                                                                  \
    }
// Some virtual dispatchers take nothing but the virtual adapter; __VA_OPT__ then drops the comma.
// In the forwarding check H is used to fill the table and V to make the call, so V must belong to
// H.
#define VIRTUAL_ROW(Name, ...)                                                                                 \
    DispatcherRow                                                                                              \
    {                                                                                                          \
        #Name, true, [](KEL_ADAPTER_HANDLE, KEL_VIRTUAL_ADAPTER* V) { return Name(V __VA_OPT__(, ) __VA_ARGS__); }, \
            [](KEL_ADAPTER_HANDLE H, KEL_VIRTUAL_ADAPTER* V) {                                                 \
                ExpectForwarded<KelPrivateSlot::Name>(H, &Name, V __VA_OPT__(, ) __VA_ARGS__);                 \
            }                                                                                                  \
    }

const std::vector<DispatcherRow>& Rows()
{
    // The arguments within a row differ from one another, such as 3, 1 and 9, so that a swapped
    // pair shows. Three dispatchers have tests of their own because they do more than forward: the
    // feature value, the virtual-adapter set-up and the external-PHY page write.
    static const std::vector<DispatcherRow> rows = {
        PHYSICAL_ROW(KelEnableQueue, 3u, 1u, 9u),
        PHYSICAL_ROW(KelDisableQueue, 4u, 0u, 2u),
        VIRTUAL_ROW(KelReleaseVirtualAdapter),
        VIRTUAL_ROW(KelVfInitializeAdminQ, 100u),
        VIRTUAL_ROW(KelVfShutdownAdminQ),
        VIRTUAL_ROW(KelVfSendAdminQCmd, static_cast<void*>(Buffer), static_cast<void*>(Buffer + 8), 24u),
        VIRTUAL_ROW(KelVfResetAdminQ),
        VIRTUAL_ROW(KelSendMessageFromVfToPf, static_cast<void*>(Buffer), static_cast<uint16_t>(12)),
        PHYSICAL_ROW(KelReceiveMessageOnPfFromVf, static_cast<void*>(Buffer), &Length16),
        PHYSICAL_ROW(KelSendMessageFromPfToVf, 6u, static_cast<void*>(Buffer), static_cast<uint16_t>(20)),
        VIRTUAL_ROW(KelReceiveMessageOnVfFromPf, static_cast<void*>(Buffer), &Length16),
        VIRTUAL_ROW(KelVfGetCurrentTxQueue, &Out32),
        VIRTUAL_ROW(KelVfGetCurrentRxQueue, &Out32),
        VIRTUAL_ROW(KelVfReceiveAdminQEvent, static_cast<void*>(Buffer), static_cast<void*>(Buffer + 4), 16u),
        VIRTUAL_ROW(KelVfGetAdminQStatus, &Out32),
        VIRTUAL_ROW(KelVfEnableQueue, 2u, 1u),
        VIRTUAL_ROW(KelVfDisableQueue, 2u, 0u),
        VIRTUAL_ROW(KelVfAllocateTransmitResources, 4u, 512u),
        VIRTUAL_ROW(KelVfAllocateTransmitResourcesPerQueue, 4u, 512u, 3u),
        VIRTUAL_ROW(KelVfAllocateReceiveResources, 2u, 256u),
        VIRTUAL_ROW(KelVfAllocateReceiveResourcesPerQueue, 2u, 256u, 1u),
        VIRTUAL_ROW(KelVfFreeTransmitResources),
        VIRTUAL_ROW(KelVfFreeTransmitResourcesPerQueue, 3u),
        VIRTUAL_ROW(KelVfFreeReceiveResources),
        VIRTUAL_ROW(KelVfFreeReceiveResourcesPerQueue, 1u),
        PHYSICAL_ROW(KelReadFeatureConfigList, static_cast<void*>(Buffer), 8u),
    };
    return rows;
}

TEST_F(PrivateOperationsTest, EveryDispatcherRefusesBadHandlesAndStaleVirtualAdapters)
{
    // The address of a local int is readable memory but no registered adapter. It must be refused
    // by looking the handle up, not by anything found behind it.
    int unregistered = 0;
    KEL_ADAPTER_HANDLE stranger = reinterpret_cast<KEL_ADAPTER_HANDLE>(&unregistered);
    // These virtual adapters are themselves valid; what is wrong is the physical adapter they
    // point to. A dispatcher therefore has to check that one as well as its own argument.
    KEL_VIRTUAL_ADAPTER onReleased{nullptr, Released};
    KEL_VIRTUAL_ADAPTER onStranger{nullptr, stranger};
    KEL_VIRTUAL_ADAPTER onNull{nullptr, nullptr};
    for (const DispatcherRow& row : Rows()) {
        SCOPED_TRACE(row.Name);
        if (row.OnVirtual) {
            EXPECT_EQ(row.Call(nullptr, nullptr), KEL_STATUS_ADAPTER_HANDLE_INVALID);
            EXPECT_EQ(row.Call(nullptr, &onNull), KEL_STATUS_ADAPTER_HANDLE_INVALID);
            EXPECT_EQ(row.Call(nullptr, &onReleased), KEL_STATUS_ADAPTER_HANDLE_INVALID);
            EXPECT_EQ(row.Call(nullptr, &onStranger), KEL_STATUS_ADAPTER_HANDLE_INVALID);
        } else {
            EXPECT_EQ(row.Call(nullptr, nullptr), KEL_STATUS_ADAPTER_HANDLE_INVALID);
            EXPECT_EQ(row.Call(Released, nullptr), KEL_STATUS_ADAPTER_HANDLE_INVALID);
            EXPECT_EQ(row.Call(stranger, nullptr), KEL_STATUS_ADAPTER_HANDLE_INVALID);
        }
    }
    // Checked apart from the loop because this dispatcher does not forward its handle and has no
    // row in the table.
    EXPECT_EQ(KelGetFeatureConfigValue(Released, &Out32), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(KelGetFeatureConfigValue(nullptr, &Out32), KEL_STATUS_ADAPTER_HANDLE_INVALID);
}

TEST_F(PrivateOperationsTest, EveryDispatcherAnswersNotImplementedForAnEmptyEntryAndForwardsAFilledOne)
{
    for (const DispatcherRow& row : Rows()) {
        SCOPED_TRACE(row.Name);
        // Has to run before Forward, which leaves the entry filled; the other way round, the
        // fake's status would come back here.
        EXPECT_EQ(row.Call(Adapter, &Virtual), KEL_STATUS_NOT_IMPLEMENTED);
        row.Forward(Adapter, &Virtual);
    }
    EXPECT_EQ(KelGetFeatureConfigValue(Adapter, &Out32), KEL_STATUS_NOT_IMPLEMENTED);
}

TEST_F(PrivateOperationsTest, VirtualAdapterDispatchUsesTheOwningPhysicalAdaptersTable)
{
    KEL_ADAPTER_STRUCTURE* other = nullptr;
    ASSERT_EQ(_KelAllocateAdapterStructure(MakeLocation(6), &other), KEL_SUCCESS);
    Fill<KelPrivateSlot::KelVfEnableQueue>(other);
    // Only the other adapter's entry is filled, and Virtual belongs to Adapter. An answer from the
    // fake would mean that the table was taken from the wrong adapter.
    EXPECT_EQ(KelVfEnableQueue(&Virtual, 1, 1), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(FakeFor<KelPrivateSlot::KelVfEnableQueue>::Calls, 0);
    // The same call with the other owner reaches the filled entry, so the owner alone decides
    // which table is used.
    KEL_VIRTUAL_ADAPTER onOther{nullptr, other};
    EXPECT_EQ(KelVfEnableQueue(&onOther, 1, 1), FakeFor<KelPrivateSlot::KelVfEnableQueue>::Answer);
    _KelFreeAdapterStructure(other);
}

TEST_F(PrivateOperationsTest, MailboxDispatchersRefuseANullBufferWithoutCallingTheEntry)
{
    // The entries are filled so that a refusal can only come from the buffer check; with empty
    // ones the test could not show that the entry is left uncalled.
    Fill<KelPrivateSlot::KelSendMessageFromVfToPf>(Adapter);
    Fill<KelPrivateSlot::KelReceiveMessageOnPfFromVf>(Adapter);
    Fill<KelPrivateSlot::KelSendMessageFromPfToVf>(Adapter);
    Fill<KelPrivateSlot::KelReceiveMessageOnVfFromPf>(Adapter);
    // A null buffer is answered with the same status as a bad handle, although the handle here is
    // valid. Callers cannot tell the two apart from the status.
    EXPECT_EQ(KelSendMessageFromVfToPf(&Virtual, nullptr, 4), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(KelReceiveMessageOnPfFromVf(Adapter, nullptr, &Length16), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(KelSendMessageFromPfToVf(Adapter, 1, nullptr, 4), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(KelReceiveMessageOnVfFromPf(&Virtual, nullptr, &Length16), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(FakeFor<KelPrivateSlot::KelSendMessageFromVfToPf>::Calls, 0);
    EXPECT_EQ(FakeFor<KelPrivateSlot::KelReceiveMessageOnPfFromVf>::Calls, 0);
    EXPECT_EQ(FakeFor<KelPrivateSlot::KelSendMessageFromPfToVf>::Calls, 0);
    EXPECT_EQ(FakeFor<KelPrivateSlot::KelReceiveMessageOnVfFromPf>::Calls, 0);
}

KEL_STATUS FeatureValue52(uint32_t* Value)
{
    *Value = 52;
    return KEL_SUCCESS;
}

TEST_F(PrivateOperationsTest, FeatureConfigValueHandsTheEntryOnlyTheOutputPointer)
{
    // This slot's signature has no adapter parameter, so the dispatcher uses the handle just to
    // find the table and then passes on the pointer alone.
    _KelSetPrivateOperation<KelPrivateSlot::KelGetFeatureConfigValue>(Adapter, &FeatureValue52);
    uint32_t value = 0;
    EXPECT_EQ(KelGetFeatureConfigValue(Adapter, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 52u);
    value = 0;
    EXPECT_EQ(KelGetFeatureConfigValue(Released, &value), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    // A refused handle leaves the caller's variable as it was, so it must not be read as a result.
    EXPECT_EQ(value, 0u);
}

// ---- virtual adapter set-up ----

struct InitializeCall {
    int Calls = 0;
    KEL_ADAPTER_HANDLE Handle = nullptr;
    uint32_t Index = 0;
    uint32_t Flags = 0;
    // Address of the caller's pointer as the entry received it; compared with the caller's own to
    // show that no temporary stands in between.
    KEL_VIRTUAL_ADAPTER** Out = nullptr;
    KEL_VIRTUAL_ADAPTER Placed{};  // what the out-parameter held on entry
    // This member and the next are set by a test before the call and steer the fake; the ones
    // above are filled in by the fake.
    KEL_STATUS Answer = KEL_SUCCESS;
    bool Replace = false;
};
// The entry is a plain function pointer and can carry no state, so the record is global. The
// fixture's SetUp() clears it for each test.
InitializeCall Initialize;

// The module's own record, beginning with the same two members.
struct ModuleVirtualAdapter {
    // Must remain the first member. The structure and its head then share an address, so a pointer
    // to the head can be freed as the whole block.
    KEL_VIRTUAL_ADAPTER Head;
    uint64_t Reserved;
};

KEL_STATUS FakeInitializeVirtualAdapter(KEL_ADAPTER_HANDLE Handle, uint32_t VfIndex,
                                        KEL_VIRTUAL_ADAPTER** VirtualAdapter, uint32_t Flags)
{
    Initialize.Calls++;
    Initialize.Handle = Handle;
    Initialize.Index = VfIndex;
    Initialize.Flags = Flags;
    Initialize.Out = VirtualAdapter;
    // Reads through both pointers, so the library must have placed a record before it calls the
    // entry; a null one would crash here.
    Initialize.Placed = **VirtualAdapter;
    if (Initialize.Replace) {
        // Allocated with the library's allocator because the test later releases it with KEL_FREE.
        // The record placed by the library is only displaced here, not freed.
        auto* own = static_cast<ModuleVirtualAdapter*>(KEL_ALLOCATE(sizeof(ModuleVirtualAdapter)));
        own->Head = {own, Handle};
        *VirtualAdapter = &own->Head;
    }
    return Initialize.Answer;
}

class VirtualAdapterSetUpTest : public PrivateOperationsTest {
protected:
    void SetUp() override
    {
        // This SetUp() overrides the base one, which would otherwise not run and would leave
        // Adapter, Released and Virtual unset.
        PrivateOperationsTest::SetUp();
        Initialize = {};
    }
};

TEST_F(VirtualAdapterSetUpTest, RefusesBeforeAllocatingAndLeavesTheOutParameterNull)
{
    // Starts non-null on purpose: a null pointer after the call then proves that the dispatcher
    // cleared it. It is set again before the second call for the same reason.
    KEL_VIRTUAL_ADAPTER* vf = &Virtual;
    EXPECT_EQ(KelInitializeVirtualAdapter(Released, 0, &vf, 0), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(vf, nullptr);
    vf = &Virtual;
    EXPECT_EQ(KelInitializeVirtualAdapter(Adapter, 0, &vf, 0), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(vf, nullptr);
    // With the entry filled, the next status can only stem from the null out-parameter and not
    // from an empty slot.
    _KelSetPrivateOperation<KelPrivateSlot::KelInitializeVirtualAdapter>(Adapter, &FakeInitializeVirtualAdapter);
    EXPECT_EQ(KelInitializeVirtualAdapter(Adapter, 0, nullptr, 0), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(Initialize.Calls, 0);
}

TEST_F(VirtualAdapterSetUpTest, HandsTheEntryTheLibrarysRecordAndTheArgumentsUnchanged)
{
    _KelSetPrivateOperation<KelPrivateSlot::KelInitializeVirtualAdapter>(Adapter, &FakeInitializeVirtualAdapter);
    KEL_VIRTUAL_ADAPTER* vf = nullptr;
    EXPECT_EQ(KelInitializeVirtualAdapter(Adapter, 7, &vf, 1), KEL_SUCCESS);
    EXPECT_EQ(Initialize.Calls, 1);
    EXPECT_EQ(Initialize.Handle, Adapter);
    EXPECT_EQ(Initialize.Index, 7u);
    EXPECT_EQ(Initialize.Flags, 1u);
    // The entry works on the caller's own pointer, which is what lets a module put its own record
    // in place of the library's.
    EXPECT_EQ(Initialize.Out, &vf);
    // The record arrives with its owner already set and its context empty, so an entry that has
    // nothing to add can leave it as it is.
    EXPECT_EQ(Initialize.Placed.Context, nullptr);
    EXPECT_EQ(Initialize.Placed.PhysicalAdapter, Adapter);
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(vf->PhysicalAdapter, Adapter);
    // The record now works with the virtual-adapter dispatchers.
    EXPECT_EQ(KelVfResetAdminQ(vf), KEL_STATUS_NOT_IMPLEMENTED);
    // After success the record belongs to the caller, who releases it with KEL_FREE.
    KEL_FREE(vf);
}

TEST_F(VirtualAdapterSetUpTest, AFailingEntryGetsItsStatusPassedOnAndTheRecordFreed)
{
    _KelSetPrivateOperation<KelPrivateSlot::KelInitializeVirtualAdapter>(Adapter, &FakeInitializeVirtualAdapter);
    Initialize.Answer = KEL_STATUS_NOT_ENOUGH_SPACE;
    KEL_VIRTUAL_ADAPTER* vf = nullptr;
    EXPECT_EQ(KelInitializeVirtualAdapter(Adapter, 2, &vf, 0), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(vf, nullptr);  // a leak here shows under the leak checker
}

TEST_F(VirtualAdapterSetUpTest, AModuleRecordReplacesTheLibrarysOne)
{
    _KelSetPrivateOperation<KelPrivateSlot::KelInitializeVirtualAdapter>(Adapter, &FakeInitializeVirtualAdapter);
    Initialize.Replace = true;
    KEL_VIRTUAL_ADAPTER* vf = nullptr;
    EXPECT_EQ(KelInitializeVirtualAdapter(Adapter, 3, &vf, 0), KEL_SUCCESS);
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(vf->Context, vf);  // the module's own record, not the library's
    EXPECT_EQ(vf->PhysicalAdapter, Adapter);
    // Frees the module's whole block through the pointer to its head, which works because the head
    // lies at offset 0.
    KEL_FREE(vf);
}

// ---- external-PHY page write ----

KEL_STATUS EntryNotImplemented(KEL_ADAPTER_HANDLE, const uint8_t*, uint32_t, uint32_t)
{
    return KEL_STATUS_NOT_IMPLEMENTED;
}
KEL_STATUS EntryWrites(KEL_ADAPTER_HANDLE, const uint8_t*, uint32_t, uint32_t) { return KEL_SUCCESS; }

// The data words and program commands the generic page write sent to the PHY's NVR registers.
std::vector<uint16_t> Sent(const extphytest::ExternalPhyAdapter& Board, uint16_t Register)
{
    std::vector<uint16_t> values;
    for (const extphytest::Access& access : Board.To(30, Register, true)) {
        values.push_back(access.Value);
    }
    return values;
}

TEST(PrivateOperationsPageWrite, FallsBackToTheGenericWriteForAnEmptyOrUnimplementedEntry)
{
    sim::SimMemoryPhyStorage flash(0x80000);
    extphytest::ExternalPhyAdapter board(sim::MakeSimNvrPhy(flash, {}));
    // Shared by both fall-back cases. It reads the log from its start, so the log must hold one
    // page write alone. A failed ASSERT leaves only this lambda, not the test.
    auto expectGenericPage = [&board]() {
        const std::vector<uint16_t> commands = Sent(board, 0x0100);
        ASSERT_GE(commands.size(), 64u);
        // A full page of 64 chunks goes out although just eight bytes were given: 63 with bit
        // 0x0400 and then the closing one without it. These are the first commands in the log, so
        // nothing reaches the control register before them.
        EXPECT_EQ(std::count(commands.begin(), commands.begin() + 63, 0xC402), 63);
        EXPECT_EQ(commands[63], 0xC002);
        const std::vector<uint16_t> low = Sent(board, 0x0105);
        const std::vector<uint16_t> high = Sent(board, 0x0104);
        ASSERT_GE(low.size(), 3u);
        ASSERT_GE(high.size(), 3u);
        // Each chunk holds four bytes, low byte first in each word: page bytes 1 and 2 become
        // 0x0201 in the low register, 3 and 4 become 0x0403 in the high one.
        EXPECT_EQ(low[0], 0x0201);
        EXPECT_EQ(high[0], 0x0403);
        EXPECT_EQ(low[1], 0x0605);
        EXPECT_EQ(high[1], 0x0807);
        EXPECT_EQ(low[2], 0xFFFF);  // beyond the eight bytes given
    };

    EXPECT_EQ(KelWriteExternalPhyFlashPage(board.Adapter, Page, sizeof(Page), 0), KEL_SUCCESS);
    expectGenericPage();

    board.Accesses.clear();
    _KelSetPrivateOperation<KelPrivateSlot::KelWriteExternalPhyFlashPage>(board.Adapter, &EntryNotImplemented);
    // The entry's "not implemented" is not passed on to the caller; it leads to the same generic
    // write as an empty slot, and the result of that write is returned.
    EXPECT_EQ(KelWriteExternalPhyFlashPage(board.Adapter, Page, sizeof(Page), 0), KEL_SUCCESS);
    expectGenericPage();

    board.Accesses.clear();
    _KelSetPrivateOperation<KelPrivateSlot::KelWriteExternalPhyFlashPage>(board.Adapter, &EntryWrites);
    EXPECT_EQ(KelWriteExternalPhyFlashPage(board.Adapter, Page, sizeof(Page), 0), KEL_SUCCESS);
    // This entry reports success without touching the PHY, so any logged access would mean that
    // the generic write ran as well and the page went out twice.
    EXPECT_TRUE(board.Accesses.empty());

    // A released handle's table is never read, and the generic write refuses the handle
    // before it reaches any PHY register.
    EXPECT_EQ(KelWriteExternalPhyFlashPage(keltest::ReleasedHandle(), Page, sizeof(Page), 0),
              KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_TRUE(board.Accesses.empty());
}

}  // namespace
}  // namespace kel_private_ops_test
