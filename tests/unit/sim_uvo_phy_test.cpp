// The external PHY of the simulated module-7 firmware: its storage file, its netlist node,
// the MDIO commands that reach it, and the one model per adapter that lasts between
// commands (a recording model stands in for the register models here).
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/sim_session.h"
#include "sim/uvo/uvo_device.h"
#include "sim/uvo/uvo_firmware.h"
#include "sim/uvo/uvo_phy.h"

namespace sim_uvo_phy_test {
namespace {

using namespace sim;
namespace fs = std::filesystem;

uint16_t Get16(std::span<const uint8_t> B, size_t At) { return static_cast<uint16_t>(B[At] | B[At + 1] << 8); }
void Put16(std::span<uint8_t> B, size_t At, uint16_t Value)
{
    B[At] = static_cast<uint8_t>(Value);
    B[At + 1] = static_cast<uint8_t>(Value >> 8);
}

// A file that cannot be opened gives an empty vector, so a caller should check the size before it
// indexes the result.
std::vector<uint8_t> ReadFile(const fs::path& Path)
{
    std::ifstream stream(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Registers that keep what was written, one set per model made; MMD 3 refuses everything.
// Writing MMD 1 register 0 copies the value into storage byte 0, so the storage is seen.
struct Recorder final : SimExternalPhy {
    // The count is shared by all recorders and outlives each of them, so SetUp has to put it back
    // to 0. It is how the tests tell a kept model from a rebuilt one.
    static inline int Made = 0;
    // Only a reference is kept, so the storage must outlive the model. In the initializer the
    // outer name is the member and the inner one the parameter.
    explicit Recorder(SimPhyStorage& Storage) : Storage(Storage) { Made++; }
    bool Read(uint8_t Mmd, uint16_t Register, uint16_t& Value) override
    {
        if (Mmd == 3) {
            return false;
        }
        // operator[] inserts 0 for a register that was never written. A new model therefore reads
        // 0 everywhere, which the tests use to recognise a fresh one.
        Value = Registers[{Mmd, Register}];
        return true;
    }
    bool Write(uint8_t Mmd, uint16_t Register, uint16_t Value) override
    {
        if (Mmd == 3) {
            return false;
        }
        Registers[{Mmd, Register}] = Value;
        if (Mmd == 1 && Register == 0) {
            Storage.Write(0, static_cast<uint8_t>(Value));
        }
        return true;
    }
    SimPhyStorage& Storage;
    std::map<std::pair<uint8_t, uint16_t>, uint16_t> Registers;
};

// The description is ignored, so a change of part or knob is visible only through the new model it
// causes.
std::unique_ptr<SimExternalPhy> MakeRecorder(SimPhyStorage& Storage, const SimUvoExternalPhy&)
{
    return std::make_unique<Recorder>(Storage);
}

struct Command {
    std::array<uint8_t, 32> D{};
    std::vector<uint8_t> Buffer;
    uint16_t Retval() const { return Get16(D, 6); }
};

Command Make(uint16_t Opcode)
{
    Command command;
    Put16(command.D, 0, 0x2000);
    Put16(command.D, 2, Opcode);
    return command;
}

// 0x06E0 for a port, a type/context byte and a scan index.
Command Topology(uint8_t TypeContext, uint8_t Index)
{
    // Byte 18 holds the node type in its low four bits and the context above them: 0x20 is type 0
    // in context 2, where the PHY is listed, and 0x06 asks for a cage.
    Command command = Make(0x06E0);
    command.D[17] = 1;
    command.D[18] = TypeContext;
    command.D[19] = Index;
    return command;
}

// 0x06E4 / 0x06E5 at the node the discovery gives, clause 45 unless Address says otherwise.
Command Mdio(bool Write, uint8_t Mmd, uint16_t Register, uint16_t Value = 0, uint16_t Handle = UvoPhyNodeHandle,
             uint8_t Index = 0, uint8_t Address = 0x40)
{
    Command command = Make(Write ? 0x06E5 : 0x06E4);
    command.D[17] = 1;
    command.D[18] = 0x40;
    command.D[19] = Index;
    Put16(command.D, 20, Handle);
    // The MMD takes the low five bits and the address mode the bits above: MMD 7 gives 0x47 for
    // clause 45. With Address 0x20 it becomes 0x27, which the firmware refuses.
    command.D[22] = static_cast<uint8_t>(Mmd | Address);
    Put16(command.D, 24, Register);
    // The value matters for a write only; a read returns its result in the same two bytes.
    Put16(command.D, 26, Value);
    return command;
}

class SimUvoPhyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "sim-uvo-phy-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Session.Directory = pattern;
        SimFunction function;
        function.Bus = 0x3b;
        function.VendorId = 0x8086;
        function.DeviceId = 0x1593;
        function.Mac = "02:4b:52:3b:10:00";
        function.Uvo = UvoDefaultDescription(function.DeviceId);
        // The part number puts a PHY on the board; 0 means there is none.
        function.Uvo.ExternalPhy.PartNumber = SimPhyPartNvr;
        Session.Host.Functions.push_back(function);
        Directory = Session.Directory / "uvo" / "dev";
        fs::create_directories(Directory);
        // The factory has to be in place before the first command that reaches the PHY, or that
        // command would be answered by a register model instead of the recorder.
        SetUvoPhyFactoryForTesting(MakeRecorder);
        Recorder::Made = 0;
        // No epoch and no firmware memory: nothing is kept for the PHY by the caller.
        Device = std::make_unique<SimUvoDevice>(SimUvoDevice{Session, Session.Host.Functions[0], Directory, Registers, 0});
        std::string error;
        ASSERT_TRUE(SimUvoFirmwareCreate(*Device, &error)) << error;
    }
    void TearDown() override
    {
        // The factory is set for the whole process, not for this fixture. Passing nullptr keeps
        // the recorder out of tests that run later.
        SetUvoPhyFactoryForTesting(nullptr);
        fs::remove_all(Session.Directory);
    }
    // The reference is to the live description, so a changed part or knob takes effect at the next
    // command.
    SimUvoExternalPhy& Phy() { return Session.Host.Functions[0].Uvo.ExternalPhy; }
    uint16_t Run(Command& C)
    {
        SimUvoRunAdminCommand(*Device, C.D, C.Buffer);
        return C.Retval();
    }
    uint16_t ReadRegister(uint8_t Mmd, uint16_t Register)
    {
        Command read = Mdio(false, Mmd, Register);
        EXPECT_EQ(Run(read), UvoRcOk);
        return Get16(read.D, 26);
    }

    SimSession Session;
    fs::path Directory;
    SimRegisterFile Registers;
    // Declared last and so destroyed first, before the session and registers it was built on.
    std::unique_ptr<SimUvoDevice> Device;
};

TEST(SimFilePhyStorage, StartsErasedKeepsWhatIsWrittenAndGrowsErased)
{
    std::string pattern = (fs::temp_directory_path() / "sim-phy-storage-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path file = fs::path(pattern) / "phy.bin";
    {
        // The inner scope closes the storage before the file is read back, so the bytes checked
        // below are those left on disk.
        std::unique_ptr<SimFilePhyStorage> storage = SimFilePhyStorage::Open(file, 0x1000, nullptr);
        ASSERT_NE(storage, nullptr);
        EXPECT_EQ(storage->Size(), 0x1000u);
        EXPECT_EQ(storage->Read(0x0FFF), 0xFF);
        storage->Write(0x0010, 0x5A);
        storage->Write(0x2000, 0x00);  // beyond the storage: dropped
        // Reading past the end gives the erased value, so the 0x00 sent there neither shows up nor
        // makes the file longer.
        EXPECT_EQ(storage->Read(0x2000), 0xFF);
    }
    std::vector<uint8_t> bytes = ReadFile(file);
    ASSERT_EQ(bytes.size(), 0x1000u) << "a plain image of the storage, erased but for the byte written";
    EXPECT_EQ(bytes[0x10], 0x5A);
    // One byte of 0x1000 was written, which leaves 0x0FFF erased.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0xFF), 0x0FFF);

    // A larger storage over the same file keeps its bytes and reads the new part erased.
    std::unique_ptr<SimFilePhyStorage> larger = SimFilePhyStorage::Open(file, 0x3000, nullptr);
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(larger->Read(0x0010), 0x5A);
    EXPECT_EQ(larger->Read(0x2FFF), 0xFF);
    // The file grows as soon as it is opened with the larger size, not at the first write into the
    // new part.
    EXPECT_EQ(fs::file_size(file), 0x3000u);
    // Cut short behind its back, it reads erased instead of failing.
    fs::resize_file(file, 0x8);
    EXPECT_EQ(larger->Read(0x0010), 0xFF);
    larger.reset();

    std::string error;
    // Open creates the file but not its parent directory. A failure gives a null pointer and a
    // message; the error argument itself may be null, as in the calls above.
    EXPECT_EQ(SimFilePhyStorage::Open(fs::path(pattern) / "missing" / "phy.bin", 0x1000, &error), nullptr);
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;

    // Only a regular file is storage: a directory, a link (to an endless device here) and a
    // FIFO in its place are refused at once, without reading or waiting on them.
    const fs::path directory = fs::path(pattern) / "directory";
    const fs::path link = fs::path(pattern) / "link";
    const fs::path fifo = fs::path(pattern) / "fifo";
    fs::create_directory(directory);
    fs::create_symlink("/dev/zero", link);
    // Nobody opens the other end of this FIFO, so an Open that waited for data would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& path : {directory, link, fifo}) {
        // Without this, the message of the previous path would satisfy the check for the next one.
        error.clear();
        EXPECT_EQ(SimFilePhyStorage::Open(path, 0x1000, &error), nullptr) << path;
        EXPECT_NE(error, "") << path;
    }
    fs::remove_all(pattern);
}

TEST_F(SimUvoPhyTest, NetlistListsThePhyAtScanIndexZeroOnly)
{
    struct Case {
        const char* Name;
        uint8_t Part;
        uint8_t TypeContext;
        uint8_t Index;
        uint16_t Retval;
        uint16_t Handle;
        uint8_t Answer;
    };
    const Case cases[] = {
        {"0x32 at index 0", SimPhyPartNvr, 0x20, 0, UvoRcOk, UvoPhyNodeHandle, SimPhyPartNvr},
        {"0x31 at index 0", SimPhyPartSbus, 0x20, 0, UvoRcOk, UvoPhyNodeHandle, SimPhyPartSbus},
        {"nothing at index 1", SimPhyPartNvr, 0x20, 1, UvoRcNoEntry, 0, 0},
        {"no PHY on the board", 0, 0x20, 0, UvoRcNoEntry, 0, 0},
        {"another context of node type 0", SimPhyPartNvr, 0x10, 0, UvoRcNoEntry, 0, 0},
        {"cages keep their answer", SimPhyPartNvr, 0x06, 0, UvoRcOk, 0x0100, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Phy().PartNumber = c.Part;
        // The single cage replaces the default ones, so the part number 18 in the last case can
        // come only from here.
        Session.Host.Functions[0].Uvo.Cages = {{true, 18, 0}};
        Command command = Topology(c.TypeContext, c.Index);
        ASSERT_EQ(Run(command), c.Retval);
        // Handle and answer are compared for successful lookups only; the zeros in the refused
        // rows are placeholders.
        if (c.Retval == UvoRcOk) {
            EXPECT_EQ(Get16(command.D, 20), c.Handle);
            EXPECT_EQ(command.D[22], c.Answer);
        }
    }
}

TEST_F(SimUvoPhyTest, MdioReachesTheModelAtThePhysNodeOnly)
{
    Command write = Mdio(true, 7, 0x0C00, 0xBEEF);
    ASSERT_EQ(Run(write), UvoRcOk);
    EXPECT_EQ(ReadRegister(7, 0x0C00), 0xBEEF) << "MMD from bits 0-4, register and value where sent";
    EXPECT_EQ(ReadRegister(8, 0x0C00), 0) << "another MMD is another register";

    struct Case {
        const char* Name;
        Command Sent;
        uint16_t Retval;
    };
    const Case refused[] = {
        {"another handle", Mdio(false, 7, 0x0C00, 0, UvoPhyNodeHandle + 1), UvoRcNoEntry},
        {"another index", Mdio(false, 7, 0x0C00, 0, UvoPhyNodeHandle, 1), UvoRcNoEntry},
        {"a clause-22 frame", Mdio(false, 7, 0x0C00, 0, UvoPhyNodeHandle, 0, 0x20), UvoRcInvalid},
        {"a register the model refuses (read)", Mdio(false, 3, 0x0001), UvoRcIo},
        {"a register the model refuses (write)", Mdio(true, 3, 0x0001, 1), UvoRcIo},
    };
    // Each case is copied because Run writes the reply into the command, and the table is const.
    for (Case c : refused) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Run(c.Sent), c.Retval);
        EXPECT_NE(Get16(c.Sent.D, 0) & 0x0004, 0) << "the error flag is set";
    }
    // The read that follows is well formed and uses the right handle, so only the missing part can
    // cause its refusal.
    Phy().PartNumber = 0;
    Command none = Mdio(false, 7, 0x0C00);
    EXPECT_EQ(Run(none), UvoRcNoEntry) << "a board without PHY";
}

TEST_F(SimUvoPhyTest, OneModelPerAdapterUntilAResetAndItsStorageIsAFileThere)
{
    // MMD 1 register 0 is the one the recorder mirrors into storage, low byte only: 0x00A5 leaves
    // 0xA5 in byte 0 of the file.
    Command write = Mdio(true, 1, 0, 0x00A5);
    ASSERT_EQ(Run(write), UvoRcOk);
    for (int command = 0; command < 3; command++) {
        EXPECT_EQ(ReadRegister(1, 0), 0x00A5);
    }
    EXPECT_EQ(Recorder::Made, 1) << "the same model across commands, with no epoch kept";
    const std::vector<uint8_t> flash = ReadFile(Directory / UvoPhyFlashFile);
    // 512u << 10 is 524288 bytes. The size is asserted before the first two bytes are indexed.
    ASSERT_EQ(flash.size(), 512u << 10) << "capacity 0x13";
    EXPECT_EQ(flash[0], 0xA5);
    EXPECT_EQ(flash[1], 0xFF);

    SimUvoFirmwareReset(*Device, UVO_RESET_PF);
    EXPECT_EQ(ReadRegister(1, 0), 0x00A5) << "a PF reset leaves the board's PHY alone";
    // A core reset drops the model, so its registers read 0 again and the count goes to 2. The new
    // model opens the same file, which is why byte 0 of the flash keeps 0xA5.
    SimUvoFirmwareReset(*Device, UVO_RESET_CORE);
    EXPECT_EQ(ReadRegister(1, 0), 0) << "a device reset starts the PHY's registers over";
    EXPECT_EQ(Recorder::Made, 2);
    EXPECT_EQ(ReadFile(Directory / UvoPhyFlashFile)[0], 0xA5) << "its flash stays";

    // Another part (or another knob) is another PHY, with its own file.
    Phy().PartNumber = SimPhyPartSbus;
    // The new part starts with empty registers. It also uses a different file, so the flash image
    // of the first part is not reused for it.
    EXPECT_EQ(ReadRegister(1, 0), 0);
    EXPECT_EQ(Recorder::Made, 3);
    EXPECT_EQ(fs::file_size(Directory / UvoPhyEepromFile), UvoPhyEepromSize);
    Phy().Sbus.SbusStuck = true;
    // The value is of no interest. The read is there because the changed knob is noticed when a
    // command next reaches the PHY.
    ReadRegister(1, 0);
    EXPECT_EQ(Recorder::Made, 4);

    // A host made again in the same place gets a fresh PHY over its fresh file.
    fs::remove(Directory / UvoPhyEepromFile);
    ReadRegister(1, 0);
    EXPECT_EQ(Recorder::Made, 5);
    EXPECT_TRUE(fs::exists(Directory / UvoPhyEepromFile));
}

}  // namespace
}  // namespace sim_uvo_phy_test
