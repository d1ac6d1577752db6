// Module 5's diagnostic family set-up and its node hooks.
#include "adapters/module5/qorv_d.h"

#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_i_link.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"

namespace {

constexpr uint32_t NPAR_ENABLED = 1;

// A partitioned port (NPAR enable 1) or one in Flex10 mode, by the function capabilities
// its module read; a node without a module-5 adapter is neither.
bool IsPartitionedOrFlex10(const VEMB_ADAPTER_NODE* Node)
{
    const qorv_module_context* context = _KelQorvGetContext(Node->AdapterHandle);
    if (context == nullptr) {
        return false;
    }
    const qorv_hw_capabilities& caps = context->hw.function_caps;
    return caps.npar_enable == NPAR_ENABLED || caps.flex10_enable != 0;
}

}  // namespace

KEL_STATUS _VembQorvSetupFamilyFunctions(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // The node hooks; the test slots are filled as the family's tests are built.
    Node->FamilyFunctions.VembFuncInitializeFamily = _VembQorvInitializeFamily;
    Node->FamilyFunctions.VembFuncSetPreferredLoopbackMode = _VembQorvSetPreferredLoopbackMode;
    // The virtual-function and RDMA tests.
    Node->FamilyFunctions.VembTestIov = _VembQorvTestIov;
    Node->FamilyFunctions.VembTestPreconfiguredPeBasic = _VembQorvPreconfiguredPeBasicTest;
    Node->FamilyFunctions.VembTestIwarpLoopback = [](VEMB_ADAPTER_NODE* N, uint32_t*) { return _VembQorvPreconfiguredIwarpLoopbackTest(N); };

    // The loopback, receive-check, filter, FIFO, temperature-alarm and cable slots.
    VEMB_FAMILY_FUNCTIONS& tests = Node->FamilyFunctions;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    tests.VembFuncLoopback = _VembQorvLoopback;
    tests.VembTestLoopback = _VembQorvTestLoopback;
    tests.VembTestPhyLoopback = _VembQorvTestPhyLoopback;
    if (handle != nullptr && _KelQorvIsDevice(handle, {0x158A, 0x158B, 0x15FF, 0x101F, 0x0DD2})) {
        tests.VembTestPcsPhyLoopback = _VembQorvTestPcsPhyLoopback;
    }
    tests.VembTestMacLoopback = _VembQorvTestMacLoopback;
    tests.VembTestSwitchLoopback = _VembQorvTestSwitchLoopback;
    tests.VembFuncTestTcvrLoopback = _VembQorvTestTcvrLoopback;
    tests.VembFuncPreconfiguredLoopback = _VembQorvTestPreconfiguredLoopback;
    tests.VembFuncPreconfiguredExtendedLoopback = _VembQorvTestPreconfiguredExtendedLoopback;
    tests.VembTestExternalLoopback = _VembQorvExternalLoopbackTest;
    tests.VembFuncReceiveAndCheckIpChecksum = _VembQorvReceiveAndCheckIpChecksum;
    tests.VembFuncCheckSctpCrc = _VembQorvCheckSctpCrc;
    tests.VembSetupCovluForTest = _VembQorvSetupCovluForTest;
    tests.VembTestPortVlan = _VembQorvTestPortVlan;
    tests.VembTestWakeUpFilterSupport = _VembQorvTestWakeUpFilters;
    tests.VembSetCloudFilters = _VembQorvConfigureFiltersForTunneledPackets;
    tests.VembClearCloudFilters = _VembQorvClearFiltersForTunneledPackets;
    if (handle != nullptr && _KelQorvIsDevice(handle, {0x158A, 0x158B})) {
        tests.VembTestFifo = _VembQorvTestFifo;
        tests.VembTestTemperatureAlarms = _VembQorvTestTemperatureAlarms;
    }
    if (handle != nullptr && _KelQorvIsDevice(handle, {0x1586, 0x1589})) {
        tests.VembGetCableQuality = _VembQorvGetCableQualityAq;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembQorvInitializeFamily(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Without memory the statistics tests report that they have no buffer.
    Node->HardwareStatsBuffer = KEL_ALLOCATE(VEMB_QORV_HW_STATS_SIZE);
    return KEL_SUCCESS;
}

KEL_STATUS _VembQorvSetPreferredLoopbackMode(VEMB_ADAPTER_NODE* Node, uint32_t)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const bool switchLoopback =
        KelGetMacType(Node->AdapterHandle) == VEMB_QORV_MAC_SWITCH_LOOPBACK || IsPartitionedOrFlex10(Node);
    Node->PreferredLoopbackMode = switchLoopback ? VEMB_LOOPBACK_SWITCH : VEMB_LOOPBACK_MAC;
    return KEL_SUCCESS;
}
