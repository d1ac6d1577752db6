// Module 0's interrupt tests: every cause of the generation through the cause-set register
// (then once more over MSI), the MSI-X message of each vector in the dasol, femar and fespo
// forms, and the propagation check through the diagnostic driver.
#include <cstdint>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelinterrupts.h"
#include "kel/src/kelregisters.h"
#include "kel/src/pci_i.h"
#include "vemb/src/gemrix_d.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembsupport.h"

namespace {

// Checks that an adapter can signal interrupts, by raising causes in software and looking for the
// effect at increasing distance from the chip. The legacy test sets one cause bit at a time and
// reads it back from ICR, then hands the same causes to the generic MSI test. The MSI-X tests
// point the vector table at words in memory, trigger causes and compare the word each vector
// wrote. The propagation test asks the driver whether an interrupt reached it. The MSI and MSI-X
// parts share Node->InterruptTest, which must be prepared before a test and freed after it, with
// masks, MSI mode and vector table put back in between.
constexpr uint32_t MaskLog = 0x100000;
constexpr uint32_t MaskError = 0x900000;
constexpr KEL_STATUS StatusUnsupportedFeature = 0xC86A2026;  // "The adapter does not support this feature"

// The legacy registers work by writing ones: a one in ICS raises a cause as if the hardware had,
// in IMS unmasks it and in IMC masks it, while ICR shows the latched causes. The registers with an
// E before these names do the same for the extended causes that the femar and fespo tests use.
constexpr uint32_t RegIcr = 0x00C0;
constexpr uint32_t RegIcs = 0x00C8;
constexpr uint32_t RegIms = 0x00D0;
constexpr uint32_t RegImc = 0x00D8;
constexpr uint32_t RegIvar = 0x00E4;
constexpr uint32_t RegCtrlExt = 0x0018;
constexpr uint32_t RegGpie = 0x1514;
constexpr uint32_t RegEics = 0x1520;
constexpr uint32_t RegEims = 0x1524;
constexpr uint32_t RegEimc = 0x1528;
constexpr uint32_t RegEiac = 0x152C;
constexpr uint32_t RegEicr = 0x1580;
constexpr uint32_t RegMsixbm = 0x1600;
constexpr uint32_t RegPbacl = 0x5B68;
constexpr uint32_t CtrlExtPbaSupport = 0x80000000;
constexpr uint32_t OtherCause = 0x80000000;
constexpr uint32_t OtherCauseLegacyBit = 0x04000000;
// Room for 512 words. A table entry takes four of them, so a save of up to 128 entries fits.
constexpr uint32_t SaveBufferBytes = 2048;

// Bit n of Mask set means that cause n is tested on this MAC type. For type 0, 0xDF selects bits 0
// to 4, 6 and 7 and leaves out bit 5.
struct CauseMask {
    uint32_t Mac;
    uint32_t Mask;
};
constexpr CauseMask CauseMasks[] = {
    {0, 0x000000DF},  {2, 0x000000DF},  {4, 0x000000DF},  {5, 0x000000DF},  {1, 0x000001FF},
    {3, 0x000006DF},  {6, 0x000006DF},  {30, 0x000782D7}, {31, 0x000782D7}, {50, 0x003F92FF},
    {51, 0x003F92FF}, {52, 0x003F92FF}, {63, 0x17F47EDF}, {64, 0x57D4FBFD},
};
// Used for every MAC type without a row above, so a new type gets these causes until it is given
// its own row.
constexpr uint32_t OtherMacCauses = 0x000196DF;

uint32_t MacOf(VEMB_ADAPTER_NODE* Node) { return static_cast<uint32_t>(KelGetMacType(Node->AdapterHandle)); }

// The value starts at 0 and the read's status is dropped, so a read that fails without storing
// anything looks like a register of zeros.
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

// Masks first, so that no new interrupt is signalled, then gives the adapter 10 ms to settle. The
// value read from ICR is thrown away because the read itself is what matters: it clears the
// latched causes, so the next ICR read shows what was raised afterwards.
void _VembGemrixMaskAllInterrupts(KEL_ADAPTER_HANDLE Handle)
{
    Write(Handle, RegImc, 0xFFFFFFFF);
    KelDelayMilliseconds(10);
    Read(Handle, RegIcr);
}

// Walks the causes with everything masked: ICS still latches a cause in ICR, but no interrupt is
// sent to the system. The first cause that does not show up ends the test, and both ways out leave
// the adapter masked with ICR read.
bool _VembGemrixTestInterruptCauses(VEMB_ADAPTER_NODE* Node)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    uint8_t causes[32] = {};
    _VembGemrixGetInterruptCauses(MacOf(Node), causes);
    for (uint32_t bit = 0; bit < 32; bit++) {
        if (causes[bit] == 0) {
            continue;
        }
        const uint32_t mask = 1u << bit;
        // Repeated for each bit, so that a cause left from the previous pass cannot be taken for
        // this one.
        _VembGemrixMaskAllInterrupts(handle);
        KelDebugPrint(MaskLog, " Pass %d, Setting ICS for bit %x\n", bit, mask);
        Write(handle, RegIcs, mask);
        KelDelayMilliseconds(10);
        const uint32_t icr = Read(handle, RegIcr);
        KelDebugPrint(MaskLog, " Pass %d, Read ICR: %x\n", bit, icr);
        // Other causes may be latched at the same time; the test asks just for the bit it raised.
        if ((icr & mask) == 0) {
            KelDebugPrint(MaskError, " Failed. The ICR did not respond to the ICS trigger for bit %d\n", mask);
            _VembGemrixMaskAllInterrupts(handle);
            return false;
        }
        KelDelayMilliseconds(10);
    }
    _VembGemrixMaskAllInterrupts(handle);
    return true;
}

