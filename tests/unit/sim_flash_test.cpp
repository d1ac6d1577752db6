// The simulated flash parts on their own, as a device model would drive them: the serial
// part's page wrap, fast read, protection, busy and auto-increment rules, the line front
// end's bit order, the parallel part's ID mode and toggling status, and EEPROM aliasing.
#include <gtest/gtest.h>

#include <vector>

#include "sim/flash/sim_flash_front_ends.h"
#include "sim/flash/sim_parallel_flash.h"
#include "sim/flash/sim_serial_flash.h"

namespace sim_flash_test {
namespace {

// One SPI transaction, a byte at a time: what the part drove during each byte period.
std::vector<uint8_t> Transact(sim::SimSerialFlash& Part, const std::vector<uint8_t>& Out)
{
    std::vector<uint8_t> in;
    Part.Select();
    for (const uint8_t byte : Out) {
        in.push_back(Part.Drive());
        Part.Receive(byte);
    }
    Part.Deselect();
    return in;
}

void Settle(sim::SimSerialFlash& Part)
{
    while ((Transact(Part, {0x05, 0x00})[1] & 1) != 0) {
    }
}

TEST(SimSerialFlash, PageProgramWrapsInsideItsPage)
{
    sim::SimMemoryFlashStorage storage(0x2000);
    sim::SimSerialFlash part(storage, {});
    std::vector<uint8_t> command = {0x02, 0x00, 0x10, 0xF0};
    for (uint8_t index = 0; index < 32; index++) {
        command.push_back(index);
    }
    Transact(part, {0x06});
    Transact(part, command);
    EXPECT_EQ(storage.Bytes()[0x10F0], 0);
    EXPECT_EQ(storage.Bytes()[0x10FF], 15);
    EXPECT_EQ(storage.Bytes()[0x1000], 16);  // wrapped to the page's start
    EXPECT_EQ(storage.Bytes()[0x1100], 0xFF);
    EXPECT_EQ(part.Array().Counters.ProgrammedBytes, 32u);
}

TEST(SimSerialFlash, WritesNeedTheLatchAndAnUnprotectedPart)
{
    sim::SimMemoryFlashStorage storage(0x2000);
    sim::SimSerialFlashConfig config;
    config.InitialStatus = 0x0C;
    sim::SimSerialFlash part(storage, config);
    Transact(part, {0x02, 0x00, 0x00, 0x00, 0x12});  // no write enable
    Transact(part, {0x06});
    Transact(part, {0x02, 0x00, 0x00, 0x00, 0x12});  // protected
    EXPECT_EQ(storage.Bytes()[0], 0xFF);
    EXPECT_EQ(part.Array().Counters.RefusedWrites, 2u);
    Transact(part, {0x06});
    Transact(part, {0x01, 0x00});
    EXPECT_EQ(part.Status(), 0x00);
    Transact(part, {0x06});
    Transact(part, {0x02, 0x00, 0x00, 0x00, 0x12});
    EXPECT_EQ(storage.Bytes()[0], 0x12);
    // Busy for its polls: another command is refused meanwhile.
    Transact(part, {0x06});
    EXPECT_EQ(part.Status() & 0x02, 0);
    Settle(part);
    Transact(part, {0x06});
    EXPECT_EQ(part.Status() & 0x02, 0x02);
}

TEST(SimSerialFlash, ReadsAndIds)
{
    sim::SimMemoryFlashStorage storage(0x100);
    storage.Bytes()[0x10] = 0xA1;
    storage.Bytes()[0x11] = 0xA2;
    sim::SimSerialFlashConfig config;
    config.LegacyId90 = 0xBF8E;
    sim::SimSerialFlash part(storage, config);
    EXPECT_EQ(Transact(part, {0x03, 0x00, 0x00, 0x10, 0, 0}), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xA1, 0xA2}));
    EXPECT_EQ(Transact(part, {0x0B, 0x00, 0x00, 0x10, 0, 0})[5], 0xA1);  // after the dummy byte
    EXPECT_EQ(Transact(part, {0x9F, 0, 0, 0}), (std::vector<uint8_t>{0xFF, 0xEF, 0x40, 0x13}));
    EXPECT_EQ(Transact(part, {0x90, 0, 0, 0, 0, 0, 0}), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xBF, 0x8E, 0xBF}));
    EXPECT_EQ(Transact(part, {0xAB, 0, 0, 0, 0})[4], 0xFF);  // no answer configured
}

