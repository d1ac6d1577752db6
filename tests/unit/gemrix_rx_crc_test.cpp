// Module 0's receive-status word for frames the wire spoiled, on each descriptor form: a
// frame that arrives with a bad CRC carries the CRC class (0x02), the class the diagnostic
// engines stop on, and nothing else; a frame with a changed byte but a good CRC carries no
// error class at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelregisters.h"
#include "sim/gemra/gemra_hardware_lan.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_rx_crc_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t VeldaBus = 0x19;
constexpr uint32_t EndOfPacket = 1;
constexpr uint32_t CrcClass = 0x02;
constexpr uint32_t ChangedByte = 20;

class GemrixRxCrcTest : public GemrixHostTest {
protected:
    // Port 0 of the board started with Type descriptors both ways, its frames looped back
    // at the MAC and bad packets kept, so a frame with a bad CRC reaches the ring.
    void Bring(uint8_t Bus, uint32_t Type)
    {
        ASSERT_EQ(Initialize(Bus, 0, FullInit), KEL_SUCCESS);
        ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        ASSERT_EQ(KelSetRxDescriptorType(Handle, Type), KEL_SUCCESS);
        ASSERT_EQ(KelSetTxDescriptorType(Handle, Type), KEL_SUCCESS);
        ASSERT_EQ(KelSetTransmitUnit(Handle, true), KEL_SUCCESS);
        ASSERT_EQ(KelSetReceiveUnit(Handle, true), KEL_SUCCESS);
        uint32_t control = 0;
        ASSERT_EQ(KelReadMacRegister32(Handle, sim::GEMRA_RCTL, &control), KEL_SUCCESS);
        ASSERT_EQ(KelWriteMacRegister32(Handle, sim::GEMRA_RCTL, control | 1u << sim::GEMRA_RCTL_LOOPBACK_SHIFT),
                  KEL_SUCCESS);
        ASSERT_EQ(KelSetStoreBadPackets(Handle, true), KEL_SUCCESS);
    }
    sim::SimWireKnobs& Wire(uint8_t Bus)
    {
        for (sim::SimFunction& function : Session().Host.Functions) {
            if (function.Bus == Bus && function.Function == 0) {
                return function.Wire;
            }
        }
        throw std::logic_error("no port on that bus");
    }
};

std::vector<uint8_t> Frame(uint8_t Fill)
{
    std::vector<uint8_t> frame(128);
    for (size_t i = 0; i < frame.size(); i++) {
        frame[i] = static_cast<uint8_t>(Fill + i);
    }
    std::fill_n(frame.begin(), 6, 0xFF);  // broadcast
    frame[12] = 0x88;
    frame[13] = 0xB5;
    return frame;
}

TEST_F(GemrixRxCrcTest, BadCrcGivesTheCrcClassOnEveryDescriptorForm)
{
    struct Board {
        const char* Name;
        uint8_t Bus;
        uint32_t Type;
    };
    const Board boards[] = {
        {"fespo advanced", FespoBus, 1}, {"fetru advanced", FetruBus, 1}, {"drel extended", VeldaBus, 1},
        {"fespo legacy", FespoBus, 0},   {"fetru legacy", FetruBus, 0},
    };
    StartHost(DiagnosticOsFlags);
    for (const Board& b : boards) {
        SCOPED_TRACE(b.Name);
        Bring(b.Bus, b.Type);
        KEL_STATUS status = 0;
        uint32_t flags = 0;

        Session().Host.Faults.WireBadCrcFrames = 1;
        const std::vector<uint8_t> spoiled = Frame(7);
        ASSERT_EQ(KelTransmitData(Handle, spoiled.data(), static_cast<uint32_t>(spoiled.size()), nullptr), KEL_SUCCESS);
        EXPECT_EQ(Receive(Handle, &status, &flags), spoiled);
        EXPECT_EQ(status, KEL_SUCCESS);
        EXPECT_EQ(flags, EndOfPacket | CrcClass);

        Wire(b.Bus).CorruptFrame = 1;
        Wire(b.Bus).CorruptByte = ChangedByte;
        std::vector<uint8_t> changed = Frame(9);
        ASSERT_EQ(KelTransmitData(Handle, changed.data(), static_cast<uint32_t>(changed.size()), nullptr), KEL_SUCCESS);
        changed[ChangedByte] = static_cast<uint8_t>(~changed[ChangedByte]);
        EXPECT_EQ(Receive(Handle, &status, &flags), changed);
        EXPECT_EQ(flags, EndOfPacket) << "a good CRC: no error class, only the bytes tell";
        Release();
    }
}

}  // namespace
}  // namespace gemrix_rx_crc_test