// The target word lives in the test's page, which the adapter writes to, so it is copied out with
// the library's memory helper instead of being read through a pointer.
uint32_t TargetWord(const VEMB_INTERRUPT_VECTOR& Vector)
{
    uint32_t word = 0;
    KelKtoUMemcpy(&word, reinterpret_cast<const void*>(Vector.PageAddress), sizeof(word));
    return word;
}

// A value other than 0 seeds the word with a pattern, which the fespo test uses to tell a
// delivered message from old contents.
void ClearTargetWord(const VEMB_INTERRUPT_VECTOR& Vector, uint32_t Value = 0)
{
    KelUtoKMemcpy(reinterpret_cast<void*>(Vector.PageAddress), &Value, sizeof(Value));
}

// The message a vector delivers is the complement of its cause bit.
bool MessageArrived(const VEMB_INTERRUPT_VECTOR& Vector, const char* Failure)
{
    const uint32_t word = TargetWord(Vector);
    // For cause bit 0x00000004 the message is 0xFFFFFFFB, and the two together give all ones. A
    // word still at 0 gives 0x00000004 and fails, which is why the word has to be reset before
    // each trigger.
    if ((word | Vector.CauseBit) == 0xFFFFFFFF) {
        return true;
    }
    KelDebugPrint(MaskError, Failure, word, ~Vector.CauseBit);
    return false;
}

constexpr const char* MessageFailed = " MSI-X Interrupt Test: Failed. Message Received/Expected %8.8X/%8.8X\n";

// The vectors the adapter enabled (its MSI-X table size), at most the prepared ones.
uint32_t EnabledVectors(VEMB_ADAPTER_NODE* Node)
{
    uint32_t control = 0;
    // The capability offset is in bytes and the config read counts in 32-bit words, hence the
    // division by 4. The upper half of that word is the message control, whose low 11 bits hold
    // the table size less one: 0x80040011 gives 4 and so 5 vectors. With 3 prepared vectors the
    // result is 3, which keeps the callers inside the Vectors array.
    KelReadPciConfig32(Node->Location, Node->InterruptTest.MsixCapabilityOffset / 4, &control);
    const uint32_t size = ((control >> 16) & 0x7FF) + 1;
    return size < Node->InterruptTest.VectorCount ? size : Node->InterruptTest.VectorCount;
}

// Program: every prepared vector's table entry saved into Save and pointed at the test's
// page, unmasked, its target word cleared; else the saved entries written back.
void _VembGemrixSwapMsixTable(VEMB_ADAPTER_NODE* Node, uint32_t* Save, bool Program)
{
    _VembSetupMsixTable(Node, Save, Program ? 1 : 0);
}

