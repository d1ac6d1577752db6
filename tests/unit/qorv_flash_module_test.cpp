// Module 5's flash modules through the public dispatchers on the simulated module-5
// adapter: module reads in 4 KB pieces with busy answers, module updates (whole, partial,
// with the partition erased first and the firmware hold renewed), module validation
// against the running NVM's headers and security revisions, the minimal security revision
// update, the security-check state, opt-in support and the required reset level.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "adapters/module5/qorv_flash.h"
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_register.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "sim/qorv/qorv_hardware_modules.h"
#include "tests/unit/qorv_module_fixture.h"

namespace qorv_flash_module_test {
namespace {

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t DiagnosticFlags = 0x70001000;
constexpr uint32_t NativeQuietFlags = 0x01000001;
constexpr uint32_t NativeFlags = 0x70001800;
constexpr uint32_t ModuleOne = 1;
constexpr uint32_t EmpImage = 21;
constexpr uint32_t FlashReadOpcode = sim::QorvOpNvmRead;
constexpr uint32_t LastCommandFlag = 0x01;
constexpr size_t FlagsAt = 16;
constexpr size_t PointerAt = 17;
constexpr size_t LengthAt = 18;
constexpr size_t OffsetAt = 20;
constexpr KEL_STATUS SecurityRevisionLower = 0xC86A205A;

struct Road {
    uint32_t OsFlags;
    uint32_t InitFlags;
    const char* Name;
};
constexpr Road Roads[] = {{DiagnosticOsFlags, DiagnosticFlags, "diagnostic"}, {NativeQuietFlags, NativeFlags, "native"}};

class QorvFlashModuleTest : public qorvtest::QorvModuleTest {
protected:
    // The flash is exposed, so that the library's update dispatchers find it described.
    void Bring(const Road& Via = Roads[0], const std::function<void(sim::SimQorvDescription&)>& Change = {})
    {
        StartHost(Via.OsFlags, [&](sim::SimQorvDescription& Board) {
            Board.FlashExposed = true;
            if (Change) {
                Change(Board);
            }
        });
        ASSERT_EQ(Initialize(Via.InitFlags), KEL_SUCCESS);
        Log.Commands.clear();
    }
    std::vector<uint8_t> Module(uint32_t Offset, uint32_t Size) { return FlashBytes(Offset, Size); }
    std::vector<uint8_t> ModuleOneBytes() { return Module(sim::QorvSmallModuleOffset, sim::QorvSmallModuleSize); }
    qorv_module_context& Context() { return *_KelQorvGetContext(Handle); }

    qorvtest::CommandLog Log;
};

TEST_F(QorvFlashModuleTest, ModulesReadAsTheFlashHoldsThemOnBothRoads)
{
    for (const Road& road : Roads) {
        Bring(road, [](sim::SimQorvDescription& B) { B.FirmwareVersion = {9, 3}; });
        uint32_t raw = 0;
        ASSERT_EQ(KelReadFlashModule(Handle, EmpImage, sim::QorvEmpFirmwareVersion, reinterpret_cast<uint8_t*>(&raw),
                                     sizeof(raw)),
                  KEL_SUCCESS)
            << road.Name;
        EXPECT_EQ(raw, 3u << 16 | 9u) << road.Name;
        std::vector<uint8_t> bytes(0x1100);
        ASSERT_EQ(KelReadFlashModule(Handle, ModuleOne, 0xF00, bytes.data(), static_cast<uint32_t>(bytes.size())),
                  KEL_SUCCESS);
        EXPECT_EQ(bytes, Module(sim::QorvSmallModuleOffset + 0xF00, 0x1100)) << road.Name;
        uint32_t version = 0;
        ASSERT_EQ(_KelQorvGetFwVersion(Handle, &version), KEL_SUCCESS);
        EXPECT_EQ(version, 0x90003u) << road.Name;
        StopOs();
    }
}

TEST_F(QorvFlashModuleTest, ReadPiecesEndAtFourKilobyteBoundariesAndOnlyTheLastEnds)
{
    Bring();
    std::vector<uint8_t> bytes(0x1100);
    ASSERT_EQ(KelReadFlashModule(Handle, ModuleOne, 0xF00, bytes.data(), static_cast<uint32_t>(bytes.size())),
              KEL_SUCCESS);
    const std::vector<qorvtest::CommandLog::Command> reads = Log.Sent(FlashReadOpcode);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].U32(OffsetAt), 0xF00u);
    EXPECT_EQ(reads[0].U16(LengthAt), 0x100u);
    EXPECT_EQ(reads[0].Descriptor[FlagsAt] & LastCommandFlag, 0u);
    EXPECT_EQ(reads[1].U32(OffsetAt), 0x1000u);
    EXPECT_EQ(reads[1].U16(LengthAt), 0x1000u);
    EXPECT_EQ(reads[1].Descriptor[FlagsAt] & LastCommandFlag, LastCommandFlag);
}

