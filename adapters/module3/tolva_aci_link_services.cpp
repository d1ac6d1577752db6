// The newest module-3 model's link and PHY slots: link status and state, the connection
// type of the active PHY type (the connection-type table as data), the link services
// every generation shares taken under the Tools ACI, link-change events, PHY registers
// over MDIO with the PHY interface's ownership, the overheating check and the link-event
// mask of full initialisation. The FPGA platform's link counts as up.
#include "adapters/module3/tolva_aci_link_services.h"

#include <cstring>
#include <span>

#include "adapters/module3/tolva_aci.h"
#include "adapters/module3/tolva_aci_netlist.h"
#include "adapters/module3/tolva_aci_phy.h"
#include "adapters/module3/tolva_aci_tools.h"
#include "adapters/module3/tolva_link.h"
#include "adapters/module3/tolva_link_services.h"
#include "adapters/module3/tolva_loopback.h"
#include "adapters/module3/tolva_osdep.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelrecords.h"

namespace {

constexpr uint32_t MASK_LINK = 0x2000;
constexpr uint32_t MASK_CONNECTION_SET = 0x1000;
constexpr uint32_t MASK_PHY_READ = 0x80;
constexpr uint32_t MASK_PHY_WRITE = 0x100;
constexpr uint32_t MASK_FW = 0x80000;
constexpr uint32_t MEDIA_NONE = 0xFFFF;
constexpr uint32_t REG_EICR = 0x800;
constexpr uint32_t EICR_THERMAL = 1u << 23;
constexpr uint16_t OPC_LINK_STATUS_EVENT = 0x0607;
constexpr uint32_t EVENT_BYTES = 512;

// Connection types by the single phy_type_low value (or the bits of one type group).
struct PESVO_CONNECTION {
    uint32_t Id;
    const char* Name;
    uint64_t Bits;
};
constexpr PESVO_CONNECTION CONNECTIONS[] = {
    {2, "Copper", 0x109D},
    {3, "SGMII", 0x42},
    {13, "KX 1gb", 0x20},
    {62, "2500BASE-X", 0x100},
    {26, "2500BASE-KX", 0x200},
    {64, "Copper 5gb", 0x400},
    {63, "KR 5gb", 0x800},
    {16, "SFI 10gb Serial No Backplane AN", 0x2000},
    {35, "SR 10gb", 0x4000},
    {33, "LR 10gb", 0x8000},
    {17, "KR 10gb Serial No Backplane AN", 0x10000},
    {58, "AOC/ACC 10gb", 0x20000},
    {59, "C2C 10gb", 0x40000},
};

tolva_hw* HwOf(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    return context != nullptr ? &context->Hardware : nullptr;
}

// The connection type whose group holds exactly this one phy_type_low value.
const PESVO_CONNECTION* ConnectionOfType(uint64_t Low)
{
    if (Low == 0 || (Low & (Low - 1)) != 0) {
        return nullptr;
    }
    for (const PESVO_CONNECTION& row : CONNECTIONS) {
        if ((row.Bits & Low) != 0) {
            return &row;
        }
    }
    return nullptr;
}

uint32_t FlowControlOf(uint8_t AnInfo)
{
    const bool tx = (AnInfo & TOLVA_AN_PAUSE_TX) != 0;
    const bool rx = (AnInfo & TOLVA_AN_PAUSE_RX) != 0;
    return tx && rx ? 3 : tx ? 2 : rx ? 1 : 0;
}

void PrintLinkLines(const tolva_link_status& L)
{
    KelDebugPrint(MASK_LINK,
                  "\tphy_type_low: 0x%llx\n\tphy_type_high: 0x%llx\n\ttopo_media_conflict: 0x%hhx\n\tmax_frame_size: "
                  "0x%hx\n\tlink_speed: 0x%hx\n\treq_speeds: 0x%hx \n",
                  static_cast<unsigned long long>(L.phy_type_low), static_cast<unsigned long long>(L.phy_type_high),
                  L.topo_media_conflict, L.max_frame_size, L.link_speed, L.req_speeds);
    KelDebugPrint(MASK_LINK,
                  "\tlse_ena: 0x%hhx\n\tlink_info: 0x%hhx\n\tan_info: 0x%hhx\n\text_info: 0x%hhx\n\tfec_info: "
                  "0x%hhx\n\tpacing: 0x%hhx \n",
                  L.lse_ena, L.link_info, L.an_info, L.ext_info, L.fec_info, L.pacing);
}

// The link state of an adapter opened without init flags: the MAC's link register only.
KEL_STATUS RegisterLinkState(tolva_hw* hw, KEL_LINK_STATE* State)
{
    uint32_t speed = 0;
    bool up = false;
    if (tolva_check_mac_link_generic(hw, &speed, &up, false) != TOLVA_SUCCESS) {
        return KEL_STATUS_CANNOT_ACCESS_REGISTERS;
    }
    if (!up) {
        KelDebugPrint(MASK_LINK, "No Link according to bit 30 of LINKS register.\n");
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_LINK, "Bit 30 of LINKS register indicates that link is up.\n");
    State->LinkEstablished = 1;
    State->LinkStatus = 1;
    if (const char* message = _KelTolvaLinkSpeedMessage(speed)) {
        KelDebugPrint(MASK_LINK, "%s", message);
        State->LinkSpeedDuplex = speed;
    }
    return KEL_SUCCESS;
}

// Runs Work under the Tools ACI; Failed is the answer when the ACI cannot be taken.
template <typename Result, typename Work>
Result UnderToolsAci(KEL_ADAPTER_HANDLE Handle, Result Failed, Work&& Run)
{
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return Failed;
    }
    return Run();
}

}  // namespace

