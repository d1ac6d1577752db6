// The module-7 hardware layer against the simulated adapter itself: bring-up and release
// over the register mailbox (native drivers) and over DMA control queues (diagnostic
// driver), the mailbox protocol step by step, capabilities, the firmware's NVM resource
// between two PFs, NVM and Shadow RAM access with the checksum rule, image information
// read from the simulated flash, and the register pass-through of the simulated driver.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "adapters/module7/uvo_common.h"
#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_flash.h"
#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_nvm.h"
#include "adapters/module7/uvo_nvm_access.h"
#include "adapters/module7/uvo_nvm_image.h"
#include "adapters/module7/uvo_resource.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelregisters.h"
#include "kel/src/pci_i.h"
#include "sim/sim_drivers.h"
#include "sim/uvo/uvo_device.h"
#include "sim/uvo/uvo_flash.h"
#include "tests/unit/kel_test_host.h"
#include "tests/unit/sim_test_host.h"

namespace uvo_sim_integration_test {
namespace {

constexpr uint32_t NativeOsFlags = 0x01000001;
constexpr uint32_t JxOsFlags = 0x01000000;
constexpr uint32_t ToolFlags = 0x60002800;            // the tool's flags: Tools queue, native registers
constexpr uint32_t ToolFlagsNoBaseDriver = 0x60000800;
constexpr uint32_t PlainFlags = 0x00000800;           // no Tools queue: the PF admin queue
constexpr uint8_t Bus = 0x3b;                         // the demo host's module-7 adapter (0x1592)
constexpr uint32_t OwnerMarker = 0xBABABABA;
constexpr uint32_t OwnerFree = 0xFFFFFFFF;
constexpr uint16_t ResourceNvm = 1;

std::vector<uint8_t> ReadFile(const std::filesystem::path& Path)
{
    std::ifstream stream(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::vector<uint16_t> Words(const std::vector<uint8_t>& Bytes, size_t From, size_t Count)
{
    std::vector<uint16_t> words(Count);
    for (size_t index = 0; index < Count; index++) {
        words[index] = static_cast<uint16_t>(Bytes[From + 2 * index] | Bytes[From + 2 * index + 1] << 8);
    }
    return words;
}

// The Shadow RAM bank of the flash whose marker is valid (0 or 1), or -1.
int ValidShadowRamBank(const std::vector<uint8_t>& Flash)
{
    for (int bank = 0; bank < 2; bank++) {
        if (sim::UvoBankMarkerValid(Words(Flash, bank * sim::UvoSrBankSize, 1)[0])) {
            return bank;
        }
    }
    return -1;
}

class UvoSimIntegrationTest : public simtest::SimHostTest {
protected:
    void TearDown() override
    {
        for (KEL_ADAPTER_HANDLE handle : Handles) {
            KelReleaseAdapter(handle);
        }
        KelExitOs();
        _KelResetOsState();
        SimHostTest::TearDown();
    }

    // The demo host on a virtual clock, changed by Change, with the OS layer started.
    void Start(uint32_t OsFlags, const std::function<void(sim::SimHost&)>& Change = {})
    {
        UseHost("demo", [&](sim::SimHost& Host) {
            Host.VirtualClock = true;
            if (Change) {
                Change(Host);
            }
        });
        StartOs(OsFlags);
    }

    // A later run on the host as the last one left it: the host loaded afresh (its wall
    // clock restarts from the real one, its virtual monotonic clock goes on), the OS
    // layer started and the bus scanned.
    void Restart(uint32_t OsFlags)
    {
        KelExitOs();
        _KelResetOsState();
        sim::ReloadHostForTesting();
        StartOs(OsFlags);
    }

    void StartOs(uint32_t OsFlags)
    {
        ASSERT_EQ(KelInitializeOsEx(OsFlags), KEL_SUCCESS);
        uint32_t count = static_cast<uint32_t>(Scanned.size());
        ASSERT_EQ(KelScanPciBus(Scanned.data(), &count), KEL_SUCCESS);
        ScannedCount = count;
        PoolBaseline = NonPagedBlocks();
        MailboxBaseline = Counter("uvo.mailbox.commands");
    }

    KEL_DEVICE_LOCATION Find(uint8_t Function)
    {
        for (uint32_t index = 0; index < ScannedCount; index++) {
            if (Scanned[index].Bus == Bus && KelLocationFunction(Scanned[index]) == Function) {
                return Scanned[index];
            }
        }
        ADD_FAILURE() << "no function " << int(Function);
        return {};
    }

    KEL_STATUS Open(uint8_t Function, uint32_t Flags, KEL_ADAPTER_HANDLE* Handle)
    {
        *Handle = nullptr;
        const KEL_STATUS status = KelInitializeAdapter(Find(Function), nullptr, Handle, Flags);
        if (*Handle != nullptr) {
            Handles.push_back(*Handle);
        }
        return status;
    }

    void Close(KEL_ADAPTER_HANDLE Handle)
    {
        EXPECT_EQ(KelReleaseAdapter(Handle), KEL_SUCCESS);
        std::erase(Handles, Handle);
    }

    static uvo_hw& Hw(KEL_ADAPTER_HANDLE Handle) { return _KelUvoGetContext(Handle)->hw; }
    static uvo_module_state& Module(KEL_ADAPTER_HANDLE Handle) { return _KelUvoGetContext(Handle)->module; }

    sim::SimSession& Session() { return *sim::CurrentSession(); }
    sim::SimDmaPool& Pool() { return Session().Kernel.Pool; }
    // Blocks of the driver's non-paged memory, where the layer's rings and buffers live
    // (the adapter's own kernel context is device DMA memory and not counted).
    size_t NonPagedBlocks()
    {
        size_t count = 0;
        for (uint64_t page = 0; page < sim::SimDmaPool::Capacity; page += sim::SimDmaPool::DefaultAlignment) {
            const sim::SimPoolBlock* block = Pool().Containing(sim::SimDmaPool::PhysicalBase + page);
            if (block != nullptr && block->Physical == sim::SimDmaPool::PhysicalBase + page &&
                block->Kind == sim::PoolKind::NonPaged) {
                count++;
            }
        }
        return count;
    }
    const sim::SimFunction& Function(uint8_t Number)
    {
        return *Session().Host.FindFunction(0, Bus, 0, Number);
    }
    uint64_t Counter(const std::string& Name) { return Session().Counters[Name]; }
    uint64_t Now() { return Session().Host.VirtualNanoseconds; }

    // A device register as the device holds it, past the driver.
    uint32_t DeviceRegister(uint8_t Number, uint32_t Offset)
    {
        uint32_t value = 0;
        EXPECT_TRUE(sim::UvoAccessRegister(Session(), Function(Number), false, Offset, &value));
        return value;
    }

    std::filesystem::path DeviceFile(uint8_t Number, const char* Name)
    {
        EXPECT_TRUE(sim::FlushSession());
        return sim::UvoAdapterDirectory(Directory, Function(Number)) / Name;  // the adapter's NVM files
    }

    // Opens PF0 with the tool's flags over native drivers.
    KEL_ADAPTER_HANDLE OpenNative(const std::function<void(sim::SimHost&)>& Change = {})
    {
        Start(NativeOsFlags, Change);
        KEL_ADAPTER_HANDLE handle = nullptr;
        EXPECT_EQ(Open(0, ToolFlags, &handle), KEL_SUCCESS);
        return handle;
    }

    std::array<KEL_DEVICE_LOCATION, 32> Scanned{};
    uint32_t ScannedCount = 0;
    size_t PoolBaseline = 0;
    uint64_t MailboxBaseline = 0;
    std::vector<KEL_ADAPTER_HANDLE> Handles;
};

uvo_aq_desc VersionCommand()
{
    uvo_aq_desc desc{};
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_get_ver);
    return desc;
}

// ---- bring-up and release ----

TEST_F(UvoSimIntegrationTest, InitialisationInEachQueueModeAndReleaseLeavesNothing)
{
    struct Case {
        const char* Name;
        uint32_t OsFlags;
        uint32_t InitFlags;
        bool RevisionZero;  // without a revision the Tools queue is not looked for in the mailbox
        bool InCsr;
        bool ToolsAq;
    };
    const Case cases[] = {
        {"native drivers, tool flags: Tools queue in the mailbox", NativeOsFlags, ToolFlags, false, true, true},
        {"diagnostic driver: Tools queue on DMA rings", JxOsFlags, ToolFlagsNoBaseDriver, true, false, true},
        {"diagnostic driver: PF admin queue on DMA rings", JxOsFlags, PlainFlags, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(c.OsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (c.RevisionZero) {
                    function.Revision = 0;
                }
            }
        });
        KEL_ADAPTER_HANDLE handle = nullptr;
        ASSERT_EQ(Open(0, c.InitFlags, &handle), KEL_SUCCESS);
        const uvo_hw& hw = Hw(handle);
        EXPECT_EQ(hw.tools_q_in_csr, c.InCsr ? 1 : 0);
        EXPECT_EQ(hw.tools_aq, c.ToolsAq ? 1 : 0);
        EXPECT_EQ(hw.mac_type, 2u);
        EXPECT_EQ(hw.fw_maj_ver, 1);
        EXPECT_EQ(hw.fw_min_ver, 3);
        EXPECT_EQ(hw.fw_build, 0x1A2B3Cu);
        EXPECT_EQ(hw.api_maj_ver, 1);
        EXPECT_EQ(hw.api_min_ver, 7);
        EXPECT_EQ(hw.pf_id, 0);
        ASSERT_NE(hw.port_info, nullptr);
        EXPECT_EQ(hw.flash.sr_words, sim::DefaultShadowRamSize / 2);
        EXPECT_EQ(hw.flash.flash_size, sim::DefaultNvmSize);
        EXPECT_EQ(hw.dev_caps.common_cap.valid_functions & 0x3, 0x3u) << "both PFs of the adapter";
        const uint32_t sendBaseLow = c.ToolsAq ? 0x80040 : 0x80000;
        const uint32_t sendLength = c.ToolsAq ? 0x80240 : 0x80200;
        if (c.InCsr) {
            EXPECT_EQ(hw.adminq.sq.count, 0);
            EXPECT_EQ(NonPagedBlocks(), PoolBaseline);
            EXPECT_EQ(DeviceRegister(0, sim::UVO_REG_MAILBOX_DESCRIPTOR), OwnerFree) << "given back after init";
        } else {
            EXPECT_EQ(hw.adminq.sq.count, 32);
            EXPECT_EQ(hw.adminq.rq.count, 32);
            // Rings and their buffers live in the driver's DMA pool, and the device was
            // pointed at the send ring.
            EXPECT_GE(NonPagedBlocks(), PoolBaseline + 2 + 2 * 32);
            EXPECT_EQ(DeviceRegister(0, sendBaseLow), static_cast<uint32_t>(hw.adminq.sq.desc_buf.pa));
            if (!c.ToolsAq) {
                EXPECT_EQ(DeviceRegister(0, sendLength), 32u | 0x80000000u);
            }
            EXPECT_GT(Counter("uvo.dma.commands"), 0u);
            EXPECT_EQ(Counter("uvo.mailbox.commands"), MailboxBaseline) << "nothing through the mailbox";
        }
        Close(handle);
        EXPECT_EQ(NonPagedBlocks(), PoolBaseline) << "every ring and buffer given back";
        EXPECT_EQ(DeviceRegister(0, sim::UVO_REG_MAILBOX_DESCRIPTOR) >> 16 == (OwnerMarker >> 16), false);
        EXPECT_EQ(DeviceRegister(0, sendLength) & 0x80000000u, 0u) << "the queue left unconfigured";
        KelExitOs();
        _KelResetOsState();
    }
}

TEST_F(UvoSimIntegrationTest, FailedInitialisationUndoesWhatItMade)
{
    struct Case {
        const char* Name;
        uint32_t OsFlags;
        uint32_t InitFlags;
    };
    const Case cases[] = {
        {"mailbox: the firmware stays busy", NativeOsFlags, ToolFlags},
        {"DMA rings: the firmware stays busy after the rings were made", JxOsFlags, PlainFlags},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(c.OsFlags, [](sim::SimHost& Host) {
            Host.Faults.UvoBusy = 1000;
            for (sim::SimFunction& function : Host.Functions) {
                function.Revision = 0;
            }
        });
        KEL_ADAPTER_HANDLE handle = nullptr;
        EXPECT_EQ(Open(0, c.InitFlags, &handle), KEL_STATUS_UVO_NOT_SUPPORTED);
        EXPECT_EQ(handle, nullptr);
        EXPECT_GT(Counter("faults.uvo_busy"), 0u);
        EXPECT_EQ(NonPagedBlocks(), PoolBaseline);
        EXPECT_NE(DeviceRegister(0, sim::UVO_REG_MAILBOX_DESCRIPTOR), OwnerMarker);
        EXPECT_EQ(DeviceRegister(0, 0x80200) & 0x80000000u, 0u);
        KelExitOs();
        _KelResetOsState();
    }
}

// ---- the register mailbox on the device ----

TEST_F(UvoSimIntegrationTest, MailboxSendKeepsTheOwnersStampAndTheMailboxHeld)
{
    KEL_ADAPTER_HANDLE handle = OpenNative();
    ASSERT_NE(handle, nullptr);

    ASSERT_EQ(_KelUvoAcquireToolsAq(handle), KEL_SUCCESS);
    const uint32_t stamp = DeviceRegister(0, sim::UVO_REG_MAILBOX_STAMP);
    EXPECT_EQ(stamp, Module(handle).tools_q_stamp);
    EXPECT_NE(stamp, 0u);

    uvo_aq_desc desc = VersionCommand();
    ASSERT_EQ(uvo_csr_send_cmd(&Hw(handle), &desc, nullptr, 0), 0);
    EXPECT_EQ(desc.opcode, uvo_aqc_opc_get_ver);
    EXPECT_EQ(desc.retval, 0);
    EXPECT_EQ(Module(handle).tools_q_holds, 1) << "the nested hold was given back, the outer one stays";
    EXPECT_EQ(DeviceRegister(0, sim::UVO_REG_MAILBOX_STAMP), stamp) << "descriptor dword 3 is never written";
    // Dword 0 shares its register with the owner marker and now carries the reply's flags
    // and opcode: its upper half is neither free value, so the mailbox still reads as held.
    const uint32_t dword0 = DeviceRegister(0, sim::UVO_REG_MAILBOX_DESCRIPTOR);
    EXPECT_EQ(dword0 >> 16, uvo_aqc_opc_get_ver);
    EXPECT_NE(dword0 >> 16, 0xFFFFu);

    ASSERT_EQ(_KelUvoReleaseToolsAq(handle), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0, sim::UVO_REG_MAILBOX_DESCRIPTOR), OwnerFree);
    EXPECT_EQ(DeviceRegister(0, sim::UVO_REG_MAILBOX_STAMP), stamp);

