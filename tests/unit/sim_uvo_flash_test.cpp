// The simulated module-7 NVM: the image is consistent for the hardware layer's readers,
// the Shadow RAM dump leaves the old or the new bank after a power loss at any write, and
// the firmware state survives a save cut short.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "sim/uvo/uvo_flash.h"

namespace sim_uvo_flash_test {
namespace {

using namespace sim;

std::string ReadFile(const std::filesystem::path& Path)
{
    std::ifstream stream(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

uint16_t Word(const std::vector<uint8_t>& Bytes, size_t At) { return static_cast<uint16_t>(Bytes[At] | Bytes[At + 1] << 8); }

SimFunction QsfpFunction()
{
    SimFunction function;
    function.Bus = 0x3b;
    function.VendorId = 0x8086;
    function.DeviceId = 0x1592;
    function.Mac = "02:4b:52:3b:10:00";
    function.Uvo = UvoDefaultDescription(function.DeviceId);
    return function;
}

TEST(SimUvoImage, HoldsWhatTheReadersOfTheHardwareLayerAndTheToolExpect)
{
    const SimFunction function = QsfpFunction();
    const std::vector<uint8_t> flash = SimUvoBuildFlashImage(function);
    ASSERT_EQ(flash.size(), function.NvmSize);
    std::vector<uint16_t> shadow(function.ShadowRamSize / 2);
    for (size_t index = 0; index < shadow.size(); index++) {
        shadow[index] = Word(flash, index * 2);
    }
    EXPECT_EQ(shadow, SimUvoBuildShadowRam(function));
    EXPECT_TRUE(UvoBankMarkerValid(shadow[UvoSrControl]));
    EXPECT_FALSE(UvoBankMarkerValid(Word(flash, UvoSrBankSize)));
    EXPECT_EQ(SimUvoShadowRamChecksum(shadow), shadow[UvoSrChecksum]);
    for (uint16_t type : {UvoTlvPartNumber, UvoTlvMacAddresses, UvoTlvLinkOverride, UvoTlvTxBalancing, UvoTlvCagePower}) {
        EXPECT_TRUE(SimUvoFindTlv(shadow, type, nullptr).has_value()) << type;
    }
    uint16_t length = 0;
    const uint32_t pba = *SimUvoFindTlv(shadow, UvoTlvPartNumber, &length);
    EXPECT_EQ(shadow[pba + 2], 6);  // section size: itself and five words of text
    EXPECT_EQ(shadow[pba + 3], 'K' << 8 | '9');

    // NVM bank: a CSS header of 161 dwords (330 words, the 660 bytes of the device's MAC
    // type), so the Shadow RAM copy sits at 352 words.
    const uint32_t nvm = (shadow[UvoSrNvmBankPointer] & 0x7FFF) * 4096u;
    EXPECT_EQ(Word(flash, nvm + 4), 161);
    EXPECT_EQ(Word(flash, nvm + (352 + 0x18) * 2), shadow[0x18]);
    // Board limit as the tool reads it: board pointer in 4 KiB units, word 13, first bank.
    const uint32_t board = (shadow[UvoSrBoardPointer] & 0x7FFF) * 4096u;
    EXPECT_EQ(Word(flash, board + 26) >> 8, function.Uvo.BoardPowerLimit);
    // Option ROM: CIVD at a 512-byte boundary, bytes summing to 0.
    const uint32_t orom = (shadow[UvoSrOromBankPointer] & 0x7FFF) * 4096u;
    uint8_t sum = 0;
    for (uint32_t index = 0; index < UvoCivdSize; index++) {
        sum = static_cast<uint8_t>(sum + flash[orom + UvoCivdOffset + index]);
    }
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(flash[orom + UvoCivdOffset], '$');
    // Netlist: module ID, at least 48 words of topology, ID block after the nodes.
    const uint32_t netlist = (shadow[UvoSrNetlistBankPointer] & 0x7FFF) * 4096u;
    EXPECT_EQ(Word(flash, netlist), UvoNetlistModuleId);
    EXPECT_GE(Word(flash, netlist + 4), 48);
    const uint32_t nodes = Word(flash, netlist + 6) & 0x3FF;
    EXPECT_EQ(Word(flash, netlist + nodes * 4 + 12 + 47 * 2), 7);
}

TEST(SimUvoImage, ChecksumSkipsItsWordAndTheTwoAreas)
{
    std::vector<uint16_t> words(32768, 0);
    words[UvoSrVpdPointer] = 0x0300;
    EXPECT_EQ(SimUvoShadowRamChecksum(words), 0xBABA);  // 0x2F itself lies in the ALT area at 0
    words[0x300] = 0x1111;
    words[0x3F] = 0x2222;
    words[0x600] = 1;
    EXPECT_EQ(SimUvoShadowRamChecksum(words), 0xBAB9);
}

TEST(SimUvoImage, TlvSearchEndsAtThePfaLength)
{
    std::vector<uint16_t> words(0x1000, 0);
    words[UvoSrPfaPointer] = 0x800;
    words[0x800] = 1;  // no records
    words[0x801] = UvoTlvTxBalancing;
    EXPECT_FALSE(SimUvoFindTlv(words, UvoTlvTxBalancing, nullptr));
    words[0x800] = 4;
    words[0x802] = 1;
    uint16_t length = 0;
    EXPECT_EQ(SimUvoFindTlv(words, UvoTlvTxBalancing, &length), 0x801u);
    EXPECT_EQ(length, 1);
    words[0x802] = 9;  // a body beyond the area
    EXPECT_FALSE(SimUvoFindTlv(words, UvoTlvTxBalancing, nullptr));

    // A length word that claims more than the Shadow RAM holds: the area ends with it.
    words[0x800] = 0xFFFF;
    words[0x802] = static_cast<uint16_t>(words.size() - 0x803);  // the body ends at the last word
    EXPECT_EQ(SimUvoFindTlv(words, UvoTlvTxBalancing, &length), 0x801u);
    words[0x802]++;  // one word past it
    EXPECT_FALSE(SimUvoFindTlv(words, UvoTlvTxBalancing, nullptr));
}

class SimUvoNvmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sim-uvo-nvm-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Directory = pattern;
        Function = QsfpFunction();
    }
    void TearDown() override { std::filesystem::remove_all(Directory); }

    std::filesystem::path Directory;
    SimFunction Function;
};

TEST_F(SimUvoNvmTest, PowerLossAtEveryWriteOfADumpLeavesTheOldOrTheNewShadowRam)
{
    // The bank's sectors erased, then programmed, the new marker, the old marker.
    const uint32_t writes = 2 * Function.ShadowRamSize / UvoSectorSize + 2;
    for (uint32_t lossAt = 0; lossAt <= writes; lossAt++) {
        SimUvoDescription faults = Function.Uvo;
        bool changed = false;
        std::filesystem::remove_all(Directory);
        std::filesystem::create_directories(Directory);
        SimUvoNvm nvm(Directory, Function.NvmSize, Function.ShadowRamSize, faults, changed);
        std::string error;
        ASSERT_TRUE(nvm.Create(Function, &error)) << error;
        ASSERT_TRUE(nvm.WriteShadowRamWord(0x1000, 0xBEEF));
        ASSERT_TRUE(nvm.WriteShadowRamWord(0x3FFF, 0xF00D));  // last sector too
        std::vector<uint16_t> words = nvm.ShadowRamWords();
        ASSERT_TRUE(nvm.WriteShadowRamWord(UvoSrChecksum, SimUvoShadowRamChecksum(words)));
        faults.PowerLossArmed = true;
        faults.PowerLossAfter = lossAt;
        const SimUvoWrite result = nvm.Dump();
        EXPECT_EQ(result, lossAt < writes ? SimUvoWrite::PowerLost : SimUvoWrite::Done) << lossAt;
        EXPECT_TRUE(changed);
        ASSERT_TRUE(nvm.WriteShadowRamWord(0x1000, 0x0BAD));  // the working copy is lost at power-up
        ASSERT_TRUE(nvm.Boot(&error)) << error;
        const int bank = nvm.ValidBank();
        ASSERT_GE(bank, 0) << "exactly one valid bank after a loss at write " << lossAt;
        words = nvm.ShadowRamWords();
        const bool updated = words[0x1000] == 0xBEEF;
        EXPECT_EQ(updated, words[0x3FFF] == 0xF00D) << "a mix at write " << lossAt;
        EXPECT_EQ(updated, lossAt >= writes - 1) << lossAt;  // the new marker is the commit point
        EXPECT_EQ(bank, updated ? 1 : 0);
        EXPECT_EQ(SimUvoShadowRamChecksum(words), words[UvoSrChecksum]) << lossAt;
    }
}

TEST_F(SimUvoNvmTest, DumpsAlternateBanksAndRefuseWhilePowerIsOff)
{
    SimUvoDescription faults = Function.Uvo;
    bool changed = false;
    SimUvoNvm nvm(Directory, Function.NvmSize, Function.ShadowRamSize, faults, changed);
    std::string error;
    ASSERT_TRUE(nvm.Create(Function, &error)) << error;
    EXPECT_EQ(nvm.ValidBank(), 0);
    EXPECT_EQ(nvm.Dump(), SimUvoWrite::Done);
    EXPECT_EQ(nvm.ValidBank(), 1);
    EXPECT_EQ(nvm.Dump(), SimUvoWrite::Done);
    EXPECT_EQ(nvm.ValidBank(), 0);
    EXPECT_FALSE(changed);
    faults.PowerLossArmed = true;
    EXPECT_EQ(nvm.Dump(), SimUvoWrite::PowerLost);
    EXPECT_FALSE(nvm.State().Powered);
    const uint8_t bytes[2] = {1, 2};
    EXPECT_EQ(nvm.WriteFlash(0x100000, bytes), SimUvoWrite::PowerLost);
    ASSERT_TRUE(nvm.Boot(&error)) << error;
    EXPECT_TRUE(nvm.State().Powered);
    EXPECT_EQ(nvm.ValidBank(), 0);
}

// The firmware state is saved in place, in turns between two slots: a save cut short
// leaves the state before it, and a directory that has only the older JSON file is read.
TEST_F(SimUvoNvmTest, StateSavesInPlaceAndACutSaveLeavesThePreviousState)
{
    SimUvoDescription faults = Function.Uvo;
    bool changed = false;
    std::string error;
    auto stateAfterOpen = [&]() {
        SimUvoNvm reader(Directory, Function.NvmSize, Function.ShadowRamSize, faults, changed);
        EXPECT_TRUE(reader.Open(&error)) << error;
        return reader.State();
    };
    const std::filesystem::path path = Directory / UvoStateFile;
    auto inode = [&]() {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0);
        return status.st_ino;
    };
    {
        SimUvoNvm nvm(Directory, Function.NvmSize, Function.ShadowRamSize, faults, changed);
        ASSERT_TRUE(nvm.Create(Function, &error)) << error;
        const ino_t created = inode();
        for (uint8_t pf : {3, 5}) {
            nvm.State().PfContext[0] = pf;
            nvm.State().Owners = {{1, pf, 1000u * pf}};
            ASSERT_TRUE(nvm.SaveState(&error)) << error;
        }
        EXPECT_EQ(inode(), created) << "written in place";
    }
    EXPECT_EQ(stateAfterOpen().PfContext[0], 5);
    EXPECT_EQ(stateAfterOpen().Owners, (std::vector<SimUvoFirmwareState::Owner>{{1, 5, 5000}}));

