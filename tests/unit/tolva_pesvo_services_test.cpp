// The newest module-3 model's small firmware services on the simulated adapter of the
// mixed host: the alternate RAM through its dword slots and the per-function alternate MAC
// address with its layout and valid flag, fuse bits and the end-of-manufacturing state,
// the certificate URL and certificate slots with their limits, and the lockdown queries.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "adapters/module3/tolva_aci_services.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "sim/tolva/tolva_hardware_pesvo_services.h"
#include "tests/unit/tolva_pesvo_board_fixture.h"

namespace tolva_pesvo_services_test {
namespace {

using namespace tolvatest;

constexpr KEL_STATUS AciFailed = 0xC86A0A02;

class PesvoServicesTest : public PesvoBoardTest {
protected:
    uint32_t AltRam(uint32_t Word)
    {
        uint32_t value = 0;
        EXPECT_EQ(KelReadAltRam32(Handle, Word, &value), KEL_SUCCESS);
        return value;
    }
};

// The dword slots reach every word below the size the module reports, and none beyond.
TEST_F(PesvoServicesTest, AltRamDwords)
{
    Open();
    uint32_t size = 0;
    ASSERT_EQ(KelGetAltRamSize(Handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 2048u);
    ASSERT_EQ(KelWriteAltRam32(Handle, 2047, 0xA5A5F00D), KEL_SUCCESS);
    ASSERT_EQ(KelWriteAltRam32(Handle, 5, 0x12345678), KEL_SUCCESS);
    EXPECT_EQ(AltRam(2047), 0xA5A5F00Du);
    EXPECT_EQ(AltRam(5), 0x12345678u);
    EXPECT_EQ(AltRam(0), 0u);  // a single-dword write touches no other word
    uint32_t value = 0;
    EXPECT_NE(KelReadAltRam32(Handle, 2048, &value), KEL_SUCCESS);
    EXPECT_NE(KelWriteAltRam32(Handle, 2048, 1), KEL_SUCCESS);
}

// A function's alternate MAC sits at word LAN id x 64: bytes 2-5 big-endian in the
// first word, bytes 0 and 1 with the valid flag in the second; reading it back gives the
// address, and a second word without the flag gives the warning.
TEST_F(PesvoServicesTest, AltRamMacAddressLayoutPerFunction)
{
    struct Case {
        uint8_t Function;
        uint32_t Word;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 64}}) {
        SCOPED_TRACE(c.Function);
        Open(c.Function);
        const std::array<uint8_t, 6> mac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        ASSERT_EQ(_KelPesvoWriteAltRamMacAddress(Handle, mac.data()), KEL_SUCCESS);
        EXPECT_EQ(AltRam(c.Word), 0x22334455u);
        EXPECT_EQ(AltRam(c.Word + 1), 0x80000011u);
        std::array<uint8_t, 6> got{};
        EXPECT_EQ(_KelPesvoReadAltRamMacAddress(Handle, got.data()), KEL_SUCCESS);
        EXPECT_EQ(got, mac);
        // The by-index MAC services reach it as type 6.
        const std::array<uint8_t, 6> other{0x02, 0x4B, 0x52, 0x00, 0x00, 0x07};
        ASSERT_EQ(KelWriteMacAddressByIndex(Handle, 6, other.data(), 0), KEL_SUCCESS);
        EXPECT_EQ(AltRam(c.Word), 0x52000007u);
        EXPECT_EQ(KelReadMacAddressByIndex(Handle, 6, got.data(), 0), KEL_SUCCESS);
        EXPECT_EQ(got, other);
        ASSERT_EQ(_KelPesvoWriteAltRamMacAddress(Handle, mac.data()), KEL_SUCCESS);
        ASSERT_EQ(KelWriteAltRam32(Handle, c.Word + 1, 0x00000011), KEL_SUCCESS);
        EXPECT_EQ(_KelPesvoReadAltRamMacAddress(Handle, got.data()), 0x886A205Cu);
        EXPECT_EQ(_KelPesvoReadAltRamMacAddress(Handle, nullptr), KEL_INVALID_PARAMETER);
        EXPECT_EQ(_KelPesvoWriteAltRamMacAddress(Handle, nullptr), KEL_INVALID_PARAMETER);
        StopHost();
    }
}

// Fuse bits: the data must cover the bit count; only the counted bits are blown, they
// stay blown, and after end of manufacturing the firmware refuses to program more.
TEST_F(PesvoServicesTest, FuseBitsAndEndOfManufacturing)
{
    Open();
    tolva_hw* hw = Hw();
    const std::array<uint8_t, 2> data{0xF0, 0xFF};
    EXPECT_EQ(tolva_aci_program_fuse_bits(hw, 0x10, 9, false, data.data(), 1), -5);
    EXPECT_EQ(tolva_aci_program_fuse_bits(hw, 0x10, 9, false, nullptr, 2), -5);
    ASSERT_EQ(tolva_aci_program_fuse_bits(hw, 0x10, 9, false, data.data(), 2), 0);
    const std::array<uint8_t, 1> more{0x0F};
    ASSERT_EQ(tolva_aci_program_fuse_bits(hw, 0x10, 8, false, more.data(), 1), 0);

    std::array<uint8_t, 3> fuses{};
    uint32_t count = 0;
    bool eom = false;
    ASSERT_EQ(tolva_aci_read_fuse_bits(hw, 0x10, &count, &eom, fuses.data(), fuses.size()), 0);
    EXPECT_EQ(fuses, (std::array<uint8_t, 3>{0xFF, 0x01, 0x00}));
    EXPECT_EQ(count, 24u);
    EXPECT_EQ(tolva_aci_read_fuse_bits(hw, 0x10, &count, nullptr, fuses.data(), fuses.size()), -5);
    EXPECT_EQ(tolva_aci_read_fuse_bits(hw, 0x10, &count, &eom, fuses.data(), 0), -5);

    eom = true;
    ASSERT_EQ(tolva_aci_read_fuse_bits(hw, 0, nullptr, &eom, fuses.data(), 1), 0);
    EXPECT_FALSE(eom);
    const std::array<uint8_t, 1> zero{0};
    ASSERT_EQ(tolva_aci_program_fuse_bits(hw, 0, 8, true, zero.data(), 1), 0);
    eom = true;
    ASSERT_EQ(tolva_aci_read_fuse_bits(hw, 0, nullptr, &eom, fuses.data(), 1), 0);
    EXPECT_TRUE(eom);
    EXPECT_NE(tolva_aci_program_fuse_bits(hw, 0x20, 8, false, more.data(), 1), 0);
}

// The fuse slots: a program is read back; end of manufacturing is reported once it is
// performed and then locks the fuses; an index beyond the fuses and short data are refused.
TEST_F(PesvoServicesTest, FuseSlotsThroughDispatchers)
{
    Open();
    const std::array<uint8_t, 2> data{0x3C, 0x01};
    EXPECT_EQ(KelProgramFuseBits(Handle, 0x40, 9, data.data(), 1), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelProgramFuseBits(Handle, 0x40, 0, data.data(), 2), KEL_INVALID_PARAMETER);
    ASSERT_EQ(KelProgramFuseBits(Handle, 0x40, 9, data.data(), 2), KEL_SUCCESS);
    std::array<uint8_t, 2> fuses{};
    uint32_t bits = 0;
    ASSERT_EQ(KelReadFuseBits(Handle, 0x40, &bits, fuses.data(), fuses.size()), KEL_SUCCESS);
    EXPECT_EQ(fuses, data);
    EXPECT_EQ(bits, 16u);
    EXPECT_EQ(KelReadFuseBits(Handle, 0x40, nullptr, fuses.data(), fuses.size()), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelReadFuseBits(Handle, sim::PESVO_FUSE_BYTES, &bits, fuses.data(), fuses.size()), AciFailed);
    EXPECT_EQ(KelProgramFuseBits(Handle, sim::PESVO_FUSE_BYTES, 8, data.data(), 1), AciFailed);

    bool done = true;
    ASSERT_EQ(KelGetFuseEomStatus(Handle, &done), KEL_SUCCESS);
    EXPECT_FALSE(done);
    ASSERT_EQ(KelPerformFuseEom(Handle), KEL_SUCCESS);
    ASSERT_EQ(KelGetFuseEomStatus(Handle, &done), KEL_SUCCESS);
    EXPECT_TRUE(done);
    EXPECT_EQ(KelProgramFuseBits(Handle, 0x41, 8, data.data(), 1), AciFailed);
    ASSERT_EQ(KelReadFuseBits(Handle, 0x40, &bits, fuses.data(), fuses.size()), KEL_SUCCESS);
    EXPECT_EQ(fuses, data);  // the lock blew nothing beyond end of manufacturing's own byte
    ExpectToolsFree();
}

// The URL comes back with its length; a buffer too small for it is the firmware's
// refusal, and the Tools ACI is given back on both paths.
TEST_F(PesvoServicesTest, SpdmUrl)
{
    Open();
    const std::string url = sim::PESVO_CERT_URL;
    std::array<uint8_t, 128> buffer{};
    uint16_t size = buffer.size();
    ASSERT_EQ(KelGetSpdmUrl(Handle, buffer.data(), &size), KEL_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), size), url);
    size = 8;
    EXPECT_EQ(KelGetSpdmUrl(Handle, buffer.data(), &size), AciFailed);
    size = 0;
    EXPECT_EQ(KelGetSpdmUrl(Handle, buffer.data(), &size), KEL_INVALID_PARAMETER);
    ExpectToolsFree();
}