    // A command of its own takes and gives back the mailbox around itself.
    desc = VersionCommand();
    ASSERT_EQ(uvo_aq_send_cmd(&Hw(handle), &desc, nullptr, 0, nullptr), 0);
    EXPECT_EQ(Module(handle).tools_q_holds, 0);
    EXPECT_EQ(DeviceRegister(0, sim::UVO_REG_MAILBOX_DESCRIPTOR), OwnerFree);
}

TEST_F(UvoSimIntegrationTest, MailboxBusyRetryTimeoutAndTwoPhaseReply)
{
    KEL_ADAPTER_HANDLE handle = OpenNative();
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);
    // Holding the Tools queue keeps the PF-context command of a first hold out of the counts.
    ASSERT_EQ(_KelUvoAcquireToolsAq(handle), KEL_SUCCESS);

    // Busy twice: the entry point tries again 100 ms apart with the caller's descriptor.
    Session().Host.Faults.UvoBusy = 2;
    uint64_t sent = Counter("uvo.aq.0x0001");
    uint64_t before = Now();
    EXPECT_EQ(uvo_aq_get_fw_ver(&hw, nullptr), 0);
    EXPECT_EQ(Counter("uvo.aq.0x0001") - sent, 3u);
    EXPECT_GE(Now() - before, 200'000'000u);
    EXPECT_EQ(hw.adminq.last_send_status, 0u);
    EXPECT_EQ(hw.fw_maj_ver, 1);

