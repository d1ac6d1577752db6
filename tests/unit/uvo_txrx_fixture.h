// A module-7 PF of a one-adapter host (bus 18, four PFs) brought up with Tx/Rx on the
// simulated adapter: the adapter opened through the library in diagnostic-driver mode,
// then the hardware layer brought up again with its scheduler enabled, as the Tx/Rx
// initialisation does. Helpers reach the firmware's pipeline state and its knobs, and
// build VSIs and filter lists for the switch tests, and load a package for the pipeline tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "adapters/module7/uvo_common.h"
#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_lan.h"
#include "adapters/module7/uvo_sched.h"
#include "adapters/module7/uvo_switch.h"
#include "adapters/module7/uvo_zpk.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/pci_i.h"
#include "sim/sim_platform.h"
#include "sim/sim_session.h"
#include "sim/uvo/uvo_device.h"
#include "sim/uvo/uvo_package_builder.h"
#include "sim/uvo/uvo_pipeline.h"
#include "tests/unit/kel_test_host.h"
#include "tests/unit/sim_test_host.h"

namespace txrxtest {

constexpr uint32_t JxOsFlags = 0x01000000;
constexpr uint32_t PlainFlags = 0x00000800;  // the PF admin queue on DMA rings
constexpr uint8_t Bus = 0x18;  // the bench1 preset's four-port adapter

class UvoTxRxTest : public simtest::SimHostTest {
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

    // The host on a virtual clock, its adapter of DeviceId (0: as the preset has it);
    // knobs set before anything runs.
    void Start(const std::function<void(sim::SimUvoPipelineKnobs&)>& Knobs = {}, uint16_t DeviceId = 0,
               const std::function<void(sim::SimHost&)>& Change = {})
    {
        std::filesystem::remove_all(Directory / sim::UvoDirectoryName);  // a board no earlier case touched
        UseHost("bench1", [&](sim::SimHost& Host) {
            Host.VirtualClock = true;
            for (sim::SimFunction& function : Host.Functions) {
                if (DeviceId != 0) {
                    function.DeviceId = DeviceId;
                    function.Uvo = sim::UvoDefaultDescription(DeviceId);
                }
            }
            if (Change) {
                Change(Host);
            }
        });
        if (Knobs) {
            SetKnobs(Knobs);
        }
        ASSERT_EQ(KelInitializeOsEx(JxOsFlags), KEL_SUCCESS);
        uint32_t count = static_cast<uint32_t>(Scanned.size());
        ASSERT_EQ(KelScanPciBus(Scanned.data(), &count), KEL_SUCCESS);
        ScannedCount = count;
    }

    KEL_DEVICE_LOCATION Find(uint8_t Pf)
    {
        for (uint32_t index = 0; index < ScannedCount; index++) {
            if (Scanned[index].Bus == Bus && KelLocationFunction(Scanned[index]) == Pf) {
                return Scanned[index];
            }
        }
        ADD_FAILURE() << "no function " << int(Pf);
        return {};
    }

    // Opens the PF through the library as a diagnostic-driver caller would.
    KEL_ADAPTER_HANDLE OpenPlain(uint8_t Pf)
    {
        KEL_ADAPTER_HANDLE handle = nullptr;
        EXPECT_EQ(KelInitializeAdapter(Find(Pf), nullptr, &handle, PlainFlags), KEL_SUCCESS);
        if (handle != nullptr) {
            Handles.push_back(handle);
        }
        return handle;
    }

    // Opens the PF as a diagnostic caller with the packet engine (init flag 0x80000000)
    // does: the engine starts at initialisation.
    KEL_ADAPTER_HANDLE OpenEngine(uint8_t Pf = 0)
    {
        KEL_ADAPTER_HANDLE handle = nullptr;
        EXPECT_EQ(KelInitializeAdapter(Find(Pf), nullptr, &handle, 0x80000000 | PlainFlags), KEL_SUCCESS);
        if (handle != nullptr) {
            Handles.push_back(handle);
        }
        return handle;
    }

