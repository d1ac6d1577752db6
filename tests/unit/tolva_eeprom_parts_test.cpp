// pavil's EEPROM settling on each SPI part the board may carry (16 address bits, or 8 with
// the ninth in the opcode), with EEC telling the truth or misreporting the part, manual
// detection by probing, and page writes that wait out the part's write cycle.
#include <gtest/gtest.h>

#include <vector>

#include "adapters/module3/tolva_api.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_eeprom_parts_test {
namespace {

using namespace tolvatest;

constexpr uint32_t EepromInit = 0x20000000;

struct Part {
    const char* Name;
    sim::SimEepromKind Kind;
    uint32_t Words;
    uint16_t AddressBits;
    uint16_t PageWords;
};
constexpr Part Parts[] = {
    {"16-bit part", sim::SimEepromKind::Spi16, 0x2000, 16, 32},
    {"8-bit part", sim::SimEepromKind::Spi8, 0x100, 8, 8},
};

class TolvaEepromPartsTest : public TolvaSimTest {
protected:
    // A host whose pavil carries the part, its EEC honest or not, and the adapter opened.
    void Open(const Part& P, bool Misreports, bool ChecksumBroken = false)
    {
        StopHost();
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            auto& faults = const_cast<sim::SimFunction*>(Host.FindFunction(0, PavilBus, 0, 0))->Tolva;
            faults.Eeprom = P.Kind;
            faults.EecMisreports = Misreports;
            faults.ChecksumBroken = ChecksumBroken;
            faults.Present = true;
        });
        ASSERT_EQ(Initialize(PavilBus, 0, EepromInit), KEL_SUCCESS);
    }
    std::vector<uint16_t> DeviceEeprom()
    {
        std::vector<uint16_t> words;
        std::string error;
        EXPECT_TRUE(sim::ReadTolvaEeprom(Session(), Device(PavilBus), &words, &error)) << error;
        return words;
    }
    uint32_t Size()
    {
        uint32_t words = 0;
        EXPECT_EQ(KelGetEepromSize(Handle, &words), KEL_SUCCESS);
        return words;
    }
};

// Settling finds each part's width and size: from EEC when it tells the truth, and when it
// shows no part and the wrong width, by the checksum failing in one width and holding in
// the other. Words then land where the part keeps them, the ninth address bit included.
TEST_F(TolvaEepromPartsTest, SettlesOnThePartsWidthAndSize)
{
    for (const Part& p : Parts) {
        for (const bool misreports : {false, true}) {
            SCOPED_TRACE(std::string(p.Name) + (misreports ? ", EEC misreporting" : ""));
            Open(p, misreports);
            EXPECT_EQ(Size(), p.Words);
            EXPECT_EQ(Hw()->eeprom.address_bits, p.AddressBits);
            EXPECT_EQ(Hw()->eeprom.type, tolva_eeprom_spi);
            EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);

            const uint64_t ignored = Counter("tolva.eeprom.busy_ignored");
            const std::vector<uint16_t> before = DeviceEeprom();
            ASSERT_EQ(before.size(), p.Words);
            for (const uint32_t word : {0x7Fu, 0xA1u, p.Words - 1}) {
                ASSERT_EQ(KelWriteEeprom16(Handle, word, static_cast<uint16_t>(0x5A00 | word)), KEL_SUCCESS) << word;
            }
            std::vector<uint16_t> expected = before;
            for (const uint32_t word : {0x7Fu, 0xA1u, p.Words - 1}) {
                expected[word] = static_cast<uint16_t>(0x5A00 | word);
            }
            EXPECT_EQ(DeviceEeprom(), expected);
            EXPECT_EQ(Counter("tolva.eeprom.busy_ignored"), ignored);
        }
    }
}

// With the checksum failing in both widths, the probe decides: the 16-bit probe on an
// 8-bit part reads back something else, so the 8-bit one settles it. Every probed last
// word holds its value afterwards.
TEST_F(TolvaEepromPartsTest, ManualDetectionProbesEachWidth)
{
    for (const Part& p : Parts) {
        SCOPED_TRACE(p.Name);
        Open(p, true, true);
        EXPECT_EQ(Size(), p.Words);
        EXPECT_EQ(Hw()->eeprom.address_bits, p.AddressBits);
        const std::vector<uint16_t> device = DeviceEeprom();
        EXPECT_EQ(device[p.Words - 1], 0xFFFF);
        EXPECT_EQ(device[0x80], 4u);  // the LAN section the wrong-width probe read
        // Detection asked again settles the same way.
        EXPECT_EQ(KelManuallyDetectEeprom(Handle), KEL_SUCCESS);
        EXPECT_EQ(Size(), p.Words);
        EXPECT_EQ(Hw()->eeprom.address_bits, p.AddressBits);
    }
}

// A long buffer write learns the part's page first (the detection's pattern wraps inside
// one page, also from an offset off a 128-word boundary), then writes page by page, each
// page waiting out the write cycle.
TEST_F(TolvaEepromPartsTest, PageWritesLearnThePage)
{
    struct Case {
        const Part& P;
        uint16_t Offset, Words;
    };
    const Case cases[] = {{Parts[0], 0x1000, 300}, {Parts[0], 0x1010, 300}, {Parts[1], 0x38, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.P.Name);
        Open(c.P, false);
        ASSERT_EQ(Size(), c.P.Words);
        const uint64_t ignored = Counter("tolva.eeprom.busy_ignored");
        std::vector<uint16_t> data(c.Words);
        for (uint16_t i = 0; i < c.Words; i++) {
            data[i] = static_cast<uint16_t>(0xC000 + i);
        }
        ASSERT_EQ(KelWriteEepromBuffer16(Handle, c.Offset, c.Words, data.data()), KEL_SUCCESS);
        EXPECT_EQ(Hw()->eeprom.word_page_size, c.P.PageWords);
        const std::vector<uint16_t> device = DeviceEeprom();
        EXPECT_EQ(std::vector<uint16_t>(device.begin() + c.Offset, device.begin() + c.Offset + c.Words), data);
        EXPECT_EQ(Counter("tolva.eeprom.busy_ignored"), ignored);
    }
}

}  // namespace
}  // namespace tolva_eeprom_parts_test
