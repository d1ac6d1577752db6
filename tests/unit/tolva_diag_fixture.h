// The fixture of the module-3 diagnostic tests: the mixed host's module-3 ports of every
// generation brought up over the diagnostic driver as adapter-list nodes, as a caller does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_knobs.h"
#include "tests/unit/diag_node_fixture.h"
#include "vemb/src/tolva_d.h"
#include "vemb/src/vembtests.h"

namespace tolvadiag {


constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t F31 = 0x80000000;
constexpr uint32_t F30 = 0x40000000;
constexpr uint32_t F29 = 0x20000000;

struct Port {
    const char* Name;
    uint8_t Bus;
    uint8_t Device;
    uint64_t Mac;
};
// The mixed host's module-3 ports, one of each generation.
constexpr Port Pavek{"pavek", 0x20, 0, KEL_TOLVA_MAC_PAVEK};
constexpr Port Pavil{"pavil", 0x12, 0, KEL_TOLVA_MAC_PAVIL};
constexpr Port Pemra{"Pemra", 0x13, 0, KEL_TOLVA_MAC_PEMRA};
constexpr Port Penko{"Penko", 0x1E, 0, KEL_TOLVA_MAC_PENKO};
constexpr Port PenkoEmX{"PenkoEM X", 0x1F, 0, KEL_TOLVA_MAC_PENKOEM_X};
constexpr Port PenkoEmA{"PenkoEM A", 0x1F, 1, KEL_TOLVA_MAC_PENKOEM_A};
constexpr Port Pesvo{"Pesvo", 0x18, 0, KEL_TOLVA_MAC_PESVO};
constexpr Port EveryGeneration[] = {Pavek, Pavil, Pemra, Penko, PenkoEmX, PenkoEmA, Pesvo};

class TolvaDiagTest : public simtest::DiagNodeTest {
protected:
    void TearDown() override
    {
        sim::SetTolvaRegisterTap(nullptr);
        sim::ClearTolvaKnobs();
        DiagNodeTest::TearDown();
    }
    // Releases the nodes and stops the host, so that a test may start another.
    void Close()
    {
        CloseNodes();
        StopHost();
    }
    static bool Find(const Port& At, KEL_DEVICE_LOCATION* Location)
    {
        std::array<KEL_DEVICE_LOCATION, 64> scanned{};
        uint32_t count = static_cast<uint32_t>(scanned.size());
        if (KelScanPciBus(scanned.data(), &count) != KEL_SUCCESS) {
            return false;
        }
        for (uint32_t index = 0; index < count; index++) {
            if (scanned[index].Bus == At.Bus && KelLocationDevice(scanned[index]) == At.Device &&
                KelLocationFunction(scanned[index]) == 0) {
                *Location = scanned[index];
                return true;
            }
        }
        return false;
    }
    VEMB_ADAPTER_NODE* Open(const Port& At, uint32_t Flags)
    {
        KEL_DEVICE_LOCATION location{};
        EXPECT_TRUE(Find(At, &location)) << At.Name;
        // The node carries the function's device information, as the adapter list's nodes do.
        KEL_DEVICE device{};
        EXPECT_EQ(KelGetDeviceInformation(location, &device), KEL_SUCCESS) << At.Name;
        VEMB_ADAPTER_NODE* node = OpenNodeAt(location, Flags, nullptr, &device);
        if (node != nullptr) {
            EXPECT_EQ(KelGetMacType(node->AdapterHandle), At.Mac) << At.Name;
        }
        return node;
    }
    // The first virtual function of Parent (pavil's SR-IOV), opened as a node of its own.
    VEMB_ADAPTER_NODE* OpenVf(VEMB_ADAPTER_NODE* Parent, uint32_t Flags)
    {
        std::array<KEL_DEVICE_LOCATION, 2> locations{};
        uint32_t count = static_cast<uint32_t>(locations.size());
        EXPECT_EQ(KelEnableVirtualDevices(Parent->AdapterHandle, count, 1), KEL_SUCCESS);
        EXPECT_EQ(KelGetVirtualFunctionList(Parent->AdapterHandle, locations.data(), &count), KEL_SUCCESS);
        VEMB_ADAPTER_NODE* node = count != 0 ? OpenNodeAt(locations[0], Flags) : nullptr;
        if (node != nullptr) {
            EXPECT_EQ(KelGetMacType(node->AdapterHandle), KEL_TOLVA_MAC_VF);
        }
        return node;
    }
    static std::vector<uint32_t> Supported(VEMB_ADAPTER_NODE* Node)
    {
        std::vector<uint32_t> ids(VEMB_TEST_ID_COUNT + 1);
        uint32_t count = VEMB_TEST_ID_COUNT;
        EXPECT_EQ(_VembTolvaGetSupportedTests(Node, &count, ids.data(), 0, 0), KEL_SUCCESS);
        ids.resize(count);
        return ids;
    }
    const sim::SimFunction& Function(const Port& At)
    {
        return *Session().Host.FindFunction(0, At.Bus, At.Device, 0);
    }
    // The packet buffer the tests walk, cut to Bytes in each part to keep the run short.
    static void ShrinkPacketBuffer(VEMB_ADAPTER_NODE* Node, uint32_t Bytes)
    {
        KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Node->AdapterHandle);
        ASSERT_NE(context, nullptr);
        context->KEL_TOLVA_TX_PACKET_BUFFER_SIZE = Bytes;
        context->KEL_TOLVA_RX_PACKET_BUFFER_SIZE = Bytes;
    }
};

template <typename Edit>
void Change(sim::SimHost& Host, const Port& At, Edit&& Do)
{
    for (sim::SimFunction& function : Host.Functions) {
        if (function.Bus == At.Bus && function.Device == At.Device && function.Function == 0) {
            Do(function);
        }
    }
}

inline bool Has(const std::vector<uint32_t>& Ids, uint32_t Id) { return std::find(Ids.begin(), Ids.end(), Id) != Ids.end(); }

}  // namespace tolvadiag
