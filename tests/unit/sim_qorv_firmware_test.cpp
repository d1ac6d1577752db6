// The simulated module-5 firmware behind its rings: the NVM resource and its holds on
// the device timer, capability lists, registers through the firmware, the NVM commands
// and the feature list; and the flash image it starts from, with the one checksum rule.
#include <gtest/gtest.h>

#include "sim/qorv/qorv_nvm.h"
#include "tests/unit/sim_qorv_driver.h"

namespace sim_qorv_firmware_test {
namespace {

using simtest::Field16;
using simtest::Field32;
using simtest::QorvCommand;
using simtest::QorvDescriptor;
using simtest::Retval;

// Sends command descriptors over one ring set per function and checks the return code, the fields
// written back into the descriptor and the data buffer. Start comes first in each test, because
// every command goes out through the rings it fills in; Resource and Nvm only lay out a descriptor
// and hand it to Run. Both functions reach the same NVM resource, so a hold taken on one ring is
// felt on the other. Time moves when a test calls Advance, which counts in microseconds while the
// firmware answers in milliseconds. The image tests at the end use no rings and look at the built
// words directly.
class SimQorvFirmwareTest : public simtest::QorvHostTest {
protected:
    // Rings of both functions on the PF register set.
    void Start(const std::function<void(sim::SimHost&)>& Change = {})
    {
        // The host has to stand, with the test's changes in it, before rings can be set up on its
        // registers.
        Use(Change);
        Ring[0] = SetUpRings(sim::QORV_QUEUE_PF, 0);
        Ring[1] = SetUpRings(sim::QORV_QUEUE_PF, 1);
    }
    // Takes the descriptor by value and returns the copy that carries the reply, so a caller's
    // request stays as it was and can be sent again. A failed send is recorded but does not stop
    // the test.
    QorvDescriptor Run(QorvDescriptor Command, size_t Function = 0, std::vector<uint8_t>* Data = nullptr)
    {
        EXPECT_TRUE(Send(Ring[Function], Command, Data));
        return Command;
    }
    // Fills in the resource at byte 16 and the access type at byte 18. Opcode 0x0008 asks for a
    // hold and 0x0009 gives it back; the callers pass access 0 for the latter. The reply has a
    // time in ms at byte 20: the length of a granted hold, or what is left of the one in the way.
    QorvDescriptor Resource(uint16_t Opcode, uint16_t Access, size_t Function)
    {
        QorvDescriptor command = QorvCommand(Opcode);
        sim::le::Put16(command, 16, sim::QORV_RESOURCE_NVM);
        sim::le::Put16(command, 18, Access);
        return Run(command, Function);
    }
    // Speaks for function 0 only. Data is the source of a write and the target of a read, and its
    // size is also the length sent, cut to 16 bits, so a buffer must stay below 65536 bytes.
    QorvDescriptor Nvm(uint16_t Opcode, uint8_t Module, uint32_t Offset, std::vector<uint8_t>& Data, uint16_t Flags)
    {
        QorvDescriptor command = QorvCommand(Opcode, static_cast<uint16_t>(0x2000 | Flags));
        command[17] = Module;
        sim::le::Put16(command, 18, static_cast<uint16_t>(Data.size()));
        sim::le::Put32(command, 20, Offset);
        return Run(command, 0, &Data);
    }
    // Opens an NVM object of its own on each call and returns the words by value, so a copy taken
    // before a command can be compared with one taken after it.
    std::vector<uint16_t> ShadowRam()
    {
        sim::SimQorvNvm nvm(sim::QorvAdapterDirectory(Directory, Pf(0)), sim::QorvBoard(Session().Host, Pf(0)));
        std::string error;
        EXPECT_TRUE(nvm.Open(&error)) << error;
        return nvm.ShadowRamWords();
    }
    // Indexed by function number; unusable until Start has run.
    Rings Ring[2];
};

TEST_F(SimQorvFirmwareTest, NvmHoldsGrantRefuseAndExpireOnTheDeviceTimer)
{
    Start();
    QorvDescriptor grant = Resource(0x0008, sim::QORV_ACCESS_READ, 0);
    EXPECT_EQ(Retval(grant), 0);
    EXPECT_EQ(Field32(grant, 20), 3000u) << "the hold in ms";
    EXPECT_EQ(Retval(Resource(0x0008, sim::QORV_ACCESS_READ, 0)), 10) << "asked again by its holder";
    Advance(1000000);
    QorvDescriptor refused = Resource(0x0008, sim::QORV_ACCESS_WRITE, 1);
    EXPECT_EQ(Retval(refused), 12);
    EXPECT_EQ(Field32(refused, 20), 2000u) << "the holder's time left";
    EXPECT_EQ(Retval(Resource(0x0009, 0, 1)), 1) << "only its holder gives it back";
    // With the second already spent this makes 3,000,000 us, the whole 3000 ms of the read hold,
    // so a hold is over at its exact end and not one tick later.
    Advance(2000000);
    QorvDescriptor write = Resource(0x0008, sim::QORV_ACCESS_WRITE, 1);
    EXPECT_EQ(Retval(write), 0) << "the first hold ran out";
    EXPECT_EQ(Field32(write, 20), 180000u);
    EXPECT_EQ(Retval(Resource(0x0009, 0, 1)), 0);
    EXPECT_EQ(Retval(Resource(0x0008, sim::QORV_ACCESS_READ, 0)), 0);
    // Function 0 holds the NVM here, and a valid request would get 10. The answer 14 shows that
    // the access type is checked before the holder.
    EXPECT_EQ(Retval(Resource(0x0008, 3, 0)), 14) << "no such access type";
}

TEST_F(SimQorvFirmwareTest, AForeignHolderTakesTheNvmOnceAndAFrozenTimerKeepsItForEver)
{
    Start([](sim::SimHost& Host) { Board(Host).NvmHolderMs = 50; });
    QorvDescriptor refused = Resource(0x0008, sim::QORV_ACCESS_WRITE, 0);
    EXPECT_EQ(Retval(refused), 12);
    EXPECT_EQ(Field32(refused, 20), 50u);
    std::vector<uint8_t> word = {1, 2};
    EXPECT_EQ(Retval(Nvm(0x0703, 0, 0x40, word, sim::QORV_FLAG_BUF | sim::QORV_FLAG_READ)), 12) << "no write meanwhile";
    // 50,000 us are the 50 ms of the foreign hold.
    Advance(50000);
    EXPECT_EQ(Retval(Resource(0x0008, sim::QORV_ACCESS_WRITE, 0)), 0);
    // Read from the saved description, so the spent knob is not just a matter of this session.
    EXPECT_EQ(SavedHost().Functions[Pf0].Qorv.NvmHolderMs, 0u) << "the knob is used up";
    // Function 0 must let go first: as holder it would be answered 10 below, not the 12 of a
    // foreign hold.
    EXPECT_EQ(Retval(Resource(0x0009, 0, 0)), 0);

    Session().Host.Functions[Pf0].Qorv.NvmHolderMs = 50;
    Session().Host.Functions[Pf0].Qorv.TimerFrozen = true;
    EXPECT_EQ(Retval(Resource(0x0008, sim::QORV_ACCESS_READ, 0)), 12);
    // One hour, far beyond the 50 ms, to show that the hold follows the device timer and not the
    // host's clock.
    Advance(3600000000ull);
    EXPECT_EQ(Retval(Resource(0x0008, sim::QORV_ACCESS_READ, 0)), 12) << "no device time passes";
}

TEST_F(SimQorvFirmwareTest, CapabilityListsCountTheirElementsAndAskForRoom)
{
    Start([](sim::SimHost& Host) { Board(Host).Ports = 4; });
    for (uint16_t opcode : {uint16_t{0x000A}, uint16_t{0x000B}}) {
        // Room for 48 elements of 32 bytes. The ten expected here use 320 bytes, which is what
        // datalen must say.
        std::vector<uint8_t> list(1536);
        QorvDescriptor reply = Run(QorvCommand(opcode, 0x2000 | sim::QORV_FLAG_BUF | sim::QORV_FLAG_LARGE), 1, &list);
        // Stops the test on failure, since the count read next steers the reads from the list.
        ASSERT_EQ(Retval(reply), 0);
        const uint32_t count = Field32(reply, 20);
        EXPECT_EQ(Field16(reply, 4), count * 32) << "datalen: the bytes used";
        std::vector<uint16_t> ids;
        for (uint32_t element = 0; element < count; element++) {
            ids.push_back(sim::le::Get16(list, element * 32));
        }
        EXPECT_EQ(ids, (std::vector<uint16_t>{0x05, 0x12, 0x13, 0x17, 0x40, 0x41, 0x42, 0x43, 0x63, 0xF2}));
        EXPECT_EQ(sim::le::Get32(list, 4), 0x3u) << "both functions are valid";
        EXPECT_EQ(sim::le::Get32(list, 8 * 32 + 12), 1u) << "function 1's MDIO port";
        // Element 5 is ID 0x41. Its number at byte 12 depends on the opcode: 64 for function 1 in
        // the 0x000A list, 0 in the 0x000B list.
        EXPECT_EQ(sim::le::Get32(list, 5 * 32 + 12), opcode == 0x000A ? 64u : 0u) << "its base queue";
    }
    // Padding makes the list longer than 1536 bytes: a short buffer gets an error and the size.
    Session().Host.Functions[Pf0].Qorv.ReservedCapabilities = 40;
    // Ten real elements and 40 of padding need 50 * 32 = 1600 bytes, 64 more than this buffer has.
    // The refusal still reports the size and the count, so a caller can try again with enough
    // room, as the next request does with exactly 1600.
    std::vector<uint8_t> small(1536);
    QorvDescriptor full = Run(QorvCommand(0x000B, 0x2000 | sim::QORV_FLAG_BUF | sim::QORV_FLAG_LARGE), 0, &small);
    EXPECT_EQ(Retval(full), 9);
    EXPECT_EQ(Field16(full, 4), 50 * 32);
    EXPECT_EQ(Field32(full, 20), 50u);
    std::vector<uint8_t> large(50 * 32);
    EXPECT_EQ(Retval(Run(QorvCommand(0x000B, 0x2000 | sim::QORV_FLAG_BUF | sim::QORV_FLAG_LARGE), 0, &large)), 0);
    // The overcount fault claims one element more than the buffer could hold.
    Session().Host.Faults.QorvCapabilityOvercount = 1;
    QorvDescriptor over = Run(QorvCommand(0x000B, 0x2000 | sim::QORV_FLAG_BUF | sim::QORV_FLAG_LARGE), 0, &large);
    EXPECT_EQ(Retval(over), 0);
    // The count says 51 while datalen stays at 1600 bytes, or 50 elements. A reader that went by
    // the count alone would run 32 bytes past the buffer.
    EXPECT_EQ(Field32(over, 20), 51u);
    EXPECT_EQ(Field16(over, 4), 50 * 32);
}

TEST_F(SimQorvFirmwareTest, RegistersThroughTheFirmware)
{
    Start([](sim::SimHost& Host) { Board(Host).Ports = 1; });
    struct Case {
        uint16_t Opcode;
        size_t AddressAt, ValueAt;
    };
    for (const Case& test : {Case{0xFF03, 20, 28}, Case{0x0206, 20, 28}}) {
        QorvDescriptor read = QorvCommand(test.Opcode);
        // With one port only port 0 exists, so the register 4 bytes on, port 1's, reads with bit 0
        // set: here a set bit means off.
        sim::le::Put32(read, static_cast<uint32_t>(test.AddressAt), sim::QORV_REG_PORT_ENABLE + 4);
        read = Run(read);
        EXPECT_EQ(Retval(read), 0);
        EXPECT_EQ(Field32(read, test.ValueAt) & 1, 1u) << "port 1 is not enabled";
    }
    QorvDescriptor write = QorvCommand(0xFF04);
    sim::le::Put32(write, 20, 0x5000);
    sim::le::Put32(write, 28, 0xA5);
    EXPECT_EQ(Retval(Run(write)), 0);
    // Byte 24 holds the bits to clear and byte 28 the bits to set: 0xA5 without 0x0F is 0xA0, and
    // with 0x100 added it is 0x1A0. The reply carries the new value, and the direct read shows
    // that the register has it too.
    QorvDescriptor modify = QorvCommand(0xFF07);
    sim::le::Put32(modify, 16, 0x5000);
    sim::le::Put32(modify, 24, 0x0F);
    sim::le::Put32(modify, 28, 0x100);
    modify = Run(modify);
    EXPECT_EQ(Field32(modify, 20), 0x1A0u);
    EXPECT_EQ(Read(0x5000), 0x1A0u);
    QorvDescriptor beyond = QorvCommand(0xFF03);
    sim::le::Put32(beyond, 20, 0x400000);
    EXPECT_EQ(Retval(Run(beyond)), 14);
}

TEST_F(SimQorvFirmwareTest, NvmCommandsReadWriteAndTheFeatureListChangesInPlace)
{
    Start([](sim::SimHost& Host) { Board(Host).Ports = 4; });
    // Module 0x48 is the PF allocation area; its word at byte 0x56 marks four ports.
    std::vector<uint8_t> ports(2);
    EXPECT_EQ(Retval(Nvm(0x0701, 0x48, 0x56, ports, sim::QORV_FLAG_BUF)), 0);
    EXPECT_EQ(sim::le::Get16(ports, 0), 0x8000);
    std::vector<uint8_t> tooLong(2);
    EXPECT_EQ(Retval(Nvm(0x0701, 0, 0x1000000, tooLong, sim::QORV_FLAG_BUF)), 14);

    // Erase, then update: the flash holds what was written.
    std::vector<uint8_t> erase(0);
    QorvDescriptor erased = QorvCommand(0x0702);
    sim::le::Put16(erased, 18, 16);
    sim::le::Put32(erased, 20, 0x20000);
    EXPECT_EQ(Retval(Run(erased)), 0);
    std::vector<uint8_t> data = {9, 8, 7, 6};
    // Starts two bytes into the erased range, so the read from 0x20000 must show two untouched
    // 0xFF bytes before the data.
    EXPECT_EQ(Retval(Nvm(0x0703, 0, 0x20002, data, sim::QORV_FLAG_BUF | sim::QORV_FLAG_READ)), 0);
    std::vector<uint8_t> back(6);
    EXPECT_EQ(Retval(Nvm(0x0701, 0, 0x20000, back, sim::QORV_FLAG_BUF)), 0);
    EXPECT_EQ(back, (std::vector<uint8_t>{0xFF, 0xFF, 9, 8, 7, 6}));
    // Without a buffer, byte 16 alone decides: with 0x20 the command is accepted, with nothing
    // there it is refused.
    QorvDescriptor rearrange = QorvCommand(0x0703);
    rearrange[16] = 0x20;
    EXPECT_EQ(Retval(Run(rearrange)), 0);
    EXPECT_EQ(Retval(Run(QorvCommand(0x0703))), 14) << "neither a buffer nor a mode";

    // The feature list: all elements, one by its ID; a write changes the value in place.
    std::vector<uint8_t> all(60);
    QorvDescriptor listed = QorvCommand(0x0704, 0x2000 | sim::QORV_FLAG_BUF);
    listed = Run(listed, 0, &all);
    EXPECT_EQ(Retval(listed), 0);
    EXPECT_EQ(Field16(listed, 18), 2);
    // An element takes 6 bytes, with its ID at byte 0 and its value at byte 4. The second one
    // therefore starts at 6 and has its value at 10.
    EXPECT_EQ(sim::le::Get16(all, 6), sim::QorvLinkModeFeature);
    EXPECT_EQ(sim::le::Get16(all, 10), sim::QorvDefaultLinkMode);
    const std::vector<uint16_t> before = ShadowRam();
    std::vector<uint8_t> element(6, 0);
    sim::le::Put16(element, 0, sim::QorvLinkModeFeature);
    sim::le::Put16(element, 4, 0x0501);
    QorvDescriptor written = QorvCommand(0x0705, 0x2000 | sim::QORV_FLAG_BUF | sim::QORV_FLAG_READ);
    sim::le::Put16(written, 18, 1);
    EXPECT_EQ(Retval(Run(written, 0, &element)), 0);
    const std::vector<uint16_t> after = ShadowRam();
    // In Shadow RAM the second element's value lies four words into the list area, a tighter
    // layout than the 6-byte elements of the command.
    EXPECT_EQ(after[sim::QorvSrFeatureList + 4], 0x0501);
    EXPECT_EQ(after[sim::QorvSrChecksum], before[sim::QorvSrChecksum]) << "the checksum is left stale";
    // Guards the check above: the value did change the sum, so an equal stored word means that it
    // was not recomputed.
    EXPECT_NE(sim::SimQorvShadowRamChecksum(after), after[sim::QorvSrChecksum]);
    std::vector<uint8_t> one(6);
    QorvDescriptor byId = QorvCommand(0x0704, 0x2000 | sim::QORV_FLAG_BUF);
    // The ID at byte 20 picks one element; the request for the whole list left this field alone.
    sim::le::Put16(byId, 20, sim::QorvLinkModeFeature);
    byId = Run(byId, 0, &one);
    EXPECT_EQ(Field16(byId, 18), 1);
    EXPECT_EQ(sim::le::Get16(one, 4), 0x0501);
    sim::le::Put16(element, 0, 0x7777);
    // The same request goes out again, as Run worked on a copy; only the ID in the buffer differs.
    EXPECT_EQ(Retval(Run(written, 0, &element)), 2) << "no such feature";
    // The refused write is counted as well.
    EXPECT_EQ(Counter("qorv.aq.0x0705"), 2u);
}

TEST_F(SimQorvFirmwareTest, TheSmallCommandsAndUnknownOpcodes)
{
    Start();
    struct Case {
        uint16_t Opcode;
        uint16_t Retval;
    };
    // 0x0706 without a start: the normal firmware has no flow to end and no progress to give.
    for (const Case& test : {Case{0x0003, 0}, Case{0x0004, 0}, Case{0x0706, sim::QorvRcInvalid}, Case{0x0707, 0},
                             Case{0x0720, 3}, Case{0x0002, 3}, Case{0x0BEE, 3}}) {
        EXPECT_EQ(Retval(Run(QorvCommand(test.Opcode))), test.Retval) << std::hex << test.Opcode;
    }
    QorvDescriptor start = QorvCommand(0x0706);
    start[16] = sim::QORV_UPDATE_IN_PROCESS_START;
    EXPECT_EQ(Retval(Run(start)), 0);
    EXPECT_EQ(Run(QorvCommand(0x0706))[16], sim::QORV_PROGRESS_DONE) << "the end of the open flow";
    EXPECT_EQ(Retval(Run(QorvCommand(0x0706))), sim::QorvRcInvalid) << "and no second end";
    Board(Session().Host).TransitionFirmware = true;
    EXPECT_EQ(Run(QorvCommand(0x0706))[16], sim::QORV_PROGRESS_DONE) << "transition firmware tells its progress";
    // Back to normal firmware, so that the checks below do not run under the transition setting.
    Board(Session().Host).TransitionFirmware = false;
    // A PF context lets function 1 speak for PF 0: it holds what PF 0 holds.
    EXPECT_EQ(Retval(Resource(0x0008, sim::QORV_ACCESS_READ, 0)), 0);
    QorvDescriptor context = QorvCommand(0x0004);
    context[16] = 0;
    EXPECT_EQ(Retval(Run(context, 1)), 0);
    // Code 10 is the answer to a holder asking again. Speaking for itself, function 1 would have
    // got 12.
    EXPECT_EQ(Retval(Resource(0x0008, sim::QORV_ACCESS_READ, 1)), 10);
}

// The image and the checksum rule the firmware and every test share.
TEST(SimQorvImageTest, ShadowRamLayoutAndChecksum)
{
    for (uint32_t words : {512u, 1024u, 2048u, 0x8000u}) {
        sim::SimQorvDescription board;
        board.ShadowRamWords = words;
        const std::vector<uint16_t> shadow = sim::SimQorvBuildShadowRam(board, 0x1572);
        ASSERT_EQ(shadow.size(), words);
        EXPECT_EQ(shadow[sim::QorvSrChecksum], sim::SimQorvShadowRamChecksum(shadow)) << words;
        EXPECT_EQ(shadow[sim::QorvSrControl] & 0xC0, 0x40);
        EXPECT_GE(shadow[sim::QorvSrStructureVersion], 0x3000);
        // Five words of text, two characters each, and the size word, which counts itself.
        EXPECT_EQ(shadow[sim::QorvSrPbaBlock], 6) << "ten characters of text and the size word";
        // The first character is in the high byte here, unlike the names in the metadata, which
        // start with the low byte.
        EXPECT_EQ(shadow[sim::QorvSrPbaBlock + 1], 'K' << 8 | '9');
        EXPECT_EQ(shadow[sim::QorvSrOemArea + 0x83], 0x0102);
        const bool areas = words >= 2048;
        // The VPD area starts at word 0x400, which is already the end of a 1024-word image, so the
        // smaller sizes carry 0x7FFF in place of a pointer.
        EXPECT_EQ(shadow[sim::QorvSrVpdPointer], areas ? 0x400 : 0x7FFF);
        // The low bits give 0x20 units of 4 KB, or byte 0x20000, just past two banks of 0x8000
        // words (64 KB) each.
        EXPECT_EQ(shadow[sim::QorvSrMetadataPointer], 0x8020) << "beyond both Shadow RAM banks, in 4 KB units";
    }
    // The checksum skips word 0x3F and both areas; nothing else.
    std::vector<uint16_t> words(2048, 0);
    words[sim::QorvSrVpdPointer] = 0x400;
    words[sim::QorvSrAltPointer] = 0x600;
    // The checksum is what brings the sum to 0xBABA. Only the two pointers are non-zero, and they
    // do count, which leaves 0xB0BA.
    const uint16_t base = static_cast<uint16_t>(0xBABA - 0x400 - 0x600);
    EXPECT_EQ(sim::SimQorvShadowRamChecksum(words), base);
    words[0x3F] = 0x1111;
    // The first and last words of both 512-word areas, to catch a skip that is one word short at
    // either end.
    words[0x400] = words[0x5FF] = words[0x600] = words[0x7FF] = 0x2222;
    EXPECT_EQ(sim::SimQorvShadowRamChecksum(words), base);
    // The last word before the VPD area is summed again, so the checksum drops by one to 0xB0B9.
    words[0x3FF] = 1;
    EXPECT_EQ(sim::SimQorvShadowRamChecksum(words), static_cast<uint16_t>(base - 1));
    EXPECT_EQ(sim::SimQorvShadowRamChecksum(std::vector<uint16_t>(512, 0)), 0xBABA);
}

// The link-mode metadata, read as the tool's back end walks it.
TEST(SimQorvImageTest, MetadataListsTheLinkModes)
{
    const std::vector<uint8_t> flash = sim::SimQorvBuildFlashImage(sim::SimQorvDescription{}, 0x1572);
    ASSERT_EQ(flash.size(), 8u << 20);
    auto word = [&](uint32_t Index) { return sim::le::Get16(flash, Index * 2); };
    // Drops the 0x8000 mark and turns 4 KB units into words: 0x20 * 2048 is word 0x10000. The
    // offsets read below are also in words, and those to the section, the options and the names
    // count from here.
    const uint32_t m = (word(sim::QorvSrMetadataPointer) - 0x8000u) * 2048;
    const uint32_t s = m + word(m + 1);
    ASSERT_EQ(word(s), 1);
    ASSERT_EQ(word(s + 1), sim::QorvLinkModeFeature);
    // The feature's element starts at s + 1; word 3 of it is the number of options and word 5 the
    // offset of their table.
    const uint16_t count = word(s + 1 + 3);
    const uint32_t options = m + word(s + 1 + 5);
    ASSERT_EQ(count, std::size(sim::QorvDefaultLinkModes));
    for (uint16_t mode = 0; mode < count; mode++) {
        // Each option takes three words: the ID first, then the offset of its name.
        EXPECT_EQ(word(options + mode * 3), sim::QorvDefaultLinkModes[mode].Id);
        const uint32_t name = m + word(options + mode * 3 + 1);
        std::string text;
        // A name is a word count followed by two characters per word, low byte first.
        for (uint16_t at = 0; at < word(name); at++) {
            text += static_cast<char>(word(name + 1 + at) & 0xFF);
            text += static_cast<char>(word(name + 1 + at) >> 8);
        }
        // Going through c_str cuts the text at the first zero byte, so the padding of a name with
        // an odd length does not spoil the comparison.
        EXPECT_EQ(std::string(text.c_str()), sim::QorvDefaultLinkModes[mode].Name);
    }
    EXPECT_LT(word(m + 2), word(m + 1)) << "the immediate fields' length lies inside the metadata";
}

}  // namespace
}  // namespace sim_qorv_firmware_test
