// The adapter handle table: allocation order, a full table, the magic test, and the
// answers of the direct accessors to handles that are not registered.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"

namespace kel_adapter_handle_test {
namespace {

KEL_DEVICE_LOCATION MakeLocation(uint8_t Bus)
{
    KEL_DEVICE_LOCATION location{};
    location.Bus = Bus;
    location.BaseDriverID = KEL_BASE_DRIVER_ID_NONE;
    return location;
}

// Frees whatever a test registered, so that the shared table is empty between tests.
class AdapterHandleTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (KEL_ADAPTER_STRUCTURE* adapter : Taken) {
            _KelFreeAdapterStructure(adapter);
        }
    }

    KEL_ADAPTER_STRUCTURE* Allocate(uint8_t Bus = 1)
    {
        KEL_ADAPTER_STRUCTURE* adapter = nullptr;
        EXPECT_EQ(_KelAllocateAdapterStructure(MakeLocation(Bus), &adapter), KEL_SUCCESS);
        if (adapter != nullptr) {
            adapter->Magic = _KelGetAdapterMagic(adapter);
            Taken.push_back(adapter);
        }
        return adapter;
    }

    void Free(KEL_ADAPTER_STRUCTURE* Adapter)
    {
        _KelFreeAdapterStructure(Adapter);
        std::erase(Taken, Adapter);
    }

    std::vector<KEL_ADAPTER_STRUCTURE*> Taken;
};

TEST_F(AdapterHandleTest, AllocationIsZeroedKeepsTheLocationAndRegistersTheHandle)
{
    KEL_ADAPTER_STRUCTURE* adapter = Allocate(0x3B);
    ASSERT_NE(adapter, nullptr);
    EXPECT_TRUE(KelIsAdapterHandleValid(adapter));
    EXPECT_EQ(adapter->Location.Bus, 0x3B);
    EXPECT_EQ(adapter->MacType, 0u);
    ASSERT_NE(adapter->PrivateOperations, nullptr);
    for (KEL_GENERIC_OPERATION slot : adapter->PrivateOperations->Slots) {
        EXPECT_EQ(slot, nullptr);
    }
    const auto* slots = reinterpret_cast<const void* const*>(&adapter->Operations);
    for (uint32_t index = 0; index < KEL_ADAPTER_OPERATION_COUNT; index++) {
        EXPECT_EQ(slots[index], nullptr) << index;
    }
}

TEST_F(AdapterHandleTest, ReleasedEntriesAreRetakenLowestFirstAndTheirHandlesRefused)
{
    std::vector<KEL_ADAPTER_STRUCTURE*> adapters;
    for (int index = 0; index < 5; index++) {
        adapters.push_back(Allocate());
        ASSERT_EQ(_KelGetAdapterHandleIndex(adapters.back()), index);
    }
    Free(adapters[3]);
    Free(adapters[1]);
    EXPECT_FALSE(KelIsAdapterHandleValid(adapters[1]));
    EXPECT_FALSE(KelIsAdapterHandleValid(adapters[3]));
    EXPECT_EQ(_KelGetAdapterHandleIndex(adapters[1]), -1);
    EXPECT_TRUE(KelIsAdapterHandleValid(adapters[0]));
    EXPECT_TRUE(KelIsAdapterHandleValid(adapters[4]));

    EXPECT_EQ(_KelGetAdapterHandleIndex(Allocate()), 1);
    EXPECT_EQ(_KelGetAdapterHandleIndex(Allocate()), 3);
    EXPECT_EQ(_KelGetAdapterHandleIndex(Allocate()), 5);
}

TEST_F(AdapterHandleTest, The129thRegistrationFailsAndLeavesThe128Untouched)
{
    std::vector<KEL_ADAPTER_STRUCTURE*> adapters;
    for (uint32_t index = 0; index < KEL_ADAPTER_HANDLE_COUNT; index++) {
        adapters.push_back(Allocate(static_cast<uint8_t>(index)));
        ASSERT_NE(adapters.back(), nullptr) << index;
    }
    KEL_ADAPTER_STRUCTURE* extra = nullptr;
    EXPECT_EQ(_KelAllocateAdapterStructure(MakeLocation(200), &extra), KEL_STATUS_NO_SLOT_AVAILABLE);
    EXPECT_EQ(extra, nullptr);
    for (uint32_t index = 0; index < KEL_ADAPTER_HANDLE_COUNT; index++) {
        EXPECT_TRUE(KelIsAdapterHandleValid(adapters[index])) << index;
        EXPECT_EQ(adapters[index]->Location.Bus, index) << index;
    }

    // Reuse: the entry freed in the middle is taken again.
    Free(adapters[57]);
    EXPECT_EQ(_KelGetAdapterHandleIndex(Allocate(77)), 57);
    EXPECT_EQ(_KelAllocateAdapterStructure(MakeLocation(201), &extra), KEL_STATUS_NO_SLOT_AVAILABLE);
}

