// Module 5's Shadow RAM image writes and whole-NVM updates through the public dispatchers
// on the simulated module-5 adapter: the image written in chunks of the Shadow RAM's size
// at most, refused chunks falling back to the words that changed, the copy into a buffer,
// the feature configuration kept by private entry 27, and the structured update of MAC code
// 0x50001 writing every module while the device keeps its own configuration, and the
// verify of an image against the device module by module.
#include <gtest/gtest.h>

#include <vector>

#include "adapters/module5/qorv_flash.h"
#include "adapters/module5/qorv_i.h"
#include "kel/src/device_priv_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "sim/qorv/qorv_hardware_modules.h"
#include "sim/qorv/qorv_macs.h"
#include "tests/unit/qorv_module_fixture.h"

namespace qorv_flash_update_test {
namespace {

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t DiagnosticFlags = 0x70001000;
constexpr uint32_t NativeQuietFlags = 0x01000001;
constexpr uint32_t NativeFlags = 0x70001800;
constexpr size_t LengthAt = 18;
constexpr uint32_t ChunkBytes = 4096;
constexpr uint32_t FlashBytesTotal = 8u << 20;
constexpr uint32_t UpdateControl = 0xB8180;

class QorvFlashUpdateTest : public qorvtest::QorvModuleTest {
protected:
    void Bring()
    {
        StartHost(DiagnosticOsFlags, [](sim::SimQorvDescription& Board) { Board.FlashExposed = true; });
        ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
        Log.Commands.clear();
    }
    // The Shadow RAM's link-mode element: its index in the feature list's words.
    uint32_t LinkModeValueWord(const std::vector<uint16_t>& Words)
    {
        const uint32_t list = Words.at(sim::QorvSrFeaturePointer);
        for (uint32_t at = list + 1; at + 1 < list + 1 + Words.at(list); at += 2) {
            if (Words.at(at) == sim::QorvLinkModeFeature) {
                return at + 1;
            }
        }
        ADD_FAILURE() << "no link-mode element";
        return 0;
    }
    size_t ChunkWrites() const
    {
        size_t chunks = 0;
        for (const auto& command : Log.Sent(sim::QorvOpNvmUpdate)) {
            chunks += command.U16(LengthAt) == ChunkBytes ? 1 : 0;
        }
        return chunks;
    }

    qorv_module_context& Context() { return *_KelQorvGetContext(Handle); }

