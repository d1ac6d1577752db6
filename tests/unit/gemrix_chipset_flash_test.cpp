// Module 0's flash slots on the simulated chipset LAN (bus 0x19, MAC code 57): the
// controller's identification, words and dwords of the chipset's flash at byte offsets,
// the byte and word cycles this generation refuses, and the erases, which take both NVM
// banks.
#include <gtest/gtest.h>

#include <string>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "sim/gemra/gemra_chipset_flash.h"
#include "tests/unit/gemrix_fixture.h"

namespace {

using namespace gemrixtest;

constexpr uint8_t ChipsetBus = 0x19;
constexpr uint32_t BankBytes = sim::GEMRA_CHIPSET_BANK_BYTES;

class GemrixChipsetFlashTest : public GemrixHostTest {
protected:
    void SetUp() override
    {
        GemrixHostTest::SetUp();
        StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                function.Gemra.Present = function.Bus == ChipsetBus;
            }
        });
        ASSERT_EQ(Initialize(ChipsetBus, 0, GEMRIX_INIT_NVM | GEMRIX_INIT_FLASH), KEL_SUCCESS);
    }
    uint16_t FlashWord(uint32_t ByteAddress)
    {
        uint16_t value = 0;
        std::string error;
        EXPECT_TRUE(sim::GemraVisitDevice(Session(), Device(ChipsetBus), &error, [&](sim::SimDeviceVisit& V) {
            value = sim::GemraChipsetFlashWord(V, ByteAddress);
        })) << error;
        return value;
    }
};

// The controller's window is mapped before the NVM is set up: the flash ID is the
// controller's, and words and dwords read at the bytes they are asked for.
TEST_F(GemrixChipsetFlashTest, IdentifiesTheControllerAndReadsAtByteOffsets)
{
    uint16_t id = 0;
    EXPECT_EQ(KelGetFlashId(Handle, &id), KEL_SUCCESS);
    EXPECT_EQ(id, 0xA086);
    uint16_t word = 0;
    ASSERT_EQ(KelReadFlash16(Handle, 2, &word), KEL_SUCCESS);
    EXPECT_EQ(word, FlashWord(2));
    uint32_t dword = 0;
    ASSERT_EQ(KelReadFlash32(Handle, 6, &dword), KEL_SUCCESS);
    EXPECT_EQ(dword, FlashWord(6) | uint32_t{FlashWord(8)} << 16);
}

// The drel generations run only 32-bit programs and no byte reads: the byte and word slots
// answer the flash's failures.
TEST_F(GemrixChipsetFlashTest, RefusedCyclesAnswerReadAndWriteFailures)
{
    uint8_t byte = 0;
    EXPECT_EQ(KelReadFlash8(Handle, 0, &byte), KEL_STATUS_FLASH_READ_FAILED);
    EXPECT_EQ(KelWriteFlash16(Handle, 0x100, 0x1234), KEL_STATUS_FLASH_WRITE_FAILED);
    EXPECT_EQ(KelWriteFlash8(Handle, 0x100, 0x12), KEL_STATUS_FLASH_WRITE_FAILED);
    EXPECT_EQ(FlashWord(0x100), 0xFFFF);
}

// An image erase and a region erase that fits both erase the two banks; a region beyond the
// flash (after rounding to 4 KB) is refused with 1 and erases nothing.
TEST_F(GemrixChipsetFlashTest, ErasesTakeBothBanks)
{
    uint32_t size = 0;
    ASSERT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);
    const uint16_t first = FlashWord(0);
    ASSERT_NE(first, 0xFFFF);
    EXPECT_EQ(KelEraseFlashRegion(Handle, size, 1), 1u);
    EXPECT_EQ(FlashWord(0), first);

    EXPECT_EQ(KelEraseFlashRegion(Handle, 0, 1), KEL_SUCCESS);
    EXPECT_EQ(FlashWord(0), 0xFFFF);
    EXPECT_EQ(FlashWord(BankBytes + 0x26), 0xFFFF);
    EXPECT_EQ(KelEraseFlashImage(Handle), KEL_SUCCESS);
}

}  // namespace