TEST_F(QorvFlashModuleTest, ReadLimitsAtTheModuleEnd)
{
    Bring();
    struct Case {
        uint32_t Offset;
        uint32_t Length;
        KEL_STATUS Expected;
        bool Filled;  // the buffer was touched
    };
    const Case cases[] = {
        {sim::QorvSmallModuleSize, 4, KEL_SUCCESS, false},
        {sim::QorvSmallModuleSize + 100, 4, KEL_SUCCESS, false},
        {sim::QorvSmallModuleSize - 2, 4, KEL_INVALID_PARAMETER, false},
        {sim::QorvSmallModuleSize - 4, 4, KEL_SUCCESS, true},
    };
    for (const Case& c : cases) {
        uint8_t bytes[4] = {0xA5, 0xA5, 0xA5, 0xA5};
        EXPECT_EQ(KelReadFlashModule(Handle, ModuleOne, c.Offset, bytes, sizeof(bytes)), c.Expected) << c.Offset;
        EXPECT_EQ(bytes[0] != 0xA5, c.Filled) << c.Offset;
    }
    uint8_t byte = 0;
    EXPECT_EQ(KelReadFlashModule(Handle, 39, 0, &byte, 1), KEL_STATUS_NOT_SUPPORTED_IN_MODE);
}

TEST_F(QorvFlashModuleTest, BusyAnswersAreWaitedOut)
{
    Bring();
    uint32_t busy = 3;
    Log.BeforeCommand = [&](const qorvtest::CommandLog::Command& Command, sim::SimFaults& Faults) {
        if (Command.Opcode() == FlashReadOpcode && busy > 0) {
            busy--;
            Faults.QorvFirmwareBusy = 1;
        }
    };
    std::vector<uint8_t> bytes(16);
    ASSERT_EQ(KelReadFlashModule(Handle, ModuleOne, 0, bytes.data(), 16), KEL_SUCCESS);
    EXPECT_EQ(bytes, Module(sim::QorvSmallModuleOffset, 16));
    EXPECT_TRUE(Logged("Device was busy for 150 ms."));
}

TEST_F(QorvFlashModuleTest, BusyForMoreThanEightSecondsFailsTheRead)
{
    Bring();
    Log.BeforeCommand = [&](const qorvtest::CommandLog::Command& Command, sim::SimFaults& Faults) {
        if (Command.Opcode() == FlashReadOpcode) {
            Faults.QorvFirmwareBusy = 1;
        }
    };
    uint8_t byte = 0;
    EXPECT_EQ(KelReadFlashModule(Handle, ModuleOne, 0, &byte, 1), KEL_STATUS_FLASH_READ_FAILED);
    EXPECT_FALSE(NvmHeld());
}