    // Busy on every try: ten tries, then the admin-queue error with the busy code kept.
    Session().Host.Faults.UvoBusy = 10;
    sent = Counter("uvo.aq.0x0001");
    uvo_aq_desc desc = VersionCommand();
    EXPECT_EQ(uvo_aq_send_cmd(&hw, &desc, nullptr, 0, nullptr), UVO_ERR_AQ_ERROR);
    EXPECT_EQ(Counter("uvo.aq.0x0001") - sent, 10u);
    EXPECT_EQ(hw.adminq.last_send_status, 12u);
    EXPECT_EQ(desc.flags & UVO_AQ_FLAG_SI, UVO_AQ_FLAG_SI);

    // Two phases: bits 1 and 2 first, the final reply at the second descriptor set.
    Session().Host.Faults.UvoTwoPhase = 1;
    hw.fw_build = 0;
    EXPECT_EQ(uvo_aq_get_fw_ver(&hw, nullptr), 0);
    EXPECT_EQ(Counter("faults.uvo_two_phase"), 1u);
    EXPECT_EQ(hw.fw_build, 0x1A2B3Cu) << "read from the reply at 0x82020";
    EXPECT_EQ(DeviceRegister(0, sim::UVO_REG_HICR) & (sim::UVO_HICR_PENDING | sim::UVO_HICR_REPLY2),
              sim::UVO_HICR_REPLY2);