// The MSI-X table saved and pointed at the test's page, and put back at the end. The save
// buffer comes from the library's memory services: without it a test ends at once, with
// nothing switched, instead of throwing out of the library.
class MsixTableSwap {
public:
    explicit MsixTableSwap(VEMB_ADAPTER_NODE* Node)
        : Node_(Node), Saved_(static_cast<uint32_t*>(KEL_ALLOCATE(SaveBufferBytes)))
    {
        if (Saved_ == nullptr) {
            KelDebugPrint(MaskError, "Could not allocate memory to save current MSI-X table\n");
        }
    }
    // Frees the buffer but does not write the table back. A test has to call Restore itself on
    // every path that called Program, or the vectors keep pointing at the test's page.
    ~MsixTableSwap() { KEL_FREE(Saved_); }
    MsixTableSwap(const MsixTableSwap&) = delete;
    MsixTableSwap& operator=(const MsixTableSwap&) = delete;
    bool Allocated() const { return Saved_ != nullptr; }
    void Program() { _VembGemrixSwapMsixTable(Node_, Saved_, true); }
    void Restore() { _VembGemrixSwapMsixTable(Node_, Saved_, false); }

private:
    VEMB_ADAPTER_NODE* Node_;
    uint32_t* Saved_;
};

// Routes all causes to one vector at a time, then raises each cause in turn and expects that
// vector's message every time. The first failure ends both loops, and the cleanup below them still
// runs.
KEL_STATUS _VembDasolTestMsix(VEMB_ADAPTER_NODE* Node)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const VEMB_INTERRUPT_TEST_CONTEXT& area = Node->InterruptTest;
    KelDebugPrint(MaskLog, "Entering dasol MSI-X Interrupt Test\n");
    Write(handle, RegCtrlExt, Read(handle, RegCtrlExt) | CtrlExtPbaSupport);
    MsixTableSwap table(Node);
    if (!table.Allocated()) {
        return VEMB_STATUS_INTERRUPT_TEST_FAILED;
    }
    uint32_t savedMsi = 0;
    uint32_t savedMsix = 0;
    // Turns MSI off and MSI-X on and keeps the former settings in the two locals, which the
    // matching call at the end needs to put them back.
    _VembSwitchMsiMode(Node, 0, 1, &savedMsi, &savedMsix);
    const uint32_t vectors = EnabledVectors(Node);
    KelDebugPrint(MaskLog, "%d MSIx vectors enabled by word 0x1B in EEPROM\n", vectors);
    Zero(handle, {RegIms, RegImc});
    Read(handle, RegIcr);
    KelDelayMicroseconds(1);
    table.Program();
    KEL_STATUS result = KEL_SUCCESS;
    for (uint32_t v = 0; v < vectors && result == KEL_SUCCESS; v++) {
        // Five 4-bit fields, one for each cause, all get the same vector number with bit 3 set.
        // Vector 2 gives 0x22222 | 0x88888 = 0xAAAAA. The number must stay below 8, or it would
        // run into bit 3.
        const uint32_t ivar = v | v << 4 | v << 8 | v << 12 | v << 16 | 0x88888;
        Write(handle, RegIvar, ivar);
        KelDebugPrint(MaskLog, "Testing MSIx for vector %d. Wrote 0x%08x to IVAR\n", v, ivar);
        // The causes start at bit 20 and are counted by the prepared vectors, not the enabled
        // ones. With 5 prepared, bits 20 to 24 are raised for every vector.
        for (uint32_t bit = 20; bit < 20 + area.VectorCount; bit++) {
            const uint32_t mask = 1u << bit;
            _VembGemrixMaskAllInterrupts(handle);
            // Each bit expects the same message from this vector, so without clearing the word the
            // previous bit's message would pass for the new one.
            ClearTargetWord(area.Vectors[v]);
            KelDebugPrint(MaskLog, " Bit %d, Setting IMS for bit %x\n", bit, mask);
            // The cause must be unmasked before it is raised, because the message is sent for
            // unmasked causes.
            Write(handle, RegIms, mask);
            KelDebugPrint(MaskLog, " Bit %d, Setting ICS for bit %x\n", bit, mask);
            Write(handle, RegIcs, mask);
            KelDelayMilliseconds(10);
            const uint32_t icr = Read(handle, RegIcr);
            KelDebugPrint(MaskLog, " Bit %d, Read ICR: %x\n", bit, icr);
            if ((icr & mask) == 0) {
                KelDebugPrint(MaskError, " Failed. The ICR did not respond to the ICS trigger for bit %d\n", mask);
                result = VEMB_STATUS_INTERRUPT_TEST_FAILED;
                break;
            }
            // ICR proves that the cause was latched; this proves that the vector also wrote its
            // message to memory.
            if (!MessageArrived(area.Vectors[v], MessageFailed)) {
                result = VEMB_STATUS_INTERRUPT_TEST_FAILED;
                break;
            }
            KelDebugPrint(MaskLog, " Bit %d, Received MSIx message buffer of 0x%08x correctly\n", bit,
                          TargetWord(area.Vectors[v]));
            KelDebugPrint(MaskLog, " Pass %d, Clearing IMC for bit %x\n", bit - 20, mask);
            Write(handle, RegImc, mask);
            KelDelayMilliseconds(10);
        }
    }
    // The break above can leave a cause unmasked, so everything is masked before MSI-X is switched
    // off. The table goes back last, when no cause can be sent through it any more.
    _VembGemrixMaskAllInterrupts(handle);
    _VembSwitchMsiMode(Node, 0, 0, &savedMsi, &savedMsix);
    Zero(handle, {RegIms, RegImc});
    Read(handle, RegIcr);
    table.Restore();
    return result;
}

