// The native drivers' NVM access channel against the simulated host: chunked round
// trips, reconfiguration and busy retries on the virtual clock, failures, the two
// transaction states, the answered-length check and the legacy ioctl form.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxinbasedriver_i.h"
#include "kel/src/esxin/library/esxinbasedrivernvm_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/pci_i.h"
#include "sim/sim_drivers.h"
#include "sim/sim_platform.h"
#include "sim/sim_platform_override.h"
#include "tests/unit/sim_test_host.h"

namespace kel_nvm_channel_test {
namespace {

using Change = std::function<void(sim::SimHost&)>;

constexpr uint32_t NativeQuietFlags = 0x01000001;
constexpr uint64_t Port0Bar0 = 0xa0000000;
constexpr uint32_t Port0Bar0Size = 0x2000000;
constexpr const char* Port0Address = "0000:3b:00.0";
constexpr uint64_t LegacyBar0 = 0xb0000000;
constexpr uint32_t LegacyBar0Size = 0x1000000;
constexpr uint32_t WholeNvm = 14;
constexpr uint64_t Millisecond = 1000000;

// Callback-19 requests as they left the library, and a hook that may spoil the answer.
struct SentChunk {
    uint32_t Command;
    uint32_t Config;
    uint32_t Offset;
    uint32_t Length;
    uint32_t Zero;      // the leading field
    int32_t Status;     // as sent: the preset a silent driver leaves
    bool DataZeroed;    // the chunk's data bytes all zero
    bool TailZeroed;    // the data field's bytes past the chunk all zero
};
std::vector<SentChunk> Sent;
void (*SpoilAnswer)(KEL_BASE_DRIVER_NVM_REQUEST&) = nullptr;

int RecordingInvoke(vmk_MgmtUserHandle Handle, uint64_t Instance, uint32_t CallbackId, void* Parameter1,
                    void* Parameter2)
{
    if (CallbackId == KEL_BASE_DRIVER_CALLBACK_NVM && Parameter2 != nullptr) {
        KEL_BASE_DRIVER_NVM_REQUEST request;
        std::memcpy(&request, Parameter2, sizeof(request));
        const uint32_t length = std::min(request.Length, KEL_BASE_DRIVER_NVM_CHUNK_MAX);
        Sent.push_back({request.Command, request.Config, request.Offset, request.Length, request.Zero, request.Status,
                        std::all_of(request.Data, request.Data + length, [](uint8_t Byte) { return Byte == 0; }),
                        std::all_of(request.Data + length, std::end(request.Data), [](uint8_t Byte) { return Byte == 0; })});
    }
    const int result = SimGetBuiltInPlatform()->MgmtUserCallbackInvoke(Handle, Instance, CallbackId, Parameter1,
                                                                        Parameter2);
    if (CallbackId == KEL_BASE_DRIVER_CALLBACK_NVM && SpoilAnswer != nullptr) {
        SpoilAnswer(*static_cast<KEL_BASE_DRIVER_NVM_REQUEST*>(Parameter2));
    }
    return result;
}

void MakeQorvLegacy(sim::SimHost& Host)
{
    Host.Drivers["net-qorv"].Installed = true;
    Host.Drivers["net-qorv"].Present = true;
    for (sim::SimFunction& function : Host.Functions) {
        if (function.Bus == 0x5e) {
            function.Driver = "net-qorv";
        }
    }
}

std::vector<uint8_t> Pattern(size_t Length, uint8_t Seed)
{
    std::vector<uint8_t> bytes(Length);
    for (size_t index = 0; index < Length; index++) {
        bytes[index] = static_cast<uint8_t>(Seed + index * 7 + index / 251);
    }
    return bytes;
}

uint32_t Bits(const SentChunk& Chunk) { return Chunk.Config & KEL_NVM_CONFIG_TRANSACTION_MASK; }

class KelNvmChannelTest : public simtest::SimHostTest {
protected:
    void SetUp() override
    {
        SimHostTest::SetUp();
        Sent.clear();
        SpoilAnswer = nullptr;
        Table = *SimGetBuiltInPlatform();
        Table.MgmtUserCallbackInvoke = RecordingInvoke;
    }

