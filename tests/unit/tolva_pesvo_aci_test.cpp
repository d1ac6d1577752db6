// The newest module-3 model's admin command interface on the simulated two-port adapter of
// the mixed host, opened as a caller opens it: bring-up by init flags and firmware state,
// both register transports with their size rules, busy retries and two-phase answers,
// Tools-ACI ownership against other programs and within this one, events, capability
// lookups and the firmware version.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "adapters/module3/tolva_aci.h"
#include "adapters/module3/tolva_aci_tools.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelregisters.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_pesvo_aci_test {
namespace {

using namespace tolvatest;

constexpr uint8_t PesvoBus = 0x18;
constexpr uint32_t ToolsFlags = 0x60000000;
constexpr uint32_t DirectFlags = 0x70000000;
constexpr uint32_t OwnerWord = 0x82000;
constexpr uint32_t OwnerStamp = 0x8200C;
constexpr uint32_t ForeignOwner = 0x51515151;

class PesvoAciTest : public TolvaSimTest {
protected:
    void Open(uint32_t Flags, uint8_t Function = 0, KEL_STATUS Expected = KEL_SUCCESS)
    {
        ASSERT_EQ(Initialize(PesvoBus, Function, Flags), Expected);
    }
    sim::SimPesvoKnobs& Pesvo() { return Knobs(PesvoBus).Pesvo; }
    KEL_TOLVA_INTERFACE& Context() { return *_KelTolvaGetInterface(Handle); }
    uint32_t Now() { return static_cast<uint32_t>(KelGetTimeSeconds()); }
    uint64_t Taken() { return Counter("tolva.pesvo.tools.owner_taken"); }
    uint64_t Freed() { return Counter("tolva.pesvo.tools.owner_freed"); }
    // A raw command through the send-admin-command dispatcher.
    KEL_STATUS Send(tolva_aci_desc& Desc, void* Buffer = nullptr, uint32_t Size = 0)
    {
        return KelSendAdminQCmd(Handle, &Desc, sizeof(Desc), Buffer, Size, 0);
    }
    static tolva_aci_desc Command(uint16_t Opcode)
    {
        tolva_aci_desc desc{};
        tolva_fill_default_direct_cmd_desc(&desc, Opcode);
        return desc;
    }
    void ExpectToolsFree()
    {
        EXPECT_EQ(DeviceRegister(PesvoBus, OwnerWord), 0xFFFFFFFFu);
        EXPECT_EQ(Taken(), Freed());
    }
};

// Bring-up by init flags and firmware state: the result, the transport chosen, the NVM
// mode and whether the firmware was asked anything.
TEST_F(PesvoAciTest, BringUpByFlagsAndFirmwareState)
{
    struct Case {
        const char* Name;
        uint32_t Flags;  // 0x2000: the native driver carries the registers, without the diagnostic driver
        uint8_t Function;
        void (*Arm)(sim::SimPesvoKnobs&);
        KEL_STATUS Status;
        bool Tools;
        uint32_t NvmMode;
        bool Commands;
    };
    auto none = [](sim::SimPesvoKnobs&) {};
    const Case cases[] = {
        // Every bring-up sets up the PHY, whose identification asks the firmware.
        {"no flags", 0, 0, none, KEL_SUCCESS, false, 0, true},
        {"Tools ACI", ToolsFlags, 0, none, KEL_SUCCESS, true, 0, true},
        {"direct ACI kept", DirectFlags, 0, none, KEL_SUCCESS, false, 0, true},
        {"native driver", ToolsFlags | 0x2000, 1, none, KEL_SUCCESS, true, 0, true},
        {"API too new", ToolsFlags, 0, [](sim::SimPesvoKnobs& K) { K.ApiMajor = 2; }, 0xC86A0A05, true, 0, true},
        {"API too new, ignored", ToolsFlags | 0x20, 0, [](sim::SimPesvoKnobs& K) { K.ApiMajor = 2; }, KEL_SUCCESS, true,
         0, true},
        {"API older", ToolsFlags, 0, [](sim::SimPesvoKnobs& K) { K.ApiMinor = 2; }, KEL_SUCCESS, true, 0, true},
        {"recovery, PF 0", ToolsFlags, 0, [](sim::SimPesvoKnobs& K) { K.RecoveryMode = true; }, KEL_SUCCESS, true, 0,
         true},
        {"recovery, PF 0, full", ToolsFlags | 0x80000000, 0, [](sim::SimPesvoKnobs& K) { K.RecoveryMode = true; },
         0xC86A2059, true, 0, true},
        {"recovery, PF 1", 0, 1, [](sim::SimPesvoKnobs& K) { K.RecoveryMode = true; }, 0xC86A205D, false, 0, true},
        {"recovery, PF 1, direct", DirectFlags, 1, [](sim::SimPesvoKnobs& K) { K.RecoveryMode = true; }, 0xC86A205D,
         false, 0, true},
        // The Tools ACI refuses a PF other than 0 in recovery: the API check cannot run.
        {"recovery, PF 1, Tools", ToolsFlags, 1, [](sim::SimPesvoKnobs& K) { K.RecoveryMode = true; }, 0xC86A2002,
         true, 0, false},
        {"blank flash", ToolsFlags, 0, [](sim::SimPesvoKnobs& K) { K.BlankFlash = true; }, KEL_SUCCESS, true, 4, false},
        {"global blank flash", ToolsFlags, 0,
         [](sim::SimPesvoKnobs& K) {
             K.BlankFlash = true;
             K.GlobalBlankFlash = true;
         },
         KEL_SUCCESS, true, 5, false},
        {"flash not exposed", ToolsFlags, 0, [](sim::SimPesvoKnobs& K) { K.FlashNotExposed = true; }, KEL_SUCCESS, true,
         0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartHost((c.Flags & 0x2000) != 0 ? NativeQuietFlags : DiagnosticOsFlags);
        c.Arm(Pesvo());
        const uint64_t before = Counter("tolva.pesvo.csr.commands") + Counter("tolva.pesvo.tools.commands");
        Open(c.Flags, c.Function, c.Status);
        EXPECT_EQ(Counter("tolva.pesvo.csr.commands") + Counter("tolva.pesvo.tools.commands") > before, c.Commands);
        if (c.Status == KEL_SUCCESS) {
            EXPECT_EQ(KelGetMacType(Handle), 0x30007u);
            EXPECT_EQ(Hw()->aci.use_tools_aci, c.Tools ? 1 : 0);
            EXPECT_EQ(KelGetNvmMode(Handle), c.NvmMode);
            EXPECT_EQ(Context().ToolsAciNesting, 0);
        }
        Release();
        ExpectToolsFree();
        StopHost();
    }
}

TEST_F(PesvoAciTest, FlashWindowOnlyWhenExposed)
{
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        StartHost(DiagnosticOsFlags);
        Pesvo().FlashNotExposed = hidden;
        Open(ToolsFlags);
        const uint64_t bar0 = Device(PesvoBus).Bar0()->Address;
        EXPECT_EQ(Handle->FlashInfo.PhysicalAddress, hidden ? 0 : bar0 + 0x100000);
        StopHost();
    }
}

// The capability records of both lists, found function list first; the parse of a list
// that names far more records than its buffer holds stays within the buffer.
TEST_F(PesvoAciTest, CapabilitiesThroughTheLookupAndTheBringUp)
{
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) { Host.Faults.PesvoCapsOvercount = 2; });
    Open(ToolsFlags);
    EXPECT_EQ(Hw()->aci.dev_caps.num_funcs, 2u);
    EXPECT_EQ(Hw()->aci.func_caps.guar_num_vsi, 384u);
    EXPECT_EQ(Hw()->aci.func_caps.common.num_txq, 64u);
    EXPECT_EQ(Hw()->aci.dev_caps.common.orom_recovery_update, 1);
    struct Case {
        uint32_t Id;
        uint32_t Size;
        KEL_STATUS Status;
        uint32_t Number;
    };
    const Case cases[] = {
        {0x0013, 32, KEL_SUCCESS, 32},   // the function's record, not the device's 128
        {0x0090, 32, KEL_SUCCESS, 1},    // only in the device list
        {0x10045, 32, KEL_SUCCESS, 8192}, // the low 16 bits name it
        {0x1234, 32, 0xC86A0008, 0},
        {0x0013, 16, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Id);
        std::array<uint8_t, 32> record{};
        EXPECT_EQ(KelGetDeviceCapability(Handle, c.Id, record.data(), c.Size), c.Status);
        uint32_t number = 0;
        std::memcpy(&number, record.data() + 4, 4);
        EXPECT_EQ(number, c.Number);
    }
    ExpectToolsFree();
}

