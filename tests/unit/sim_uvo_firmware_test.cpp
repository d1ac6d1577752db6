// The simulated module-7 firmware, driven with descriptors as the hardware layer and the
// tool build them: reply formats and errors, NVM ownership, NVM reads and writes, the
// Shadow RAM commit, port options, faults and the reboot.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "sim/sim_session.h"
#include "sim/uvo/uvo_device.h"
#include "sim/uvo/uvo_firmware.h"
#include "sim/uvo/uvo_flash.h"

namespace sim_uvo_firmware_test {
namespace {

using namespace sim;

// Descriptor fields are little-endian: Put16(D, 2, 0x0C99) stores 0x99 in byte 2 and 0x0C in byte
// 3. At + 1 must stay below 32, since operator[] does not check it.
void Put16(std::array<uint8_t, 32>& D, size_t At, uint16_t Value)
{
    D[At] = static_cast<uint8_t>(Value);
    D[At + 1] = static_cast<uint8_t>(Value >> 8);
}
void Put32(std::array<uint8_t, 32>& D, size_t At, uint32_t Value)
{
    Put16(D, At, static_cast<uint16_t>(Value));
    Put16(D, At + 2, static_cast<uint16_t>(Value >> 16));
}
uint16_t Get16(std::span<const uint8_t> B, size_t At) { return static_cast<uint16_t>(B[At] | B[At + 1] << 8); }
// The upper half is widened before the shift. Left as a promoted int, an upper half of 0x8000 or
// more would shift into the sign bit.
uint32_t Get32(std::span<const uint8_t> B, size_t At) { return Get16(B, At) | static_cast<uint32_t>(Get16(B, At + 2)) << 16; }

// One object serves as request and reply: the firmware rewrites D and Buffer in place. Buffer may
// come back shorter than it was sent, so the tests check its size as well as its bytes.
struct Command {
    std::array<uint8_t, 32> D{};
    std::vector<uint8_t> Buffer;
    // This field is 0 until the command has run, so it says nothing about a command that was only
    // built.
    uint16_t Retval() const { return Get16(D, 6); }
};

Command Make(uint16_t Opcode, uint16_t Capacity = 0, std::vector<uint8_t> Data = {})
{
    Command command;
    // 0x2000 is set on every command, 0x1000 when there is a buffer and 0x0400 when the buffer
    // carries data to the device. A 6-byte write therefore starts with 0x3400, a 6-byte read with
    // 0x3000 and a command without a buffer with 0x2000.
    Put16(command.D, 0, static_cast<uint16_t>(0x2000 | (Capacity != 0 ? 0x1000 : 0) | (Data.empty() ? 0 : 0x0400)));
    Put16(command.D, 2, Opcode);
    Put16(command.D, 4, Capacity);
    // With Data the buffer takes its size from Data, while the descriptor still says Capacity. The
    // caller has to pass the two with the same length.
    command.Buffer = Data.empty() ? std::vector<uint8_t>(Capacity, 0) : Data;
    return command;
}

// 0x0701 / 0x0703 parameters.
Command Nvm(uint16_t Opcode, uint32_t Offset, uint16_t Length, uint8_t Flags, uint16_t Module = 0,
            std::vector<uint8_t> Data = {})
{
    // Length is used twice: as the buffer capacity in bytes 4-5 and as the transfer length in
    // bytes 22-23.
    Command command = Make(Opcode, Length, std::move(Data));
    // The offset has 24 bits: the low 16 go to bytes 16-17, the next 8 to byte 18, and anything
    // higher is dropped. Offset 0x012000 becomes 0x00, 0x20, 0x01.
    Put16(command.D, 16, static_cast<uint16_t>(Offset));
    command.D[18] = static_cast<uint8_t>(Offset >> 16);
    command.D[19] = Flags;
    Put16(command.D, 20, Module);
    Put16(command.D, 22, Length);
    return command;
}

class SimUvoFirmwareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sim-uvo-fw-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // storage, and pattern holds the real directory name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Session.Directory = pattern;
        SimFunction function;
        function.Bus = 0x3b;
        function.VendorId = 0x8086;
        function.DeviceId = 0x1592;
        function.Mac = "02:4b:52:3b:10:00";
        function.Uvo = UvoDefaultDescription(function.DeviceId);
        Session.Host.Functions.push_back(function);
        // Create comes last because it builds its path from Session.Directory and hands the device
        // the function inside Host.Functions. Adding another function afterwards could move that
        // element.
        Create();
    }
    void TearDown() override { std::filesystem::remove_all(Session.Directory); }

