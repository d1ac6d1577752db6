// The flash set-up that module-7 initialisation runs (blank-flash detection, the flash
// window's address, size discovery and mapping, the register-level page read it needs),
// and the two NVM update helpers the send paths call: the wait for an update's
// completion event and the reset level worked out from the firmware's answers.
#include <cstring>

#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_flash_spi.h"
#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_nvm.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflashstatus.h"
#include "kel/src/kelnvm.h"
#include "kel/src/strings.h"

namespace {

constexpr uint32_t MASK_FLASH = KEL_DEBUG_FLASH_ACCESS;

constexpr uint32_t REG_NVM_STATUS = 0xB6100;
constexpr uint32_t REG_FLASH_ACCESS = 0xB6108;
constexpr uint32_t REG_FLASH_EXPOSED = 0x9DE74;

constexpr uint32_t SPI_WAIT_STEP_US = 10000;

constexpr uint64_t FLASH_WINDOW_OFFSET = 0x1000000;
constexpr KEL_STATUS STATUS_FLASH_NOT_MAPPED = 0xC86A200D;
constexpr uint32_t FLASH_PROBE_START = 0x800000;
constexpr uint32_t FLASH_PROBES = 12;
constexpr uint32_t FLASH_SECTOR = 4096;
constexpr uint32_t FLASH_SIZE_FALLBACK = 0x800000;
constexpr uint16_t FLASH_ID_REGISTER_LEVEL = 0xFAFA;
constexpr uint32_t NVM_MODULE = 14;  // the library's number of the NVM module

// Completion wait: 50 µs between events, a further 100 µs when none is waiting.
constexpr uint32_t UPDATE_EVENT_DELAY_US = 50;
constexpr uint32_t UPDATE_IDLE_DELAY_US = 100;
constexpr uint32_t UPDATE_WAIT_LIMIT = 149999999;

// One register-level probe read for the size discovery.
KEL_STATUS ProbeDword(KEL_ADAPTER_HANDLE Handle, const uvo_module_state& Module, uint32_t Offset)
{
    uint32_t value = 0;
    if (_KelUvoNvmModeOf(Module) == 4) {
        return _KelUvoSpiReadFlashDwords(Handle, Offset, &value, sizeof(value));
    }
    return KelReadFlash32(Handle, Offset, &value);
}

uint32_t OffsetOf(const uvo_aq_desc& Descriptor)
{
    const auto* nvm = reinterpret_cast<const uvo_aqc_nvm*>(Descriptor.params.raw);
    return nvm->offset_low | (static_cast<uint32_t>(nvm->offset_high) << 16);
}

}  // namespace

KEL_STATUS _KelUvoSpiWaitNotBusy(KEL_ADAPTER_HANDLE Handle, uint32_t TimeoutUs, uint32_t StepUs)
{
    return _KelFlashControllerWaitIdle(Handle, TimeoutUs, StepUs == 0 ? SPI_WAIT_STEP_US : StepUs) == 0
               ? KEL_SUCCESS
               : KEL_INVALID_PARAMETER;
}

KEL_STATUS _KelUvoSpiReadFlashDwords(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Buffer, uint32_t Count)
{
    return _KelFlashControllerRead(Handle, UVO_FLASH_CONTROLLER, Offset, reinterpret_cast<uint8_t*>(Buffer), Count);
}

