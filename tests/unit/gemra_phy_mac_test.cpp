// The `gemra` PHY schemes and the generic MAC routines on a registered adapter whose
// register slots are a small fake device: an MDI bus with PHYs at every address that logs
// each transaction, the mPHY control register and plain registers for the rest; waits run
// on the simulated host's virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_phy_link.h"
#include "kel/src/device_i.h"
#include "tests/unit/kel_front_end_fixture.h"
#include "tests/unit/sim_test_host.h"

namespace gemra_phy_mac_test {
namespace {

// One MDIC word carries a whole PHY transaction: data in bits 0-15, register in bits 16-20, PHY
// address in bits 21-25, and the operation in bit 26 or 27. A read of register 4 at address 1 is 1
// << 21 | 4 << 16 | MDIC_READ = 0x08240000.
constexpr uint32_t MDIC = 0x0020;
constexpr uint32_t MDIC_WRITE = 1u << 26;
constexpr uint32_t MDIC_READ = 1u << 27;
constexpr uint32_t MDIC_READY = 1u << 28;
constexpr uint32_t MPHY_CTRL = 0x0024;
constexpr uint32_t MPHY_DATA = 0x0E10;

// One logged PHY transaction. The defaulted comparison lets a test match the whole log against an
// expected vector, so order and count are checked along with the contents.
struct Mdi {
    uint32_t Address;
    uint32_t Register;
    bool Write;
    uint16_t Value;
    bool operator==(const Mdi&) const = default;
};
// A read is logged with value 0 whatever the PHY returned, so the expected logs pin where a read
// went and not what it delivered.
Mdi R(uint32_t Address, uint32_t Register) { return {Address, Register, false, 0}; }
Mdi W(uint32_t Address, uint32_t Register, uint16_t Value) { return {Address, Register, true, Value}; }

// googletest finds this by argument-dependent lookup and prints a mismatch as W(1,31,0) and not as
// raw bytes.
void PrintTo(const Mdi& m, std::ostream* os)
{
    *os << (m.Write ? "W(" : "R(") << m.Address << "," << m.Register << "," << m.Value << ")";
}

struct FakeDevice {
    // Registers are looked up with operator[], so one that no test has set reads as 0. There is a
    // single flat set per address: page selects are logged but do not switch banks.
    std::map<std::pair<uint32_t, uint32_t>, uint16_t> Phy;  // (address, register)
    std::map<uint32_t, uint32_t> Registers;
    std::vector<std::pair<uint32_t, uint32_t>> Writes;  // every register write but MDIC
    std::vector<Mdi> Log;
    uint32_t Mdic = 0;
    bool WrongRegister = false;  // the reply names another PHY register
};
// The register slots are plain function pointers and ignore their adapter handle, so they reach
// the fake through this global. It is valid only between SetUp and TearDown.
FakeDevice* Device = nullptr;

KEL_STATUS Read32(KEL_ADAPTER_HANDLE, uint32_t Offset, uint32_t* Value)
{
    *Value = Offset == MDIC ? Device->Mdic : Device->Registers[Offset];
    return KEL_SUCCESS;
}

// A write to MDIC runs the transaction at once and leaves the reply for the next Read32 of that
// register; any other offset is plain storage.
KEL_STATUS Write32(KEL_ADAPTER_HANDLE, uint32_t Offset, uint32_t Value)
{
    // MDIC traffic goes to Log and the rest to Writes, so a test can assert that no MAC register
    // was written without PHY accesses getting in the way.
    if (Offset != MDIC) {
        Device->Registers[Offset] = Value;
        Device->Writes.emplace_back(Offset, Value);
        return KEL_SUCCESS;
    }
    const uint32_t address = (Value >> 21) & 0x1F;
    const uint32_t reg = (Value >> 16) & 0x1F;
    uint16_t data = static_cast<uint16_t>(Value);
    if ((Value & MDIC_READ) != 0) {
        data = Device->Phy[{address, reg}];
        Device->Log.push_back(R(address, reg));
    } else if ((Value & MDIC_WRITE) != 0) {
        Device->Phy[{address, reg}] = data;
        Device->Log.push_back(W(address, reg, data));
    }
    // The mask keeps the false register number within its five bits: 31 becomes 0 and does not
    // spill into the address field.
    const uint32_t replied = Device->WrongRegister ? (reg + 1) & 0x1F : reg;
    // The reply keeps the address and operation bits and replaces the register and data fields.
    // Ready is set immediately, so 0x08240000 with a stored value of 0x1234 answers 0x18241234.
    Device->Mdic = (Value & ~(0x1Fu << 16 | 0xFFFFu)) | replied << 16 | MDIC_READY | data;
    return KEL_SUCCESS;
}

// Counts semaphore acquisitions. It is a global because the ops slot takes a bare function, and
// SetUp clears it so that counts do not carry over between tests.
uint32_t Acquired = 0;
int32_t CountingAcquire(gemra_hw*)
{
    Acquired++;
    return GEMRA_SUCCESS;
}
void NoRelease(gemra_hw*) {}

// Builds a gemra_hw whose register accesses end in Fake. The order in SetUp matters: the host and
// the fake come first, then the generic ops, then the test's own overrides.
class GemraPhyMacTest : public simtest::SimHostTest {
protected:
    void SetUp() override
    {
        SimHostTest::SetUp();
        UseHost("mixed", [](sim::SimHost& Host) { Host.VirtualClock = true; });
        Device = &Fake;
        Acquired = 0;
        Adapter.Structure->Operations.KelReadMacRegister32 = Read32;
        Adapter.Structure->Operations.KelWriteMacRegister32 = Write32;
        hw.back = Adapter.Structure;
        hw.mac.type = gemra_mac_trub_skel;
        gemra_init_mac_ops_generic(&hw);
        gemra_init_phy_ops_generic(&hw);
        // Set after the generic initialisers, so whatever they put in these two slots is replaced
        // and every acquisition through the slot is counted.
        hw.phy.ops.acquire = CountingAcquire;
        hw.phy.ops.release = NoRelease;
        hw.phy.addr = 1;
    }
    void TearDown() override
    {
        // Fake dies with the fixture, so the global must not keep pointing at it.
        Device = nullptr;
        SimHostTest::TearDown();
    }
    uint64_t Now() { return sim::CurrentSession()->Host.VirtualNanoseconds; }

