// Module 5's shaping of what the port's main VSI accepts for diagnostic traffic: the
// station address, the promiscuous modes, the VLAN filter set (a range of VLANs or one
// port VLAN the hardware inserts and strips), the storing of bad packets, and the
// adapter's default link settings.
#include <cstring>

#include "adapters/module5/qorv_filters.h"
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_link.h"
#include "adapters/module5/qorv_txrx.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t MASK_ENTRY = KEL_DEBUG_SDK_FUNCTION;
constexpr uint32_t MASK_FILTER = 0x18;
constexpr uint32_t MASK_VSI = 0x800000;
constexpr uint32_t MASK_VSI_SETUP = 0x800800;
constexpr uint32_t MASK_LINK = 0x2000;
constexpr uint32_t MASK_SWITCH = 0x1000;
constexpr uint8_t PHY_ABILITY_AUTONEG = 0x10;  // abilities byte: autonegotiation enabled

constexpr uint32_t REG_STORE_BAD_PACKETS = 0x00256BE0;
constexpr uint32_t STORE_BAD_PACKETS_ON = 0x80000000;
constexpr uint32_t STORE_BAD_PACKETS_CLEARED = 0x1FF;

constexpr uint32_t PROMISC_UNICAST = 0x1;
constexpr uint32_t PROMISC_MULTICAST = 0x2;
constexpr uint32_t PROMISC_BROADCAST = 0x4;

constexpr uint16_t MACVLAN_PERFECT = 0x1;
constexpr uint16_t MACVLAN_PERFECT_ANY_VLAN = 0x5;
constexpr uint32_t FILTERED_VLANS = 127;
constexpr uint32_t VLAN_FILTER_LIMIT = 128;  // VLANs at or above it are never filtered here
constexpr uint32_t FILTER_BUFFER_SIZE = 2048;
static_assert(FILTERED_VLANS * sizeof(qorv_aqc_macvlan_element) <= FILTER_BUFFER_SIZE);

void Put16(uint8_t* Bytes, size_t At, uint16_t Value) { std::memcpy(Bytes + At, &Value, sizeof(Value)); }

// The n filter elements {address, VLAN first + k, perfect match}.
void FillVlanFilters(qorv_aqc_macvlan_element* List, const uint8_t* Mac, uint16_t First, uint32_t Count)
{
    std::memset(List, 0, Count * sizeof(qorv_aqc_macvlan_element));
    for (uint32_t k = 0; k < Count; k++) {
        std::memcpy(List[k].mac_addr, Mac, 6);
        List[k].vlan_tag = static_cast<uint16_t>(First + k);
        List[k].flags = MACVLAN_PERFECT;
    }
}

