// A fake module-7 adapter for the tool's tests: the demo host's adapters come up through
// the library's initialisation seam with operation slots that answer from a small fake
// firmware (port options, pending flags, Shadow RAM and flash words, feature items,
// cages). Failures can be injected per operation; what the tool sent is recorded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "adapters/module7/uvo_type.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "tests/unit/sim_test_host.h"
#include "tests/unit/vorn_test_support.h"
#include "vorn/vorn.h"
#include "vorn/vorn_cmdline.h"
#include "vorn/vorn_device.h"
#include "vorn/vorn_uvo_device.h"

namespace vorntest {

constexpr KEL_STATUS FakeFailure = 0xC86A0A02;

// One port option as the firmware describes it: the firmware speed code of each logical
// port (15: the port is not part of the option and says nothing of the PMD count).
struct FakeOption {
    std::array<uint8_t, 8> Speed;
    bool Invalid = false;
    int PmdCount = -1;   // -1: the number of ports with a speed
};

constexpr uint8_t S25 = 5, S10 = 4, S50 = 6, S100 = 7, NO = 15;

struct FakeUvo {
    // Port options.
    std::vector<FakeOption> Options;
    uint8_t Active = 0;
    uint8_t ActiveFlags = 0x80;       // valid
    uint8_t Pending = 0;              // bit 7: a pending option exists
    int CountOverride = -1;           // the count byte the firmware answers, when >= 0
    // Changes a port's reply records after the fake wrote them.
    std::function<void(uint8_t Port, uint8_t* Records, uint32_t RecordSize)> Tamper;
    uint32_t PendingFlags = 0;
    int FailFunction = -1;            // the PCI function whose port does not come up
    // The hardware layer's context, with the versions it read at bring-up (firmware 1.2.9,
    // API 1.7.6 until a test says otherwise).
    uvo_hw Hardware = [] {
        uvo_hw hw{};
        hw.fw_maj_ver = 1;
        hw.fw_min_ver = 2;
        hw.fw_patch = 9;
        hw.api_maj_ver = 1;
        hw.api_min_ver = 7;
        hw.api_patch = 6;
        return hw;
    }();
    uint32_t RecoveryMode = 0;
    // NVM.
    std::vector<uint16_t> ShadowRam = std::vector<uint16_t>(0x1000, 0);
    std::map<uint32_t, uint16_t> Flash;   // by byte offset
    // A change written since the last commit that succeeded: the flash's Shadow RAM bank then
    // keeps another sum than the one the firmware's copy holds.
    bool Uncommitted = false;
    std::map<uint32_t, uint16_t> FeatureItems = {{21, 2}, {25, 2}};
    bool TxTopology = true;
    std::array<int, 8> CagePart = {-1, -1, -1, -1, -1, -1, -1, -1};   // -1: no cage
    // Failures by operation name ("send", "pending", "commit", "write25" ...).
    std::map<std::string, KEL_STATUS> Fail;
    // What the tool did.
    std::vector<uint16_t> Opcodes;
    std::vector<std::array<uint8_t, 32>> Descriptors;
    std::vector<std::pair<uint32_t, uint16_t>> ShadowRamWrites;
    std::vector<std::pair<uint16_t, uint16_t>> FeatureWrites;
    std::vector<uint32_t> BufferSizes;
    int Commits = 0;