    void Create()
    {
        const std::filesystem::path directory = Session.Directory / "uvo" / "dev";
        // Starting from an empty directory keeps the files of an earlier device from being taken
        // over by the new one.
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        Device = std::make_unique<SimUvoDevice>(SimUvoDevice{Session, Session.Host.Functions[0], directory, Registers, 0});
        std::string error;
        ASSERT_TRUE(SimUvoFirmwareCreate(*Device, &error)) << error;
    }
    // This is the live description that the device works on. A test changes a field here and the
    // next command shows it, without another Create.
    SimUvoDescription& Uvo() { return Session.Host.Functions[0].Uvo; }

    uint16_t Run(Command& C)
    {
        SimUvoRunAdminCommand(*Device, C.D, C.Buffer);
        return C.Retval();
    }
    // Word is an index, so the byte offset is twice as large: word 0x1000 is read at 0x2000. Bit
    // 0x80 asks for the flash itself; without it the Shadow RAM range is answered from the working
    // copy.
    uint16_t ReadWord(uint16_t Word, bool FlashOnly = false)
    {
        Command read = Nvm(0x0701, Word * 2u, 2, static_cast<uint8_t>(0x01 | (FlashOnly ? 0x80 : 0)));
        EXPECT_EQ(Run(read), 0);
        return Get16(read.Buffer, 0);
    }
    // The return code is handed back unchecked because several tests expect a refusal. With Flags
    // 0 the word stays in the working copy; 0x01 marks the last write of a sequence, which also
    // commits.
    uint16_t WriteWord(uint16_t Word, uint16_t Value, uint8_t Flags = 0)
    {
        Command write = Nvm(0x0703, Word * 2u, 2, Flags, 0, {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8)});
        return Run(write);
    }
    // Activate is stored high byte first, unlike the Put16 fields: 0x100 puts 1 in byte 18 and 0
    // in byte 19. Commands without these parameters simply send zeros.
    uint16_t Simple(uint16_t Opcode, uint8_t Byte16 = 0, uint16_t Activate = 0)
    {
        Command command = Make(Opcode);
        command.D[16] = Byte16;
        command.D[18] = static_cast<uint8_t>(Activate >> 8);
        command.D[19] = static_cast<uint8_t>(Activate);
        return Run(command);
    }
    // Byte 16 selects the action of 0x0706: 1 checks the checksum and 2 recalculates it. The check
    // succeeds as a command even on a mismatch, so the verdict is the word at byte 18, which is
    // 0xBABA when the sum is right.
    uint16_t Verify()
    {
        Command command = Make(0x0706);
        command.D[16] = 1;
        EXPECT_EQ(Run(command), 0);
        return Get16(command.D, 18);
    }
    // The result is returned because ASSERT macros work only in functions that return void.
    // Callers wrap the call in ASSERT_TRUE to stop at a failed reboot.
    bool Reboot()
    {
        std::string error;
        const bool done = SimUvoFirmwareReboot(*Device, &error);
        EXPECT_TRUE(done) << error;
        return done;
    }
    // The whole command is returned because the answer has two parts: option count, active and
    // pending option in D[18], D[20] and D[21], and the option records in Buffer.
    Command PortOptions(uint8_t Port, uint16_t Capacity = 128)
    {
        Command command = Make(0x06EA, Capacity);
        command.D[16] = Port;
        command.D[17] = 1;
        EXPECT_EQ(Run(command), 0);
        return command;
    }
    // This only makes the option pending. To survive a reboot it also needs the checksum
    // recalculated (0x0706 with 2) and a dump (0x0707).
    uint16_t SetOption(uint8_t Index)
    {
        Command command = Make(0x06EB);
        command.D[17] = 1;
        command.D[18] = Index;
        return Run(command);
    }

    SimSession Session;
    SimRegisterFile Registers;
    // Declared last so that it is destroyed first, while the session and the registers it was
    // built on still exist.
    std::unique_ptr<SimUvoDevice> Device;
};

