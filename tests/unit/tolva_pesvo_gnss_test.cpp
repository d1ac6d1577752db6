// The newest module-3 model's GNSS receiver on the simulated adapter of the mixed host,
// reached over the firmware's I2C commands: presence (netlist and enable pin), the write
// pieces, the version frame, the raw stream with its length polls on the virtual clock,
// RF blocks (also a message claiming a block it does not carry), configuration messages
// and the UBX checksum.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "adapters/module3/tolva_aci_gnss.h"
#include "adapters/module3/tolva_aci_netlist.h"
#include "kel/src/kelapi.h"
#include "tests/unit/tolva_pesvo_board_fixture.h"

namespace tolva_pesvo_gnss_test {
namespace {

using namespace tolvatest;

constexpr KEL_STATUS Absent = 0xC86A0007;
constexpr KEL_STATUS IoFailure = 0xC86A8002;

class PesvoGnssTest : public PesvoBoardTest {
protected:
    uint64_t Writes() { return Counter("tolva.pesvo.aci.0x06E3"); }
};

// Present: in the netlist with its enable pin (expander register 0 bit 4) clear.
TEST_F(PesvoGnssTest, Presence)
{
    struct Case {
        const char* Name;
        bool NotInNetlist;
        uint8_t Pins;
        bool Present;
    };
    for (const Case& c : {Case{"present", false, 0x00, true}, Case{"other pins", false, 0xEF, true},
                          Case{"disabled", false, 0x10, false}, Case{"not in the netlist", true, 0x00, false}}) {
        SCOPED_TRACE(c.Name);
        Open([&](sim::SimPesvoKnobs& K) { K.GnssAbsent = c.NotInNetlist; });
        ASSERT_EQ(tolva_write_sw_expander_pin(Hw(), 0, c.Pins), 0);
        bool present = !c.Present;
        ASSERT_EQ(KelIsGpsPresent(Handle, &present), KEL_SUCCESS);
        EXPECT_EQ(present, c.Present);
        std::array<uint8_t, 64> info{};
        uint32_t length = info.size();
        const uint8_t payload[1] = {0};
        KEL_GPS_RF_BLOCK_STATE state{};
        const KEL_STATUS expected = c.Present ? KEL_SUCCESS : Absent;
        EXPECT_EQ(KelGpsGetInfo(Handle, info.data(), &length), expected);
        EXPECT_EQ(KelGpsSendConfig(Handle, 0x8A, payload, 1), expected);
        if (!c.Present) {
            EXPECT_EQ(KelGpsGetRfBlockState(Handle, 0, &state, nullptr), Absent);
        }
        ExpectToolsFree();
        StopHost();
    }
}

// A configuration message goes in pieces of five, the last full one giving a byte to a
// remainder of one; the receiver takes each frame whole and acknowledges it.
TEST_F(PesvoGnssTest, ConfigurationWrittenInPieces)
{
    Open();
    struct Case {
        uint16_t Payload;  // frame = payload + 8
        uint64_t Pieces;
    };
    for (const Case& c : {Case{1, 2}, Case{2, 2}, Case{3, 3}, Case{7, 3}, Case{8, 4}}) {
        SCOPED_TRACE(c.Payload);
        std::vector<uint8_t> payload(c.Payload);
        for (size_t i = 0; i < payload.size(); i++) {
            payload[i] = static_cast<uint8_t>(0xB5 + i);  // sync-like bytes inside must not confuse it
        }
        const uint64_t writes = Writes();
        const uint64_t frames = Counter("tolva.pesvo.gnss.frames");
        ASSERT_EQ(KelGpsSendConfig(Handle, 0x01, payload.data(), c.Payload), KEL_SUCCESS);
        EXPECT_EQ(Writes() - writes, c.Pieces);
        EXPECT_EQ(Counter("tolva.pesvo.gnss.frames"), frames + 1);
    }
    EXPECT_EQ(Counter("tolva.pesvo.gnss.bad_checksum"), 0u);

    // Raw streams: 2 to 4 bytes in one piece, 6 as four and two.
    struct Raw {
        uint32_t Length;
        uint64_t Pieces;
    };
    const std::array<uint8_t, 11> bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    for (const Raw& r : {Raw{2, 1}, Raw{4, 1}, Raw{5, 1}, Raw{6, 2}, Raw{10, 2}, Raw{11, 3}}) {
        SCOPED_TRACE(r.Length);
        const uint64_t writes = Writes();
        ASSERT_EQ(_KelPesvoGpsWriteData(Handle, bytes.data(), r.Length, false), KEL_SUCCESS);
        EXPECT_EQ(Writes() - writes, r.Pieces);
    }
    EXPECT_EQ(_KelPesvoGpsWriteData(Handle, bytes.data(), 1, false), KEL_INVALID_PARAMETER);
    // Nothing acknowledges a stream that is no frame.
    EXPECT_EQ(_KelPesvoGpsWriteData(Handle, bytes.data(), 4, true), IoFailure);
    EXPECT_EQ(KelGpsSendConfig(Handle, 0x01, nullptr, 4), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelGpsSendConfig(Handle, 0x01, bytes.data(), 0), KEL_INVALID_PARAMETER);
    ExpectToolsFree();
}

// The version answer comes back as the whole frame, checksum and all.
TEST_F(PesvoGnssTest, VersionFrame)
{
    Open();
    std::array<uint8_t, 64> info{};
    uint32_t length = 47;
    EXPECT_EQ(KelGpsGetInfo(Handle, info.data(), &length), 0xC86A0002u);
    length = 48;
    ASSERT_EQ(KelGpsGetInfo(Handle, info.data(), &length), KEL_SUCCESS);
    ASSERT_EQ(length, 48u);
    EXPECT_EQ(info[0], 0xB5);
    EXPECT_EQ(info[1], 0x62);
    EXPECT_EQ(info[2], 0x0A);
    EXPECT_EQ(info[3], 0x04);
    EXPECT_EQ(info[4] | info[5] << 8, 40);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&info[6])), "ROM CORE 3.01 (107888)");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&info[36])), "00080000");
    uint8_t a = 0;
    uint8_t b = 0;
    ASSERT_EQ(_KelPesvoCalcUbxMessageChecksum(info.data(), 48, &a, &b), KEL_SUCCESS);
    EXPECT_EQ(a, info[46]);
    EXPECT_EQ(b, info[47]);
    ExpectToolsFree();
}