    // A command that never completes: the poll limit ends it as a time-out, and the
    // mailbox stays pending so nothing else is started on it.
    Session().Host.Faults.UvoTimeout = 1;
    desc = VersionCommand();
    before = Now();
    EXPECT_EQ(uvo_csr_send_cmd(&hw, &desc, nullptr, 0), UVO_ERR_AQ_TIMEOUT);
    EXPECT_GE(Now() - before, 100'000'000'000u) << "100000 polls 1 ms apart";
    EXPECT_NE(DeviceRegister(0, sim::UVO_REG_HICR) & sim::UVO_HICR_PENDING, 0u);
    desc = VersionCommand();
    EXPECT_EQ(uvo_csr_send_cmd(&hw, &desc, nullptr, 0), UVO_ERR_IN_USE);
    EXPECT_EQ(Module(handle).tools_q_holds, 1);
}

TEST_F(UvoSimIntegrationTest, MailboxDataWindowBothWaysAndItsLimits)
{
    KEL_ADAPTER_HANDLE handle = OpenNative();
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);

    // A read of 5 bytes of the Shadow RAM through the window: what the flash holds comes
    // back, nothing beyond the caller's length is written.
    ASSERT_EQ(uvo_acquire_nvm(&hw, 1), 0);
    std::array<uint8_t, 8> data{};
    data.fill(0xEE);
    EXPECT_EQ(uvo_aq_read_nvm(&hw, 0, 0, 5, data.data(), true, true, nullptr), 0);
    uvo_release_nvm(&hw);
    const std::vector<uint8_t> shadow = ReadFile(DeviceFile(0, sim::UvoShadowRamFile));
    ASSERT_GE(shadow.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 5), std::vector<uint8_t>(shadow.begin(), shadow.begin() + 5));
    EXPECT_EQ(data[5], 0xEE);

    std::vector<uint8_t> big(4097);
    uvo_aq_desc desc{};
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_nvm_read);
    EXPECT_EQ(uvo_csr_send_cmd(&hw, &desc, big.data(), static_cast<uint16_t>(big.size())), UVO_ERR_CSR_UNAVAILABLE);
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_nvm_read);
    EXPECT_EQ(uvo_csr_send_cmd(&hw, &desc, big.data(), 0), UVO_ERR_PARAM);
    EXPECT_EQ(Module(handle).tools_q_holds, 0) << "refusals give the Tools queue back";
    EXPECT_EQ(DeviceRegister(0, sim::UVO_REG_MAILBOX_DESCRIPTOR), OwnerFree);
}

// ---- capabilities ----

TEST_F(UvoSimIntegrationTest, PendingUpdatesOfTheCapabilitiesReachThePendingBits)
{
    struct Case {
        const char* Name;
        void (*Arm)(sim::SimUvoDescription&);
        uint32_t Bits;
    };
    const Case cases[] = {
        {"nothing pending", [](sim::SimUvoDescription&) {}, 0},
        {"NVM", [](sim::SimUvoDescription& Uvo) { Uvo.UpdatePendingNvm = true; }, UVO_PENDING_NVM},
        {"option ROM", [](sim::SimUvoDescription& Uvo) { Uvo.UpdatePendingOrom = true; }, UVO_PENDING_OROM},
        {"netlist", [](sim::SimUvoDescription& Uvo) { Uvo.UpdatePendingNetlist = true; }, UVO_PENDING_NETLIST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        KEL_ADAPTER_HANDLE handle = OpenNative([&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == Bus) {
                    c.Arm(function.Uvo);
                }
            }
        });
        ASSERT_NE(handle, nullptr);
        const uvo_hw_common_caps& caps = Hw(handle).dev_caps.common_cap;
        EXPECT_EQ(caps.update_pending_nvm, (c.Bits & UVO_PENDING_NVM) != 0 ? 1 : 0);
        EXPECT_EQ(caps.update_pending_orom, (c.Bits & UVO_PENDING_OROM) != 0 ? 1 : 0);
        EXPECT_EQ(caps.update_pending_netlist, (c.Bits & UVO_PENDING_NETLIST) != 0 ? 1 : 0);
        EXPECT_EQ(caps.orom_ver, 0x04012305u);
        EXPECT_EQ(Hw(handle).func_caps.guar_num_vsi, 768u / 2) << "768 shared by the two PFs";
        uint32_t pending = 0;
        EXPECT_EQ(KelIsPendingUpdate(handle, &pending), KEL_SUCCESS);
        EXPECT_EQ(pending, c.Bits);
        Close(handle);
        KelExitOs();
        _KelResetOsState();
    }
}

// ---- the firmware's NVM resource between two PFs ----

TEST_F(UvoSimIntegrationTest, NvmResourceHeldByOneContextIsRefusedToAnother)
{
    // Two hardware contexts on the device; the second speaks for another PF (the firmware
    // tells its owners apart by the PF context each command is sent under).
    KEL_ADAPTER_HANDLE first = OpenNative();
    ASSERT_NE(first, nullptr);
    KEL_ADAPTER_HANDLE second = nullptr;
    ASSERT_EQ(Open(0, ToolFlags, &second), KEL_SUCCESS);
    Module(second).pf_context = 1;

    ASSERT_EQ(uvo_acquire_nvm(&Hw(first), 2), 0);
    uint32_t timeout = 1000;
    EXPECT_EQ(uvo_aq_req_res(&Hw(second), ResourceNvm, 1, &timeout), UVO_ERR_AQ_ERROR);
    EXPECT_GT(timeout, 0u) << "the firmware tells how long the hold still runs";
    EXPECT_LE(timeout, 180000u);
    // The holder may ask again (its hold is renewed); the other cannot give it back.
    timeout = 1000;
    EXPECT_EQ(uvo_aq_req_res(&Hw(first), ResourceNvm, 2, &timeout), 0);
    EXPECT_NE(uvo_aq_release_res(&Hw(second), ResourceNvm), 0);
    timeout = 1000;
    EXPECT_NE(uvo_aq_req_res(&Hw(second), ResourceNvm, 1, &timeout), 0);

    uvo_release_nvm(&Hw(first));
    timeout = 1000;
    EXPECT_EQ(uvo_aq_req_res(&Hw(second), ResourceNvm, 1, &timeout), 0);
    EXPECT_EQ(timeout, 1000u);
    uvo_release_nvm(&Hw(second));
    EXPECT_EQ(uvo_acquire_nvm(&Hw(first), 1), 0);
    uvo_release_nvm(&Hw(first));
}

// ---- NVM and Shadow RAM ----

