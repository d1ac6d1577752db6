// A small fake module-7 function for the adapter-module tests: a registered adapter with
// PCI IDs, a register file behind the module's native register path, a register mailbox
// whose firmware answers the commands the module sends (versions, PF context, resource
// lock, capabilities, NVM reads of a tiny valid image, feature configuration), and the
// virtual clock. Tests either bring the adapter up through the module or give it a bare
// module context.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_nvm.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "tests/unit/kel_test_host.h"

namespace uvoitest {

constexpr uint32_t REG_OWNER = 0x82000;
constexpr uint32_t REG_STAMP = 0x8200C;
constexpr uint32_t REG_HICR = 0x82040;
constexpr uint32_t REG_CSR_ENABLE = 0x82044;
constexpr uint32_t REG_FW_STATE = 0x83048;
constexpr uint32_t REG_LOAD_STATUS = 0xB6134;
constexpr uint32_t REG_PF_FUNCTION = 0x9E880;
constexpr uint32_t TOOL_FLAGS = 0x60000800 | 0x2000;
constexpr uint32_t OWNER_MARKER = 0xBABABABA;

struct Command {
    uvo_aq_desc Desc;
    std::vector<uint8_t> Data;
};

// The wall clock the module stamps with (the test host's).
inline uint32_t Now() { return static_cast<uint32_t>(KelGetTimeSeconds()); }

class FakeUvo {
public:
    std::map<uint32_t, uint32_t> Registers;
    std::set<uint32_t> FailingReads;
    std::vector<Command> Commands;
    // Replaces the built-in answer of one opcode (retval, descriptor and data may change).
    std::map<uint16_t, std::function<void(uvo_aq_desc&, std::vector<uint8_t>&)>> Answers;
    std::map<uint16_t, uint16_t> FailingOpcodes;  // opcode -> firmware return value
    uint8_t ApiMajor = 1, ApiMinor = 7, ApiPatch = 2, FwMajor = 1, FwMinor = 20;
    std::vector<uvo_aqc_list_caps_elem> DeviceCaps;
    std::vector<uvo_aqc_list_caps_elem> FunctionCaps;
    std::vector<uint16_t> ShadowRam = std::vector<uint16_t>(1024, 0);
    std::vector<uint8_t> Flash = std::vector<uint8_t>(0x30000, 0xFF);

    FakeUvo()
    {
        Current() = this;
        Host.StartVirtualClock();
        KEL_DEVICE_LOCATION location{};
        location.Bus = 0x3B;
        location.BaseDriverID = 0;
        EXPECT_EQ(_KelAllocateAdapterStructure(location, &Adapter), KEL_SUCCESS);
        Adapter->Magic = _KelGetAdapterMagic(Adapter);
        Adapter->VendorID = 0x8086;
        Adapter->DeviceID = 0x1592;
        Adapter->DriverlessInitialized = 1;
        _KelUvoSetRegisterPathForTesting(Read, Write);
        Adapter->Operations.KelReadMacRegister32 = Read;
        Adapter->Operations.KelWriteMacRegister32 = Write;
        Registers[REG_CSR_ENABLE] = 1;
        Registers[REG_OWNER] = 0xFFFFFFFF;
        Registers[UVO_GLNVM_FLA] = UVO_GLNVM_FLA_LOCKED;
        Registers[UVO_GLNVM_GENS] = 1u << UVO_GLNVM_GENS_SR_SIZE_S;  // 1024 Shadow RAM words
        // A valid control word and the NVM, option ROM and netlist banks in the flash.
        ShadowRam[UVO_SR_NVM_CTRL_WORD] = 0x0050;
        ShadowRam[UVO_SR_1ST_NVM_BANK_PTR] = 0x8001;
        ShadowRam[UVO_SR_NVM_BANK_SIZE] = 2;
        ShadowRam[UVO_SR_1ST_OROM_BANK_PTR] = 0x8005;
        ShadowRam[UVO_SR_OROM_BANK_SIZE] = 1;
        ShadowRam[UVO_SR_NETLIST_BANK_PTR] = 0x3800;
        ShadowRam[UVO_SR_NETLIST_BANK_SIZE] = 1;
    }

    ~FakeUvo()
    {
        if (Adapter->ModuleContext != nullptr && BareContext) {
            KEL_FREE(Adapter->ModuleContext);
            Adapter->ModuleContext = nullptr;
        }
        _KelUvoSetRegisterPathForTesting(nullptr, nullptr);
        _KelFreeAdapterStructure(Adapter);
        Current() = nullptr;
    }
    FakeUvo(const FakeUvo&) = delete;
    FakeUvo& operator=(const FakeUvo&) = delete;

    // A module context as initialisation leaves it in Tools-queue mode through the
    // mailbox, without bringing the hardware layer up.
    uvo_module_context& Bare(bool Csr = true)
    {
        auto* context = static_cast<uvo_module_context*>(KEL_ALLOCATE(sizeof(uvo_module_context)));
        std::memset(context, 0, sizeof(*context));
        context->hw.back = Adapter;
        context->hw.module_ops = &UVO_MODULE_OPS;
        context->hw.vendor_id = 0x8086;
        context->hw.device_id = Adapter->DeviceID;
        context->hw.tools_aq = 1;
        context->hw.tools_q_in_csr = Csr ? 1 : 0;
        context->module.cq_running[0] = 1;
        context->module.aq_initialized_once = 1;
        for (uvo_ctl_q_info* cq : {&context->hw.adminq, &context->hw.sbq}) {
            cq->send_entries = cq->recv_entries = 32;
            cq->send_buf_size = cq->recv_buf_size = 4096;
        }
        Adapter->ModuleContext = context;
        Adapter->InitFlags = TOOL_FLAGS | 0x40000000;
        BareContext = true;
        return *context;
    }

