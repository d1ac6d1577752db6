// Module 7's netlist topology handles: the get-topology-handle command, the per-device
// rules for ID EEPROM handles (a mezzanine's is found by scanning for the ID its PHY
// handle names), external-PHY discovery at initialisation, the PHY ID, and the part-0x31
// PHY's reset and EEPROM arbitration over its registers.
#include "adapters/module7/uvo_topology.h"

#include <algorithm>
#include <array>

#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_flash.h"
#include "adapters/module7/uvo_fw_services.h"
#include "adapters/module7/uvo_link.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/strings.h"

namespace {

constexpr uint32_t MASK_TOPOLOGY = KEL_DEBUG_FLASH_ACCESS;

constexpr uint8_t MEZZANINE_ID_EEPROM = 8;  // node type 8, context 0
constexpr uint8_t PORT_PHY_TYPE = 0;
constexpr uint8_t PORT_PHY_CONTEXT = 2;
constexpr uint16_t HANDLE_SEARCH_BY_SCAN = 1u << 9;
constexpr uint32_t MEZZANINE_SCANS = 5;
constexpr uint32_t DISCOVERY_INDICES = 20;

// Devices whose ID EEPROM may sit on a mezzanine.
struct DEVICE_RANGE {
    uint16_t First;
    uint16_t Last;
};
constexpr std::array<DEVICE_RANGE, 3> MEZZANINE_DEVICES = {{{0x124C, 0x124F}, {0x188A, 0x188F}, {0x151D, 0x151D}}};

// Registers of the part-0x31 PHY (device 31).
constexpr uint32_t QLEN_DEVICE = 31;
constexpr uint32_t QLEN_CONTROL = 0xF404;
constexpr uint32_t QLEN_ARBITRATION = 0xF418;
constexpr uint16_t QLEN_ARBITRATION_SOFTWARE = 0x1;
constexpr uint16_t QLEN_PREPARE_FIRST = 0x3000;
constexpr uint16_t QLEN_PREPARE_SECOND = 0x2000;
constexpr uint32_t QLEN_ARBITRATION_WAIT_MS = 200;
constexpr uint32_t QLEN_PREPARE_WAIT_MS = 50;
constexpr uint32_t QLEN_RESET_ALL = 15;

constexpr uint32_t PHY_ID_DEVICE = 1;
constexpr uint32_t PHY_ID_HIGH = 2;
constexpr uint32_t PHY_ID_LOW = 3;

bool IsMezzanineDevice(uint16_t DeviceId)
{
    return std::any_of(MEZZANINE_DEVICES.begin(), MEZZANINE_DEVICES.end(), [DeviceId](const DEVICE_RANGE& Range) {
        return DeviceId >= Range.First && DeviceId <= Range.Last;
    });
}

// One lookup; the handle and part number of the reply.
KEL_STATUS Lookup(uvo_hw& Hw, uint8_t Port, uint8_t Type, uint8_t Context, uint8_t Index, uint16_t* NodeHandle,
                  uint8_t* PartNumber)
{
    uvo_aq_desc desc{};
    const KEL_STATUS status = _KelUvoSendGetTopologyHandleCommand(&Hw, &desc, Port, Type, Context, Index);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_TOPOLOGY, "ERROR: Failed to acquire topology handle - error code 0x%x\n", status);
        return KEL_STATUS_UVO_TOPOLOGY_NOT_FOUND;
    }
    *NodeHandle = uvo_desc_get16(&desc, 20);
    *PartNumber = uvo_desc_get8(&desc, 22);
    return KEL_SUCCESS;
}

