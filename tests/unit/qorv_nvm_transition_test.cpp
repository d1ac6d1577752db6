// Module 5's NVM layout transitions through the public dispatchers on the simulated
// MAC code 0x50003 adapter: a structured NVM carried to flat (transition firmware, the
// rearrangement, the PFA made from the device's addresses and features), a broken
// transition resumed, a flat NVM carried to structured, the rearrangement's attempts, and
// the keep-configuration image write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "adapters/module5/qorv_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "sim/qorv/qorv_hardware_modules.h"
#include "sim/qorv/qorv_macs.h"
#include "sim/qorv/qorv_nvm_bank.h"
#include "tests/unit/qorv_module_fixture.h"

namespace qorv_nvm_transition_test {
namespace {

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t DiagnosticFlags = 0x70001000;
constexpr uint32_t FlashBytesTotal = 8u << 20;
constexpr uint32_t UpdateControl = 0xB8180;
constexpr uint32_t RupsiEmpBytes = 0x138000;  // module 21 on MAC code 0x50003
constexpr uint16_t FlatBit = 0x1000;
constexpr size_t FlagsAt = 16;
constexpr uint8_t ToFlat = 0x20;
constexpr uint8_t ToStructured = 0x40;
constexpr uint32_t SkipMac = 0x2;
constexpr uint32_t SkipFeatures = 0x8;
constexpr uint32_t KeepPxeDmw = 0x40;
constexpr KEL_STATUS ImageBad = 0xC86A200B;
constexpr KEL_STATUS BlocksMismatch = 0xC86A2037;

// The body of a PFA record of a type, as (index of its first word, its length).
std::pair<uint32_t, uint32_t> Record(const std::vector<uint16_t>& Words, uint32_t Pfa, uint16_t Type)
{
    for (uint32_t at = Pfa + 1; at + 1 < Pfa + Words.at(Pfa) && Words.at(at) != sim::QorvPfaTlvEnd;
         at += 2 + Words.at(at + 1)) {
        if (Words.at(at) == Type) {
            return {at + 2, Words.at(at + 1)};
        }
    }
    ADD_FAILURE() << "no PFA record " << Type;
    return {0, 0};
}
// The value of an immediate field in a PFA.
uint16_t Field(const std::vector<uint16_t>& Words, uint32_t Pfa, uint16_t Id)
{
    const auto [body, length] = Record(Words, Pfa, sim::QorvPfaTlvImmediate);
    for (uint32_t at = body + 1; at + 1 < body + Words.at(body); at += 2) {
        if (Words.at(at) == Id) {
            return Words.at(at + 1);
        }
    }
    ADD_FAILURE() << "no field " << std::hex << Id;
    return 0;
}

class QorvNvmTransitionTest : public qorvtest::QorvModuleTest {
protected:
    void Bring(bool FlatDevice, bool TransitionFirmware)
    {
        ShapeFunctions = [](sim::SimFunction& Function) {
            Function.DeviceId = 0x37D0;
            Function.Revision = 0;
        };
        StartHost(DiagnosticOsFlags, [&](sim::SimQorvDescription& Board) {
            Board.FlashExposed = true;
            Board.FlatNvm = FlatDevice;
            Board.TransitionFirmware = TransitionFirmware;
        });
        ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
        Log.Commands.clear();
    }
    // A whole image of the board in a layout: a flat one carries the transition firmware (the
    // device's EMP image) in its second NVM bank.
    std::vector<uint8_t> Image(bool Flat)
    {
        sim::SimQorvDescription board = Board();
        board.FlatNvm = Flat;
        std::vector<uint8_t> image = sim::SimQorvBuildFlashImage(board, Function().DeviceId);
        if (Flat) {
            const std::vector<uint8_t> emp = FlashBytes(sim::QorvEmpOffset, RupsiEmpBytes);
            std::copy(emp.begin(), emp.end(), image.begin() + sim::QorvNvmBankOffset + sim::QorvNvmBankSize);
        }
        return image;
    }
    static std::vector<uint16_t> Words(const std::vector<uint8_t>& Image, uint32_t Count)
    {
        std::vector<uint16_t> words(Count);
        std::memcpy(words.data(), Image.data(), Count * 2);
        return words;
    }
    static void PutWord(std::vector<uint8_t>& Image, uint32_t Word, uint16_t Value)
    {
        Image.at(2 * Word) = static_cast<uint8_t>(Value);
        Image.at(2 * Word + 1) = static_cast<uint8_t>(Value >> 8);
    }
    std::vector<uint8_t> Rearrangements(uint8_t Mode) const
    {
        std::vector<uint8_t> modes;
        for (const auto& command : Log.Sent(sim::QorvOpNvmUpdate)) {
            if ((command.Descriptor[FlagsAt] & Mode) != 0 && command.Data.empty()) {
                modes.push_back(command.Descriptor[FlagsAt]);
            }
        }
        return modes;
    }
    void ExpectRestored(uint32_t Control)
    {
        EXPECT_EQ(DeviceRegister(UpdateControl), Control);
        EXPECT_FALSE(NvmHeld());
        EXPECT_EQ(_KelQorvGetContext(Handle)->module.tools_q_count, 0);
        EXPECT_EQ(_KelQorvGetContext(Handle)->module.nvm_transition, 0);
    }