// Freeing in a scattered order, down to an empty table: after each release exactly the
// handles still held are valid, each at the entry it was given.
TEST_F(AdapterHandleTest, EveryReleaseOrderLeavesExactlyTheHeldHandlesValid)
{
    std::vector<KEL_ADAPTER_STRUCTURE*> adapters;
    for (uint32_t index = 0; index < KEL_ADAPTER_HANDLE_COUNT; index++) {
        adapters.push_back(Allocate());
        ASSERT_NE(adapters.back(), nullptr) << index;
    }
    std::vector<bool> held(adapters.size(), true);
    for (uint32_t step = 0; step < KEL_ADAPTER_HANDLE_COUNT; step++) {
        const uint32_t index = (step * 37 + 11) % KEL_ADAPTER_HANDLE_COUNT;  // 37 is prime to 128
        Free(adapters[index]);
        held[index] = false;
        for (uint32_t other = 0; other < KEL_ADAPTER_HANDLE_COUNT; other++) {
            ASSERT_EQ(KelIsAdapterHandleValid(adapters[other]), held[other]) << "step " << step << ", entry " << other;
            if (held[other]) {
                ASSERT_EQ(_KelGetAdapterHandleIndex(adapters[other]), static_cast<int32_t>(other));
            }
        }
    }
}

TEST_F(AdapterHandleTest, OsStateResetEmptiesTheTable)
{
    KEL_ADAPTER_STRUCTURE* adapter = Allocate();
    ASSERT_NE(adapter, nullptr);
    // The reset forgets the entry without freeing it: free it here ourselves.
    _KelResetAdapterHandleTable();
    EXPECT_FALSE(KelIsAdapterHandleValid(adapter));
    KEL_FREE(adapter->PrivateOperations);
    KEL_FREE(adapter);
    Taken.clear();
}

TEST(AdapterMagic, IsTheAddressOredWithTheConstantNotAdded)
{
    alignas(KEL_ADAPTER_STRUCTURE) static unsigned char storage[sizeof(KEL_ADAPTER_STRUCTURE) + 0x100];
    auto* adapter = reinterpret_cast<KEL_ADAPTER_STRUCTURE*>(storage);
    const uint64_t address = reinterpret_cast<uintptr_t>(adapter);
    EXPECT_EQ(_KelGetAdapterMagic(adapter), address | 0xDEADBABAu);
    EXPECT_EQ(_KelGetAdapterMagic(nullptr), 0u);
}