TEST_F(QorvFlashModuleTest, PartialUpdateWritesTheWholeModuleWithItsContentsAround)
{
    Bring();
    const std::vector<uint8_t> before = ModuleOneBytes();
    const std::vector<uint8_t> data(0x100, 0x5C);
    ASSERT_EQ(Handle->Operations.KelUpdateFlashModule(Handle, ModuleOne, 0x1000, data.data(), 0x100), KEL_SUCCESS);
    std::vector<uint8_t> expected = before;
    std::copy(data.begin(), data.end(), expected.begin() + 0x1000);
    EXPECT_EQ(ModuleOneBytes(), expected);
    // The partition was erased first, then the module went in two pieces, the second the last.
    const auto erases = Log.Sent(sim::QorvOpNvmErase);
    ASSERT_EQ(erases.size(), 1u);
    EXPECT_EQ(erases[0].Descriptor[PointerAt], sim::QorvSrFpaSmallPointer);
    EXPECT_EQ(Module(sim::QorvFpaSmallOffset, sim::QorvFpaSmallSize), std::vector<uint8_t>(sim::QorvFpaSmallSize, 0xFF));
    const auto writes = Log.Sent(sim::QorvOpNvmUpdate);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].Descriptor[PointerAt], sim::QorvSrModule1Pointer);
    EXPECT_EQ(writes[0].Descriptor[FlagsAt] & LastCommandFlag, 0u);
    EXPECT_EQ(writes[1].Descriptor[FlagsAt] & LastCommandFlag, LastCommandFlag);
    EXPECT_EQ(writes[1].U32(OffsetAt), 0x1000u);
    EXPECT_FALSE(NvmHeld());
}

TEST_F(QorvFlashModuleTest, ExactlyOnePageIsOneCommandWithTheLastFlag)
{
    Bring();
    const std::vector<uint8_t> data(4096, 0x3A);
    ASSERT_EQ(KelUpdateFlashModule(Handle, ModuleOne, data.data(), 4096), KEL_SUCCESS);
    const auto writes = Log.Sent(sim::QorvOpNvmUpdate);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].U16(LengthAt), 4096u);
    EXPECT_EQ(writes[0].Descriptor[FlagsAt] & LastCommandFlag, LastCommandFlag);
    EXPECT_EQ(Module(sim::QorvSmallModuleOffset, 4096), data);
}

TEST_F(QorvFlashModuleTest, UpdatesOutsideTheModuleAreRefusedUntouched)
{
    Bring();
    const std::vector<uint8_t> before = ModuleOneBytes();
    const std::vector<uint8_t> data(0x200, 0x11);
    struct Case {
        uint32_t Type;
        uint32_t Offset;
        uint32_t Length;
        KEL_STATUS Expected;
    };
    const Case cases[] = {
        {ModuleOne, sim::QorvSmallModuleSize, 0x10, KEL_STATUS_FLASH_IMAGE_BAD},
        {ModuleOne, sim::QorvSmallModuleSize - 0x100, 0x200, KEL_STATUS_FLASH_IMAGE_BAD},
        {0, 0, 0x10, KEL_INVALID_PARAMETER},
        {39, 0x10, 0x10, KEL_STATUS_NOT_SUPPORTED_IN_MODE},
        {9, 0, 0x10, KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Handle->Operations.KelUpdateFlashModule(Handle, c.Type, c.Offset, data.data(), c.Length), c.Expected)
            << c.Type << " at " << c.Offset;
    }
    EXPECT_EQ(ModuleOneBytes(), before);
    EXPECT_TRUE(Log.Sent(sim::QorvOpNvmUpdate).empty());
}

// An expired hold is renewed before the next piece: the time left is a signed difference.
TEST_F(QorvFlashModuleTest, AnExpiredHoldIsRenewedBeforeTheNextPiece)
{
    Bring();
    ASSERT_EQ(KelAcquireFlashOwnership(Handle, true), KEL_SUCCESS);
    const uint32_t now = KelGetMacRegister32(Handle, QORV_GLVFGEN_TIMER);
    Context().hw.nvm_deadline = now - 1000;  // ended a millisecond ago
    Log.Commands.clear();
    const std::vector<uint8_t> data(4096, 0x42);
    ASSERT_EQ(KelUpdateFlashModule(Handle, ModuleOne, data.data(), 4096), KEL_SUCCESS);
    EXPECT_LT(Log.IndexOf(sim::QorvOpRequestResource), Log.IndexOf(sim::QorvOpNvmUpdate));
    EXPECT_EQ(Module(sim::QorvSmallModuleOffset, 4096), data);
    // A hold with minutes left stays as it is.
    Log.Commands.clear();
    ASSERT_EQ(KelUpdateFlashModule(Handle, ModuleOne, data.data(), 4096), KEL_SUCCESS);
    EXPECT_TRUE(Log.Sent(sim::QorvOpRequestResource).empty());
    EXPECT_EQ(KelReleaseFlashOwnership(Handle), KEL_SUCCESS);
}

