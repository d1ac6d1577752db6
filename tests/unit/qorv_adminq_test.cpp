// The `qorv` layer's OS hooks, shared-code set-up and admin queue on a fake device:
// memory blocks and copies, the bounded print, capability flags by API version, the
// context set-up, PF and global reset polling, ring set-up and stop in register order,
// the send's bounds, completion codes, time-out and critical error, and the receive ring.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module5/qorv_adminq.h"
#include "adapters/module5/qorv_common.h"
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_register.h"
#include "tests/unit/qorv_fake_device.h"

namespace qorv_adminq_test {
namespace {

using qorvtest::FakeDevice;

// ---- OS hooks ----

TEST(QorvOsHooks, MemoryBlocksRefuseBadArgumentsAndFreeingEmptiesTheRecord)
{
    FakeDevice device;
    qorv_hw hw{};
    device.Prepare(hw);
    qorv_dma_mem dma{};
    // A size of 0, a missing record and a size of 2^32, the first that does not fit 32 bits, are
    // each refused before the device is asked for memory, so DmaLive stays empty.
    EXPECT_EQ(qorv_allocate_dma_mem(&hw, &dma, qorv_mem_arq_buf, 0, 4096), QORV_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(qorv_allocate_dma_mem(&hw, nullptr, qorv_mem_arq_buf, 64, 4096), QORV_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(qorv_allocate_dma_mem(&hw, &dma, qorv_mem_arq_buf, uint64_t{1} << 32, 4096),
              QORV_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(device.DmaLive.empty());
    // With 0 the next DMA allocation of the fake fails, and -1 lifts the limit again. After the
    // failure the record's va must still be null, so that nobody takes it for a live block.
    device.DmaFailAfter = 0;
    EXPECT_EQ(qorv_allocate_dma_mem(&hw, &dma, qorv_mem_arq_buf, 64, 4096), QORV_STATUS_NO_MEMORY);
    EXPECT_EQ(dma.va, nullptr);
    device.DmaFailAfter = -1;
    ASSERT_EQ(qorv_allocate_dma_mem(&hw, &dma, qorv_mem_arq_buf, 64, 4096), QORV_STATUS_SUCCESS);
    EXPECT_EQ(dma.size, 64u);
    // The fake's physical address is the virtual one, which lets a test follow an address in a
    // descriptor or register straight back to its block.
    EXPECT_EQ(dma.pa, reinterpret_cast<uint64_t>(dma.va));
    EXPECT_EQ(qorv_free_dma_mem(&hw, &dma), QORV_STATUS_SUCCESS);
    EXPECT_EQ(dma.va, nullptr);
    EXPECT_EQ(dma.pa, 0u);
    EXPECT_EQ(dma.size, 0u);
    EXPECT_TRUE(device.DmaLive.empty());

    // The orphan has not been through Prepare, so no adapter stands behind it, and both the
    // allocation and the free must refuse it.
    qorv_virt_mem plain{};
    qorv_hw orphan{};
    EXPECT_EQ(qorv_allocate_virt_mem(&orphan, &plain, 8), QORV_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(qorv_allocate_virt_mem(&hw, &plain, 0), QORV_STATUS_INVALID_PARAMETER);
    ASSERT_EQ(qorv_allocate_virt_mem(&hw, &plain, 8), QORV_STATUS_SUCCESS);
    // Byte 7 is the last of the 8-byte block; its zero shows that the memory comes cleared to its
    // end.
    EXPECT_EQ(static_cast<uint8_t*>(plain.va)[7], 0);
    EXPECT_EQ(qorv_free_virt_mem(&hw, &plain), QORV_STATUS_SUCCESS);
    EXPECT_EQ(plain.va, nullptr);
    EXPECT_EQ(qorv_free_virt_mem(&orphan, &plain), QORV_STATUS_INVALID_PARAMETER);
}

TEST(QorvOsHooks, CopiesSkipBadKindsAndThePrintIsBoundedAndVerbatim)
{
    FakeDevice device;
    qorv_hw hw{};
    device.Prepare(hw);
    char out[4] = {};
    // Kind 4 is no copy kind, and the next call has a valid kind but no source. Both must leave
    // the buffer alone, so the one check of out[0] after them covers the two calls.
    qorv_memcpy(out, "abc", 3, 4);
    qorv_memcpy(out, nullptr, 3, QORV_NONDMA_TO_NONDMA);
    EXPECT_EQ(out[0], 0);
    // Three of the four bytes are written here and in the fills below. out[3] keeps the zero of
    // its initialiser, which ends the string for EXPECT_STREQ.
    qorv_memcpy(out, "abc", 3, QORV_NONDMA_TO_DMA);
    EXPECT_STREQ(out, "abc");
    qorv_memset(out, 'z', 3, 2);
    EXPECT_STREQ(out, "abc");
    qorv_memset(out, 'z', 3, QORV_DMA_MEM);
    EXPECT_STREQ(out, "zzz");

    // Of the 600 characters 499 arrive: a run of 499 is found in the line and a run of 500 is not.
    qorv_debug_print(&hw, QORV_DEBUG_ALL, "%s", std::string(600, 'x').c_str());
    ASSERT_FALSE(device.Lines.empty());
    EXPECT_NE(device.Lines.back().find(std::string(499, 'x')), std::string::npos);
    EXPECT_EQ(device.Lines.back().find(std::string(500, 'x')), std::string::npos);
    // The text comes in as an argument and holds a conversion of its own. Finding "%d" unchanged
    // shows that the formatted text is not used as a format a second time.
    qorv_debug_print(&hw, QORV_DEBUG_ALL, "%s", "100%d done");
    EXPECT_NE(device.Lines.back().find("100%d done"), std::string::npos);
}

// ---- shared-code set-up ----

TEST(QorvSetHwFlags, FlagsFollowTheMacTypeAndTheApiVersion)
{
    struct Case {
        uint32_t MacType;
        uint16_t ApiMajor;
        uint16_t ApiMinor;
        uint64_t Flags;
    };
    // Flags add up as the version rises: for QORV_MAC_RUNDAL 1.5 gives 0x8, 1.7 adds 0x16, 1.8
    // adds 0xA0 and 1.9 adds 0x40, which makes 0xFE. The major number counts first: 2.0 has all
    // that 1.9 has, while 0.15 gives QORV_MAC_RUPSI no more than 1.4 does. Minor 10 ranks above 9
    // as a number.
    const Case cases[] = {
        {QORV_MAC_RUNDAL, 1, 4, 0x0},   {QORV_MAC_RUNDAL, 1, 5, 0x8},  {QORV_MAC_RUNDAL, 1, 7, 0x1E},
        {QORV_MAC_RUNDAL, 1, 8, 0xBE},  {QORV_MAC_RUNDAL, 1, 9, 0xFE}, {QORV_MAC_RUNDAL, 2, 0, 0xFE},
        {QORV_MAC_RUPSI, 0, 15, 0x9},   {QORV_MAC_RUPSI, 1, 4, 0x9},   {QORV_MAC_RUPSI, 1, 6, 0x19},
        {QORV_MAC_RUPSI, 1, 10, 0x1FD}, {QORV_MAC_RUNDAL, 0, 9, 0x0},
    };
    for (const Case& c : cases) {
        qorv_hw hw{};
        hw.mac_type = c.MacType;
        hw.aq.api_maj_ver = c.ApiMajor;
        hw.aq.api_min_ver = c.ApiMinor;
        // Stale bits are put in first. As the result must equal the table's value exactly, the
        // function has to replace the flags and may not just OR new ones in.
        hw.flags = 0xFFFF0000;
        qorv_set_hw_flags(&hw);
        EXPECT_EQ(hw.flags, c.Flags) << c.MacType << " " << c.ApiMajor << "." << c.ApiMinor;
    }
}

TEST(QorvInitSharedCode, PortPfNumberEmulationFlagAndNvmDescription)
{
    struct Case {
        uint16_t DeviceId;
        uint32_t Capsup;
        uint32_t RequesterId;
        uint8_t PfId;
        uint8_t Fpga;
    };
    // The two functions with requester id 0x1D (binary 11101) differ in the capability bit 0x10:
    // with it the whole 0x1D is the PF number, without it 0x1D & 7 = 5. The third case is there
    // for its device id, which sets is_fpga.
    const Case cases[] = {
        {0x1572, 0x10, 0x1D, 0x1D, 0},  // ARI: the low 8 bits
        {0x37D0, 0x00, 0x1D, 0x05, 0},  // no ARI: the low 3 bits
        {0xF0A2, 0x00, 0x02, 0x02, 1},
    };
    for (const Case& c : cases) {
        FakeDevice device;
        qorv_hw hw{};
        device.Prepare(hw, c.DeviceId);
        // The low two bits of this value are 10, hence port 2 below; the ones above them must be
        // masked off.
        device.Registers[QORV_PFGEN_PORTNUM] = 0xFFFFFFFE;
        device.Registers[QORV_GLPCI_CAPSUP] = c.Capsup;
        device.Registers[QORV_PF_FUNC_RID] = c.RequesterId;
        device.Registers[QORV_GLNVM_GENS] = 6u << 5;
        ASSERT_EQ(qorv_init_shared_code(&hw), QORV_STATUS_SUCCESS);
        EXPECT_EQ(hw.port, 2);
        EXPECT_EQ(hw.pf_id, c.PfId);
        EXPECT_EQ(hw.is_fpga, c.Fpga);
        EXPECT_EQ(hw.link_refresh, 1);
        EXPECT_EQ(hw.sr_words, 0x8000);
        EXPECT_EQ(hw.nvm_timeout, 18000u);
    }

    FakeDevice device;
    qorv_hw hw{};
    device.Prepare(hw, 0x1571);  // a virtual function
    EXPECT_EQ(qorv_init_shared_code(&hw), QORV_STATUS_DEVICE_NOT_SUPPORTED);
    device.Prepare(hw, 0x1572);
    // Clearing this register is what makes the NVM count as blank. The set-up then fails, yet it
    // still sets nvm_blank, so the caller can tell this failure from others.
    device.Registers[QORV_GLNVM_FLA] = 0;
    EXPECT_EQ(qorv_init_shared_code(&hw), QORV_STATUS_NVM_BLANK_MODE);
    EXPECT_EQ(hw.nvm_blank, 1);
    EXPECT_TRUE(device.Logged("NVM init error: unsupported blank mode."));
}

// The reset passes three waits in turn: for a global reset to end, for the firmware units to load,
// and for the PF's own reset bit to clear. Each part of the test lets one more wait succeed, and
// the logged line tells which one ended the call.
TEST(QorvReset, PfResetWaitsForAGlobalResetAndTheFirmwareUnits)
{
    FakeDevice device;
    qorv_hw hw{};
    device.Prepare(hw);
    device.Registers[QORV_GLGEN_RSTCTL] = 9;  // 180 steps asked, 160 at most
    device.Registers[QORV_GLGEN_RSTAT] = 1;   // a global reset that never ends
    uint64_t start = device.NowMs();
    EXPECT_EQ(qorv_pf_reset(&hw), QORV_STATUS_RESET_FAILED);
    // The 160 steps take 16000 ms, so a step is 100 ms. Time is read from the fake device, which
    // is why an exact value can be asked for.
    EXPECT_EQ(device.NowMs() - start, 16000u);
    EXPECT_TRUE(device.Logged("qorv_pf_reset: Global reset polling failed to complete."));

    // No global reset: the units must be loaded, then the PF reset bit clears.
    device.Registers[QORV_GLGEN_RSTAT] = 0;
    device.Registers[QORV_GLNVM_ULD] = 0;
    start = device.NowMs();
    EXPECT_EQ(qorv_pf_reset(&hw), QORV_STATUS_RESET_FAILED);
    EXPECT_EQ(device.NowMs() - start, 10000u);
    EXPECT_TRUE(device.Logged("qorv_pf_reset: wait for FW Reset complete timedout"));
    device.Registers[QORV_GLNVM_ULD] = QORV_GLNVM_ULD_CORER_DONE;  // one unit is enough, after the wait
    // The record is emptied so that the last write checked below belongs to this call. It must be
    // the reset request itself, which proves that the failure came after the request and not in an
    // earlier wait.
    device.Writes.clear();
    EXPECT_EQ(qorv_pf_reset(&hw), QORV_STATUS_RESET_FAILED) << "the PF reset bit never clears";
    EXPECT_TRUE(device.Logged("qorv_pf_reset: PF reset polling failed to complete."));
    ASSERT_FALSE(device.Writes.empty());
    EXPECT_EQ(device.Writes.back(), std::make_pair(QORV_PFGEN_CTRL, QORV_PFGEN_CTRL_PFSWR));

    // The PF reset bit clears on its own read: success, the units' line printed.
    device.Registers[QORV_GLNVM_ULD] = 0x18;
    device.Registers[QORV_PFGEN_CTRL] = 0;
    device.Writes.clear();
    // Writes are now dropped, so the control register keeps the 0 set above and the first poll
    // finds the reset bit clear. With the fake's own write function the bit would stay set and the
    // call would fail as it did before.
    hw.adapter->Operations.KelWriteMacRegister32 = [](KEL_ADAPTER_HANDLE, uint32_t, uint32_t) {
        return KEL_SUCCESS;  // the bit is never seen set
    };
    EXPECT_EQ(qorv_pf_reset(&hw), QORV_STATUS_SUCCESS);
    EXPECT_TRUE(device.Logged("qorv_pf_reset: Core and Global modules ready 0"));
}

TEST(QorvReset, AGlobalResetSeenAtTheStartReplacesThePfReset)
{
    FakeDevice device;
    qorv_hw hw{};
    device.Prepare(hw);
    // The global reset ends after two polls.
    static int polls = 0;
    // The count is static because the read hook below is a plain function pointer, whose lambda
    // cannot capture. It must be set to 0 before each use, or the hook would report the global
    // reset as already over.
    polls = 0;
    hw.adapter->Operations.KelReadMacRegister32 = [](KEL_ADAPTER_HANDLE, uint32_t Reg, uint32_t* Value) {
        *Value = Reg == QORV_GLGEN_RSTAT    ? (++polls <= 2 ? 1u : 0u)
                 : Reg == QORV_GLNVM_ULD   ? 0x18u
                 : Reg == QORV_GLGEN_RSTCTL ? 1u
                                            : 0u;
        return KEL_SUCCESS;
    };
    EXPECT_EQ(qorv_pf_reset(&hw), QORV_STATUS_SUCCESS);
    for (const auto& [reg, value] : device.Writes) {
        EXPECT_NE(reg, QORV_PFGEN_CTRL) << "no PF software reset after a global one";
    }
    polls = 0;
    // The hook answers 1, 1, 0. Two polls see only ones and fail, while a third one sees the 0 and
    // succeeds. The 0x1 in the log is a value from those polls, since one more read would have
    // given 0.
    EXPECT_EQ(qorv_poll_globr(&hw, 2), QORV_STATUS_RESET_FAILED);
    EXPECT_TRUE(device.Logged("qorv_poll_globr: QORV_GLGEN_RSTAT = 0x1"));
    polls = 0;
    EXPECT_EQ(qorv_poll_globr(&hw, 3), QORV_STATUS_SUCCESS);
}

TEST(QorvCommonHelpers, MacAddressesBusInfoQuiesceAndPreDisable)
{
    // The lowest bit of the first byte marks a group address, which is refused. Of the others only
    // the all-zero address is refused: a single set bit in the last byte is enough to pass.
    const uint8_t multicast[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    const uint8_t zero[6] = {};
    const uint8_t unicast[6] = {0, 0, 0, 0, 0, 1};
    EXPECT_EQ(qorv_validate_mac_addr(multicast), QORV_STATUS_INVALID_MAC_ADDRESS);
    EXPECT_EQ(qorv_validate_mac_addr(zero), QORV_STATUS_INVALID_MAC_ADDRESS);
    EXPECT_EQ(qorv_validate_mac_addr(unicast), QORV_STATUS_SUCCESS);

    qorv_hw bus{};
    // The value has the layout of the PCI Express link status: speed code in the low four bits,
    // width above them. 0x83 is code 3 and width 8. 0x34 further down is code 4 and width 3,
    // neither of which is known here, so both come out as 0.
    qorv_set_bus_info(&bus, 0x0083);  // x8, 8 GT/s
    EXPECT_EQ(bus.bus_type, 3u);
    EXPECT_EQ(bus.bus_width, 8u);
    EXPECT_EQ(bus.bus_speed, 8000u);
    qorv_set_bus_info(&bus, 0x0034);
    EXPECT_EQ(bus.bus_width, 0u);
    EXPECT_EQ(bus.bus_speed, 0u);

    FakeDevice device;
    qorv_hw hw{};
    device.Prepare(hw);
    device.Registers[QORV_GLPCI_CNF2] = 1u << 2;  // one PF vector: none quiesced one by one
    // Queues 127 to 129 are chosen to cross a register boundary, as each pre-disable register
    // serves 128 queues. Queue 127 is index 127 of the first register; 128 and 129 are indexes 0
    // and 1 of the second, where the last write leaves 1.
    device.Registers[QORV_PFLAN_QALLOC] = 0x80000000u | 129u << 16 | 127u;
    // The index field is filled with ones beforehand. If the old index were not cleared before the
    // new one is put in, 0x7FF | 1 would stay 0x7FF and the check for index 1 would fail.
    device.Registers[QORV_GLLAN_TXPRE_QDIS + 4] = 0x7FF;
    qorv_clear_hw(&hw);
    EXPECT_EQ(device.Registers[QORV_GLLAN_TXPRE_QDIS], QORV_GLLAN_TXPRE_QDIS_SET_QDIS | 127u);
    EXPECT_EQ(device.Registers[QORV_GLLAN_TXPRE_QDIS + 4], QORV_GLLAN_TXPRE_QDIS_SET_QDIS | 1u);
    EXPECT_EQ(device.Registers.count(QORV_PFINT_DYN_CTLN), 0u);
    EXPECT_EQ(device.Registers[QORV_PFINT_LNKLST0], 0x7FFu);
    // The PF's three queues (127-129 on the device) are its enables 0-2.
    EXPECT_EQ(device.Registers.count(QORV_QTX_ENA + 4 * 2), 1u);
    EXPECT_EQ(device.Registers.count(QORV_QRX_ENA + 4 * 0), 1u);
    EXPECT_EQ(device.Registers.count(QORV_QTX_ENA + 4 * 3), 0u);
    EXPECT_EQ(device.Registers.count(QORV_QTX_ENA + 4 * 129), 0u);

    // The queue number passed in is relative to the function: 200 + 60 = 260 = 2 * 128 + 4.
    // Enabling uses the CLEAR bit, where the quiesce above used the SET bit.
    hw.function_caps.base_queue = 200;
    qorv_tx_queue_pre_disable(&hw, 60, true);  // absolute 260: register 2, index 4
    EXPECT_EQ(device.Registers[QORV_GLLAN_TXPRE_QDIS + 8], QORV_GLLAN_TXPRE_QDIS_CLEAR_QDIS | 4u);
}

// ---- admin queue ----

class QorvQueueTest : public ::testing::Test {
protected:
    // The rings are brought up without qorv_init_adminq, so the firmware has been sent no command
    // when a test starts, and the time-out must be set by hand. The send ring comes first: the
    // set-up test counts on its eight writes being the first in the record.
    void SetUp() override
    {
        Device.Prepare(Hw);
        qorv_adminq_init_regs(&Hw);
        Hw.aq.asq_cmd_timeout = QORV_ASQ_CMD_TIMEOUT;
        ASSERT_EQ(qorv_init_asq(&Hw), QORV_STATUS_SUCCESS);
        ASSERT_EQ(qorv_init_arq(&Hw), QORV_STATUS_SUCCESS);
    }
    // The results of the two stops are not checked, because a test may have stopped a ring itself
    // and a second stop returns QORV_STATUS_NOT_READY. The last line makes each test of this class
    // a leak check too.
    void TearDown() override
    {
        qorv_shutdown_asq(&Hw);
        qorv_shutdown_arq(&Hw);
        EXPECT_TRUE(Device.DmaLive.empty());
    }
    // The descriptor is a local one, so what the firmware writes into it is lost on return. A test
    // that needs it builds its own descriptor or passes Details with a wb_desc.
    qorv_status Send(uint16_t Opcode, void* Buffer = nullptr, uint16_t Size = 0, qorv_asq_cmd_details* Details = nullptr)
    {
        qorv_aq_desc desc;
        qorv_fill_default_direct_cmd_desc(&desc, Opcode);
        return qorv_asq_send_command(&Hw, &desc, Buffer, Size, Details);
    }
    FakeDevice Device;
    qorv_hw Hw{};
};

TEST_F(QorvQueueTest, SetUpProgramsEachRingInRegisterOrderAndPostsReceiveBuffers)
{
    const auto& asq = Hw.aq.asq;
    // Each ring: zeros, base low and high, length with enable (the receive tail after it),
    // then the base read back.
    const uint32_t sendOrder[] = {0x80200, 0x80100, 0x80000, 0x80300, 0x80400, 0x80000, 0x80100, 0x80200};
    ASSERT_GE(Device.Writes.size(), 8u);
    for (size_t i = 0; i < 8; i++) {
        EXPECT_EQ(Device.Writes[i].first, sendOrder[i]) << i;
    }
    // Index 5 is the low half of the base address and index 7 the length register, where the 32
    // slots and the enable bit go in one write, after the base is in place.
    EXPECT_EQ(Device.Writes[5].second, static_cast<uint32_t>(asq.desc_buf.pa));
    EXPECT_EQ(Device.Writes[7].second, 32u | QORV_AQ_LEN_ENABLE);
    // Eight writes for the send ring and eight for the receive ring put the receive tail at index
    // 16. It is 31 and not 32: one slot is held back, so that a full ring and an empty one do not
    // look alike.
    EXPECT_EQ(Device.Writes[16].first, 0x80480u);
    EXPECT_EQ(Device.Writes[16].second, 31u);
    const auto* rq = static_cast<const qorv_aq_desc*>(Hw.aq.arq.desc_buf.va);
    EXPECT_EQ(rq[31].flags, QORV_AQ_FLAG_BUF | QORV_AQ_FLAG_LB);
    EXPECT_EQ(rq[31].datalen, 4096u);
    EXPECT_EQ(uint64_t{rq[31].params.generic.addr_high} << 32 | rq[31].params.generic.addr_low, Hw.aq.arq.r[31].pa);
    // A ring that is already up must be stopped before it can be set up again.
    EXPECT_EQ(qorv_init_asq(&Hw), QORV_STATUS_NOT_READY);

    // A stop writes zeros in the other order; a second stop finds nothing.
    Device.Writes.clear();
    ASSERT_EQ(qorv_shutdown_asq(&Hw), QORV_STATUS_SUCCESS);
    // Head and tail go first, then the length register, whose zero drops the enable bit; only then
    // is the base address cleared.
    const uint32_t stopOrder[] = {0x80300, 0x80400, 0x80200, 0x80000, 0x80100};
    ASSERT_EQ(Device.Writes.size(), 5u);
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(Device.Writes[i], std::make_pair(stopOrder[i], 0u)) << i;
    }
    EXPECT_EQ(qorv_shutdown_asq(&Hw), QORV_STATUS_NOT_READY);
    // With the Tools queue the registers are its owner's to clear.
    Hw.use_tools_aq = 1;
    Device.Writes.clear();
    // The stop still has to release the ring's memory although it writes no register; TearDown's
    // look at DmaLive would show a block left behind.
    ASSERT_EQ(qorv_shutdown_arq(&Hw), QORV_STATUS_SUCCESS);
    EXPECT_TRUE(Device.Writes.empty());
}

TEST_F(QorvQueueTest, ReceiveBufferOfAtMost512BytesHasNoLargeMark)
{
    for (uint16_t size : {512, 513}) {
        // The size is read when the ring is set up, and a running ring refuses a set-up, so the
        // stop has to come first. 512 and 513 stand on both sides of the limit: 512 gives 0x1000,
        // the buffer flag alone, and 513 adds 0x200.
        qorv_shutdown_arq(&Hw);
        Hw.aq.arq_buf_size = size;
        ASSERT_EQ(qorv_init_arq(&Hw), QORV_STATUS_SUCCESS);
        const auto* rq = static_cast<const qorv_aq_desc*>(Hw.aq.arq.desc_buf.va);
        EXPECT_EQ(rq[0].flags, size > 512 ? 0x1200 : 0x1000) << size;
    }
}

TEST_F(QorvQueueTest, SendCopiesBothWaysAndMapsTheFirmwaresReturnCode)
{
    // The hook plays the firmware: it alters the descriptor and the last data byte, and both
    // changes must reach the caller's own descriptor and buffer after the send.
    Device.Firmware = [](qorv_aq_desc& desc, std::vector<uint8_t>& data) {
        desc.params.generic.param0 = 0x42;
        data.back() = 0xEE;
    };
    std::vector<uint8_t> buffer(4096, 0x11);
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, 0x0701);
    desc.flags |= QORV_AQ_FLAG_BUF;
    ASSERT_EQ(qorv_asq_send_command(&Hw, &desc, buffer.data(), 4096, nullptr), QORV_STATUS_SUCCESS);
    const qorvtest::Command& sent = Device.Commands.back();
    EXPECT_EQ(sent.Desc.datalen, 4096u);
    EXPECT_EQ(sent.Data, std::vector<uint8_t>(4096, 0x11));
    // The device is given the address of slot 0's DMA buffer and not the caller's: the send copies
    // the data in before the tail write and back out after completion.
    EXPECT_EQ(uint64_t{sent.Desc.params.generic.addr_high} << 32 | sent.Desc.params.generic.addr_low,
              Hw.aq.asq.r[0].pa);
    EXPECT_EQ(desc.params.generic.param0, 0x42u);
    EXPECT_EQ(buffer[4095], 0xEE);
    EXPECT_EQ(Device.Registers[0x80400], 1u);

    struct Case {
        uint16_t Retval;
        qorv_status Status;
        uint32_t LastStatus;
    };
    // Only the low byte of the return code decides: 0x0100 is a success, and 0x0205 is stored as
    // 5. Code 12 has a status of its own, and the rest of the errors tried here share one. The log
    // keeps the full 0x205.
    for (const Case& c : {Case{0x0100, QORV_STATUS_SUCCESS, 0}, Case{12, QORV_STATUS_NOT_READY, 12},
                          Case{0x0205, QORV_STATUS_ADMIN_QUEUE_ERROR, 5}}) {
        Device.Firmware = [&](qorv_aq_desc& d, std::vector<uint8_t>&) { d.retval = c.Retval; };
        EXPECT_EQ(Send(0x0002), c.Status) << c.Retval;
        EXPECT_EQ(Hw.aq.asq_last_status, c.LastStatus) << c.Retval;
    }
    EXPECT_TRUE(Device.Logged("AQTX: Command completed with error 0x205."));

    // The write-back target of the details gets the completed descriptor.
    qorv_aq_desc writeBack{};
    qorv_asq_cmd_details details{};
    details.wb_desc = &writeBack;
    // The 64-bit cookie is split over two descriptor fields, the upper half 0x11223344 in
    // cookie_high.
    details.cookie = 0x1122334455667788;
    Device.Firmware = nullptr;
    ASSERT_EQ(Send(0x0004, nullptr, 0, &details), QORV_STATUS_SUCCESS);
    EXPECT_EQ(writeBack.opcode, 0x0004u);
    EXPECT_EQ(writeBack.cookie_high, 0x11223344u);
    EXPECT_EQ(writeBack.cookie_low, 0x55667788u);
}

// Three sends are refused in turn: for a buffer one byte over 4096, for postpone without async,
// and for a head of 32 in a ring whose last index is 31. The write record is cleared once before
// them, so the checks at the end hold for all three.
TEST_F(QorvQueueTest, RefusalsLeaveTheRingUntouched)
{
    std::vector<uint8_t> buffer(4097);
    Device.Writes.clear();
    EXPECT_EQ(Send(0x0701, buffer.data(), 4097), QORV_STATUS_INVALID_SIZE);
    EXPECT_TRUE(Device.Logged("AQTX: Invalid buffer size: 4097."));
    qorv_asq_cmd_details postponed{};
    postponed.postpone = 1;
    EXPECT_EQ(Send(0x0701, nullptr, 0, &postponed), QORV_STATUS_INVALID_PARAMETER);
    Device.Registers[0x80300] = 32;
    EXPECT_EQ(Send(0x0701), QORV_STATUS_ADMIN_QUEUE_FULL);
    EXPECT_TRUE(Device.Logged("AQTX: head overrun at 32"));
    EXPECT_TRUE(Device.Writes.empty()) << "no tail write";
    EXPECT_TRUE(Device.Commands.empty());
    EXPECT_EQ(Hw.aq.asq.next_to_use, 0);

    Device.Registers[0x80300] = 0;
    // This second structure is prepared, but its send ring was not set up, which the send must
    // notice before it touches a slot.
    qorv_hw down{};
    Device.Prepare(down);
    EXPECT_EQ(qorv_asq_send_command(&down, &Hw.nvm_wb_desc, nullptr, 0, nullptr), QORV_STATUS_QUEUE_NOT_SET_UP);
}

TEST_F(QorvQueueTest, TimeOutAfterTheSendTimeOutAndCriticalErrorByBitThirty)
{
    // The fake stops completing commands, so the send waits out its whole limit, 500 ms with the
    // time-out from SetUp.
    Device.RingCompletes = false;
    uint64_t start = Device.NowMs();
    EXPECT_EQ(Send(0x0701), QORV_STATUS_ADMIN_QUEUE_TIMEOUT);
    EXPECT_EQ(Device.NowMs() - start, 500u);
    EXPECT_TRUE(Device.Logged("AQTX: Writeback timeout."));

    // The bit is ORed in to keep the ring's length and enable bit. The command still goes
    // unanswered, but with this bit set the send reports a critical error in place of a time-out.
    Device.Registers[0x80200] |= QORV_AQ_LEN_CRITICAL;
    EXPECT_EQ(Send(0x0701), QORV_STATUS_ADMIN_QUEUE_CRITICAL);
    EXPECT_TRUE(Device.Logged("AQTX: AQ Critical error."));

    // Asynchronous: the tail is written and the send returns at once.
    qorv_asq_cmd_details async{};
    async.async = 1;
    start = Device.NowMs();
    EXPECT_EQ(Send(0x0701, nullptr, 0, &async), QORV_STATUS_SUCCESS);
    EXPECT_EQ(Device.NowMs(), start);
    // The tail is 3 because the two failed sends used up a slot each: a send that times out does
    // not take its slot back.
    EXPECT_EQ(Device.Registers[0x80400], 3u);
}

TEST_F(QorvQueueTest, ReceiveWrapsAtTheLastSlotAndBoundsTheCopyByBothBuffers)
{
    qorv_arq_event_info event{};
    uint8_t small[8] = {};
    event.buf_len = sizeof(small);
    event.msg_buf = small;
    // The 99 shows that the count is written even when there is no event to fetch.
    uint16_t pending = 99;
    EXPECT_EQ(qorv_clean_arq_element(&Hw, &event, &pending), QORV_STATUS_ADMIN_QUEUE_NO_WORK);
    EXPECT_EQ(pending, 0u);

    // Move both positions to slot 31, then two events: slots 31 and 0.
    Hw.aq.arq.next_to_clean = 31;
    // The ring is empty when the device's head equals next_to_clean, so both have to be moved
    // together, or the slots between them would be taken for waiting events.
    Device.Registers[0x80380] = 31;
    qorv_aq_desc first{};
    first.opcode = 0x0703;
    first.flags = QORV_AQ_FLAG_ERR;
    first.retval = 3;
    first.datalen = 0xFFFF;  // more than any buffer
    Device.PostEvent(first, std::vector<uint8_t>(4096, 0xAB));
    qorv_aq_desc second{};
    second.opcode = 0x0701;
    second.datalen = 0xFFFF;
    Device.PostEvent(second, std::vector<uint8_t>(4096, 0xCD));
    // An event marked as an error is still delivered: the descriptor and the data are filled in
    // and the slot is handed back, and only the status differs. The length is the smaller of
    // 0xFFFF and the caller's 8 bytes.
    EXPECT_EQ(qorv_clean_arq_element(&Hw, &event, &pending), QORV_STATUS_ADMIN_QUEUE_ERROR);
    EXPECT_EQ(event.desc.opcode, 0x0703u);
    EXPECT_EQ(event.msg_len, 8u);
    EXPECT_EQ(small[7], 0xAB);
    EXPECT_EQ(Hw.aq.arq_last_status, 3u);
    EXPECT_EQ(Hw.aq.arq.next_to_clean, 0u);
    // The two events leave the device's head at slot 1 and the next slot to clean is 0, so one
    // event is pending. The tail moves to 31, the slot just emptied.
    EXPECT_EQ(pending, 1u);
    EXPECT_EQ(Device.Registers[0x80480], 31u);
    EXPECT_TRUE(Device.Logged("AQRX: Event received with error 0x3."));
    const auto* ring = static_cast<const qorv_aq_desc*>(Hw.aq.arq.desc_buf.va);
    EXPECT_EQ(ring[31].flags, QORV_AQ_FLAG_BUF | QORV_AQ_FLAG_LB);  // handed back
    EXPECT_EQ(ring[31].datalen, 4096u);

    // Here the caller's buffer is the larger one, so the ring's 4096 bytes set the bound: the
    // smallest of 0xFFFF, 8192 and 4096. The zero at index 4096 shows that nothing was copied past
    // it.
    std::vector<uint8_t> large(8192);
    qorv_arq_event_info wide{};
    wide.buf_len = 8192;
    wide.msg_buf = large.data();
    ASSERT_EQ(qorv_clean_arq_element(&Hw, &wide, &pending), QORV_STATUS_SUCCESS);
    EXPECT_EQ(wide.msg_len, 4096u) << "never more than the ring's buffer";
    EXPECT_EQ(large[4095], 0xCD);
    EXPECT_EQ(large[4096], 0);
    EXPECT_EQ(pending, 0u);
}

// ---- set-up with the firmware ----

TEST(QorvInitAdminq, VersionsFlagsAndNvmWordsAfterSetUp)
{
    FakeDevice device;
    device.Sr.assign(1024, 0);
    // The words feed the version fields checked below. 0x2E and 0x2D are the high and low half of
    // etrack_id: 0x8000 and 0x5678 give 0x80005678. Word 0x17 holds the start of a block, 0x100,
    // and the OEM version lies at 0x83 and 0x84 from there: 0x0001 and 0x0203 give 0x00010203.
    device.Sr[0x18] = 0x0702;
    device.Sr[0x2D] = 0x5678;
    device.Sr[0x2E] = 0x8000;
    device.Sr[0x17] = 0x100;
    device.Sr[0x183] = 0x0001;
    device.Sr[0x184] = 0x0203;
    qorv_hw hw{};
    device.Prepare(hw, 0xFAFA);
    // The MAC type has to be known before the queue starts, since the flags are derived from it
    // and from the API version the firmware reports. Version 1.9 gives the 0xFE of the flag table
    // above.
    hw.mac_type = QORV_MAC_RUNDAL;
    ASSERT_EQ(qorv_init_adminq(&hw), QORV_STATUS_SUCCESS);
    // This device id gets a far longer time-out than the 500000 seen for the default device in the
    // next test.
    EXPECT_EQ(hw.aq.asq_cmd_timeout, 40000000u);
    EXPECT_EQ(hw.aq.fw_maj_ver, 7);
    EXPECT_EQ(hw.aq.api_min_ver, 9);
    EXPECT_EQ(hw.aq.fw_build, 0x1234u);
    EXPECT_EQ(hw.flags, 0xFEu);
    EXPECT_EQ(hw.nvm_version, 0x0702);
    EXPECT_EQ(hw.etrack_id, 0x80005678u);
    EXPECT_EQ(hw.oem_version, 0x00010203u);
    // The NVM was taken for the reads and given back, then released once more.
    EXPECT_EQ(device.Sent(0x0008).size(), 1u);
    EXPECT_EQ(device.Sent(0x0009).size(), 2u);
    EXPECT_FALSE(device.Held);

    // The stop tells the firmware the driver goes away, then clears both rings.
    device.Commands.clear();
    EXPECT_EQ(qorv_shutdown_adminq(&hw), QORV_STATUS_SUCCESS);
    ASSERT_EQ(device.Commands.size(), 1u);
    EXPECT_EQ(device.Commands[0].Desc.opcode, 0x0003u);
    EXPECT_EQ(device.Commands[0].U32(16), 1u);
    EXPECT_EQ(hw.aq.asq.count, 0);
    EXPECT_TRUE(device.DmaLive.empty());
}

TEST(QorvInitAdminq, NewerApiTimeOutsAndZeroSizesFailCleanly)
{
    {
        FakeDevice device;
        device.ApiMajor = 2;
        qorv_hw hw{};
        device.Prepare(hw);
        EXPECT_EQ(qorv_init_adminq(&hw), QORV_STATUS_WRONG_FW_API_VERSION);
        // The failed set-up must take both rings down again. That is also what lets the same
        // structure be set up a second time just below, with the version check skipped.
        EXPECT_EQ(hw.aq.asq.count, 0);
        EXPECT_TRUE(device.DmaLive.empty());
        hw.skip_api_check = 1;
        ASSERT_EQ(qorv_init_adminq(&hw), QORV_STATUS_SUCCESS);
        EXPECT_EQ(hw.aq.asq_cmd_timeout, 500000u);
        qorv_shutdown_adminq(&hw);
    }
    {
        FakeDevice device;
        device.RingCompletes = false;
        qorv_hw hw{};
        device.Prepare(hw);
        const uint64_t start = device.NowMs();
        EXPECT_EQ(qorv_init_adminq(&hw), QORV_STATUS_ADMIN_QUEUE_TIMEOUT);
        EXPECT_EQ(device.Commands.size(), 0u);
        // Ten sends of 500 ms, nine pauses of 100 ms.
        EXPECT_EQ(device.NowMs() - start, 10 * 500u + 9 * 100u);
        EXPECT_TRUE(device.DmaLive.empty());
    }
    FakeDevice device;
    qorv_hw hw{};
    device.Prepare(hw);
    // A zero size is refused before the first register write, so the device does not see a
    // half-made ring.
    hw.aq.asq_buf_size = 0;
    EXPECT_EQ(qorv_init_adminq(&hw), QORV_STATUS_WRONG_CONFIGURATION);
    EXPECT_TRUE(device.Writes.empty());
}

}  // namespace
}  // namespace qorv_adminq_test