    void TearDown() override
    {
        if (HasFailure()) {
            for (const std::string& line : Lines) {
                std::printf("%s\n", line.c_str());
            }
        }
        QorvModuleTest::TearDown();
    }

    qorvtest::CommandLog Log;
};

TEST_F(QorvNvmTransitionTest, AStructuredNvmGoesFlatWithItsAddressesAndFeaturesInThePfa)
{
    Bring(false, false);
    const uint32_t control = DeviceRegister(UpdateControl);
    const std::vector<uint16_t> before = ShadowRam();
    std::vector<uint8_t> image = Image(true);
    // The image's PFA carries addresses and a feature value that are not the device's.
    const std::vector<uint16_t> words = Words(image, before.size());
    const auto [lan, lanLength] = Record(words, sim::QorvSrPfa, sim::QorvPfaTlvLanMacs);
    const auto [features, featuresLength] = Record(words, sim::QorvSrPfa, sim::QorvPfaTlvFeatures);
    for (uint32_t word = 0; word < lanLength; word++) {
        PutWord(image, lan + word, 0);
    }
    PutWord(image, features + 3, static_cast<uint16_t>(before[features + 3] ^ 0x00FF));
    const uint32_t serialAt = [&] {
        const auto [body, length] = Record(words, sim::QorvSrPfa, sim::QorvPfaTlvImmediate);
        for (uint32_t at = body + 1; at < body + length; at += 2) {
            if (words[at] == sim::QorvMacFieldId(sim::QorvSerialMacIdBase, 0, 0)) {
                return at + 1;
            }
        }
        return 0u;
    }();
    ASSERT_NE(serialAt, 0u);
    PutWord(image, serialAt, 0);
    static std::vector<uint32_t> percents;
    percents.clear();
    // After the transition firmware, before the rearrangement, the structured NVM in transition
    // answers the transition's sizes of the main module and the NVM bank.
    static KEL_ADAPTER_HANDLE adapter = nullptr;
    static std::vector<uint32_t> sizes;
    adapter = Handle;
    sizes.clear();
    ASSERT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), FlashBytesTotal, 0,
                                         [](uint32_t Percent) {
                                             percents.push_back(Percent);
                                             for (const uint32_t type : {7u, 14u}) {
                                                 uint32_t size = 0;
                                                 if (Percent == 5 && KelGetFlashModuleSize(adapter, type, &size) == 0) {
                                                     sizes.push_back(size);
                                                 }
                                             }
                                         }),
              KEL_SUCCESS);
    EXPECT_EQ(sizes, (std::vector<uint32_t>{0x96000, 0x1F9000}));
    const std::vector<uint16_t> after = ShadowRam();
    EXPECT_NE(after[0] & FlatBit, 0) << "the rearrangement made the NVM flat";
    EXPECT_EQ(Rearrangements(ToFlat).size(), 1u);
    EXPECT_EQ(percents.front(), 5u) << "the transition firmware went first";
    // The PFA written at word 0x6800: the device's LAN table, serial number and link mode.
    const uint32_t pfa = sim::QorvSrPfa;
    const auto [deviceLan, deviceLanLength] = Record(after, pfa, sim::QorvPfaTlvLanMacs);
    ASSERT_EQ(deviceLanLength, 64u);
    EXPECT_TRUE(std::equal(after.begin() + deviceLan, after.begin() + deviceLan + 64, before.begin() + sim::QorvSrLanTable));
    EXPECT_EQ(Field(after, pfa, sim::QorvMacFieldId(sim::QorvSerialMacIdBase, 0, 0)), before[sim::QorvSrSerialMac]);
    EXPECT_EQ(after[Record(after, pfa, sim::QorvPfaTlvFeatures).first + 3], Board().LinkMode);
    // The NVM bank went to the half the control word now names.
    const uint32_t bank =
        sim::QorvNvmBankOffset + ((after[0] & sim::QorvSrControlNvmBankSecond) != 0 ? sim::QorvNvmBankSize : 0);
    EXPECT_EQ(FlashBytes(bank, 64),
              std::vector<uint8_t>(image.begin() + sim::QorvNvmBankOffset, image.begin() + sim::QorvNvmBankOffset + 64));
    EXPECT_TRUE(SumHolds());
    ExpectRestored(control);
}