TEST_F(SimUvoFirmwareTest, RepliesEchoTheOpcodeAndCarryTheirFormats)
{
    Command version = Make(0x0001);
    EXPECT_EQ(Run(version), 0);
    EXPECT_EQ(Get16(version.D, 2), 0x0001);
    EXPECT_EQ(Get16(version.D, 0) & 0x0007, 0x0003);  // done, complete, no error
    EXPECT_EQ(Get32(version.D, 20), Uvo().FirmwareBuild);
    EXPECT_EQ(version.D[25], 1);
    EXPECT_EQ(version.D[29], 1);
    EXPECT_EQ(version.D[30], 7);
    EXPECT_EQ(version.D[31], 9);

    // A refused command still echoes its opcode; the refusal shows in the return code and in error
    // bit 0x0004 of the flags.
    Command unknown = Make(0x0C99);
    EXPECT_EQ(Run(unknown), UvoRcBadOpcode);
    EXPECT_EQ(Get16(unknown.D, 2), 0x0C99);
    EXPECT_EQ(Get16(unknown.D, 0) & 0x0004, 0x0004);

    Command mac = Make(0x0107, 16);
    EXPECT_EQ(Run(mac), 0);
    EXPECT_NE(mac.D[16] & 0x10, 0);
    EXPECT_EQ(mac.D[20], 1);
    EXPECT_EQ(mac.Buffer[1], 0);  // LAN
    // The address follows the type byte in text order, so buffer bytes 2 to 7 hold
    // 02:4b:52:3b:10:00.
    EXPECT_EQ(mac.Buffer[2], 0x02);
    EXPECT_EQ(mac.Buffer[7], 0x00);

    Command link = Make(0x0607, 32);
    link.D[18] = 3;
    EXPECT_EQ(Run(link), 0);
    EXPECT_EQ(link.Buffer[2] & 0x41, 0x41);
    EXPECT_EQ(Get16(link.Buffer, 6), 9728);
    EXPECT_EQ(Get16(link.Buffer, 10), 0x0400);  // 100 Gb/s lane of the active 2x1x100

    // Cages of the netlist: present ones give a handle and part number, absent ones fail.
    for (uint8_t cage = 0; cage < 3; cage++) {
        Command node = Make(0x06E0);
        node.D[17] = 1;
        node.D[18] = 6;
        node.D[19] = cage;
        // The default description of this device has two cages, so index 2 is the first one past
        // the end.
        EXPECT_EQ(Run(node), cage < 2 ? 0 : UvoRcNoEntry) << int(cage);
        if (cage < 2) {
            EXPECT_EQ(node.D[22], cage == 0 ? 17 : 19);
        }
    }
}

