// Module 5's interrupt tests: the software-raised interrupt of vector 0 by MSI, and the
// walk of the MSI-X vectors pointed at the interrupt-test page.
#include "vemb/src/qorv_d.h"

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelregisters.h"
#include "kel/src/pci_i.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembsupport.h"

namespace {

constexpr uint32_t DEBUG_TRACE = 0x10000;
constexpr uint32_t DEBUG_DIAG = 0x100000;
constexpr uint32_t DEBUG_DIAG_FAIL = 0x900000;

constexpr uint32_t PFINT_ICR0 = 0x38780;
constexpr uint32_t PFINT_DYN_CTL0 = 0x38480;
constexpr uint32_t CAUSE_ENABLE = 0x38800;
constexpr uint32_t VECTOR_LIST = 0x38400;
constexpr uint32_t VECTOR_CONTROL = 0x34800;
constexpr uint32_t DYN_CTL_ENABLE = 1;
constexpr uint32_t DYN_CTL_SOFTWARE_INTERRUPT = 5;
constexpr uint32_t ICR0_FIRED = 1u << 0;
constexpr uint32_t ICR0_SOFTWARE_CAUSE = 1u << 31;
constexpr uint32_t MSI_TEST_DATA = 0xBEEF;
constexpr uint32_t SETTLE_MS = 10;
constexpr uint32_t MSIX_SAVE_BYTES = 2048;
constexpr uint32_t MSIX_TABLE_SIZE_MASK = 0x7FF;

uint32_t Read(VEMB_ADAPTER_NODE* Node, uint32_t Offset)
{
    uint32_t value = 0;
    KelReadMacRegister32(Node->AdapterHandle, Offset, &value);
    return value;
}

void Write(VEMB_ADAPTER_NODE* Node, uint32_t Offset, uint32_t Value)
{
    KelWriteMacRegister32(Node->AdapterHandle, Offset, Value);
}

uint32_t ReadMessage(const VEMB_INTERRUPT_VECTOR& Vector)
{
    uint32_t value = 0;
    KelKtoUMemcpy(&value, reinterpret_cast<const void*>(Vector.PageAddress), sizeof(value));
    return value;
}

void ClearMessage(const VEMB_INTERRUPT_VECTOR& Vector)
{
    KelKMemset(reinterpret_cast<void*>(Vector.PageAddress), 0, sizeof(uint32_t));
}

// Triggers vector 0 by software and judges the cause register; 0 or 0xC86B8002.
KEL_STATUS FireAndCheck(VEMB_ADAPTER_NODE* Node)
{
    Write(Node, PFINT_DYN_CTL0, DYN_CTL_ENABLE);
    Write(Node, CAUSE_ENABLE, 0);
    Write(Node, VECTOR_LIST, 0);
    KelDelayMilliseconds(SETTLE_MS);
    Write(Node, PFINT_DYN_CTL0, DYN_CTL_SOFTWARE_INTERRUPT);
    KelDelayMilliseconds(SETTLE_MS);
    if (Read(Node, PFINT_DYN_CTL0) != 0) {
        KelDebugPrint(DEBUG_DIAG_FAIL,
                      "MSI Interrupt Test: Failed. PFINT_DYN_CTL0 register should be cleared by HW.\n");
        return VEMB_STATUS_INTERRUPT_TEST_FAILED;
    }
    const uint32_t cause = Read(Node, PFINT_ICR0);
    if ((cause & ICR0_FIRED) == 0) {
        KelDebugPrint(DEBUG_DIAG_FAIL, "MSI Interrupt Test: Failed. No interrupt was fired.\n");
        return VEMB_STATUS_INTERRUPT_TEST_FAILED;
    }
    if ((cause & ICR0_SOFTWARE_CAUSE) == 0) {
        KelDebugPrint(DEBUG_DIAG_FAIL, "MSI Interrupt Test: Failed. Unknown interrupt cause.\n");
        return VEMB_STATUS_INTERRUPT_TEST_FAILED;
    }
    if (Read(Node, PFINT_ICR0) != 0) {
        KelDebugPrint(DEBUG_DIAG_FAIL,
                      "MSI Interrupt Test: Failed. PFINT_ICR0 register should be cleared after read.\n");
        return VEMB_STATUS_INTERRUPT_TEST_FAILED;
    }
    return KEL_SUCCESS;
}

// The message-control word of the MSI-X capability: the upper half of its first dword.
uint32_t MsixTableSizeField(VEMB_ADAPTER_NODE* Node)
{
    uint32_t dword = 0;
    KelReadPciConfig32(Node->Location, Node->InterruptTest.MsixCapabilityOffset / 4, &dword);
    return (dword >> 16) & MSIX_TABLE_SIZE_MASK;
}

void WalkMsixVectors(VEMB_ADAPTER_NODE* Node, uint32_t TableSizeField, uint32_t Tested)
{
    Write(Node, CAUSE_ENABLE, 0);
    Write(Node, VECTOR_LIST, 0);
    for (uint32_t i = 0; i < TableSizeField; i++) {
        Write(Node, VECTOR_CONTROL + 4 * i, 0);
    }
    KelDelayMilliseconds(SETTLE_MS);
    const VEMB_INTERRUPT_VECTOR* vectors = Node->InterruptTest.Vectors;
    for (uint32_t i = 0; i < Node->InterruptTest.VectorCount; i++) {
        ClearMessage(vectors[i]);
    }
    for (uint32_t i = 0; i < Tested; i++) {
        const uint32_t expected = vectors[i].Mask;
        Write(Node, VECTOR_CONTROL + 4 * i, 0);
        uint32_t message = ReadMessage(vectors[i]);
        if (message != expected) {
            KelDebugPrint(DEBUG_DIAG_FAIL,
                          " MSI-X Interrupt Test: Failed. Message received while interrupts disabled\n"
                          "Message %d Interrupt %d\n",
                          message, expected);
            continue;
        }
        ClearMessage(vectors[i]);
        Write(Node, VECTOR_CONTROL + 4 * i, 0);
        KelDelayMilliseconds(SETTLE_MS);
        if ((Read(Node, VECTOR_CONTROL + 4 * i) & 1) != 0) {
            KelDebugPrint(DEBUG_DIAG_FAIL, " MSI-X Interrupt Test: Failed. Interrupt %d not received.\n", i);
            return;
        }
        message = ReadMessage(vectors[i]);
        if ((message | ~expected) == 0xFFFFFFFF) {
            KelDebugPrint(DEBUG_DIAG_FAIL, " MSI-X Interrupt Test: Failed. Message Received/Expected %4.4X/%4.4X\n",
                          message, MSI_TEST_DATA);
            return;
        }
    }
}

}  // namespace