// Certificates: slots 0-3 and up to 4096 bytes; the module refuses what lies beyond
// before holding anything, and the command delivers the whole certificate to its slot.
TEST_F(PesvoServicesTest, SpdmCertificateLimits)
{
    Open();
    std::vector<uint8_t> cert(4097);
    std::iota(cert.begin(), cert.end(), 0);
    struct Case {
        uint32_t Length, Slot;
    };
    for (const Case& c : {Case{4097, 0}, Case{4096, 4}, Case{0, 0}}) {
        SCOPED_TRACE(c.Length * 10 + c.Slot);
        EXPECT_EQ(KelProgramSpdmCert(Handle, cert.data(), c.Length, c.Slot), KEL_INVALID_PARAMETER);
    }
    EXPECT_EQ(Counter("tolva.pesvo.aci.0xDD03"), 0u);
    ExpectToolsFree();

    tolva_hw* hw = Hw();
    EXPECT_EQ(tolva_program_spdm_cert_slot_Pesvo(hw, 4, cert.data(), 16), -5);
    ASSERT_EQ(tolva_program_spdm_cert_slot_Pesvo(hw, 3, cert.data(), 4096), 0);
    EXPECT_EQ(Counter("tolva.pesvo.spdm.slot3.bytes"), 4096u);
    EXPECT_EQ(Counter("tolva.pesvo.spdm.slot3.sum"), std::accumulate(cert.begin(), cert.begin() + 4096, uint64_t{0}));
}