TEST_F(QorvNvmTransitionTest, SkippedAddressesAndFeaturesLeaveThePfaAsTheImageHasItButWriteIt)
{
    // Transition firmware runs and the device is flat: a broken transition to flat resumes.
    Bring(true, true);
    std::vector<uint8_t> image = Image(true);
    std::vector<uint16_t> expected = Words(image, Board().ShadowRamWords);
    const uint32_t lan = Record(expected, sim::QorvSrPfa, sim::QorvPfaTlvLanMacs).first;
    PutWord(image, lan, 0x1234);
    expected[lan] = 0x1234;
    // The device's PFA area differs from the image's before the update.
    PutFlashWord(lan, 0x0BAD);
    ASSERT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), FlashBytesTotal, SkipMac | SkipFeatures, nullptr),
              KEL_SUCCESS);
    EXPECT_TRUE(Logged("Transition from structured to flat is required - continure breaked update.\n"));
    EXPECT_TRUE(Logged("Transition to flat FW is already loaded.\n"));
    EXPECT_TRUE(Rearrangements(ToFlat).empty()) << "a flat NVM is not rearranged";
    const std::vector<uint16_t> after = ShadowRam();
    EXPECT_TRUE(std::equal(after.begin() + sim::QorvSrPfa, after.begin() + sim::QorvSrPfa + expected[sim::QorvSrPfa],
                           expected.begin() + sim::QorvSrPfa));
    EXPECT_TRUE(SumHolds());
}

TEST_F(QorvNvmTransitionTest, AFlatNvmGoesStructuredKeepingItsAddresses)
{
    Bring(true, true);
    const uint32_t control = DeviceRegister(UpdateControl);
    const std::vector<uint16_t> before = ShadowRam();
    std::vector<uint8_t> image = Image(false);
    PutWord(image, sim::QorvSrPortMacFirst, 0x0000);
    PutWord(image, sim::QorvSrLanTable + 4, 0x0000);
    ASSERT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), FlashBytesTotal, 0, nullptr), KEL_SUCCESS);
    EXPECT_TRUE(Logged("Transition from flat to structured is required.\n"));
    EXPECT_EQ(Rearrangements(ToStructured).size(), 1u);
    const std::vector<uint16_t> after = ShadowRam();
    EXPECT_EQ(after[0] & FlatBit, 0);
    EXPECT_EQ(after[sim::QorvSrPortMacFirst], before[sim::QorvSrPortMacFirst]);
    EXPECT_EQ(after[sim::QorvSrLanTable + 4], before[sim::QorvSrLanTable + 4]);
    EXPECT_TRUE(Log.Sent(sim::QorvOpOemPostUpdate).empty()) << "0x50003 ends with the end-of-update flow";
    ExpectRestored(control);
}

