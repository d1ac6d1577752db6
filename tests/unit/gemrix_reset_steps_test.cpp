// Module 0's adapter and hardware resets on the simulated boards, as a caller reaches them:
// the chipset LAN's K1 and jumbo-frame steps after the restart, jarko's first revision and
// its interrupt-vector checks, the PHY the hardware reset identifies before it resets the
// MAC, and the packet-buffer split it programs unless the reset option keeps it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/device_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "tests/unit/gemrix_link_fixture.h"
#include "tests/unit/gemrix_log_capture.h"

namespace gemrix_reset_steps_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t OlderChipsetBus = 0x22;
constexpr uint8_t DrelBus = 0x19;
constexpr uint8_t JarkoBus = 0x1B;
constexpr uint8_t HemdozesmerBus = 0x2F;
constexpr uint32_t LinkInit = FullInit | 0x10000000;
constexpr uint32_t NvmAndFlash = GEMRIX_INIT_NVM | GEMRIX_INIT_FLASH;
constexpr KEL_DEBUG_MASK MaskHardware = 0x800;
constexpr uint32_t RegCtrlExt = 0x0018;
constexpr uint32_t CtrlExtJumbo = 1u << 12;
constexpr uint32_t RegInterconnect = 0x0034;  // register in bits 16-20, data in bits 0-15
constexpr uint8_t InterconnectK1Config = 7;
constexpr uint16_t K1Enable = 1u << 1;
constexpr uint32_t RegPacketBuffer = 0x1000;

class GemrixResetStepsTest : public GemrixLinkHostTest {
protected:
    static size_t Count(const LogCapture& Log, const std::string& Text)
    {
        return static_cast<size_t>(std::count_if(Log.Lines.begin(), Log.Lines.end(), [&](const std::string& Line) {
            return Line.find(Text) != std::string::npos;
        }));
    }
};

// After its restart, the reset turns K1 off on trub and trubo and the jumbo-frame
// workaround on from trubo to the newest chipset LANs, each with its line.
TEST_F(GemrixResetStepsTest, ChipsetLanK1AndJumboSteps)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t DeviceId;
        bool K1Off;
        bool Jumbo;
    };
    constexpr Case cases[] = {
        {"trub", OlderChipsetBus, 0x10EA, true, false},
        {"trubo", OlderChipsetBus, 0x1502, true, true},
        {"skel", OlderChipsetBus, 0x153A, false, true},
        {"drel", DrelBus, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartBoardAs(c.Bus, c.DeviceId);
        ASSERT_EQ(Initialize(c.Bus, 0, LinkInit), KEL_SUCCESS);
        if (c.K1Off) {
            const uint16_t config = Interconnect(c.Bus, InterconnectK1Config) | K1Enable;
            SetDeviceRegister(c.Bus, 0, RegInterconnect, uint32_t{InterconnectK1Config} << 16 | config);
            ASSERT_NE(Interconnect(c.Bus, InterconnectK1Config) & K1Enable, 0);
        }
        SetDeviceRegister(c.Bus, 0, RegCtrlExt, DeviceRegister(c.Bus, 0, RegCtrlExt) & ~CtrlExtJumbo);
        {
            LogCapture log;
            KelSetDebugMask(MaskHardware);
            ASSERT_EQ(KelResetAdapter(Handle), KEL_SUCCESS);
            EXPECT_EQ(log.Logged("ResetAdapter: Disabling K1"), c.K1Off);
            EXPECT_EQ(log.Logged("ResetAdapter: Trubo disabling Cruvosk"), c.Jumbo);
        }
        if (c.K1Off) {
            EXPECT_EQ(Interconnect(c.Bus, InterconnectK1Config) & K1Enable, 0);
        }
        EXPECT_EQ((DeviceRegister(c.Bus, 0, RegCtrlExt) & CtrlExtJumbo) != 0, c.Jumbo);
        Restart();
    }
}

// Jarko's first revision: bit 4 of 0x1514 set, bits 16-20 of queue 0's transmit and
// receive descriptor controls set to 2, and each interrupt-vector register that is not
// empty named; a later revision is left alone. (Opened without flags, the restart does not
// reset the MAC, so the registers keep what the test put there.)
TEST_F(GemrixResetStepsTest, JarkoFirstRevision)
{
    for (const uint8_t revision : {uint8_t{0}, uint8_t{3}}) {
        SCOPED_TRACE(int{revision});
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == JarkoBus) {
                    function.Gemra.Present = true;
                    function.Revision = revision;
                }
            }
        });
        ASSERT_EQ(Initialize(JarkoBus, 0, 0), KEL_SUCCESS);
        SetDeviceRegister(JarkoBus, 0, 0x1514, 0);
        SetDeviceRegister(JarkoBus, 0, 0x1700, 0x81);
        SetDeviceRegister(JarkoBus, 0, 0x1704, 0);
        SetDeviceRegister(JarkoBus, 0, 0x1740, 0x8000);
        SetDeviceRegister(JarkoBus, 0, 0xE028, 0x001F0101);
        SetDeviceRegister(JarkoBus, 0, 0xC028, 0x00000202);
        {
            LogCapture log;
            KelSetDebugMask(MaskHardware);
            ASSERT_EQ(KelResetAdapter(Handle), KEL_SUCCESS);
            EXPECT_EQ(log.Logged("[Qopu WO]  IVAR0 not set to 0"), revision == 0);
            EXPECT_FALSE(log.Logged("[Qopu WO]  IVAR1 not set to 0"));
            EXPECT_EQ(log.Logged("[Qopu WO]  MISC IVAR_MISC not set to 0"), revision == 0);
        }
        const bool first = revision == 0;
        EXPECT_EQ(DeviceRegister(JarkoBus, 0, 0x1514), first ? 0x10u : 0u);
        EXPECT_EQ(DeviceRegister(JarkoBus, 0, 0xE028), first ? 0x00020101u : 0x001F0101u);
        EXPECT_EQ(DeviceRegister(JarkoBus, 0, 0xC028), first ? 0x00020202u : 0x00000202u);
        Restart();
    }
}