// An answer of 30 bytes after the header (payload 28 and the checksum) is read as two full
// pieces of 15, one piece fewer than the 42 of the usual answer.
TEST_F(PesvoGnssTest, ThirtyByteVersionAnswerInTwoPieces)
{
    uint64_t reads[2] = {};
    for (bool shortVersion : {false, true}) {
        SCOPED_TRACE(shortVersion);
        Open([&](sim::SimPesvoKnobs& K) { K.GnssShortVersion = shortVersion; });
        std::array<uint8_t, 64> info{};
        uint32_t length = info.size();
        const uint64_t before = Counter("tolva.pesvo.aci.0x06E2");
        ASSERT_EQ(KelGpsGetInfo(Handle, info.data(), &length), KEL_SUCCESS);
        reads[shortVersion] = Counter("tolva.pesvo.aci.0x06E2") - before;
        const uint32_t payload = shortVersion ? 28 : 40;
        ASSERT_EQ(length, 8 + payload);
        EXPECT_EQ(info[4] | info[5] << 8, static_cast<int>(payload));
        uint8_t a = 0;
        uint8_t b = 0;
        ASSERT_EQ(_KelPesvoCalcUbxMessageChecksum(info.data(), length, &a, &b), KEL_SUCCESS);
        EXPECT_EQ(a, info[length - 2]);
        EXPECT_EQ(b, info[length - 1]);
        ExpectToolsFree();
        StopHost();
    }
    EXPECT_EQ(reads[0] - reads[1], 1u);
}

// With nothing waiting the length is polled 255 times, 10 ms apart on the virtual clock;
// what waits is read in pieces of 15 at most and within the caller's room.
TEST_F(PesvoGnssTest, RawStreamAndLengthPolls)
{
    Open();
    std::array<uint8_t, 64> data{};
    uint32_t length = data.size();
    const uint64_t reads = Counter("tolva.pesvo.aci.0x06E2");
    const uint64_t start = Session().Host.VirtualNanoseconds;
    ASSERT_EQ(KelGpsReadData(Handle, data.data(), &length), KEL_SUCCESS);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(Counter("tolva.pesvo.aci.0x06E2") - reads, 255u);
    EXPECT_GE(Session().Host.VirtualNanoseconds - start, 254u * 10000000u);

    const std::array<uint8_t, 8> poll{0xB5, 0x62, 0x0A, 0x04, 0x00, 0x00, 0x0E, 0x34};
    ASSERT_EQ(_KelPesvoGpsWriteData(Handle, poll.data(), poll.size(), false), KEL_SUCCESS);
    length = 20;
    const uint64_t before = Counter("tolva.pesvo.aci.0x06E2");
    ASSERT_EQ(KelGpsReadData(Handle, data.data(), &length), KEL_SUCCESS);
    EXPECT_EQ(length, 20u);
    EXPECT_EQ(Counter("tolva.pesvo.aci.0x06E2") - before, 3u) << "one length poll, pieces of 15 and 5";
    EXPECT_EQ(data[0], 0xB5);
    EXPECT_EQ(data[6], 'R');
    length = data.size();
    ASSERT_EQ(KelGpsReadData(Handle, data.data(), &length), KEL_SUCCESS);
    EXPECT_EQ(length, 28u) << "the rest of the 48-byte frame";
    length = 0;
    EXPECT_EQ(KelGpsReadData(Handle, data.data(), &length), KEL_INVALID_PARAMETER);
    ExpectToolsFree();
}

