// A module-7 adapter in Tools-queue mode through the register mailbox, with its operation
// slots filled by the module's filler, on the small fake function of the adapter-module
// tests; the fake's firmware also writes the Shadow RAM (0x0703) and reports the checksum
// (0x0706). Helpers tell which NVM commands went out and whether anything stayed held.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "adapters/module7/uvo_flash.h"
#include "adapters/module7/uvo_nvm.h"
#include "tests/unit/uvo_i_fake.h"

namespace uvomodnvm {

constexpr uint16_t OPC_REQUEST_RESOURCE = 0x0008;
constexpr uint16_t OPC_RELEASE_RESOURCE = 0x0009;

class ModuleNvmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Context = &Fake.Bare();
        Context->hw.flash.sr_words = static_cast<uint32_t>(Fake.ShadowRam.size());
        Context->hw.flash.flash_size = static_cast<uint32_t>(Fake.Flash.size());
        Fake.Adapter->InitFlags = uvoitest::TOOL_FLAGS | UVO_INIT_FLASH;
        ASSERT_EQ(_KelUvoFillAdapterOperations(Fake.Adapter, uvoitest::TOOL_FLAGS), KEL_SUCCESS);
        Fake.Answers[uvo_aqc_opc_nvm_write] = [this](uvo_aq_desc& Desc, std::vector<uint8_t>& Data) {
            const auto nvm = uvo_nvm_get_params<uvo_aqc_nvm>(&Desc);
            const uint32_t offset = nvm.offset_low | (static_cast<uint32_t>(nvm.offset_high) << 16);
            for (uint32_t i = 0; i < nvm.length && i < Data.size() && (offset + i) / 2 < Fake.ShadowRam.size(); i++) {
                uint16_t& word = Fake.ShadowRam[(offset + i) / 2];
                const int shift = 8 * static_cast<int>((offset + i) % 2);
                word = static_cast<uint16_t>((word & ~(0xFF << shift)) | (Data[i] << shift));
            }
        };
        Fake.Answers[uvo_aqc_opc_nvm_checksum] = [](uvo_aq_desc& Desc, std::vector<uint8_t>&) {
            auto checksum = uvo_nvm_get_params<uvo_aqc_nvm_checksum>(&Desc);
            checksum.checksum = UVO_AQC_NVM_CHECKSUM_CORRECT;
            uvo_nvm_set_params(&Desc, checksum);
        };
    }

    // Nothing is held any more: the mailbox is free, the module owns no NVM, and (when the
    // firmware granted them) every resource request was matched by a release.
    void ExpectNothingHeld(bool RequestsGranted = true)
    {
        EXPECT_EQ(Fake.Registers[uvoitest::REG_OWNER], 0xFFFFFFFFu);
        EXPECT_EQ(Context->module.tools_q_holds, 0);
        EXPECT_EQ(Context->module.nvm_owned, 0);
        if (RequestsGranted) {
            EXPECT_EQ(Fake.CountSent(OPC_REQUEST_RESOURCE), Fake.CountSent(OPC_RELEASE_RESOURCE));
        } else {
            EXPECT_EQ(Fake.CountSent(OPC_RELEASE_RESOURCE), 0u);
        }
    }

    // The opcodes sent, in order, without the PF-context commands of each Tools-queue take.
    std::vector<uint16_t> Sent() const
    {
        std::vector<uint16_t> opcodes;
        for (const uvoitest::Command& command : Fake.Commands) {
            if (command.Desc.opcode != uvo_aqc_opc_set_pf_context) {
                opcodes.push_back(command.Desc.opcode);
            }
        }
        return opcodes;
    }

    const uvoitest::Command* Last(uint16_t Opcode) const
    {
        for (auto it = Fake.Commands.rbegin(); it != Fake.Commands.rend(); ++it) {
            if (it->Desc.opcode == Opcode) {
                return &*it;
            }
        }
        return nullptr;
    }

    // A PFA at word Pointer holding the given entries ({type, length, data...} each).
    void PutPfa(uint16_t Pointer, const std::vector<uint16_t>& Entries)
    {
        Fake.ShadowRam[UVO_SR_PFA_PTR] = Pointer;
        Fake.ShadowRam[Pointer] = static_cast<uint16_t>(Entries.size() + 1);
        std::copy(Entries.begin(), Entries.end(), Fake.ShadowRam.begin() + Pointer + 1);
    }

    uvoitest::FakeUvo Fake;
    uvo_module_context* Context = nullptr;
};

}  // namespace uvomodnvm