KEL_STATUS _KelUvoReadDebugFlashInfo(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_FLASH, "Adapter handle is not valid!\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_FLASH, "UVO INTERFACE is NULL!\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_module_state& module = context->module;
    uint32_t value = 0;
    KEL_STATUS status = _KelUvoReadRegister(Handle, REG_NVM_STATUS, &value);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Cannot read flash status register: %X\n", status);
        return status;
    }
    const KEL_NVM_FLASH_STATUS flash = KelDecodeNvmFlashStatus(value);
    module.nvm_present = flash.NvmPresent;
    module.sr_size = flash.ShadowRamSize;
    module.bank1_valid = flash.Bank1Valid;
    module.alt_enabled = flash.AltEnabled;
    module.sr_ready = flash.ShadowRamReady;
    KelPrintNvmFlashStatus(MASK_FLASH, flash);

    status = _KelUvoReadRegister(Handle, REG_FLASH_ACCESS, &value);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Cannot read flash access register: %X\n", status);
        return status;
    }
    module.blank_flash = (value & (1u << 6)) == 0;
    KelDebugPrint(MASK_FLASH, "Blank Flash Detected         : %s\n", KelYesNo(module.blank_flash));
    if (Handle->MacType == 0x70003) {
        module.global_blank_flash = (value & (1u << 7)) == 0;
    } else if (module.blank_flash != 0) {
        uint32_t first = 0;
        if (_KelUvoSpiReadFlashDwords(Handle, 0, &first, sizeof(first)) != KEL_SUCCESS) {
            module.global_blank_flash = 1;
        }
    }
    KelDebugPrint(MASK_FLASH, "Global Blank Flash Detected  : %s\n", KelYesNo(module.global_blank_flash));
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoStoreFlashAddress(KEL_ADAPTER_HANDLE Handle)
{
    uint32_t value = 0;
    const KEL_STATUS status = _KelUvoReadRegister(Handle, REG_FLASH_EXPOSED, &value);
    if (status == KEL_SUCCESS && (value & 0x8) != 0) {
        const uint64_t physical = Handle->RegisterWindowPhysical + FLASH_WINDOW_OFFSET;
        Handle->FlashInfo.PhysicalAddress = physical;
        KelDebugPrint(MASK_FLASH, "Flash Physical Address: %08X'%08X\n", static_cast<uint32_t>(physical >> 32),
                      static_cast<uint32_t>(physical));
        return KEL_SUCCESS;
    }
    Handle->FlashInfo.PhysicalAddress = 0;
    KelDebugPrint(MASK_FLASH, "Flash Physical Address: 00000000'00000000 - we are in Protected Flash mode and Flash "
                              "is not exposed via BAR0/1.\n");
    return status;
}

