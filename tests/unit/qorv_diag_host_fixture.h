// Nodes of the diag host's adapters, opened in diagnostic-driver mode as a caller of the
// diagnostic entry points opens them, and released with their packet builders at the end.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "tests/unit/sim_adapter_fixture.h"
#include "vemb/src/vembapi.h"

namespace qorvdiagtest {

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t AllInitFlags = 0xE0000000;

// The diag host's adapters by bus.
constexpr uint8_t UvoBus = 0x3b;
constexpr uint8_t Bus1589 = 0x68;
constexpr uint8_t Bus158A = 0x6a;
constexpr uint8_t Bus1572 = 0x70;
constexpr uint8_t Bus37D1 = 0x72;
constexpr uint8_t Bus0DD2 = 0x74;

class QorvDiagHostTest : public simtest::SimAdapterTest {
protected:
    void StartDiag(const std::function<void(sim::SimHost&)>& Change = {})
    {
        StartHost(DiagnosticOsFlags, Change, "diag");
    }
    void TearDown() override
    {
        CloseAll();
        SimAdapterTest::TearDown();
    }
    void CloseAll()
    {
        for (auto& node : Nodes) {
            VembReleaseAdapter(node.get());
            KEL_FREE(node->PacketBuilder);
            node->PacketBuilder = nullptr;
        }
        Nodes.clear();
    }
    // A node of the port with the init flags; null (and a failure) when it does not open.
    VEMB_ADAPTER_NODE* Open(uint8_t Bus, uint8_t Function = 0, uint32_t InitFlags = AllInitFlags)
    {
        KEL_DEVICE_LOCATION location{};
        EXPECT_TRUE(qorvtest::ScanForFunction(Bus, Function, &location));
        auto node = std::make_unique<VEMB_ADAPTER_NODE>();
        const KEL_STATUS status = VembInitializeAdapterNode(location, nullptr, 1, InitFlags, node.get());
        EXPECT_EQ(status, KEL_SUCCESS) << std::hex << unsigned{Bus};
        if (status != KEL_SUCCESS) {
            return nullptr;
        }
        Nodes.push_back(std::move(node));
        return Nodes.back().get();
    }
    std::vector<std::unique_ptr<VEMB_ADAPTER_NODE>> Nodes;
};

}  // namespace qorvdiagtest