uint32_t _KelPesvoGetLinkStatus(KEL_ADAPTER_HANDLE Handle)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        KelDebugPrint(MASK_LINK, "Adapter handle is invalid\n");
        return 0;
    }
    bool up = false;
    const int32_t status = tolva_get_link_status(hw, &up);
    if (status != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_LINK, "Cannot read link from shared code: %d\n", status);
        return 0;
    }
    if (!up && hw->aci.no_phy_cfg != 0) {
        KelDebugPrint(MASK_LINK,
                      "Link not detected, but as FPGA has been detected, forcing link UP state as workaround\n");
        return 1;
    }
    return up ? 1 : 0;
}

KEL_STATUS _KelPesvoGetLinkState(KEL_ADAPTER_HANDLE Handle, KEL_LINK_STATE* LinkState)
{
    if (LinkState == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    std::memset(LinkState, 0, sizeof(*LinkState));
    LinkState->Size = sizeof(KEL_LINK_STATE);
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        KelDebugPrint(MASK_LINK, "Invalid adapter handle!\n");
        return KEL_INVALID_PARAMETER;
    }
    auto finish = [&](KEL_STATUS Status) {
        KelDebugPrint(MASK_LINK, "Link status: %s, speed: 0x%X, loopback: 0x%X\n",
                      LinkState->LinkEstablished != 0 ? "UP" : "DOWN", LinkState->LinkSpeedDuplex,
                      LinkState->LoopbackMode);
        return Status;
    };
    if (Handle->InitFlags == 0) {
        return finish(RegisterLinkState(hw, LinkState));
    }
    if (_KelPesvoIsRecoveryMode(Handle)) {
        KelDebugPrint(MASK_LINK, "Link state is not accessible in recovery mode.\n");
        return finish(KEL_SUCCESS);
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return finish(tools.Status());
    }
    hw->aci.link.get_link_info = 1;
    bool up = false;
    tolva_link_status link{};
    if (tolva_get_link_status(hw, &up) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_LINK, "Couldn't get link info.\n");
        return finish(KEL_STATUS_TOLVA_ACI_FAILED);
    }
    const bool media = (hw->aci.link.link_info.link_info & TOLVA_MEDIA_AVAILABLE) != 0;
    const uint32_t linked = _KelPesvoGetLinkStatus(Handle);
    if (tolva_aci_get_link_info(hw, true, &link) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_LINK, "Couldn't get link info.\n");
        return finish(KEL_STATUS_TOLVA_ACI_FAILED);
    }
    KelDebugPrint(MASK_LINK, "Current SC link status:\n");
    PrintLinkLines(link);
    LinkState->LinkEstablished = static_cast<uint8_t>(linked);
    LinkState->LinkStatus = media ? 1 : 0;
    LinkState->LinkSpeedDuplex = linked != 0 ? tolva_speed_of_link_code(link.link_speed) : 0;
    LinkState->MediaType = _KelTolvaGetMediaType(Handle);
    LinkState->FlowControl = FlowControlOf(link.an_info);
    uint32_t loopback = 0;
    _KelTolvaGetLoopbackMode(Handle, &loopback);
    LinkState->LoopbackMode = loopback;
    return finish(KEL_SUCCESS);
}

uint32_t _KelPesvoGetLinkMode(KEL_ADAPTER_HANDLE Handle)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return 0;
    }
    return UnderToolsAci<uint32_t>(Handle, 0, [&]() -> uint32_t {
        hw->aci.link.get_link_info = 1;
        tolva_link_status link{};
        if (tolva_aci_get_link_info(hw, true, &link) != TOLVA_SUCCESS) {
            KelDebugPrint(MASK_LINK, "Couldn't get link info.\n");
            return KelRegisterConnectionType(0, "Unknown");
        }
        PrintLinkLines(link);
        // Only a single active type names a connection; a group's other members do not.
        const PESVO_CONNECTION* row = ConnectionOfType(link.phy_type_low);
        return row != nullptr ? KelRegisterConnectionType(row->Id, row->Name) : KelRegisterConnectionType(0, "Unknown");
    });
}