// Triggers vector V's cause: the "other" cause goes through the legacy registers.
void TriggerFemarVector(KEL_ADAPTER_HANDLE Handle, const VEMB_INTERRUPT_VECTOR& Vector, uint32_t V)
{
    // The vector keeps bit 31 as its cause, and that is the bit expected in EICR and in the
    // message. To raise it, the legacy bit 0x04000000 is unmasked and set instead of writing EICS.
    if (Vector.CauseBit == OtherCause) {
        Write(Handle, RegIms, OtherCauseLegacyBit);
        Write(Handle, RegIcs, OtherCauseLegacyBit);
    } else {
        Write(Handle, RegEics, Vector.CauseBit);
    }
    KelDebugPrint(MaskLog, " MSI-X Interrupt Test: Pass %d, Setting EICS for bit %x\n", V, Vector.CauseBit);
    KelDelayMicroseconds(50);
}

// Runs two passes over the same mapping. In the first, auto-clear is off and EICR must hold
// exactly the cause just raised. In the second, auto-clear is on and the causes must vanish by
// themselves once their messages are sent.
KEL_STATUS _VembFemarTestMsix(VEMB_ADAPTER_NODE* Node)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const VEMB_INTERRUPT_TEST_CONTEXT& area = Node->InterruptTest;
    const uint32_t vectors = area.VectorCount;
    KelDebugPrint(MaskLog, "Entering femar MSI-X Interrupt Test\n");
    MsixTableSwap table(Node);
    if (!table.Allocated()) {
        return VEMB_STATUS_INTERRUPT_TEST_FAILED;
    }
    uint32_t savedMsi = 0;
    uint32_t savedMsix = 0;
    _VembSwitchMsiMode(Node, 0, 1, &savedMsi, &savedMsix);
    Zero(handle, {RegEicr, RegEims, RegEimc, RegEiac, RegIcr, RegIms, RegImc});
    table.Program();
    uint32_t all = 0;
    for (uint32_t v = 0; v < vectors; v++) {
        // One mapping register for each vector, 4 bytes apart, so vector 3 uses 0x160C. It names
        // the cause bits that fire that vector.
        Write(handle, RegMsixbm + 4 * v, area.Vectors[v].CauseBit);
        all |= area.Vectors[v].CauseBit;
        ClearTargetWord(area.Vectors[v]);
    }
    // Opened once every vector is mapped and its word cleared, so no cause can fire through a
    // half-built mapping.
    Write(handle, RegEims, all);
    KEL_STATUS result = KEL_SUCCESS;
    for (uint32_t v = 0; v < vectors && result == KEL_SUCCESS; v++) {
        TriggerFemarVector(handle, area.Vectors[v], v);
        const uint32_t eicr = Read(handle, RegEicr);
        KelDebugPrint(MaskLog, " MSI-X Interrupt Test: Pass %d, Read EICR: %x\n", v, eicr);
        // An exact comparison, not a bit test: a cause left over from an earlier vector, or a
        // second one raised along with this one, also fails.
        if (eicr != area.Vectors[v].CauseBit || !MessageArrived(area.Vectors[v], MessageFailed)) {
            result = VEMB_STATUS_INTERRUPT_TEST_FAILED;
        }
    }
    if (result == KEL_SUCCESS) {
        // Auto-clear: every vector but the last, whose cause must then be all EICR holds.
        for (uint32_t v = 0; v < vectors; v++) {
            ClearTargetWord(area.Vectors[v]);
        }
        Write(handle, RegEiac, all);
        uint32_t arrived = 0;
        // Written as v + 1 < vectors because vectors - 1 would wrap around to a huge count when
        // there are no vectors.
        for (uint32_t v = 0; v + 1 < vectors; v++) {
            TriggerFemarVector(handle, area.Vectors[v], v);
            if (!MessageArrived(area.Vectors[v], MessageFailed)) {
                break;
            }
            arrived++;
        }
        const uint32_t eicr = Read(handle, RegEicr);
        const uint32_t expected = vectors > 0 ? vectors - 1 : 0;
        // Bit 31 is left out of the comparison; any other cause still set means that auto-clear
        // missed it. The count catches the early break: with 10 vectors, 9 messages must have
        // arrived.
        if ((eicr & 0x7FFFFFFF) != 0 || arrived != expected) {
            result = VEMB_STATUS_INTERRUPT_TEST_FAILED;
        }
    }
    _VembSwitchMsiMode(Node, 0, 0, &savedMsi, &savedMsix);
    Zero(handle, {RegEicr, RegEims, RegEimc, RegEiac, RegIcr, RegIms, RegImc});
    for (uint32_t v = 0; v < vectors; v++) {
        Write(handle, RegMsixbm + 4 * v, 0);
    }
    table.Restore();
    return result;
}