// The ID EEPROM of the port's mezzanine: named by the port's PHY handle, found by scan.
KEL_STATUS FindMezzanineEeprom(uvo_hw& Hw, uvo_ext_phy_state& Phy, uint8_t Port, uint8_t* PartNumber)
{
    uint16_t phyHandle = 0;
    uint8_t part = 0;
    KEL_STATUS status = Lookup(Hw, Port, PORT_PHY_TYPE, PORT_PHY_CONTEXT, 0, &phyHandle, &part);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_TOPOLOGY, "ERROR: Failed to obtain PHY handle for port %u\n", Port);
        return status;
    }
    if ((phyHandle & HANDLE_SEARCH_BY_SCAN) == 0) {
        Phy.id_eeprom_handle = phyHandle;
        *PartNumber = part;
        KelDebugPrint(MASK_TOPOLOGY, "EEPROM ID handle=0x%X node part number=0x%X, Status=0x%X\n", phyHandle, part,
                      status);
        return KEL_SUCCESS;
    }
    const uint32_t id = (phyHandle >> 6) & 0x7;
    for (uint32_t scan = 0; scan < MEZZANINE_SCANS; scan++) {
        uint16_t handle = 0;
        status = Lookup(Hw, Port, MEZZANINE_ID_EEPROM, 0, static_cast<uint8_t>(scan), &handle, &part);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_TOPOLOGY,
                          "ERROR: Failed to obtain ID EEPROM handle for mezzanine index %d error code 0x%X\n",
                          static_cast<int>(scan), status);
            break;
        }
        const uint32_t found = (handle >> 6) & 0x7;
        KelDebugPrint(MASK_TOPOLOGY, "ScanIndex=%d, ScanIdReturned=0x%X IdReturned=0x%X\n", static_cast<int>(scan),
                      found, id);
        if (found == id) {
            KelDebugPrint(MASK_TOPOLOGY, "ID for the mezzanine found\n");
            KelDebugPrint(MASK_TOPOLOGY, "Port %u Mezzanine %u EEPROM ID handle=0x%X node part number=0x%X\n", Port,
                          id, handle, part);
            Phy.id_eeprom_handle = handle;
            *PartNumber = part;
            return KEL_SUCCESS;
        }
        status = KEL_STATUS_UVO_TOPOLOGY_NOT_FOUND;
    }
    KelDebugPrint(MASK_TOPOLOGY, "Port %u Mezzanine %u EEPROM ID not found, Status=0x%X\n", Port, id, status);
    return KEL_STATUS_UVO_TOPOLOGY_NOT_FOUND;
}

KEL_STATUS QlenWrite(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t Value)
{
    return KelWritePhyRegister16Ex(Handle, QLEN_DEVICE, Register, Value);
}

}  // namespace

KEL_STATUS _KelUvoSendGetTopologyHandleCommand(uvo_hw* Hw, uvo_aq_desc* Descriptor, uint8_t PortNumber,
                                               uint8_t NodeType, uint8_t Context, uint8_t ScanIndex)
{
    KelDebugPrint(MASK_TOPOLOGY, "Entering %s PortNumber=%u NodeType=%u Context=%u ScanIndex=%u\n", __func__,
                  PortNumber, NodeType, Context, ScanIndex);
    if (Hw == nullptr || Descriptor == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uvo_fill_dflt_direct_desc(Descriptor, uvo_aqc_opc_get_link_topo);
    *uvo_desc_byte(Descriptor, 16) = PortNumber;
    *uvo_desc_byte(Descriptor, 17) = 1;
    *uvo_desc_byte(Descriptor, 18) = static_cast<uint8_t>((NodeType & 0xF) | ((Context & 0xF) << 4));
    *uvo_desc_byte(Descriptor, 19) = ScanIndex;
    KEL_STATUS status = KEL_SUCCESS;
    const int result = uvo_aq_send_cmd(Hw, Descriptor, nullptr, 0, nullptr);
    if (result != UVO_SUCCESS) {
        KelDebugPrint(MASK_TOPOLOGY, "ERROR: AQ command failed with error %X\n", static_cast<unsigned>(result));
        status = KEL_STATUS_UVO_AQ_FAILED;
    }
    KelDebugPrint(MASK_TOPOLOGY, "Exiting %s with status: %s\n", __func__, KelGetStatusDescription(status));
    return status;
}

KEL_STATUS _KelUvoGetTopologyHandle(KEL_ADAPTER_HANDLE Handle, uint8_t NodeTypeContext, uint8_t Index,
                                    uint8_t PortNumber, bool IdEeprom, uint8_t* PartNumber)
{
    KelDebugPrint(MASK_TOPOLOGY, "Entering %s NodeTypeContext = %u Index = %u PortNumber = %u EEPROMID = %s\n",
                  __func__, NodeTypeContext, Index, PortNumber, IdEeprom ? "TRUE" : "FALSE");
    if (PartNumber == nullptr) {
        KelDebugPrint(MASK_TOPOLOGY, "ERROR: NodePartNumber is NULL\n");
        return KEL_INVALID_PARAMETER;
    }
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_TOPOLOGY, "ERROR: Handle is invalid\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_TOPOLOGY, "ERROR: HW pointer is NULL\n");
        return KEL_INVALID_PARAMETER;
    }
    uvo_hw& hw = context->hw;
    uvo_ext_phy_state& phy = context->module.ext_phy;
    const uint8_t type = NodeTypeContext & 0xF;
    const uint8_t nodeContext = NodeTypeContext >> 4;
    KEL_STATUS status = KEL_SUCCESS;
    uint16_t handle = 0;
    uint8_t part = 0;
    if (IdEeprom && IsMezzanineDevice(hw.device_id) && NodeTypeContext == MEZZANINE_ID_EEPROM) {
        status = FindMezzanineEeprom(hw, phy, PortNumber, &part);
    } else {
        status = Lookup(hw, PortNumber, type, nodeContext, Index, &handle, &part);
        if (status == KEL_SUCCESS && IdEeprom) {
            phy.id_eeprom_handle = handle;
            KelDebugPrint(MASK_TOPOLOGY, "EEPROM ID handle=0x%X\n", handle);
        } else if (status == KEL_SUCCESS) {
            phy.phy_node_handle = handle;
            phy.phy_node_index = Index;
            phy.phy_node_port = PortNumber;
            KelDebugPrint(MASK_TOPOLOGY, "EEPROM ID handle=0x%X Device=0x%X\n", phy.id_eeprom_handle, Index);
        }
    }
    if (status == KEL_SUCCESS) {
        *PartNumber = part;
    }
    KelDebugPrint(MASK_TOPOLOGY, "Exiting %s NodePartNumber=0x%X Status=0x%08X (%s)\n", __func__, *PartNumber, status,
                  KelGetStatusDescription(status));
    return status;
}

