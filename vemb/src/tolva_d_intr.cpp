// Module 3's interrupt tests: every cause over MSI through the generic engine, and each
// MSI-X vector's message through the cause-set register, once as it comes and once with
// automatic clearing (the first generation), or held by the vector's mask and sent on its
// unmask with automatic clearing (every later generation).
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "adapters/module3/module3.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelregisters.h"
#include "kel/src/pci_i.h"
#include "vemb/src/tolva_d.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembsupport.h"

namespace {

constexpr uint32_t MASK_PROGRESS = 0x100000;
constexpr uint32_t MASK_TEST_FAILURE = 0x900000;

constexpr uint32_t REG_EICR = 0x800;
constexpr uint32_t REG_EICS = 0x808;
constexpr uint32_t REG_EIAC = 0x810;
constexpr uint32_t REG_EIMS = 0x880;
constexpr uint32_t REG_EIMC = 0x888;
constexpr uint32_t REG_GPIE = 0x898;
constexpr uint32_t REG_EITR_FIRST = 0x900;  // one per vector, cleared when the table goes back
constexpr uint32_t REG_PBACL = 0x11068;

constexpr uint32_t GPIE_MSI_TEST = 0x40000000;
constexpr uint32_t GPIE_MSIX_TEST = 0xC0000010;
constexpr uint32_t SAVE_AREA_BYTES = 2048;
constexpr uint32_t MESSAGE_FILL = 0x55555555;

constexpr const char* MESSAGE_OK = " MSI-X Interrupt Test: OK. Message Received/Expected %8.8X/%8.8X\n";
constexpr const char* MESSAGE_FAILED = " MSI-X Interrupt Test: Failed. Message Received/Expected %8.8X/%8.8X\n";
constexpr const char* AUTO_CLEAR_FAILED = "MSI-X Interrupt Test:  Failed Auto-Clear test.";

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, Offset, &value);
    return value;
}

void Write(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) { KelWriteMacRegister32(Handle, Offset, Value); }

// Each register written 0, a microsecond apart.
void Zero(KEL_ADAPTER_HANDLE Handle, std::initializer_list<uint32_t> Registers)
{
    for (uint32_t offset : Registers) {
        Write(Handle, offset, 0);
        KelDelayMicroseconds(1);
    }
}

uint32_t PageWord(const VEMB_INTERRUPT_VECTOR& Vector)
{
    uint32_t word = 0;
    KelKtoUMemcpy(&word, reinterpret_cast<const void*>(Vector.PageAddress), sizeof(word));
    return word;
}

void SetPageWord(const VEMB_INTERRUPT_VECTOR& Vector, uint32_t Value)
{
    KelUtoKMemcpy(reinterpret_cast<void*>(Vector.PageAddress), &Value, sizeof(Value));
}

// The message a vector delivers is the complement of its cause bit: checked and told.
bool MessageArrived(const VEMB_INTERRUPT_VECTOR& Vector)
{
    const uint32_t word = PageWord(Vector);
    if ((word | Vector.CauseBit) != 0xFFFFFFFF) {
        KelDebugPrint(MASK_TEST_FAILURE, MESSAGE_FAILED, word, ~Vector.CauseBit);
        return false;
    }
    KelDebugPrint(MASK_PROGRESS, MESSAGE_OK, word, ~Vector.CauseBit);
    return true;
}

// The OR of the first Count vectors' cause bits.
uint32_t CauseBits(const VEMB_INTERRUPT_TEST_CONTEXT& Area, uint32_t Count)
{
    uint32_t bits = 0;
    for (uint32_t k = 0; k < Count; k++) {
        bits |= Area.Vectors[k].CauseBit;
    }
    return bits;
}

void ZeroPages(const VEMB_INTERRUPT_TEST_CONTEXT& Area, uint32_t Count)
{
    for (uint32_t k = 0; k < Count; k++) {
        SetPageWord(Area.Vectors[k], 0);
    }
}

// The save area of the MSI-X table, four dwords per vector, freed when the test ends.
struct SAVE_AREA {
    SAVE_AREA() : Words(static_cast<uint32_t*>(KEL_ALLOCATE(SAVE_AREA_BYTES)))
    {
        if (Words != nullptr) {
            std::memset(Words, 0, SAVE_AREA_BYTES);
        }
    }
    ~SAVE_AREA() { KEL_FREE(Words); }
    SAVE_AREA(const SAVE_AREA&) = delete;
    SAVE_AREA& operator=(const SAVE_AREA&) = delete;
    uint32_t* Words;
};