// Logs what is needed to tell a wrongly programmed table from a message that was never sent: the
// message control word, the four words of entry J and the pending bits.
void LogFespoFailure(VEMB_ADAPTER_NODE* Node, uint32_t J)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    uint32_t control = 0;
    KelReadPciConfig32(Node->Location, Node->InterruptTest.MsixCapabilityOffset / 4, &control);
    KelDebugPrint(MaskError, " MSI-X PCI-E message control word 0x%08x\n", control);
    const char* formats[4] = {" MSIx Table[%d] DWORD0 = 0x%08x\n", " MSIx Table[%d] DWORD1 = 0x%08x\n",
                              " MSIx Table[%d] DWORD2 = 0x%08x\n", " MSIx Table[%d] DWORD3 = 0x%08x\n"};
    for (uint32_t word = 0; word < 4; word++) {
        uint32_t value = 0;
        // The aux registers count in 32-bit words and an entry has four, so entry 2 is words 8 to
        // 11, the last of them its vector control.
        KelReadAuxRegister32(handle, 4 * J + word, &value);
        KelDebugPrint(MaskError, formats[word], J, value);
    }
    KelDebugPrint(MaskError, " PBACL (0x5b68) = 0x%08x\n", Read(handle, RegPbacl));
}

// Tests masking, pending and auto-clear together. Each vector is masked in its own table entry,
// triggered so that the message is held back, then unmasked so that it is delivered. At the end no
// cause may be left in the low half of EICR.
KEL_STATUS _VembFespoTestMsix(VEMB_ADAPTER_NODE* Node)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const VEMB_INTERRUPT_TEST_CONTEXT& area = Node->InterruptTest;
    KelDebugPrint(MaskLog, "Entering fespo MSI-X Interrupt Test\n");
    MsixTableSwap table(Node);
    if (!table.Allocated()) {
        return VEMB_STATUS_INTERRUPT_TEST_FAILED;
    }
    uint32_t savedMsi = 0;
    uint32_t savedMsix = 0;
    _VembSwitchMsiMode(Node, 0, 1, &savedMsi, &savedMsix);
    const uint32_t vectors = EnabledVectors(Node);
    KelDebugPrint(MaskLog, "%d MSIx vectors enabled by PCI-E 0x72 (EEPROM word 0x16)\n", vectors);
    Zero(handle, {RegEims, RegEimc, RegEiac});
    Read(handle, RegEicr);
    Write(handle, RegGpie, 0xC0000010);
    table.Program();
    uint32_t all = 0;
    for (uint32_t v = 0; v < vectors; v++) {
        ClearTargetWord(area.Vectors[v]);
        all |= area.Vectors[v].CauseBit;
    }
    Write(handle, RegEims, all);
    KelDebugPrint(MaskLog, "Starting MSIx auto-clear test\n");
    for (uint32_t v = 0; v < vectors; v++) {
        // Seeded after the causes are opened, so a message sent by the opening itself is
        // overwritten. The pattern cannot pass the check: with cause bit 1 it stays 0x55555555,
        // not all ones.
        ClearTargetWord(area.Vectors[v], 0x55555555);
    }
    Write(handle, RegEiac, all);
    uint32_t tested = 0;
    for (uint32_t j = 0; j < vectors; j++) {
        const VEMB_INTERRUPT_VECTOR& vector = area.Vectors[j];
        // The vector control is the fourth word of the entry, so vector 2 uses word 11. Bit 0
        // masks that one vector.
        const uint32_t control = 4 * j + 3;
        KelDebugPrint(MaskLog, " Setting bit 0=1 in MSIx Vector control for DWORD %d\n", j);
        KelWriteAuxRegister32(handle, control, 1);
        uint32_t read = 0;
        KelReadAuxRegister32(handle, control, &read);
        KelDebugPrint(MaskLog, " Reading vector control DWORD %d = 0x%08x\n", j, read);
        KelDebugPrint(MaskLog, " Triggering interrupt vector by writing 0x%08x to EICS (0x%08x)\n", vector.CauseBit,
                      RegEics);
        Write(handle, RegEics, vector.CauseBit);
        // Gives the trigger time to be recorded as pending, so that the log below shows it while
        // the vector is still masked.
        KelDelayMicroseconds(500);
        KelDebugPrint(MaskLog, " Reading PBACL (0x5b68) = 0x%08x\n", Read(handle, RegPbacl));
        KelDebugPrint(MaskLog, " Setting bit 0=0 in MSIx Vector control for DWORD %d\n", j);
        // Unmasking delivers the pending message.
        KelWriteAuxRegister32(handle, control, 0);
        KelDelayMilliseconds(10);
        const uint32_t word = TargetWord(vector);
        if ((word | vector.CauseBit) != 0xFFFFFFFF) {
            KelDebugPrint(MaskError, MessageFailed, word, ~vector.CauseBit);
            LogFespoFailure(Node, j);
            // Leaves tested short of vectors, which is what turns this into a failed result after
            // the loop.
            break;
        }
        KelDebugPrint(MaskLog, " MSI-X Interrupt Test: OK. Message Received/Expected %8.8X/%8.8X\n", word,
                      ~vector.CauseBit);
        tested++;
    }
    // Read once, after all vectors have fired. With auto-clear on, each delivered message should
    // have removed its cause, so a bit still set here fails the test even if every message
    // arrived.
    const uint32_t eicr = Read(handle, RegEicr) & 0xFFFF;
    KEL_STATUS result = KEL_SUCCESS;
    if (tested != vectors || eicr != 0) {
        KelDebugPrint(MaskError, "MSI-X Interrupt Test:  Failed Auto-Clear test.");
        KelDebugPrint(MaskError, "Vectors test %d out of %d. InterruptRegister = 0x%08x (should be 0).", tested,
                      vectors, eicr);
        result = VEMB_STATUS_INTERRUPT_TEST_FAILED;
    }
    _VembGemrixMaskAllInterrupts(handle);
    _VembSwitchMsiMode(Node, 0, 0, &savedMsi, &savedMsix);
    Zero(handle, {RegIms, RegImc});
    Read(handle, RegIcr);
    table.Restore();
    return result;
}

