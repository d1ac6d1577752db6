// Module 0's diagnostic family set-up.
#include "adapters/module0/gemrix_d.h"

#include "adapters/module0/gemrix_d_support.h"
#include "adapters/module0/gemrix_phy.h"
#include "kel/src/kelapi.h"

namespace {

constexpr uint32_t InitTransmitReceive = 0x80000000;

// The PHY, power, thermal, manageability and offload-hook slots of the node.
void SetupPhyPowerAndCableSlots(VEMB_ADAPTER_NODE* Node, uint32_t Mac, bool CopperUnderBit31)
{
    VEMB_FAMILY_FUNCTIONS& slots = Node->FamilyFunctions;
    const uint32_t phy = gemrixdiag::PhyType(Node);
    if (phy == gemra_phy_jv || ((phy == gemra_phy_wosk_2 || phy == gemra_phy_wosk_3) && CopperUnderBit31)) {
        slots.VembTestPhyPowerDown = _VembGemrixTestPhyPowerDown;
        slots.VembTestLinkDisconnect = _VembGemrixTestLinkDisconnect;
    }
    if (Mac == KEL_GEMRIX_MAC_KAVRO || Mac == KEL_GEMRIX_MAC_KAVSI) {
        slots.VembTestTemperatureAlarms = _VembGemrixTestOverheatingAlarms;
    }
    if (Mac == KEL_GEMRIX_MAC_JESKO) {
        slots.VembTestEee = _VembJeskoTestEee;
    }
    if (Mac == KEL_GEMRIX_MAC_JARKO || Mac == KEL_GEMRIX_MAC_JESKO) {
        slots.VembTestDmac = _VembGemrixTestDmac;
    }
    slots.VembTestFirmwareInterface = _VembGemrixTestFirmwareInterface;
    slots.VembTestOzv = _VembGemrixTestOzv;
    slots.VembGetOzvStatus = _VembGemrixGetOzvStatus;
    if (Mac >= 50) {
        slots.VembRunFamilyExtraTest = _VembGemrixTestCircuitBreaker;
    }
    slots.VembFuncReceiveAndCheckIpChecksum = _VembGemrixReceiveAndCheckIpChecksum;
    slots.VembFuncIovMailbox = _VembGemrixTestIovMailbox;
    if (Mac > KEL_GEMRIX_MAC_FESPO_VF) {
        slots.VembFuncCheckSctpCrc = _VembGemrixCheckSctpCrc;
    }
    if (Mac == KEL_GEMRIX_MAC_FETRU || Mac == KEL_GEMRIX_MAC_KAVRO) {
        slots.VembFuncSetupTupleFilters = _VembGemrixSetupTupleFilters;
    }
}

}  // namespace

KEL_STATUS _VembGemrixSetupFamilyFunctions(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t mac = gemrixdiag::MacType(Node);
    bool copperUnderBit31 = false;
    if ((Node->InitFlags & InitTransmitReceive) != 0) {
        _KelGemrixEnsurePhyInitialized(Node->AdapterHandle);
        copperUnderBit31 = KelGetMediaType(Node->AdapterHandle) == 0;
    }
    SetupPhyPowerAndCableSlots(Node, mac, copperUnderBit31);
    return KEL_SUCCESS;
}