    qorvtest::CommandLog Log;
};

TEST_F(QorvFlashUpdateTest, AnImageLargerThanTheShadowRamWritesOnlyTheShadowRam)
{
    Bring();
    std::vector<uint16_t> image = ShadowRam();
    const auto words = static_cast<uint32_t>(image.size());
    image[0x700] = 0x1234;
    image.resize(words + 64, 0xBEEF);
    ASSERT_EQ(KelWriteEepromImage(Handle, image.data(), static_cast<uint32_t>(image.size()), 1, nullptr), KEL_SUCCESS);
    EXPECT_EQ(ChunkWrites(), words * 2 / ChunkBytes);
    for (const auto& command : Log.Sent(sim::QorvOpNvmUpdate)) {
        EXPECT_LT(command.U32(20), words * 2) << "past the Shadow RAM";
    }
    EXPECT_EQ(FlashWord(0x700), 0x1234);
    EXPECT_TRUE(SumHolds());
    EXPECT_FALSE(NvmHeld());
}

TEST_F(QorvFlashUpdateTest, RefusedChunksFallBackToTheWordsThatChanged)
{
    for (const bool sameOld : {true, false}) {
        Bring();
        std::vector<uint16_t> image = ShadowRam();
        std::vector<uint16_t> old = image;
        if (!sameOld) {
            old[0x701] ^= 0xFFFF;  // the caller's old image differs in one word
        }
        Log.BeforeCommand = [](const qorvtest::CommandLog::Command& Command, sim::SimFaults& Faults) {
            if (Command.Opcode() == sim::QorvOpNvmUpdate && Command.U16(LengthAt) == ChunkBytes) {
                Faults.QorvFirmwareBusy = 1;
            }
        };
        ASSERT_EQ(KelWriteEepromImage(Handle, image.data(), static_cast<uint32_t>(image.size()), 1, old.data()),
                  KEL_SUCCESS);
        size_t wordWrites = 0;
        for (const auto& command : Log.Sent(sim::QorvOpNvmUpdate)) {
            wordWrites += command.U16(LengthAt) == 2 && command.U32(20) != 2u * sim::QorvSrChecksum ? 1 : 0;
        }
        EXPECT_EQ(wordWrites, sameOld ? 0u : 1u) << (sameOld ? "identical old image" : "one word differs");
        EXPECT_TRUE(SumHolds());
        StopOs();
    }
}

TEST_F(QorvFlashUpdateTest, TheNativeDriverWritesChangedWordsFirstAndWholePagesAfter)
{
    StartHost(NativeQuietFlags, [](sim::SimQorvDescription& Board) { Board.FlashExposed = true; });
    ASSERT_EQ(Initialize(NativeFlags), KEL_SUCCESS);
    // Words the device holds apart from the old image the caller passes.
    constexpr uint32_t KeptInFirstPage = 0x130;
    constexpr uint32_t RewrittenInLaterPage = 0x1801;
    PutFlashWord(KeptInFirstPage, 0x0BAD);
    PutFlashWord(RewrittenInLaterPage, 0x0BAD);
    std::vector<uint16_t> image = ShadowRam();
    image[KeptInFirstPage] = 0xAAAA;
    image[RewrittenInLaterPage] = 0xAAAA;
    std::vector<uint16_t> old = image;
    image[0x100] = 0x1357;
    image[0x1800] = 0x2468;
    image[sim::QorvSrEmpFlatPointer] ^= 0x0001;  // a module pointer: never written
    const uint16_t pointer = FlashWord(sim::QorvSrEmpFlatPointer);
    ASSERT_EQ(KelWriteSharedEepromImage(Handle, image.data(), static_cast<uint32_t>(image.size()), 1, 0, old.data()),
              KEL_SUCCESS);
    EXPECT_EQ(FlashWord(0x100), 0x1357);
    EXPECT_EQ(FlashWord(KeptInFirstPage), 0x0BAD) << "a word equal to the old image is skipped";
    EXPECT_EQ(FlashWord(0x1800), 0x2468);
    EXPECT_EQ(FlashWord(RewrittenInLaterPage), 0xAAAA) << "a later page goes whole";
    EXPECT_EQ(FlashWord(sim::QorvSrEmpFlatPointer), pointer);
    EXPECT_TRUE(SumHolds());
    // Without the old image there is nothing to compare with.
    EXPECT_EQ(KelWriteSharedEepromImage(Handle, image.data(), static_cast<uint32_t>(image.size()), 1, 0, nullptr),
              KEL_STATUS_EEPROM_IMAGE_BAD);
}

TEST_F(QorvFlashUpdateTest, TheBufferCopyTakesTheSmallerSize)
{
    Bring();
    std::vector<uint16_t> image(16, 0xA5A5);
    std::vector<uint16_t> buffer(8, 0);
    ASSERT_EQ(KelWriteEepromImageToBuffer(Handle, image.data(), 16, true, buffer.data(), 8), KEL_SUCCESS);
    EXPECT_EQ(buffer, std::vector<uint16_t>(8, 0xA5A5));
    std::vector<uint16_t> wide(32, 0);
    ASSERT_EQ(KelWriteEepromImageToBuffer(Handle, image.data(), 16, true, wide.data(), 32), KEL_SUCCESS);
    EXPECT_EQ(wide[15], 0xA5A5);
    EXPECT_EQ(wide[16], 0);
    EXPECT_EQ(KelWriteEepromImageToBuffer(Handle, nullptr, 16, true, wide.data(), 32), KEL_INVALID_PARAMETER);
}

TEST_F(QorvFlashUpdateTest, PrivateEntryKeepsTheDevicesFeatureValuesInAnImage)
{
    Bring();
    std::vector<uint16_t> image = ShadowRam();
    const uint32_t at = LinkModeValueWord(image);
    const uint16_t device = image[at];
    image[at] = static_cast<uint16_t>(device + 1);
    ASSERT_EQ(KelReadFeatureConfigList(Handle, image.data(), static_cast<uint32_t>(image.size())), KEL_SUCCESS);
    EXPECT_EQ(image[at], device);
}

TEST_F(QorvFlashUpdateTest, ASmallImageIsRefusedBeforeAnyAccess)
{
    Bring();
    const std::vector<uint8_t> image(0x3FFFFF, 0xFF);
    EXPECT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), 0x3FFFFF, 0, nullptr), KEL_STATUS_FLASH_IMAGE_BAD);
    EXPECT_TRUE(Log.Commands.empty());
}