TEST_F(PesvoAciTest, FirmwareVersionText)
{
    StartHost(DiagnosticOsFlags);
    Pesvo().ApiMinor = 7;
    Open(DirectFlags);
    char text[64] = {};
    EXPECT_EQ(KelGetFirmwareVersion(Handle, text), KEL_SUCCESS);
    EXPECT_STREQ(text, "FW:3.20 API:1.7.2");
    uint32_t mode = 9;
    EXPECT_EQ(KelGetFirmwareRecoveryMode(Handle, &mode), KEL_SUCCESS);
    EXPECT_EQ(mode, 0u);
}

// Raw commands on both transports: the buffer's size rules, an unknown opcode, and that a
// refused command writes no register.
TEST_F(PesvoAciTest, RawCommandsOnBothTransports)
{
    for (uint32_t flags : {ToolsFlags, DirectFlags}) {
        SCOPED_TRACE(flags);
        StartHost(DiagnosticOsFlags);
        Open(flags);
        // A capability list into 3 bytes: one dword sent, 0xFF fill, 3 bytes back.
        std::array<uint8_t, 8> small = {1, 2, 3, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
        tolva_aci_desc desc = Command(0x000A);
        EXPECT_EQ(Send(desc, small.data(), 3), 0xC86A0A02u);  // too small for the list: retval 18
        EXPECT_EQ(desc.retval, 18);
        EXPECT_EQ(desc.datalen, 3);
        EXPECT_EQ(small[3], 0x5A);
        EXPECT_STREQ(_KelTolvaGetLastAciStatusString(Handle), "Parameter out of range");

        std::array<uint8_t, 4097> big{};
        const uint64_t lists = Counter("tolva.pesvo.aci.0x000B");
        const uint64_t versions = Counter("tolva.pesvo.aci.0x0001");
        desc = Command(0x000B);
        EXPECT_EQ(Send(desc, big.data(), 4097), 0xC86A0A03u);
        EXPECT_EQ(Counter("tolva.pesvo.aci.0x000B"), lists);
        desc = Command(0x000B);
        EXPECT_EQ(Send(desc, big.data(), 4096), KEL_SUCCESS);
        EXPECT_EQ(desc.flags & 0x1200, 0x1200);
        uint32_t count = 0;
        std::memcpy(&count, desc.params + 4, 4);
        EXPECT_EQ(count, 16u);
        desc = Command(0x000B);
        EXPECT_EQ(Send(desc, big.data(), 512), KEL_SUCCESS);
        EXPECT_EQ(desc.flags & 0x0200, 0);
        desc = Command(0x000B);
        EXPECT_EQ(Send(desc, big.data(), 513), KEL_SUCCESS);
        EXPECT_EQ(desc.flags & 0x0200, 0x0200);

        // A buffer flag without a buffer is refused before any register is written.
        desc = Command(0x0001);
        desc.flags |= 0x1000;
        EXPECT_EQ(Send(desc, nullptr, 8), 0xC86A0A03u);
        EXPECT_EQ(Counter("tolva.pesvo.aci.0x000B"), lists + 3);
        EXPECT_EQ(Counter("tolva.pesvo.aci.0x0001"), versions);

        desc = Command(0x0999);
        EXPECT_EQ(Send(desc), 0xC86A0A02u);
        EXPECT_EQ(desc.retval, 3);
        EXPECT_STREQ(_KelTolvaGetLastAciStatusString(Handle), "Bad opcode");
        tolva_aci_desc shortDesc = Command(0x0001);
        EXPECT_EQ(KelSendAdminQCmd(Handle, &shortDesc, 16, nullptr, 0, 0), 1u);
        Release();
        ExpectToolsFree();
        StopHost();
    }
}

// Busy answers are retried 100 ms apart with the descriptor as it was sent (the busy
// answer writes the time left into the parameter bytes, which the set-PF-context command
// refuses); ten busy answers give up with the retval cleared and the last status 12.
TEST_F(PesvoAciTest, BusyRetriesSendTheDescriptorAgain)
{
    struct Case {
        uint32_t Busy;
        KEL_STATUS Status;
        uint32_t Commands;
    };
    const Case cases[] = {{1, KEL_SUCCESS, 2}, {9, KEL_SUCCESS, 10}, {10, 0xC86A0A02, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Busy);
        StartHost(DiagnosticOsFlags);
        Open(DirectFlags);
        Session().Host.Faults.PesvoBusy = c.Busy;
        const uint64_t before = Counter("tolva.pesvo.aci.0x0004");
        const uint64_t start = Session().Host.VirtualNanoseconds;
        tolva_aci_desc desc = Command(0x0004);
        desc.params[0] = 1;
        EXPECT_EQ(Send(desc), c.Status);
        EXPECT_EQ(Counter("tolva.pesvo.aci.0x0004") - before, c.Commands);
        EXPECT_GE(Session().Host.VirtualNanoseconds - start, uint64_t{c.Commands - 1} * 100000000u);
        EXPECT_EQ(desc.retval, 0);
        EXPECT_EQ(Hw()->aci.last_status, c.Status == KEL_SUCCESS ? 0 : 12);
        StopHost();
    }
}

// Opcode 0x06E0 answered busy is tried again within the direct path, 10 ms apart, three
// times per attempt of the dispatcher, with the buffer and descriptor it was sent with.
TEST_F(PesvoAciTest, BusyRetriesOf06E0)
{
    struct Case {
        uint32_t Flags;
        uint32_t Busy;
        uint32_t Executions;
        uint64_t AtLeastMs, Below;
    };
    const Case cases[] = {
        {DirectFlags, 2, 3, 20, 100}, {DirectFlags, 3, 4, 130, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Busy);
        StartHost(DiagnosticOsFlags);
        Open(c.Flags);
        Session().Host.Faults.PesvoBusy = c.Busy;
        const uint64_t before = Counter("tolva.pesvo.aci.0x06E0");
        const uint64_t start = Session().Host.VirtualNanoseconds;
        std::array<uint8_t, 8> data = {1, 2, 3, 4, 5, 6, 7, 8};
        tolva_aci_desc desc = Command(0x06E0);
        EXPECT_EQ(Send(desc, data.data(), data.size()), 0xC86A0A02u);  // the netlist has no node of type 0
        EXPECT_EQ(desc.retval, 2);
        EXPECT_EQ(Counter("tolva.pesvo.aci.0x06E0") - before, c.Executions);
        const uint64_t elapsedMs = (Session().Host.VirtualNanoseconds - start) / 1000000;
        EXPECT_GE(elapsedMs, c.AtLeastMs);
        EXPECT_LT(elapsedMs, c.Below);
        StopHost();
    }
}

// A command answered in two phases (acknowledged, then completed) on either transport.
TEST_F(PesvoAciTest, TwoPhaseAnswers)
{
    for (uint32_t flags : {ToolsFlags, DirectFlags}) {
        SCOPED_TRACE(flags);
        StartHost(DiagnosticOsFlags);
        Open(flags);
        Session().Host.Faults.PesvoDeferred = 1;
        const uint64_t deferred = Counter("tolva.pesvo.faults.deferred");
        char text[64] = {};
        EXPECT_EQ(KelGetFirmwareVersion(Handle, text), KEL_SUCCESS);
        EXPECT_STREQ(text, "FW:3.20 API:1.5.2");
        EXPECT_EQ(Counter("tolva.pesvo.faults.deferred") - deferred, 1u);
        StopHost();
    }
}

// Another program's owner word and stamp: free words, a stamp of 0, and the stamp's age at
// the edges of its 205 s life (and 5 s ahead of the clock).
TEST_F(PesvoAciTest, ForeignOwnerIsRespectedOrTakenOver)
{
    StartHost(DiagnosticOsFlags);
    Open(ToolsFlags);
    struct Case {
        const char* Name;
        uint32_t Owner;
        int64_t Age;  // seconds before now; 0x7FFF: stamp 0
        bool Taken;
    };
    const Case cases[] = {
        {"free, upper 0", 0x0000ABCD, 0, true},       {"free, upper 0xFFFF", 0xFFFF1234, 0, true},
        {"stamp 0", ForeignOwner, 0x7FFF, false},     {"205 s old", ForeignOwner, 205, false},
        {"206 s old", ForeignOwner, 206, true},       {"5 s ahead", ForeignOwner, -5, false},
        {"6 s ahead", ForeignOwner, -6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const uint32_t stamp = c.Age == 0x7FFF ? 0 : static_cast<uint32_t>(Now() - c.Age);
        SetDeviceRegister(PesvoBus, OwnerWord, c.Owner);
        SetDeviceRegister(PesvoBus, OwnerStamp, stamp);
        char text[64] = {};
        EXPECT_EQ(KelGetFirmwareVersion(Handle, text), c.Taken ? KEL_SUCCESS : 0xC86A2014u);
        EXPECT_EQ(DeviceRegister(PesvoBus, OwnerWord), c.Taken ? 0xFFFFFFFFu : c.Owner);
        EXPECT_EQ(DeviceRegister(PesvoBus, OwnerStamp), c.Taken ? Now() : stamp);
        EXPECT_EQ(Context().ToolsAciNesting, 0);
    }
}

// Two programs: the owner another left fresh keeps this one out of the bring-up, a stale
// one is taken over.
TEST_F(PesvoAciTest, OpeningFindsAnotherProgramsOwner)
{
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) { Host.Faults.PesvoOwnerFresh = 1; });
    Open(ToolsFlags, 0, 0xC86A2002);
    EXPECT_EQ(DeviceRegister(PesvoBus, OwnerWord), ForeignOwner);
    StopHost();
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) { Host.Faults.PesvoOwnerStale = 1; });
    Open(ToolsFlags);
    Release();
    ExpectToolsFree();
}