// Entering line and save area of both variants; false (with the failure told) without memory.
bool EnterMsixTest(const SAVE_AREA& Save)
{
    KelDebugPrint(MASK_PROGRESS, "Entering 10 Gigabit MSI-X Interrupt Test\n");
    if (Save.Words == nullptr) {
        KelDebugPrint(MASK_TEST_FAILURE, "Could not allocate memory to save current MSI-X table\n");
        return false;
    }
    return true;
}

KEL_STATUS TestMsixVectorsBody(VEMB_ADAPTER_NODE* Node, uint32_t* Saved)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const VEMB_INTERRUPT_TEST_CONTEXT& area = Node->InterruptTest;
    const uint32_t vectors = area.VectorCount;
    uint32_t savedMsi = 0;
    uint32_t savedMsix = 0;
    _VembSwitchMsiMode(Node, 0, 1, &savedMsi, &savedMsix);
    Zero(handle, {REG_EICR, REG_EIMS, REG_EIMC, REG_EIAC});
    _VembTolvaSwapMsixTable(Node, Saved, 1);
    const uint32_t all = CauseBits(area, vectors);
    ZeroPages(area, vectors);
    Write(handle, REG_EIMS, all);
    bool failed = false;
    for (uint32_t k = 0; k < vectors; k++) {
        const VEMB_INTERRUPT_VECTOR& vector = area.Vectors[k];
        KelDebugPrint(MASK_PROGRESS, "Entry %d VirtAddr = 0x%p, PHYS = 0x%08x\n", k,
                      reinterpret_cast<void*>(vector.PageAddress), static_cast<uint32_t>(vector.MessageAddress));
        Write(handle, REG_EICS, vector.CauseBit);
        KelDebugPrint(MASK_PROGRESS, " MSI-X Interrupt Test: Pass %d, Setting EICS for bit %x\n", k, vector.CauseBit);
        KelDelayMicroseconds(50);
        const uint32_t eicr = Read(handle, REG_EICR);
        KelDebugPrint(MASK_PROGRESS, " MSI-X Interrupt Test: Pass %d, Read EICR: 0x%x = 0x%x\n", k, REG_EICR, eicr);
        if ((eicr & vector.CauseBit) == 0) {
            KelDebugPrint(MASK_TEST_FAILURE, " MSI-X Interrupt Test: Failed. EICR is %8.8X but Expected %8.8X\n", eicr,
                          vector.CauseBit);
            failed = true;
        } else if (!MessageArrived(vector)) {
            failed = true;
        }
    }
    KEL_STATUS result = VEMB_STATUS_INTERRUPT_TEST_FAILED;
    if (!failed) {
        KelDebugPrint(MASK_PROGRESS, "Starting auto-clear test\n");
        ZeroPages(area, vectors);
        Write(handle, REG_EIAC, all);
        bool missed = false;
        for (uint32_t k = 0; k < vectors && !missed; k++) {
            Write(handle, REG_EICS, area.Vectors[k].CauseBit);
            KelDelayMicroseconds(50);
            missed = !MessageArrived(area.Vectors[k]);
        }
        const uint32_t eicr = Read(handle, REG_EICR);
        if (missed || (eicr & 0xFFFF) != 0) {
            KelDebugPrint(MASK_TEST_FAILURE, AUTO_CLEAR_FAILED);
        } else {
            result = KEL_SUCCESS;
        }
    }
    KelEnableInterrupts(handle, false);
    KelDelayMicroseconds(1000);
    _VembSwitchMsiMode(Node, 0, 0, &savedMsi, &savedMsix);
    for (uint32_t k = 0; k < vectors; k++) {
        Write(handle, REG_EITR_FIRST + 4 * k, 0);
    }
    _VembTolvaSwapMsixTable(Node, Saved, 0);
    return result;
}

void LogMsixFailure(VEMB_ADAPTER_NODE* Node, uint32_t Vector)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    uint32_t control = 0;
    KelReadPciConfig32(Node->Location, Node->InterruptTest.MsixCapabilityOffset / 4, &control);
    KelDebugPrint(MASK_TEST_FAILURE, " MSI-X PCI-E message control word 0x%08x\n", control);
    constexpr const char* DWORDS[4] = {" MSIx Table[%d] DWORD0 = 0x%08x\n", " MSIx Table[%d] DWORD1 = 0x%08x\n",
                                       " MSIx Table[%d] DWORD2 = 0x%08x\n", " MSIx Table[%d] DWORD3 = 0x%08x\n"};
    for (uint32_t word = 0; word < 4; word++) {
        uint32_t value = 0;
        KelReadAuxRegister32(handle, 4 * Vector + word, &value);
        KelDebugPrint(MASK_TEST_FAILURE, DWORDS[word], Vector, value);
    }
    KelDebugPrint(MASK_TEST_FAILURE, " PBACL (0x5b68) = 0x%08x\n", Read(handle, REG_PBACL));
}