    keltest::RegisteredAdapter Adapter;
    FakeDevice Fake;
    gemra_hw hw{};
};

using Access = int32_t (*)(gemra_hw*, uint32_t, uint16_t*);

// Offsets are page << 5 | register. Each case fixes the exact bus traffic, because the schemes
// differ in which PHY address they use (1 or 2), which register selects the page (31 or 22) and
// whether a page is selected at all. The value read is not checked.
TEST_F(GemraPhyMacTest, PagedSchemesPickAddressPageAndRegister)
{
    struct Case {
        const char* Name;
        Access Read;
        uint32_t Offset;
        std::vector<Mdi> Expected;
    };
    // The wake-up page is reached indirectly. On page 769 register 17 goes from 0x0070 to 0x0044
    // (bit 2 set, bits 4 and 5 cleared), on page 800 register number 3 is written to 17 and the
    // data read from 18, and then 0x0070 is put back on page 769.
    constexpr uint32_t Wakeup = 800u << 5 | 3;
    const std::vector<Case> cases = {
        {"jv page 0 reg 25", gemra_read_phy_reg_jv, 25, {W(1, 31, 0), R(1, 25)}},
        {"jv reg 31", gemra_read_phy_reg_jv, 31, {W(1, 31, 0), R(1, 31)}},
        {"jv reg 5", gemra_read_phy_reg_jv, 5, {R(2, 5)}},
        {"jv page 1", gemra_read_phy_reg_jv, 0x20, {W(2, 22, 1), R(2, 0)}},
        {"jv page 768", gemra_read_phy_reg_jv, 768u << 5 | 16, {W(1, 31, 768u << 5), R(1, 16)}},
        {"jv2 page 1", gemra_read_phy_reg_jv2, 0x20, {W(1, 22, 1), R(1, 0)}},
        {"jv wake-up page",
         gemra_read_phy_reg_jv,
         Wakeup,
         {W(1, 31, 769u << 5), R(1, 17), W(1, 17, 0x0044), W(1, 31, 800u << 5), W(1, 17, 3), R(1, 18),
          W(1, 31, 769u << 5), W(1, 17, 0x0070)}},
        {"wz page 768 reg 17", gemra_read_phy_reg_wz, 768u << 5 | 17, {W(1, 31, 0), R(1, 17)}},
        {"wz page 768 reg 5", gemra_read_phy_reg_wz, 768u << 5 | 5, {R(1, 5)}},
        {"wz page 0 reg 2", gemra_read_phy_reg_wz, 2, {R(2, 2)}},
        {"wz debug page", gemra_read_phy_reg_wz, 1u << 5 | 3, {W(2, 16, 0x23), R(2, 17)}},
        {"wz page set", gemra_read_phy_reg_page_wz, 768u << 5 | 17, {R(1, 17)}},
        {"vosh clause 22", gemra_read_phy_reg_vosh, 5, {R(1, 5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fake.Log.clear();
        // The wake-up case also writes register 17 on page 800, which in this flat fake is the
        // same cell, so the value is set again for each case.
        Fake.Phy[{1, 17}] = 0x0070;  // port control: host wake-up bits set
        // Some accesses go to address 2; each case starts from address 1 whatever the previous one
        // left here.
        hw.phy.addr = 1;
        uint16_t value = 0;
        EXPECT_EQ(c.Read(&hw, c.Offset, &value), GEMRA_SUCCESS);
        EXPECT_EQ(Fake.Log, c.Expected);
    }
}

// A power-down write to register 0 of a giske PHY first parks the debug register.
TEST_F(GemraPhyMacTest, WzPowerDownOfGiskeWritesTheDebugRegisterFirst)
{
    // The two extra writes to registers 29 and 30 are expected at revision 1 only; at revision 0
    // the same power-down value goes straight to register 0.
    hw.phy.type = gemra_phy_giske;
    hw.phy.revision = 1;
    EXPECT_EQ(gemra_write_phy_reg_wz(&hw, 0, 0x0800), GEMRA_SUCCESS);
    EXPECT_EQ(Fake.Log, (std::vector<Mdi>{W(2, 29, 3), W(2, 30, 0x7EFF), W(2, 0, 0x0800)}));
    EXPECT_EQ(Acquired, 1u);
    Fake.Log.clear();
    hw.phy.revision = 0;
    EXPECT_EQ(gemra_write_phy_reg_wz_locked(&hw, 0, 0x0800), GEMRA_SUCCESS);
    EXPECT_EQ(Fake.Log, (std::vector<Mdi>{W(2, 0, 0x0800)}));
    EXPECT_EQ(Acquired, 1u);  // the locked variant takes nothing
}

// A Clause-45 offset goes through the MMD registers 13/14 without the outer semaphore;
// each of those Clause-22 accesses takes it through the slots.
TEST_F(GemraPhyMacTest, VoshClause45ThroughTheMmdRegisters)
{
    hw.phy.ops.read_reg = gemra_read_phy_reg_vosh;
    hw.phy.ops.write_reg = gemra_write_phy_reg_vosh;
    uint16_t value = 0;
    // 0x70020 means device 7, register 0x20. Register 13 selects the device, 14 takes the register
    // number, 13 with 0x4000 added switches 14 to data, and the final 0 resets the selection.
    EXPECT_EQ(gemra_read_phy_reg_vosh(&hw, 0x70020, &value), GEMRA_SUCCESS);
    EXPECT_EQ(Fake.Log, (std::vector<Mdi>{W(1, 13, 7), W(1, 14, 0x20), W(1, 13, 0x4007), R(1, 14), W(1, 13, 0)}));
    // Five Clause-22 accesses give five acquisitions; an outer one around the whole sequence would
    // make it six.
    EXPECT_EQ(Acquired, 5u);
}

// A reply for another register must end in an error and never be taken as data. The retry count
// excludes the first attempt, so 0 gives one transaction and 2 gives three.
TEST_F(GemraPhyMacTest, MdiRetriesWhenTheReplyNamesAnotherRegister)
{
    Fake.WrongRegister = true;
    for (uint32_t retries : {0u, 2u}) {
        Fake.Log.clear();
        hw.phy.retry_count = retries;
        const uint64_t start = Now();
        uint16_t value = 0;
        EXPECT_EQ(gemra_read_phy_reg_mdic(&hw, 4, &value), GEMRA_ERR_PHY);
        EXPECT_EQ(Fake.Log.size(), retries + 1);
        // Each retry costs 10 ms of virtual time: with two retries the call must take at least 20
        // ms and less than 21 ms. Bounds this tight hold only because the clock is simulated.
        EXPECT_GE(Now() - start, retries * 10'000'000ull);
        EXPECT_LT(Now() - start, retries * 10'000'000ull + 1'000'000);
    }
    // The loop leaves retry_count at 2. Disabling hands that value to the caller and zeroes the
    // field, and enabling needs it passed back.
    uint32_t saved = 0;
    gemra_disable_phy_retry_mechanism(&hw, &saved);
    EXPECT_EQ(saved, 2u);
    EXPECT_EQ(hw.phy.retry_count, 0u);
    gemra_enable_phy_retry_mechanism(&hw, saved);
    EXPECT_EQ(hw.phy.retry_count, 2u);
}

TEST_F(GemraPhyMacTest, MphyAccessOpensALockedWindowAndClosesIt)
{
    // Bit 31 set means the window is shut. The read first adds bit 30 to open it, then writes the
    // address, and writes bit 31 alone to shut it again.
    Fake.Registers[MPHY_CTRL] = 0x80000000;
    Fake.Registers[MPHY_DATA] = 0x12345678;
    uint32_t data = 0;
    EXPECT_EQ(gemra_read_phy_reg_mphy(&hw, 0x1234, &data), GEMRA_SUCCESS);
    EXPECT_EQ(data, 0x12345678u);
    using Write = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(Fake.Writes, (std::vector<Write>{{MPHY_CTRL, 0xC0000000}, {MPHY_CTRL, 0x1234}, {MPHY_CTRL, 0x80000000}}));
    Fake.Writes.clear();
    Fake.Registers[MPHY_CTRL] = 0;  // open: nothing to unlock
    // With the window already open there is no unlocking write, but it is still shut at the end.
    // In this call, which passes true, bit 29 accompanies address 0x55.
    EXPECT_EQ(gemra_write_phy_reg_mphy(&hw, 0x55, 7, true), GEMRA_SUCCESS);
    EXPECT_EQ(Fake.Writes,
              (std::vector<Write>{{MPHY_CTRL, 0x20000055}, {MPHY_DATA, 7}, {MPHY_CTRL, 0x80000000}}));

    Fake.Writes.clear();
    // A busy interface must fail before the first write, so that no window is left open and no
    // address half set up.
    Fake.Registers[MPHY_CTRL] = 0x00010000;  // busy
    EXPECT_EQ(gemra_read_phy_reg_mphy(&hw, 0x1234, &data), GEMRA_ERR_PHY);
    EXPECT_TRUE(Fake.Writes.empty());
}

TEST_F(GemraPhyMacTest, DspResetWritesRegister30Twice)
{
    hw.phy.ops.write_reg = gemra_write_phy_reg_m88;
    EXPECT_EQ(gemra_phy_reset_dsp_generic(&hw), GEMRA_SUCCESS);
    EXPECT_EQ(Fake.Log, (std::vector<Mdi>{W(1, 30, 0x00C1), W(1, 30, 0)}));
    // An empty write slot counts as success: there is nothing to reset through.
    hw.phy.ops.write_reg = nullptr;
    EXPECT_EQ(gemra_phy_reset_dsp_generic(&hw), GEMRA_SUCCESS);
}

// ---- the generic MAC layer ----

TEST_F(GemraPhyMacTest, CommitFlowControlWordsByMode)
{
    // Indexed by mode. Bit 31 and 0x20 are in every word; 0x80 and 0x100 are the pause bits. Modes
    // 1 and 3 share 0x800001A0, so receive-only pause is advertised like full and told apart only
    // when the link is resolved.
    const uint32_t words[] = {0x80000020, 0x800001A0, 0x80000120, 0x800001A0};
    for (uint32_t mode = 0; mode < 4; mode++) {
        hw.fc.current_mode = mode;
        EXPECT_EQ(gemra_commit_fc_settings_generic(&hw), GEMRA_SUCCESS);
        EXPECT_EQ(Fake.Registers[0x0178], words[mode]);
        EXPECT_EQ(hw.mac.txcw, words[mode]);
    }
    Fake.Writes.clear();
    // A mode outside 0-3 is refused before the register is touched.
    hw.fc.current_mode = 4;
    EXPECT_EQ(gemra_commit_fc_settings_generic(&hw), GEMRA_ERR_CONFIG);
    EXPECT_TRUE(Fake.Writes.empty());
}

// Copper after link-up: the two ends' pause bits decide the mode, half duplex cancels it,
// and the MAC's enables follow.
TEST_F(GemraPhyMacTest, CopperFlowControlResolvedAfterLinkUp)
{
    // Local and Partner are loaded into PHY registers 4 and 5. With P on both sides the result is
    // full, unless only receive pause was requested; without a common P, the asymmetric bit A
    // decides whether one direction remains.
    struct Case {
        uint16_t Local;
        uint16_t Partner;
        uint32_t Requested;
        bool FullDuplex;
        uint32_t Expected;
    };
    constexpr uint16_t P = 0x400;
    constexpr uint16_t A = 0x800;
    const Case cases[] = {
        {P, P, gemra_fc_full, true, gemra_fc_full},
        {P | A, P, gemra_fc_rx_pause, true, gemra_fc_rx_pause},
        {A, P | A, gemra_fc_full, true, gemra_fc_tx_pause},
        {P | A, A, gemra_fc_full, true, gemra_fc_rx_pause},
        {A, A, gemra_fc_full, true, gemra_fc_none},
        {P, P, gemra_fc_full, false, gemra_fc_none},
    };
    hw.phy.media_type = gemra_media_type_copper;
    hw.mac.autoneg = true;
    hw.phy.ops.read_reg = gemra_read_phy_reg_m88;
    hw.mac.ops.get_link_up_info = gemra_get_speed_and_duplex_copper_generic;
    // Indexed by the resolved mode: bit 27 enables receiving pause frames, bit 28 sending them.
    const uint32_t enables[] = {0, 1u << 27, 1u << 28, 3u << 27};
    for (const Case& c : cases) {
        // Bit 5 of PHY register 1 reports autonegotiation complete; without it the pause bits are
        // not evaluated.
        Fake.Phy[{1, 1}] = 0x0020;
        Fake.Phy[{1, 4}] = c.Local;
        Fake.Phy[{1, 5}] = c.Partner;
        Fake.Registers[0x0008] = c.FullDuplex ? 1 : 0;
        hw.fc.requested_mode = c.Requested;
        // Starting from full means that every other expected mode has to come from the call
        // itself.
        hw.fc.current_mode = gemra_fc_full;
        EXPECT_EQ(gemra_config_fc_after_link_up_generic(&hw), GEMRA_SUCCESS);
        EXPECT_EQ(hw.fc.current_mode, c.Expected);
        EXPECT_EQ(Fake.Registers[0x0000] & (3u << 27), enables[c.Expected]);
    }
    // Autonegotiation not complete: the mode stays as forced.
    Fake.Phy[{1, 1}] = 0;
    hw.fc.current_mode = gemra_fc_tx_pause;
    EXPECT_EQ(gemra_config_fc_after_link_up_generic(&hw), GEMRA_SUCCESS);
    EXPECT_EQ(hw.fc.current_mode, uint32_t{gemra_fc_tx_pause});
}

// Without /C/ from the partner the first check only notes it; the next forces the link;
// /C/ again gives it back to autonegotiation.
TEST_F(GemraPhyMacTest, SerdesLinkForcedAndReleased)
{
    hw.phy.media_type = gemra_media_type_internal_serdes;
    // The cached transmit word outlives the forcing, which clears bit 31 in the register only.
    // Releasing the link later writes this full word back.
    hw.mac.txcw = 0x800001A0;
    hw.fc.current_mode = gemra_fc_none;
    EXPECT_EQ(gemra_check_for_serdes_link_generic(&hw), GEMRA_SUCCESS);
    EXPECT_TRUE(hw.mac.autoneg_failed);
    EXPECT_TRUE(Fake.Writes.empty());
    EXPECT_EQ(gemra_check_for_serdes_link_generic(&hw), GEMRA_SUCCESS);
    EXPECT_EQ(Fake.Registers[0x0178], 0x000001A0u);
    // Forcing sets 0x40 (link up) and 0x01 (full duplex) in the control register; the release must
    // clear 0x40 again.
    EXPECT_EQ(Fake.Registers[0x0000] & 0x41u, 0x41u);

    Fake.Registers[0x0180] = 1u << 29 | 1u << 30;  // /C/ and sync
    Fake.Registers[0x0008] = 2;                    // link up
    EXPECT_EQ(gemra_check_for_serdes_link_generic(&hw), GEMRA_SUCCESS);
    EXPECT_EQ(Fake.Registers[0x0178], 0x800001A0u);
    EXPECT_EQ(Fake.Registers[0x0000] & 0x40u, 0u);
    EXPECT_TRUE(hw.mac.serdes_has_link);

    // Sync alone is not enough: with invalid code words seen, the link is reported down although
    // the status register still says up.
    Fake.Registers[0x0180] = 1u << 30 | 1u << 27;  // invalid code words under autonegotiation
    EXPECT_EQ(gemra_check_for_serdes_link_generic(&hw), GEMRA_SUCCESS);
    EXPECT_FALSE(hw.mac.serdes_has_link);
}

TEST_F(GemraPhyMacTest, BusInformationFromStatus)
{
    // The status word decodes as bit 13 for PCI-X, bit 12 for 64-bit width, bit 11 for 66 MHz on
    // plain PCI and bits 14-15 for the PCI-X speed. 1 << 13 | 2 << 14 is thus PCI-X at 133 with
    // 32-bit width.
    struct Case {
        uint32_t Status;
        uint32_t Type;
        uint32_t Speed;
        uint32_t Width;
    };
    const Case cases[] = {
        {0, gemra_bus_type_pci, gemra_bus_speed_33, gemra_bus_width_32},
        {1u << 11 | 1u << 12, gemra_bus_type_pci, gemra_bus_speed_66, gemra_bus_width_64},
        {1u << 13 | 1u << 14, gemra_bus_type_pcix, gemra_bus_speed_100, gemra_bus_width_32},
        {1u << 13 | 2u << 14, gemra_bus_type_pcix, gemra_bus_speed_133, gemra_bus_width_32},
        {1u << 13 | 3u << 14 | 1u << 12, gemra_bus_type_pcix, gemra_bus_speed_reserved, gemra_bus_width_64},
    };
    hw.mac.ops.set_lan_id = gemra_set_lan_id_multi_port_pcie;
    for (const Case& c : cases) {
        // Bit 2 is the lowest bit of the port number in the same register, which is why function 1
        // is expected in every case.
        Fake.Registers[0x0008] = c.Status | 1u << 2;
        EXPECT_EQ(gemra_get_bus_info_pci_generic(&hw), GEMRA_SUCCESS);
        EXPECT_EQ(hw.bus.type, c.Type);
        EXPECT_EQ(hw.bus.speed, c.Speed);
        EXPECT_EQ(hw.bus.width, c.Width);
        EXPECT_EQ(hw.bus.func, 1u);
    }
}

// Under steady collisions the spacing starts at 40 and grows by 10 per update until it stays at
// 80, the value the register then holds.
TEST_F(GemraPhyMacTest, AdaptiveSpacingGrowsToItsMaximumAndCloses)
{
    hw.mac.adaptive_ifs = true;
    gemra_reset_adaptive_generic(&hw);
    hw.mac.collision_delta = 1000;
    hw.mac.tx_packet_delta = 2000;
    std::vector<uint16_t> values;
    for (int round = 0; round < 7; round++) {
        gemra_update_adaptive_generic(&hw);
        values.push_back(hw.mac.current_ifs_val);
    }
    EXPECT_EQ(values, (std::vector<uint16_t>{40, 50, 60, 70, 80, 80, 80}));
    EXPECT_EQ(Fake.Registers[0x0458], 80u);
    // Only the packet count drops here; the collision count is still 1000. Too little traffic is
    // enough to leave the mode and write 0 to the register.
    hw.mac.tx_packet_delta = 500;
    gemra_update_adaptive_generic(&hw);
    EXPECT_FALSE(hw.mac.in_ifs_mode);
    EXPECT_EQ(Fake.Registers[0x0458], 0u);
}

// Global because the reset slot takes a bare function; the test zeroes it before use.
uint32_t Resets = 0;
int32_t CountingReset(gemra_hw*)
{
    Resets++;
    // Failing on purpose shows that the reset's status reaches the caller.
    return GEMRA_ERR_RESET;
}

TEST_F(GemraPhyMacTest, StopMasksAndResetsOnce)
{
    Resets = 0;
    hw.mac.ops.reset_hw = CountingReset;
    bool stopped = false;
    EXPECT_EQ(gemra_stop_adapter(&hw, &stopped), GEMRA_ERR_RESET);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(Fake.Registers[0x00D8], 0xFFFFFFFFu);
    // The flag was set even though the reset failed, so the second call does nothing and returns
    // success.
    EXPECT_EQ(gemra_stop_adapter(&hw, &stopped), GEMRA_SUCCESS);
    EXPECT_EQ(Resets, 1u);
}

// The flush runs only on femar with manageability receiving, and puts every register back.
TEST_F(GemraPhyMacTest, ReceiveFifoFlushRestoresTheReceiver)
{
    Fake.Registers[0x5008] = 1u << 18;
    Fake.Registers[0x0100] = 0x0000800A;
    Fake.Registers[0x5004] = 1522;
    for (uint32_t queue = 0; queue < 4; queue++) {
        // Bit 25 is the queue enable. The queue number in the low bits makes each value different,
        // so a restore to the wrong queue would show.
        Fake.Registers[0x2828 + 0x100 * queue] = 1u << 25 | queue;
    }
    gemra_rx_fifo_flush_base(&hw);
    EXPECT_EQ(Fake.Writes.size(), 1u);  // not femar: the extension bit only

    hw.mac.type = gemra_mac_femar;
    // Bit 17 here stands for manageability receiving; together with the femar type it opens the
    // full flush.
    Fake.Registers[0x5820] = 1u << 17;
    Fake.Writes.clear();
    gemra_rx_fifo_flush_base(&hw);
    EXPECT_EQ(Fake.Registers[0x0100], 0x0000800Au);
    EXPECT_EQ(Fake.Registers[0x5004], 1522u);
    // Bit 16 was already set by the first call, so it belongs to the state that the flush has to
    // put back.
    EXPECT_EQ(Fake.Registers[0x5008], 1u << 18 | 1u << 16);
    for (uint32_t queue = 0; queue < 4; queue++) {
        EXPECT_EQ(Fake.Registers[0x2828 + 0x100 * queue], 1u << 25 | queue);
    }
    using Write = std::pair<uint32_t, uint32_t>;
    // The final values alone would also match a flush that did nothing, so this pair must appear
    // back to back in the writes: the receiver off with bit 5 added to the original 0x800A, then
    // on again through bit 1.
    const std::vector<Write> receiverPass = {{0x0100, 0x00008028}, {0x0100, 0x0000802A}};
    EXPECT_NE(std::search(Fake.Writes.begin(), Fake.Writes.end(), receiverPass.begin(), receiverPass.end()),
              Fake.Writes.end());
}

// Cable lengths from the M88 code table (codes above 5 refused) and from the wosk AGC
// channels (through the wosk page register the four AGC registers land on register 17 of
// this bus, so all four read the same code), and the D3 LPLU that only the listed
// advertisements may switch on.
TEST_F(GemraPhyMacTest, CableLengthTablesAndD3Lplu)
{
    hw.phy.ops.read_reg = gemra_read_phy_reg_wosk_locked;
    hw.phy.ops.write_reg = gemra_write_phy_reg_wosk_locked;
    struct Case {
        const char* Name;
        int32_t (*Measure)(gemra_hw*);
        uint16_t Register17;
        int32_t Status;
        uint16_t Minimum;
        uint16_t Maximum;
        uint16_t Length;
    };
    // The M88 code sits in bits 7-9 and the AGC code from bit 9 up. The length is the midpoint of
    // the limits, rounded down: (140 + 255) / 2 = 197 and (109 + 139) / 2 = 124.
    const Case cases[] = {
        {"m88 code 0", gemra_get_cable_length_m88, 0 << 7, GEMRA_SUCCESS, 0, 50, 25},
        {"m88 code 5", gemra_get_cable_length_m88, 5 << 7, GEMRA_SUCCESS, 140, 255, 197},
        {"m88 code 6", gemra_get_cable_length_m88, 6 << 7, GEMRA_ERR_PHY, 0, 0, 0},
        {"wosk agc 112", gemra_get_cable_length_wosk_2, 112 << 9, GEMRA_SUCCESS, 109, 139, 124},
        {"wosk agc 0", gemra_get_cable_length_wosk_2, 0, GEMRA_ERR_PHY, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Cleared for each case, so that a refused code can be seen to leave no length behind.
        hw.phy.min_cable_length = hw.phy.max_cable_length = hw.phy.cable_length = 0;
        Fake.Phy[{1, 17}] = c.Register17;
        EXPECT_EQ(c.Measure(&hw), c.Status);
        EXPECT_EQ(hw.phy.min_cable_length, c.Minimum);
        EXPECT_EQ(hw.phy.max_cable_length, c.Maximum);
        EXPECT_EQ(hw.phy.cable_length, c.Length);
    }
    // The plain accessors put one transaction on the bus per call, so the log size below counts
    // register accesses exactly.
    hw.phy.ops.read_reg = gemra_read_phy_reg_mdic;
    hw.phy.ops.write_reg = gemra_write_phy_reg_mdic;
    for (uint16_t advertised : {uint16_t{0x2F}, uint16_t{0x0F}, uint16_t{0x03}, uint16_t{0x20}}) {
        SCOPED_TRACE(advertised);
        const bool allowed = advertised != 0x20;
        Fake.Log.clear();
        Fake.Phy[{1, 25}] = 0;
        Fake.Phy[{1, 16}] = 0x0080;
        hw.phy.autoneg_advertised = advertised;
        EXPECT_EQ(gemra_set_d3_lplu_state_generic(&hw, true), GEMRA_SUCCESS);
        const uint16_t management = Fake.Phy[{1, 25}];
        const uint16_t config = Fake.Phy[{1, 16}];
        EXPECT_EQ(management, allowed ? 0x0004 : 0);
        EXPECT_EQ(config, allowed ? 0 : 0x0080);
        // When allowed, registers 25 and 16 are each read and written: bit 2 of 25 is set and bit
        // 7 of 16 cleared. When refused, the single read of register 25 remains and both registers
        // keep their values.
        EXPECT_EQ(Fake.Log.size(), allowed ? 4u : 1u);
    }
}

}  // namespace
}  // namespace gemra_phy_mac_test