    void TearDown() override
    {
        VornSetPlatformForTesting(nullptr);
        SpoilAnswer = nullptr;
        for (KEL_ADAPTER_STRUCTURE* adapter : Adapters) {
            if (adapter->OsContext != nullptr) {
                _KelReleaseAdapterOs(adapter);
            }
            _KelFreeAdapterStructure(adapter);
        }
        KelExitOs();
        _KelResetOsState();
        SimHostTest::TearDown();
    }

    // Native-driver mode on the demo host (virtual clock) changed by Change, bus scanned,
    // and the adapter of Bus/function 0 with its OS side set up.
    KEL_ADAPTER_STRUCTURE* Start(uint8_t Bus, const Change& More = {})
    {
        UseHost("demo", [&](sim::SimHost& host) {
            host.VirtualClock = true;
            if (More) {
                More(host);
            }
        });
        EXPECT_EQ(KelInitializeOsEx(NativeQuietFlags), KEL_SUCCESS);
        std::array<KEL_DEVICE_LOCATION, 32> scanned{};
        uint32_t count = static_cast<uint32_t>(scanned.size());
        EXPECT_EQ(KelScanPciBus(scanned.data(), &count), KEL_SUCCESS);
        for (uint32_t index = 0; index < count; index++) {
            const KEL_DEVICE_LOCATION& location = scanned[index];
            if (location.Bus == Bus && KelLocationFunction(location) == 0) {
                KEL_ADAPTER_STRUCTURE* adapter = nullptr;
                EXPECT_EQ(_KelAllocateAdapterStructure(location, &adapter), KEL_SUCCESS);
                adapter->Magic = _KelGetAdapterMagic(adapter);
                const bool legacy = Bus == 0x5e;
                adapter->RegisterWindow = reinterpret_cast<void*>(legacy ? LegacyBar0 : Port0Bar0);
                adapter->RegisterWindowSize = legacy ? LegacyBar0Size : Port0Bar0Size;
                adapter->DeviceID = legacy ? 0x1583 : 0x1592;
                Adapters.push_back(adapter);
                KEL_DEVICE device{};
                EXPECT_EQ(_KelInitializeAdapterOs(location, &device, adapter, 0), KEL_SUCCESS);
                VornSetPlatformForTesting(&Table);
                return adapter;
            }
        }
        ADD_FAILURE() << "no adapter on bus " << int(Bus);
        return nullptr;
    }

    sim::SimSession& Session() { return *sim::CurrentSession(); }
    uint64_t Counter(const std::string& Name) { return Session().Counters[Name]; }
    uint64_t Now() { return Session().Host.VirtualNanoseconds; }
    std::vector<uint8_t>& Image() { return Session().Kernel.NvmImages.at(Port0Address).Bytes; }