TEST_F(QorvFlashUpdateTest, StructuredUpdateWritesEveryModuleAndKeepsTheDevicesConfiguration)
{
    // Through the firmware's commands and through the native driver.
    for (const bool native : {false, true}) {
        SCOPED_TRACE(native ? "native" : "diagnostic");
        StartHost(native ? NativeQuietFlags : DiagnosticOsFlags,
                  [](sim::SimQorvDescription& Board) { Board.FlashExposed = true; });
        ASSERT_EQ(Initialize(native ? NativeFlags : DiagnosticFlags), KEL_SUCCESS);
        Log.Commands.clear();
        const uint32_t control = DeviceRegister(UpdateControl);
        std::vector<uint8_t> image = FlashBytes(0, FlashBytesTotal);
        const std::vector<uint16_t> shadow = ShadowRam();
        const uint32_t linkMode = LinkModeValueWord(shadow);
        // New contents in two modules, and an image whose own link mode differs.
        image[sim::QorvSmallModuleOffset + 0x10] ^= 0xFF;
        image[sim::QorvMainModuleOffset + 0x1000] ^= 0xFF;
        image[2 * linkMode] ^= 0x01;
        // And other MAC addresses in every record the device keeps its own of.
        const uint32_t macWords[] = {sim::QorvSrSerialMac, sim::QorvSrPortMacFirst + 2, sim::QorvSrPortMacThird,
                                     sim::QorvSrSanTable + 3, sim::QorvSrLanTable + 4 * 15, sim::QorvSrBmcTable + 1};
        for (const uint32_t word : macWords) {
            image[2 * word] ^= 0x5A;
        }
        static uint32_t last = 0;
        last = 0;
        ASSERT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), FlashBytesTotal, 0,
                                             [](uint32_t Percent) { last = Percent; }),
                  KEL_SUCCESS);
        for (const uint32_t word : macWords) {
            EXPECT_EQ(FlashWord(word), shadow[word]) << "the device keeps its MAC address word " << std::hex << word;
        }
        EXPECT_EQ(FlashBytes(sim::QorvSmallModuleOffset + 0x10, 1)[0], image[sim::QorvSmallModuleOffset + 0x10]);
        EXPECT_EQ(FlashBytes(sim::QorvMainModuleOffset + 0x1000, 1)[0], image[sim::QorvMainModuleOffset + 0x1000]);
        EXPECT_EQ(FlashWord(linkMode), shadow[linkMode]) << "the device keeps its feature configuration";
        EXPECT_TRUE(SumHolds());
        EXPECT_EQ(last, 100u);
        EXPECT_EQ(Log.Sent(sim::QorvOpOemPostUpdate).size(), 1u);
        EXPECT_EQ(DeviceRegister(UpdateControl), control);
        EXPECT_FALSE(NvmHeld());
        EXPECT_EQ(Context().module.tools_q_count, 0);
        StopOs();
    }
}

TEST_F(QorvFlashUpdateTest, APowerLossAtAnyFlashWriteFailsTheUpdateAndANewCallCompletesIt)
{
    for (const uint32_t writes : {0u, 1u, 7u, 60u}) {
        SCOPED_TRACE(writes);
        Bring();
        const uint32_t control = DeviceRegister(UpdateControl);
        std::vector<uint8_t> image = FlashBytes(0, FlashBytesTotal);
        image[sim::QorvSmallModuleOffset + 0x10] ^= 0xFF;
        image[sim::QorvMainModuleOffset + 0x1000] ^= 0xFF;
        Board().PowerLossArmed = true;
        Board().PowerLossAfter = writes;
        EXPECT_NE(KelWriteSharedFlashImageEx(Handle, image.data(), FlashBytesTotal, 0, nullptr), KEL_SUCCESS);
        EXPECT_FALSE(Board().PowerLossArmed) << "the power went";
        EXPECT_EQ(DeviceRegister(UpdateControl), control);
        EXPECT_EQ(Context().module.tools_q_count, 0);
        // Power back: the same call completes the update.
        qorvtest::WithNvm(Session(), Function(), [](sim::SimQorvNvm& Nvm, sim::SimQorvDevice&) {
            EXPECT_TRUE(Nvm.Boot(nullptr));
        });
        ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
        ASSERT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), FlashBytesTotal, 0, nullptr), KEL_SUCCESS);
        EXPECT_EQ(FlashBytes(sim::QorvSmallModuleOffset + 0x10, 1)[0], image[sim::QorvSmallModuleOffset + 0x10]);
        EXPECT_EQ(FlashBytes(sim::QorvMainModuleOffset + 0x1000, 1)[0], image[sim::QorvMainModuleOffset + 0x1000]);
        EXPECT_TRUE(SumHolds());
        StopOs();
    }
}