KEL_STATUS _VembQorvTestAdapterInterrupt(VEMB_ADAPTER_NODE* Node)
{
    KelDebugPrint(DEBUG_TRACE, "Entering %s\n", "_VembQorvTestAdapterInterrupt");
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Read(Node, PFINT_ICR0);
    KelDebugPrint(DEBUG_DIAG, "Resetting Adapter to put into known state.\n");
    KelResetAdapter(Node->AdapterHandle);
    VembPrepareInterruptTest(Node);
    KEL_STATUS result = VEMB_STATUS_INTERRUPT_TEST_FAILED;
    VEMB_INTERRUPT_TEST_CONTEXT& context = Node->InterruptTest;
    if (context.MsiPage == nullptr) {
        KelDebugPrint(DEBUG_DIAG, "MSI test is unsupported.\n");
    } else {
        uint32_t savedMsi = 0;
        uint32_t savedMsix = 0;
        _VembSwitchMsiMode(Node, 1, 1, &savedMsi, &savedMsix);
        const uint32_t msi = context.MsiCapabilityOffset / 4;
        uint32_t saved[3] = {};
        for (uint32_t d = 0; d < 3; d++) {
            KelReadPciConfig32(Node->Location, msi + 1 + d, &saved[d]);
        }
        KelWritePciConfig32(Node->Location, msi + 1, static_cast<uint32_t>(context.MsiPagePhysical));
        KelWritePciConfig32(Node->Location, msi + 2, static_cast<uint32_t>(context.MsiPagePhysical >> 32));
        KelWritePciConfig32(Node->Location, msi + 3, MSI_TEST_DATA);
        result = FireAndCheck(Node);
        _VembSwitchMsiMode(Node, 1, 0, &savedMsi, &savedMsix);
        for (uint32_t d = 0; d < 3; d++) {
            KelWritePciConfig32(Node->Location, msi + 1 + d, saved[d]);
        }
    }
    _VembFreeInterruptTest(Node);
    KelStopAdapter(Node->AdapterHandle);
    return result;
}

KEL_STATUS _VembQorvTestAdapterMsiXInterrupts(VEMB_ADAPTER_NODE* Node)
{
    KelDebugPrint(DEBUG_TRACE, "Entering %s\n", "_VembQorvTestAdapterMsiXInterrupts");
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(DEBUG_DIAG, "Resetting Adapter to put into known state.\n");
    KelResetAdapter(Node->AdapterHandle);
    auto* savedTable = static_cast<uint32_t*>(KEL_ALLOCATE(MSIX_SAVE_BYTES));
    if (savedTable == nullptr) {
        KelDebugPrint(DEBUG_DIAG, "Could not allocate memory to save current MSI-X table\n");
        return VEMB_STATUS_INTERRUPT_TEST_FAILED;
    }
    VembPrepareInterruptTest(Node);
    if (Node->InterruptTest.Vectors == nullptr) {
        KelDebugPrint(DEBUG_DIAG, "No MSIx vectors defined in PCIe config space\n");
    } else {
        uint32_t savedMsi = 0;
        uint32_t savedMsix = 0;
        _VembSwitchMsiMode(Node, 0, 1, &savedMsi, &savedMsix);
        const uint32_t tableSize = MsixTableSizeField(Node);
        uint32_t tested = tableSize + 1;
        if (tested > Node->InterruptTest.VectorCount) {
            tested = Node->InterruptTest.VectorCount;
        }
        KelDebugPrint(DEBUG_DIAG, "%d MSIx vectors enabled by PCI-E 0x72 (EEPROM word 0x16)\n", tested);
        _VembSetupMsixTable(Node, savedTable, 1);
        WalkMsixVectors(Node, tableSize, tested);
        _VembSetupMsixTable(Node, savedTable, 0);
        _VembSwitchMsiMode(Node, 0, 0, &savedMsi, &savedMsix);
    }
    KEL_FREE(savedTable);
    _VembFreeInterruptTest(Node);
    return VEMB_QORV_FEATURE_NOT_SUPPORTED;
}