KEL_STATUS _KelUvoDiscoverPhyHandle(KEL_ADAPTER_HANDLE Handle, uint8_t PartNumber, uint8_t NodeTypeContext,
                                    bool IdEeprom)
{
    KelDebugPrint(MASK_TOPOLOGY, "Entering %s NodePartNumber=%u NodeTypeContext=%u EEPROMID=%s\n", __func__,
                  PartNumber, NodeTypeContext, IdEeprom ? "TRUE" : "FALSE");
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_TOPOLOGY, "ERROR: Handle is invalid\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_TOPOLOGY, "ERROR: HW pointer is NULL\n");
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_TOPOLOGY, "ERROR: Could not acquire Tools Q \n");
        return status;
    }
    status = KelAcquirePhyInterface(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_TOPOLOGY, "Error during acquiring PHY Flash ownership.\n");
        return status;
    }
    status = KEL_STATUS_UVO_TOPOLOGY_NOT_FOUND;
    for (uint32_t index = 0; index < DISCOVERY_INDICES; index++) {
        uint8_t part = 0;
        const KEL_STATUS found = _KelUvoGetTopologyHandle(Handle, NodeTypeContext, static_cast<uint8_t>(index),
                                                          context->hw.pf_id, IdEeprom, &part);
        if (found != KEL_SUCCESS) {
            KelDebugPrint(MASK_TOPOLOGY, "Error %x during discovering PHY handle %x \n", found, PartNumber);
            status = found;
            break;
        }
        if (part == PartNumber) {
            KelDebugPrint(MASK_TOPOLOGY, "Link topology was found for Node Part Number %x \n", PartNumber);
            if (!IdEeprom) {
                context->module.phy_node_part_number = part;
            }
            status = KEL_SUCCESS;
            break;
        }
    }
    KelReleasePhyInterface(Handle);
    frame.Close();
    KelDebugPrint(MASK_TOPOLOGY, "Releasing Tools Q\n");
    KelDebugPrint(MASK_TOPOLOGY, "Exiting %s Status=0x%08X (%s)\n", __func__, status, KelGetStatusDescription(status));
    return status;
}

KEL_STATUS _KelUvoGetPhyId(KEL_ADAPTER_HANDLE Handle, uint32_t* PhyId)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (PhyId == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t& cached = context->module.ext_phy.phy_id;
    if (cached == 0 || cached == UVO_PHY_ID_UNREAD) {
        uint16_t high = 0;
        uint16_t low = 0;
        KEL_STATUS status = _KelUvoReadPhyRegister16Ex(Handle, PHY_ID_DEVICE, PHY_ID_HIGH, &high);
        if (status == KEL_SUCCESS) {
            status = _KelUvoReadPhyRegister16Ex(Handle, PHY_ID_DEVICE, PHY_ID_LOW, &low);
        }
        if (status != KEL_SUCCESS) {
            return status;
        }
        cached = (static_cast<uint32_t>(high) << 16) | low;
    }
    *PhyId = cached;
    KelDebugPrint(MASK_TOPOLOGY, "%s returns PHY ID = 0x%X\n", __func__, cached);
    return KEL_SUCCESS;
}