TEST_F(QorvNvmTransitionTest, AStructuredImageOnAFlatNvmNeedsTheTransitionFirmware)
{
    Bring(true, false);
    const std::vector<uint8_t> image = Image(false);
    EXPECT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), FlashBytesTotal, 0, nullptr), KEL_STATUS_FLASH_IMAGE_BAD);
    EXPECT_TRUE(Logged("Error. TFW is not loaded, transition can't be completed.\n"));
    EXPECT_TRUE(Rearrangements(ToStructured).empty());
    EXPECT_NE(FlashWord(0) & FlatBit, 0);
}

TEST_F(QorvNvmTransitionTest, AStuckRearrangementIsTriedThreeTimesWithinOneBudget)
{
    Bring(true, true);
    Board().RearrangeStuck = true;
    const uint32_t control = DeviceRegister(UpdateControl);
    const std::vector<uint8_t> image = Image(false);
    const uint64_t start = Session().Host.VirtualNanoseconds;
    EXPECT_NE(KelWriteSharedFlashImageEx(Handle, image.data(), FlashBytesTotal, 0, nullptr), KEL_SUCCESS);
    const uint64_t elapsedMs = (Session().Host.VirtualNanoseconds - start) / 1000000;
    EXPECT_EQ(Rearrangements(ToStructured).size(), 3u);
    EXPECT_TRUE(Logged("Flash rearrangement failed, 0 attempts left.\n"));
    // One 180 s budget over the attempts, and 2 s between them.
    EXPECT_GE(elapsedMs, 180000u + 2 * 2000u);
    EXPECT_LT(elapsedMs, 180000u + 2 * 2000u + 2000u);
    ExpectRestored(control);
}

TEST_F(QorvNvmTransitionTest, KeepConfigurationWritesMergeTheProtectedBlocks)
{
    Bring(false, false);
    // A configuration block behind word 0x30 (its first word gives its length); word 0x31 unset.
    constexpr uint32_t Block = 0x7000;
    PutFlashWord(0x30, Block);
    PutFlashWord(0x31, 0xFFFF);
    PutFlashWord(Block, 2);
    PutFlashWord(Block + 1, 0xC0DE);
    PutFlashWord(Block + 2, 0xCAFE);
    std::vector<uint16_t> current = ShadowRam();
    std::vector<uint16_t> image = current;
    image[Block + 1] = 0x1111;
    image[0x7100] = 0x2222;
    ASSERT_EQ(KelWriteEepromImageKeepConfig(Handle, image.data(), static_cast<uint32_t>(image.size()), 1,
                                            current.data(), 0x40, nullptr, 0),
              KEL_SUCCESS);
    EXPECT_EQ(FlashWord(Block + 1), 0xC0DE) << "the block keeps the device's words";
    EXPECT_EQ(FlashWord(0x7100), 0x2222) << "the rest comes from the image";
    EXPECT_FALSE(NvmHeld());
    // Blocks whose sizes differ between the images: nothing is written.
    image = current;
    image[Block] = 3;
    image[0x7100] = 0x3333;
    Log.Commands.clear();
    EXPECT_EQ(KelWriteEepromImageKeepConfig(Handle, image.data(), static_cast<uint32_t>(image.size()), 1,
                                            current.data(), 0x40, nullptr, 0),
              BlocksMismatch);
    EXPECT_TRUE(Log.Sent(sim::QorvOpNvmUpdate).empty());
    EXPECT_EQ(FlashWord(0x7100), 0x2222);
    EXPECT_FALSE(NvmHeld());
}

TEST_F(QorvNvmTransitionTest, KeepConfigurationOfAFlatImageOnAFlatNvmTouchesNothing)
{
    Bring(true, false);
    std::vector<uint16_t> current = ShadowRam();
    std::vector<uint16_t> image = current;
    image[0x7100] = 0x4444;
    ASSERT_EQ(KelWriteEepromImageKeepConfig(Handle, image.data(), static_cast<uint32_t>(image.size()), 1,
                                            current.data(), 0x40, nullptr, 0),
              KEL_SUCCESS);
    EXPECT_EQ(ShadowRam(), current);
    EXPECT_TRUE(Log.Sent(sim::QorvOpNvmUpdate).empty());
    EXPECT_TRUE(Log.Sent(sim::QorvOpNvmConfigWrite).empty());
}