// Within this program: a nested hold writes the owner word once each way and renews the
// stamp, which it may do up to 200 s after this program wrote it, and not when another
// program overwrote it.
TEST_F(PesvoAciTest, NestedHoldRenewsItsOwnStamp)
{
    StartHost(DiagnosticOsFlags);
    Open(ToolsFlags);
    const uint64_t taken = Taken();
    const uint64_t freed = Freed();
    char text[64] = {};
    EXPECT_EQ(KelGetFirmwareVersion(Handle, text), KEL_SUCCESS);  // the slot's hold, and the command's within it
    EXPECT_EQ(Taken() - taken, 1u);
    EXPECT_EQ(Freed() - freed, 1u);
    struct Case {
        const char* Name;
        uint32_t Age;
        bool Overwritten;
        KEL_STATUS Status;
    };
    const Case cases[] = {
        {"200 s old", 200, false, KEL_SUCCESS},
        {"201 s old", 201, false, 0xC86A2014},
        {"overwritten", 1, true, 0xC86A2014},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // This program holds the set since Age seconds.
        const uint32_t stamp = Now() - c.Age;
        SetDeviceRegister(PesvoBus, OwnerWord, 0xBABABABA);
        SetDeviceRegister(PesvoBus, OwnerStamp, c.Overwritten ? stamp + 1 : stamp);
        Context().ToolsAciNesting = 1;
        Context().ToolsAciOwnerStamp = stamp;
        EXPECT_EQ(KelGetFirmwareVersion(Handle, text), c.Status);
        EXPECT_EQ(Context().ToolsAciNesting, 1);
        if (c.Status == KEL_SUCCESS) {
            EXPECT_EQ(DeviceRegister(PesvoBus, OwnerStamp), Now());
        }
        Context().ToolsAciNesting = 0;
    }
}