KEL_STATUS TestMsixAutoClearBody(VEMB_ADAPTER_NODE* Node, uint32_t* Saved)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const VEMB_INTERRUPT_TEST_CONTEXT& area = Node->InterruptTest;
    uint32_t savedMsi = 0;
    uint32_t savedMsix = 0;
    _VembSwitchMsiMode(Node, 0, 1, &savedMsi, &savedMsix);
    // The vectors the function enables (its MSI-X table size), at most the prepared ones.
    uint32_t control = 0;
    KelReadPciConfig32(Node->Location, area.MsixCapabilityOffset / 4, &control);
    const uint32_t tableSize = ((control >> 16) & 0x7FF) + 1;
    const uint32_t n = tableSize < area.VectorCount ? tableSize : area.VectorCount;
    KelDebugPrint(MASK_PROGRESS, "%d MSIx vectors enabled by PCI-E 0x72 (EEPROM word 0x16)\n", n);
    Zero(handle, {REG_EIMS, REG_EIMC, REG_EIAC});
    Read(handle, REG_EICR);
    Write(handle, REG_GPIE, GPIE_MSIX_TEST);
    _VembTolvaSwapMsixTable(Node, Saved, 1);
    const uint32_t all = CauseBits(area, n);
    ZeroPages(area, n);
    Write(handle, REG_EIMS, all);
    KelDebugPrint(MASK_PROGRESS, "Starting MSIx auto-clear test\n");
    for (uint32_t f = 0; f < n; f++) {
        SetPageWord(area.Vectors[f], MESSAGE_FILL);
    }
    Write(handle, REG_EIAC, all);
    uint32_t passed = 0;
    for (uint32_t f = 0; f < n; f++) {
        const VEMB_INTERRUPT_VECTOR& vector = area.Vectors[f];
        const uint32_t g = 4 * f + 3;
        KelDebugPrint(MASK_PROGRESS, " Setting bit 0=1 in MSIx Vector control for DWORD %d\n", g);
        KelWriteAuxRegister32(handle, g, 1);
        uint32_t readBack = 0;
        KelReadAuxRegister32(handle, g, &readBack);
        KelDebugPrint(MASK_PROGRESS, " Reading vector control DWORD %d = 0x%08x\n", g, readBack);
        KelDebugPrint(MASK_PROGRESS, " Triggering interrupt vector by writing 0x%08x to EICS (0x%08x)\n", vector.CauseBit,
                      REG_EICS);
        Write(handle, REG_EICS, vector.CauseBit);
        KelDelayMicroseconds(500);
        KelDebugPrint(MASK_PROGRESS, " Reading PBACL = 0x%08x\n", Read(handle, REG_PBACL));
        KelDebugPrint(MASK_PROGRESS, " Setting bit 0=0 in MSIx Vector control for DWORD %d\n", g);
        // The unmask sends the message the mask held.
        KelWriteAuxRegister32(handle, g, 0);
        KelDelayMilliseconds(10);
        const uint32_t word = PageWord(vector);
        if ((word | vector.CauseBit) != 0xFFFFFFFF) {
            KelDebugPrint(MASK_TEST_FAILURE, MESSAGE_FAILED, word, ~vector.CauseBit);
            LogMsixFailure(Node, f);
            break;
        }
        KelDebugPrint(MASK_PROGRESS, MESSAGE_OK, word, ~vector.CauseBit);
        passed++;
    }
    const uint32_t eicr = Read(handle, REG_EICR);
    KEL_STATUS result = KEL_SUCCESS;
    if (passed < n || (eicr & 0xFFFF) != 0) {
        KelDebugPrint(MASK_TEST_FAILURE, AUTO_CLEAR_FAILED);
        KelDebugPrint(MASK_TEST_FAILURE, "Vectors test %d out of %d. InterruptRegister = 0x%08x (should be 0).", passed,
                      n, eicr);
        result = VEMB_STATUS_INTERRUPT_TEST_FAILED;
    }
    _VembTolvaMaskAllInterrupts(handle);
    _VembSwitchMsiMode(Node, 0, 0, &savedMsi, &savedMsix);
    Zero(handle, {REG_EIMS, REG_EIMC});
    Read(handle, REG_EICR);
    _VembTolvaSwapMsixTable(Node, Saved, 0);
    return result;
}

}  // namespace

