// The generated dispatchers, checked row by row against the slot catalogue: unregistered
// and released handles, empty slots, each checked argument, and forwarding through a
// filled slot; and the slot numbers of the operation table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <tuple>
#include <type_traits>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/kelapi.h"

namespace kel_dispatch_test {
namespace {

// What the recording slot saw on its last call.
struct Recorded {
    bool Called = false;
    KEL_ADAPTER_HANDLE Handle = nullptr;
    std::vector<uint64_t> Seen;
} Last;

constexpr uint64_t SLOT_ANSWER = 0x5A;

template <typename Type>
uint64_t AsNumber(Type Value)
{
    if constexpr (std::is_pointer_v<Type>) {
        return reinterpret_cast<uintptr_t>(Value);
    } else if constexpr (std::is_class_v<Type>) {
        // A small record passed by value: its first bytes stand for it.
        uint64_t number = 0;
        std::memcpy(&number, &Value, std::min(sizeof(Type), sizeof(number)));
        return number;
    } else {
        return static_cast<uint64_t>(Value);
    }
}

template <typename Result>
Result SlotAnswer()
{
    if constexpr (std::is_same_v<Result, bool>) {
        return true;
    } else if constexpr (std::is_pointer_v<Result>) {
        return reinterpret_cast<Result>(SLOT_ANSWER);
    } else {
        return static_cast<Result>(SLOT_ANSWER);
    }
}

template <typename Slot>
struct Recorder;
template <typename Result, typename... Arguments>
struct Recorder<Result (*)(KEL_ADAPTER_HANDLE, Arguments...)> {
    static Result Call(KEL_ADAPTER_HANDLE Handle, Arguments... Values)
    {
        Last.Called = true;
        Last.Handle = Handle;
        Last.Seen = {AsNumber(Values)...};
        return SlotAnswer<Result>();
    }
};

// Distinct, valid values for every argument position: pointers into a scratch area,
// numbers 1, 2, 3 ... by position.
alignas(16) unsigned char Scratch[16][256];

template <typename Type>
Type ValidArgument(size_t Position)
{
    if constexpr (std::is_pointer_v<Type>) {
        return reinterpret_cast<Type>(Scratch[Position]);
    } else if constexpr (std::is_same_v<Type, bool>) {
        return true;
    } else if constexpr (std::is_class_v<Type>) {
        Type value;
        std::memset(&value, static_cast<int>(Position + 1), sizeof(value));
        return value;
    } else {
        return static_cast<Type>(Position + 1);
    }
}

template <typename Type>
Type EmptyArgument()
{
    if constexpr (std::is_pointer_v<Type>) {
        return nullptr;
    } else {
        return Type{};
    }
}

struct Row {
    uint32_t Index;
    const char* Name;
    uint64_t BadHandle;
    uint64_t Empty;
    uint32_t Checked;
    uint64_t CheckAnswer;
    void (*Check)(const Row& Row);
};

// One registered adapter with an empty operation table, freed at the end of the check.
struct Adapter {
    Adapter()
    {
        EXPECT_EQ(_KelAllocateAdapterStructure(KEL_DEVICE_LOCATION{}, &Structure), KEL_SUCCESS);
        Structure->Magic = _KelGetAdapterMagic(Structure);
    }
    ~Adapter() { _KelFreeAdapterStructure(Structure); }
    KEL_ADAPTER_STRUCTURE* Structure = nullptr;
};

template <auto Dispatcher, auto Member, typename Result, typename... Arguments, size_t... Positions>
void CheckDispatcher(const Row& Row, std::index_sequence<Positions...>)
{
    SCOPED_TRACE(Row.Name);
    using Slot = std::remove_reference_t<decltype(std::declval<KEL_ADAPTER_OPERATIONS>().*Member)>;
    const std::tuple<Arguments...> valid{ValidArgument<Arguments>(Positions + 2)...};
    const auto call = [&](KEL_ADAPTER_HANDLE Handle, int Cleared) {
        return AsNumber(Dispatcher(
            Handle, (static_cast<int>(Positions) + 2 == Cleared ? EmptyArgument<Arguments>()
                                                                : std::get<Positions>(valid))...));
    };

    // A structure that holds a filled slot and its magic but is not registered, and a
    // handle that was released: neither reaches the slot.
    auto unregistered = std::make_unique<KEL_ADAPTER_STRUCTURE>();
    unregistered->Magic = _KelGetAdapterMagic(unregistered.get());
    unregistered->Operations.*Member = &Recorder<Slot>::Call;
    KEL_ADAPTER_HANDLE released = nullptr;
    {
        Adapter gone;
        released = gone.Structure;
    }
    Last = {};
    for (KEL_ADAPTER_HANDLE handle : {unregistered.get(), released, static_cast<KEL_ADAPTER_HANDLE>(nullptr)}) {
        EXPECT_EQ(call(handle, 0), Row.BadHandle);
    }
    EXPECT_FALSE(Last.Called);

    Adapter adapter;
    KEL_ADAPTER_HANDLE handle = adapter.Structure;
    EXPECT_EQ(call(handle, 0), Row.Empty) << "empty slot";

    adapter.Structure->Operations.*Member = &Recorder<Slot>::Call;
    for (int position = 2; position < 32; position++) {
        if ((Row.Checked & (1u << position)) != 0) {
            EXPECT_EQ(call(handle, position), Row.CheckAnswer) << "argument " << position;
        }
    }
    EXPECT_FALSE(Last.Called);

    EXPECT_EQ(call(handle, 0), AsNumber(SlotAnswer<Result>()));
    EXPECT_TRUE(Last.Called);
    EXPECT_EQ(Last.Handle, handle);
    const std::vector<uint64_t> expected = {AsNumber(std::get<Positions>(valid))...};
    EXPECT_EQ(Last.Seen, expected);
}

template <typename Function>
struct Signature;
template <typename Result, typename... Arguments>
struct Signature<Result (*)(KEL_ADAPTER_HANDLE, Arguments...)> {
    template <auto Dispatcher, auto Member>
    static void Check(const Row& Row)
    {
        CheckDispatcher<Dispatcher, Member, Result, Arguments...>(Row, std::index_sequence_for<Arguments...>{});
    }
};

#define KEL_ROW_REGULAR(Index, Name, BadHandle, Empty, Checked, CheckAnswer)                         \
    {Index, #Name, static_cast<uint64_t>(BadHandle), static_cast<uint64_t>(Empty), Checked,          \
     static_cast<uint64_t>(CheckAnswer),                                                              \
     &Signature<decltype(&Name)>::template Check<&Name, &KEL_ADAPTER_OPERATIONS::Name>},
#define KEL_ROW_OWN(...)
#define KEL_ROW_NONE(...)
#define KEL_ROW_RESERVED(...)
#define KEL_SLOT(Index, Kind, Name, Result, Parameters, Arguments, BadHandle, Empty, Checked, CheckAnswer) \
    KEL_ROW_##Kind(Index, Name, BadHandle, Empty, Checked, CheckAnswer)
const Row RegularRows[] = {
#include "kel/src/kelslots.def"
};

class RegularDispatcher : public ::testing::TestWithParam<Row> {};

TEST_P(RegularDispatcher, AnswersBadHandleEmptySlotAndMissingArgumentsAndForwards)
{
    GetParam().Check(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Catalogue, RegularDispatcher, ::testing::ValuesIn(RegularRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::to_string(info.param.Index) + "_" + info.param.Name;
                         });

TEST(RegularDispatcher, TheToolsRoadIsGenerated)
{
    std::vector<std::string> names;
    for (const Row& row : RegularRows) {
        names.emplace_back(row.Name);
    }
    for (const char* name : {"KelSendAdminQCmd", "KelGetEepromSize", "KelReadAdapterMacAddress",
                             "KelUpdateEepromChecksum", "KelGetNvmMode", "KelGetModuleId",
                             "KelWriteNvmFeatureConfig", "KelReadNvmFeatureConfig", "KelIsPendingUpdate",
                             "KelIsTxTopoSchedEnabled", "KelGetTopologyHandle", "KelGetTlvOffsetInBuffer"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
}

// A few answers spelled out, so that a wrong catalogue row cannot pass on its own data.
TEST(RegularDispatcher, AnswersOfRowsOnTheToolsRoad)
{
    EXPECT_EQ(KelGetModuleId(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(KelGetNvmMode(nullptr), 1u);
    EXPECT_EQ(KelIsPendingUpdate(nullptr, nullptr), 1u);
    EXPECT_EQ(KelUpdateEepromChecksum(nullptr), 0xC86A2001u);
    EXPECT_EQ(KelGetPhyAddress(nullptr), 0xFFFFFFFFu);
    EXPECT_FALSE(KelIsListedShadowRamWord(nullptr, 3));

    Adapter adapter;
    KEL_ADAPTER_HANDLE handle = adapter.Structure;
    EXPECT_EQ(KelGetModuleId(handle), 0xFFFFFFFFu);
    EXPECT_EQ(KelGetNvmMode(handle), 3u);
    uint8_t descriptor[32] = {};
    EXPECT_EQ(KelSendAdminQCmd(handle, nullptr, 32, nullptr, 0, 0), 1u);
    EXPECT_EQ(KelSendAdminQCmd(handle, descriptor, 0, nullptr, 0, 0), 1u);
    // A descriptor without a data buffer is a valid command.
    EXPECT_EQ(KelSendAdminQCmd(handle, descriptor, 32, nullptr, 0, 0), 0xC86A0003u);
    EXPECT_EQ(KelWriteNvmFeatureConfig(handle, nullptr, 4, 1), 0xC86A2001u);
    uint8_t record[8] = {};
    EXPECT_EQ(KelReadNvmFeatureConfig(handle, 7, descriptor, 32, nullptr), 1u);
    EXPECT_EQ(KelReadNvmFeatureConfig(handle, 7, descriptor, 32, record), 0xC86A0003u);
}

TEST(ReservedDispatchers, GiveOnlyTheirTwoAnswers)
{
    Adapter adapter;
    EXPECT_EQ(_KelReserved79(nullptr), 2u);
    EXPECT_EQ(_KelReserved79(adapter.Structure), 2u);
    EXPECT_EQ(_KelReserved168(nullptr), 0u);
    EXPECT_EQ(_KelReserved168(adapter.Structure), 0xC86A0003u);
    EXPECT_EQ(_KelReserved241(nullptr), 1u);
    EXPECT_EQ(_KelReserved192(adapter.Structure), 0u);
    EXPECT_EQ(_KelReserved370(adapter.Structure), 0xC86A0003u);
}

TEST(OperationTable, SlotNumbersAreThoseOfTheCatalogue)
{
    struct SlotCase {
        size_t Offset;
        uint32_t Slot;
    };
    const SlotCase cases[] = {
        {offsetof(KEL_ADAPTER_OPERATIONS, KelInitializeAdapter), 0},
        {offsetof(KEL_ADAPTER_OPERATIONS, KelReleaseAdapter), 1},
        {offsetof(KEL_ADAPTER_OPERATIONS, KelSendAdminQCmd), 12},
        {offsetof(KEL_ADAPTER_OPERATIONS, KelReadMacRegister32), 22},
        {offsetof(KEL_ADAPTER_OPERATIONS, KelWriteMacRegister32), 25},
        {offsetof(KEL_ADAPTER_OPERATIONS, Reserved79), 79},
        {offsetof(KEL_ADAPTER_OPERATIONS, KelGetEepromSize), 97},
        {offsetof(KEL_ADAPTER_OPERATIONS, KelUpdateEepromChecksum), 106},
        {offsetof(KEL_ADAPTER_OPERATIONS, KelGetFlashImageType), 127},
        {offsetof(KEL_ADAPTER_OPERATIONS, KelReadFlash16), 145},
        {offsetof(KEL_ADAPTER_OPERATIONS, KelAcquireFlashOwnership), 169},
        {offsetof(KEL_ADAPTER_OPERATIONS, KelGetFlashVerifyStartOffset), 173},
        {offsetof(KEL_ADAPTER_OPERATIONS, KelFillAdapterOperations), 228},
        {offsetof(KEL_ADAPTER_OPERATIONS, KelGetMaxPacketSize), 235},
        {offsetof(KEL_ADAPTER_OPERATIONS, KelGetModuleId), 262},
        {offsetof(KEL_ADAPTER_OPERATIONS, KelGetFirmwareVersion), 327},
        {offsetof(KEL_ADAPTER_OPERATIONS, KelWriteOtpSecond), 338},
        {offsetof(KEL_ADAPTER_OPERATIONS, KelReadNvmFeatureConfig), 381},
        {offsetof(KEL_ADAPTER_OPERATIONS, KelIsPendingUpdate), 401},
        {offsetof(KEL_ADAPTER_OPERATIONS, KelIsTxTopoSchedEnabled), 451},
        {offsetof(KEL_ADAPTER_OPERATIONS, KelGetTopologyHandle), 462},
        {offsetof(KEL_ADAPTER_OPERATIONS, KelSetGpioPinValue), 465},
        {offsetof(KEL_ADAPTER_OPERATIONS, KelGetVirtualFunctionConfig), 264},
    };
    for (const SlotCase& test : cases) {
        EXPECT_EQ(test.Offset / sizeof(void*), test.Slot);
    }
    EXPECT_EQ(sizeof(KEL_ADAPTER_OPERATIONS) / sizeof(void*), 466u);
}

}  // namespace
}  // namespace kel_dispatch_test
