// Module 3's small adapter services on the simulated ports of every generation, through
// the public dispatchers: the flow-control timer halves of the current transmit queue,
// the fuse word in both layouts, the MSI-X vector mask, the packet-context record with
// its changed flag, the EEPROM words the image tools treat apart, and the DCB mode.
#include <gtest/gtest.h>

#include <cstring>

#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelslotrecords.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_small_slots_test {
namespace {

using namespace tolvatest;

constexpr uint8_t PavekBus = 0x20;
constexpr uint8_t PenkoBus = 0x1E;
constexpr uint8_t PenkoEmBus = 0x1F;
constexpr uint8_t PesvoBus = 0x18;
constexpr KEL_STATUS NotImplemented = 0xC86A0003;

struct Generation {
    const char* Name;
    uint8_t Bus;
};
constexpr Generation Generations[] = {{"pavek", PavekBus}, {"pavil", PavilBus},     {"Pemra", PemraBus},
                                      {"Penko", PenkoBus}, {"PenkoEM", PenkoEmBus}, {"Pesvo", PesvoBus}};

class TolvaSmallSlotsTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
    }
};

// Two queues share a register, the odd one in the high half: setting one queue's timer
// replaces its half (a lower value too) and keeps its partner's.
TEST_F(TolvaSmallSlotsTest, FlowControlTimerHalvesOfTheCurrentQueue)
{
    struct Case {
        uint32_t Queue;
        uint32_t Register;
        bool High;
    };
    constexpr Case cases[] = {{0, 0x3200, false}, {1, 0x3200, true}, {2, 0x3204, false}, {5, 0x3208, true}};
    for (const Generation& g : Generations) {
        SCOPED_TRACE(g.Name);
        ASSERT_EQ(Initialize(g.Bus, 0, 0), KEL_SUCCESS);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Queue);
            ASSERT_EQ(KelSetCurrentTxQueue(Handle, c.Queue), KEL_SUCCESS);
            SetDeviceRegister(g.Bus, c.Register, 0x5A5AA5A5);
            const uint32_t shift = c.High ? 16 : 0;
            const uint32_t partner = 0x5A5AA5A5u & ~(0xFFFFu << shift);
            uint32_t value = 0;
            ASSERT_EQ(KelGetFlowControlTimerValue(Handle, &value), KEL_SUCCESS);
            EXPECT_EQ(value, c.High ? 0x5A5Au : 0xA5A5u);
            ASSERT_EQ(KelSetFlowControlTimerValue(Handle, 0x12345), KEL_SUCCESS);
            EXPECT_EQ(DeviceRegister(g.Bus, c.Register), partner | 0x2345u << shift);
            ASSERT_EQ(KelSetFlowControlTimerValue(Handle, 0x0011), KEL_SUCCESS);
            EXPECT_EQ(DeviceRegister(g.Bus, c.Register), partner | 0x0011u << shift) << "a lower value replaces";
            ASSERT_EQ(KelGetFlowControlTimerValue(Handle, &value), KEL_SUCCESS);
            EXPECT_EQ(value, 0x0011u);
        }
        EXPECT_EQ(KelGetFlowControlTimerValue(Handle, nullptr), 1u);
        Release();
    }
}

