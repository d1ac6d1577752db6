// Module 7's flash services on a fake function: ownership taken once and given back,
// blank-flash modes without commands, the valid Shadow RAM bank, module geometry on the
// device and in an image, flash and module reads with the busy retry, pending updates.
#include <gtest/gtest.h>

#include <vector>

#include "adapters/module7/uvo_flash.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/uvo_modnvm_fake.h"

namespace uvo_flash_test {
namespace {

using uvomodnvm::OPC_RELEASE_RESOURCE;
using uvomodnvm::OPC_REQUEST_RESOURCE;

class UvoFlash : public uvomodnvm::ModuleNvmTest {
protected:
    void PutFlashWord(uint32_t Offset, uint16_t Value)
    {
        // Stored low byte first, as the flash holds its words: 0xA55A puts 0x5A at Offset and 0xA5
        // after it.
        Fake.Flash[Offset] = static_cast<uint8_t>(Value);
        Fake.Flash[Offset + 1] = static_cast<uint8_t>(Value >> 8);
    }
};

TEST_F(UvoFlash, OwnershipIsTakenOnceAndGivenBack)
{
    EXPECT_EQ(_KelUvoAcquireFlashOwnership(Fake.Adapter, false), KEL_SUCCESS);
    EXPECT_EQ(Last(OPC_REQUEST_RESOURCE)->Desc.params.res_owner.access_type, UVO_RES_READ);
    // Asking for write access while read ownership is held succeeds without a second request, so
    // the count stays at one and the access type the firmware saw is still read.
    EXPECT_EQ(_KelUvoAcquireFlashOwnership(Fake.Adapter, true), KEL_SUCCESS);
    EXPECT_EQ(Fake.CountSent(OPC_REQUEST_RESOURCE), 1u);
    EXPECT_EQ(Context->module.nvm_owned, 1);
    EXPECT_EQ(_KelUvoReleaseFlashOwnership(Fake.Adapter), KEL_SUCCESS);
    // The second release finds nothing held and succeeds without sending a command.
    EXPECT_EQ(_KelUvoReleaseFlashOwnership(Fake.Adapter), KEL_SUCCESS);
    EXPECT_EQ(Fake.CountSent(OPC_RELEASE_RESOURCE), 1u);
    ExpectNothingHeld();

    // Blank flash needs no ownership: nothing is sent either way.
    for (bool global : {false, true}) {
        Fake.Commands.clear();
        Context->module.blank_flash = 1;
        Context->module.global_blank_flash = global ? 1 : 0;
        // The global flag wins when both are set: mode 5 with it, mode 4 with blank_flash alone.
        EXPECT_EQ(_KelUvoGetNvmMode(Fake.Adapter), global ? 5u : 4u);
        EXPECT_EQ(_KelUvoAcquireFlashOwnership(Fake.Adapter, true), KEL_SUCCESS);
        EXPECT_EQ(_KelUvoReleaseFlashOwnership(Fake.Adapter), KEL_SUCCESS);
        EXPECT_TRUE(Fake.Commands.empty());
    }
}

TEST_F(UvoFlash, RefusedOwnershipMapsTheFirmwaresAnswer)
{
    for (const auto& [retval, expected] : {std::pair<uint16_t, KEL_STATUS>{1, KEL_STATUS_UVO_NVM_REFUSED},
                                           std::pair<uint16_t, KEL_STATUS>{14, KEL_STATUS_UVO_AQ_FAILED}}) {
        // The init capture makes a plain copy, because a structured binding cannot be captured
        // directly before C++20.
        Fake.Answers[OPC_REQUEST_RESOURCE] = [retval = retval](uvo_aq_desc& Desc, std::vector<uint8_t>&) {
            Desc.retval = retval;
            Desc.params.res_owner.timeout = 0;
        };
        EXPECT_EQ(_KelUvoAcquireFlashOwnership(Fake.Adapter, true), expected);
        ExpectNothingHeld(false);
    }
}

TEST_F(UvoFlash, ExactlyOneShadowRamBankMustBeValid)
{
    struct Case {
        uint16_t First;
        uint16_t Second;
        KEL_STATUS Status;
        uint32_t Offset;
    };
    // A bank is valid when bits 7-6 of its marker word are 01. 0x0040 and 0x0041 qualify, since
    // the lower bits do not count; 0x00C0 and 0xFFFF have 11, and 0x0000 has 00. Two valid banks
    // are refused just as none is.
    const Case cases[] = {
        {0x0040, 0x00C0, KEL_SUCCESS, 0},
        {0x00C0, 0x0041, KEL_SUCCESS, 0x10000},
        {0x0040, 0x0040, KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE, 0},
        {0x0000, 0xFFFF, KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.First);
        PutFlashWord(0, c.First);
        PutFlashWord(UVO_SR_BANK_BYTES, c.Second);
        // A value no case expects, so an offset left unwritten on success would show.
        uint32_t offset = 0xDEAD;
        EXPECT_EQ(_KelUvoGetShadowRamValidBankOffset(Fake.Adapter, &offset), c.Status);
        if (c.Status == KEL_SUCCESS) {
            EXPECT_EQ(offset, c.Offset);
        }
        // The same rule on an image, which must hold both markers.
        std::vector<uint8_t> image(Fake.Flash.begin(), Fake.Flash.begin() + UVO_SR_BANK_BYTES + 2);
        EXPECT_EQ(_KelUvoGetShadowRamValidBankOffsetFromImage(Fake.Adapter, image.data(),
                                                              static_cast<uint32_t>(image.size()), &offset),
                  c.Status);
        // The image ends with the second bank's marker, so one byte less cuts that word in half
        // and the call is refused before the markers are judged.
        EXPECT_EQ(_KelUvoGetShadowRamValidBankOffsetFromImage(Fake.Adapter, image.data(),
                                                              static_cast<uint32_t>(image.size()) - 1, &offset),
                  KEL_INVALID_PARAMETER);
    }
    ExpectNothingHeld();
}

TEST_F(UvoFlash, ModuleGeometryOnTheDeviceAndInAnImage)
{
    // With the top bit set, the pointer counts 4 KB units: 0x8010 is 0x10 * 0x1000 = 0x10000. The
    // size 0x0200 is 0x200000 bytes, and the bank bit in the control word selects the second bank,
    // at 0x10000 + 0x200000 = 0x210000.
    Fake.ShadowRam[UVO_SR_1ST_NVM_BANK_PTR] = 0x8010;
    Fake.ShadowRam[UVO_SR_NVM_BANK_SIZE] = 0x0200;
    Fake.ShadowRam[UVO_SR_NVM_CTRL_WORD] = 0x0040 | UVO_SR_CTRL_WORD_NVM_BANK;
    uint32_t offset = 0;
    uint32_t size = 0;
    EXPECT_EQ(_KelUvoGetFlashModuleOffset(Fake.Adapter, UVO_LIB_MODULE_NVM, &offset), KEL_SUCCESS);
    EXPECT_EQ(offset, 0x210000u);
    EXPECT_EQ(KelGetFlashModuleSize(Fake.Adapter, UVO_LIB_MODULE_NVM, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 0x200000u);
    uint8_t pointer = 0;
    EXPECT_EQ(KelGetFlashModulePointerOffset(Fake.Adapter, UVO_LIB_MODULE_NETLIST, &pointer), KEL_SUCCESS);
    EXPECT_EQ(pointer, 0x46);
    EXPECT_EQ(KelGetFlashModulePointerOffset(Fake.Adapter, 3, &pointer), KEL_INVALID_PARAMETER);
    EXPECT_FALSE(_KelUvoIsFlashModuleSupported(Fake.Adapter, 3));
    // Switch mode takes away support for the option ROM module, although its number is a known
    // one.
    Context->hw.switch_mode = 1;
    EXPECT_FALSE(_KelUvoIsFlashModuleSupported(Fake.Adapter, UVO_LIB_MODULE_OROM));
    ExpectNothingHeld();

    // An image: bank 2 valid, the netlist (4 KB) in its second bank at 0x20000 + 0x1000.
    std::vector<uint8_t> image(0x30000, 0);
    auto put = [&image](uint32_t Byte, uint16_t Value) {
        image[Byte] = static_cast<uint8_t>(Value);
        image[Byte + 1] = static_cast<uint8_t>(Value >> 8);
    };
    put(0, 0x00C0);
    put(0x10000, 0x0040 | UVO_SR_CTRL_WORD_NETLIST_BANK);
    // The constants are word indexes, hence the factor of two. 0x8020 decodes to 0x20 * 0x1000 =
    // 0x20000, the size 1 to 0x1000, and the bank bit adds one size: 0x21000.
    put(0x10000 + 2 * UVO_SR_NETLIST_BANK_PTR, 0x8020);
    put(0x10000 + 2 * UVO_SR_NETLIST_BANK_SIZE, 1);
    void* module = nullptr;
    EXPECT_EQ(KelGetModuleFromComboImage(Fake.Adapter, UVO_LIB_MODULE_NETLIST, image.data(),
                                         static_cast<uint32_t>(image.size()), &module, &size),
              KEL_SUCCESS);
    EXPECT_EQ(module, image.data() + 0x21000);
    // The module ends at 0x21000 + 0x1000 = 0x22000, so the length 0x21FFF tried next leaves out
    // its last byte.
    EXPECT_EQ(size, 0x1000u);
    // A module that does not end inside the image is refused.
    EXPECT_EQ(KelGetModuleFromComboImage(Fake.Adapter, UVO_LIB_MODULE_NETLIST, image.data(), 0x21FFF, &module, &size),
              KEL_INVALID_PARAMETER);
}

TEST_F(UvoFlash, ReadsGoThroughTheNvmReadsUnderReadOwnership)
{
    PutFlashWord(0x10000, 0xA55A);
    uint16_t word = 0;
    EXPECT_EQ(KelReadFlash16(Fake.Adapter, 0x10000, &word), KEL_SUCCESS);
    EXPECT_EQ(word, 0xA55A);
    const auto nvm = uvo_nvm_get_params<uvo_aqc_nvm>(&Last(uvo_aqc_opc_nvm_read)->Desc);
    EXPECT_EQ(nvm.cmd_flags, UVO_AQC_NVM_FLASH_ONLY | UVO_AQC_NVM_LAST_CMD);
    EXPECT_EQ(Last(OPC_REQUEST_RESOURCE)->Desc.params.res_owner.access_type, UVO_RES_READ);
    ExpectNothingHeld();

    // A failed read reports the flash status instead of the admin queue's, and ownership has to be
    // given back on this path too.
    Fake.FailingOpcodes[uvo_aqc_opc_nvm_read] = 14;
    uint32_t dword = 0;
    EXPECT_EQ(KelReadFlash32(Fake.Adapter, 0, &dword), KEL_STATUS_FLASH_READ_FAILED);
    ExpectNothingHeld();
}

TEST_F(UvoFlash, ModuleReadsStopAtTheModuleAndRetryABusyFirmwareFourTimes)
{
    std::vector<uint8_t> buffer(16, 0x5A);
    const uint32_t size = 0x10000;  // the Shadow RAM bank
    // Starting exactly at the module's end is allowed and reads nothing, so the buffer keeps its
    // 0x5A filling. Starting 8 bytes earlier with 16 to read would run past the end and is
    // refused.
    EXPECT_EQ(KelReadFlashModule(Fake.Adapter, UVO_LIB_MODULE_SHADOW_RAM, size, buffer.data(), 16), KEL_SUCCESS);
    EXPECT_EQ(buffer, std::vector<uint8_t>(16, 0x5A));
    EXPECT_EQ(KelReadFlashModule(Fake.Adapter, UVO_LIB_MODULE_SHADOW_RAM, size - 8, buffer.data(), 16),
              KEL_INVALID_PARAMETER);
    ExpectNothingHeld();

    Fake.Commands.clear();
    PutFlashWord(0, 0x0040);
    PutFlashWord(UVO_SR_BANK_BYTES, 0x00C0);
    // The module's own reads meet a busy firmware; the Shadow RAM still answers.
    Fake.Answers[uvo_aqc_opc_nvm_read] = [this](uvo_aq_desc& Desc, std::vector<uint8_t>& Data) {
        const auto nvm = uvo_nvm_get_params<uvo_aqc_nvm>(&Desc);
        // Reads with module type 0 are the Shadow RAM words needed to locate the module; these
        // must still work, or the test would fail before reaching the retry.
        if (nvm.module_typeid != 0) {
            Desc.retval = 12;
            return;
        }
        for (uint32_t i = 0; i < nvm.length && i < Data.size(); i++) {
            const uint32_t at = nvm.offset_low + i;
            // Picks one byte out of the word array: byte offset 5 is word 2, high half.
            Data[i] = static_cast<uint8_t>(Fake.ShadowRam[at / 2] >> (8 * (at % 2)));
        }
    };
    EXPECT_EQ(_KelUvoReadFlashModule(Fake.Adapter, UVO_LIB_MODULE_OROM, 0, buffer.data(), 16),
              KEL_STATUS_UVO_AQ_FAILED);
    // Five tries of the piece (each retried by the admin send while busy), the resource given
    // back and taken again between them.
    EXPECT_EQ(Fake.CountSent(uvo_aqc_opc_nvm_read), 1u + 5u * 10u);  // the size word, then the piece
    // One request covers the size word, and each of the five tries takes ownership afresh, which
    // makes six.
    EXPECT_EQ(Fake.CountSent(OPC_REQUEST_RESOURCE), 1u + 5u);
    ExpectNothingHeld();
}

TEST_F(UvoFlash, PendingUpdatesAreReportedFromFreshCapabilities)
{
    struct Case {
        std::vector<uint16_t> Capabilities;
        uint32_t Bits;
    };
    const Case cases[] = {
        {{}, 0},
        {{0x49}, UVO_PENDING_NVM},
        {{0x4B}, UVO_PENDING_OROM},
        {{0x49, 0x4D}, UVO_PENDING_NVM | UVO_PENDING_NETLIST},
    };
    for (const Case& c : cases) {
        // The same adapter is asked again with a changed capability list, so a result cached from
        // an earlier case would give the wrong bits.
        Fake.DeviceCaps.clear();
        for (uint16_t id : c.Capabilities) {
            Fake.DeviceCaps.push_back(uvoitest::Capability(id, 1));
        }
        uint32_t bits = 0;
        EXPECT_EQ(KelIsPendingUpdate(Fake.Adapter, &bits), KEL_SUCCESS);
        EXPECT_EQ(bits, c.Bits);
        ExpectNothingHeld();
    }
    Fake.FailingOpcodes[uvo_aqc_opc_list_dev_caps] = 14;
    uint32_t bits = 0;
    EXPECT_EQ(KelIsPendingUpdate(Fake.Adapter, &bits), KEL_STATUS_UVO_AQ_FAILED);
    ExpectNothingHeld();
}

TEST_F(UvoFlash, ImageTypesByTheirHeader)
{
    std::vector<uint8_t> image(20, 0);
    const uint8_t marker[4] = {0x5A, 0xA5, 0xF0, 0x0F};
    std::copy(marker, marker + 4, image.begin() + 16);
    uint32_t type = 0;
    EXPECT_EQ(_KelUvoGetFlashImageType(Fake.Adapter, image.data(), 20, &type), KEL_SUCCESS);
    EXPECT_EQ(type, 1u);
    // The marker at byte 16 and the first byte decide together: marker with a zero first byte
    // gives 1, marker with a 1 there gives 3, and once the marker is broken below the type is 2.
    image[0] = 1;
    EXPECT_EQ(_KelUvoGetFlashImageType(Fake.Adapter, image.data(), 20, &type), KEL_SUCCESS);
    EXPECT_EQ(type, 3u);
    image[16] = 0;
    EXPECT_EQ(_KelUvoGetFlashImageType(Fake.Adapter, image.data(), 20, &type), KEL_SUCCESS);
    EXPECT_EQ(type, 2u);
    // The marker takes bytes 16-19, so 20 bytes are the least that can be judged.
    EXPECT_EQ(_KelUvoGetFlashImageType(Fake.Adapter, image.data(), 19, &type), KEL_INVALID_PARAMETER);
}

}  // namespace
}  // namespace uvo_flash_test
