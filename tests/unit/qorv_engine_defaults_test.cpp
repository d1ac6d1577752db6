// What a module-5 adapter initialised for transmit/receive holds before its first frame:
// the offload defaults (test setting, clock record), the engine's start state with the
// largest frame the receive path passes on, and the copy of a host-memory-cache page.
#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <vector>

#include "adapters/module5/qorv_hmc.h"
#include "adapters/module5/qorv_i.h"
#include "kel/src/kelrecords.h"
#include "tests/unit/qorv_txrx_fixture.h"

namespace qorv_engine_defaults_test {
namespace {

using qorvtest::Frame;
using qorvtest::Polls;
using qorvtest::QorvTxRxTest;

constexpr uint32_t ShadowRamAndFlash = 0x60001000;

TEST_F(QorvTxRxTest, TransmitReceiveSetUpLoadsTheOffloadDefaults)
{
    Bring({}, false);
    uint32_t setting = 0;
    ASSERT_EQ(KelGetDiagnosticSetting(Handle, &setting), KEL_SUCCESS);
    EXPECT_EQ(setting, 560u);
    KEL_SDP_CONFIGURATION sdp{};
    ASSERT_EQ(KelGetSdpConfiguration(Handle, &sdp), KEL_SUCCESS);
    EXPECT_EQ(sdp.BasePeriod.Mantissa, 1600u);
    EXPECT_EQ(sdp.BasePeriod.Exponent, 1);
    EXPECT_EQ(sdp.Mode, 0u);

    // Without the transmit/receive flag the adapter has no offload capabilities and no defaults.
    StopOs();
    StartHost(qorvtest::DiagnosticOsFlags);
    ASSERT_EQ(Initialize(ShadowRamAndFlash), KEL_SUCCESS);
    ASSERT_EQ(KelGetDiagnosticSetting(Handle, &setting), KEL_SUCCESS);
    EXPECT_EQ(setting, 0u);
    ASSERT_EQ(KelGetSdpConfiguration(Handle, &sdp), KEL_SUCCESS);
    EXPECT_EQ(sdp.BasePeriod.Mantissa, 0u);
}

// The largest frame the MAC takes (9728 at reset, less 4) is known from initialisation on:
// a frame of that size is handed out cut to it before anyone asked for the size.
TEST_F(QorvTxRxTest, TheFirstFrameIsCutToTheLargestTheMacTakes)
{
    Bring();
    EXPECT_EQ(Handle->MaxPacketSize, 9724u);
    EXPECT_EQ(KelGetCurrentTxQueue(Handle), 0u);
    EXPECT_EQ(KelGetCurrentRxQueue(Handle), 0u);
    const std::vector<uint8_t> frame = Frame(0x0800, 9728);
    ASSERT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), 9728, Polls, nullptr), KEL_SUCCESS);
    KEL_STATUS status = 0;
    const std::vector<uint8_t> received = Receive(16384, &status);
    ASSERT_EQ(status, KEL_SUCCESS);
    EXPECT_EQ(received, std::vector<uint8_t>(frame.begin(), frame.begin() + 9724));
}

// ---- the host-memory cache's pages ----

class QorvHmcPageTest : public QorvTxRxTest {
protected:
    static constexpr KEL_DEBUG_MASK HmcMessages = 0x4000000;
    KEL_STATUS Copy(uint32_t Segment, uint32_t Page, uint32_t Room)
    {
        KelSetDebugMask(KelGetDebugMask() | HmcMessages);
        Buffer.assign(Room, 0xA5);
        Record = QORV_HMC_PAGE_DESCRIPTOR{};
        Record.Buffer = Buffer.data();
        Record.BufferLength = Room;
        return _KelQorvGetHmcPageDescriptor(Handle, Segment, Page, &Record);
    }
    // Where the transmit context of queue 0 sits in kernel memory, and its bytes there.
    const uint8_t* TxContextAddress()
    {
        uint8_t* object = nullptr;
        EXPECT_EQ(qorv_hmc_get_object_va(&Context().hw, &object, QORV_HMC_LAN_TX, 0), QORV_STATUS_SUCCESS);
        return object;
    }
    std::vector<uint8_t> TxContext()
    {
        const std::span<uint8_t> bytes = Kernel(TxContextAddress(), QORV_HMC_CONTEXT_SIZE);
        return {bytes.begin(), bytes.end()};
    }
    std::vector<uint8_t> Copied(size_t At) const
    {
        return {Buffer.begin() + static_cast<std::ptrdiff_t>(At),
                Buffer.begin() + static_cast<std::ptrdiff_t>(At + QORV_HMC_CONTEXT_SIZE)};
    }
    const qorv_hmc_sd_entry& Segment0()
    {
        return static_cast<const qorv_hmc_sd_entry*>(Context().hw.hmc.sd_entry)[0];
    }
    std::vector<uint8_t> Buffer;
    QORV_HMC_PAGE_DESCRIPTOR Record{};
};