TEST_F(UvoSimIntegrationTest, FlashSizeAndShadowRamSizeAreFoundOnTheDevice)
{
    struct Case {
        uint32_t NvmSize;
        uint32_t ShadowRamSize;
    };
    const Case cases[] = {{1u << 20, 0x2000}, {2u << 20, 0x8000}, {4u << 20, 0x4000}, {16u << 20, 0x10000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.NvmSize);
        std::filesystem::remove_all(Directory / sim::UvoDirectoryName);  // a new board, built to this geometry
        KEL_ADAPTER_HANDLE handle = OpenNative([&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                function.NvmSize = c.NvmSize;
                function.ShadowRamSize = c.ShadowRamSize;
            }
        });
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(Hw(handle).flash.flash_size, c.NvmSize);
        EXPECT_EQ(Hw(handle).flash.sr_words, c.ShadowRamSize / 2);
        Close(handle);
        KelExitOs();
        _KelResetOsState();
    }
}

TEST_F(UvoSimIntegrationTest, FlatReadsAreCutAtEvery4KBoundary)
{
    KEL_ADAPTER_HANDLE handle = OpenNative();
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);
    const std::vector<uint8_t> flash = ReadFile(DeviceFile(0, sim::UvoFlashFile));
    ASSERT_EQ(flash.size(), sim::DefaultNvmSize);

    struct Case {
        uint32_t Offset;
        uint32_t Length;
        uint64_t Pieces;
    };
    const Case cases[] = {
        {sim::UvoNvmBankOffset + 0x0FF0, 0x20, 2},  // one boundary
        {sim::UvoNvmBankOffset, 0x1000, 1},         // exactly one sector
        {sim::UvoOromBankOffset + 0x0800, 0x2000, 3},
    };
    ASSERT_EQ(uvo_acquire_nvm(&hw, 1), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Offset);
        std::vector<uint8_t> data(c.Length, 0);
        uint32_t length = c.Length;
        const uint64_t reads = Counter("uvo.aq.0x0701");
        EXPECT_EQ(uvo_read_flat_nvm(&hw, c.Offset, &length, data.data(), false), 0);
        EXPECT_EQ(length, c.Length);
        EXPECT_EQ(Counter("uvo.aq.0x0701") - reads, c.Pieces);
        EXPECT_EQ(data, std::vector<uint8_t>(flash.begin() + c.Offset, flash.begin() + c.Offset + c.Length));
    }
    uint32_t length = 4;
    uint8_t beyond[4];
    EXPECT_EQ(uvo_read_flat_nvm(&hw, hw.flash.sr_words * 2 - 2, &length, beyond, true), UVO_ERR_PARAM);
    EXPECT_EQ(length, 0u);
    uvo_release_nvm(&hw);
}

TEST_F(UvoSimIntegrationTest, ShadowRamWritesChecksumAndTheDumpToFlash)
{
    KEL_ADAPTER_HANDLE handle = OpenNative();
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);
    const uint32_t srWords = hw.flash.sr_words;

    // The image starts with a checksum the layer's rule agrees with.
    uint16_t checksum = 0;
    ASSERT_EQ(uvo_acquire_nvm(&hw, 2), 0);
    ASSERT_EQ(uvo_calc_sr_checksum(&hw, &checksum), 0);
    uint16_t stored = 0;
    ASSERT_EQ(uvo_read_sr_word_aq(&hw, sim::UvoSrChecksum, &stored), 0);
    EXPECT_EQ(checksum, stored);
    EXPECT_EQ(uvo_nvm_validate_checksum(&hw), 0);

    // A word written lands in the working copy only; the checksum no longer holds.
    constexpr uint16_t Word = 0x0120;  // a configuration word outside the areas the checksum skips
    uint16_t value = 0;
    ASSERT_EQ(uvo_read_sr_word_aq(&hw, Word, &value), 0);
    const uint16_t written = static_cast<uint16_t>(value ^ 0x5A5A);
    ASSERT_EQ(__uvo_write_sr_word(&hw, Word, &written), 0);
    ASSERT_EQ(uvo_read_sr_word_aq(&hw, Word, &value), 0);
    EXPECT_EQ(value, written);
    EXPECT_NE(uvo_nvm_validate_checksum(&hw), 0);

    // A buffer spread over two 2048-word sectors, or past the end, is refused before sending.
    std::vector<uint16_t> two(2, 0);
    EXPECT_EQ(__uvo_write_sr_buf(&hw, 2047, 2, two.data()), UVO_ERR_PARAM);
    EXPECT_EQ(__uvo_write_sr_buf(&hw, srWords - 1, 2, two.data()), UVO_ERR_PARAM);

    // The firmware's recalculation and the layer's rule give the same word.
    ASSERT_EQ(uvo_nvm_recalc_checksum(&hw), 0);
    ASSERT_EQ(uvo_calc_sr_checksum(&hw, &checksum), 0);
    ASSERT_EQ(uvo_read_sr_word_aq(&hw, sim::UvoSrChecksum, &stored), 0);
    EXPECT_EQ(checksum, stored);
    EXPECT_EQ(uvo_nvm_validate_checksum(&hw), 0);
    std::vector<uint8_t> shadow = ReadFile(DeviceFile(0, sim::UvoShadowRamFile));
    EXPECT_EQ(sim::SimUvoShadowRamChecksum(Words(shadow, 0, srWords)), checksum);

    // Nothing reached the flash yet; the dump writes the working copy into the other bank.
    std::vector<uint8_t> flash = ReadFile(DeviceFile(0, sim::UvoFlashFile));
    const int bankBefore = ValidShadowRamBank(flash);
    ASSERT_GE(bankBefore, 0);
    EXPECT_NE(Words(flash, bankBefore * sim::UvoSrBankSize, srWords)[Word], written);
    uint8_t response = 0xEE;
    ASSERT_EQ(uvo_nvm_write_activate(&hw, 0x100, &response), 0);
    uvo_release_nvm(&hw);
    flash = ReadFile(DeviceFile(0, sim::UvoFlashFile));
    const int bankAfter = ValidShadowRamBank(flash);
    EXPECT_EQ(bankAfter, 1 - bankBefore);
    const std::vector<uint16_t> dumped = Words(flash, bankAfter * sim::UvoSrBankSize, srWords);
    EXPECT_EQ(dumped[Word], written);
    EXPECT_EQ(dumped[sim::UvoSrChecksum], checksum);
}