TEST_F(QorvFlashModuleTest, ModuleValidationComparesTheRunningHeaders)
{
    for (const bool disabled : {false, true}) {
        Bring(Roads[0], [&](sim::SimQorvDescription& B) { B.SecurityCheckDisabled = disabled; });
        const std::vector<uint8_t> good = ModuleOneBytes();
        const uint32_t header = sim::QorvSmallModuleSize - sim::QorvModuleHeaderBytes;
        const auto changed = [&](uint32_t Field, uint8_t Value) {
            std::vector<uint8_t> module = good;
            module[header + Field] = Value;
            return module;
        };
        struct Case {
            uint32_t Flags;
            std::vector<uint8_t> Data;
            KEL_STATUS Expected;
        };
        const std::vector<Case> cases = {
            {0x3D, good, KEL_SUCCESS},
            {0x04, changed(sim::QorvHeaderLadId, 0x77), KEL_STATUS_FLASH_IMAGE_BAD},
            {0x39, changed(sim::QorvHeaderLadId, 0x77), KEL_SUCCESS},
            {0x08, changed(sim::QorvHeaderSize + 1, 0x77), KEL_STATUS_FLASH_IMAGE_BAD},
            {0x10, changed(sim::QorvHeaderDeviceId, 0x77), KEL_STATUS_FLASH_IMAGE_BAD},
            {0x20, changed(sim::QorvHeaderKey + 259, 0x77), KEL_STATUS_FLASH_IMAGE_BAD},
            {0x01, changed(sim::QorvHeaderSecurityRevision, 0), disabled ? KEL_SUCCESS : SecurityRevisionLower},
            {0x01, changed(sim::QorvHeaderSecurityRevision, 2), KEL_SUCCESS},
            {0x00, std::vector<uint8_t>(good.begin(), good.end() - 1), KEL_STATUS_FLASH_IMAGE_BAD},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(KelValidateModuleForUpdate(Handle, ModuleOne, c.Flags, c.Data.data(),
                                                 static_cast<uint32_t>(c.Data.size())),
                      c.Expected)
                << "flags 0x" << std::hex << c.Flags << (disabled ? " check disabled" : "");
        }
        uint8_t state = 0xAA;
        ASSERT_EQ(KelIsFlashSecurityCheckDisabled(Handle, &state), KEL_SUCCESS);
        EXPECT_EQ(state, disabled ? 1 : 0);
        EXPECT_NE(Handle->FlashInfo.WriteOwnership, 0);  // the caller holds it afterwards
        EXPECT_EQ(KelReleaseFlashOwnership(Handle), KEL_SUCCESS);
        StopOs();
    }
}

TEST_F(QorvFlashModuleTest, MinimalSecurityRevisionUpdateTakesTheWholeSet)
{
    Bring();
    const struct {
        uint32_t Mask;
        KEL_STATUS Expected;
    } cases[] = {
        {0x000086, KEL_STATUS_NOT_IMPLEMENTED},
        {0x200087, KEL_INVALID_PARAMETER},
        {0x400086, KEL_INVALID_PARAMETER},
        {0x200086, KEL_SUCCESS},
    };
    // The EMP image in the flash carries revision 3: the full update opts every module in at the
    // revision it runs, committed with the checksum.
    PutFlashBytes(sim::QorvEmpOffset + sim::QorvHeaderSecurityRevision, {3, 0, 0, 0});
    for (const auto& c : cases) {
        Log.Commands.clear();
        EXPECT_EQ(KelUpdateMinimalSecurityRevision(Handle, c.Mask), c.Expected) << std::hex << c.Mask;
        EXPECT_EQ(Log.Sent(sim::QorvOpNvmMinSecurityRevision).size(), c.Expected == KEL_SUCCESS ? 1u : 0u);
        EXPECT_EQ(FlashWord(sim::QorvSrMinSecurityRevision + 6), c.Expected == KEL_SUCCESS ? 3 : 1);
    }
    EXPECT_EQ(FlashBytes(2 * (sim::QorvSrMinSecurityRevision + 6), 2), (std::vector<uint8_t>{3, 0}));
    EXPECT_EQ(FlashWord(sim::QorvSrMinSecurityRevision), sim::QorvModuleSecurityRevision);
    EXPECT_TRUE(SumHolds());
    EXPECT_FALSE(NvmHeld());
}

