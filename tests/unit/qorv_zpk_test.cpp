// Packet-pipeline profile packages on the simulated adapter: segments and sections found
// only inside the package, the device table, writing that stops at a failing section and
// marks the commands it ran, roll-back from the last section, and the profile list.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/module5/qorv_common.h"
#include "adapters/module5/qorv_zpk.h"
#include "tests/unit/qorv_txrx_fixture.h"

namespace qorv_zpk_test {
namespace {

constexpr uint32_t Track = 0x1234;
constexpr uint16_t FailingOpcode = 0x0B9F;  // no firmware command
constexpr uint16_t GetVersion = 0x0001;

void Put32(std::vector<uint8_t>& Bytes, size_t At, uint32_t Value) { std::memcpy(Bytes.data() + At, &Value, 4); }
uint32_t Get32(const uint8_t* At)
{
    uint32_t value = 0;
    std::memcpy(&value, At, 4);
    return value;
}

struct SectionSpec {
    uint32_t Type;
    uint16_t Opcode = 0;  // command sections
    uint32_t BodySize = 8;
};

// A package of one profile segment (at byte 12) with its devices and sections.
std::vector<uint8_t> Package(const std::vector<uint32_t>& Devices, const std::vector<SectionSpec>& Sections)
{
    std::vector<uint8_t> profile(84 + 8 * Devices.size() + 4 + 4 + 4 * Sections.size());
    Put32(profile, 0, QORV_SEGMENT_PROFILE);
    Put32(profile, 44, 0x01020304);
    std::memcpy(profile.data() + 48, "diagnostic", 10);
    Put32(profile, 80, static_cast<uint32_t>(Devices.size()));
    for (size_t i = 0; i < Devices.size(); i++) {
        Put32(profile, 84 + 8 * i, Devices[i]);
    }
    const size_t table = 84 + 8 * Devices.size() + 4;
    Put32(profile, table, static_cast<uint32_t>(Sections.size()));
    for (size_t i = 0; i < Sections.size(); i++) {
        const SectionSpec& s = Sections[i];
        const bool command = (s.Type & 0xFFF) == 0x801;
        const uint32_t body = command ? 22 : s.BodySize;
        Put32(profile, table + 4 + 4 * i, static_cast<uint32_t>(profile.size()));
        std::vector<uint8_t> section(16 + body);
        section[0] = 1;
        section[2] = static_cast<uint8_t>(16 + body);
        Put32(section, 4, s.Type);
        Put32(section, 8, 16);
        Put32(section, 12, body);
        if (command) {
            std::memcpy(section.data() + 16, &s.Opcode, 2);
        }
        profile.insert(profile.end(), section.begin(), section.end());
    }
    std::vector<uint8_t> package(12);
    Put32(package, 0, 1);
    Put32(package, 4, 1);
    Put32(package, 8, 12);
    package.insert(package.end(), profile.begin(), profile.end());
    return package;
}

class QorvZpkTest : public qorvtest::QorvTxRxTest {
protected:
    qorv_hw& Hw() { return Context().hw; }
    uint8_t* Profile(std::vector<uint8_t>& Package)
    {
        return qorv_find_segment_in_package(QORV_SEGMENT_PROFILE, Package.data(), static_cast<uint32_t>(Package.size()));
    }
    qorvtest::CommandLog Log;
};

TEST_F(QorvZpkTest, OffsetsAndCountsPastThePackageAreNone)
{
    std::vector<uint8_t> package = Package({}, {{QORV_SECTION_REGISTERS}});
    uint8_t* profile = qorv_find_segment_in_package(QORV_SEGMENT_PROFILE, package.data(), static_cast<uint32_t>(package.size()));
    ASSERT_EQ(profile, package.data() + 12);
    const uint8_t* end = package.data() + package.size();
    EXPECT_NE(qorv_find_section_in_profile(QORV_SECTION_REGISTERS, profile, end), nullptr);
    EXPECT_EQ(qorv_find_section_in_profile(QORV_SECTION_COMMAND, profile, end), nullptr);

    struct Damage {
        const char* Name;
        size_t At;
        uint32_t Value;
        bool SegmentFound, SectionFound;
    };
    for (const Damage d : {Damage{"segment offset", 8, 0x7FFFFFF0, false, false},
                           Damage{"segment count", 4, 0xFFFFFFFF, true, true},
                           Damage{"device count", 12 + 80, 0x10000000, true, false},
                           Damage{"section count", 12 + 88, 0x40000000, true, false},
                           Damage{"section offset", 12 + 92, 0xFFFFFF00, true, false}}) {
        std::vector<uint8_t> damaged = package;
        Put32(damaged, d.At, d.Value);
        uint8_t* found = qorv_find_segment_in_package(QORV_SEGMENT_PROFILE, damaged.data(), static_cast<uint32_t>(damaged.size()));
        EXPECT_EQ(found != nullptr, d.SegmentFound) << d.Name;
        if (found != nullptr) {
            EXPECT_EQ(qorv_find_section_in_profile(QORV_SECTION_REGISTERS, found, damaged.data() + damaged.size()) != nullptr,
                      d.SectionFound)
                << d.Name;
        }
    }
    EXPECT_EQ(qorv_find_segment_in_package(QORV_SEGMENT_PROFILE, package.data(), 11), nullptr) << "a cut package";
}

TEST_F(QorvZpkTest, DeviceTableAndTrackIdDecideValidation)
{
    Bring({}, false);
    const uint32_t own = uint32_t{QORV_VENDOR_ID} << 16 | Hw().device_id;
    struct Case {
        std::vector<uint32_t> Devices;
        uint32_t TrackId;
        qorv_status Status;
    };
    for (const Case& c : {Case{{}, Track, QORV_STATUS_SUCCESS}, Case{{own - 1, own}, Track, QORV_STATUS_SUCCESS},
                          Case{{own - 1}, Track, QORV_STATUS_DEVICE_NOT_SUPPORTED},
                          Case{{}, 0, QORV_STATUS_NOT_SUPPORTED}, Case{{}, 0xFFFFFFFF, QORV_STATUS_NOT_SUPPORTED}}) {
        std::vector<uint8_t> package = Package(c.Devices, {{QORV_SECTION_REGISTERS}});
        EXPECT_EQ(qorv_validate_profile(&Hw(), Profile(package), package.data() + package.size(), c.TrackId, false),
                  c.Status)
            << c.Devices.size() << " devices, track " << c.TrackId;
    }
}

TEST_F(QorvZpkTest, AFailingSectionStopsTheWriteAndTheCommandsRunAreMarked)
{
    Bring({}, false);
    std::vector<uint8_t> package = Package(
        {}, {{QORV_SECTION_COMMAND, GetVersion}, {QORV_SECTION_REGISTERS}, {QORV_SECTION_COMMAND, FailingOpcode},
             {QORV_SECTION_REGISTERS}});
    uint8_t* profile = Profile(package);
    const uint8_t* end = package.data() + package.size();
    EXPECT_NE(qorv_write_profile(&Hw(), profile, end, Track), QORV_STATUS_SUCCESS);
    EXPECT_EQ(Counter("qorv.profiles.sections_applied"), 1u) << "the register section before the failure only";
    EXPECT_NE(qorv_find_section_in_profile(QORV_SECTION_ROLLBACK_COMMAND, profile, end), nullptr)
        << "the command that ran is marked";
    EXPECT_EQ(qorv_validate_profile(&Hw(), profile, end, Track, false), QORV_STATUS_NOT_SUPPORTED)
        << "no longer an original package";
    EXPECT_TRUE(Logged("Failed to execute aq: section 2, opcode 2975"));
}

TEST_F(QorvZpkTest, RollBackRunsFromTheLastSection)
{
    Bring({}, false);
    std::vector<uint8_t> package = Package({}, {{QORV_SECTION_ROLLBACK_REGISTERS, 0, 8},
                                                {QORV_SECTION_INFORMATION, 0, 48},
                                                {QORV_SECTION_ROLLBACK_REGISTERS, 0, 12}});
    uint8_t* profile = Profile(package);
    const uint8_t* end = package.data() + package.size();
    EXPECT_EQ(qorv_write_profile(&Hw(), profile, end, Track), QORV_STATUS_NOT_SUPPORTED) << "not an original";
    ASSERT_EQ(qorv_rollback_profile(&Hw(), profile, end, Track), QORV_STATUS_SUCCESS);
    const auto writes = Log.Sent(0x0270);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].U16(4), 28u) << "the last section first";
    EXPECT_EQ(writes[1].U16(4), 24u);
    EXPECT_EQ(writes[0].U32(20), Track);
}

TEST_F(QorvZpkTest, TheProfileInformationJoinsTheList)
{
    Bring({}, false);
    std::vector<uint8_t> package = Package({}, {{QORV_SECTION_REGISTERS}});
    uint8_t work[QORV_PROFILE_INFO_SIZE] = {};
    ASSERT_EQ(qorv_add_pinfo_to_list(&Hw(), Profile(package), package.data() + package.size(), work, Track),
              QORV_STATUS_SUCCESS);
    EXPECT_EQ(Get32(work + 4), QORV_SECTION_INFORMATION);
    std::vector<uint8_t> list(4 + 48);
    ASSERT_EQ(qorv_aq_get_zpk_list(&Hw(), list.data(), static_cast<uint16_t>(list.size()), 0, nullptr), QORV_STATUS_SUCCESS);
    EXPECT_EQ(Get32(list.data()), 1u);
    EXPECT_EQ(Get32(list.data() + 4), Track);
    EXPECT_EQ(Get32(list.data() + 8), 0x01020304u) << "the profile's version";
    EXPECT_EQ(list[12], 1u) << "added";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.data() + 20), 10), "diagnostic");
}

}  // namespace
}  // namespace qorv_zpk_test