    // The last save cut short: zeros from the middle of its text to the end of its slot.
    std::string bytes = ReadFile(path);
    const size_t newest = bytes.find("\"pf_context\":[5");
    ASSERT_NE(newest, std::string::npos);
    const size_t slotEnd = (newest / 4096 + 1) * 4096;
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(newest), bytes.begin() + static_cast<std::ptrdiff_t>(slotEnd), '\0');
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(stateAfterOpen().PfContext[0], 3);

    // A directory from before the slots.
    std::filesystem::remove(path);
    std::ofstream(Directory / "firmware.json") << R"({"powered": true, "pf_context": 6, "dump_target": -1, "owners": []})";
    {
        SimUvoNvm nvm(Directory, Function.NvmSize, Function.ShadowRamSize, faults, changed);
        ASSERT_TRUE(nvm.Open(&error)) << error;
        EXPECT_EQ(nvm.State().PfContext[0], 6);
        nvm.State().PfContext[0] = 7;
        ASSERT_TRUE(nvm.SaveState(&error)) << error;
    }
    EXPECT_FALSE(std::filesystem::exists(Directory / "firmware.json"));
    EXPECT_EQ(stateAfterOpen().PfContext[0], 7);
}

}  // namespace
}  // namespace sim_uvo_flash_test