TEST_F(QorvFlashModuleTest, OptInFollowsTheFirmwareApi)
{
    for (const auto& [minor, expected] : {std::pair{9, false}, std::pair{10, true}}) {
        Bring(Roads[0], [&](sim::SimQorvDescription& B) { B.ApiVersion = {1, static_cast<uint16_t>(minor)}; });
        EXPECT_EQ(KelIsOptInSupported(Handle), expected) << "API 1." << minor;
        uint32_t level = 7;
        ASSERT_EQ(KelGetRequiredResetLevel(Handle, &level), KEL_SUCCESS);
        EXPECT_EQ(level, 0u);
        StopOs();
    }
}

TEST_F(QorvFlashModuleTest, ImageValidationChecksEverySignedModuleOfTheImage)
{
    Bring();
    std::vector<uint8_t> image = FlashBytes(0, 8u << 20);
    EXPECT_EQ(KelValidateImageForUpdate(Handle, 0x3F, image.data(), static_cast<uint32_t>(image.size())), KEL_SUCCESS);
    image[sim::QorvSmallModuleOffset + sim::QorvSmallModuleSize - sim::QorvModuleHeaderBytes + sim::QorvHeaderLadId] ^= 1;
    EXPECT_EQ(KelValidateImageForUpdate(Handle, 0x04, image.data(), static_cast<uint32_t>(image.size())),
              KEL_STATUS_FLASH_IMAGE_BAD);
    image = FlashBytes(0, 8u << 20);
    image[2 * (sim::QorvSrFpaSmallPointer + 1)] ^= 1;  // the image's partition size
    EXPECT_EQ(KelValidateImageForUpdate(Handle, 0x02, image.data(), static_cast<uint32_t>(image.size())),
              KEL_STATUS_FLASH_IMAGE_BAD);
}

// The EMP image written whole is the one the firmware runs after its EMP reset: the version
// the image carries is the running one. So is an image put into the flash otherwise, once an
// EMP reset (0xB8190 = 4) or a power-up starts it.
TEST_F(QorvFlashModuleTest, TheEmpResetStartsTheEmpImageInTheFlash)
{
    Bring();
    std::vector<uint8_t> emp = Module(sim::QorvEmpOffset, sim::QorvEmpSize);
    sim::le::Put32(emp, sim::QorvEmpFirmwareVersion, 7u << 16 | 9);
    ASSERT_EQ(KelUpdateFlashModule(Handle, EmpImage, emp.data(), sim::QorvEmpSize), KEL_SUCCESS);
    EXPECT_EQ(Board().FirmwareVersion, (std::array<uint16_t, 2>{9, 7}));
    char text[64] = {};
    ASSERT_EQ(KelGetFirmwareVersion(Handle, text), KEL_SUCCESS);
    EXPECT_STREQ(text, "FW:9.7 API:1.12 ");
    struct Case {
        const char* Name;
        std::function<void()> Start;
        uint16_t Minor;
    };
    const Case cases[] = {
        {"EMP reset", [&] { SetDeviceRegister(0xB8190, 4); }, 8},
        {"power-up",
         [&] {
             std::string error;
             const auto powerUp = [](sim::SimQorvDevice& Device) { sim::SimQorvFirmwarePowerUp(Device); };
             EXPECT_TRUE(sim::WithQorvDevice(Session(), Function(), powerUp, &error)) << error;
         },
         9},
    };
    std::array<uint16_t, 2> running{9, 7};
    for (const Case& c : cases) {
        std::vector<uint8_t> version(4);
        sim::le::Put32(version, 0, uint32_t{c.Minor} << 16 | 9);
        PutFlashBytes(sim::QorvEmpOffset + sim::QorvEmpFirmwareVersion, version);
        EXPECT_EQ(Board().FirmwareVersion, running) << c.Name << ": not started yet";
        c.Start();
        running = {9, c.Minor};
        EXPECT_EQ(Board().FirmwareVersion, running) << c.Name;
    }
}

}  // namespace
}  // namespace qorv_flash_module_test