// Writes the main VSI's context back; the message names the step that failed.
KEL_STATUS UpdateMainVsi(qorv_module_context& C, const char* Function, const char* Failure, uint32_t Mask)
{
    const qorv_status sc = qorv_aq_update_vsi_params(&C.hw, &C.module.main_vsi, nullptr);
    if (sc != QORV_STATUS_SUCCESS) {
        KelDebugPrint(Mask, Failure, Function, sc);
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS ReadMainVsi(qorv_module_context& C, const char* Function)
{
    C.module.main_vsi.seid = C.module.main_vsi_seid;
    const qorv_status sc = qorv_aq_get_vsi_params(&C.hw, &C.module.main_vsi, nullptr);
    if (sc != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_VSI, "%s: Error - failed to read VSI configuration (SC %d)\n", Function, sc);
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelQorvSetMacAddress(KEL_ADAPTER_HANDLE Handle, uint32_t, uint8_t* MacAddress)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_aqc_macvlan_element element{};
    std::memcpy(element.mac_addr, MacAddress, 6);
    element.flags = MACVLAN_PERFECT_ANY_VLAN;
    return qorv_aq_add_macvlan(&context->hw, context->module.main_vsi_seid, &element, 1, nullptr) == QORV_STATUS_SUCCESS
               ? KEL_SUCCESS
               : KEL_STATUS_QORV_AQ_FAILED;
}

KEL_STATUS _KelQorvReadAdapterMacAddress(KEL_ADAPTER_HANDLE Handle, uint8_t* MacAddress)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    QorvToolsAqHold tools(Handle);
    const KEL_STATUS status = tools.Take();
    if (status != KEL_SUCCESS) {
        return status;
    }
    return qorv_get_port_mac_addr(&context->hw, MacAddress) == QORV_STATUS_SUCCESS ? KEL_SUCCESS
                                                                                   : KEL_STATUS_QORV_AQ_FAILED;
}

KEL_STATUS _KelQorvSetPromiscueousMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    QorvToolsAqHold tools(Handle);
    if (const KEL_STATUS status = tools.Take(); status != KEL_SUCCESS) {
        return status;
    }
    qorv_hw& hw = context->hw;
    const uint16_t seid = context->module.main_vsi_seid;
    context->module.promiscuous_mode = QORV_PROMISCUOUS_UNKNOWN;
    if (qorv_aq_set_vsi_broadcast(&hw, seid, (Mode & PROMISC_BROADCAST) != 0, nullptr) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_FILTER, "_KelQorvSetPromiscueousMode: Failed to set/remove broadcast filters");
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    if (qorv_aq_set_vsi_unicast_promiscuous(&hw, seid, (Mode & PROMISC_UNICAST) != 0, nullptr, false) !=
        QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_FILTER, "_KelQorvSetPromiscueousMode: Failed to set/remove unicast filters");
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    if (qorv_aq_set_vsi_multicast_promiscuous(&hw, seid, (Mode & PROMISC_MULTICAST) != 0, nullptr) !=
        QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_FILTER, "_KelQorvSetPromiscueousMode: Failed to set/remove multicast filters");
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    context->module.promiscuous_mode =
        static_cast<uint8_t>(Mode & (PROMISC_UNICAST | PROMISC_MULTICAST | PROMISC_BROADCAST));
    return KEL_SUCCESS;
}

uint32_t _KelQorvGetStartingPromiscuousMode(KEL_ADAPTER_HANDLE Handle)
{
    return Handle != nullptr && (Handle->InitFlags & QORV_INIT_LINK_RESET) != 0
               ? PROMISC_UNICAST | PROMISC_MULTICAST | PROMISC_BROADCAST
               : QORV_PROMISCUOUS_FIRMWARE_DEFAULT;
}

KEL_STATUS _KelQorvRestorePromiscuousMode(KEL_ADAPTER_HANDLE Handle)
{
    const qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t starting = _KelQorvGetStartingPromiscuousMode(Handle);
    return context->module.promiscuous_mode == starting ? KEL_SUCCESS : KelSetPromiscuousMode(Handle, starting);
}

KEL_STATUS _KelQorvSetStoreBadPackets(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, REG_STORE_BAD_PACKETS, &value);
    value = Enable ? (value & ~STORE_BAD_PACKETS_CLEARED) | STORE_BAD_PACKETS_ON : value & ~STORE_BAD_PACKETS_ON;
    KelWriteMacRegister32(Handle, REG_STORE_BAD_PACKETS, value);
    return KEL_SUCCESS;
}

bool _KelQorvIsVlanFilterEnabled(KEL_ADAPTER_HANDLE Handle, uint32_t VlanId)
{
    const qorv_module_context* context = _KelQorvGetContext(Handle);
    return context != nullptr && VlanId < VLAN_FILTER_LIMIT && context->module.vlan_filtering_on != 0;
}

KEL_STATUS _KelQorvSetupVlanFiltering(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    return _KelQorvSetupVlanFilteringEx(Handle, Enable, false, 1);
}