// In blank-flash mode no firmware runs and nothing is owned, but each acquisition is given
// back: once the flash is programmed the next hold claims the owner word again.
TEST_F(PesvoAciTest, BlankFlashHoldsAreGivenBack)
{
    StartHost(DiagnosticOsFlags);
    Pesvo().BlankFlash = true;
    Open(ToolsFlags);
    ASSERT_EQ(KelGetNvmMode(Handle), 4u);
    uint32_t mode = 0;
    for (int call = 0; call < 3; call++) {
        EXPECT_EQ(KelGetFirmwareRecoveryMode(Handle, &mode), KEL_SUCCESS);
        std::array<uint8_t, 32> record{};
        EXPECT_EQ(KelGetDeviceCapability(Handle, 0x0013, record.data(), 32), 0xC86A0A02u);  // no firmware
    }
    EXPECT_EQ(Context().ToolsAciNesting, 0);
    const uint64_t taken = Taken();
    Pesvo().BlankFlash = false;
    Context().BlankFlash = 0;  // the flash was programmed meanwhile
    std::array<uint8_t, 32> record{};
    EXPECT_EQ(KelGetDeviceCapability(Handle, 0x0013, record.data(), 32), KEL_SUCCESS);
    EXPECT_EQ(Taken() - taken, 1u);
    ExpectToolsFree();
}

