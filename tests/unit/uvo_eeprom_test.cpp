// Module 7's Shadow RAM services on a fake function: reads bounded by the Shadow RAM and
// retried while busy, writes and read-only refusals, the commit and its dump fallback,
// the activation flags, versions and the PFA TLV lookup; every path gives back the Tools
// queue and the ownership it took, and keeps what the caller held.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adapters/module7/uvo_eeprom.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/uvo_modnvm_fake.h"

namespace uvo_eeprom_test {
namespace {

using uvomodnvm::OPC_RELEASE_RESOURCE;
using uvomodnvm::OPC_REQUEST_RESOURCE;

constexpr uint16_t OPC_READ = uvo_aqc_opc_nvm_read;
constexpr uint16_t OPC_WRITE = uvo_aqc_opc_nvm_write;
constexpr uint16_t OPC_CHECKSUM = uvo_aqc_opc_nvm_checksum;
constexpr uint16_t OPC_ACTIVATE = uvo_aqc_opc_nvm_write_activate;

uint16_t ActivationFlagsSent(const uvoitest::Command& Command)
{
    const auto activate = uvo_nvm_get_params<uvo_aqc_nvm_activate>(&Command.Desc);
    return static_cast<uint16_t>(activate.cmd_flags | (activate.cmd_flags2 << 8));
}

class UvoShadowRam : public uvomodnvm::ModuleNvmTest {};

TEST_F(UvoShadowRam, SizeAndWordReadsStayInsideTheShadowRam)
{
    uint32_t size = 0;
    EXPECT_EQ(KelGetEepromSize(Fake.Adapter, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 1024u);
    EXPECT_EQ(Fake.Adapter->EepromInfo.Type, 2u);

    Fake.ShadowRam[0x3FF] = 0xBEEF;
    uint16_t value = 0;
    EXPECT_EQ(KelReadEeprom16(Fake.Adapter, 0x3FF, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0xBEEF);
    EXPECT_EQ(Sent(), (std::vector<uint16_t>{OPC_REQUEST_RESOURCE, OPC_READ, OPC_RELEASE_RESOURCE}));

    Fake.Commands.clear();
    EXPECT_EQ(KelReadEeprom16(Fake.Adapter, 0x400, &value), KEL_INVALID_PARAMETER);
    std::vector<uint16_t> words(2);
    EXPECT_EQ(KelReadEepromBuffer16(Fake.Adapter, 0x3FF, 2, words.data()), KEL_INVALID_PARAMETER);
    EXPECT_TRUE(Fake.Commands.empty());
    ExpectNothingHeld();

    // Without Shadow RAM access the size is 0, and so is the status.
    Fake.Adapter->InitFlags &= ~UVO_INIT_EEPROM;
    EXPECT_EQ(KelGetEepromSize(Fake.Adapter, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 0u);
}

TEST_F(UvoShadowRam, BusyReadsAreTriedTenTimesThenFail)
{
    Fake.FailingOpcodes[OPC_READ] = 12;
    uint16_t value = 0;
    EXPECT_EQ(KelReadEeprom16(Fake.Adapter, 5, &value), KEL_STATUS_UVO_EEPROM_READ_FAILED);
    // Ten tries here, each of which the admin send itself makes ten times while busy.
    EXPECT_EQ(Fake.CountSent(OPC_READ), 100u);
    ExpectNothingHeld();

    Fake.Commands.clear();
    Fake.FailingOpcodes[OPC_READ] = 14;  // not busy: one try
    EXPECT_EQ(KelReadEeprom16(Fake.Adapter, 5, &value), KEL_STATUS_UVO_EEPROM_READ_FAILED);
    EXPECT_EQ(Fake.CountSent(OPC_READ), 1u);
    ExpectNothingHeld();
}

TEST_F(UvoShadowRam, WritesReachTheShadowRamAndReadOnlyWordsAreRefused)
{
    EXPECT_EQ(KelWriteEeprom16(Fake.Adapter, 0x120, 0x1234), KEL_SUCCESS);
    EXPECT_EQ(Fake.ShadowRam[0x120], 0x1234);
    const auto resource = Last(OPC_REQUEST_RESOURCE)->Desc.params.res_owner;
    EXPECT_EQ(resource.access_type, UVO_RES_WRITE);

    Fake.FailingOpcodes[OPC_WRITE] = 1;
    EXPECT_EQ(KelWriteEeprom16(Fake.Adapter, 0x121, 1), KEL_STATUS_UVO_RO_WORD);
    Fake.FailingOpcodes[OPC_WRITE] = 14;
    EXPECT_NE(KelWriteEeprom16(Fake.Adapter, 0x121, 1), KEL_SUCCESS);
    const size_t writes = Fake.CountSent(OPC_WRITE);
    EXPECT_EQ(KelWriteEeprom16(Fake.Adapter, 0x400, 1), KEL_INVALID_PARAMETER);
    EXPECT_EQ(Fake.CountSent(OPC_WRITE), writes);
    ExpectNothingHeld();
}

TEST_F(UvoShadowRam, CommitRecalculatesThenDumpsUnderOneOwnership)
{
    ASSERT_EQ(KelUpdateEepromChecksum(Fake.Adapter), KEL_SUCCESS);
    EXPECT_EQ(Sent(), (std::vector<uint16_t>{OPC_REQUEST_RESOURCE, OPC_CHECKSUM, OPC_ACTIVATE, OPC_RELEASE_RESOURCE}));
    EXPECT_EQ(uvo_nvm_get_params<uvo_aqc_nvm_checksum>(&Last(OPC_CHECKSUM)->Desc).flags, UVO_AQC_NVM_CHECKSUM_RECALC);
    EXPECT_EQ(ActivationFlagsSent(*Last(OPC_ACTIVATE)), 0x100);
    ExpectNothingHeld();

    // Ownership held by the caller stays held and is not asked for again.
    ASSERT_EQ(KelAcquireFlashOwnership(Fake.Adapter, true), KEL_SUCCESS);
    const size_t before = Fake.Commands.size();
    ASSERT_EQ(KelUpdateEepromChecksum(Fake.Adapter), KEL_SUCCESS);
    std::vector<uint16_t> during;
    for (size_t i = before; i < Fake.Commands.size(); i++) {
        if (Fake.Commands[i].Desc.opcode != uvo_aqc_opc_set_pf_context) {
            during.push_back(Fake.Commands[i].Desc.opcode);
        }
    }
    EXPECT_EQ(during, (std::vector<uint16_t>{OPC_CHECKSUM, OPC_ACTIVATE}));
    EXPECT_EQ(Context->module.nvm_owned, 1);
    EXPECT_EQ(KelReleaseFlashOwnership(Fake.Adapter), KEL_SUCCESS);
    ExpectNothingHeld();
}

TEST_F(UvoShadowRam, RefusedDumpRewritesTheCurrentShadowRamWordOfTheMacTlv)
{
    // The PFA: a PCIe serial TLV, then the MAC TLV whose first data word the fallback rewrites.
    PutPfa(0x300, {0x0133, 0x0004, 1, 2, 3, 4, UVO_SR_DUMP_FALLBACK_TLV, 0x0004, 0xA1B2, 6, 7, 8});
    Fake.FailingOpcodes[OPC_ACTIVATE] = 17;
    // The flash's bank 1 holds a stale copy; the write must carry the Shadow RAM's word.
    Fake.Flash[0x309 * 2] = 0x11;
    Fake.Flash[0x309 * 2 + 1] = 0x22;

    ASSERT_EQ(KelUpdateEepromChecksum(Fake.Adapter), KEL_SUCCESS);
    const uvoitest::Command* write = Last(OPC_WRITE);
    ASSERT_NE(write, nullptr);
    const auto nvm = uvo_nvm_get_params<uvo_aqc_nvm>(&write->Desc);
    EXPECT_EQ(nvm.offset_low, 0x309 * 2);
    EXPECT_EQ(nvm.length, 2);
    EXPECT_NE(nvm.cmd_flags & UVO_AQC_NVM_LAST_CMD, 0);
    EXPECT_EQ(write->Data, (std::vector<uint8_t>{0xB2, 0xA1}));
    EXPECT_EQ(Fake.CountSent(OPC_REQUEST_RESOURCE), 1u);
    ExpectNothingHeld();

    // Without the TLV the Shadow RAM never reached the flash: the commit fails, unwritten.
    Fake.Commands.clear();
    PutPfa(0x300, {0x0133, 0x0004, 1, 2, 3, 4});
    EXPECT_EQ(KelUpdateEepromChecksum(Fake.Adapter), KEL_STATUS_UVO_EEPROM_IMAGE_BAD);
    EXPECT_EQ(Fake.CountSent(OPC_WRITE), 0u);
    ExpectNothingHeld();
}

TEST_F(UvoShadowRam, CommitFailuresGiveEverythingBack)
{
    struct Case {
        const char* Name;
        uint16_t Opcode;
        uint16_t Retval;
        KEL_STATUS Expected;
    };
    const Case cases[] = {
        {"ownership refused", OPC_REQUEST_RESOURCE, 1, KEL_STATUS_UVO_NVM_REFUSED},
        {"checksum refused", OPC_CHECKSUM, 14, KEL_STATUS_UVO_AQ_FAILED},
        // The fallback then finds no PFA to rewrite a word of.
        {"dump fails outright", OPC_ACTIVATE, 14, KEL_STATUS_UVO_EEPROM_IMAGE_BAD},
        {"mailbox owned by another tool", 0, 0, KEL_STATUS_RESOURCE_UNAVAILABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fake.Commands.clear();
        Fake.FailingOpcodes.clear();
        Fake.Answers.erase(OPC_REQUEST_RESOURCE);
        if (c.Opcode == OPC_REQUEST_RESOURCE) {
            // Refused with no time left to wait for.
            Fake.Answers[OPC_REQUEST_RESOURCE] = [&c](uvo_aq_desc& Desc, std::vector<uint8_t>&) {
                Desc.retval = c.Retval;
                Desc.params.res_owner.timeout = 0;
            };
        } else if (c.Opcode != 0) {
            Fake.FailingOpcodes[c.Opcode] = c.Retval;
        } else {
            Fake.Registers[uvoitest::REG_OWNER] = uvoitest::OWNER_MARKER;
            Fake.Registers[uvoitest::REG_STAMP] = uvoitest::Now();
        }
        EXPECT_EQ(KelUpdateEepromChecksum(Fake.Adapter), c.Expected);
        if (c.Opcode == 0) {
            EXPECT_TRUE(Sent().empty());
            EXPECT_EQ(Fake.Registers[uvoitest::REG_OWNER], uvoitest::OWNER_MARKER);
            Fake.Registers[uvoitest::REG_OWNER] = 0xFFFFFFFF;
        }
        ExpectNothingHeld(c.Opcode != OPC_REQUEST_RESOURCE);
    }
}

TEST_F(UvoShadowRam, ActivationFlagsBecomeCommandFlags)
{
    struct Case {
        uint32_t Flags;
        int Sent;  // -1: nothing sent
    };
    const Case cases[] = {
        {0x8000, -1}, {0, 0x100}, {0x10000, 0x46}, {0x4000 | 0x10000, 0x66}, {0x200, 0x00},
        {0x80, 0x02}, {0x400, 0x04}, {0x1000, 0x0E}, {0x2000 | 0x200, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Flags);
        Fake.Commands.clear();
        Context->module.empr_available = 1;
        EXPECT_EQ(KelWriteActivate(Fake.Adapter, c.Flags), KEL_SUCCESS);
        const uvoitest::Command* activate = Last(OPC_ACTIVATE);
        if (c.Sent < 0) {
            EXPECT_EQ(activate, nullptr);
            continue;
        }
        ASSERT_NE(activate, nullptr);
        EXPECT_EQ(ActivationFlagsSent(*activate), c.Sent);
        EXPECT_EQ(Context->module.empr_activation, c.Flags == 0x80 ? 1 : 0);
        EXPECT_EQ(Context->module.empr_available, c.Flags == 0x1000 ? 0 : 1);
        ExpectNothingHeld();
    }

    // Firmware without the command: optional activations pass, a dump does not.
    for (uint16_t retval : {17, 3}) {
        Fake.FailingOpcodes[OPC_ACTIVATE] = retval;
        EXPECT_EQ(KelWriteActivate(Fake.Adapter, 0x10000), KEL_SUCCESS);
        EXPECT_EQ(KelWriteActivate(Fake.Adapter, 0), KEL_STATUS_NOT_IMPLEMENTED);
        ExpectNothingHeld();
    }
}

TEST_F(UvoShadowRam, VersionsETrackAndListedWords)
{
    Fake.ShadowRam[UVO_SR_NVM_EETRACK_LO] = 0x1234;
    Fake.ShadowRam[UVO_SR_NVM_EETRACK_HI] = 0x8000;
    Fake.ShadowRam[UVO_SR_NVM_DEV_STARTER_VER] = 0x4015;
    Fake.ShadowRam[UVO_SR_NVM_MAP_VER] = 0x2005;
    uint32_t etrack = 0;
    EXPECT_EQ(KelReadETrackId(Fake.Adapter, &etrack), KEL_SUCCESS);
    EXPECT_EQ(etrack, 0x80001234u);
    char text[UVO_VERSION_TEXT_SIZE] = {};
    EXPECT_EQ(KelGetNvmVersionString(Fake.Adapter, text), KEL_SUCCESS);
    EXPECT_STREQ(text, "4.15 MAP2.05");
    // The same text through the formatting slot without an image; from an image, its own
    // words, and an image too short for the map word is refused.
    EXPECT_EQ(KelFormatNvmVersion(Fake.Adapter, nullptr, 0, text), KEL_SUCCESS);
    EXPECT_STREQ(text, "4.15 MAP2.05");
    uint16_t image[0x2A] = {};
    image[UVO_SR_NVM_DEV_STARTER_VER] = 0x3109;
    image[UVO_SR_NVM_MAP_VER] = 0x1011;
    EXPECT_EQ(KelFormatNvmVersion(Fake.Adapter, image, 0x29, text), KEL_STATUS_UVO_EEPROM_INDEX);
    EXPECT_EQ(KelFormatNvmVersion(Fake.Adapter, image, 0x2A, text), KEL_SUCCESS);
    EXPECT_STREQ(text, "3.09 MAP1.11");
    EXPECT_EQ(KelFormatNvmVersion(Fake.Adapter, image, 0x2A, nullptr), 1u);
    ExpectNothingHeld();

    for (uint32_t word : {0x04u, 0x16u, 0x132u, 0x4Eu}) {
        EXPECT_TRUE(KelIsListedShadowRamWord(Fake.Adapter, word)) << word;
    }
    for (uint32_t word : {0x00u, 0x0Au, 0x3Fu, 0x131u}) {
        EXPECT_FALSE(KelIsListedShadowRamWord(Fake.Adapter, word)) << word;
    }
}

TEST_F(UvoShadowRam, TlvLookupStaysInsideThePfa)
{
    PutPfa(0x300, {0x0133, 0x0004, 1, 2, 3, 4, 0x010F, 0x0004, 5, 6, 7, 8});
    uint32_t offset = 0;
    uint16_t length = 0;
    EXPECT_EQ(KelGetTlvOffsetInBuffer(Fake.Adapter, 0x133, nullptr, 0, &offset), KEL_SUCCESS);
    EXPECT_EQ(offset, 0x303u);
    EXPECT_EQ(KelGetTlvOffsetInBuffer(Fake.Adapter, 0x10F, nullptr, 0, &offset), KEL_SUCCESS);
    EXPECT_EQ(offset, 0x309u);
    EXPECT_EQ(KelGetTlvLengthInBuffer(Fake.Adapter, 0x10F, nullptr, 0, &length), KEL_SUCCESS);
    EXPECT_EQ(length, 4u);
    ExpectNothingHeld();

    // A TLV whose length runs past the PFA, a PFA past the Shadow RAM, an unset pointer.
    PutPfa(0x300, {0x0133, 0x0009, 1, 2});
    EXPECT_EQ(KelGetTlvOffsetInBuffer(Fake.Adapter, 0x133, nullptr, 0, &offset), KEL_STATUS_UVO_EEPROM_IMAGE_BAD);
    Fake.ShadowRam[0x300] = 0x200;
    EXPECT_EQ(KelGetTlvOffsetInBuffer(Fake.Adapter, 0x133, nullptr, 0, &offset), KEL_STATUS_UVO_EEPROM_IMAGE_BAD);
    Fake.ShadowRam[UVO_SR_PFA_PTR] = 0x7FFF;
    EXPECT_EQ(KelGetTlvOffsetInBuffer(Fake.Adapter, 0x133, nullptr, 0, &offset), KEL_STATUS_UVO_EEPROM_IMAGE_BAD);
    ExpectNothingHeld();

    // The same search in an image.
    std::vector<uint16_t> image(0x400, 0);
    image[UVO_SR_PFA_PTR] = 0x100;
    image[0x100] = 5;
    image[0x101] = 0x10F;
    image[0x102] = 2;
    EXPECT_EQ(KelGetTlvOffsetInBuffer(Fake.Adapter, 0x10F, image.data(), 0x400, &offset), KEL_SUCCESS);
    EXPECT_EQ(offset, 0x103u);
}

TEST_F(UvoShadowRam, PortIndexAndPartNumberNeedTheirOutputs)
{
    uint32_t port = 0;
    EXPECT_EQ(KelGetPortIndex(Fake.Adapter, 3, &port), KEL_SUCCESS);
    EXPECT_EQ(port, 3u);
    EXPECT_EQ(_KelUvoGetPortIndex(Fake.Adapter, 3, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelUvoGetPortIndex(nullptr, 3, &port), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    uint32_t size = 16;
    EXPECT_EQ(_KelUvoReadPartNumberString(Fake.Adapter, nullptr, &size), KEL_INVALID_PARAMETER);
}

}  // namespace
}  // namespace uvo_eeprom_test