KEL_STATUS _KelQorvSetupVlanFilteringEx(KEL_ADAPTER_HANDLE Handle, bool Enable, bool PortVlan, uint16_t Vlan)
{
    KelDebugPrint(MASK_ENTRY, "Entering: %s\n", __func__);
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_module_state& module = context->module;
    KelSetRxDescriptorType(Handle, 1);
    // One hold of the Tools queue (in that mode) for all of the change's commands.
    QorvToolsAqHold tools(Handle);
    KEL_STATUS status = tools.Take();
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint8_t mac[6] = {};
    status = KelReadAdapterMacAddress(Handle, mac);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint32_t count = PortVlan ? 1 : FILTERED_VLANS;
    if (module.vlan_filtering_on == 0 && !Enable) {
        return KEL_SUCCESS;
    }
    uint8_t buffer[FILTER_BUFFER_SIZE] = {};
    auto* list = reinterpret_cast<qorv_aqc_macvlan_element*>(buffer);
    KEL_STATUS result = KEL_SUCCESS;
    if (module.vlan_filtering_on != 0) {
        FillVlanFilters(list, mac, Vlan, count);
        const qorv_status removed = qorv_aq_remove_macvlan(&context->hw, module.main_vsi_seid, list,
                                                           static_cast<uint16_t>(count), nullptr);
        if (PortVlan && !Enable) {
            // Port-VLAN filtering goes off only once the VSI takes the change.
            status = ReadMainVsi(*context, __func__);
            if (status != KEL_SUCCESS) {
                return status;
            }
            module.main_vsi.info[QORV_VSI_PVLAN_FLAGS] = QORV_VSI_PVLAN_ALL;
            Put16(module.main_vsi.info, QORV_VSI_VALID_SECTIONS, QORV_VSI_SECTIONS_SWITCH_VLAN);
            status = UpdateMainVsi(*context, __func__, "%s: Error - failed to setup VSI loopback (SC %d)\n",
                                   MASK_VSI_SETUP);
            if (status == KEL_SUCCESS) {
                module.vlan_filtering_on = 0;
            }
            return status;
        }
        module.vlan_filtering_on = 0;
        if (removed != QORV_STATUS_SUCCESS) {
            KelDebugPrint(MASK_FILTER, "Unable to disable VLAN tagging\n");
            if (!Enable) {
                return KEL_STATUS_QORV_AQ_FAILED;
            }
            result = KEL_STATUS_QORV_AQ_FAILED;  // the enable still runs
        } else if (!Enable) {
            return KEL_SUCCESS;
        }
    }
    module.main_vsi.seid = module.main_vsi_seid;
    uint8_t* info = module.main_vsi.info;
    Put16(info, QORV_VSI_VALID_SECTIONS, QORV_VSI_SECTIONS_ALL);
    if (PortVlan) {
        info[QORV_VSI_PVLAN_FLAGS] = QORV_VSI_PVLAN_PORT;
        Put16(info, QORV_VSI_PVID, Vlan);
        info[QORV_VSI_SECURITY_FLAGS] &= static_cast<uint8_t>(~QORV_VSI_SECURITY_VLAN_CHECKS);
    } else {
        info[QORV_VSI_PVLAN_FLAGS] = QORV_VSI_PVLAN_ALL;
        info[QORV_VSI_SECURITY_FLAGS] |= QORV_VSI_SECURITY_VLAN_CHECKS;
    }
    status = UpdateMainVsi(*context, __func__, "%s: Error - failed to setup VSI loopback (SC %d)\n", MASK_VSI_SETUP);
    if (status != KEL_SUCCESS) {
        return status;
    }
    FillVlanFilters(list, mac, Vlan, count);
    if (qorv_aq_add_macvlan(&context->hw, module.main_vsi_seid, list, static_cast<uint16_t>(count), nullptr) !=
        QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_FILTER, "Unable to enable VLAN tagging\n");
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    module.vlan_filtering_on = 1;
    return result;
}