TEST_F(QorvFlashUpdateTest, AFailingModuleWriteNamesItsModuleAndRestoresTheDevice)
{
    Bring();
    const uint32_t control = DeviceRegister(UpdateControl);
    const std::vector<uint8_t> image = FlashBytes(0, FlashBytesTotal);
    Board().NvmWriteFailures = 1;
    const KEL_STATUS status = KelWriteSharedFlashImageEx(Handle, image.data(), FlashBytesTotal, 0, nullptr);
    EXPECT_EQ(status & 0xFFFFFF00, 0xC86A2F00u) << std::hex << status;
    EXPECT_EQ(Board().NvmWriteFailures, 0u);
    EXPECT_EQ(DeviceRegister(UpdateControl), control);
    EXPECT_FALSE(NvmHeld());
    EXPECT_EQ(Context().module.tools_q_count, 0);
}

TEST_F(QorvFlashUpdateTest, VerifyNamesTheFirstModuleThatDiffers)
{
    Bring();
    std::vector<uint8_t> image = FlashBytes(0, FlashBytesTotal);
    uint32_t failed = 0xFFFF;
    uint32_t offset = 0xFFFF;
    EXPECT_EQ(KelVerifyNvm(Handle, image.data(), FlashBytesTotal, &failed, &offset, nullptr), KEL_SUCCESS);
    image[sim::QorvSmallModuleOffset + 3 * sim::QorvSmallModuleSize + 0x20] ^= 0x01;  // module 5
    EXPECT_NE(KelVerifyNvm(Handle, image.data(), FlashBytesTotal, &failed, &offset, nullptr), KEL_SUCCESS);
    EXPECT_EQ(failed, 5u);
    EXPECT_FALSE(NvmHeld());
}

// The configuration metadata is compared only when image and device are both adaptive: an
// image whose map (above 0x200023) makes it adaptive over a device whose map does not stops
// the verify there, before the later modules.
TEST_F(QorvFlashUpdateTest, VerifyStopsAtTheMetadataWhenOnlyTheImageIsAdaptive)
{
    Bring();
    std::vector<uint8_t> image = FlashBytes(0, FlashBytesTotal);
    image[2 * sim::QorvSrMapVersion] = 0x24;  // map 0x200024
    uint32_t failed = 0xFFFF;
    uint32_t offset = 0xFFFF;
    EXPECT_EQ(KelVerifyNvm(Handle, image.data(), FlashBytesTotal, &failed, &offset, nullptr), 0xC86A2010u);
    EXPECT_TRUE(Logged("Adaptive NVM is not supported in both Image and Flash\n"));
    EXPECT_FALSE(Logged("module 12 verification failed"));
    EXPECT_FALSE(NvmHeld());
}

// The end-of-update step asks the firmware for its OEM post-update under the Tools queue; a
// firmware without the command has nothing to do, which is no failure.
TEST_F(QorvFlashUpdateTest, TheEndOfUpdateStepWithoutTheFirmwaresCommandSucceeds)
{
    Bring();
    EXPECT_EQ(KelEndNvmUpdateStep(Handle), KEL_SUCCESS);
    EXPECT_EQ(Log.Sent(sim::QorvOpOemPostUpdate).size(), 1u);
    EXPECT_EQ(Context().module.tools_q_count, 0);
}