TEST_F(SimUvoFirmwareTest, CapabilitiesListPendingUpdatesAndTxBalancing)
{
    auto ids = [&](uint16_t Opcode) {
        Command caps = Make(Opcode, 4096);
        EXPECT_EQ(Run(caps), 0);
        std::vector<uint16_t> found;
        // The reply is cut to the records it holds, 32 bytes each with the ID in the first two: 10
        // records would leave 320 of the 4096 bytes.
        EXPECT_EQ(caps.Buffer.size(), Get32(caps.D, 20) * 32);
        for (uint32_t index = 0; index < Get32(caps.D, 20); index++) {
            found.push_back(Get16(caps.Buffer, index * 32));
        }
        return found;
    };
    auto has = [](const std::vector<uint16_t>& List, uint16_t Id) {
        return std::find(List.begin(), List.end(), Id) != List.end();
    };
    std::vector<uint16_t> device = ids(0x000B);
    // With nothing pending, 73 must be missing. Once both pending flags are set below, 73 and 77
    // are listed, and 133 goes away with TxBalancingCapable.
    EXPECT_TRUE(has(device, 72) && has(device, 74) && has(device, 76) && has(device, 133));
    EXPECT_FALSE(has(device, 73));
    EXPECT_TRUE(has(ids(0x000A), 133));

    Uvo().UpdatePendingNvm = true;
    Uvo().UpdatePendingNetlist = true;
    Uvo().TxBalancingCapable = false;
    device = ids(0x000B);
    EXPECT_TRUE(has(device, 73) && has(device, 74) && has(device, 77));
    EXPECT_FALSE(has(device, 133));

    // 64 bytes have room for two records. The command fails but still reports the full count, from
    // which a caller can size its next buffer.
    Command small = Make(0x000B, 64);
    EXPECT_EQ(Run(small), UvoRcNoMemory);
    EXPECT_GT(Get32(small.D, 20), 2u);

    ASSERT_TRUE(Reboot());
    EXPECT_FALSE(Uvo().UpdatePendingNvm || Uvo().UpdatePendingNetlist);
    // The reboot cleared the two pending flags in the host description, and HostChanged records
    // that the description was altered.
    EXPECT_TRUE(Session.HostChanged);
}

TEST_F(SimUvoFirmwareTest, NvmResourceHasOneOwnerWithATimeOut)
{
    auto request = [&](uint8_t Pf, uint32_t Timeout) {
        // 0x0004 sets the function on whose behalf later commands run, so it has to precede the
        // request. The setting stays: after request(1, ...) the write and the release below also
        // act as function 1.
        Simple(0x0004, Pf);
        Command command = Make(0x0008);
        Put16(command.D, 16, 1);
        Put16(command.D, 18, 2);
        Put32(command.D, 20, Timeout);
        Run(command);
        return command;
    };
    Command first = request(0, 180000);
    EXPECT_EQ(first.Retval(), 0);
    EXPECT_EQ(Get32(first.D, 20), 180000u);
    // The clock counts nanoseconds and the resource time-out milliseconds. One second uses up 1000
    // of the 180000 ms, which leaves the 179000 expected below.
    Device->NowNanoseconds = 1000000000;  // 1 s later
    Command second = request(1, 180000);
    EXPECT_EQ(second.Retval(), UvoRcBusy);
    EXPECT_EQ(Get32(second.D, 20), 179000u);  // the owner's remaining time
    EXPECT_EQ(WriteWord(0x1000, 1), UvoRcBusy);  // writes wait for the owner too
    EXPECT_EQ(Simple(0x0009, 1), UvoRcPermission);  // not the holder (resource ID in byte 16)
    EXPECT_EQ(request(0, 1000).Retval(), 0);        // the holder asks again
    // The repeated request replaced the old deadline with 1 s + 1000 ms = 2 s. This is one
    // nanosecond later, so the resource is free without any release.
    Device->NowNanoseconds = 2000000001;             // its 1000 ms ran out
    EXPECT_EQ(request(1, 5000).Retval(), 0);
    Simple(0x0004, 1);
    Command release = Make(0x0009);
    Put16(release.D, 16, 1);
    EXPECT_EQ(Run(release), 0);
    // Function 1 asked for 5000 ms and the clock has not moved, so only the release can have freed
    // the resource.
    EXPECT_EQ(request(0, 5000).Retval(), 0);
}