// Vector setup differs between the generations, so the MAC type picks the form: 31 dasol, 63
// femar, anything above 63 fespo. Other types get the unsupported status, not a test failure.
KEL_STATUS _VembGemrixRunMsixTest(VEMB_ADAPTER_NODE* Node)
{
    const uint32_t mac = MacOf(Node);
    if (mac == 31) {
        return _VembDasolTestMsix(Node);
    }
    if (mac == 63) {
        return _VembFemarTestMsix(Node);
    }
    if (mac > 63) {
        return _VembFespoTestMsix(Node);
    }
    return StatusUnsupportedFeature;
}

}  // namespace

void _VembGemrixGetInterruptCauses(uint32_t MacType, uint8_t* Causes)
{
    // Starts from the default, which stays in force when no row matches. All 32 bytes are written,
    // so Causes needs room for 32 and need not be cleared first.
    uint32_t mask = OtherMacCauses;
    for (const CauseMask& entry : CauseMasks) {
        if (entry.Mac == MacType) {
            mask = entry.Mask;
        }
    }
    for (uint32_t bit = 0; bit < 32; bit++) {
        Causes[bit] = (mask >> bit) & 1;
    }
}

KEL_STATUS _VembGemrixTestInterrupt(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t mac = MacOf(Node);
    // Masked before the reset, so that the adapter does not raise interrupts while it is brought
    // to a known state.
    _VembGemrixMaskAllInterrupts(handle);
    KelDebugPrint(MaskLog, "Resetting Adapter to put into known state.\n");
    KelResetAdapter(handle);
    // Done after the reset, which could otherwise undo the change, and before the first cause is
    // raised.
    if (mac >= 70 && handle->RevisionID == 0) {
        Write(handle, RegGpie, Read(handle, RegGpie) & ~0x10u);
    }
    KEL_STATUS result = _VembGemrixTestInterruptCauses(Node) ? KEL_SUCCESS : VEMB_STATUS_INTERRUPT_TEST_FAILED;
    // These two types finish with the cause-register check. Nothing has been prepared yet, so
    // there is nothing to free.
    if (mac == 53 || mac == 54) {
        return result;
    }
    VembPrepareInterruptTest(Node);
    Node->InterruptTest.MsixCapabilityOffset = 0;
    // MSI is tried once the causes themselves have proved good and a target page exists. Without a
    // page the result of the first part stands.
    if (result == KEL_SUCCESS && Node->InterruptTest.MsiPage != nullptr) {
        uint8_t causes[32] = {};
        _VembGemrixGetInterruptCauses(mac, causes);
        result = _VembGenericTestMsiInterrupt(Node, RegIcr, RegIcs, RegImc, RegIms, causes);
    }
    _VembFreeInterruptTest(Node);
    KelStopAdapter(handle);
    return result;
}

