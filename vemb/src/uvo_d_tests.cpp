// Module 7's own diagnostic tests that move no frames: the NVM checksum, the register
// test, the MSI interrupt raised by software, and the time-to-link and responder tests
// that keep the firmware's link events masked while they run.
#include <array>

#include "adapters/module7/uvo_i_device.h"
#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_nvm.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/pci_i.h"
#include "kel/src/strings.h"
#include "vemb/src/uvo_d.h"
#include "vemb/src/uvo_d_internal.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembresponder.h"
#include "vemb/src/vembsupport.h"

using namespace uvod;

namespace {

// Checks one adapter node by reading registers, validating the NVM and watching the link, and
// reports the outcome as a KEL_STATUS. The five externally visible functions validate their input
// and manage the surroundings of a test, while the helpers in the unnamed namespace do the single
// hardware steps. What a test changes is put back afterwards: the register test rewrites the value
// found on entry, the interrupt test restores the MSI configuration, and the two link tests clear
// the event mask after their run. Queue and flash ownership taken for the checksum are released in
// reverse order of acquisition.
constexpr uint32_t MaskEeprom = 0x940000;
constexpr uint32_t MaskRegisterFail = 0xB00000;
constexpr uint32_t MaskRegisterPass = 0x200000;

// The register test's rows, in test order. The names stay in the table; messages print a
// fixed text in their place.
constexpr std::array<VEMB_UVO_REGISTER_ROW, 5> RegisterRows = {{
    {"PRTGEN_STATUS", 0xB8100, true, 0x1, 0x1, 0},
    {"PFPCI_STATUS1", 0x9DA00, true, 0x1, 0x1, 0},
    {"GLPCI_VENDORID", 0x9DEC8, true, 0xFFFF, 0x8086, 0},
    {"PRTMAC_HSEC_CTL_RX_ENABLE", 0x1E30E0, true, 0x1, 0x1, 0},
    {"PFGEN_STATE", 0x88000, false, 0xF, 0x0, 0xF},
}};
constexpr const char* PrivateName = "<PRIVATE-NAME>";
constexpr uint32_t HsecRxEnableOffset = 0x1E30E0;  // not present on the newest MAC
constexpr uint64_t MacWithoutHsecRx = 0x70003;

constexpr uint32_t PfintDynCtl0 = 0x160000;
constexpr uint32_t PfintIcr0 = 0x16CA00;
constexpr uint32_t IcrCauseSoftware = 1u << 0;  // with bit 1 the cause the test set itself
constexpr uint32_t IcrInterruptFired = 1u << 31;
// Written as the message data of the MSI test. No code here looks for the value in memory, because
// the verdict comes from the interrupt registers alone.
constexpr uint32_t MsiTestData = 0xBEEF;
constexpr uint32_t LinkWaitTries = 30;
constexpr uint16_t UnknownMedia = 0xFFFF;

// Sixteen set bits without bit 1: 0xFFFF & ~0x0002 = 0xFFFD. The tests send a mask of 0 to undo
// it.
constexpr uint16_t LinkEventsButBit1 = 0xFFFD;

// The order of the operands matters: && stops at the first false one, so the handle is not fetched
// through a null node and the magic check is not given a null handle.
bool HandleValid(VEMB_ADAPTER_NODE* Node)
{
    return Node != nullptr && Node->AdapterHandle != nullptr &&
           _KelIsAdapterMagicValid(Node->AdapterHandle, __FILE__, __LINE__);
}

// One register row; false when it failed. Messages carry the fixed name.
bool TestRow(KEL_ADAPTER_HANDLE Handle, const VEMB_UVO_REGISTER_ROW& Row)
{
    uint32_t entry = 0;
    // The value on entry serves two purposes: a read-only row is judged by it, and a writable row
    // gets it back at the end. Nothing has been written yet, so a failed read can return at once.
    KEL_STATUS status = _KelUvoReadMacRegister32(Handle, Row.Offset, &entry);
    if (status != KEL_SUCCESS) {
        KelDebugPrintWithLocation(MaskRegisterFail, __func__, __LINE__, "Cannot read register '%s' (0x%08X): %s\n",
                                  PrivateName, Row.Offset, KelGetStatusDescription(status));
        return false;
    }
    if (Row.ReadOnly) {
        // Expected must lie inside Mask, because the other bits are cleared before the comparison.
        // In the GLPCI_VENDORID row an entry of 0x12348086 gives 0x12348086 & 0xFFFF = 0x8086 and
        // passes, whatever the upper half holds.
        const bool pass = (entry & Row.Mask) == Row.Expected;
        KelDebugPrintWithLocation(pass ? MaskRegisterPass : MaskRegisterFail, __func__, __LINE__,
                                  "Result of test of register '%s' (0x%08X): %s - READ: 0x%08X - EXPECTED: 0x%08X\n",
                                  PrivateName, Row.Offset, pass ? "OK" : "FAILED", entry, Row.Expected);
        return pass;
    }
    // From here on a failure is recorded in pass instead of being returned, since an early return
    // would leave the test pattern in the register.
    bool pass = true;
    uint32_t written = 0;
    // The pattern replaces the whole register and is not merged with the entry value. For
    // PFGEN_STATE, 0x0000000F is written, so bits 4 to 31 are written as 0 until the restore
    // below.
    status = _KelUvoWriteMacRegister32(Handle, Row.Offset, Row.WriteValue);
    if (status != KEL_SUCCESS) {
        KelDebugPrintWithLocation(MaskRegisterFail, __func__, __LINE__, "Cannot write register '%s' (0x%08X): %s\n",
                                  PrivateName, Row.Offset, KelGetStatusDescription(status));
        pass = false;
    } else if ((status = _KelUvoReadMacRegister32(Handle, Row.Offset, &written)) != KEL_SUCCESS) {
        KelDebugPrintWithLocation(MaskRegisterFail, __func__, __LINE__,
                                  "Cannot read register '%s' (0x%08X) after write: %s\n", PrivateName, Row.Offset,
                                  KelGetStatusDescription(status));
        pass = false;
    }
    // The value on entry goes back whatever the write did.
    const KEL_STATUS restored = _KelUvoWriteMacRegister32(Handle, Row.Offset, entry);
    // A register that could not be put back fails the row even if the pattern itself was stored
    // correctly.
    if (restored != KEL_SUCCESS) {
        KelDebugPrintWithLocation(MaskRegisterFail, __func__, __LINE__,
                                  "Cannot restore value 0x%08X of register '%s' (0x%08X): %s\n", entry, PrivateName,
                                  Row.Offset, KelGetStatusDescription(restored));
        pass = false;
    }
    // The read-back is judged only after the write, the second read and the restore have
    // succeeded. Otherwise written may still hold its initial 0, and the cause has been printed
    // already.
    if (!pass) {
        return false;
    }
    // A writable row is judged against WriteValue; Expected is merely printed. With mask and
    // pattern both 0xF, a read-back of 0x1F passes (0x1F & 0xF = 0xF) and 0x17 fails (0x7).
    pass = (written & Row.Mask) == Row.WriteValue;
    KelDebugPrintWithLocation(pass ? MaskRegisterPass : MaskRegisterFail, __func__, __LINE__,
                              "Result of test of register '%s' (0x%08X): %s - READ ON ENTRY: 0x%08X / EXPECTED: "
                              "0x%08X / WRITE: 0x%08X / WRITTEN: 0x%08X\n",
                              PrivateName, Row.Offset, pass ? "OK" : "FAILED", entry, Row.Expected, Row.WriteValue,
                              written);
    return pass;
}

// Reading also serves to clear the causes: the interrupt test calls this twice and drops the
// result to get rid of old ones, and RaiseAndJudge checks that a second read finds them gone. The
// read status is not passed on, and a read that stores nothing yields 0, meaning no cause.
uint32_t ReadIcr(KEL_ADAPTER_HANDLE Handle)
{
    uint32_t value = 0;
    _KelUvoReadMacRegister32(Handle, PfintIcr0, &value);
    return value;
}

// Waits for link after the reset unless the media is unknown; false when the state
// cannot be read.
bool WaitForLink(KEL_ADAPTER_HANDLE Handle)
{
    KEL_LINK_STATE state{};
    state.Size = sizeof(state);
    if (KelGetLinkState(Handle, &state) != KEL_SUCCESS) {
        KelDebugPrint(MaskDiag, "ERROR: Failed to get link state in Interrupt test.\n");
        return false;
    }
    // The first query is made for the media type. With unknown media there is no point in waiting
    // for link, so the test goes on at once.
    if (state.MediaType == UnknownMedia) {
        return true;
    }
    // Each round queries first and sleeps afterwards, so a link that is already up costs no delay.
    // The worst case is 30 delays of 1000 ms, about 30 seconds, plus the time of the queries.
    for (uint32_t attempt = 1; attempt <= LinkWaitTries; attempt++) {
        KelDebugPrint(MaskDiag, "Retry #%d out of %d\n", attempt, LinkWaitTries);
        if (KelGetLinkState(Handle, &state) != KEL_SUCCESS) {
            KelDebugPrint(MaskDiag, "ERROR: Failed to get link state after adapter reset in Interrupt test.\n");
            return false;
        }
        if (state.LinkEstablished != 0) {
            KelDebugPrint(MaskDiag, "Link established after link reset in Interrupt test.\n");
            return true;
        }
        KelDelayMilliseconds(1000);
    }
    KelDebugPrint(MaskDiag, "Link was not established after adapter reset in Interrupt test. The test may fail if "
                            "the link goes up during test.\n");
    // A missing link does not stop the test. It is a risk only because a link that comes up later
    // can add a cause bit, which RaiseAndJudge refuses.
    return true;
}

// The software interrupt through MSI: the test's verdict.
KEL_STATUS RaiseAndJudge(KEL_ADAPTER_HANDLE Handle)
{
    // The second write adds bit 2 to the first value (1 | 4 = 5). By the time of the read,
    // hardware must have brought the register back to 0; any remaining bit fails the test.
    _KelUvoWriteMacRegister32(Handle, PfintDynCtl0, 1);
    KelDelayMilliseconds(10);
    _KelUvoWriteMacRegister32(Handle, PfintDynCtl0, 5);
    KelDelayMilliseconds(10);
    uint32_t control = 0;
    _KelUvoReadMacRegister32(Handle, PfintDynCtl0, &control);
    if (control != 0) {
        KelDebugPrint(MaskDiagFail,
                      "MSI Interrupt Test: Failed. PFINT_DYN_CTL0 register should be cleared by HW.\n");
        return VEMB_STATUS_INTERRUPT_TEST_FAILED;
    }
    // The causes are read once and the three checks work on this copy, since reading is expected
    // to clear the register. 0x80000001 leaves others = 0x80000000 and passes. 0x80000005 leaves
    // 0x80000004 and fails on bit 2. 0x00000001 has no foreign cause but fails the last check for
    // want of bit 31. Bit 1 is dropped from others and has no say.
    const uint32_t cause = ReadIcr(Handle);
    const uint32_t others = cause & ~3u;
    if ((cause & IcrCauseSoftware) == 0) {
        KelDebugPrint(MaskDiagFail, "MSI Interrupt Test: Failed. No interrupt was fired.\n");
        return VEMB_STATUS_INTERRUPT_TEST_FAILED;
    }
    if ((others & ~IcrInterruptFired) != 0) {
        KelDebugPrint(MaskDiagFail,
                      "MSI Interrupt Test: Failed. There is interrupt which should not be fired, interrupt flags: "
                      "0x%X.\n",
                      others);
        return VEMB_STATUS_INTERRUPT_TEST_FAILED;
    }
    if ((others & IcrInterruptFired) == 0) {
        KelDebugPrint(MaskDiagFail, "MSI Interrupt Test: Failed. Unknown interrupt cause.\n");
        return VEMB_STATUS_INTERRUPT_TEST_FAILED;
    }
    // A second read shows whether the first one cleared the register. Bits 0 and 1 are masked out,
    // so they may still be set without failing the test.
    if ((ReadIcr(Handle) & ~3u) != 0) {
        KelDebugPrint(MaskDiagFail,
                      "MSI Interrupt Test: Failed. PFINT_ICR0 register should be cleared after read.\n");
        return VEMB_STATUS_INTERRUPT_TEST_FAILED;
    }
    return KEL_SUCCESS;
}

// Masks (or unmasks) the firmware's link events of the node's port; false when refused.
bool SetLinkEventMask(VEMB_ADAPTER_NODE* Node, uint16_t Mask)
{
    uvo_module_context* context = ContextOf(Node);
    if (context == nullptr) {
        return false;
    }
    // The port number is the PF number narrowed to eight bits, which is the width the admin
    // command takes here.
    const uint8_t port = static_cast<uint8_t>(_KelUvoGetPfNumber(Node->AdapterHandle));
    return uvo_aq_set_event_mask(&context->hw, port, Mask, nullptr) == UVO_SUCCESS;
}

}  // namespace