    KEL_STATUS Failure(const std::string& Name) const
    {
        const auto found = Fail.find(Name);
        return found != Fail.end() ? found->second : KEL_SUCCESS;
    }
};

inline FakeUvo Fake;

inline KEL_STATUS FakeSend(KEL_ADAPTER_HANDLE, void* Descriptor, uint32_t, void* Buffer, uint32_t BufferSize, uint8_t)
{
    auto* bytes = static_cast<uint8_t*>(Descriptor);
    uint16_t opcode = 0;
    memcpy(&opcode, bytes + 2, 2);
    Fake.Opcodes.push_back(opcode);
    std::array<uint8_t, 32> copy{};
    memcpy(copy.data(), bytes, 32);
    Fake.Descriptors.push_back(copy);
    Fake.BufferSizes.push_back(BufferSize);
    if (const KEL_STATUS failure = Fake.Failure("send"); failure != KEL_SUCCESS) {
        bytes[6] = 5;   // return value
        return failure;
    }
    if (opcode == VORN_UVO_OPCODE_SET_PORT_OPTION) {
        Fake.Pending = static_cast<uint8_t>(0x80 | bytes[18]);
        Fake.Uncommitted = true;
        return KEL_SUCCESS;
    }
    const uint8_t port = bytes[16];
    const uint32_t recordSize = BufferSize / 16;
    auto* records = static_cast<uint8_t*>(Buffer);
    for (size_t k = 0; k < Fake.Options.size() && k < 16; k++) {
        const FakeOption& option = Fake.Options[k];
        const int pmds = option.PmdCount >= 0 ? option.PmdCount
                                              : static_cast<int>(std::count_if(option.Speed.begin(), option.Speed.end(),
                                                                               [](uint8_t s) { return s != NO; }));
        records[k * recordSize] = static_cast<uint8_t>(pmds | (option.Invalid ? 0x10 : 0));
        records[k * recordSize + 1] = option.Speed[port];
    }
    if (Fake.Tamper) {
        Fake.Tamper(port, records, recordSize);
    }
    bytes[18] = static_cast<uint8_t>(Fake.CountOverride >= 0 ? Fake.CountOverride : Fake.Options.size());
    bytes[20] = static_cast<uint8_t>(Fake.ActiveFlags | Fake.Active);
    bytes[21] = Fake.Pending;
    return KEL_SUCCESS;
}

inline KEL_STATUS FakePending(KEL_ADAPTER_HANDLE, uint32_t* Flags)
{
    *Flags = Fake.PendingFlags;
    return Fake.Failure("pending");
}

inline KEL_STATUS FakeCommit(KEL_ADAPTER_HANDLE)
{
    Fake.Commits++;
    const KEL_STATUS failure = Fake.Failure("commit");
    Fake.Uncommitted = Fake.Uncommitted && failure != KEL_SUCCESS;
    return failure;
}

inline KEL_STATUS FakeRecovery(KEL_ADAPTER_HANDLE, uint32_t* Mode)
{
    *Mode = Fake.RecoveryMode;
    return Fake.Failure("recovery");
}

inline KEL_STATUS FakeReadWord(KEL_ADAPTER_HANDLE, uint32_t Word, uint16_t* Value)
{
    if (Word >= Fake.ShadowRam.size()) {
        return FakeFailure;
    }
    *Value = Fake.ShadowRam[Word];
    return Fake.Failure("read");
}

inline KEL_STATUS FakeReadWords(KEL_ADAPTER_HANDLE, uint32_t Word, uint32_t Count, uint16_t* Buffer)
{
    if (Word + Count > Fake.ShadowRam.size()) {
        return FakeFailure;
    }
    std::copy_n(Fake.ShadowRam.begin() + Word, Count, Buffer);
    return Fake.Failure("read");
}

inline KEL_STATUS FakeWriteWord(KEL_ADAPTER_HANDLE, uint32_t Word, uint16_t Value)
{
    if (Word >= Fake.ShadowRam.size()) {
        return FakeFailure;
    }
    if (const KEL_STATUS failure = Fake.Failure("write"); failure != KEL_SUCCESS) {
        return failure;
    }
    Fake.ShadowRam[Word] = Value;
    Fake.ShadowRamWrites.push_back({Word, Value});
    Fake.Uncommitted = true;
    return KEL_SUCCESS;
}

inline KEL_STATUS FakeShadowRamSize(KEL_ADAPTER_HANDLE, uint32_t* Words)
{
    *Words = static_cast<uint32_t>(Fake.ShadowRam.size());
    return KEL_SUCCESS;
}

// The fake's Shadow RAM always holds its sum: the word in 0x3F is taken as computed.
inline KEL_STATUS FakeShadowRamSum(KEL_ADAPTER_HANDLE Handle, uint16_t* Checksum)
{
    return FakeReadWord(Handle, 0x3F, Checksum);
}

// Unless a test sets them, the flash's first Shadow RAM bank is the valid one and keeps the
// copy's checksum word as of the last commit.
inline KEL_STATUS FakeReadFlash(KEL_ADAPTER_HANDLE, uint32_t Offset, uint16_t* Value)
{
    constexpr uint32_t ValidMarkOfFirstBank = 0;
    constexpr uint32_t SumOfFirstBank = 2 * 0x3F;
    if (const auto set = Fake.Flash.find(Offset); set != Fake.Flash.end()) {
        *Value = set->second;
    } else if (Offset == ValidMarkOfFirstBank) {
        *Value = 0x0040;
    } else if (Offset == SumOfFirstBank) {
        *Value = static_cast<uint16_t>(Fake.Uncommitted ? ~Fake.ShadowRam[0x3F] : Fake.ShadowRam[0x3F]);
    } else {
        *Value = 0;
    }
    return Fake.Failure("flash");
}

inline KEL_STATUS FakeTxTopology(KEL_ADAPTER_HANDLE, bool* Enabled)
{
    if (Fake.TxTopology) {
        *Enabled = true;
    }
    return Fake.Failure("topology");
}

inline KEL_STATUS FakeReadFeature(KEL_ADAPTER_HANDLE, uint32_t Item, void* Elements, uint16_t Size, void* Count)
{
    if (const KEL_STATUS failure = Fake.Failure("read" + std::to_string(Item)); failure != KEL_SUCCESS) {
        return failure;
    }
    const VORN_UVO_FEATURE_ELEMENT element{static_cast<uint16_t>(Item), 0, Fake.FeatureItems[Item]};
    EXPECT_EQ(Size, sizeof(element));
    memcpy(Elements, &element, sizeof(element));
    *static_cast<uint16_t*>(Count) = 1;
    return KEL_SUCCESS;
}

inline KEL_STATUS FakeWriteFeature(KEL_ADAPTER_HANDLE, void* Elements, uint16_t Size, uint16_t Count)
{
    VORN_UVO_FEATURE_ELEMENT element{};
    EXPECT_EQ(Size, sizeof(element));
    EXPECT_EQ(Count, 1);
    memcpy(&element, Elements, sizeof(element));
    if (const KEL_STATUS failure = Fake.Failure("write" + std::to_string(element.FeatureId));
        failure != KEL_SUCCESS) {
        return failure;
    }
    Fake.FeatureItems[element.FeatureId] = element.Value;
    Fake.FeatureWrites.push_back({element.FeatureId, element.Value});
    return KEL_SUCCESS;
}

inline KEL_STATUS FakeTopology(KEL_ADAPTER_HANDLE, uint8_t Type, uint8_t Index, uint8_t Port, bool IdEeprom,
                               uint8_t* Part)
{
    EXPECT_EQ(Type, 6);
    EXPECT_EQ(Port, 0);
    EXPECT_FALSE(IdEeprom);
    if (Index >= 8 || Fake.CagePart[Index] < 0) {
        return 0xC86A0008;
    }
    *Part = static_cast<uint8_t>(Fake.CagePart[Index]);
    return KEL_SUCCESS;
}

inline KEL_STATUS FakeRelease(KEL_ADAPTER_HANDLE)
{
    return KEL_SUCCESS;
}

// The two answers a module-5 port's bring-up asks for: not in recovery, and a version text.
inline KEL_STATUS FakeQorvRecovery(KEL_ADAPTER_HANDLE, uint32_t* Mode)
{
    *Mode = 0;
    return KEL_SUCCESS;
}
inline KEL_STATUS FakeQorvVersion(KEL_ADAPTER_HANDLE, char* Version)
{
    std::snprintf(Version, 64, "FW:8.5 API:1.12 ");
    return KEL_SUCCESS;
}

// Module 7's ports get the fake's slots; module 5's only what their bring-up asks for.
inline KEL_STATUS FakeModuleInitialize(KEL_DEVICE_LOCATION Location, KEL_DEVICE*, KEL_ADAPTER_HANDLE* Handle,
                                       uint32_t, uint32_t ModuleId)
{
    if (ModuleId == 7 && KelLocationFunction(Location) == Fake.FailFunction) {
        return KEL_STATUS_INITIALIZATION_FAILED;
    }
    KEL_ADAPTER_OPERATIONS& ops = (*Handle)->Operations;
    (*Handle)->MacType = static_cast<uint64_t>(ModuleId) << 16 | 2;
    ops.KelReleaseAdapter = FakeRelease;
    if (ModuleId != 7) {
        ops.KelGetFirmwareRecoveryMode = FakeQorvRecovery;
        ops.KelGetFirmwareVersion = FakeQorvVersion;
        return KEL_SUCCESS;
    }
    (*Handle)->ModuleContext = &Fake.Hardware;
    ops.KelSendAdminQCmd = FakeSend;
    ops.KelIsPendingUpdate = FakePending;
    ops.KelUpdateEepromChecksum = FakeCommit;
    ops.KelGetFirmwareRecoveryMode = FakeRecovery;
    ops.KelReadEeprom16 = FakeReadWord;
    ops.KelGetEepromSize = FakeShadowRamSize;
    ops.KelCalculateEepromChecksum = FakeShadowRamSum;
    ops.KelReadEepromBuffer16 = FakeReadWords;
    ops.KelWriteEeprom16 = FakeWriteWord;
    ops.KelReadFlash16 = FakeReadFlash;
    ops.KelIsTxTopoSchedEnabled = FakeTxTopology;
    ops.KelReadNvmFeatureConfig = FakeReadFeature;
    ops.KelWriteNvmFeatureConfig = FakeWriteFeature;
    ops.KelGetTopologyHandle = FakeTopology;
    return KEL_SUCCESS;
}

// A PFA at word 0x100 holding the records given as {type, body...}; its length word
// covers exactly those records unless Length is given.
inline void FakePfa(const std::vector<std::vector<uint16_t>>& Records, int Length = -1)
{
    constexpr uint32_t pfa = 0x100;
    Fake.ShadowRam[0x40] = pfa;
    uint32_t at = pfa + 1;
    for (const std::vector<uint16_t>& record : Records) {
        Fake.ShadowRam[at++] = record[0];
        Fake.ShadowRam[at++] = static_cast<uint16_t>(record.size() - 1);
        for (size_t i = 1; i < record.size(); i++) {
            Fake.ShadowRam[at++] = record[i];
        }
    }
    Fake.ShadowRam[pfa] = static_cast<uint16_t>(Length >= 0 ? Length : at - pfa);
}

// The demo host with the fake module; Devices holds the device list after Start.
class VornUvoTest : public simtest::SimHostTest {
protected:
    void SetUp() override
    {
        SimHostTest::SetUp();
        Fake = FakeUvo{};
        Fake.Options = {
            {{S25, S25, S25, S25, NO, NO, NO, NO}},      // 4x25
            {{S50, S50, NO, NO, NO, NO, NO, NO}},        // 2x50
            {{S100, NO, NO, NO, NO, NO, NO, NO}},        // 100
            {{S10, S10, S10, S10, S10, S10, S10, S10}},  // 8x10
        };
        VornListInitialize(&Devices);
    }