// The hardware reset that the first start runs identifies a chipset LAN's PHY before it
// resets the MAC: the first try finds it (one line, no millisecond polls), and the PHY is
// known afterwards. Hemdozesmer's PHY is identified once too, with its type logged.
TEST_F(GemrixResetStepsTest, HardwareResetIdentifiesThePhy)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        const char* Line;
        size_t Lines;
        uint32_t PhyId;
    };
    constexpr Case cases[] = {
        {"drel", DrelBus, "Trub Phy not detected, detect try #", 1, 0x01540090},
        {"hemdozesmer", HemdozesmerBus, "Ending kolvar-burvano PHY detection, phy type = ", 1, 0x01410CA0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartBoardAs(c.Bus, 0);
        ASSERT_EQ(Initialize(c.Bus, 0, NvmAndFlash), KEL_SUCCESS);
        const uint64_t start = KelGetTimeNanoseconds();
        {
            LogCapture log;
            KelSetDebugMask(MaskHardware);
            ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
            EXPECT_EQ(Count(log, c.Line), c.Lines);
            EXPECT_FALSE(log.Logged("detect try #1"));
        }
        // Stop's half second and the reset's waits, not a thousand polls on top.
        EXPECT_LT((KelGetTimeNanoseconds() - start) / 1000000, 900u);
        uint32_t id = 0;
        EXPECT_EQ(KelGetPhyId(Handle, &id), KEL_SUCCESS);
        EXPECT_EQ(id, c.PhyId);
        EXPECT_NE(KelGetPhyAddress(Handle), 0xFFFFFFFFu);
        Restart();
    }
}

// The hardware reset programs the packet-buffer split of the MAC code (19 KB of receive
// buffer on drel) while the reset option is 0; otherwise the split stays as the MAC reset
// left it.
TEST_F(GemrixResetStepsTest, PacketBufferSplitUnlessTheResetOptionKeepsIt)
{
    for (const uint32_t option : {0u, 1u}) {
        SCOPED_TRACE(option);
        StartBoardAs(DrelBus, 0);
        ASSERT_EQ(Initialize(DrelBus, 0, NvmAndFlash), KEL_SUCCESS);
        KelSetResetOption(Handle, option);
        ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        EXPECT_EQ((DeviceRegister(DrelBus, 0, RegPacketBuffer) & 0xFFFF) == 19, option == 0);
        Restart();
    }
}

// The transmit-control set-up (nothing in the library calls it) by generation: bit 22 of
// the first descriptor control, bits 27-30 of the first arbitration control cleared, and
// each generation's own bits; bit 28 of the second arbitration control follows the
// transmit control's bit 28 where the generation sets it. Other MAC codes are left alone.
TEST_F(GemrixResetStepsTest, TransmitControlByGeneration)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t DeviceId;
        bool TctlBit28;
        uint32_t Txdctl0, Tarc0, Txdctl1, Tarc1, CtrlExt, Ctrl;
    };
    constexpr uint32_t Bit22 = 1u << 22;
    constexpr Case cases[] = {
        {"dapro", 0x30, 0, true, Bit22, 0x03A00000, Bit22, 0x07000000, 1u << 23, 1u << 29},
        {"dapro without tctl bit 28", 0x30, 0, false, Bit22, 0x03A00000, Bit22, 0x17000000, 1u << 23, 1u << 29},
        {"dasol", 0x21, 0, false, Bit22, 0, 0, 0, Bit22, 0},
        {"hemdozesmer", HemdozesmerBus, 0, false, Bit22 | 1u << 14, 0, Bit22, 1u << 28, 1u << 23, 1u << 29},
        {"velda", OlderChipsetBus, 0x10C5, true, Bit22, 0x05800000, Bit22, 0x05000000, 1u << 23 | Bit22, 1u << 29},
        {"fespo", FespoBus, 0, false, 0, 0x78000000, 0, 0, 1u << 23, 1u << 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartBoardAs(c.Bus, c.DeviceId);
        ASSERT_EQ(Initialize(c.Bus, 0, 0), KEL_SUCCESS);
        const auto set = [&](uint32_t Offset, uint32_t Value) { SetDeviceRegister(c.Bus, 0, Offset, Value); };
        set(0x0400, c.TctlBit28 ? 1u << 28 : 0);
        set(0x3828, 0);
        set(0x3840, 0x78000000);
        set(0x3928, 0);
        set(0x3940, 0);
        set(0x0018, 1u << 23);
        set(0x0000, 1u << 29);
        _KelGemrixSetupTransmitControl(Handle);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, 0x3828), c.Txdctl0);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, 0x3840), c.Tarc0);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, 0x3928), c.Txdctl1);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, 0x3940), c.Tarc1);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, 0x0018) & (3u << 22), c.CtrlExt);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, 0x0000) & (1u << 29), c.Ctrl);
        Restart();
    }
}

}  // namespace
}  // namespace gemrix_reset_steps_test