TEST_F(SimUvoFirmwareTest, NvmReadsServeTheWorkingCopyOrTheFlashWithinItsSize)
{
    // The image is built a second time from the same description and serves as the reference. It
    // matches both the flash and the working copy as long as nothing has been written.
    const std::vector<uint8_t> image = SimUvoBuildFlashImage(Session.Host.Functions[0]);
    const uint32_t size = Session.Host.Functions[0].NvmSize;
    struct Case {
        uint32_t Offset;
        uint16_t Length;
        uint8_t Flags;
        uint16_t Retval;
    };
    const Case cases[] = {
        {0x0F00, 0x0200, 0x81, 0},               // across a 4 KiB boundary
        {0x0FFF, 0x1000, 0x81, 0},
        {size - 1, 1, 0x80, 0},                  // the last byte
        {size, 1, 0x81, UvoRcInvalid},           // the size probe's upper bound
        {size - 1, 2, 0x81, UvoRcInvalid},
        {0x7FF0, 0x20, 0x01, 0},                 // Shadow RAM end, then flash
    };
    for (const Case& test : cases) {
        Command read = Nvm(0x0701, test.Offset, test.Length, test.Flags);
        EXPECT_EQ(Run(read), test.Retval) << test.Offset;
        if (test.Retval == 0) {
            // The size is asserted first because std::equal runs over the reply's length, and an
            // empty or short reply would pass it.
            ASSERT_EQ(read.Buffer.size(), test.Length);
            EXPECT_TRUE(std::equal(read.Buffer.begin(), read.Buffer.end(), image.begin() + test.Offset)) << test.Offset;
        }
    }
    // The module reads: the option ROM bank by its pointer word, a PFA module by type.
    Command orom = Nvm(0x0701, 512, 4, 0x01, 0x44);
    EXPECT_EQ(Run(orom), 0);
    EXPECT_EQ(Get32(orom.Buffer, 0), UvoCivdSignature);
    // The 12 bytes are the length word and the five body words it announces: 2 + 5 * 2.
    Command minimum = Nvm(0x0701, 0, 12, 0x01, 0x130);
    EXPECT_EQ(Run(minimum), 0);
    EXPECT_EQ(Get16(minimum.Buffer, 0), 5);  // the record's length word first
    Command missing = Nvm(0x0701, 0, 2, 0x01, 0x1FF);
    EXPECT_EQ(Run(missing), UvoRcNoEntry);

    // A write lands in the working copy only.
    EXPECT_EQ(WriteWord(0x1000, 0x1234), 0);
    EXPECT_EQ(ReadWord(0x1000), 0x1234);
    EXPECT_EQ(ReadWord(0x1000, true), 0x0000);
    // 0x8000 is the first byte after the Shadow RAM. A read may run on into the flash there, as
    // the table above shows, but a write may not.
    Command beyond = Nvm(0x0703, 0x8000, 2, 0x01, 0, {1, 2});
    EXPECT_EQ(Run(beyond), UvoRcInvalid);
}

TEST_F(SimUvoFirmwareTest, CommitRecalculatesAndDumpsToTheOtherBank)
{
    EXPECT_EQ(Verify(), 0xBABA);
    EXPECT_EQ(WriteWord(0x1000, 0x5A5A), 0);
    // The write changed a summed word and left the checksum word alone, so the check has to fail
    // until the recalculation.
    EXPECT_NE(Verify(), 0xBABA);
    // The recalculation touches the working copy only. That is why the flash still reads 0 at this
    // word until the dump.
    EXPECT_EQ(Simple(0x0706, 2), 0);
    EXPECT_EQ(Verify(), 0xBABA);
    EXPECT_EQ(ReadWord(0x1000, true), 0);
    EXPECT_EQ(Simple(0x0707, 0, 0x100), 0);
    EXPECT_EQ(ReadWord(UvoSrBankSize / 2 + 0x1000, true), 0x5A5A);  // bank 2 now
    // The dump also invalidates the marker of the bank it leaves. With one valid marker, the next
    // boot can tell which bank to load.
    EXPECT_FALSE(UvoBankMarkerValid(ReadWord(0, true)));
    EXPECT_TRUE(UvoBankMarkerValid(ReadWord(UvoSrBankSize / 2, true)));

    // An uncommitted write is lost at the next reboot; the committed one stays.
    EXPECT_EQ(WriteWord(0x1001, 0x7777), 0);
    ASSERT_TRUE(Reboot());
    EXPECT_EQ(ReadWord(0x1000), 0x5A5A);
    EXPECT_EQ(ReadWord(0x1001), 0);
    EXPECT_EQ(Verify(), 0xBABA);

    // The last write of a sequence commits the Shadow RAM as a dump does.
    EXPECT_EQ(WriteWord(0x1002, 0x4444, 0x01), 0);
    EXPECT_EQ(ReadWord(0x1002, true), 0x4444);  // bank 1 again
    EXPECT_TRUE(UvoBankMarkerValid(ReadWord(0, true)));
}