KEL_STATUS _KelUvoGetFlashAddress(KEL_ADAPTER_HANDLE Handle, void** Virtual, uint64_t* Physical)
{
    if (Handle == nullptr || Virtual == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_FLASH_INFO& flash = Handle->FlashInfo;
    if (flash.PhysicalAddress == 0 || flash.MappedAddress == nullptr) {
        return STATUS_FLASH_NOT_MAPPED;
    }
    *Virtual = flash.MappedAddress;
    if (Physical != nullptr) {
        *Physical = flash.PhysicalAddress;
    }
    KelDebugPrint(MASK_FLASH, "Flash address (Virtual): %p\n", flash.MappedAddress);
    KelDebugPrint(MASK_FLASH, "Flash address (Physical): 0x%llX\n",
                  static_cast<unsigned long long>(flash.PhysicalAddress));
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoDiscoverFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr || Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uvo_module_state& module = context->module;
    if (_KelUvoNvmModeOf(module) == 5) {
        // Nothing can be probed in global blank flash: the bit-banged services get one sector.
        *Size = FLASH_SECTOR;
        KelDebugPrint(MASK_FLASH, "Global blank flash: flash size reported as 0x%X\n", *Size);
        return KEL_SUCCESS;
    }
    const bool takeOwnership = module.nvm_owned == 0;
    if (takeOwnership) {
        const KEL_STATUS status = KelAcquireFlashOwnership(Handle, true);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR: Failed to acquire flash ownership\n");
            return status;
        }
    }
    // A binary search over the readable offsets: up after a readable probe, down after not.
    uint32_t probe = FLASH_PROBE_START;
    uint32_t step = FLASH_PROBE_START;
    bool readable = false;
    for (uint32_t i = 0; i < FLASH_PROBES; i++) {
        if (i != 0) {
            probe = readable ? probe + step : probe - step;
        }
        step /= 2;
        const KEL_STATUS status = ProbeDword(Handle, module, probe);
        readable = status == KEL_SUCCESS;
        KelDebugPrint(MASK_FLASH, "%s (0x%X) 0x%X/0x%X\n", __func__, probe, step, status);
    }
    *Size = readable ? probe + FLASH_SECTOR : (probe == FLASH_SECTOR ? 0 : probe);
    if (takeOwnership) {
        KelReleaseFlashOwnership(Handle);
    }
    KelDebugPrint(MASK_FLASH, "Estimated flash size: 0x%X\n", *Size);
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoMapAndIdFlash(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_FLASH_INFO& flash = Handle->FlashInfo;
    if (flash.MappedAddress != nullptr) {
        return KEL_SUCCESS;
    }
    uint32_t size = 0;
    const KEL_STATUS discovered = _KelUvoDiscoverFlashSize(Handle, &size);
    if (discovered != KEL_SUCCESS) {
        size = FLASH_SIZE_FALLBACK;
    }
    flash.FlashSize = size;
    flash.ImageFlashSize = size;
    flash.FlashId = FLASH_ID_REGISTER_LEVEL;
    KelDebugPrint(MASK_FLASH, "Flash ID: 0x%04X Size: 0x%08X; read using SPI controller.\n", flash.FlashId, size);
    if (flash.PhysicalAddress != 0 && context->module.regs_mapped_directly != 0) {
        uint32_t length = size;
        const KEL_STATUS status = KelMmapAddress(&flash.MappedAddress, flash.PhysicalAddress, &length);
        if (status != KEL_SUCCESS) {
            flash.MappedAddress = nullptr;
            KelDebugPrint(MASK_FLASH, "ERROR: Flash mapping failed.\n");
            return status;
        }
        KelDebugPrint(MASK_FLASH, "Flash was mapped.\n");
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_FLASH, "ERROR: Flash was not mapped.\n");
    return discovered;
}

KEL_STATUS _KelUvoCheckResetLevel(KEL_ADAPTER_HANDLE Handle, const uvo_aq_desc* Descriptor)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr || Descriptor == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uvo_module_state& module = context->module;
    const uint8_t flags = uvo_desc_byte(Descriptor, 19);
    if (Descriptor->opcode == uvo_aqc_opc_nvm_write) {
        uint8_t nvmModule = 0;
        const KEL_STATUS status = KelGetFlashModulePointerOffset(Handle, NVM_MODULE, &nvmModule);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Error! Cannot get flash module pointer offset\n");
            return status;
        }
        const auto* nvm = reinterpret_cast<const uvo_aqc_nvm*>(Descriptor->params.raw);
        if (nvm->module_typeid != nvmModule) {
            return KEL_SUCCESS;
        }
        switch (flags & UVO_AQC_NVM_RESET_LVL_M) {
        case UVO_AQC_NVM_POR_FLAG:
            module.required_reset_level = UVO_RESET_LEVEL_POR;
            KelDebugPrint(MASK_FLASH, "Required reset type from AQ 0x0703: POR\n");
            break;
        case UVO_AQC_NVM_PERST_FLAG:
            module.required_reset_level = UVO_RESET_LEVEL_PERST;
            KelDebugPrint(MASK_FLASH, "Required reset type from AQ 0x0703: PERST\n");
            break;
        case UVO_AQC_NVM_EMPR_FLAG:
            if (module.empr_requested != 0) {
                module.required_reset_level = UVO_RESET_LEVEL_EMPR;
                KelDebugPrint(MASK_FLASH, "Required reset type from AQ 0x0703: EMPR\n");
            } else {
                module.required_reset_level = UVO_RESET_LEVEL_PERST;
                KelDebugPrint(MASK_FLASH, "Required reset type from AQ 0x0703: PERST\n");
            }
            break;
        default:
            KelDebugPrint(MASK_FLASH, "Obtained invalid reset level from AQ 0x0703\n");
            return KEL_STATUS_UVO_AQ_FAILED;
        }
        return KEL_SUCCESS;
    }
    if (Descriptor->opcode == uvo_aqc_opc_nvm_write_activate) {
        if (context->hw.dev_caps.common_cap.reset_restrict_support == 0) {
            KelDebugPrint(MASK_FLASH, "Post update reset restriction is not supported\n");
            return KEL_SUCCESS;
        }
        if (module.required_reset_level == UVO_RESET_LEVEL_POR) {
            KelDebugPrint(MASK_FLASH,
                          "Required reset type from AQ 0x0703 is POR: 0x0707 response ignored, EMPR disabled\n");
            module.empr_enabled = 0;
            return KEL_SUCCESS;
        }
        module.empr_enabled = flags & 0x1;
        if (module.empr_enabled != 0) {
            KelDebugPrint(MASK_FLASH, "Based on 0x0707 response EMPR is enabled\n");
        } else {
            KelDebugPrint(MASK_FLASH, "Based on 0x0707 response EMPR is disabled\n");
            if (module.empr_requested != 0 && module.required_reset_level == UVO_RESET_LEVEL_EMPR) {
                module.required_reset_level = UVO_RESET_LEVEL_PERST;
            }
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoWaitForNvmUpdateCompletion(KEL_ADAPTER_HANDLE Handle, uint8_t ModuleId, uint32_t Offset,
                                             uint16_t Length, bool Last)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_hw& hw = context->hw;
    // Through the register mailbox the answer came back with the command.
    if (hw.tools_q_in_csr != 0) {
        return KEL_SUCCESS;
    }
    uint32_t waited = 0;
    for (;;) {
        KelDelayMicroseconds(UPDATE_EVENT_DELAY_US);
        uvo_rq_event_info event{};
        uint16_t pending = 0;
        const int result = uvo_clean_rq_elem(&hw, &hw.adminq, &event, &pending);
        if (result == UVO_SUCCESS) {
            const auto* nvm = reinterpret_cast<const uvo_aqc_nvm*>(event.desc.params.raw);
            const bool matches = event.desc.opcode == uvo_aqc_opc_nvm_write && nvm->module_typeid == ModuleId &&
                                 OffsetOf(event.desc) == Offset && nvm->length == Length;
            if (!matches || !Last) {
                return KEL_SUCCESS;
            }
            if (event.desc.retval != 0) {
                KelDebugPrint(MASK_FLASH, "ERROR: Failed to confirm CQ NVM cmd 0x%X - %s\n", event.desc.opcode,
                              _KelUvoAqErrorToString(event.desc.retval));
                return KEL_STATUS_UVO_AQ_FAILED;
            }
            const KEL_STATUS status = _KelUvoCheckResetLevel(Handle, &event.desc);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MASK_FLASH, "Cannot check required reset level\n");
                KelDebugPrint(MASK_FLASH, "ERROR: Failed to confirm CQ NVM cmd 0x%X - %s\n", event.desc.opcode,
                              _KelUvoAqErrorToString(event.desc.retval));
            }
            return status;
        }
        if (result == UVO_ERR_AQ_NO_WORK) {
            KelDelayMicroseconds(UPDATE_IDLE_DELAY_US);
            waited += 200;
        } else {
            KelDebugPrint(MASK_FLASH, "ERROR: SC error %d on CQ (CQ retval: 0x%X) \n", result,
                          hw.adminq.last_recv_status);
            waited += 100;
        }
        if (waited > UPDATE_WAIT_LIMIT && pending == 0) {
            // No confirmation from the firmware: the write is not known to have happened.
            KelDebugPrint(MASK_FLASH, "ERROR: Failed to confirm CQ NVM cmd 0x%X - %s\n", uvo_aqc_opc_nvm_write,
                          KelGetStatusDescription(KEL_STATUS_UVO_AQ_FAILED));
            return KEL_STATUS_UVO_AQ_FAILED;
        }
    }
}