// ============================================================================ part-0x31 PHY

KEL_STATUS _KelUvoQlenResetPhyEx(KEL_ADAPTER_HANDLE Handle, uint32_t Flags)
{
    uint16_t value = 0;
    value |= (Flags & 0x1) != 0 ? 0x4000 : 0;
    value |= (Flags & 0x2) != 0 ? 0x8000 : 0;
    value |= (Flags & 0x4) != 0 ? 0x2000 : 0;
    if (value == 0) {
        return KEL_INVALID_PARAMETER;
    }
    return QlenWrite(Handle, QLEN_CONTROL, value);
}

KEL_STATUS _KelUvoQlenResetPhy(KEL_ADAPTER_HANDLE Handle) { return _KelUvoQlenResetPhyEx(Handle, QLEN_RESET_ALL); }

KEL_STATUS _KelUvoQlenPrepareEepromAccess(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_TOPOLOGY, "Entering: %s\n", __func__);
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_ext_phy_state& phy = context->module.ext_phy;
    KEL_STATUS status = KelAcquireFlashOwnership(Handle, true);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_TOPOLOGY, "ERROR: Failed to get NVM ownership (to arbitrate PHY flash access).\n");
        return status;
    }
    status = KelAcquirePhyInterface(Handle);
    const bool interfaceTaken = status == KEL_SUCCESS;
    if (!interfaceTaken) {
        KelDebugPrint(MASK_TOPOLOGY, "ERROR: Failed to turn off FW link management.\n");
    }
    uint16_t arbitration = 0;
    if (status == KEL_SUCCESS) {
        status = KelReadPhyRegister16Ex(Handle, QLEN_DEVICE, QLEN_ARBITRATION, &arbitration);
    }
    if (status == KEL_SUCCESS) {
        status = QlenWrite(Handle, QLEN_ARBITRATION, arbitration | QLEN_ARBITRATION_SOFTWARE);
    }
    if (status == KEL_SUCCESS) {
        KelDelayMilliseconds(QLEN_ARBITRATION_WAIT_MS);
        status = QlenWrite(Handle, QLEN_CONTROL, QLEN_PREPARE_FIRST);
    }
    if (status == KEL_SUCCESS) {
        KelDelayMilliseconds(QLEN_PREPARE_WAIT_MS);
        status = QlenWrite(Handle, QLEN_CONTROL, QLEN_PREPARE_SECOND);
    }
    if (status == KEL_SUCCESS) {
        phy.eeprom_arbitration = arbitration;
        phy.eeprom_access_prepared = 1;
    } else {
        if (interfaceTaken) {
            KelReleasePhyInterface(Handle);
        }
        KelReleaseFlashOwnership(Handle);
    }
    KelDebugPrint(MASK_TOPOLOGY, "Exiting: %s\n", __func__);
    return status;
}

KEL_STATUS _KelUvoQlenReleaseEepromAccess(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_TOPOLOGY, "Entering: %s\n", __func__);
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_ext_phy_state& phy = context->module.ext_phy;
    if (phy.eeprom_access_prepared == 0) {
        KelDebugPrint(MASK_TOPOLOGY, "Warning. Resources for QLEN EEPROM access are already released.\n");
        KelDebugPrint(MASK_TOPOLOGY, "Exiting: %s\n", __func__);
        return KEL_SUCCESS;
    }
    KEL_STATUS status = QlenWrite(Handle, QLEN_ARBITRATION, phy.eeprom_arbitration);
    KelDelayMilliseconds(QLEN_ARBITRATION_WAIT_MS);
    const KEL_STATUS control = QlenWrite(Handle, QLEN_CONTROL, 0);
    status = status != KEL_SUCCESS ? status : control;
    // The interface and the ownership go back whatever the PHY answered.
    const KEL_STATUS released = KelReleasePhyInterface(Handle);
    if (released != KEL_SUCCESS) {
        KelDebugPrint(MASK_TOPOLOGY, "ERROR: Failed to turn off FW link management.\n");
    }
    const KEL_STATUS owned = KelReleaseFlashOwnership(Handle);
    phy.eeprom_access_prepared = 0;
    KelDebugPrint(MASK_TOPOLOGY, "Exiting: %s\n", __func__);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return released != KEL_SUCCESS ? released : owned;
}