// A structured update keeps what the device holds of its own unless the flags give it up:
// 0x2 its MAC addresses, 0x8 its feature configuration, bit 31 its PF allocation and OEM
// fields (the word four after the area that word 0x48 names); the image's values go in then.
TEST_F(QorvFlashUpdateTest, EachPreservationFlagGivesUpItsOwnFieldsToTheImage)
{
    constexpr uint32_t SkipMac = 0x2;
    constexpr uint32_t SkipFeatures = 0x8;
    constexpr uint32_t SkipPfAllocation = 0x80000000;
    for (const uint32_t flags : {0u, SkipMac, SkipFeatures, SkipPfAllocation}) {
        SCOPED_TRACE(flags);
        Bring();
        std::vector<uint8_t> image = FlashBytes(0, FlashBytesTotal);
        const std::vector<uint16_t> shadow = ShadowRam();
        const uint32_t fields[] = {sim::QorvSrSerialMac, LinkModeValueWord(shadow),
                                   uint32_t{shadow[sim::QorvSrPfAllocPointer]} + 4u};
        const uint32_t skips[] = {SkipMac, SkipFeatures, SkipPfAllocation};
        // The image's Shadow RAM is the bank the device's flash marks valid.
        const uint32_t bank = sim::QorvBankValid(static_cast<uint16_t>(image[0] | image[1] << 8)) ? 0 : sim::QorvSrBankBytes;
        for (const uint32_t word : fields) {
            image[bank + 2 * word] ^= 0x01;
        }
        ASSERT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), FlashBytesTotal, flags, nullptr), KEL_SUCCESS);
        for (size_t field = 0; field < std::size(fields); field++) {
            const uint32_t at = bank + 2 * fields[field];
            const auto imageWord = static_cast<uint16_t>(image[at] | image[at + 1] << 8);
            EXPECT_EQ(FlashWord(fields[field]), (flags & skips[field]) != 0 ? imageWord : shadow[fields[field]])
                << "word " << std::hex << fields[field];
        }
        EXPECT_TRUE(SumHolds());
        StopOs();
    }
}

}  // namespace

TEST_F(QorvFlashUpdateTest, AReadOnlyWordIsPassedOverOnBothRoads)
{
    constexpr uint16_t ReadOnly = 0x1810;  // in the page of words 0x1800-0x1FFF
    constexpr uint32_t Changed = 0x1805;
    constexpr uint32_t HeldApartInPage = 0x1820;  // the device differs from the old image here
    constexpr uint32_t HeldApartNextPage = 0x2200;
    for (const bool native : {false, true}) {
        SCOPED_TRACE(native ? "native driver" : "firmware");
        StartHost(native ? NativeQuietFlags : DiagnosticOsFlags, [](sim::SimQorvDescription& Board) {
            Board.FlashExposed = true;
            Board.ReadOnlyWords = {ReadOnly};
        });
        ASSERT_EQ(Initialize(native ? NativeFlags : DiagnosticFlags), KEL_SUCCESS);
        const uint16_t kept = FlashWord(ReadOnly);
        PutFlashWord(HeldApartInPage, 0x0BAD);
        PutFlashWord(HeldApartNextPage, 0x0BAD);
        std::vector<uint16_t> image = ShadowRam();
        image[HeldApartInPage] = 0xAAAA;
        image[HeldApartNextPage] = 0xAAAA;
        std::vector<uint16_t> old = image;
        image[Changed] = 0x1357;
        image[ReadOnly] = static_cast<uint16_t>(kept ^ 0xFFFF);
        const auto words = static_cast<uint32_t>(image.size());
        ASSERT_EQ(native ? KelWriteSharedEepromImage(Handle, image.data(), words, 1, 0, old.data())
                         : KelWriteEepromImage(Handle, image.data(), words, 1, old.data()),
                  KEL_SUCCESS);
        EXPECT_EQ(FlashWord(Changed), 0x1357);
        EXPECT_EQ(FlashWord(ReadOnly), kept);
        EXPECT_EQ(FlashWord(HeldApartInPage), 0x0BAD) << "the page with the read-only word goes word by word";
        if (native) {
            EXPECT_EQ(FlashWord(HeldApartNextPage), 0xAAAA) << "whole pages resume at the next 4 KB";
        }
        EXPECT_TRUE(SumHolds());
        EXPECT_EQ(KelWriteEeprom16(Handle, ReadOnly, 0x1111), native ? KEL_STATUS_FLASH_REGION_PROTECTED
                                                                     : KEL_STATUS_QORV_RO_WORD);
        EXPECT_EQ(FlashWord(ReadOnly), kept);
        StopOs();
    }
}

}  // namespace qorv_flash_update_test