KEL_STATUS _VembGemrixTestMsixInterrupt(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelResetAdapter(handle);
    VembPrepareInterruptTest(Node);
    // A node for which no vectors were prepared reports success without running a test. The free
    // and the stop follow in either case.
    const KEL_STATUS result = Node->InterruptTest.Vectors != nullptr ? _VembGemrixRunMsixTest(Node) : KEL_SUCCESS;
    _VembFreeInterruptTest(Node);
    KelStopAdapter(handle);
    return result;
}

// Unlike the other tests, this one goes through the driver's interrupt handling instead of reading
// a target word. False covers a null node and a failed set-up as well as an interrupt that did not
// arrive.
bool _VembGemrixTestInterruptPropagation(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return false;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelDebugPrint(MaskLog, "Initializing Interrupts\n");
    if (KelInitializeInterrupts(handle) != KEL_SUCCESS) {
        return false;
    }
    KelDebugPrint(MaskLog, "Beginning Interrupt Propogation Test\n");
    // Clears away old causes before unmasking, so that the interrupt reported later is the one
    // raised here.
    Write(handle, RegImc, 0xFFFFFFFF);
    Read(handle, RegIcr);
    KelDebugPrint(MaskLog, "Setting 1 Interrupt\n");
    Write(handle, RegIms, 1);
    KelDebugPrint(MaskLog, "Causing 1 interrupt\n");
    Write(handle, RegIcs, 1);
    KelDebugPrint(MaskLog, "Delaying, then checking interrupt.\n");
    KelDelayMilliseconds(10);
    KelDebugPrint(MaskLog, "Reading ICR one more time.\n");
    Read(handle, RegIcr);
    KelDebugPrint(MaskLog, "Masking off all interrupts on the adapter\n");
    _VembGemrixMaskAllInterrupts(handle);
    // Asked before the release below, while the interrupt set-up that records the arrival is still
    // in place.
    const bool received = KelIsInterruptReceived(handle);
    KelDebugPrint(MaskLog, received ? "Interrupt HAS been propagated to the system\n"
                                    : "Interrupt has not been propagated to the system\n");
    KelReleaseInterrupts(handle);
    return received;
}
