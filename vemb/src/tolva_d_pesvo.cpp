// The newest module-3 model's own tests: the NVM checksum validation under Tools-ACI
// ownership, the flash security fuse, and the responder and time-to-link tests that mask
// the firmware's link events while they run.
#include <cstdint>

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_aci_caps.h"
#include "adapters/module3/tolva_aci_nvm.h"
#include "adapters/module3/tolva_aci_phy.h"
#include "adapters/module3/tolva_aci_tools.h"
#include "adapters/module3/tolva_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash_i.h"
#include "vemb/src/tolva_d.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembresponder.h"
#include "vemb/src/vembscript.h"
#include "vemb/src/vembtests.h"

namespace {

constexpr uint32_t MASK_ENTRY = 0x10000;
constexpr uint32_t MASK_NODE = 0x940000;
constexpr uint32_t MASK_SECURITY = 0x980000;
constexpr uint32_t MASK_FLASH = 0x80000;
constexpr uint32_t MASK_RESPONDER = 0x2000;
constexpr uint32_t MASK_TEST_FAILURE = 0x900000;
constexpr uint32_t FUSE_FLASH_SECURITY = 0x1001;
// Bit 1 is the one bit left clear: 0xFFFD is 1111 1111 1111 1101. The two tests that write this
// mask write 0 afterwards to undo it.
constexpr uint16_t LINK_EVENTS_MASKED = 0xFFFD;
// Stands for a failed flash acquisition in the EEPROM test, so a caller can tell a checksum that
// was never checked from one that was checked and found wrong.
constexpr KEL_STATUS STATUS_NOT_SET = 0xC86A0008;

// Folds every nonzero driver error into one status, so the number itself survives only in the
// debug print. Expects the caller to hold the Tools ACI and the flash already; it acquires and
// releases nothing itself.
KEL_STATUS ValidateChecksum(tolva_hw* Hardware)
{
    const int32_t error = tolva_nvm_validate_checksum(Hardware);
    if (error != 0) {
        KelDebugPrintWithLocation(MASK_NODE, "_VembPesvoTestEeprom", __LINE__, "Checksum validation failed. Error: %d.\n",
                                  error);
        return VEMB_STATUS_EEPROM_TEST_FAILED;
    }
    return KEL_SUCCESS;
}

// Returns the driver's raw code, where 0 is success, not a KEL_STATUS. Each caller turns it into
// its own status, and must not compare it with the KEL values.
int32_t SetEventMask(tolva_hw* Hardware, uint16_t Mask)
{
    return tolva_aci_set_event_mask(Hardware, Hardware->bus.lan_id, Mask);
}

}  // namespace