KEL_STATUS _KelPesvoSetConnectionType(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint32_t*, const uint32_t*,
                                      KEL_ADAPTER_STRUCTURE*)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint64_t bits = 0;
    for (const PESVO_CONNECTION& row : CONNECTIONS) {
        if (row.Id == Type) {
            bits = row.Bits;
        }
    }
    tolva_aci_phy_caps caps{};
    if (tolva_aci_get_phy_caps(hw, false, TOLVA_REPORT_ACTIVE_CFG, &caps) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_CONNECTION_SET, "ERROR: Failed to get PHY capabilities\n");
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    tolva_aci_set_phy_cfg_data config{};
    tolva_copy_phy_caps_to_cfg(&caps, &config);
    config.caps |= TOLVA_PHY_CAPS_AUTO_LINK_UPDT;
    config.phy_type_low = bits;
    config.phy_type_high = 0;
    if (tolva_aci_set_phy_cfg(hw, &config) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_CONNECTION_SET, "ERROR: Failed to set PHY configuration\n");
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoGetSupportedConnectionTypes(KEL_ADAPTER_HANDLE Handle, uint32_t* Types, uint32_t* Count)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    *Count = 0;
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    tolva_aci_phy_caps caps{};
    if (tolva_aci_get_phy_caps(hw, false, TOLVA_REPORT_DFLT_CFG, &caps) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_LINK, "ERROR: Failed to get PHY capabilities\n");
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    for (const PESVO_CONNECTION& row : CONNECTIONS) {
        if ((row.Bits & caps.phy_type_low) != 0) {
            Types[(*Count)++] = KelRegisterConnectionType(row.Id, row.Name);
        }
    }
    return KEL_SUCCESS;
}

bool _KelPesvoHasLinkChanged(KEL_ADAPTER_HANDLE Handle)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return false;
    }
    if (hw->aci.use_tools_aci == 1) {
        KelDebugPrint(MASK_LINK, "Tool ACI is used: link status events are not available\n");
        return false;
    }
    if (hw->aci.no_phy_cfg != 0) {
        KelDebugPrint(MASK_LINK, "Adapter is an FPGA device: link status events are not available\n");
        return false;
    }
    uint8_t bytes[EVENT_BYTES];
    bool changed = false;
    for (bool pending = true; pending;) {
        tolva_aci_event event{};
        event.msg_buf = bytes;
        event.buf_len = EVENT_BYTES;
        if (tolva_aci_get_event(hw, &event, &pending) != TOLVA_SUCCESS) {
            break;
        }
        changed = changed || event.desc.opcode == OPC_LINK_STATUS_EVENT;
    }
    return changed;
}

uint32_t _KelPesvoGetMediaType(KEL_ADAPTER_HANDLE Handle)
{
    return UnderToolsAci<uint32_t>(Handle, MEDIA_NONE, [&] { return _KelTolvaGetMediaType(Handle); });
}