TEST_F(SimUvoFirmwareTest, FaultsFailWritesAndCutThePowerUntilReboot)
{
    // The counter is the number of writes still to fail. One write uses it up, and the same write
    // then succeeds.
    Uvo().NvmWriteFailures = 1;
    EXPECT_EQ(WriteWord(0x1000, 1), UvoRcIo);
    EXPECT_EQ(Uvo().NvmWriteFailures, 0u);
    EXPECT_TRUE(Session.HostChanged);
    EXPECT_EQ(WriteWord(0x1000, 1), 0);

    Uvo().PowerLossArmed = true;
    // Power goes after three flash writes, before the new bank has its valid marker. The old bank
    // stays in force, and the value 1 written above existed only in the working copy, so word
    // 0x1000 reads 0 after the reboot.
    Uvo().PowerLossAfter = 3;
    EXPECT_EQ(Simple(0x0707, 0, 0x100), UvoRcIo);
    EXPECT_FALSE(Uvo().PowerLossArmed);
    EXPECT_EQ(Simple(0x0001), UvoRcIo);  // nothing answers until power comes back
    ASSERT_TRUE(Reboot());
    EXPECT_EQ(Simple(0x0001), 0);
    EXPECT_EQ(ReadWord(0x1000), 0);  // the old configuration
    EXPECT_EQ(Verify(), 0xBABA);

    // Recovery mode shows in the firmware-state register the host reads.
    Uvo().RecoveryMode = true;
    // The flag was set directly in the description, so a command is run before the register is
    // read. Clearing it is followed by a reset for the same reason.
    EXPECT_EQ(Simple(0x0001), 0);
    EXPECT_EQ(Registers.Get(0xB6134) & 0x2, 0x2u);
    Uvo().RecoveryMode = false;
    SimUvoFirmwareReset(*Device, UVO_RESET_CORE);
    EXPECT_EQ(Registers.Get(0xB6134) & 0x2, 0u);
}

TEST_F(SimUvoFirmwareTest, DeviceWithoutFilesGetsThemOnFirstCommand)
{
    std::filesystem::remove(Device->Directory / UvoFlashFile);
    // Verify is the first command after the removal, so its 0xBABA comes from a newly built image.
    EXPECT_EQ(Verify(), 0xBABA);
    EXPECT_TRUE(std::filesystem::exists(Device->Directory / UvoFlashFile));
}

TEST_F(SimUvoFirmwareTest, FeatureItemsReadAndWriteAsSixByteElements)
{
    Command read = Make(0x0704, 6);
    Put16(read.D, 20, 21);
    EXPECT_EQ(Run(read), 0);
    EXPECT_EQ(Get16(read.D, 18), 1);
    EXPECT_EQ(Get16(read.Buffer, 0), 21);
    EXPECT_EQ(Get16(read.Buffer, 4), 2);

    for (uint16_t id : {uint16_t{21}, uint16_t{25}}) {
        // An element is an ID at byte 0 and a value at byte 4, both little-endian: this one sets
        // feature id to 1. Casting the ID to one byte is enough because both IDs are below 256.
        Command write = Make(0x0705, 6, {static_cast<uint8_t>(id), 0, 0, 0, 1, 0});
        Put16(write.D, 18, 1);
        EXPECT_EQ(Run(write), 0);
    }
    Command again = Make(0x0704, 6);
    Put16(again.D, 20, 25);
    EXPECT_EQ(Run(again), 0);
    EXPECT_EQ(Get16(again.Buffer, 4), 1);
    Command absent = Make(0x0704, 6);
    Put16(absent.D, 20, 99);
    EXPECT_EQ(Run(absent), UvoRcNoEntry);
}