// The later generations' layout: 6-bit fields with a flag bit below each, a 5-bit and a
// 26-bit field and the top flag, each field reversed within its width; the bits 2-5
// field decides validity (6..12 after reversal).
TEST_F(TolvaSmallSlotsTest, FuseWordOfTheLaterGenerations)
{
    for (const Generation& g : Generations) {
        if (g.Bus == PavekBus) {
            continue;
        }
        SCOPED_TRACE(g.Name);
        ASSERT_EQ(Initialize(g.Bus, 0, 0), KEL_SUCCESS);
        // bits 0-1 = 01, 2-5 = 0011, 6-11 = 000001, 12 = 1, 13-18 = 3, 19 = 0, 20-25 = 1,
        // 26-30 = 1, 31-56 = 1, 63 = 1
        SetDeviceRegister(g.Bus, 0x1603C, 0x8410704D);
        SetDeviceRegister(g.Bus, 0x16040, 0x80000000);
        KEL_MANUFACTURING_INFO info{};
        ASSERT_EQ(KelGetChipFuseInfo(Handle, &info), KEL_SUCCESS);
        EXPECT_EQ(info.Valid, 1);
        EXPECT_EQ(info.Raw, 0x800000008410704Dull);
        EXPECT_EQ(info.Bits0To1, 2);
        EXPECT_EQ(info.Bits2To5, 12);
        EXPECT_EQ(info.Bits6To11, 32);
        EXPECT_EQ(info.Bits36To42, 48);
        EXPECT_EQ(info.Bits36To42Flag, 1);
        EXPECT_EQ(info.Bits43To49, 32);
        EXPECT_EQ(info.Bits43To49Flag, 0);
        EXPECT_EQ(info.Bits12To21, 16);
        EXPECT_EQ(info.Bits22To35High, 1u << 25);
        EXPECT_EQ(info.Bit50, 1);

        struct Field {
            uint32_t Bits2To5;  // as the register holds them
            uint8_t Decoded;
            bool Valid;
        };
        constexpr Field fields[] = {{0x0, 0, false}, {0x6, 6, true}, {0xA, 5, false}, {0xB, 13, false}};
        for (const Field& f : fields) {
            SCOPED_TRACE(f.Bits2To5);
            SetDeviceRegister(g.Bus, 0x1603C, 0x1 | f.Bits2To5 << 2);
            EXPECT_EQ(KelGetChipFuseInfo(Handle, &info), f.Valid ? KEL_SUCCESS : NotImplemented);
            EXPECT_EQ(info.Bits2To5, f.Decoded);
            EXPECT_EQ(info.Valid, f.Valid ? 1 : 0);
        }
        SetDeviceRegister(g.Bus, 0x1603C, 0);
        SetDeviceRegister(g.Bus, 0x16040, 0);
        info.Bits0To1 = 0xEE;
        EXPECT_EQ(KelGetChipFuseInfo(Handle, &info), NotImplemented) << "no fuse word";
        EXPECT_EQ(info.Bits0To1, 0xEE) << "the record is left alone";
        EXPECT_EQ(KelGetChipFuseInfo(Handle, nullptr), 1u);
        Release();
    }
}

// The first generation keeps the older layout in other registers.
TEST_F(TolvaSmallSlotsTest, FuseWordOfTheFirstGeneration)
{
    ASSERT_EQ(Initialize(PavekBus, 0, 0), KEL_SUCCESS);
    SetDeviceRegister(PavekBus, 0x1603C, 0x8410704D);
    KEL_MANUFACTURING_INFO info{};
    EXPECT_EQ(KelGetChipFuseInfo(Handle, &info), NotImplemented) << "the later generations' registers";
    // bits 0-1 = 01, 2-5 = 0011, 6-11 = 000001, 12-21 = 3, 22-35 = 1, 36-42 = 1, 43-49 = 64, 50 = 1
    SetDeviceRegister(PavekBus, 0x16004, 0x0040304D);
    SetDeviceRegister(PavekBus, 0x16008, 0x00060010);
    ASSERT_EQ(KelGetChipFuseInfo(Handle, &info), KEL_SUCCESS);
    EXPECT_EQ(info.Raw, 0x000600100040304Dull);
    EXPECT_EQ(info.Bits2To5, 12);
    EXPECT_EQ(info.Bits12To21, 768);
    EXPECT_EQ(info.Bits22To35High, 0x200u);
    EXPECT_EQ(info.Bits36To42Flag, 1);
    EXPECT_EQ(info.Bits43To49, 1);
    EXPECT_EQ(info.Bit50, 1);
    SetDeviceRegister(PavekBus, 0x16004, 0x1);
    SetDeviceRegister(PavekBus, 0x16008, 0);
    EXPECT_EQ(KelGetChipFuseInfo(Handle, &info), NotImplemented);
    EXPECT_EQ(info.Valid, 0);
}

// The constant and table answers, the same on every generation.
TEST_F(TolvaSmallSlotsTest, VectorMaskAndSpecialEepromWords)
{
    for (const Generation& g : Generations) {
        SCOPED_TRACE(g.Name);
        ASSERT_EQ(Initialize(g.Bus, 0, 0), KEL_SUCCESS);
        EXPECT_EQ(KelGetMsixVectorMask(Handle, 0), 0xFFFFu);
        for (uint32_t word = 0; word < 64; word++) {
            EXPECT_EQ(KelIsSpecialEepromWord(Handle, word), (word >= 3 && word <= 15) || word == 43) << word;
        }
        EXPECT_FALSE(KelIsSpecialEepromWord(Handle, 0x10003));
        Release();
    }
}