void _VembTolvaMaskAllInterrupts(KEL_ADAPTER_HANDLE Handle)
{
    Write(Handle, REG_EIMC, 0xFFFFFFFF);
    KelDelayMilliseconds(10);
    Read(Handle, REG_EICR);
}

void _VembTolvaGetInterruptCauses(VEMB_ADAPTER_NODE* Node, uint8_t* Causes)
{
    if (Node == nullptr || Causes == nullptr) {
        return;
    }
    // Bits 0-19 and 30; bit 31 only on the first generation.
    const bool first = KelGetMacType(Node->AdapterHandle) == KEL_TOLVA_MAC_PAVEK;
    for (uint32_t bit = 0; bit < 32; bit++) {
        Causes[bit] = bit < 20 || bit == 30 || (bit == 31 && first) ? 1 : 0;
    }
}

void _VembTolvaSwapMsixTable(VEMB_ADAPTER_NODE* Node, uint32_t* Save, uint8_t SaveFlag)
{
    // The shared table swap saves, repoints and unmasks every prepared vector and clears
    // their pages; restoring writes each vector control dword first.
    _VembSetupMsixTable(Node, Save, SaveFlag);
}

KEL_STATUS _VembTolvaTestInterrupt(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    _VembTolvaMaskAllInterrupts(handle);
    KelDebugPrint(MASK_PROGRESS, "Resetting Adapter to put into known state.\n");
    KelResetAdapter(handle);
    VembPrepareInterruptTest(Node);
    // The MSI engine must leave MSI-X alone.
    Node->InterruptTest.MsixCapabilityOffset = 0;
    KEL_STATUS result = KEL_SUCCESS;
    if (Node->InterruptTest.MsiPage == nullptr) {
        KelDebugPrint(MASK_PROGRESS, "MSI test is unsupported.\n");
    } else {
        uint8_t causes[32] = {};
        _VembTolvaGetInterruptCauses(Node, causes);
        Write(handle, REG_GPIE, Read(handle, REG_GPIE) | GPIE_MSI_TEST);
        result = _VembGenericTestMsiInterrupt(Node, REG_EICR, REG_EICS, REG_EIMC, REG_EIMS, causes);
        Write(handle, REG_GPIE, Read(handle, REG_GPIE) & ~GPIE_MSI_TEST);
    }
    _VembFreeInterruptTest(Node);
    KelStopAdapter(handle);
    return result;
}

KEL_STATUS _VembTolvaTestMsixVectors(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    SAVE_AREA save;
    if (!EnterMsixTest(save)) {
        return VEMB_STATUS_INTERRUPT_TEST_FAILED;
    }
    return TestMsixVectorsBody(Node, save.Words);
}

KEL_STATUS _VembTolvaTestMsixAutoClear(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    SAVE_AREA save;
    if (!EnterMsixTest(save)) {
        return VEMB_STATUS_INTERRUPT_TEST_FAILED;
    }
    return TestMsixAutoClearBody(Node, save.Words);
}

KEL_STATUS _VembTolvaTestMsixInterrupt(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelResetAdapter(handle);
    VembPrepareInterruptTest(Node);
    if (Node->InterruptTest.Vectors == nullptr || Node->InterruptTest.VectorCount == 0) {
        _VembFreeInterruptTest(Node);
        return VEMB_STATUS_FEATURE_UNSUPPORTED;
    }
    Write(handle, REG_GPIE, Read(handle, REG_GPIE) | GPIE_MSIX_TEST);
    const uint64_t mac = KelGetMacType(handle);
    KEL_STATUS result = VEMB_STATUS_FEATURE_UNSUPPORTED;
    if (mac == KEL_TOLVA_MAC_PAVEK) {
        result = _VembTolvaTestMsixVectors(Node);
    } else if (mac > KEL_TOLVA_MAC_PAVEK) {
        result = _VembTolvaTestMsixAutoClear(Node);
    }
    Write(handle, REG_GPIE, Read(handle, REG_GPIE) & ~GPIE_MSIX_TEST);
    _VembFreeInterruptTest(Node);
    return result;
}