// Events reach library callers on the direct transport only, one at a time.
TEST_F(PesvoAciTest, EventsOnTheDirectTransport)
{
    StartHost(DiagnosticOsFlags);
    Open(DirectFlags, 1);
    tolva_aci_desc desc{};
    std::array<uint8_t, 64> data{};
    uint16_t length = 0;
    EXPECT_EQ(KelReceiveAdminQEvent(Handle, &desc, sizeof(desc), data.data(), data.size(), &length), 0xC86A2023u);
    Session().Host.Faults.PesvoEvents = 1;
    uint32_t pending = 0;
    EXPECT_TRUE(sim::TolvaAccessRegister(Session(), Device(PesvoBus, 1), false, 0x83048, &pending));
    EXPECT_EQ(pending & 0x03000000u, 0x02000000u);  // for LAN 1
    EXPECT_EQ(KelReceiveAdminQEvent(Handle, &desc, sizeof(desc), data.data(), data.size(), &length), KEL_SUCCESS);
    EXPECT_EQ(desc.opcode, 0x0607);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(KelReceiveAdminQEvent(Handle, &desc, sizeof(desc), data.data(), data.size(), &length), 0xC86A2023u);
    EXPECT_EQ(KelReceiveAdminQEvent(Handle, &desc, 16, data.data(), data.size(), &length), 1u);
    StopHost();
    StartHost(DiagnosticOsFlags);
    Open(ToolsFlags);
    EXPECT_EQ(KelReceiveAdminQEvent(Handle, &desc, sizeof(desc), data.data(), data.size(), &length), 0xC86A0005u);
}

TEST_F(PesvoAciTest, AciStatusTexts)
{
    const std::pair<uint32_t, const char*> cases[] = {{0, "Success"},
                                                      {3, "Bad opcode"},
                                                      {12, "Device or resource busy"},
                                                      {23, "SB-Cyvra completion unsuccessful"},
                                                      {29, "BMC Update in progress"},
                                                      {30, "Unknown TOLVA ACI error"},
                                                      {0xFFFF, "Unknown TOLVA ACI error"}};
    for (const auto& [code, text] : cases) {
        EXPECT_STREQ(_KelTolvaGetAciStatusString(code), text);
    }
}

}  // namespace
}  // namespace tolva_pesvo_aci_test