// A certificate reaches its slot under write ownership of the flash, which is given
// back, as the Tools ACI is.
TEST_F(PesvoServicesTest, SpdmCertificateProgrammed)
{
    Open();
    std::vector<uint8_t> cert(1500);
    std::iota(cert.begin(), cert.end(), 7);
    ASSERT_EQ(KelProgramSpdmCert(Handle, cert.data(), cert.size(), 2), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.pesvo.spdm.slot2.bytes"), 1500u);
    EXPECT_EQ(Counter("tolva.pesvo.spdm.slot2.sum"), std::accumulate(cert.begin(), cert.end(), uint64_t{0}));
    EXPECT_EQ(Counter("tolva.pesvo.aci.0x0008"), Counter("tolva.pesvo.aci.0x0009")) << "ownership given back";
    EXPECT_GT(Counter("tolva.pesvo.aci.0x0008"), 0u);
    ExpectToolsFree();
}

// Lockdown: no capability carries the flags, so both read false after a discovery; in
// recovery mode neither is read.
TEST_F(PesvoServicesTest, LockdownQueries)
{
    struct Case {
        const char* Name;
        bool Recovery;
        KEL_STATUS Expected;
    };
    for (const Case& c : {Case{"normal", false, KEL_SUCCESS}, Case{"recovery", true, KEL_INVALID_PARAMETER}}) {
        SCOPED_TRACE(c.Name);
        Open(0, [&](sim::SimPesvoKnobs& K) { K.RecoveryMode = c.Recovery; });
        bool supported = true;
        bool locked = true;
        EXPECT_EQ(KelGetFwLockdownSupport(Handle, &supported), c.Expected);
        EXPECT_EQ(KelGetFwLockdownStatus(Handle, &locked), c.Expected);
        if (c.Expected == KEL_SUCCESS) {
            EXPECT_FALSE(supported);
            EXPECT_FALSE(locked);
        }
        EXPECT_EQ(KelGetFwLockdownSupport(Handle, nullptr), KEL_INVALID_PARAMETER);
        ExpectToolsFree();
        StopHost();
    }
}

}  // namespace
}  // namespace tolva_pesvo_services_test