// RF blocks: each block's antenna status, power and noise; an index at the count is
// refused, and a block the message claims without carrying it is not read.
TEST_F(PesvoGnssTest, RfBlocks)
{
    struct Case {
        bool Short;
        uint32_t Block;
        KEL_STATUS Expected;
        KEL_GPS_RF_BLOCK_STATE State;
        uint32_t Count;
    };
    const Case cases[] = {
        {false, 0, KEL_SUCCESS, {2, 1, 85}, 2},
        {false, 1, KEL_SUCCESS, {3, 0, 120}, 2},
        {false, 2, KEL_INVALID_PARAMETER, {}, 0},
        {true, 1, KEL_SUCCESS, {3, 0, 120}, 3},
        {true, 2, IoFailure, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Short) + "/" + std::to_string(c.Block));
        Open([&](sim::SimPesvoKnobs& K) { K.GnssShortRf = c.Short; });
        KEL_GPS_RF_BLOCK_STATE state{};
        uint32_t count = 0;
        const uint64_t frames = Counter("tolva.pesvo.gnss.frames");
        ASSERT_EQ(KelGpsGetRfBlockState(Handle, c.Block, &state, &count), c.Expected);
        if (c.Expected == KEL_SUCCESS) {
            EXPECT_EQ(state.AntennaStatus, c.State.AntennaStatus);
            EXPECT_EQ(state.AntennaPower, c.State.AntennaPower);
            EXPECT_EQ(state.Noise, c.State.Noise);
            EXPECT_EQ(count, c.Count);
        }
        EXPECT_EQ(Counter("tolva.pesvo.gnss.frames"), frames + 2) << "monitoring switched on and off";
        EXPECT_EQ(KelGpsGetRfBlockState(Handle, 0, nullptr, nullptr), KEL_INVALID_PARAMETER);
        ExpectToolsFree();
        StopHost();
    }
}

TEST_F(PesvoGnssTest, UbxChecksum)
{
    const std::array<uint8_t, 8> poll{0xB5, 0x62, 0x0A, 0x04, 0x00, 0x00, 0, 0};
    uint8_t a = 1;
    uint8_t b = 1;
    ASSERT_EQ(_KelPesvoCalcUbxMessageChecksum(poll.data(), poll.size(), &a, &b), KEL_SUCCESS);
    EXPECT_EQ(a, 0x0E);
    EXPECT_EQ(b, 0x34);
    ASSERT_EQ(_KelPesvoCalcUbxMessageChecksum(poll.data(), 4, &a, &b), KEL_SUCCESS);
    EXPECT_EQ(a | b, 0) << "below 5 bytes the checksums stay 0";
    EXPECT_EQ(_KelPesvoCalcUbxMessageChecksum(poll.data(), 0, &a, &b), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelPesvoCalcUbxMessageChecksum(nullptr, 8, &a, &b), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelPesvoCalcUbxMessageChecksum(poll.data(), 8, nullptr, &b), KEL_INVALID_PARAMETER);
}

TEST_F(PesvoGnssTest, BadHandleAndMissingArguments)
{
    Open();
    bool present = false;
    uint32_t length = 64;
    std::array<uint8_t, 64> data{};
    EXPECT_EQ(_KelPesvoIsGpsPresent(nullptr, &present), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(_KelPesvoGpsReadData(nullptr, data.data(), &length), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(KelIsGpsPresent(Handle, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelGpsReadData(Handle, nullptr, &length), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelGpsGetInfo(Handle, data.data(), nullptr), KEL_INVALID_PARAMETER);
    ExpectToolsFree();
}

}  // namespace
}  // namespace tolva_pesvo_gnss_test