// ---- image information ----

TEST_F(UvoSimIntegrationTest, ImageVersionsPfaSearchAndPartNumberFromTheFlash)
{
    KEL_ADAPTER_HANDLE handle = OpenNative();
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);
    const uvo_flash_info& flash = hw.flash;
    EXPECT_EQ(flash.banks.nvm_ptr, sim::UvoNvmBankOffset);
    EXPECT_EQ(flash.banks.nvm_size, sim::UvoNvmBankSize);
    EXPECT_EQ(flash.banks.orom_ptr, sim::UvoOromBankOffset);
    EXPECT_EQ(flash.banks.orom_size, sim::UvoOromBankSize);
    EXPECT_EQ(flash.banks.netlist_ptr, sim::UvoNetlistBankOffset);
    EXPECT_EQ(flash.banks.netlist_size, sim::UvoNetlistBankSize);
    EXPECT_EQ(flash.banks.nvm_bank, UVO_1ST_FLASH_BANK);

    EXPECT_EQ(flash.nvm.eetrack, 0x80012345u);
    EXPECT_EQ(flash.nvm.major, 4);
    EXPECT_EQ(flash.nvm.minor, 0x20);
    EXPECT_EQ(flash.orom.major, 4);
    EXPECT_EQ(flash.orom.build, 0x0123);
    EXPECT_EQ(flash.orom.patch, 5);
    EXPECT_EQ(flash.orom.srev, 3u);
    EXPECT_EQ(flash.netlist.major, 1u);
    EXPECT_EQ(flash.netlist.minor, 2u);
    EXPECT_EQ(flash.netlist.type, 0x11u);
    EXPECT_EQ(flash.netlist.rev, 3u);
    EXPECT_EQ(flash.netlist.hash, 0xCAFEu);
    EXPECT_EQ(flash.netlist.cust_ver, 7);

    // The inactive banks hold the same images here.
    uvo_nvm_info inactive{};
    ASSERT_EQ(uvo_get_inactive_nvm_ver(&hw, &inactive), 0);
    EXPECT_EQ(inactive.eetrack, flash.nvm.eetrack);

    const std::vector<uint8_t> shadow = ReadFile(DeviceFile(0, sim::UvoShadowRamFile));
    const std::vector<uint16_t> words = Words(shadow, 0, hw.flash.sr_words);
    for (uint16_t type : {sim::UvoTlvPartNumber, sim::UvoTlvMacAddresses, sim::UvoTlvTxBalancing}) {
        SCOPED_TRACE(type);
        uint16_t expectedLength = 0;
        const std::optional<uint32_t> expected = sim::SimUvoFindTlv(words, type, &expectedLength);
        ASSERT_TRUE(expected.has_value());
        uint16_t position = 0;
        uint16_t length = 0;
        ASSERT_EQ(uvo_get_pfa_module_tlv(&hw, &position, &length, type), 0);
        EXPECT_EQ(position, *expected);
        EXPECT_EQ(length, expectedLength);
    }
    uint16_t position = 0;
    uint16_t length = 0;
    EXPECT_EQ(uvo_get_pfa_module_tlv(&hw, &position, &length, 0x7777), UVO_ERR_DOES_NOT_EXIST);

    std::array<uint8_t, 32> text{};
    ASSERT_EQ(uvo_read_pba_string(&hw, text.data(), text.size()), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), "K91258-000");
    EXPECT_EQ(uvo_read_pba_string(&hw, text.data(), 10), UVO_ERR_PARAM) << "no room for the terminator";
}

// ---- the register pass-through of the simulated driver ----

TEST_F(UvoSimIntegrationTest, RegisterPassThroughReachesOnlyItsList)
{
    KEL_ADAPTER_HANDLE handle = OpenNative();
    ASSERT_NE(handle, nullptr);
    struct Case {
        const char* Name;
        bool Write;
        uint32_t Offset;
        bool Passes;
    };
    const Case cases[] = {
        {"last dword of the data window", false, 0x81FFC, true},
        {"past the descriptor and control registers", false, 0x82048, false},
        {"reset status read", false, sim::UVO_REG_RESET_STATUS, true},
        {"reset status write", true, sim::UVO_REG_RESET_STATUS, false},
        {"mailbox enable write", true, sim::UVO_REG_MAILBOX_ENABLED, false},
        {"PF admin queue length", false, 0x80200, false},
        {"data window write", true, 0x81000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const uint64_t refused = Counter("registers.refused");
        uint32_t value = 0x1234;
        const KEL_STATUS status = c.Write ? KelWriteMacRegister32(handle, c.Offset, value)
                                          : KelReadMacRegister32(handle, c.Offset, &value);
        EXPECT_EQ(status == KEL_SUCCESS, c.Passes);
        EXPECT_EQ(Counter("registers.refused") - refused, c.Passes ? 0u : 1u);
    }
    EXPECT_EQ(DeviceRegister(0, 0x81000), 0x1234u);

    // The layer's own handler, run over the adapter, answers as the driver's does.
    uvo_hw& hw = Hw(handle);
    const uint32_t config = static_cast<uint32_t>(hw.device_id) << 16 | 1 << 8;
    std::array<uint8_t, 16> data{};
    uvo_nvm_access_cmd read{11, config, sim::UVO_REG_DEVICE_ID, 4};
    ASSERT_EQ(uvo_handle_nvm_access(&hw, &read, data.data()), 0);
    uint32_t deviceId = 0;
    std::memcpy(&deviceId, data.data(), sizeof(deviceId));
    EXPECT_EQ(deviceId, DeviceRegister(0, sim::UVO_REG_DEVICE_ID));
    uvo_nvm_access_cmd features{11, static_cast<uint32_t>(hw.device_id) << 16 | 15 << 8 | 14, 0, 16};
    ASSERT_EQ(uvo_handle_nvm_access(&hw, &features, data.data()), 0);
    EXPECT_EQ(data[1], 5);
    EXPECT_EQ(data[4], 0x02);
    uvo_nvm_access_cmd foreign{11, 0x1234u << 16 | 1 << 8, sim::UVO_REG_DEVICE_ID, 4};
    EXPECT_EQ(uvo_handle_nvm_access(&hw, &foreign, data.data()), UVO_ERR_PARAM);
    EXPECT_EQ(sim::UvoPassThroughRegister(Session(), Function(0), 11, foreign.config, foreign.offset, 4, data.data()),
              sim::DRIVER_STATUS_INVALID);
}

// ---- what bring-up learns for the hardware layer and the flash ----

TEST_F(UvoSimIntegrationTest, RecipeModeNeedsBothNvmMajorFourAndMinorFortyEight)
{
    struct Case {
        uint16_t NvmVersion;  // Shadow RAM word 0x18: major in bits 12-15, minor in 0-7
        uint8_t RecipeMode;
    };
    const Case cases[] = {{0x402F, 0}, {0x4030, 1}, {0x5000, 0}, {0xF0FF, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.NvmVersion);
        std::filesystem::remove_all(Directory / sim::UvoDirectoryName);  // a new board with this image
        KEL_ADAPTER_HANDLE handle = OpenNative([&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                function.Uvo.NvmVersion = c.NvmVersion;
            }
        });
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(Hw(handle).flash.nvm.major, c.NvmVersion >> 12);
        EXPECT_EQ(Hw(handle).flash.nvm.minor, c.NvmVersion & 0xFF);
        EXPECT_EQ(Hw(handle).recipe_mode, c.RecipeMode);
        Close(handle);
        KelExitOs();
        _KelResetOsState();
    }
}

