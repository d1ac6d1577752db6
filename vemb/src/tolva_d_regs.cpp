// Module 3's tests that need no frame: the register tests of each generation (as register
// scripts), the autoload check of the embedded Penko board, the packet-memory tests and
// the fan and overheat checks.
#include <cstdint>

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_phy.h"
#include "adapters/module3/tolva_type.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelregisters.h"
#include "vemb/src/tolva_d.h"
#include "vemb/src/vembscript.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"

namespace {

constexpr uint32_t MASK_PROGRESS = 0x100000;
constexpr uint32_t MASK_TEST_FAILURE = 0x900000;
constexpr uint32_t FULL = 0xFFFFFFFF;
// The two patterns are complements, so each bit is written once as 1 and once as 0. A bit stuck at
// either level fails one of the two compares.
constexpr uint32_t PATTERN_A = 0xAAAAAAAA;
constexpr uint32_t PATTERN_B = 0x55555555;

// Four lines for one register: write x, compare a, write y, compare b.
struct REGISTER_PAIR {
    uint32_t WriteA;
    uint32_t WriteB;
    uint32_t ExpectA;
    uint32_t ExpectB;
    uint32_t Mask;
    uint32_t WriteMask;  // the mask of the two writes
};

// For registers in which all 32 bits can be written and read back.
constexpr REGISTER_PAIR Full = {PATTERN_A, PATTERN_B, PATTERN_A, PATTERN_B, FULL, FULL};
// Writes the full patterns but expects only the bits the register keeps. The compare mask stays
// full, so bits missing from both values must read as 0 and are checked too.
constexpr REGISTER_PAIR Expect(uint32_t A, uint32_t B) { return {PATTERN_A, PATTERN_B, A, B, FULL, FULL}; }
// Writes exactly the values it expects back, and applies Mask to the writes as well as the
// compares. Bits outside Mask are thus left out of the test, whereas Expect checks them for 0.
constexpr REGISTER_PAIR Same(uint32_t A, uint32_t B, uint32_t Mask = FULL) { return {A, B, A, B, Mask, Mask}; }
// The descriptor-ring base registers keep no bits below bit 7.
constexpr REGISTER_PAIR RingBase = Expect(0xAAAAAA80, 0x55555500);
// Bit 7 is set in both values, so it is only tested as 1. In RingBase the second value ends in
// 0x00 instead, because 0x55555555 has bit 7 clear.
constexpr REGISTER_PAIR RingBaseLow = Same(0xAAAAAA80, 0x55555580);

// A thin builder without storage of its own: the lines are added to the node. Destroying a SCRIPT
// therefore frees nothing; RunRegisterTable frees the lines after the run.
class SCRIPT {
public:
    explicit SCRIPT(VEMB_ADAPTER_NODE* Node) : Node(Node) {}
    // Each value is compared before the next one is written, since the second write would
    // overwrite what the first left behind.
    void Add(uint32_t Offset, const REGISTER_PAIR& Pair)
    {
        Line(VEMB_SCRIPT_WRITE, Offset, Pair.WriteA, Pair.WriteMask);
        Line(VEMB_SCRIPT_COMPARE, Offset, Pair.ExpectA, Pair.Mask);
        Line(VEMB_SCRIPT_WRITE, Offset, Pair.WriteB, Pair.WriteMask);
        Line(VEMB_SCRIPT_COMPARE, Offset, Pair.ExpectB, Pair.Mask);
    }
    void AddAll(std::initializer_list<uint32_t> Offsets, const REGISTER_PAIR& Pair)
    {
        for (uint32_t offset : Offsets) {
            Add(offset, Pair);
        }
    }

private:
    void Line(uint32_t Operation, uint32_t Offset, uint32_t Value, uint32_t Mask)
    {
        _VembAddRegisterScriptLine(Node, Operation, VEMB_SCRIPT_CSR, Offset, Value, Mask, 0);
    }
    // Borrowed from the caller, and has to outlive this object.
    VEMB_ADAPTER_NODE* Node;
};

void ResetHardware(VEMB_ADAPTER_NODE* Node)
{
    // Without a hardware structure the reset is skipped silently, and the caller carries on.
    if (tolva_hw* hw = _VembTolvaHardware(Node); hw != nullptr) {
        tolva_reset_hw(hw);
    }
}

// Resets, loads the generation's lines, runs them, frees them and resets again.
KEL_STATUS RunRegisterTable(VEMB_ADAPTER_NODE* Node, uint32_t* FailingOffset, void (*Fill)(SCRIPT&, uint64_t))
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    ResetHardware(Node);
    SCRIPT script(Node);
    // The MAC type is handed to every table, but only FillPemra looks at it.
    Fill(script, KelGetMacType(Node->AdapterHandle));
    uint32_t offset = 0;
    uint32_t value = 0;
    const KEL_STATUS status = VembRunRegisterScript(Node, &offset, &value, nullptr);
    // The offset is optional for the caller. On success it is set to 0, so a value from an earlier
    // run cannot be mistaken for a failure.
    if (FailingOffset != nullptr) {
        *FailingOffset = status == KEL_SUCCESS ? 0 : offset;
    }
    // Runs after a failed script as well; lines left on the node would otherwise still be there
    // for the next one.
    _VembFreeRegisterScript(Node);
    // The run leaves test patterns in the registers, ring base addresses among them. The second
    // reset clears them before anything else uses the adapter.
    ResetHardware(Node);
    return status;
}