    // Brings the hardware layer up again with the scheduler enabled; its status.
    static int BringUp(uvo_hw& Hw)
    {
        uvo_deinit_hw(&Hw);
        Hw.full_init = 1;
        return uvo_init_hw(&Hw);
    }

    // Opens the PF with Tx/Rx and checks that it came up.
    uvo_hw& OpenTxRx(uint8_t Pf = 0)
    {
        KEL_ADAPTER_HANDLE handle = OpenPlain(Pf);
        EXPECT_NE(handle, nullptr);
        uvo_hw& hw = Hw(handle);
        EXPECT_EQ(BringUp(hw), 0);
        return hw;
    }

    void Close(KEL_ADAPTER_HANDLE Handle)
    {
        EXPECT_EQ(KelReleaseAdapter(Handle), KEL_SUCCESS);
        std::erase(Handles, Handle);
    }

    // Releases every adapter and stops the OS layer, for the next case of a table.
    void StopAll()
    {
        for (KEL_ADAPTER_HANDLE handle : std::vector<KEL_ADAPTER_HANDLE>(Handles)) {
            Close(handle);
        }
        KelExitOs();
        _KelResetOsState();
    }

    static uvo_hw& Hw(KEL_ADAPTER_HANDLE Handle) { return _KelUvoGetContext(Handle)->hw; }

    // A PF reset of the device, and the control queues set up again as a reset's caller does.
    void ResetPf(uvo_hw& Hw, uint8_t Pf)
    {
        uint32_t reset = 1;
        ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(Pf), true, sim::UVO_REG_PF_RESET, &reset));
        uvo_shutdown_all_ctrlq(&Hw, false);
        ASSERT_EQ(uvo_init_all_ctrlq(&Hw), 0);
    }

    sim::SimSession& Session() { return *sim::CurrentSession(); }
    const sim::SimFunction& Function(uint8_t Pf) { return *Session().Host.FindFunction(0, Bus, 0, Pf); }
    // A register of PF 0's device, read or written as the host would.
    uint32_t Reg(uint32_t Offset)
    {
        uint32_t value = 0;
        EXPECT_TRUE(sim::UvoAccessRegister(Session(), Function(0), false, Offset, &value));
        return value;
    }
    void SetReg(uint32_t Offset, uint32_t Value)
    {
        EXPECT_TRUE(sim::UvoAccessRegister(Session(), Function(0), true, Offset, &Value));
    }
    uint64_t Counter(const std::string& Name) { return Session().Counters[Name]; }
    std::filesystem::path AdapterDirectory()
    {
        sim::SimFunction function;
        function.Bus = Bus;
        return sim::UvoAdapterDirectory(Directory, function);
    }

    // The adapter's fault knobs, held by its lead function's description in the host.
    void SetKnobs(const std::function<void(sim::SimUvoPipelineKnobs&)>& Change)
    {
        sim::SimFunction& lead = const_cast<sim::SimFunction&>(sim::UvoAdapterLead(Session().Host, Function(0)));
        ASSERT_TRUE(lead.Uvo.Present);
        Change(lead.Uvo.Pipeline);
        Session().HostChanged = true;
    }

    // The firmware's part of a PF as it stands.
    sim::SimUvoPfPipeline Firmware(uint8_t Pf)
    {
        sim::SimUvoPfPipeline copy;
        std::string error;
        EXPECT_TRUE(sim::UvoWithPipeline(Session(), Function(Pf), Pf, [&](sim::SimUvoPfPipeline& P) { copy = P; },
                                         &error))
            << error;
        return copy;
    }
    void ChangeFirmware(uint8_t Pf, const std::function<void(sim::SimUvoPfPipeline&)>& Work)
    {
        std::string error;
        EXPECT_TRUE(sim::UvoWithPipeline(Session(), Function(Pf), Pf, Work, &error)) << error;
    }

    // Loads the package the builder makes by default on a PF that came up.
    static void LoadPackage(uvo_hw& Hw)
    {
        const std::vector<uint8_t> package = sim::SimBuildZpk({});
        EXPECT_EQ(uvo_copy_and_init_pkg(&Hw, package.data(), static_cast<uint32_t>(package.size())), 0);
    }

    // How many resources of Type the firmware has given the PF.
    size_t FirmwareResources(uint8_t Pf, uint16_t Type)
    {
        const sim::SimUvoPfPipeline p = Firmware(Pf);
        return static_cast<size_t>(std::count_if(p.Resources.begin(), p.Resources.end(),
                                                 [&](const sim::SimUvoResource& r) { return r.Type == Type; }));
    }

    // A VSI at the handle, its number chosen by the firmware.
    static int AddVsi(uvo_hw& Hw, uint16_t Handle)
    {
        uvo_vsi_ctx ctx{};
        ctx.from_pool = 1;
        return uvo_add_vsi_by_handle(&Hw, Handle, &ctx, nullptr);
    }

    std::array<KEL_DEVICE_LOCATION, 32> Scanned{};
    uint32_t ScannedCount = 0;
    std::vector<KEL_ADAPTER_HANDLE> Handles;
};

