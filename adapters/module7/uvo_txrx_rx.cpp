// The diagnostic engine's receive side: a frame with its descriptor, the descriptor given
// back to the device, the ready count; and the VSI settings the engine makes: promiscuous
// mode, VLAN filtering, the default VSI at start and its clean-up at stop, PXE mode and
// the default link settings.
#include <algorithm>
#include <cstring>

#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_lan.h"
#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_sched.h"
#include "adapters/module7/uvo_txrx.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/strings.h"

namespace {

constexpr uint32_t MASK_RX = 0x20;
constexpr uint32_t MASK_VSI = 0x18;
constexpr uint32_t MASK_LINK = 0x2000;

constexpr uint16_t MAIN_VSI_HANDLE = 0;

// VSI property bytes this engine sets.
constexpr size_t PROP_VALID = 0;  // u16 valid sections
constexpr size_t PROP_SWITCH_ID = 2;
constexpr size_t PROP_SWITCH_FLAGS = 3;
constexpr size_t PROP_SWITCH_FLAGS2 = 4;
constexpr size_t PROP_VLAN_FLAGS = 6;
constexpr size_t PROP_QUEUE_OPTIONS = 12;
constexpr uint8_t VLAN_FLAG_ACCEPT_ALL = 0x10;

uint32_t DescriptorStep(const uvo_rx_queue_control& Control) { return Control.descriptor_type == 1 ? 2 : 1; }
uint32_t DescriptorCount(const uvo_rx_queue_control& Control) { return Control.count / DescriptorStep(Control); }

// The written-back descriptor (16 or 32 bytes) at descriptor Index.
void ReadDescriptor(const uvo_rx_queue_control& Control, uint32_t Index, uint64_t (&Words)[4])
{
    const uint32_t step = DescriptorStep(Control);
    std::fill(std::begin(Words), std::end(Words), 0);
    KelKtoUMemcpy(Words, static_cast<const uint8_t*>(Control.ring) + Index * step * UVO_DESC_SIZE,
                  step * UVO_DESC_SIZE);
}

bool IsDone(const uvo_rx_queue_control& Control, uint32_t Index)
{
    uint64_t words[4];
    ReadDescriptor(Control, Index, words);
    return (words[1] & UVO_RXD_DONE) != 0;
}

// The receive information of a written-back descriptor: 1 with the error bits, the VLAN tag above.
uint32_t ReceiveInfo(const uvo_rx_queue_control& Control, const uint64_t (&Words)[4])
{
    const uint64_t status = Words[1];
    if ((status & UVO_RXD_EOP) == 0) {
        return 0;
    }
    struct ErrorBit {
        uint32_t Bit;
        uint32_t Info;
    };
    static constexpr ErrorBit errors[] = {{19, 0x1000}, {20, 0x2000}, {21, 0x4000},
                                          {22, 0x40},   {23, 0x20},   {24, 0x8000}};
    uint32_t info = 1;
    for (const ErrorBit& error : errors) {
        if ((status >> error.Bit & 1) != 0) {
            info |= error.Info;
        }
    }
    if ((status & UVO_RXD_L2TAG1_PRESENT) != 0) {
        const uint32_t tag = static_cast<uint32_t>(Words[0] >> 16) & 0xFFFF;
        info |= tag << 16;
        KelDebugPrint(MASK_RX, "Vlan packet is identified.  VLAN Tag = 0x%04X\n", tag);
    }
    if (Control.descriptor_type == 1 && (Words[2] & 1) != 0) {
        const uint32_t tag = static_cast<uint32_t>(Words[2] >> 48) & 0xFFFF;
        info = (info & 0xFFFF) | tag << 16;
        KelDebugPrint(MASK_RX, "Vlan packet is identified.  VLAN Tag 2 = 0x%04X\n", tag);
    }
    return info;
}

uvo_rx_queue_control* CheckedReceiveQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr || engine->rx_queues == nullptr || Queue >= engine->rx_queue_count ||
        engine->rx_queues[Queue].ring == nullptr) {
        return nullptr;
    }
    return &engine->rx_queues[Queue];
}