// The transmit rings at 0x6000 and the receive rings at 0x1000: base high, then base low.
void AddRings(SCRIPT& S, const REGISTER_PAIR& ReceiveLow)
{
    // The loop variable is the high half and r - 4 the low half. From 0x6004 to 0x67C4 in steps of
    // 0x40 there are 32 transmit rings; the receive loop below covers 64.
    for (uint32_t r = 0x6004; r <= 0x67C4; r += 0x40) {
        S.Add(r, Full);
        S.Add(r - 4, RingBase);
    }
    for (uint32_t r = 0x1004; r <= 0x1FC4; r += 0x40) {
        S.Add(r, Full);
        S.Add(r - 4, ReceiveLow);
    }
}

void FillPavek(SCRIPT& S, uint64_t)
{
    // Bits that are 0 in both values are expected to ignore writes: 0x8A and 0x45 together give
    // 0xCF, so bits 4 and 5 of the upper three bytes must read as 0.
    S.Add(0x0200, Expect(0x8A8A8AAA, 0x45454545));
    S.Add(0x0810, Full);
    S.AddAll({0x3200, 0x3204, 0x3208, 0x320C}, Full);
    S.Add(0x5008, Expect(0x00020AAA, 0x00014555));
    S.Add(0x3D04, Full);
    AddRings(S, RingBase);
    // Only bits 10 to 19 are expected to hold: 0xAAAAAAAA & 0x000FFC00 is 0x000AA800. The partner
    // register lies 0x9000 lower, so the pairs run from 0xCC00 with 0x3C00 to 0xCC1C with 0x3C1C.
    for (uint32_t r = 0xCC00; r <= 0xCC1C; r += 4) {
        S.Add(r, Expect(0x000AA800, 0x00055400));
        S.Add(r - 0x9000, Expect(0x000AA800, 0x00055400));
    }
    S.Add(0x4298, Full);
    S.Add(0x11010, Expect(0xA800000A, 0x50000005));
}

// The packet-buffer size registers of the later generations: their low bits are kept.
void AddPacketBufferSizes(SCRIPT& S)
{
    for (uint32_t r = 0xCC00; r <= 0xCC1C; r += 4) {
        // The mask 0xFFFFFF80 leaves bits 0 to 6 out of both the write and the compare. The
        // partner registers 0x9000 lower are written and compared in full.
        S.Add(r, Same(0x000AAC00, 0x00055C00, 0xFFFFFF80));
        S.Add(r - 0x9000, Same(0x000AAC00, 0x00055C00));
    }
}

void FillPavil(SCRIPT& S, uint64_t)
{
    S.Add(0x0810, Full);
    S.AddAll({0x3200, 0x3204, 0x3208, 0x320C}, Full);
    AddRings(S, RingBaseLow);
    AddPacketBufferSizes(S);
    S.Add(0x4298, Full);
    // Here the low eight bits are expected to hold, where FillPavek expects only the low four of
    // the same register.
    S.Add(0x11010, Expect(0xA80000AA, 0x50000055));
}

void FillPemra(SCRIPT& S, uint64_t Mac)
{
    S.AddAll({0x0810, 0x4330, 0xF630}, Full);
    S.AddAll({0x3200, 0x3204, 0x3208, 0x320C}, Full);
    for (uint32_t i = 0; i < 128; i++) {
        // The 128 transmit rings are contiguous, but the receive rings come in two blocks. Rings 0
        // to 63 start at 0x1000, which is r - 0x5004 for i = 0. Rings 64 to 127 start at 0xD000:
        // for i = 64, r is 0x7004, and adding 0x5FFC gives 0xD000.
        const uint32_t r = 0x6004 + 0x40 * i;
        S.Add(r, Full);
        S.Add(r - 4, RingBase);
        if (i < 64) {
            S.Add(r - 0x5000, Full);
            S.Add(r - 0x5004, RingBaseLow);
        } else {
            S.Add(r + 0x6000, Full);
            S.Add(r + 0x5FFC, RingBaseLow);
        }
    }
    AddPacketBufferSizes(S);
    // Other MAC types that run this table skip the register, so it is neither written nor compared
    // there.
    if (Mac == KEL_TOLVA_MAC_PEMRA) {
        S.Add(0x11010, Expect(0xA80000AA, 0x50000055));
    }
}

