// Module 0's OTP on the simulated jarko and jesko through the public OTP services: size,
// word programming and its rounds under the programming control, lock bits shared by a
// pair of words, protection, a full or wholly locked OTP, and the second stage of an OTP
// write on a flash-less jarko that copies the image into the Shadow RAM.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "adapters/module0/gemrix_i.h"
#include "adapters/module0/gemrix_invm.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelotp.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_otp_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t JarkoBus = 0x1B;
constexpr uint8_t JeskoBus = 0x1C;
constexpr uint32_t RegOtpControl = 0x12324;
constexpr uint32_t RegOtpData = 0x12120;

class GemrixOtpTest : public GemrixHostTest {
protected:
    void StartAndInitialize(uint8_t Bus, const std::function<void(sim::SimNicFaults&)>& Knobs = {})
    {
        StartBoard(Bus, Knobs);
        ASSERT_EQ(Initialize(Bus, 0, GEMRIX_INIT_NVM), KEL_SUCCESS);
    }
};

// Words are programmed under the control register, which is clear again afterwards; a
// word that already holds its value is not programmed again; a lock freezes both words of
// its pair and no other.
TEST_F(GemrixOtpTest, WordsAndLockBits)
{
    for (const uint8_t bus : {JarkoBus, JeskoBus}) {
        SCOPED_TRACE(bus);
        StartAndInitialize(bus);
        uint32_t size = 0;
        EXPECT_EQ(KelGetOtpSize(Handle, &size), KEL_SUCCESS);
        EXPECT_EQ(size, 256u);
        EXPECT_EQ(KelWriteOtp32(Handle, 0x10, 0x12345678), KEL_SUCCESS);
        uint32_t value = 0;
        EXPECT_EQ(KelReadOtp32(Handle, 0x10, &value), KEL_SUCCESS);
        EXPECT_EQ(value, 0x12345678u);
        EXPECT_EQ(DeviceRegister(bus, 0, RegOtpControl), 0u);
        const uint64_t programmed = Counter("gemra.otp.programmed");
        EXPECT_EQ(_KelJarkoWriteOtp32(Handle, 0x10, 0x12345678), KEL_SUCCESS);
        EXPECT_EQ(Counter("gemra.otp.programmed"), programmed);

        EXPECT_EQ(KelSetOtpLockBit(Handle, 8, true), KEL_SUCCESS);
        for (const auto& [offset, locked] : {std::pair{8u, true}, {12u, true}, {16u, false}, {4u, false}}) {
            bool bit = !locked;
            EXPECT_EQ(KelGetOtpLockBit(Handle, offset, &bit), KEL_SUCCESS);
            EXPECT_EQ(bit, locked) << "offset " << offset;
        }
        EXPECT_EQ(KelWriteOtp32(Handle, 12, 0x1), KEL_STATUS_OTP_ACCESS_FAILED);
        EXPECT_EQ(DeviceRegister(bus, 0, RegOtpControl), 0u);
        EXPECT_EQ(DeviceRegister(bus, 0, RegOtpData + 12), 0u);
        EXPECT_EQ(KelWriteOtp32(Handle, 0x18, 0x1), KEL_SUCCESS);
        StopHost();
        TearDown();
        SetUp();
    }
}

// A full OTP has no free run left and no word to take a new value; a locked one reports
// its protection and takes nothing. The free run stops short of the OTP's last 16 bytes.
TEST_F(GemrixOtpTest, FullOrLockedOtp)
{
    struct Case {
        const char* Name;
        bool Full;
        bool Locked;
        uint32_t Available;
        uint32_t Protection;
        KEL_STATUS Write;
    };
    const Case cases[] = {
        {"empty", false, false, 240, 0, KEL_SUCCESS},
        {"full", true, false, 0, 0, KEL_STATUS_OTP_CANNOT_UPDATE},
        {"locked", false, true, 0, 1, KEL_STATUS_OTP_ACCESS_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAndInitialize(JarkoBus, [&](sim::SimNicFaults& Faults) {
            Faults.OtpFull = c.Full;
            Faults.OtpLocked = c.Locked;
        });
        uint32_t available = 1;
        EXPECT_EQ(KelGetAvailableOtpSize(Handle, &available), KEL_SUCCESS);
        EXPECT_EQ(available, c.Available);
        uint32_t protection = 2;
        EXPECT_EQ(KelGetOtpProtectionStatus(Handle, &protection), KEL_SUCCESS);
        EXPECT_EQ(protection, c.Protection);
        EXPECT_EQ(KelWriteOtp32(Handle, 0x20, 0x1), c.Write);
        EXPECT_EQ(DeviceRegister(JarkoBus, 0, RegOtpControl), 0u);
        StopHost();
        TearDown();
        SetUp();
    }
}

// Without a flash an OTP write goes on into the Shadow RAM: every word cleared, then the
// image's words; an image above 4097 bytes is refused before anything is written.
TEST_F(GemrixOtpTest, FlashlessWriteCopiesTheImageIntoTheShadowRam)
{
    StartAndInitialize(JarkoBus, [](sim::SimNicFaults& Faults) { Faults.Flashless = true; });
    EXPECT_EQ(KelGetNvmMode(Handle), 2u);
    const uint64_t before = Counter("gemra.shadow_ram.write");
    std::vector<uint8_t> image(4098, 0);
    EXPECT_EQ(_KelJarkoWriteOtpImageToShadowRam(Handle, image.data(), 4098), KEL_INVALID_PARAMETER);
    EXPECT_EQ(Counter("gemra.shadow_ram.write"), before);
    // The image begins with the records the OTP holds, so the first stage programs nothing.
    uint8_t data[8] = {};
    for (uint32_t offset = 0; offset < sizeof(data); offset += 4) {
        uint32_t word = 0;
        ASSERT_EQ(KelReadOtp32(Handle, offset, &word), KEL_SUCCESS);
        std::memcpy(data + offset, &word, sizeof(word));
    }
    uint32_t length = sizeof(data);
    EXPECT_EQ(KelWriteOtp(Handle, data, &length, nullptr, nullptr), KEL_SUCCESS);
    EXPECT_EQ(length, sizeof(data));
    EXPECT_EQ(Counter("gemra.shadow_ram.write") - before, 2048u + 4u);
}

}  // namespace
}  // namespace gemrix_otp_test