    VORN_PLATFORM Table{};
    std::vector<KEL_ADAPTER_STRUCTURE*> Adapters;
};

TEST_F(KelNvmChannelTest, ReadAndWriteRoundTripInChunksOf4096)
{
    KEL_ADAPTER_STRUCTURE* adapter = Start(0x3b);
    const std::vector<uint8_t> data = Pattern(10000, 3);
    constexpr uint32_t offset = 0x10007;
    ASSERT_EQ(_KelBaseDriverWriteNvm(adapter, KEL_NVM_TYPE_SINGLE, 0, WholeNvm, offset, data.data(), 10000),
              KEL_SUCCESS);
    ASSERT_EQ(Sent.size(), 3u);
    const uint32_t offsets[] = {offset, offset + 4096, offset + 8192};
    const uint32_t lengths[] = {4096, 4096, 1808};
    for (size_t chunk = 0; chunk < 3; chunk++) {
        EXPECT_EQ(Sent[chunk].Command, KEL_NVM_COMMAND_WRITE);
        EXPECT_EQ(Sent[chunk].Config, 0x15920000u | KEL_NVM_TRANSACTION_SINGLE | WholeNvm);
        EXPECT_EQ(Sent[chunk].Offset, offsets[chunk]);
        EXPECT_EQ(Sent[chunk].Length, lengths[chunk]);
        EXPECT_EQ(Sent[chunk].Zero, 0u);
        EXPECT_EQ(Sent[chunk].Status, KEL_BASE_DRIVER_STATUS_PRESET);
        EXPECT_TRUE(Sent[chunk].TailZeroed) << "the last chunk carries none of the one before";
    }
    EXPECT_TRUE(std::equal(data.begin(), data.end(), Image().begin() + offset));
    EXPECT_EQ(Image()[offset - 1], 0xFF);
    EXPECT_EQ(Image()[offset + 10000], 0xFF);

    std::vector<uint8_t> back(10000 + 16, 0xAA);
    Sent.clear();
    ASSERT_EQ(_KelBaseDriverReadNvmModule(adapter, WholeNvm, offset, back.data(), 10000), KEL_SUCCESS);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    EXPECT_EQ(back[10000], 0xAA) << "nothing beyond the asked length is written";
    ASSERT_EQ(Sent.size(), 3u);
    for (const SentChunk& chunk : Sent) {
        EXPECT_EQ(chunk.Command, KEL_NVM_COMMAND_READ);
        EXPECT_EQ(chunk.Zero, 0u);
        EXPECT_EQ(chunk.Status, KEL_BASE_DRIVER_STATUS_PRESET);
        EXPECT_TRUE(chunk.DataZeroed) << "a read's bytes go out zeroed";
        EXPECT_TRUE(chunk.TailZeroed);
    }
    EXPECT_EQ(Counter("nvm.write"), 3u);
    EXPECT_EQ(Counter("nvm.read"), 3u);

    // The Shadow RAM starts as zeros, the rest of the NVM erased; Shadow RAM words by number.
    uint16_t word = 0xFFFF;
    EXPECT_EQ(_KelBaseDriverReadEeprom16(adapter, 5, &word), KEL_SUCCESS);
    EXPECT_EQ(word, 0);
    const uint16_t value = 0xBEEF;
    EXPECT_EQ(_KelBaseDriverWriteEeprom16(adapter, KEL_NVM_TYPE_SINGLE, 5, &value), KEL_SUCCESS);
    EXPECT_EQ(Sent.back().Offset, 10u);
    EXPECT_EQ(_KelBaseDriverReadEeprom16(adapter, 5, &word), KEL_SUCCESS);
    EXPECT_EQ(word, 0xBEEF);

    // What was written reaches the image file when the session is written back.
    SavedCounters();
    const std::string file = simtest::ReadText(Directory / "nvm" / "0000-3b-00.0.bin");
    ASSERT_EQ(file.size(), sim::DefaultNvmSize);
    EXPECT_EQ(std::memcmp(file.data() + offset, data.data(), data.size()), 0);
    EXPECT_EQ(static_cast<uint8_t>(file[10]), 0xEF);
}

TEST_F(KelNvmChannelTest, ReconfigurationIsWaitedOutForAMinuteThenGivenUp)
{
    KEL_ADAPTER_STRUCTURE* adapter = Start(0x3b, [](sim::SimHost& host) { host.Faults.Reconfiguring = 3; });
    std::array<uint8_t, 64> buffer{};
    uint64_t before = Now();
    EXPECT_EQ(_KelBaseDriverReadNvmModule(adapter, WholeNvm, 0x100000, buffer.data(), buffer.size()), KEL_SUCCESS);
    EXPECT_EQ(Sent.size(), 4u);
    EXPECT_GE(Now() - before, 3 * 500 * Millisecond);
    EXPECT_LT(Now() - before, 4 * 500 * Millisecond);
    EXPECT_EQ(buffer[0], 0xFF);

    Session().Host.Faults.Reconfiguring = 500;
    Sent.clear();
    before = Now();
    EXPECT_EQ(_KelBaseDriverReadNvmModule(adapter, WholeNvm, 0, buffer.data(), buffer.size()),
              KEL_STATUS_BASE_DRIVER_RECONFIGURING);
    EXPECT_EQ(Sent.size(), 120u);
    EXPECT_GE(Now() - before, 119 * 500 * Millisecond);
    EXPECT_LT(Now() - before, 120 * 500 * Millisecond) << "no wait after the last try";
    EXPECT_FALSE(_KelIsBaseDriverNvmReadOpen());
}

TEST_F(KelNvmChannelTest, RegisterSlotsRetryBusyAnswersTenMillisecondsApart)
{
    KEL_ADAPTER_STRUCTURE* adapter = Start(0x3b);
    Session().Kernel.Registers[Port0Address][0x81080] = 0x5A5A1234;
    Session().Host.Faults.Busy = 3;
    uint64_t before = Now();
    uint32_t value = 0;
    EXPECT_EQ(_KelBaseDriverReadRegister32(adapter, 0x81080, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x5A5A1234u);
    ASSERT_EQ(Sent.size(), 4u);
    EXPECT_EQ(Sent[0].Config, 0x15920000u | KEL_NVM_TRANSACTION_FIRST);
    EXPECT_EQ(Sent[0].Length, 4u);
    EXPECT_GE(Now() - before, 30 * Millisecond);
    EXPECT_LT(Now() - before, 40 * Millisecond);

    Session().Host.Faults.BusyAgain = 2;
    EXPECT_EQ(_KelBaseDriverWriteRegister32(adapter, 0x81084, 0xC0FFEE), KEL_SUCCESS);
    EXPECT_EQ(Session().Kernel.Registers[Port0Address][0x81084], 0xC0FFEEu);

    // A driver that stays busy: 1000 tries, then the busy status.
    Session().Host.Faults.Busy = 2000;
    Sent.clear();
    EXPECT_EQ(_KelBaseDriverWriteRegister32(adapter, 0x81084, 1), KEL_STATUS_FLASH_BUSY);
    EXPECT_EQ(Sent.size(), 1000u);
    EXPECT_EQ(Session().Kernel.Registers[Port0Address][0x81084], 0xC0FFEEu);

    // Other failures are not retried; a register outside BAR 0 is refused by the driver.
    Session().Host.Faults.Busy = 0;
    Sent.clear();
    EXPECT_EQ(_KelBaseDriverReadRegister32(adapter, Port0Bar0Size, &value), KEL_INVALID_PARAMETER);
    EXPECT_EQ(Sent.size(), 1u);
    EXPECT_EQ(_KelBaseDriverReadRegister32(adapter, 0x81080, nullptr), KEL_INVALID_PARAMETER);
}

TEST_F(KelNvmChannelTest, FailedRequestsAreReportedAsFailures)
{
    KEL_ADAPTER_STRUCTURE* adapter = Start(0x3b);
    const std::vector<uint8_t> data = Pattern(10000, 9);
    const uint32_t shadowRam = sim::DefaultShadowRamSize;

    // The third chunk would run past the Shadow RAM: the driver refuses it (EINVAL).
    EXPECT_EQ(_KelBaseDriverWriteNvm(adapter, KEL_NVM_TYPE_SINGLE, 0, 0, shadowRam - 9000, data.data(), 10000),
              KEL_INVALID_PARAMETER);
    EXPECT_EQ(Sent.size(), 3u);

    // A busy answer to a module write is not retried.
    Session().Host.Faults.Busy = 1;
    EXPECT_EQ(_KelBaseDriverWriteNvm(adapter, KEL_NVM_TYPE_SINGLE, 0, WholeNvm, 0, data.data(), 16),
              KEL_STATUS_FLASH_BUSY);
    EXPECT_EQ(Image()[0], 0x00);

    // Modules and transactions the drivers do not offer.
    std::array<uint8_t, 32> buffer{};
    EXPECT_EQ(_KelBaseDriverReadNvmModule(adapter, 7, 0, buffer.data(), buffer.size()), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(_KelBaseDriverReadAqResult(adapter, 0x0701, buffer.data(), buffer.size()), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(Bits(Sent.back()), KEL_NVM_TRANSACTION_AQ_RESULT);
    EXPECT_EQ(Sent.back().Offset, 0x0701u);
    EXPECT_EQ(_KelBaseDriverSendAqCommand(adapter, 0x12345, buffer.data(), buffer.size()), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(Bits(Sent.back()), KEL_NVM_TRANSACTION_AQ_COMMAND);
    EXPECT_EQ(Sent.back().Offset, 0x2345u);

    // Requests that cannot be sent at all.
    Sent.clear();
    EXPECT_EQ(_KelBaseDriverReadNvm(adapter, KEL_NVM_TYPE_SINGLE, WholeNvm, 0, buffer.data(), 0), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelBaseDriverReadNvm(adapter, KEL_NVM_TYPE_SINGLE, WholeNvm, 0, nullptr, 4), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelBaseDriverReadNvm(nullptr, KEL_NVM_TYPE_SINGLE, WholeNvm, 0, buffer.data(), 4), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelBaseDriverReadNvm(adapter, 10, WholeNvm, 0, buffer.data(), 4), KEL_INVALID_PARAMETER);
    EXPECT_TRUE(Sent.empty());
}

TEST_F(KelNvmChannelTest, AnsweredLengthMustBeTheChunkLength)
{
    KEL_ADAPTER_STRUCTURE* adapter = Start(0x3b);
    struct Case {
        const char* What;
        void (*Spoil)(KEL_BASE_DRIVER_NVM_REQUEST&);
    };
    const Case cases[] = {
        {"zero", [](KEL_BASE_DRIVER_NVM_REQUEST& r) { r.Length = 0; }},
        {"shorter", [](KEL_BASE_DRIVER_NVM_REQUEST& r) { r.Length = 8; }},
        {"longer", [](KEL_BASE_DRIVER_NVM_REQUEST& r) { r.Length = 4984; }},
        {"overlong", [](KEL_BASE_DRIVER_NVM_REQUEST& r) { r.Length = 0xFFFFFFFF; }},
    };
    for (const Case& item : cases) {
        SpoilAnswer = item.Spoil;
        std::array<uint8_t, 64> buffer{};
        buffer.fill(0xAA);
        EXPECT_EQ(_KelBaseDriverReadNvmModule(adapter, WholeNvm, 0x100000, buffer.data(), 32), KEL_STATUS_IOCTL_FAILED)
            << item.What;
        EXPECT_EQ(buffer[0], 0xAA) << item.What << ": a failed read leaves the caller's buffer alone";
    }
    // A driver that never writes its status has not succeeded.
    SpoilAnswer = [](KEL_BASE_DRIVER_NVM_REQUEST& r) { r.Status = KEL_BASE_DRIVER_STATUS_PRESET; };
    std::array<uint8_t, 4> buffer{};
    EXPECT_EQ(_KelBaseDriverReadNvmModule(adapter, WholeNvm, 0, buffer.data(), 4), KEL_STATUS_IO_DRIVER_CALL_FAILED);
}

TEST_F(KelNvmChannelTest, TransactionStatesOpenAndCloseForTheWholeProcess)
{
    KEL_ADAPTER_STRUCTURE* adapter = Start(0x3b);
    std::array<uint8_t, 8> buffer{};

    // A read transaction: first, further, last.
    ASSERT_EQ(_KelBaseDriverReadNvm(adapter, KEL_NVM_TYPE_FIRST, WholeNvm, 0x100, buffer.data(), 8), KEL_SUCCESS);
    EXPECT_TRUE(_KelIsBaseDriverNvmReadOpen());
    EXPECT_FALSE(_KelIsBaseDriverNvmWriteOpen());
    ASSERT_EQ(_KelBaseDriverReadNvm(adapter, KEL_NVM_TYPE_FIRST_ALT, WholeNvm, 0x108, buffer.data(), 8), KEL_SUCCESS);
    // A one-shot read while it is open is refused before anything is sent.
    const size_t sent = Sent.size();
    EXPECT_EQ(_KelBaseDriverReadNvmModule(adapter, WholeNvm, 0, buffer.data(), 8), KEL_INVALID_PARAMETER);
    EXPECT_EQ(Sent.size(), sent);
    // A failing register read in between leaves the transaction open.
    uint32_t value = 0;
    EXPECT_NE(_KelBaseDriverReadRegister32(adapter, Port0Bar0Size, &value), KEL_SUCCESS);
    EXPECT_TRUE(_KelIsBaseDriverNvmReadOpen());
    ASSERT_EQ(_KelBaseDriverReadNvm(adapter, KEL_NVM_TYPE_LAST, WholeNvm, 0x110, buffer.data(), 8), KEL_SUCCESS);
    EXPECT_FALSE(_KelIsBaseDriverNvmReadOpen());
    ASSERT_GE(Sent.size(), 4u);
    EXPECT_EQ(Bits(Sent[0]), KEL_NVM_TRANSACTION_FIRST);
    EXPECT_EQ(Bits(Sent[1]), KEL_NVM_TRANSACTION_CONTINUE);
    EXPECT_EQ(Bits(Sent.back()), KEL_NVM_TRANSACTION_LAST);
    EXPECT_EQ(Counter("nvm.opened"), 1u);
    EXPECT_EQ(Counter("nvm.closed"), 1u);

    // An opening request that fails leaves the state closed.
    Session().Host.Faults.Busy = 1;
    EXPECT_EQ(_KelBaseDriverReadNvm(adapter, KEL_NVM_TYPE_FIRST, WholeNvm, 0, buffer.data(), 8), KEL_STATUS_FLASH_BUSY);
    EXPECT_FALSE(_KelIsBaseDriverNvmReadOpen());

    // A write transaction whose last block is busy may send that block again.
    const std::array<uint8_t, 8> data = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(_KelBaseDriverWriteNvm(adapter, KEL_NVM_TYPE_FIRST, 0x3, WholeNvm, 0x200, data.data(), 8), KEL_SUCCESS);
    EXPECT_EQ(Sent.back().Config, 0x15920000u | 0x3000 | KEL_NVM_TRANSACTION_FIRST | WholeNvm);
    EXPECT_EQ(_KelBaseDriverEraseNvmModule(adapter, WholeNvm, 4096), KEL_INVALID_PARAMETER) << "not while writing";
    Session().Host.Faults.Busy = 1;
    EXPECT_EQ(_KelBaseDriverWriteNvm(adapter, KEL_NVM_TYPE_LAST, 0, WholeNvm, 0x208, data.data(), 8),
              KEL_STATUS_FLASH_BUSY);
    EXPECT_TRUE(_KelIsBaseDriverNvmWriteOpen());
    EXPECT_EQ(_KelBaseDriverWriteNvm(adapter, KEL_NVM_TYPE_LAST, 0, WholeNvm, 0x208, data.data(), 8), KEL_SUCCESS);
    EXPECT_EQ(Bits(Sent.back()), KEL_NVM_TRANSACTION_LAST);
    EXPECT_FALSE(_KelIsBaseDriverNvmWriteOpen());
    EXPECT_EQ(Image()[0x20F], 8);

    // Closed again: the last type is sent as a one-shot; an erase clears the module range.
    EXPECT_EQ(_KelBaseDriverWriteNvm(adapter, KEL_NVM_TYPE_LAST, 0, WholeNvm, 0x300, data.data(), 8), KEL_SUCCESS);
    EXPECT_EQ(Bits(Sent.back()), KEL_NVM_TRANSACTION_SINGLE);
    EXPECT_EQ(_KelBaseDriverWriteNvm(adapter, KEL_NVM_TYPE_LAST_DUMP, 0, 0, 0, data.data(), 8), KEL_SUCCESS);
    EXPECT_EQ(Bits(Sent.back()), KEL_NVM_TRANSACTION_LAST_DUMP);
    Sent.clear();
    EXPECT_EQ(_KelBaseDriverEraseNvmModule(adapter, 0, 0x2000), KEL_SUCCESS);
    ASSERT_EQ(Sent.size(), 2u);
    EXPECT_EQ(Bits(Sent[0]), KEL_NVM_TRANSACTION_ERASE);
    EXPECT_EQ(Image()[0], 0xFF);
    EXPECT_EQ(Image()[0x1FFF], 0xFF);
    EXPECT_EQ(Image()[0x2000], 0x00);
    EXPECT_EQ(Counter("nvm.erase"), 2u);

    // The OS state reset closes both states.
    ASSERT_EQ(_KelBaseDriverReadNvm(adapter, KEL_NVM_TYPE_FIRST, WholeNvm, 0, buffer.data(), 8), KEL_SUCCESS);
    _KelResetBaseDriverNvmState();
    EXPECT_FALSE(_KelIsBaseDriverNvmReadOpen());
}

TEST_F(KelNvmChannelTest, LegacyDriverTakesTheWholeRecordThroughItsIoctl)
{
    KEL_ADAPTER_STRUCTURE* adapter = Start(0x5e, MakeQorvLegacy);
    ASSERT_GT(adapter->BaseDriverDescriptor, 0);
    // Module 0 of the module-5 driver is its adapter's whole flash.
    constexpr uint32_t QorvFlash = 0;
    const std::vector<uint8_t> data = Pattern(10000, 1);
    ASSERT_EQ(_KelBaseDriverWriteNvm(adapter, KEL_NVM_TYPE_SINGLE, 0, QorvFlash, 0x40000, data.data(), 10000),
              KEL_SUCCESS);
    std::vector<uint8_t> back(10000);
    ASSERT_EQ(_KelBaseDriverReadNvmModule(adapter, QorvFlash, 0x40000, back.data(), 10000), KEL_SUCCESS);
    EXPECT_EQ(back, data);
    EXPECT_EQ(Counter("chardev.ioctl_nvm"), 2u);
    EXPECT_TRUE(Sent.empty()) << "no management interface is involved";

    uint32_t value = 0;
    Session().Kernel.Registers["0000:5e:00.0"][0x10] = 0x77;
    EXPECT_EQ(_KelBaseDriverReadRegister32(adapter, 0x10, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x77u);

    // Failures come back as errno values, mapped with the read or write default.
    Session().Host.Faults.Busy = 1;
    EXPECT_EQ(_KelBaseDriverReadNvmModule(adapter, QorvFlash, 0, back.data(), 16), KEL_STATUS_FLASH_BUSY);
    constexpr uint32_t UnsetModulePointer = 0x70;  // the board has no Preservation Rules module
    EXPECT_EQ(_KelBaseDriverReadNvmModule(adapter, UnsetModulePointer, 0, back.data(), 16), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(_KelBaseDriverReadNvmModule(adapter, QorvFlash, 8u << 20, back.data(), 16), KEL_INVALID_PARAMETER)
        << "beyond the flash";
}

TEST_F(KelNvmChannelTest, AdaptersWithoutADriverConnectionSendNothing)
{
    KEL_ADAPTER_STRUCTURE* adapter = Start(0x3b);
    std::array<uint8_t, 4> buffer{};
    uint32_t value = 0;
    const int32_t descriptor = adapter->BaseDriverDescriptor;
    adapter->BaseDriverDescriptor = -1;  // diagnostic-driver mode
    EXPECT_EQ(_KelBaseDriverReadNvmModule(adapter, WholeNvm, 0, buffer.data(), 4), KEL_STATUS_INVALID_DRIVER_HANDLE);
    EXPECT_EQ(_KelBaseDriverWriteEeprom16(adapter, KEL_NVM_TYPE_SINGLE, 0, nullptr), KEL_STATUS_INVALID_DRIVER_HANDLE);
    EXPECT_EQ(_KelBaseDriverReadRegister32(adapter, 0, &value), KEL_STATUS_INVALID_DRIVER_HANDLE);
    EXPECT_EQ(_KelBaseDriverEraseNvmModule(adapter, 0, 16), KEL_STATUS_INVALID_DRIVER_HANDLE);
    adapter->BaseDriverDescriptor = descriptor;

    auto* context = static_cast<KEL_OS_CONTEXT*>(adapter->OsContext);
    KEL_BASE_DRIVER_INTERFACE* interface = context->BaseDriverInterface;
    context->BaseDriverInterface = nullptr;
    EXPECT_EQ(_KelBaseDriverReadNvmModule(adapter, WholeNvm, 0, buffer.data(), 4), KEL_STATUS_BASE_DRIVER_NOT_CONNECTED);
    context->BaseDriverInterface = interface;
    EXPECT_TRUE(Sent.empty());

    KEL_NVM_ACCESS_COMMAND record{};
    EXPECT_EQ(_KelOsSpecInvokeNvmAccessBaseDriverMethod(interface, nullptr, &record),
              KEL_STATUS_BASE_DRIVER_NOT_CONNECTED);
    EXPECT_EQ(_KelOsSpecInvokeNvmAccessBaseDriverMethod(interface, &context->DeviceHandle, nullptr),
              KEL_INVALID_PARAMETER);
}

TEST(KelNvmErrnoTable, DriverAnswersMapToStatuses)
{
    const std::pair<int32_t, KEL_STATUS> cases[] = {
        {1, 0xC86A2035},  {13, 0xC86A2035}, {3, 0xC86A0003}, {9, 0xC86A2016}, {25, 0xC86A2016},
        {11, 0xC86A2045}, {16, 0xC86A2045}, {12, 0xC86A0002}, {22, 1},         {14, 0x1234},
        {0, 0xC86A4009},  {5, 0xC86A4009},  {-4096, 0xC86A4009},
    };
    for (const auto& [error, status] : cases) {
        EXPECT_EQ(_KelMapBaseDriverErrno(error, 0x1234), status) << error;
    }
}

}  // namespace

// ---- flash window slots ----

KEL_STATUS FlashSizeOf4K(KEL_ADAPTER_HANDLE, uint32_t* Size)
{
    *Size = 0x1000;
    return KEL_SUCCESS;
}

KEL_STATUS FlashSizeFails(KEL_ADAPTER_HANDLE, uint32_t*) { return KEL_STATUS_RESOURCE_ALLOCATION_FAILED; }

KEL_STATUS FlashOffsetAt100(KEL_ADAPTER_HANDLE, uint32_t* Offset)
{
    *Offset = 0x100;
    return KEL_SUCCESS;
}

TEST_F(KelNvmChannelTest, FlashSlotsCheckSizeAndAlignmentAndAddTheDriverFlashOffset)
{
    KEL_ADAPTER_STRUCTURE* adapter = Start(0x3b);
    adapter->Operations.KelGetFlashSize = FlashSizeOf4K;
    adapter->Operations.KelGetBaseDriverFlashOffset = FlashOffsetAt100;
    struct Case {
        uint32_t Width;
        uint32_t Offset;
        KEL_STATUS Expected;
    };
    const Case cases[] = {
        {1, 0x0FFF, KEL_SUCCESS},
        {1, 0x1000, KEL_INVALID_PARAMETER},
        {2, 0x0FFE, KEL_SUCCESS},
        {2, 0x0FFF, KEL_INVALID_PARAMETER},  // the last byte: past the end before the alignment test
        {2, 0x0003, KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE},
        {2, 0x0001, KEL_SUCCESS},
        {4, 0x0FFC, KEL_SUCCESS},
        {4, 0x0FFD, KEL_INVALID_PARAMETER},
        {4, 0x0002, KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE},
    };
    for (const Case& c : cases) {
        for (const bool write : {false, true}) {
            Sent.clear();
            KEL_STATUS status = 0;
            uint32_t value = 0;
            if (c.Width == 1) {
                status = write ? _KelBaseDriverWriteFlash8(adapter, c.Offset, 0x5A)
                               : _KelBaseDriverReadFlash8(adapter, c.Offset, reinterpret_cast<uint8_t*>(&value));
            } else if (c.Width == 2) {
                status = write ? _KelBaseDriverWriteFlash16(adapter, c.Offset, 0x5A5A)
                               : _KelBaseDriverReadFlash16(adapter, c.Offset, reinterpret_cast<uint16_t*>(&value));
            } else {
                status = write ? _KelBaseDriverWriteFlash32(adapter, c.Offset, 0x5A5A5A5A)
                               : _KelBaseDriverReadFlash32(adapter, c.Offset, &value);
            }
            SCOPED_TRACE(testing::Message() << "width " << c.Width << " offset " << c.Offset << " write " << write);
            if (c.Expected != KEL_SUCCESS) {
                EXPECT_EQ(status, c.Expected);
                EXPECT_TRUE(Sent.empty());
                continue;
            }
            ASSERT_EQ(Sent.size(), 1u);
            EXPECT_EQ(Sent[0].Offset, 0x100 + c.Offset);
            EXPECT_EQ(Sent[0].Length, c.Width);
            EXPECT_EQ(Sent[0].Command, write ? KEL_NVM_COMMAND_WRITE : KEL_NVM_COMMAND_READ);
        }
    }

    // Without a driver flash offset the window starts at 0; a failing size ends the access.
    adapter->Operations.KelGetBaseDriverFlashOffset = nullptr;
    Sent.clear();
    uint32_t value = 0;
    _KelBaseDriverReadFlash32(adapter, 0x10, &value);
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0].Offset, 0x10u);
    adapter->Operations.KelGetFlashSize = FlashSizeFails;
    EXPECT_EQ(_KelBaseDriverReadFlash32(adapter, 0x10, &value), KEL_STATUS_RESOURCE_ALLOCATION_FAILED);
    KEL_ADAPTER_STRUCTURE stranger{};
    EXPECT_EQ(_KelBaseDriverReadFlash32(&stranger, 0x10, &value), KEL_STATUS_ADAPTER_HANDLE_INVALID);
}

}  // namespace kel_nvm_channel_test
