// Module 0's flash slots on the simulated chipset LAN (bus 0x19, MAC code 57): the
// controller's identification, words and dwords of the chipset's flash at byte offsets,
// the byte and word cycles this generation refuses, and the erases, which take both NVM
// banks; and the controller's software-sequenced opcode cycles with the JEDEC probe and
// the flash-descriptor check.
#include <gtest/gtest.h>

#include "adapters/module0/gemrix_chipset_flash.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/gemrix_chipset_fixture.h"

namespace gemrix_chipset_flash_test {
namespace {

using namespace gemrixtest;

constexpr uint32_t BankBytes = ChipsetBankBytes;

using GemrixChipsetFlashTest = GemrixChipsetTest;

// The controller's window is mapped before the NVM is set up: the flash ID is the
// controller's, and words and dwords read at the bytes they are asked for.
TEST_F(GemrixChipsetFlashTest, IdentifiesTheControllerAndReadsAtByteOffsets)
{
    uint16_t id = 0;
    EXPECT_EQ(KelGetFlashId(Handle, &id), KEL_SUCCESS);
    EXPECT_EQ(id, 0xA086);
    void* window = nullptr;
    uint64_t physical = 0;
    ASSERT_EQ(KelGetFlashMapping(Handle, &window, &physical), KEL_SUCCESS);
    EXPECT_NE(window, nullptr);
    EXPECT_EQ(physical, Device(ChipsetBus).Bars[0]->Address);  // the controller's window of 57-62
    EXPECT_EQ(KelGetFlashMapping(Handle, nullptr, &physical), 1u);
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

// The probe finds the part by the first ID opcode it answers and sets the description up
// from the part table; the opcode cycles then read, program and erase the part's bytes.
TEST_F(GemrixChipsetFlashTest, ProbeAndOpcodeCyclesReachThePart)
{
    ASSERT_EQ(_KelVeldaProbeChipsetFlash(Handle), KEL_SUCCESS);
    EXPECT_EQ(Handle->FlashInfo.SerialFlashId, 0x1F44);
    uint16_t id = 0;
    ASSERT_EQ(_KelGemrixReadChipsetFlashId(Handle, &id), KEL_SUCCESS);
    EXPECT_EQ(id, 0x1F44);

    ASSERT_EQ(_KelVeldaInstallChipsetFlashOperations(Handle), KEL_SUCCESS);
    uint8_t byte = 0;
    ASSERT_EQ(KelReadFlash8(Handle, 1, &byte), KEL_SUCCESS);
    EXPECT_EQ(byte, FlashWord(0) >> 8);
    constexpr uint32_t Far = 0x10000;  // beyond the LAN region
    ASSERT_EQ(KelEnableFlashWrites(Handle), KEL_SUCCESS);
    ASSERT_EQ(KelWriteFlash8(Handle, Far + 1, 0x5A), KEL_SUCCESS);
    EXPECT_EQ(FlashWord(Far), 0x5AFF);
    ASSERT_EQ(KelEraseFlashRegion(Handle, Far, 1), KEL_SUCCESS);
    EXPECT_EQ(FlashWord(Far), 0xFFFF);
    EXPECT_EQ(KelDisableFlashWrites(Handle), KEL_SUCCESS);
    EXPECT_EQ(_KelVeldaEraseChipsetFlashRegion(Handle, Far, 0), KEL_STATUS_ADAPTER_HANDLE_INVALID);
}

// The descriptor check wants the signature in the flash's first dword; the density of its
// first component sizes the flash.
TEST_F(GemrixChipsetFlashTest, DescriptorSignatureAndDensity)
{
    ASSERT_EQ(_KelVeldaProbeChipsetFlash(Handle), KEL_SUCCESS);
    ASSERT_EQ(_KelVeldaInstallChipsetFlashOperations(Handle), KEL_SUCCESS);
    EXPECT_EQ(_KelVeldaCheckFlashDescriptor(Handle), KEL_STATUS_FLASH_IMAGE_BAD);  // bank 0 starts the flash

    ASSERT_EQ(KelEraseFlashRegion(Handle, 0, 1), KEL_SUCCESS);
    const uint8_t descriptor[] = {0x5A, 0xA5, 0xF0, 0x0F, 0x03};
    for (uint32_t i = 0; i < sizeof(descriptor); i++) {
        ASSERT_EQ(KelWriteFlash8(Handle, i, descriptor[i]), KEL_SUCCESS);
    }
    ASSERT_EQ(KelWriteFlash8(Handle, 0x30, 0x02), KEL_SUCCESS);
    ASSERT_EQ(_KelVeldaCheckFlashDescriptor(Handle), KEL_SUCCESS);
    EXPECT_EQ(Handle->FlashInfo.FlashSize, 0x200000u);
    EXPECT_EQ(Handle->FlashInfo.ImageFlashSize, 0x200000u);
}

}  // namespace
}  // namespace gemrix_chipset_flash_test