KEL_STATUS _KelQorvChangeVlanTag(KEL_ADAPTER_HANDLE Handle, uint16_t Vlan)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    QorvToolsAqHold tools(Handle);
    KEL_STATUS status = tools.Take();
    if (status != KEL_SUCCESS) {
        return status;
    }
    status = ReadMainVsi(*context, __func__);
    if (status != KEL_SUCCESS) {
        return status;
    }
    Put16(context->module.main_vsi.info, QORV_VSI_VALID_SECTIONS, QORV_VSI_SECTIONS_SWITCH_VLAN);
    Put16(context->module.main_vsi.info, QORV_VSI_PVID, Vlan);
    return UpdateMainVsi(*context, __func__, "%s: Error - failed to setup VSI configuration (SC %d)\n", MASK_VSI);
}

void _KelQorvRemoveMacSaDaFilter(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_SWITCH, "Entering %s\n", __func__);
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return;
    }
    if (_KelQorvGetSwitchConfiguration(Handle) != KEL_SUCCESS) {
        KelDebugPrint(MASK_SWITCH, "ERROR: can't read switch configuration\n");
        return;
    }
    qorv_aqc_macvlan_element element{};
    if (KelReadAdapterMacAddress(Handle, element.mac_addr) != KEL_SUCCESS) {
        KelDebugPrint(MASK_SWITCH, "ERROR: can't read MAC address from device\n");
        return;
    }
    element.flags = MACVLAN_PERFECT;
    if (qorv_aq_remove_macvlan(&context->hw, context->module.main_vsi_seid, &element, 1, nullptr) !=
        QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_SWITCH, "ERROR: can't remove MAC/VLAN filter\n");
    }
}

KEL_STATUS _KelQorvSetDefaultLinkSettings(KEL_ADAPTER_HANDLE Handle, KEL_LINK_SETTINGS* Settings)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr || Settings == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    *Settings = KEL_LINK_SETTINGS{};
    Settings->Size = sizeof(KEL_LINK_SETTINGS);
    Settings->AutoNegEnabled = 1;
    Settings->AutoNegAdvertisedFlowControl = 0;
    Settings->ForcedSpeedDuplex = 0x80;
    Settings->LinkOption = 1;
    Settings->LinkOptionValue2 = Handle->DeviceID == 0x158A || Handle->DeviceID == 0x158B ? 10 : 1;
    KEL_STATUS result = KEL_SUCCESS;
    if (context->hw.is_fpga != 0) {
        Settings->AutoNegAdvertisedSpeedDuplex = 0x20;
    } else {
        uint32_t capabilities = 0;
        KelGetLinkCapabilities(Handle, &capabilities);
        Settings->AutoNegAdvertisedSpeedDuplex = capabilities;
        Settings->ForcedSpeedDuplex = capabilities;
        qorv_aq_phy_abilities abilities{};
        const qorv_status sc = qorv_aq_get_phy_capabilities(&context->hw, false, true, &abilities, nullptr);
        if (sc != QORV_STATUS_SUCCESS) {
            KelDebugPrint(MASK_LINK, "ERROR: Cannot get PHY abilities - AQ cmd failed 0x%X\n", sc);
            result = KEL_STATUS_QORV_AQ_FAILED;
        } else if ((abilities.abilities & PHY_ABILITY_AUTONEG) == 0) {
            Settings->AutoNegEnabled = 0;
        }
    }
    KelDebugPrint(MASK_LINK, "_KelQorvSetDefaultLinkSettings - link settings:\n");
    KelDebugPrint(MASK_LINK, " AutoNegEnabled               = %d\n", Settings->AutoNegEnabled);
    KelDebugPrint(MASK_LINK, " AutoNegAdvertisedFlowControl = 0x%X\n", Settings->AutoNegAdvertisedFlowControl);
    KelDebugPrint(MASK_LINK, " AutoNegAdvertisedSpeedDuplex = 0x%X\n", Settings->AutoNegAdvertisedSpeedDuplex);
    KelDebugPrint(MASK_LINK, " ForcedSpeedDuplex            = 0x%X\n", Settings->ForcedSpeedDuplex);
    KelDebugPrint(MASK_LINK, " LoopbackMode                 = 0x%X\n", Settings->LoopbackMode);
    KelDebugPrint(MASK_LINK, " FecMode                      = 0x%X\n", Settings->LinkOptionValue2);
    return result;
}