// Takes a VSI's default-VSI rules on or off: transmit only on switching devices.
KEL_STATUS ConfigureDefaultVsi(uvo_hw& Hw, bool Set, const char* TxFailure, const char* RxFailure,
                               const char* TxOnlyFailure)
{
    uvo_port_info* port = Hw.port_info;
    if (Hw.switch_mode != 0) {
        if (uvo_cfg_dflt_vsi(port, MAIN_VSI_HANDLE, Set, UVO_FLTR_DIR_TX) != UVO_SUCCESS) {
            KelDebugPrint(MASK_VSI, "%s", TxOnlyFailure);
            return KEL_STATUS_UVO_AQ_FAILED;
        }
        return KEL_SUCCESS;
    }
    if (uvo_cfg_dflt_vsi(port, MAIN_VSI_HANDLE, Set, UVO_FLTR_DIR_TX) != UVO_SUCCESS) {
        KelDebugPrint(MASK_VSI, "%s", TxFailure);
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    if (uvo_cfg_dflt_vsi(port, MAIN_VSI_HANDLE, Set, UVO_FLTR_DIR_RX) != UVO_SUCCESS) {
        KelDebugPrint(MASK_VSI, "%s", RxFailure);
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    return KEL_SUCCESS;
}

void SetValidSections(uvo_vsi_ctx& Vsi, uint16_t Sections)
{
    std::memcpy(Vsi.info + PROP_VALID, &Sections, sizeof(Sections));
}

uint16_t ValidSections(const uvo_vsi_ctx& Vsi)
{
    uint16_t sections = 0;
    std::memcpy(&sections, Vsi.info + PROP_VALID, sizeof(sections));
    return sections;
}

// The VSI's context in the hardware context's table, made from the engine's record when
// there is none yet.
bool RegisterVsiContext(uvo_hw& Hw, const uvo_vsi_ctx& Vsi)
{
    if (uvo_vsi_ctx* existing = uvo_get_vsi_ctx(&Hw, MAIN_VSI_HANDLE)) {
        existing->vsi_num = Vsi.vsi_num;
        std::memcpy(existing->info, Vsi.info, sizeof(existing->info));
        return true;
    }
    auto* copy = static_cast<uvo_vsi_ctx*>(uvo_memdup(&Hw, &Vsi, sizeof(Vsi), UVO_NONDMA_MEM));
    if (copy == nullptr) {
        return false;
    }
    Hw.pipe.vsi_table[MAIN_VSI_HANDLE] = copy;
    return true;
}

}  // namespace

// ---- receive ----

KEL_STATUS _KelUvoReceiveDataAndDescriptorOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer,
                                                  uint32_t* Size, uint32_t* Info, void* DescriptorOut)
{
    KelDebugPrint(MASK_RX, "%s (RX Queue = %d)\n", __func__, static_cast<int>(Queue));
    uvo_rx_queue_control* control = CheckedReceiveQueue(Handle, Queue);
    if (control == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t step = DescriptorStep(*control);
    const uint32_t slot = control->next * step;
    uint64_t words[4];
    ReadDescriptor(*control, control->next, words);
    if ((words[1] & UVO_RXD_DONE) == 0) {
        KelDebugPrint(MASK_RX, "_KelUvoReceiveDataAndDescriptorOnQueue: Resource not available.  Queue = %X\n", Queue);
        KelDebugPrint(MASK_RX, "Descriptor Physical:  %08X'%08X\n", static_cast<uint32_t>(control->ring_physical >> 32),
                      static_cast<uint32_t>(control->ring_physical));
        return KEL_STATUS_RESOURCE_UNAVAILABLE;
    }
    if (Info != nullptr) {
        *Info = ReceiveInfo(*control, words);
    }
    if (Buffer != nullptr && Size != nullptr && *Size != 0) {
        const uint32_t length = std::min({*Size, static_cast<uint32_t>(words[1] >> UVO_RXD_LENGTH_SHIFT &
                                                                        UVO_RXD_LENGTH_MASK),
                                          Handle->MaxPacketSize});
        *Size = length;
        KelKtoUMemcpy(Buffer, control->buffer_virtual[slot], length);
        KelDebugPrint(MASK_RX, "%d) Length of packet = %d\n", static_cast<int>(control->next), static_cast<int>(length));
        KelDebugPrint(MASK_RX, "%d) Buffer Address: %08X'%08X\n", static_cast<int>(control->next),
                      static_cast<uint32_t>(control->buffer_physical[slot] >> 32),
                      static_cast<uint32_t>(control->buffer_physical[slot]));
        KelDebugPrint(MASK_RX, "%d) Raw Fields: %08X'%08X\n", static_cast<int>(control->next),
                      static_cast<uint32_t>(words[1] >> 32), static_cast<uint32_t>(words[1]));
    }
    if (DescriptorOut != nullptr) {
        std::memcpy(DescriptorOut, words, step * UVO_DESC_SIZE);
    }
    return _KelUvoReturnRxDescriptor(Handle, Queue, control->next);
}

KEL_STATUS _KelUvoReceiveDataOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer, uint32_t* Size,
                                     uint32_t* Info)
{
    return _KelUvoReceiveDataAndDescriptorOnQueue(Handle, Queue, Buffer, Size, Info, nullptr);
}