// ---- NVM checksum ----

KEL_STATUS _VembUvoTestEeprom(VEMB_ADAPTER_NODE* Node)
{
    if (!HandleValid(Node)) {
        KelDebugPrintWithLocation(MaskEeprom, __func__, __LINE__, "Adapter handle is not valid: %p, %p\n",
                                  static_cast<void*>(Node),
                                  Node != nullptr ? static_cast<void*>(Node->AdapterHandle) : nullptr);
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    // The Tools queue is taken before the NVM is touched and given back at the single exit below.
    // For that reason the later steps store their outcome in result instead of returning.
    if (_KelUvoAcquireToolsAq(handle) != KEL_SUCCESS) {
        KelDebugPrintWithLocation(MaskEeprom, __func__, __LINE__, "Cannot aquire Tools Q.\n");
        return VEMB_STATUS_EEPROM_TEST_FAILED;
    }
    uvo_module_context* context = ContextOf(Node);
    // Two outcomes are kept apart: result holds KEL codes, validation holds the shared code's own.
    // When flash ownership is refused, validation stays at UVO_SUCCESS, and the check further down
    // leaves StatusStatusNotSet in place instead of reporting a checksum failure.
    KEL_STATUS result = KEL_SUCCESS;
    int validation = UVO_SUCCESS;
    if (context->module.nvm_owned != 0) {
        // Ownership another caller holds stays as it is.
        validation = uvo_nvm_validate_checksum(&context->hw);
    } else if (KelAcquireFlashOwnership(handle, false) != KEL_SUCCESS) {
        KelDebugPrint(MaskFlash, "ERROR: Failed to acquire flash ownership\n");
        result = StatusStatusNotSet;
    } else {
        validation = uvo_nvm_validate_checksum(&context->hw);
        // Ownership goes back right after the validation and before its outcome is looked at, so a
        // bad checksum does not keep the flash locked.
        KelReleaseFlashOwnership(handle);
        KelDebugPrint(MaskFlash, "Releasing FLASH ownership\n");
    }
    if (result == KEL_SUCCESS && validation != UVO_SUCCESS) {
        KelDebugPrintWithLocation(MaskEeprom, __func__, __LINE__, "Checksum validation failed. Error: %s.\n",
                                  _KelUvoStatusToString(validation));
        result = VEMB_STATUS_EEPROM_TEST_FAILED;
    }
    _KelUvoReleaseToolsAq(handle);
    return result;
}

// ---- registers ----

KEL_STATUS _VembUvoTestAdapterRegisters(VEMB_ADAPTER_NODE* Node, uint32_t* LastRegisterTested, uint32_t*)
{
    if (Node == nullptr) {
        KelDebugPrintWithLocation(MaskRegisterFail, __func__, __LINE__, "Adapter node is NULL\n");
        return KEL_INVALID_PARAMETER;
    }
    if (!HandleValid(Node)) {
        KelDebugPrintWithLocation(MaskRegisterFail, __func__, __LINE__, "Adapter handle is not valid: %p\n",
                                  static_cast<void*>(Node->AdapterHandle));
        return KEL_INVALID_PARAMETER;
    }
    if (LastRegisterTested == nullptr) {
        KelDebugPrintWithLocation(MaskRegisterFail, __func__, __LINE__, "LastRegisterTested cannot be NULL!\n");
        return KEL_INVALID_PARAMETER;
    }
    const uint64_t macType = KelGetMacType(Node->AdapterHandle);
    if (macType == 0) {
        KelDebugPrintWithLocation(MaskRegisterFail, __func__, __LINE__, "Kel MAC type invalid!\n");
        return KEL_INVALID_PARAMETER;
    }
    // A failing row does not end the walk: every row is tested and printed.
    KEL_STATUS result = KEL_SUCCESS;
    for (const VEMB_UVO_REGISTER_ROW& row : RegisterRows) {
        // On this MAC the row is skipped, not failed. The skip comes before the offset is stored,
        // so the caller does not see a skipped register as tested.
        if (row.Offset == HsecRxEnableOffset && macType == MacWithoutHsecRx) {
            continue;
        }
        *LastRegisterTested = row.Offset;
        if (!TestRow(Node->AdapterHandle, row)) {
            result = VEMB_STATUS_REGISTER_TEST_FAILED;
        }
    }
    // Full success replaces the offset with 0xFFFFFFFF. After a failure the caller gets the last
    // row walked, not the one that failed: if 0xB8100 fails, the walk still ends at 0x88000 and
    // that offset is returned.
    if (result == KEL_SUCCESS) {
        *LastRegisterTested = 0xFFFFFFFF;
    }
    return result;
}

// ---- MSI interrupt ----

KEL_STATUS _VembUvoTestAdapterInterrupt(VEMB_ADAPTER_NODE* Node)
{
    KelDebugPrint(MaskTrace, "Entering %s", __func__);
    if (Node == nullptr) {
        KelDebugPrint(MaskDiag, "ERROR: Invalid parameter.\n");
        KelDebugPrint(MaskTrace, "Exiting %s with status %X\n", __func__, VEMB_STATUS_INTERRUPT_TEST_FAILED);
        return VEMB_STATUS_INTERRUPT_TEST_FAILED;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    // The verdict starts as failed and only RaiseAndJudge can change it, so an unreadable link
    // state and a missing MSI page both end in the failure status.
    KEL_STATUS result = VEMB_STATUS_INTERRUPT_TEST_FAILED;
    ReadIcr(handle);
    KelDebugPrint(MaskDiag, "Resetting Adapter to put into known state.\n");
    KelResetAdapter(handle);
    if (WaitForLink(handle)) {
        // Causes collected during the reset and the wait for link are cleared here. Left in place,
        // they could appear among the other cause bits and fail the judgement.
        ReadIcr(handle);
        VembPrepareInterruptTest(Node);
        VEMB_INTERRUPT_TEST_CONTEXT& test = Node->InterruptTest;
        if (test.MsiPage == nullptr) {
            KelDebugPrint(MaskDiag, "MSI test is unsupported.\n");
        } else {
            uint32_t savedMsi = 0;
            uint32_t savedMsix = 0;
            _VembSwitchMsiMode(Node, 1, 1, &savedMsi, &savedMsix);
            // Configuration space is addressed by 32-bit word. A capability at byte 0x50 gives
            // 0x50 / 4 + 1 = 0x15, which is byte 0x54, the low message address. The next two words
            // are the high address and the message data of a 64-bit MSI capability.
            const uint32_t first = test.MsiCapabilityOffset / 4 + 1;
            std::array<uint32_t, 3> saved{};
            const std::array<uint32_t, 3> message = {static_cast<uint32_t>(test.MsiPagePhysical),
                                                     static_cast<uint32_t>(test.MsiPagePhysical >> 32), MsiTestData};
            for (uint32_t i = 0; i < saved.size(); i++) {
                // Each word is saved before it is replaced, so the loop below can restore the
                // message exactly as it was.
                KelReadPciConfig32(Node->Location, first + i, &saved[i]);
                KelWritePciConfig32(Node->Location, first + i, message[i]);
            }
            result = RaiseAndJudge(handle);
            // The interrupt register is quieted first, then the MSI mode and the message words go
            // back. This must be finished before _VembFreeInterruptTest, or the device would still
            // hold the address of a freed page.
            _KelUvoWriteMacRegister32(handle, PfintDynCtl0, 0);
            KelDelayMilliseconds(10);
            _VembSwitchMsiMode(Node, 1, 0, &savedMsi, &savedMsix);
            for (uint32_t i = 0; i < saved.size(); i++) {
                KelWritePciConfig32(Node->Location, first + i, saved[i]);
            }
        }
    }
    // Paths past the null check meet here, including the one where the link state could not be
    // read and no page was prepared.
    _VembFreeInterruptTest(Node);
    KelStopAdapter(handle);
    KelDebugPrint(MaskTrace, "Exiting %s with status %X\n", __func__, result);
    return result;
}

// ---- time to link and responder ----

KEL_STATUS _VembUvoTestTimeToLink(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t Timeout,
                                  uint32_t* Milliseconds)
{
    KelDebugPrint(MaskTrace, "Entering %s", __func__);
    // The mask has to be in place before the measurement starts. If it is refused, the link is not
    // measured and Milliseconds keeps its old content.
    if (!SetLinkEventMask(Node, LinkEventsButBit1)) {
        KelDebugPrint(MaskLink, "Could not set event mask.\n");
        return KEL_INVALID_PARAMETER;
    }
    // The signed result is handed out as unsigned, so a value of -1 would arrive as 0xFFFFFFFF.
    // The function returns KEL_SUCCESS whatever the time is, which means the caller has to judge
    // the link by Milliseconds.
    const int32_t time = _VembGenericTestTimeToLink(Node, LinkSettings, Timeout);
    if (Milliseconds != nullptr) {
        *Milliseconds = static_cast<uint32_t>(time);
    }
    if (!SetLinkEventMask(Node, 0)) {
        KelDebugPrint(MaskLink, "Could not set event mask. - CLEANUP \n");
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembUvoTestResponder(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t,
                                 uint32_t* Stop)
{
    KelDebugPrint(MaskTrace, "Entering %s", __func__);
    if (Node == nullptr) {
        KelDebugPrint(MaskLink, "Invalid node.\n");
        return KEL_INVALID_PARAMETER;
    }
    _VembStartAdapterForTest(Node, Parameters, nullptr, 1);
    if (!SetLinkEventMask(Node, LinkEventsButBit1)) {
        KelDebugPrint(MaskLink, "Could not set event mask.\n");
        return KEL_INVALID_PARAMETER;
    }
    // The status of the command loop is kept until after the mask is cleared, so trouble with the
    // cleanup is logged but does not replace it.
    const KEL_STATUS result = _VembServeResponderCommands(Node, Parameters, Stop);
    if (!SetLinkEventMask(Node, 0)) {
        KelDebugPrint(MaskLink, "Could not clean set masks. \n");
    }
    return result;
}
