// The fixture of the tests that open adapter-list nodes of a simulated host, as a caller of
// the diagnostic entry points does, and release them with their packet builders at the end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "tests/unit/sim_adapter_fixture.h"
#include "vemb/src/vembapi.h"

namespace simtest {

class DiagNodeTest : public SimAdapterTest {
protected:
    void TearDown() override
    {
        CloseNodes();
        SimAdapterTest::TearDown();
    }
    // Releases the opened nodes, so that a test may start another host.
    void CloseNodes()
    {
        for (auto& node : Nodes) {
            VembReleaseAdapter(node.get());
            KEL_FREE(node->PacketBuilder);
            node->PacketBuilder = nullptr;
        }
        Nodes.clear();
    }
    // The node of the function at Location (with its PCI header when given, as the adapter
    // list's nodes have it); its status goes to *Status when asked for, else anything but
    // success fails the test. Null unless it came up.
    VEMB_ADAPTER_NODE* OpenNodeAt(const KEL_DEVICE_LOCATION& Location, uint32_t InitFlags, KEL_STATUS* Status = nullptr,
                                  const void* PciHeader = nullptr)
    {
        auto node = std::make_unique<VEMB_ADAPTER_NODE>();
        const KEL_STATUS status = VembInitializeAdapterNode(Location, PciHeader, 1, InitFlags, node.get());
        if (Status != nullptr) {
            *Status = status;
        } else {
            EXPECT_EQ(status, KEL_SUCCESS) << std::hex << unsigned{Location.Bus} << ":" << unsigned{Location.DeviceFunction};
        }
        if (status != KEL_SUCCESS) {
            return nullptr;
        }
        Nodes.push_back(std::move(node));
        return Nodes.back().get();
    }
    VEMB_ADAPTER_NODE* OpenNode(uint8_t Bus, uint8_t Function, uint32_t InitFlags, KEL_STATUS* Status = nullptr)
    {
        KEL_DEVICE_LOCATION location{};
        EXPECT_TRUE(qorvtest::ScanForFunction(Bus, Function, &location)) << std::hex << unsigned{Bus};
        return OpenNodeAt(location, InitFlags, Status);
    }

    std::vector<std::unique_ptr<VEMB_ADAPTER_NODE>> Nodes;
};

}  // namespace simtest
