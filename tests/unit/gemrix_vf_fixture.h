// The fixture of the module-0 VF tests: the fespo parent of the mixed host opened, its
// VFs enabled and listed, VFs opened as adapters of their own (released at the end), and
// looks at the parent's configuration space and at what its simulated device holds.
#pragma once

#include <functional>
#include <vector>

#include "adapters/module0/gemrix_virt.h"
#include "kel/src/kelapi.h"
#include "kel/src/pciexp_i.h"
#include "sim/gemra/gemra_sriov.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrixtest {

class GemrixVfHostTest : public GemrixHostTest {
protected:
    void SetUp() override
    {
        GemrixHostTest::SetUp();
        StartBoard(FespoBus);
    }
    void TearDown() override
    {
        CloseVfs();
        GemrixHostTest::TearDown();
    }
    // A fresh host for the next case: the VFs go before the host they run on.
    void Restart()
    {
        CloseVfs();
        GemrixHostTest::Restart();
    }
    // The parent with VfCount VFs on, and their locations.
    void EnableVfs(uint32_t Count, uint32_t ParentFlags = 0)
    {
        ASSERT_EQ(Initialize(FespoBus, 0, ParentFlags), KEL_SUCCESS);
        ListVfs(Count);
    }
    // VfCount VFs on at the open parent, and their locations.
    void ListVfs(uint32_t Count)
    {
        ASSERT_EQ(KelEnableVirtualDevices(Handle, Count, 1), KEL_SUCCESS);
        Locations.assign(Count, KEL_DEVICE_LOCATION{});
        uint32_t count = Count;
        ASSERT_EQ(KelGetVirtualFunctionList(Handle, Locations.data(), &count), KEL_SUCCESS);
        ASSERT_EQ(count, Count);
    }
    KEL_ADAPTER_HANDLE OpenVf(uint32_t Vf, uint32_t Flags = 0)
    {
        KEL_ADAPTER_HANDLE vf = nullptr;
        EXPECT_EQ(KelInitializeAdapter(Locations[Vf], nullptr, &vf, Flags), KEL_SUCCESS);
        if (vf != nullptr) {
            Vfs.push_back(vf);
        }
        return vf;
    }
    void CloseVfs()
    {
        for (KEL_ADAPTER_HANDLE vf : Vfs) {
            KelReleaseAdapter(vf);
        }
        Vfs.clear();
    }
    uint32_t ParentConfig(uint32_t Dword)
    {
        uint32_t value = 0;
        EXPECT_EQ(KelReadPciExConfigDword(Handle->Location, Dword, &value), KEL_SUCCESS);
        return value;
    }
    // Runs Do in a visit of the parent's device, where the VFs' registers live.
    void OnParent(const std::function<void(sim::SimDeviceVisit&)>& Do)
    {
        ASSERT_TRUE(sim::GemraVisitDevice(Session(), Device(FespoBus, 0), nullptr, Do));
    }
    uint32_t LastRequestWord(uint32_t Vf, uint32_t Word)
    {
        uint32_t value = 0;
        OnParent([&](sim::SimDeviceVisit& V) { value = sim::GemraVfLastRequestWord(V, Vf, Word); });
        return value;
    }
    static gemra_hw& Hw(KEL_ADAPTER_HANDLE Adapter) { return _KelGemrixGetInterface(Adapter)->Hardware; }

    std::vector<KEL_DEVICE_LOCATION> Locations;
    std::vector<KEL_ADAPTER_HANDLE> Vfs;
};

}  // namespace gemrixtest