uint32_t ReadRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, Offset, &value);
    return value;
}

}  // namespace

// The three register tests differ only in the fill function they pass; resets, run and cleanup are
// shared in RunRegisterTable. The last parameter is unused.
KEL_STATUS _VembPavekTestRegisters(VEMB_ADAPTER_NODE* Node, uint32_t* FailingOffset, uint32_t*)
{
    return RunRegisterTable(Node, FailingOffset, FillPavek);
}

KEL_STATUS _VembPavilTestRegisters(VEMB_ADAPTER_NODE* Node, uint32_t* FailingOffset, uint32_t*)
{
    return RunRegisterTable(Node, FailingOffset, FillPavil);
}

KEL_STATUS _VembPemraTestRegisters(VEMB_ADAPTER_NODE* Node, uint32_t* FailingOffset, uint32_t*)
{
    return RunRegisterTable(Node, FailingOffset, FillPemra);
}

KEL_STATUS _VembTolvaTestAutoload(VEMB_ADAPTER_NODE* Node, void*)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const tolva_hw* hw = _VembTolvaHardware(Node);
    if (KelGetMacType(Node->AdapterHandle) != KEL_TOLVA_MAC_PENKOEM_X || hw == nullptr || hw->mvals == nullptr) {
        return VEMB_STATUS_NOT_SUPPORTED;
    }
    // The register's offset differs between MAC types, so it is taken from the hardware's own
    // table; this is why mvals is checked for null above.
    const uint32_t fwsm = ReadRegister(Node->AdapterHandle, (*hw->mvals)[TOLVA_MVAL_FWSM]);
    // Bit 15 is part of the mask and must be set, while all the other masked bits must be clear.
    // 0x8000 passes and so does 0x18000, because bit 16 is not in the mask, but 0x8040 fails on
    // bit 6.
    if ((fwsm & 0x0DF88040) != 0x8000) {
        KelDebugPrint(MASK_TEST_FAILURE, "FWSM register autoload failed! Read: 0x%08x!\n", fwsm);
        return VEMB_STATUS_REGISTER_TEST_FAILED;
    }
    const uint32_t resets = ReadRegister(Node->AdapterHandle, 0x15F40);
    // Exactly one is accepted: 0 fails just as 2 does.
    if (resets != 1) {
        KelDebugPrint(MASK_TEST_FAILURE, "FWRESETCNT register autoload failed! Expected 1, Read: 0x%08x!\n", resets);
        return VEMB_STATUS_REGISTER_TEST_FAILED;
    }
    return KEL_SUCCESS;
}

// Runs the three memory tests in turn and stops at the first failure, whose status it returns. The
// ECC test resets the adapter as it starts, so it comes after the two that do not need that reset.
KEL_STATUS _VembTolvaTestFifo(VEMB_ADAPTER_NODE* Node, uint32_t* Status)
{
    KEL_STATUS status = _VembGenericTestFifo(Node, Status);
    if (status != KEL_SUCCESS) {
        return status;
    }
    status = _VembTolvaTestFifoMemoryShorts(Node, Status);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return _VembTolvaTestFifoEcc(Node, Status);
}

KEL_STATUS _VembTolvaTestFifoMemoryShorts(VEMB_ADAPTER_NODE* Node, uint32_t*)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    // The size is in bytes while the FIFO calls count in 32-bit words: 163840 bytes make 40960
    // words.
    const uint32_t dwords = KelGetFifoSize(handle) / 4;
    KelDebugPrint(MASK_PROGRESS, "Starting memory shorts test. Writing 0x1, 0x10, 0x100 etc to each memory DWORD "
                                 "and reading it back.\n");
    KEL_STATUS result = KEL_SUCCESS;
    // The check of result is needed because the break below leaves only the pattern loop.
    for (uint32_t d = 0; d < dwords && result == KEL_SUCCESS; d++) {
        // Eight patterns per word, from 0x00000001 to 0x10000000, each with a single bit set, so a
        // line shorted to one of its neighbours shows up as an extra bit. Each is read back before
        // the next is written.
        for (uint32_t shift = 0; shift < 32; shift += 4) {
            const uint32_t pattern = 1u << shift;
            uint32_t value = 0;
            KelWriteFifo32(handle, d, pattern);
            KelReadFifo32(handle, d, &value);
            if (value != pattern) {
                KelDebugPrint(MASK_TEST_FAILURE, " Error: Expected 0x%08x but read 0x%08X from DWORD offset %d in FIFO\n",
                              pattern, value, d);
                result = VEMB_STATUS_FIFO_TEST_FAILED;
                break;
            }
        }
    }
    KelDebugPrint(MASK_PROGRESS, "Completed memory shorts test\n");
    return result;
}