KEL_STATUS _KelUvoReturnRxDescriptor(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Index)
{
    uvo_rx_queue_control* control = CheckedReceiveQueue(Handle, Queue);
    if (control == nullptr || Index >= DescriptorCount(*control)) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t step = DescriptorStep(*control);
    const uint32_t slot = Index * step;
    uint8_t* ring = static_cast<uint8_t*>(control->ring) + slot * UVO_DESC_SIZE;
    KelKtoUMemcpy(control->shadow + slot * UVO_DESC_SIZE, ring, step * UVO_DESC_SIZE);
    uint64_t armed[4] = {control->buffer_physical[slot], control->buffer_physical[slot], 0, 0};
    KelUtoKMemcpy(ring, armed, step * UVO_DESC_SIZE);
    _KelUvoWriteRegister(Handle, UVO_REG_RX_TAIL + 4 * Queue, Index);
    control->next = (control->next + 1) % DescriptorCount(*control);
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoGetReceiveResourceCountOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count)
{
    uvo_rx_queue_control* control = CheckedReceiveQueue(Handle, Queue);
    if (control == nullptr || Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t descriptors = DescriptorCount(*control);
    uint32_t ready = 0;
    for (uint32_t index = control->next; ready < descriptors && IsDone(*control, index);
         index = (index + 1) % descriptors) {
        ready++;
    }
    control->ready = ready;
    *Count = ready;
    return KEL_SUCCESS;
}

// ---- VSI settings ----

KEL_STATUS _KelUvoSetPromiscuousMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_hw& hw = context->hw;
    const uint32_t wanted = ((Mode & 1) != 0 ? UVO_PROMISC_UCAST_RX : 0) |
                            ((Mode & 2) != 0 ? UVO_PROMISC_UCAST_RX | UVO_PROMISC_UCAST_TX : 0) |
                            ((Mode & 4) != 0 ? UVO_PROMISC_UCAST_RX | UVO_PROMISC_MCAST_RX : 0);
    uint32_t current = 0;
    uint16_t vlan = 0;
    int status = uvo_get_vsi_promisc(&hw, MAIN_VSI_HANDLE, &current, &vlan);
    if (status != UVO_SUCCESS) {
        KelDebugPrint(MASK_VSI, "ERROR: Could not get promiscuous mode - HW Status %d\n", status);
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    uint32_t clear = current & ~wanted;
    if (clear != 0 && (status = uvo_clear_vsi_promisc(&hw, MAIN_VSI_HANDLE, &clear, 0)) != UVO_SUCCESS) {
        KelDebugPrint(MASK_VSI, "ERROR: Could not clear promiscuous mode - HW Status %d\n", status);
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    uint32_t set = wanted & ~current;
    if (set != 0 && (status = uvo_set_vsi_promisc(&hw, MAIN_VSI_HANDLE, &set, 0)) != UVO_SUCCESS) {
        KelDebugPrint(MASK_VSI, "ERROR: Could not set promiscuous mode - HW Status %d\n", status);
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoSetupVlanFiltering(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_VSI, "ERROR: Invalid handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_hw& hw = context->hw;
    uvo_txrx_state& engine = context->module.txrx;
    engine.vsi.vsi_num = engine.vsi_num;
    if (uvo_aq_get_vsi_params(&hw, &engine.vsi, nullptr) != UVO_SUCCESS) {
        KelDebugPrint(MASK_VSI, "ERROR: Could not get Vsi parameters context.\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    if (!Enable && engine.vlan_filtering == 0) {
        return KEL_SUCCESS;
    }
    uint32_t filtering = 0;
    _KelUvoReadRegister(Handle, UVO_REG_VLAN_FILTERING, &filtering);
    filtering = Enable ? filtering | UVO_VLAN_FILTERING_BIT : filtering & ~UVO_VLAN_FILTERING_BIT;
    _KelUvoWriteRegister(Handle, UVO_REG_VLAN_FILTERING, filtering);
    SetValidSections(engine.vsi, 7);
    engine.vsi.info[PROP_QUEUE_OPTIONS] = 3;
    engine.vsi.info[PROP_VLAN_FLAGS] = Enable ? static_cast<uint8_t>(engine.vsi.info[PROP_VLAN_FLAGS] &
                                                                     ~VLAN_FLAG_ACCEPT_ALL)
                                              : VLAN_FLAG_ACCEPT_ALL;
    if (uvo_aq_update_vsi(&hw, &engine.vsi, nullptr) != UVO_SUCCESS) {
        KelDebugPrint(MASK_VSI, "ERROR: Could not update Vsi parameters context.\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    if (uvo_aq_set_port_params(hw.port_info, engine.vsi_num, 1, true, Enable, nullptr, nullptr) != UVO_SUCCESS) {
        KelDebugPrint(MASK_VSI, "ERROR: uvo_aq_set_port_params failed.\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    KelDebugPrint(MASK_VSI, Enable ? "VLAN filtering enabled.\n" : "VLAN filtering disabled.\n");
    engine.vlan_filtering = Enable ? 1 : 0;
    return KEL_SUCCESS;
}

bool _KelUvoIsVlanFilterEnabled(KEL_ADAPTER_HANDLE Handle, uint32_t VlanId)
{
    const uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    return engine != nullptr && VlanId >= 1 && VlanId <= 4095 && engine->vlan_filtering != 0;
}

KEL_STATUS _KelUvoSetDefaultVsiContext(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr || context->hw.port_info == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uvo_hw& hw = context->hw;
    uvo_txrx_state& engine = context->module.txrx;
    engine.vsi = uvo_vsi_ctx{};
    engine.vsi.vsi_num = hw.pf_vsi_num;
    engine.vsi_num = hw.pf_vsi_num;
    if (uvo_aq_get_vsi_params(&hw, &engine.vsi, nullptr) != UVO_SUCCESS) {
        KelDebugPrint(MASK_VSI, "ERROR: Could not retrieve Vsi parameters context.\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    SetValidSections(engine.vsi, static_cast<uint16_t>(ValidSections(engine.vsi) | 5));
    engine.vsi.info[PROP_SWITCH_ID] = static_cast<uint8_t>(hw.port_info->swid);
    engine.vsi.info[PROP_SWITCH_FLAGS] = 0xE0;
    engine.vsi.info[PROP_SWITCH_FLAGS2] = 0x10;
    engine.vsi.info[PROP_QUEUE_OPTIONS] = 0x1B;
    if (!RegisterVsiContext(hw, engine.vsi)) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    if (uvo_aq_update_vsi(&hw, &engine.vsi, nullptr) != UVO_SUCCESS) {
        KelDebugPrint(MASK_VSI, "ERROR: Could not setup Vsi Parameters Context.\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    uint16_t queues[UVO_MAX_TRAFFIC_CLASS] = {1};
    if (uvo_cfg_vsi_lan(hw.port_info, MAIN_VSI_HANDLE, 1, queues) != UVO_SUCCESS) {
        KelDebugPrint(MASK_VSI, "ERROR: Could not set config for Vsi lan.\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    const KEL_STATUS status = ConfigureDefaultVsi(hw, true, "ERROR: uvo_cfg_dflt_vsi FAILED for TX .\n",
                                                  "ERROR: uvo_cfg_dflt_vsi FAILED for RX.\n",
                                                  "ERROR: uvo_cfg_dflt_vsi FAILED.\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (hw.slow_polling == 0 &&
        uvo_aq_set_port_params(hw.port_info, engine.vsi_num, 1, true, false, nullptr, nullptr) != UVO_SUCCESS) {
        KelDebugPrint(MASK_VSI, "ERROR: uvo_aq_set_port_params failed.\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoCleanupVsi(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr || context->hw.port_info == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uvo_hw& hw = context->hw;
    const KEL_STATUS status =
        ConfigureDefaultVsi(hw, false, "ERROR: uvo_cfg_dflt_vsi for TX failed while deinitializing Vsi.\n",
                            "ERROR: uvo_cfg_dflt_vsi RX failed while deinitializing Vsi.\n",
                            "ERROR: uvo_cfg_dflt_vsi failed while deinitializing Vsi.\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (uvo_rm_vsi_lan_cfg(hw.port_info, MAIN_VSI_HANDLE) != UVO_SUCCESS) {
        KelDebugPrint(MASK_VSI, "ERROR: uvo_rm_vsi_lan_cfg failed while deinitializing Vsi.\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    uvo_clear_vsi_q_ctx(&hw, MAIN_VSI_HANDLE);
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoSetPxeMode(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_VSI, "Cannot disable PXE mode - Handle is invalid");
        return KEL_INVALID_PARAMETER;
    }
    if (Enable) {
        KelDebugPrint(MASK_VSI, "Cannot enable PXE mode - Feature not supported");
        return KEL_STATUS_NOT_SUPPORTED_IN_MODE;
    }
    const KEL_STATUS status = _KelUvoWriteRegister(Handle, UVO_REG_PXE_MODE, 1);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_VSI, "Cannot disable PXE mode - Write error %s", KelGetStatusDescription(status));
    }
    return status;
}

KEL_STATUS _KelUvoSetDefaultLinkSettings(KEL_ADAPTER_HANDLE Handle, KEL_LINK_SETTINGS* Settings)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr || Settings == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Settings = KEL_LINK_SETTINGS{};
    Settings->Size = sizeof(KEL_LINK_SETTINGS);
    Settings->AutoNegEnabled = 1;
    Settings->AutoNegAdvertisedFlowControl = 0;
    Settings->ForcedSpeedDuplex = 0x80;
    Settings->LinkOption = 1;
    if (context->hw.slow_polling != 0) {
        Settings->AutoNegAdvertisedSpeedDuplex = 0x20;
    } else {
        uint32_t speeds = 0;
        KelGetLinkCapabilities(Handle, &speeds);
        Settings->AutoNegAdvertisedSpeedDuplex = speeds;
        Settings->ForcedSpeedDuplex = speeds;
    }
    KelDebugPrint(MASK_LINK, "_KelUvoSetDefaultLinkSettings - link settings:\n");
    KelDebugPrint(MASK_LINK, " AutoNegEnabled               = %d\n", Settings->AutoNegEnabled);
    KelDebugPrint(MASK_LINK, " AutoNegAdvertisedSpeedDuplex = 0x%X\n", Settings->AutoNegAdvertisedSpeedDuplex);
    KelDebugPrint(MASK_LINK, " AutoNegAdvertisedFlowControl = %d\n", Settings->AutoNegAdvertisedFlowControl);
    KelDebugPrint(MASK_LINK, " ForcedSpeedDuplex            = 0x%X\n", Settings->ForcedSpeedDuplex);
    KelDebugPrint(MASK_LINK, " LoopbackMode                 = %d\n", Settings->LoopbackMode);
    return KEL_SUCCESS;
}