TEST_F(UvoSimIntegrationTest, EitherNvmFlagAloneSizesAndIdentifiesTheFlash)
{
    struct Case {
        const char* Name;
        uint32_t OsFlags;
        uint32_t InitFlags;
    };
    const Case cases[] = {
        {"Shadow RAM bit, diagnostic driver", JxOsFlags, 0x20000000},
        {"flash bit, diagnostic driver", JxOsFlags, 0x40000000},
        {"Shadow RAM bit, native driver registers", NativeOsFlags, 0x20002000},
        {"flash bit, native driver registers", NativeOsFlags, 0x40002000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(c.OsFlags);
        KEL_ADAPTER_HANDLE handle = nullptr;
        ASSERT_EQ(Open(0, c.InitFlags, &handle), KEL_SUCCESS);
        EXPECT_EQ(handle->InitFlags & 0x60000000u, 0x60000000u) << "widened to both";
        uint32_t size = 0;
        EXPECT_EQ(KelGetFlashSize(handle, &size), KEL_SUCCESS);
        EXPECT_EQ(size, sim::DefaultNvmSize);
        KEL_FLASH_INFO info{};
        ASSERT_EQ(KelGetFlashInfoStructure(handle, &info), KEL_SUCCESS);
        EXPECT_EQ(info.FlashSize, sim::DefaultNvmSize);
        EXPECT_EQ(info.FlashId, 0xFAFA) << "identified as read through the SPI controller";
        Close(handle);
        KelExitOs();
        _KelResetOsState();
    }
}

// ---- the diagnostic driver's memory regions ----

// The library trace of what Body does, at the given categories (by default failures, the
// OS layer and the initialisation flow).
std::string Traced(const std::function<void()>& Body,
                   KEL_DEBUG_MASK Mask = KEL_DEBUG_DIAG_FAILURES | KEL_DEBUG_OS | 0x200)
{
    keltest::ScratchDirectory scratch;
    keltest::ScopedDebugPrint restore;
    KelSetDebugMask(Mask);
    EXPECT_EQ(KelOpenDebugLogFile("trace.log"), KEL_SUCCESS);
    Body();
    KelCloseDebugLogFile();
    return keltest::ReadFile("trace.log");
}

// Each line is found in the log, in this order.
void ExpectInOrder(const std::string& Log, std::initializer_list<std::string_view> Lines)
{
    size_t position = 0;
    for (const std::string_view line : Lines) {
        position = Log.find(line, position);
        EXPECT_NE(position, std::string::npos) << line;
    }
}

TEST_F(UvoSimIntegrationTest, DriverRegionsReplaceTheDeviceRecordsBars)
{
    Start(JxOsFlags);
    const KEL_DEVICE_LOCATION location = Find(0);
    // A record whose BARs say otherwise than the kernel: a wrong first BAR and one too many.
    KEL_DEVICE device{};
    ASSERT_EQ(KelGetDeviceInformation(location, &device), KEL_SUCCESS);
    ASSERT_EQ(uint32_t{device.BarCount}, 2u);  // packed: read by value
    device.Bars[0].Address = 0xDEAD0000;
    device.Bars[2] = KEL_DEVICE_BAR{KEL_BAR_TYPE_MEMORY, 0xBEEF0000};
    device.BarCount = 3;
    KEL_ADAPTER_HANDLE handle = nullptr;
    const std::string log = Traced([&] {
        EXPECT_EQ(KelInitializeAdapter(location, &device, &handle, ToolFlagsNoBaseDriver), KEL_SUCCESS);
    });
    ASSERT_NE(handle, nullptr);
    Handles.push_back(handle);
    EXPECT_EQ(handle->RegisterWindowPhysical, Function(0).Bar0()->Address) << "the driver's first region";
    EXPECT_EQ(Hw(handle).fw_maj_ver, 1) << "the firmware answered through it";
    ExpectInOrder(log, {"The Ioresource returned 00000000'a0000000, of type 2\n",
                        "The Ioresource returned 00000000'a4000000, of type 2\n",
                        "The Ioresource returned 00000000'00000000, of type 0\n",
                        "The Status from the ioctl returned  0\n",
                        "The PCi BAR resource count and the system resource count do not match\n",
                        "_KelDeviceResourceIoctl: PDev = 0x"});
}

TEST_F(UvoSimIntegrationTest, NoKernelDeviceFromTheDriverFailsTheBringUp)
{
    // Without memory regions the driver claims nothing and names no kernel device.
    Start(JxOsFlags, [](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            if (function.Bus == Bus && function.Function == 0) {
                function.Bars = {};
            }
        }
    });
    KEL_ADAPTER_HANDLE handle = nullptr;
    const std::string log =
        Traced([&] { EXPECT_EQ(Open(0, ToolFlagsNoBaseDriver, &handle), KEL_STATUS_PCI_CONFIG_NOT_AVAILABLE); });
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(NonPagedBlocks(), PoolBaseline) << "no kernel-mode context was left behind";
    ExpectInOrder(log, {"The Status from the ioctl returned  0\n",
                        "The PCi BAR resource count and the system resource count do not match\n",
                        "Did not received pDev pointer to device in kernel.\n", "Failed for request resource.\n"});
}