// Writes a word with ECC off, reads it with ECC on and then with ECC off again. The first read
// must give 0 and the second the stored 1, which shows that the switch changes the outcome and not
// the memory content.
KEL_STATUS _VembTolvaTestFifoEcc(VEMB_ADAPTER_NODE* Node, uint32_t*)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t dwords = KelGetFifoSize(handle) / 4;
    KelResetAdapter(handle);
    // Relies on the order of the MAC type values: Pavek and anything numbered below it report
    // success without an ECC test. The reset above has already happened by then.
    if (KelGetMacType(handle) <= KEL_TOLVA_MAC_PAVEK) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_PROGRESS, "Starting ECC test.\n");
    // Two registers are switched together; both have to agree for the reads below to mean
    // anything.
    const auto setEcc = [handle](uint32_t On) {
        KelWriteMacRegister32(handle, 0x3F70, On);
        KelWriteMacRegister32(handle, 0xCF70, On);
    };
    // Samples one word in eight, that is one in every 32 bytes, and not the whole memory.
    for (uint32_t d = 0; d < dwords; d += 8) {
        // Starts as all ones, so a read that stores nothing cannot pass for the expected 0.
        uint32_t value = 0xFFFFFFFF;
        setEcc(0);
        KelWriteFifo32(handle, d, 1);
        setEcc(1);
        KelDelayMicroseconds(2);
        KelReadFifo32(handle, d, &value);
        if (value != 0) {
            KelDebugPrint(MASK_TEST_FAILURE, " Error (ECC on): Expected 0 but read 0x%08X from DWORD offset %d in FIFO\n",
                          value, d);
            // Switches ECC off before leaving, the same state in which the other exits of the loop
            // leave it.
            setEcc(0);
            return VEMB_STATUS_FIFO_TEST_FAILED;
        }
        setEcc(0);
        KelDelayMicroseconds(2);
        KelReadFifo32(handle, d, &value);
        if (value != 1) {
            KelDebugPrint(MASK_TEST_FAILURE, " Error (ECC on): Expected 1 but read 0x%08X from DWORD offset %d in FIFO\n",
                          value, d);
            return VEMB_STATUS_FIFO_TEST_FAILED;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembTolvaCheckFanFailure(VEMB_ADAPTER_NODE* Node)
{
    const tolva_hw* hw = _VembTolvaHardware(Node);
    // Only one combination of PHY type and device ID is supported; everything else, including a
    // node without hardware, is reported as not implemented and not as a working fan.
    if (hw == nullptr || hw->phy.type != 2 || hw->device_id != 0x10C8) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    uint32_t value = ReadRegister(handle, 0x20);
    // Bit 9 has to be clear before bit 1 is judged, so the register is read again after the write.
    // A first value of 0x202 is written back as 0x002, and the second read decides.
    if ((value & 0x200) != 0) {
        KelWriteMacRegister32(handle, 0x20, value & ~0x200u);
        value = ReadRegister(handle, 0x20);
    }
    return (value & 0x2) != 0 ? VEMB_STATUS_FAN_FAILED : KEL_SUCCESS;
}

KEL_STATUS _VembTolvaCheckOverheat(VEMB_ADAPTER_NODE* Node)
{
    tolva_hw* hw = _VembTolvaHardware(Node);
    if (hw == nullptr) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    // The PHY type chooses the source of the reading, and for type 2 the device ID narrows it
    // further. Combinations without a source return KEL_STATUS_NOT_IMPLEMENTED, so a missing
    // sensor is not mistaken for a normal temperature.
    switch (hw->phy.type) {
    case 2:
        if (hw->device_id == 0x10C8) {
            // This device is judged by its fan instead of a temperature, and the fan check's
            // status is passed on unchanged.
            return VembCheckFanFailure(Node);
        }
        if (hw->device_id == 0x151C) {
            return tolva_tn_check_overtemp(hw) != 0 ? VEMB_STATUS_OVERHEATED : KEL_SUCCESS;
        }
        return KEL_STATUS_NOT_IMPLEMENTED;
    case 3:
    case 28: {
        uint8_t overheated = 0;
        // A failed query counts as not implemented, not as overheated; only a successful one with
        // a nonzero flag reports overheating.
        if (KelCheckOverheating(Node->AdapterHandle, &overheated) != KEL_SUCCESS) {
            return KEL_STATUS_NOT_IMPLEMENTED;
        }
        return overheated != 0 ? VEMB_STATUS_OVERHEATED : KEL_SUCCESS;
    }
    default:
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
}