TEST_F(AdapterHandleTest, MagicTestNeedsRegistrationAndTheRightValue)
{
    KEL_ADAPTER_STRUCTURE* adapter = Allocate();
    ASSERT_NE(adapter, nullptr);
    EXPECT_TRUE(_KelIsAdapterMagicValid(adapter, __FILE__, __LINE__));

    // A stale magic (such as one left by a copy of the structure elsewhere).
    adapter->Magic ^= 0x100;
    EXPECT_FALSE(_KelIsAdapterMagicValid(adapter, __FILE__, __LINE__));
    uint32_t kind = 7;
    EXPECT_EQ(KelGetRegisterAccessKind(adapter, &kind), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(kind, 7u);
    adapter->Magic = _KelGetAdapterMagic(adapter);

    // An unregistered structure is refused even when its magic is right.
    auto copy = std::make_unique<KEL_ADAPTER_STRUCTURE>();
    copy->Magic = _KelGetAdapterMagic(copy.get());
    EXPECT_FALSE(_KelIsAdapterMagicValid(copy.get(), __FILE__, __LINE__));
    EXPECT_FALSE(_KelIsAdapterMagicValid(nullptr, __FILE__, __LINE__));
}

TEST_F(AdapterHandleTest, RegisterAccessKindTakesOnlyTheThreeKinds)
{
    KEL_ADAPTER_STRUCTURE* adapter = Allocate();
    ASSERT_NE(adapter, nullptr);
    for (uint32_t kind : {0u, 1u, 3u}) {
        EXPECT_EQ(KelSetRegisterAccessKind(adapter, kind), KEL_SUCCESS);
        uint32_t read = 99;
        EXPECT_EQ(KelGetRegisterAccessKind(adapter, &read), KEL_SUCCESS);
        EXPECT_EQ(read, kind);
    }
    for (uint32_t kind : {2u, 4u}) {
        EXPECT_EQ(KelSetRegisterAccessKind(adapter, kind), KEL_INVALID_PARAMETER);
        EXPECT_EQ(adapter->RegisterAccessKind, 3u);
    }
    EXPECT_EQ(KelGetRegisterAccessKind(adapter, nullptr), KEL_INVALID_PARAMETER);
}

TEST_F(AdapterHandleTest, AccessorsCopyTheFieldsOfARegisteredAdapter)
{
    KEL_ADAPTER_STRUCTURE* adapter = Allocate(0x44);
    ASSERT_NE(adapter, nullptr);
    adapter->VendorID = 0x8086;
    adapter->DeviceID = 0x1592;
    adapter->SubsystemVendorID = 0x1234;
    adapter->SubsystemID = 0x0002;
    adapter->RevisionID = 0x02;
    adapter->InitFlags = 0x60000800;
    adapter->MacType = 0x70002;
    adapter->HardwareInitialized = 1;
    adapter->SupportedResourceMethods = 6;
    adapter->CurrentResourceMethod = 2;
    adapter->MaxPacketSize = 9728;

    KEL_VENDOR_INFORMATION information{};
    ASSERT_EQ(KelGetVendorInformation(adapter, &information), KEL_SUCCESS);
    EXPECT_EQ(information.VendorID, 0x8086);
    EXPECT_EQ(information.DeviceID, 0x1592);
    EXPECT_EQ(information.SubsystemVendorID, 0x1234);
    EXPECT_EQ(information.SubsystemID, 0x0002);
    EXPECT_EQ(information.RevisionID, 0x02);
    KEL_DEVICE_LOCATION location{};
    ASSERT_EQ(KelGetDeviceLocation(adapter, &location), KEL_SUCCESS);
    EXPECT_EQ(location.Bus, 0x44);
    uint32_t flags = 0;
    ASSERT_EQ(KelGetInitFlags(adapter, &flags), KEL_SUCCESS);
    EXPECT_EQ(flags, 0x60000800u);
    EXPECT_EQ(KelGetMacType(adapter), 0x70002u);
    EXPECT_TRUE(KelIsAdapterHardwareInitialized(adapter));
    EXPECT_EQ(KelGetResourceCalculationMethod(adapter, true), 6u);
    EXPECT_EQ(KelGetResourceCalculationMethod(adapter, false), 2u);
    uint32_t size = 0;
    EXPECT_EQ(KelGetMaxPacketSize(adapter, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 9728u);
    EXPECT_EQ(KelSetResetDelay(adapter, 250), KEL_SUCCESS);
    EXPECT_EQ(adapter->ResetDelay, 250u);
    int node = 0;
    KelSetVembAdapter(adapter, &node);
    EXPECT_EQ(KelGetVembAdapter(adapter), &node);
    KelSetResetOption(adapter, 0x1FF);
    EXPECT_EQ(adapter->ResetOption, 0xFF);
    EXPECT_EQ(KelGetEepromInfo(adapter), &adapter->EepromInfo);
    EXPECT_EQ(KelGetVendorInformation(adapter, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelGetDeviceLocation(adapter, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelGetInitFlags(adapter, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelGetMaxPacketSize(adapter, nullptr), KEL_STATUS_ADAPTER_HANDLE_INVALID);
}

// The module's size slot fills the EEPROM description the first time it is asked for.
KEL_STATUS FillEepromSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    Handle->EepromInfo.Size = 0x8000;
    *Size = 0x8000;
    return KEL_SUCCESS;
}

KEL_STATUS RefreshMaxPacketSize(KEL_ADAPTER_HANDLE Handle, uint32_t*)
{
    Handle->MaxPacketSize = 1522;
    return KEL_SUCCESS;
}

KEL_STATUS FailMaxPacketSize(KEL_ADAPTER_HANDLE, uint32_t*) { return 0xC86A0A02; }

TEST_F(AdapterHandleTest, EepromInfoAndMaxPacketSizeAskTheModuleFirst)
{
    KEL_ADAPTER_STRUCTURE* adapter = Allocate();
    ASSERT_NE(adapter, nullptr);
    adapter->Operations.KelGetEepromSize = FillEepromSize;
    EXPECT_EQ(KelGetEepromInfo(adapter)->Size, 0x8000u);

    adapter->MaxPacketSize = 9000;
    adapter->Operations.KelGetMaxPacketSize = RefreshMaxPacketSize;
    uint32_t size = 0;
    EXPECT_EQ(KelGetMaxPacketSize(adapter, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 1522u);
    adapter->Operations.KelGetMaxPacketSize = FailMaxPacketSize;
    size = 0;
    EXPECT_EQ(KelGetMaxPacketSize(adapter, &size), 0xC86A0A02u);
}

// Every accessor's answer to a handle that is not in the table: a released handle (whose
// memory may be reused) and a structure that was never registered but holds its magic.
TEST_F(AdapterHandleTest, UnregisteredHandlesGetEachAccessorsBadHandleAnswer)
{
    KEL_ADAPTER_STRUCTURE* released = Allocate();
    ASSERT_NE(released, nullptr);
    Free(released);
    auto never = std::make_unique<KEL_ADAPTER_STRUCTURE>();
    never->Magic = _KelGetAdapterMagic(never.get());
    never->MacType = 0x70001;
    never->HardwareInitialized = 1;
    never->ModuleContext = never.get();
    never->SupportedResourceMethods = 3;

    struct Case {
        const char* Name;
        std::function<uint64_t(KEL_ADAPTER_HANDLE)> Call;
        uint64_t Answer;
    };
    KEL_VENDOR_INFORMATION information{};
    KEL_DEVICE_LOCATION location{};
    uint32_t value = 0;
    const std::vector<Case> cases = {
        {"KelGetMacType", [](KEL_ADAPTER_HANDLE h) { return KelGetMacType(h); }, 0},
        {"KelIsAdapterHardwareInitialized",
         [](KEL_ADAPTER_HANDLE h) { return uint64_t{KelIsAdapterHardwareInitialized(h)}; }, 0},
        {"KelGetVendorInformation", [&](KEL_ADAPTER_HANDLE h) { return KelGetVendorInformation(h, &information); },
         0xC86A2001},
        {"KelGetDeviceLocation", [&](KEL_ADAPTER_HANDLE h) { return KelGetDeviceLocation(h, &location); },
         0xC86A2001},
        {"KelGetInitFlags", [&](KEL_ADAPTER_HANDLE h) { return KelGetInitFlags(h, &value); }, 1},
        {"KelGetModuleContext",
         [](KEL_ADAPTER_HANDLE h) { return uint64_t{reinterpret_cast<uintptr_t>(KelGetModuleContext(h))}; }, 0},
        {"KelGetEepromInfo",
         [](KEL_ADAPTER_HANDLE h) { return uint64_t{reinterpret_cast<uintptr_t>(KelGetEepromInfo(h))}; }, 0},
        {"KelSetResetDelay", [](KEL_ADAPTER_HANDLE h) { return KelSetResetDelay(h, 10); }, 1},
        {"KelGetMaxPacketSize", [&](KEL_ADAPTER_HANDLE h) { return KelGetMaxPacketSize(h, &value); }, 0xC86A2001},
        {"KelGetResourceCalculationMethod",
         [](KEL_ADAPTER_HANDLE h) { return uint64_t{KelGetResourceCalculationMethod(h, true)}; }, 0},
        {"KelGetVembAdapter",
         [](KEL_ADAPTER_HANDLE h) { return uint64_t{reinterpret_cast<uintptr_t>(KelGetVembAdapter(h))}; }, 0},
        {"KelGetRegisterAccessKind", [&](KEL_ADAPTER_HANDLE h) { return KelGetRegisterAccessKind(h, &value); },
         0xC86A2001},
        {"KelSetRegisterAccessKind", [](KEL_ADAPTER_HANDLE h) { return KelSetRegisterAccessKind(h, 1); },
         0xC86A2001},
    };
    for (KEL_ADAPTER_HANDLE handle : {released, never.get(), static_cast<KEL_ADAPTER_HANDLE>(nullptr)}) {
        for (const Case& test : cases) {
            EXPECT_EQ(test.Call(handle), test.Answer) << test.Name << " with " << handle;
        }
    }
    // The setters leave an unregistered structure alone.
    int node = 0;
    KelSetVembAdapter(never.get(), &node);
    KelSetResetOption(never.get(), 5);
    KelSetResetDelay(never.get(), 10);
    EXPECT_EQ(never->VembAdapter, nullptr);
    EXPECT_EQ(never->ResetOption, 0);
    EXPECT_EQ(never->ResetDelay, 0u);
}

}  // namespace
}  // namespace kel_adapter_handle_test