// ---- the hardware layer's debug lines ----

TEST_F(UvoSimIntegrationTest, DescriptorDumpPrintsWithTheSharedCodeCategoryOnly)
{
    KEL_ADAPTER_HANDLE handle = OpenNative();
    ASSERT_NE(handle, nullptr);
    const auto send = [&] {
        uvo_aq_desc desc = VersionCommand();
        desc.flags |= UVO_AQ_FLAG_RD;
        std::array<uint8_t, 20> data{};
        data[0] = 0xAB;
        EXPECT_EQ(KelSendAdminQCmd(handle, &desc, sizeof(desc), data.data(), data.size(), 0), KEL_SUCCESS);
    };
    // The lines without their time prefix, each kept with its category.
    const std::regex prefix("^([0-9a-f]{8}):[0-9]{5}: ", std::regex::multiline);
    const std::string log = std::regex_replace(Traced(send, KEL_DEBUG_SHARED_CODE), prefix, "$1: ");
    ExpectInOrder(log, {"00000040: Unknown CQ Command: opcode 0x0001, flags 0x3400, datalen 0x0014, retval 0x0000\n"
                        "00000040: \tcookie (h,l) 0x00000000 0x00000000\n"
                        "00000040: \tparam (0,1)  0x00000000 0x00000000\n"
                        "00000040: \taddr (h,l)   0x00000000 0x00000000\n"
                        "00000040: Buffer:\n"
                        "00000040: 0x0000 : 0xAB 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 "
                        "0x00 0x00 \n"
                        "00000040: 0x0010 : 0x00 0x00 0x00 0x00 \n"
                        "00000040: Unknown CQ Response: opcode 0x0001, flags 0x3403, datalen 0x0014, retval 0x0000\n"});
    EXPECT_EQ(Traced(send, KEL_DEBUG_OS).find("00000040:"), std::string::npos);
    EXPECT_EQ(Traced(send, 0),
              "-------------Opening debuglog file-------------\n-------------Closing debuglog file-------------\n");
}

// ---- the mailbox after a command that timed out ----

TEST_F(UvoSimIntegrationTest, TimedOutCommandGivesTheMailboxBack)
{
    Start(NativeOsFlags, [](sim::SimHost& Host) { Host.Faults.UvoTimeout = 1; });
    KEL_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(Open(0, ToolFlags, &handle), KEL_STATUS_UVO_NOT_SUPPORTED);
    EXPECT_EQ(Counter("faults.uvo_timeout"), 1u);
    EXPECT_NE(DeviceRegister(0, sim::UVO_REG_HICR) & sim::UVO_HICR_PENDING, 0u) << "the command is still in flight";
    EXPECT_EQ(DeviceRegister(0, sim::UVO_REG_MAILBOX_DESCRIPTOR), OwnerFree) << "its owner marker is not";

    // A later run, once the firmware has dropped the command and while the owner's stamp
    // is still fresh, brings the adapter up at once.
    KelDelayMilliseconds(200 * 1000);
    Restart(NativeOsFlags);
    ASSERT_EQ(Open(0, ToolFlags, &handle), KEL_SUCCESS);
    EXPECT_EQ(Counter("uvo.mailbox.abandoned"), 1u);
    EXPECT_EQ(DeviceRegister(0, sim::UVO_REG_MAILBOX_DESCRIPTOR), OwnerFree);
}

TEST_F(UvoSimIntegrationTest, RunThatFindsTheMailboxBusyLogsWhy)
{
    struct Case {
        const char* Name;
        std::function<void()> Before;  // an earlier run that leaves the mailbox busy
        const char* Logged;
    };
    const Case cases[] = {
        {"another agent's fresh stamp",
         [this] { Start(NativeOsFlags, [](sim::SimHost& Host) { Host.Faults.UvoOwnerFresh = 1; }); },
         "CSR mechanism is busy\n00800000:[0-9]{5}: The firmware mailbox is owned by another agent \\(marker "
         "0x5EED0001, time stamp [0-9]+, now [0-9]+\\)\n"},
        {"a command of an earlier run still in flight",
         [this] {
             Start(NativeOsFlags, [](sim::SimHost& Host) { Host.Faults.UvoTimeout = 1; });
             KEL_ADAPTER_HANDLE handle = nullptr;
             EXPECT_EQ(Open(0, ToolFlags, &handle), KEL_STATUS_UVO_NOT_SUPPORTED);
         },
         "CSR mechanism is busy: the firmware mailbox is still running a command\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all(Directory / sim::UvoDirectoryName);  // a board no run has touched
        c.Before();
        // The failing run, with the library's debug log asked for through the environment.
        keltest::ScratchDirectory scratch;
        {
            keltest::ScopedEnvironment variable("JX_DEBUG_LOG", "0x00800000");
            Restart(NativeOsFlags);
        }
        KEL_ADAPTER_HANDLE handle = nullptr;
        EXPECT_EQ(Open(0, ToolFlags, &handle), KEL_STATUS_UVO_NOT_SUPPORTED);
        KelExitOs();
        _KelResetOsState();
        const std::string log = keltest::ReadFile("RAZED.LOG");
        EXPECT_TRUE(std::regex_search(log, std::regex(std::string("00800000:[0-9]{5}: ") + c.Logged))) << log;
    }
}

}  // namespace
}  // namespace uvo_sim_integration_test