    void TearDown() override
    {
        VornReleaseDevicesList(&Devices);
        const char* const plain[] = {"vorn"};
        VornParseCommandLine(1, plain);
        _KelSetModuleInitializeHook(nullptr);
        KelExitOs();
        _KelResetOsState();
        SimHostTest::TearDown();
    }

    void StartHost(const std::function<void(sim::SimHost&)>& Change = {})
    {
        UseHost("demo", Change);
        ASSERT_EQ(KelInitializeOsEx(0x01000001), KEL_SUCCESS);
        _KelSetModuleInitializeHook(FakeModuleInitialize);
    }

    // The device list with the chosen device (0: both) initialised.
    void Start(uint32_t Index = 1, const std::function<void(sim::SimHost&)>& Change = {})
    {
        StartHost(Change);
        ASSERT_EQ(VornGetDevicesList(&Devices), VORN_SUCCESS);
        VornStdoutCapture quiet;
        ASSERT_EQ(VornInitializeDevicesList(&Devices, Index), VORN_SUCCESS) << quiet.Finish();
    }

    VORN_DEVICE* First() { return VornGetDevice(VornListGetHead(&Devices)); }

    struct Run {
        int ExitCode;
        std::string Output;
    };

    // A whole run of the tool (the OS layer already started).
    static Run Vorn(std::vector<const char*> Arguments)
    {
        VornScopedEnv toolLog("VORN_DEBUG_LOG", nullptr);
        VornScopedEnv libraryLog("JX_DEBUG_LOG", nullptr);
        Arguments.insert(Arguments.begin(), "vorn");
        VornStdoutCapture capture;
        const int code = VornMain(static_cast<int>(Arguments.size()), Arguments.data());
        return {code, capture.Finish()};
    }

    VORN_LIST Devices{};
};

inline const std::string Banner = "Vorn\nVORN version: v1.42.08.00\n";
inline const std::string Success = "\nAll actions succeeded.\n";

}  // namespace vorntest