// Two locks nest here: the Tools ACI outside, the flash inside. They are given back in reverse
// order, and once the Tools ACI is held every path runs down to the single release at the end.
KEL_STATUS _VembPesvoTestEeprom(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        KelDebugPrint(MASK_NODE, "Invalid node.\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_NODE, "Invalid handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // Nothing is held when this fails, so a direct return is right here; further down it would
    // leak the Tools ACI.
    if (_KelTolvaAcquireToolsAci(handle) != KEL_SUCCESS) {
        KelDebugPrintWithLocation(MASK_NODE, "_VembPesvoTestEeprom", __LINE__, "Cannot aquire Tools ACI.\n");
        return VEMB_STATUS_EEPROM_TEST_FAILED;
    }
    KEL_STATUS result = KEL_SUCCESS;
    // A nonzero FlashOwned means that the flash is already held for this adapter. The checksum
    // then runs without acquiring, and also without releasing, since a release here would take the
    // flash away from whoever holds it.
    if (context->FlashOwned != 0) {
        result = ValidateChecksum(&context->Hardware);
    } else if (KelAcquireFlashOwnership(handle, false) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to acquire flash ownership\n");
        result = STATUS_NOT_SET;
    } else {
        // The result is stored before the release, so giving the flash back cannot change what the
        // test reports.
        result = ValidateChecksum(&context->Hardware);
        KelReleaseFlashOwnership(handle);
        KelDebugPrint(MASK_FLASH, "Releasing FLASH ownership\n");
    }
    _KelTolvaReleaseToolsAci(handle);
    return result;
}

// The fuse picks the criterion. With the fuse set, the firmware version query has to succeed; with
// it clear, the NVM mode decides.
KEL_STATUS _VembPesvoTestFlashSecurity(VEMB_ADAPTER_NODE* Node)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Node == nullptr) {
        KelDebugPrint(MASK_SECURITY, "ERROR: Invalid node.\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    tolva_hw* hw = _VembTolvaHardware(Node);
    if (hw == nullptr) {
        KelDebugPrint(MASK_SECURITY, "ERROR: Invalid handle.\n");
        return KEL_INVALID_PARAMETER;
    }
    if (_KelTolvaAcquireToolsAci(handle) != KEL_SUCCESS) {
        KelDebugPrintWithLocation(MASK_SECURITY, __func__, __LINE__, "ERROR: Cannot aquire Tools ACI.\n");
        return VEMB_STATUS_FLASH_SECURITY_FAILED;
    }
    uint32_t value = 0;
    // Only this byte is evaluated. The 32-bit value is there because the read call takes a pointer
    // for it.
    uint8_t fuse = 0;
    KEL_STATUS result = KEL_SUCCESS;
    // From here on failures go into result instead of returning, because the Tools ACI has to be
    // released below.
    if (KelReadFuseBits(handle, FUSE_FLASH_SECURITY, &value, &fuse, 1) != KEL_SUCCESS) {
        KelDebugPrint(MASK_SECURITY, "ERROR: Cannot read fuse value\n");
        result = VEMB_STATUS_FLASH_SECURITY_FAILED;
    } else if (fuse != 0) {
        result = tolva_aci_get_fw_ver(hw) != 0 ? VEMB_STATUS_FLASH_SECURITY_FAILED : KEL_SUCCESS;
    } else {
        const uint32_t mode = KelGetNvmMode(handle);
        // Mode 0 passes and mode 3 counts as not supported; any other value, 1 or 2 for instance,
        // fails the test.
        result = mode == 0 ? KEL_SUCCESS : mode == 3 ? VEMB_STATUS_NOT_SUPPORTED : VEMB_STATUS_FLASH_SECURITY_FAILED;
    }
    _KelTolvaReleaseToolsAci(handle);
    return result;
}

KEL_STATUS _VembPesvoTestResponder(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t,
                                   uint32_t* Stop)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    tolva_hw* hw = _VembTolvaHardware(Node);
    if (Node == nullptr || hw == nullptr) {
        KelDebugPrint(MASK_RESPONDER, "Invalid node.\n");
        return KEL_INVALID_PARAMETER;
    }
    _VembStartAdapterForTest(Node, Parameters, nullptr, 1);
    if (SetEventMask(hw, LINK_EVENTS_MASKED) != 0) {
        KelDebugPrint(MASK_RESPONDER, "Could not set event mask.\n");
        return KEL_INVALID_PARAMETER;
    }
    // The result is held while the mask is cleared and the adapter stopped, so both steps run
    // whatever the responder returned.
    const KEL_STATUS result = _VembServeResponderCommands(Node, Parameters, Stop);
    // A failure to clear the mask is only logged and the responder's result stands. The
    // time-to-link test treats the same failure as an error.
    if (SetEventMask(hw, 0) != 0) {
        KelDebugPrint(MASK_RESPONDER, "Could not clean set event mask.\n");
    }
    KelStopAdapter(Node->AdapterHandle);
    return result;
}

// All arguments are checked before the event mask is touched, so a rejected call leaves the
// adapter's events as they were.
KEL_STATUS _VembPesvoTestTimeToLink(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t Argument,
                                    uint32_t* Milliseconds)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Node == nullptr) {
        KelDebugPrint(MASK_TEST_FAILURE, "ERROR: Invalid node.\n");
        return KEL_INVALID_PARAMETER;
    }
    if (!KelIsAdapterHandleValid(Node->AdapterHandle)) {
        KelDebugPrint(MASK_TEST_FAILURE, "ERROR: Invalid handle.\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Milliseconds == nullptr) {
        KelDebugPrint(MASK_TEST_FAILURE, "ERROR: TimeToLink is NULL.\n");
        return KEL_INVALID_PARAMETER;
    }
    tolva_hw* hw = _VembTolvaHardware(Node);
    if (hw == nullptr) {
        KelDebugPrint(MASK_TEST_FAILURE, "ERROR: HW pointer is NULL\n");
        return KEL_INVALID_PARAMETER;
    }
    // When the mask cannot be set no measurement is made, and the caller's Milliseconds is left
    // unwritten.
    if (const int32_t status = SetEventMask(hw, LINK_EVENTS_MASKED); status != 0) {
        KelDebugPrint(MASK_TEST_FAILURE, "ERROR: Could not set event mask (SC %d).\n", status);
        return VEMB_STATUS_HW_CONFIGURATION;
    }
    *Milliseconds = static_cast<uint32_t>(_VembGenericTestTimeToLink(Node, LinkSettings, Argument));
    // The measured time stays with the caller even when the events stay masked.
    if (const int32_t status = SetEventMask(hw, 0); status != 0) {
        KelDebugPrint(MASK_TEST_FAILURE, "ERROR: Could not clean set event mask (SC %d).\n", status);
        return VEMB_STATUS_HW_CONFIGURATION;
    }
    return KEL_SUCCESS;
}