    uvo_module_context* Context() const { return static_cast<uvo_module_context*>(Adapter->ModuleContext); }

    size_t CountSent(uint16_t Opcode) const
    {
        size_t count = 0;
        for (const Command& command : Commands) {
            count += command.Desc.opcode == Opcode ? 1 : 0;
        }
        return count;
    }

    keltest::TestHost Host;
    KEL_ADAPTER_STRUCTURE* Adapter = nullptr;
    bool BareContext = false;

private:
    static FakeUvo*& Current()
    {
        static FakeUvo* current = nullptr;
        return current;
    }

    static KEL_STATUS Read(KEL_ADAPTER_HANDLE, uint32_t Offset, uint32_t* Value)
    {
        FakeUvo* device = Current();
        if (device->FailingReads.count(Offset) != 0) {
            return 0xC86A2054;
        }
        auto found = device->Registers.find(Offset);
        *Value = found == device->Registers.end() ? 0 : found->second;
        return KEL_SUCCESS;
    }

    static KEL_STATUS Write(KEL_ADAPTER_HANDLE, uint32_t Offset, uint32_t Value)
    {
        FakeUvo* device = Current();
        device->Registers[Offset] = Value;
        if (Offset == REG_HICR && (Value & 0x2) != 0) {
            device->RunMailbox();
        }
        return KEL_SUCCESS;
    }

    void RunMailbox()
    {
        uvo_aq_desc desc{};
        for (uint32_t dword = 0; dword < 8; dword++) {
            uvo_set_desc_dword(&desc, dword, Registers[0x82000 + 4 * dword]);
        }
        std::vector<uint8_t> data((desc.flags & UVO_AQ_FLAG_BUF) != 0 ? desc.datalen : 0);
        for (size_t i = 0; i < data.size(); i++) {
            data[i] = static_cast<uint8_t>(Registers[0x81000 + 4 * static_cast<uint32_t>(i / 4)] >> (8 * (i % 4)));
        }
        Commands.push_back({desc, data});
        desc.retval = 0;
        auto failing = FailingOpcodes.find(desc.opcode);
        auto answer = Answers.find(desc.opcode);
        if (failing != FailingOpcodes.end()) {
            desc.retval = failing->second;
        } else if (answer != Answers.end()) {
            answer->second(desc, data);
        } else {
            Execute(desc, data);
        }
        for (size_t i = 0; i < (data.size() + 3) / 4; i++) {
            uint32_t value = 0;
            for (size_t b = 0; b < 4 && 4 * i + b < data.size(); b++) {
                value |= static_cast<uint32_t>(data[4 * i + b]) << (8 * b);
            }
            Registers[0x81000 + 4 * static_cast<uint32_t>(i)] = value;
        }
        for (uint32_t dword = 0; dword < 8; dword++) {
            if (dword != 3) {  // the owner's stamp stays the owner's
                Registers[0x82000 + 4 * dword] = uvo_desc_dword(&desc, dword);
            }
        }
        Registers[REG_HICR] = (Registers[REG_HICR] & ~0x2u) | 0x4u;
    }

    static void PutCaps(const std::vector<uvo_aqc_list_caps_elem>& Caps, uvo_aq_desc& Desc, std::vector<uint8_t>& Data)
    {
        const size_t count = std::min(Caps.size(), Data.size() / sizeof(uvo_aqc_list_caps_elem));
        if (count != 0) {
            std::memcpy(Data.data(), Caps.data(), count * sizeof(uvo_aqc_list_caps_elem));
        }
        Desc.params.get_cap.count = static_cast<uint32_t>(count);
    }

    void Execute(uvo_aq_desc& Desc, std::vector<uint8_t>& Data)
    {
        switch (Desc.opcode) {
        case uvo_aqc_opc_get_ver:
            Desc.params.get_ver.fw_major = FwMajor;
            Desc.params.get_ver.fw_minor = FwMinor;
            Desc.params.get_ver.api_major = ApiMajor;
            Desc.params.get_ver.api_minor = ApiMinor;
            Desc.params.get_ver.api_patch = ApiPatch;
            break;
        case uvo_aqc_opc_list_dev_caps:
            PutCaps(DeviceCaps, Desc, Data);
            break;
        case uvo_aqc_opc_list_func_caps:
            PutCaps(FunctionCaps, Desc, Data);
            break;
        case uvo_aqc_opc_nvm_read: {
            // Module 0 only: the flash, or the Shadow RAM copy; past either end refused.
            const auto* nvm = reinterpret_cast<const uvo_aqc_nvm*>(Desc.params.raw);
            const uint32_t offset = nvm->offset_low | (static_cast<uint32_t>(nvm->offset_high) << 16);
            const bool flash = (nvm->cmd_flags & UVO_AQC_NVM_FLASH_ONLY) != 0;
            const size_t size = flash ? Flash.size() : ShadowRam.size() * 2;
            if (nvm->module_typeid != 0 || offset + nvm->length > size || Data.size() < nvm->length) {
                Desc.retval = 14;
                break;
            }
            for (uint32_t i = 0; i < nvm->length; i++) {
                Data[i] = flash ? Flash[offset + i]
                                : static_cast<uint8_t>(ShadowRam[(offset + i) / 2] >> (8 * ((offset + i) % 2)));
            }
            break;
        }
        default:
            break;
        }
    }
};

// A module-7 capability element.
inline uvo_aqc_list_caps_elem Capability(uint16_t Id, uint32_t Number)
{
    uvo_aqc_list_caps_elem element{};
    element.cap = Id;
    element.number = Number;
    return element;
}

}  // namespace uvoitest