TEST_F(QorvNvmTransitionTest, KeepConfigurationTowardFlatKeepsPxeAndDmwInThePfa)
{
    // A flat image on a structured NVM: the old image's PXE and Dmw words go into the PFA.
    Bring(false, false);
    // Only the one-word configuration block at word 0x33 and the boot block are protected.
    PutFlashWord(0x30, 0xFFFF);
    PutFlashWord(0x31, 0xFFFF);
    std::vector<uint16_t> current = ShadowRam();
    current[0x32] = 0x0A0B;
    current[0x33] = 0x0C0D;
    const std::vector<uint8_t> flat = Image(true);
    std::vector<uint16_t> image = Words(flat, Board().ShadowRamWords);
    constexpr uint32_t BootBlocks = 0x80;
    struct Case {
        uint32_t Flags;
        uint16_t Pxe;
        uint16_t Dmw;
    };
    for (const Case& c : {Case{KeepPxeDmw, 0x0A0B, 0x0C0D}, Case{BootBlocks, 0x0102, 0x0304}}) {
        std::vector<uint16_t> merged = image;
        ASSERT_EQ(KelWriteEepromImageKeepConfig(Handle, merged.data(), static_cast<uint32_t>(merged.size()), 1,
                                                current.data(), c.Flags, nullptr, 0),
                  KEL_SUCCESS)
            << c.Flags;
        EXPECT_EQ(Field(merged, sim::QorvSrPfa, sim::QorvPfaIdPxeVersion), c.Pxe) << c.Flags;
        EXPECT_EQ(Field(merged, sim::QorvSrPfa, sim::QorvPfaIdDmwCapabilities), c.Dmw) << c.Flags;
    }
    // An immediate-field list of length 7 holds three pairs: an ID in the third is found, and
    // the search ends at the list's length (the Dmw field right after it is not reached).
    {
        std::vector<uint16_t> shortList = image;
        const uint32_t body = Record(shortList, sim::QorvSrPfa, sim::QorvPfaTlvImmediate).first;
        const uint16_t pairs[] = {7, 0x1111, 0, 0x2222, 0, sim::QorvPfaIdPxeVersion, 0, sim::QorvPfaIdDmwCapabilities, 0};
        std::copy(std::begin(pairs), std::end(pairs), shortList.begin() + body);
        EXPECT_EQ(KelWriteEepromImageKeepConfig(Handle, shortList.data(), static_cast<uint32_t>(shortList.size()), 1,
                                                current.data(), KeepPxeDmw, nullptr, 0),
                  KEL_INVALID_PARAMETER);
        EXPECT_EQ(shortList[body + 6], 0x0A0B);
        EXPECT_EQ(shortList[body + 8], 0);
        EXPECT_TRUE(Logged("Can't find apropriate Immediate Field for MAC address.\n"));
    }
    // A first record with an empty body fails every lookup, as does one running past the PFA
    // or a PFA past the image.
    const uint32_t firstLength = sim::QorvSrPfa + 2;
    struct Broken {
        uint32_t Word;
        uint16_t Value;
    };
    for (const Broken& b : {Broken{firstLength, 0}, Broken{firstLength, static_cast<uint16_t>(image[sim::QorvSrPfa] - 2)},
                            Broken{0x40, static_cast<uint16_t>(image.size())}}) {
        std::vector<uint16_t> broken = image;
        broken[b.Word] = b.Value;
        EXPECT_EQ(KelWriteEepromImageKeepConfig(Handle, broken.data(), static_cast<uint32_t>(broken.size()), 1,
                                                current.data(), KeepPxeDmw, nullptr, 0),
                  ImageBad)
            << std::hex << b.Word << " " << b.Value;
    }
    EXPECT_FALSE(NvmHeld());
}

}  // namespace
}  // namespace qorv_nvm_transition_test