// A list of filter elements that frees itself.
struct FilterList {
    uvo_hw& Hw;
    uvo_list_head Head{};
    explicit FilterList(uvo_hw& H) : Hw(H) { uvo_list_init_head(&Head); }
    ~FilterList() { uvo_free_filt_list(&Hw, &Head); }
    FilterList(const FilterList&) = delete;
    FilterList& operator=(const FilterList&) = delete;

    uvo_filt_list_elem& Add(const uvo_filt_info& Info)
    {
        auto* elem = static_cast<uvo_filt_list_elem*>(uvo_calloc(&Hw, 1, sizeof(uvo_filt_list_elem)));
        elem->filt_info = Info;
        uvo_list_add_tail(&elem->list_entry, &Head);
        return *elem;
    }
};

inline uvo_filt_info MacFilter(uint16_t Handle, const std::array<uint8_t, 6>& Mac)
{
    uvo_filt_info info{};
    info.lookup_type = UVO_SW_LKUP_MAC;
    info.filt_act = UVO_FWD_TO_VSI;
    info.src_kind = UVO_SRC_ID_VSI;
    info.vsi_handle = Handle;
    uvo_filt_set_mac(&info, Mac.data());
    return info;
}

inline uvo_filt_info VlanFilter(uint16_t Handle, uint16_t Vlan)
{
    uvo_filt_info info{};
    info.lookup_type = UVO_SW_LKUP_VLAN;
    info.filt_act = UVO_FWD_TO_VSI;
    info.src_kind = UVO_SRC_ID_VSI;
    info.vsi_handle = Handle;
    uvo_filt_set_vlan(&info, Vlan, 0, false);
    return info;
}

// The opcodes of the admin commands a trace shows, in order.
inline std::vector<uint16_t> TracedOpcodes(const std::string& Log)
{
    std::vector<uint16_t> opcodes;
    const std::regex command("AQ Command: opcode 0x([0-9A-F]{4})");
    for (auto it = std::sregex_iterator(Log.begin(), Log.end(), command); it != std::sregex_iterator(); ++it) {
        opcodes.push_back(static_cast<uint16_t>(std::stoul((*it)[1].str(), nullptr, 16)));
    }
    return opcodes;
}

// The library trace of what Body does at the shared-code category.
inline std::string Traced(const std::function<void()>& Body)
{
    keltest::ScratchDirectory scratch;
    keltest::ScopedDebugPrint restore;
    KelSetDebugMask(KEL_DEBUG_SHARED_CODE);
    EXPECT_EQ(KelOpenDebugLogFile("trace.log"), KEL_SUCCESS);
    Body();
    KelCloseDebugLogFile();
    return keltest::ReadFile("trace.log");
}

}  // namespace txrxtest