TEST_F(SimUvoFirmwareTest, PortOptionsByApiVersionPendingUntilReboot)
{
    Command port0 = PortOptions(0);
    EXPECT_EQ(port0.D[18], 8);
    EXPECT_EQ(port0.D[20], 0x80);  // option 0 active and valid
    EXPECT_EQ(port0.D[21], 0);
    // 128 bytes are 16 records of 8 bytes. The older API below packs 6 bytes per record, so the
    // same 16 take 96 and option 3 moves from byte 24 to byte 18.
    EXPECT_EQ(port0.Buffer.size(), 128u);
    EXPECT_EQ(port0.Buffer[8 * 3], 3);      // 100-2x25: three ports
    EXPECT_EQ(port0.Buffer[8 * 3 + 1], 7);  // lane 0 runs 100 Gb/s
    // Option 3 has lanes {7, absent, absent, absent, 5, 5, absent, absent}. Port 1 therefore has
    // no lane and reads 15, while port 4 runs at speed code 5.
    EXPECT_EQ(PortOptions(1).Buffer[8 * 3 + 1], 15);
    EXPECT_EQ(PortOptions(4).Buffer[8 * 3 + 1], 5);

    Uvo().ApiVersion = {1, 7, 6};
    Command old = PortOptions(0, 96);
    EXPECT_EQ(old.Buffer.size(), 96u);
    EXPECT_EQ(old.Buffer[6 * 3 + 1], 7);

    // The options are numbered 0 to 7, so 8 is the first index out of range.
    EXPECT_EQ(SetOption(8), UvoRcInvalid);
    Uvo().PortOptions[5].Invalid = true;
    EXPECT_EQ(SetOption(5), UvoRcInvalid);
    EXPECT_EQ(SetOption(3), 0);
    // 0x80 marks the entry as valid and the low bits carry the index, so 0x83 is option 3. After
    // the reboot the same byte moves from pending to active.
    EXPECT_EQ(PortOptions(0).D[21], 0x83);
    EXPECT_EQ(Simple(0x0706, 2), 0);
    EXPECT_EQ(Simple(0x0707, 0, 0x100), 0);
    ASSERT_TRUE(Reboot());
    Command after = PortOptions(0);
    EXPECT_EQ(after.D[20], 0x83);
    EXPECT_EQ(after.D[21], 0);
    EXPECT_EQ(Verify(), 0xBABA);

    Uvo().InconsistentOptions = true;
    Uvo().InvalidActiveOption = true;
    Command faulty = PortOptions(0);
    EXPECT_EQ(faulty.Buffer[0] & 0x0F, 3);  // option 0 claims three ports for two lanes
    EXPECT_NE(faulty.Buffer[6 * 3] & 0x10, 0);  // six-byte records since the API went back

    // Without a commit the choice is lost at the reboot.
    EXPECT_EQ(SetOption(0), 0);
    ASSERT_TRUE(Reboot());
    // Option 0 was chosen without a dump, so option 3 is still active. The mask compares the index
    // alone, as InvalidActiveOption is still set.
    EXPECT_EQ(PortOptions(0).D[20] & 0x0F, 3);
}

TEST(SimUvoOptionText, NamesOptionsAsTheToolDoes)
{
    constexpr uint8_t X = UvoLaneAbsent;
    struct Case {
        std::array<uint8_t, 8> Lanes;
        const char* Text;
    };
    // The text depends on where the lanes sit, not only on their speeds. Two 100 Gb/s lanes in
    // different halves give "2x1x100", while two 25 Gb/s lanes in the same half give plain "2x25".
    const Case cases[] = {
        {{5, 5, 5, 5, 5, 5, 5, 5}, "8x25"}, {{4, 4, 4, 4, 4, 4, 4, 4}, "8x10"},
        {{7, X, X, X, 5, 5, X, X}, "100-2x25"}, {{6, 6, X, X, 6, 6, X, X}, "2x2x50"},
        {{7, X, X, X, 7, X, X, X}, "2x1x100"}, {{5, X, 5, X, X, X, X, X}, "2x25"},
        {{X, X, X, X, X, X, X, X}, ""}, {{6, 5, 5, X, X, X, X, X}, "50+2x25"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(UvoOptionText({test.Lanes, false}), test.Text);
    }
}

}  // namespace
}  // namespace sim_uvo_firmware_test