TEST_F(QorvHmcPageTest, ADirectSegmentIsCopiedWhole)
{
    Bring();
    ASSERT_EQ(Segment0().entry_type, QORV_SD_TYPE_DIRECT);
    const uint32_t length = static_cast<uint32_t>(Segment0().u.bp.addr.size);
    const auto* base = static_cast<const uint8_t*>(Segment0().u.bp.addr.va);
    ASSERT_EQ(Copy(0, 0, length), KEL_SUCCESS) << "a buffer of exactly the page's length";
    EXPECT_EQ(Record.Type, QORV_HMC_PAGE_DIRECT_SEGMENT);
    EXPECT_EQ(Record.PageLength, length);
    EXPECT_EQ(Record.SegmentCount, 1u);
    EXPECT_EQ(Record.Valid, 1);
    ASSERT_EQ(KelSetCurrentTxQueue(Handle, 0), KEL_SUCCESS);
    ASSERT_EQ(Copy(0, 0, length), KEL_SUCCESS);
    EXPECT_NE(TxContext(), std::vector<uint8_t>(QORV_HMC_CONTEXT_SIZE, 0)) << "the started queue has its context";
    EXPECT_EQ(Copied(static_cast<size_t>(TxContextAddress() - base)), TxContext())
        << "queue 0's transmit context where the segment holds it";

    struct Case {
        uint32_t Segment, Page, Room;
        KEL_STATUS Status;
    };
    for (const Case c : {Case{0, 0, length - 1, KEL_STATUS_NOT_ENOUGH_SPACE}, Case{1, 0, length, 0xC86A2034},
                         Case{0, 512, length, 0xC86A2034}, Case{0, 511, length, KEL_SUCCESS}}) {
        EXPECT_EQ(Copy(c.Segment, c.Page, c.Room), c.Status) << c.Segment << "/" << c.Page << " into " << c.Room;
    }
    EXPECT_TRUE(Logged("Asked SdIndex 1 is greater than limit 1"));
    EXPECT_TRUE(Logged("Asked PdIndex 512 is greater than limit 512"));
    EXPECT_EQ(_KelQorvGetHmcPageDescriptor(Handle, 0, 0, nullptr), KEL_INVALID_PARAMETER);
}

TEST_F(QorvHmcPageTest, APagedSegmentIsCopiedPageByPage)
{
    Bring({}, false);
    EXPECT_EQ(Copy(0, 0, 4096), 0xC86A2032) << "before the cache is set up";
    EXPECT_TRUE(Logged("HMC is not allocated"));
    qorv_hw& hw = Context().hw;
    // Contexts for 1024 queues each way do not fit one DMA block: the segment is paged.
    ASSERT_EQ(qorv_init_lan_hmc(&hw, 1024, 1024, 0, 0), QORV_STATUS_SUCCESS);
    ASSERT_EQ(qorv_configure_lan_hmc(&hw, QORV_HMC_MODEL_DIRECT_PREFERRED), QORV_STATUS_SUCCESS);
    ASSERT_EQ(Segment0().entry_type, QORV_SD_TYPE_PAGED);
    ASSERT_EQ(Copy(0, 0, 4096), KEL_SUCCESS);
    EXPECT_EQ(Record.Type, QORV_HMC_PAGE_PAGED);
    EXPECT_EQ(Record.PageLength, 4096u);
    EXPECT_EQ(Record.Attribute, 1u);
    EXPECT_EQ(Copied(0), TxContext()) << "queue 0's context opens the cache";
    // The cache ends well before the segment does: its last page has no backing.
    ASSERT_EQ(Copy(0, 511, 4096), KEL_SUCCESS);
    EXPECT_EQ(Record.Valid, 0);
    EXPECT_EQ(Buffer, std::vector<uint8_t>(4096, 0xA5)) << "nothing copied";
    EXPECT_EQ(qorv_shutdown_lan_hmc(&hw), QORV_STATUS_SUCCESS);
}

}  // namespace
}  // namespace qorv_engine_defaults_test