TEST(SimSerialFlash, AutoIncrementProgramTwoBytesAtATime)
{
    sim::SimMemoryFlashStorage storage(0x100);
    sim::SimSerialFlashConfig config;
    config.Profile = 17;
    sim::SimSerialFlash part(storage, config);
    Transact(part, {0x06});
    Transact(part, {0xAD, 0x00, 0x00, 0x20, 0x01, 0x02});
    Transact(part, {0xAD, 0x03, 0x04});
    Transact(part, {0x02, 0x00, 0x00, 0x00, 0x55});  // only auto-increment words now
    Transact(part, {0x04});
    EXPECT_EQ(std::vector<uint8_t>(storage.Bytes().begin() + 0x20, storage.Bytes().begin() + 0x24),
              (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(storage.Bytes()[0], 0xFF);
    Settle(part);
    EXPECT_EQ(part.Status() & 0x02, 0);
}

TEST(SimSerialFlash, ErasesBySectorBlockAndChip)
{
    sim::SimMemoryFlashStorage storage(0x40000, 0x00);
    sim::SimSerialFlashConfig config;
    config.Profile = 17;  // its blocks are 64 KB, whatever the table's step says
    sim::SimSerialFlash part(storage, config);
    Transact(part, {0x06});
    Transact(part, {0x20, 0x00, 0x10, 0x01});
    EXPECT_EQ(storage.Bytes()[0x0FFF], 0x00);
    EXPECT_EQ(storage.Bytes()[0x1000], 0xFF);
    EXPECT_EQ(storage.Bytes()[0x1FFF], 0xFF);
    EXPECT_EQ(storage.Bytes()[0x2000], 0x00);
    Settle(part);
    Transact(part, {0x06});
    Transact(part, {0xD8, 0x01, 0x00, 0x0A});
    EXPECT_EQ(storage.Bytes()[0x10000], 0xFF);
    EXPECT_EQ(storage.Bytes()[0x1FFFF], 0xFF);
    EXPECT_EQ(storage.Bytes()[0x20000], 0x00);
    Settle(part);
    Transact(part, {0x06});
    Transact(part, {0xC7});
    EXPECT_EQ(storage.Bytes()[0x3FFFF], 0xFF);
}

TEST(SimBitBangLines, BitsGoMostSignificantFirstOnTheClockEdges)
{
    sim::SimMemoryFlashStorage storage(0x100);
    sim::SimSerialFlashConfig config;
    config.InitialStatus = 0x80;
    sim::SimSerialFlash part(storage, config);
    const sim::SimBitBangLayout layout;
    sim::SimBitBangLines lines(&part, layout);
    uint32_t value = 0;
    const auto write = [&](bool Select, bool Clock, bool Data) {
        lines.Write(layout.ControlRegister, (Select ? 0 : layout.ChipSelectMask) | (Clock ? layout.ClockMask : 0) |
                                                (Data ? layout.DataOutMask : 0));
    };
    write(true, false, false);
    for (int bit = 7; bit >= 0; bit--) {
        const bool one = ((0x05 >> bit) & 1) != 0;
        write(true, false, one);
        write(true, true, one);
        write(true, false, one);
    }
    ASSERT_TRUE(lines.Read(layout.DataRegister, value));
    EXPECT_NE(value & layout.DataInMask, 0u);  // status bit 7, before any clock of the answer
    write(true, true, false);
    write(true, false, false);
    lines.Read(layout.DataRegister, value);
    EXPECT_EQ(value & layout.DataInMask, 0u);  // bit 6
    write(false, false, false);
    EXPECT_EQ(lines.Transactions, 1u);
    EXPECT_FALSE(lines.Read(0x999, value));
}

TEST(SimParallelFlash, IdModeProgramsAndToggling)
{
    sim::SimMemoryFlashStorage storage(0x8000);
    sim::SimParallelFlash part(storage, {0xBFD6});
    const auto command = [&](uint8_t Command) {
        part.WriteByte(0x5555, 0xAA);
        part.WriteByte(0x2AAA, 0x55);
        part.WriteByte(0x5555, Command);
    };
    command(0x90);
    EXPECT_EQ(part.ReadByte(0), 0xBF);
    EXPECT_EQ(part.ReadByte(1), 0xD6);
    command(0xF0);
    EXPECT_EQ(part.ReadByte(0), 0xFF);
    command(0xA0);
    part.WriteByte(0x100, 0x3C);
    const uint8_t first = part.ReadByte(0x100);
    const uint8_t second = part.ReadByte(0x100);
    EXPECT_NE(first & 0x40, second & 0x40);  // still busy
    EXPECT_EQ(part.ReadByte(0x100), 0x3C);
    part.WriteByte(0x101, 0x00);  // no command: nothing
    EXPECT_EQ(part.ReadByte(0x101), 0xFF);
}

TEST(SimEeprom, AddressesAliasBySize)
{
    sim::SimEeprom eeprom(0x100);
    eeprom.Write(0x1FF, 0x1234);
    EXPECT_EQ(eeprom.Read(0xFF), 0x1234);
    EXPECT_EQ(eeprom.Read(0x7FFF), 0x1234);
    EXPECT_EQ(eeprom.WordWrites, (std::vector<uint32_t>{0x1FF}));
}

}  // namespace
}  // namespace sim_flash_test