// The stored record follows each update; only a change outside the per-frame fields
// (layer flags, payload length, the changed byte) raises the changed byte.
TEST_F(TolvaSmallSlotsTest, PacketContextChangedFlag)
{
    for (const Generation& g : {Generations[0], Generations[3]}) {
        SCOPED_TRACE(g.Name);
        ASSERT_EQ(Initialize(g.Bus, 0, 0), KEL_SUCCESS);
        KEL_PACKET_CONTEXT_INFO context{};
        context.MacHeaderLength = 14;
        context.IpHeaderLength = 20;
        context.SegmentSize = 1448;
        ASSERT_EQ(KelUpdatePacketContextInfo(Handle, &context), KEL_SUCCESS);
        struct Step {
            const char* Name;
            void (*Change)(KEL_PACKET_CONTEXT_INFO&);
            uint8_t Changed;
        };
        const Step steps[] = {
            {"same record", [](KEL_PACKET_CONTEXT_INFO&) {}, 0},
            {"layer flags", [](KEL_PACKET_CONTEXT_INFO& C) { C.Flags = 0x0013; }, 0},
            {"payload length", [](KEL_PACKET_CONTEXT_INFO& C) { C.PayloadLength = 900; }, 0},
            {"header length", [](KEL_PACKET_CONTEXT_INFO& C) { C.MacHeaderLength = 18; }, 1},
            {"segment size", [](KEL_PACKET_CONTEXT_INFO& C) { C.SegmentSize = 536; }, 1},
            {"tunnel header", [](KEL_PACKET_CONTEXT_INFO& C) { C.TunnelHeaderLength = 8; }, 1},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.Name);
            KEL_PACKET_CONTEXT_INFO next = context;
            s.Change(next);
            next.Changed = 0;
            ASSERT_EQ(KelUpdatePacketContextInfo(Handle, &next), KEL_SUCCESS);
            KEL_PACKET_CONTEXT_INFO stored{};
            ASSERT_EQ(KelGetTransmitOffloadSettings(Handle, &stored), KEL_SUCCESS);
            EXPECT_EQ(stored.Changed, s.Changed);
            stored.Changed = 0;
            EXPECT_EQ(std::memcmp(&stored, &next, sizeof(next)), 0) << "the record replaces the stored one";
            context = next;
        }
        EXPECT_EQ(KelUpdatePacketContextInfo(Handle, nullptr), 1u);
        Release();
    }
}

// DCB gives the eight classes their queues: on the way in the last class's queues stay
// current, the class controls and (after the first generation) the user-priority maps are
// set; on the way out they are cleared and queue 0 is current again. The class count comes
// back through the settings argument, and the library switches the DCB offload with it.
TEST_F(TolvaSmallSlotsTest, DcbModeGivesEachClassItsQueues)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint32_t LastTx, LastRx;
        uint32_t OffRegister, OffBit;  // set outside DCB
        uint32_t OnRegister, OnBits;   // set in DCB
        bool PriorityMaps;
    };
    constexpr uint32_t map = 0xFAC688;  // user priority n to class n, three bits each
    const Case cases[] = {
        {"pavek", PavekBus, 28, 56, 0x3D00, 1u << 6, 0x50A0, 1u << 31, false},
        {"pavil", PavilBus, 120, 112, 0x2430, 1u << 6, 0x5818, 0x2, true},
        {"Penko", PenkoBus, 120, 112, 0x2430, 1u << 6, 0x8120, 0xD, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Initialize(c.Bus, 0, 0), KEL_SUCCESS);
        uint32_t classes = 0;
        ASSERT_EQ(KelSetDcbMode(Handle, true, &classes), KEL_SUCCESS);
        EXPECT_EQ(classes, 8u);
        EXPECT_EQ(KelGetCurrentTxQueue(Handle), c.LastTx);
        EXPECT_EQ(KelGetCurrentRxQueue(Handle), c.LastRx);
        EXPECT_EQ(DeviceRegister(c.Bus, c.OffRegister) & c.OffBit, 0u);
        EXPECT_EQ(DeviceRegister(c.Bus, c.OnRegister) & c.OnBits, c.OnBits);
        if (c.PriorityMaps) {
            EXPECT_EQ(DeviceRegister(c.Bus, 0x3020), map);
            EXPECT_EQ(DeviceRegister(c.Bus, 0xC800), map);
        }
        classes = 0;
        ASSERT_EQ(KelSetDcbMode(Handle, false, &classes), KEL_SUCCESS);
        EXPECT_EQ(classes, 8u);
        EXPECT_EQ(KelGetCurrentTxQueue(Handle), 0u);
        EXPECT_EQ(KelGetCurrentRxQueue(Handle), 0u);
        EXPECT_EQ(DeviceRegister(c.Bus, c.OffRegister) & c.OffBit, c.OffBit);
        if (c.PriorityMaps) {
            EXPECT_EQ(DeviceRegister(c.Bus, 0x3020), 0u);
            EXPECT_EQ(DeviceRegister(c.Bus, 0xC800), 0u);
        } else {
            EXPECT_EQ(DeviceRegister(c.Bus, c.OnRegister) & c.OnBits, 0u);
        }
        EXPECT_EQ(KelSetDcbMode(Handle, true, nullptr), 1u);
        Release();
    }
}

}  // namespace
}  // namespace tolva_small_slots_test