KEL_STATUS _KelPesvoGetSupportedPhyTypes(KEL_ADAPTER_HANDLE Handle, uint64_t* PhyTypes)
{
    if (PhyTypes == nullptr) {
        return 1;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    return tools.Status() != KEL_SUCCESS ? tools.Status() : _KelTolvaGetSupportedPhyTypes(Handle, PhyTypes);
}

KEL_STATUS _KelPesvoGetLinkCapabilities(KEL_ADAPTER_HANDLE Handle, uint32_t* SpeedDuplex)
{
    if (HwOf(Handle) == nullptr || SpeedDuplex == nullptr) {
        return 1;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    return tools.Status() != KEL_SUCCESS ? tools.Status() : _KelTolvaGetLinkCapabilities(Handle, SpeedDuplex);
}

KEL_STATUS _KelPesvoCheckOverheating(KEL_ADAPTER_HANDLE Handle, uint8_t* Overheated)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        KelDebugPrint(MASK_FW, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Overheated == nullptr) {
        KelDebugPrint(MASK_FW, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    const bool managed = (tolva_read_reg(hw, tolva_mval(hw, TOLVA_MVAL_FWSM)) & 1u) != 0;
    *Overheated = managed && (tolva_read_reg(hw, REG_EICR) & EICR_THERMAL) != 0 ? 1 : 0;
    return KEL_SUCCESS;
}

// ======================================================================== PHY registers

namespace {

// One MDIO access of the port's PHY, under the Tools ACI and the PHY interface.
template <typename Access>
KEL_STATUS PhyRegisterAccess(KEL_ADAPTER_HANDLE Handle, uint32_t Mask, const char* Failure, Access&& Run)
{
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        KelDebugPrint(Mask, "ERROR: Could not acquire Tools ACI\n");
        return tools.Status();
    }
    struct RELEASE_NOTE {
        uint32_t Mask;
        ~RELEASE_NOTE() { KelDebugPrint(Mask, "Releasing Tools ACI\n"); }
    } note{Mask};
    const KEL_STATUS owned = KelAcquirePhyInterface(Handle);
    if (owned != KEL_SUCCESS) {
        KelDebugPrint(Mask, "ERROR: Could not acquire PHY ownership\n");
        return owned;
    }
    tolva_hw* hw = HwOf(Handle);
    const int32_t status = Run(hw, tolva_topo_addr_phy(hw->bus.lan_id));
    KelReleasePhyInterface(Handle);
    if (status != TOLVA_SUCCESS) {
        KelDebugPrint(Mask, "%s", Failure);
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelPesvoReadPhyRegister16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t Device, uint32_t Register,
                                        uint16_t* Value)
{
    if (HwOf(Handle) == nullptr) {
        KelDebugPrint(MASK_PHY_READ, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Value == nullptr) {
        KelDebugPrint(MASK_PHY_READ, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    return PhyRegisterAccess(Handle, MASK_PHY_READ, "ERROR: Failed to read MDIO register\n",
                             [&](tolva_hw* hw, uint64_t Topology) {
                                 return tolva_aci_read_mdio(hw, Topology, static_cast<uint8_t>(Device), true,
                                                            static_cast<uint16_t>(Register), Value);
                             });
}

KEL_STATUS _KelPesvoReadPhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t* Value)
{
    return _KelPesvoReadPhyRegister16Ex(Handle, 0, Register, Value);
}

KEL_STATUS _KelPesvoWritePhyRegister16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t Device, uint32_t Register,
                                         uint16_t Value)
{
    if (HwOf(Handle) == nullptr) {
        KelDebugPrint(MASK_PHY_WRITE, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return PhyRegisterAccess(Handle, MASK_PHY_WRITE, "ERROR: Failed to write to MDIO register\n",
                             [&](tolva_hw* hw, uint64_t Topology) {
                                 return tolva_aci_write_mdio(hw, Topology, static_cast<uint8_t>(Device), true,
                                                             static_cast<uint16_t>(Register), Value);
                             });
}

KEL_STATUS _KelPesvoWritePhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t Value)
{
    return _KelPesvoWritePhyRegister16Ex(Handle, 0, Register, Value);
}

KEL_STATUS _KelPesvoSetPhyInterfaceOwnership(KEL_ADAPTER_HANDLE Handle, bool Second, bool Take)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const auto port = static_cast<uint8_t>(KelGetPortNumber(Handle));
    const uint8_t control = Take ? static_cast<uint8_t>(TOLVA_PHY_CTRL_TAKE | (Second ? TOLVA_PHY_CTRL_SECOND : 0)) : 0;
    // The adapter structure keeps no PHY selector here: the extra byte stays 0.
    return UnderToolsAci<KEL_STATUS>(Handle, KEL_STATUS_TOLVA_ACI_FAILED, [&] {
        return tolva_aci_set_port_phy_ctrl(hw, port, control, 0) == TOLVA_SUCCESS ? KEL_SUCCESS
                                                                                    : KEL_STATUS_TOLVA_ACI_FAILED;
    });
}

KEL_STATUS _KelPesvoAcquirePhyInterface(KEL_ADAPTER_HANDLE Handle)
{
    const KEL_STATUS status = _KelPesvoSetPhyInterfaceOwnership(Handle, false, true);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY_READ, "Error %x during acquiring Phy Interface\n", status);
    }
    return status;
}

KEL_STATUS _KelPesvoReleasePhyInterface(KEL_ADAPTER_HANDLE Handle)
{
    const KEL_STATUS status = _KelPesvoSetPhyInterfaceOwnership(Handle, false, false);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY_READ, "Error %x during releasing Phy Interface\n", status);
    }
    return status;
}

void _KelPesvoClearLinkEventMask(KEL_ADAPTER_STRUCTURE* Adapter)
{
    tolva_hw* hw = HwOf(Adapter);
    if (hw != nullptr && tolva_aci_set_event_mask(hw, hw->bus.lan_id, 0) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_LINK, "Cannot clear Link Status Event mask.\n");
    }
}
