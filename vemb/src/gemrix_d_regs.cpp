// Module 0's register tests: rotating patterns through the read/write registers of the older
// generations, the reset values of the femar generations and later, the PHY register test
// both end with, and the femar circuit-breaker register walk.
#include <array>
#include <cstdint>
#include <span>

#include "adapters/module0/gemrix_i.h"
#include "adapters/module0/gemrix_phy.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelregisters.h"
#include "vemb/src/gemrix_d.h"
#include "vemb/src/vembscript.h"
#include "vemb/src/vembstandins.h"

namespace {

constexpr uint32_t MaskLog = 0x100000;
constexpr uint32_t MaskError = 0x900000;
constexpr uint32_t MaskRegisterTrace = 6;
constexpr uint32_t CtrlDeviceReset = 0x04000000;

struct PatternRow {
    uint32_t Offset;
    uint32_t ReadBackMask;
    uint32_t WriteMask;
    uint32_t Count;
};

// MAC 50 to 62 but 53 and 54.
constexpr PatternRow VeldaRows[] = {
    {0x2820, 0x0000FFFF, 0xFFFFFFFF, 1}, {0x2800, 0xFFFFFFF0, 0xFFFFFFFF, 1}, {0x2804, 0xFFFFFFFF, 0xFFFFFFFF, 1},
    {0x2808, 0x000FFF80, 0x000FFFFF, 1}, {0x2810, 0x0000FFFF, 0x0000FFFF, 1}, {0x2818, 0x0000FFFF, 0x0000FFFF, 1},
    {0x5200, 0xFFFFFFFF, 0xFFFFFFFF, 32}, {0x2168, 0x0000FFF8, 0x0000FFF8, 1}, {0x2160, 0x8000FFF8, 0x8000FFF8, 1},
    {0x0170, 0x0000FFFF, 0x0000FFFF, 1}, {0x0410, 0x3FFFFFFF, 0x3FFFFFFF, 1}, {0x3800, 0xFFFFFFF0, 0xFFFFFFFF, 1},
    {0x3804, 0xFFFFFFFF, 0xFFFFFFFF, 1}, {0x3808, 0x000FFF80, 0x000FFFFF, 1}, {0x3810, 0x0000FFFF, 0x0000FFFF, 1},
    {0x3818, 0x0000FFFF, 0x0000FFFF, 1}, {0x3820, 0x0000FFFF, 0x0000FFFF, 1},
};

// MAC 3 to 49 and 63 on.
constexpr PatternRow CommonRows[] = {
    {0x0038, 0x0000FFFF, 0xFFFFFFFF, 1},  {0x2820, 0x0000FFFF, 0xFFFFFFFF, 1}, {0x2800, 0xFFFFFFF0, 0xFFFFFFFF, 1},
    {0x2804, 0xFFFFFFFF, 0xFFFFFFFF, 1},  {0x2808, 0x000FFF80, 0x000FFFFF, 1}, {0x2810, 0x0000FFFF, 0x0000FFFF, 1},
    {0x2818, 0x0000FFFF, 0x0000FFFF, 1},  {0x5200, 0xFFFFFFFF, 0xFFFFFFFF, 128}, {0x2168, 0x0000FFF8, 0x0000FFF8, 1},
    {0x2160, 0x8000FFF8, 0x8000FFF8, 1},  {0x0170, 0x0000FFFF, 0x0000FFFF, 1}, {0x0178, 0xC000FFFF, 0xC000FFFF, 1},
    {0x0410, 0x3FFFFFFF, 0x3FFFFFFF, 1},  {0x3800, 0xFFFFFFF0, 0xFFFFFFFF, 1}, {0x3804, 0xFFFFFFFF, 0xFFFFFFFF, 1},
    {0x3808, 0x000FFF80, 0x000FFFFF, 1},  {0x3810, 0x0000FFFF, 0x0000FFFF, 1}, {0x3818, 0x0000FFFF, 0x0000FFFF, 1},
    {0x3820, 0x0000FFFF, 0x0000FFFF, 1},
};

// MAC 1 and 2, with their second transmit and receive register sets.
constexpr PatternRow BogunRows[] = {
    {0x0038, 0x0000FFFF, 0xFFFFFFFF, 1}, {0x2800, 0xFFFFF000, 0xFFFFFFFF, 1}, {0x2900, 0xFFFFF000, 0xFFFFFFFF, 1},
    {0x2804, 0xFFFFFFFF, 0xFFFFFFFF, 1}, {0x2904, 0xFFFFFFFF, 0xFFFFF000, 1}, {0x2808, 0x000FFF80, 0x000FFFFF, 1},
    {0x2908, 0x000FFF80, 0x000FFFFF, 1}, {0x2810, 0x0000FFFF, 0x0000FFFF, 1}, {0x2910, 0x0000FFFF, 0x0000FFFF, 1},
    {0x2818, 0x0000FFFF, 0x0000FFFF, 1}, {0x2918, 0x0000FFFF, 0x0000FFFF, 1}, {0x5200, 0xFFFFFFFF, 0xFFFFFFFF, 128},
    {0x2168, 0x0000FFF8, 0x00000FFF, 1}, {0x2160, 0x8000FFF8, 0x8000FFF8, 1}, {0x0170, 0x0000FFFF, 0x0000FFFF, 1},
    {0x0178, 0xC000FFFF, 0xC000FFFF, 1}, {0x0408, 0xFFFFFFC0, 0x0FFFFFFF, 1}, {0x040C, 0xFFFFFFFF, 0x0FFFFFFF, 1},
    {0x0410, 0x3FFFFFFF, 0x3FFFFFFF, 1}, {0x3800, 0xFFFFF000, 0x0FFFFFFF, 1}, {0x3804, 0xFFFFFFFF, 0x0FFFFFFF, 1},
    {0x3808, 0x000FFF80, 0x000FFFFF, 1}, {0x3810, 0x0000FFFF, 0x0000FFFF, 1}, {0x3818, 0x0000FFFF, 0x0000FFFF, 1},
    {0x3820, 0x0000FFFF, 0x0000FFFF, 1},
};

// Reset values from femar on; the rows from 12 are tested only where a MAC type asks.
struct ResetRow {
    uint32_t Offset;
    uint32_t Mask;
    uint32_t Expected;
    bool Tested;
};
constexpr uint32_t ResetRowCount = 19;
constexpr ResetRow ResetRows[ResetRowCount] = {
    {0x0000, 0xE403F706, 0x00000200, true},  {0x0018, 0xE923B03F, 0x00000000, true},
    {0x0010, 0xFFFF80F0, 0x00000010, true},  {0x0014, 0x00000001, 0x00000000, true},
    {0x001C, 0xFFFFFFB0, 0x00000000, true},  {0x0028, 0xFFFFFFFF, 0x00C28001, true},
    {0x002C, 0xFFFFFFFF, 0x00000100, true},  {0x0030, 0xFFFFFFFF, 0x00008808, true},
    {0x0038, 0xFFFFFFFF, 0x81008100, true},  {0x0170, 0xFFFFFFFF, 0x00000000, true},
    {0x0178, 0x7FFF0000, 0x00000000, true},  {0x103C, 0xFFFF0000, 0x00000000, true},
    {0x5800, 0xFFFFFFFF, 0x00000000, false}, {0x5B00, 0xFFFFFFFF, 0x00041804, false},
    {0x4200, 0xFFFFFFFF, 0x00000008, false}, {0x0100, 0xFFFFFFFF, 0x00400000, false},
    {0x0400, 0xFFFFFFFF, 0xA40400F8, false}, {0x5CB0, 0xFFFFFFFF, 0x00000000, false},
    {0x5820, 0xFFFFFFFF, 0x62004003, false},
};
// The extended-control row's mask on kavro and later: the low half of the intended mask,
// whose upper half is not known; its expected value stays 0.
constexpr uint32_t KavroExtendedControlMask = 0x0000B03F;

struct CircuitBreakerRow {
    uint32_t Offset;
    uint32_t Count;
    uint32_t AfterFives;
    uint32_t AfterTens;
};
constexpr CircuitBreakerRow CircuitBreakerRows[] = {
    {0xA87C, 1, 0x00000005, 0x0000000B},  {0xAC7C, 1, 0x00000005, 0x0000000B},  {0xA040, 32, 0x00001001, 0x00000002},
    {0xA0C0, 31, 0x55555555, 0xAAAAAAAA}, {0xA800, 31, 0x01010155, 0x0202022A}, {0xA8C0, 31, 0x55555555, 0xAAAAAAAA},
    {0xA940, 31, 0x00000015, 0x8000002A}, {0xA9C0, 31, 0x55555555, 0xAAAAAAAA}, {0xAA40, 31, 0x00000055, 0x000000AA},
    {0xAAC0, 31, 0x00000015, 0x0000002A}, {0xAB40, 31, 0x00000555, 0x00000AAA}, {0xAC00, 31, 0x01010155, 0x0202022A},
    {0xACC0, 31, 0x55555555, 0xAAAAAAAA}, {0xAD40, 31, 0x00000015, 0x8000002A}, {0xADC0, 31, 0x55555555, 0xAAAAAAAA},
    {0xAE40, 31, 0x00000055, 0x000000AA}, {0xAEC0, 31, 0x00000015, 0x0000002A}, {0xAF40, 31, 0x00000555, 0x00000AAA},
};

uint32_t MacOf(VEMB_ADAPTER_NODE* Node) { return static_cast<uint32_t>(KelGetMacType(Node->AdapterHandle)); }

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, Offset, &value);
    return value;
}

void ResetAndStop(KEL_ADAPTER_HANDLE Handle)
{
    KelResetAdapter(Handle);
    KelStopAdapter(Handle);
}

template <size_t N>
std::span<const PatternRow> Rows(const PatternRow (&Table)[N])
{
    return {Table, N};
}

std::span<const PatternRow> PatternTable(uint32_t Mac)
{
    if (Mac >= 50 && Mac <= 62) {
        return Rows(VeldaRows);
    }
    if (Mac == 1 || Mac == 2) {
        return Rows(BogunRows);
    }
    return Rows(CommonRows);
}

// The copy of the reset-value table for this adapter's MAC type.
std::array<VEMB_REGISTER_TEST_ENTRY, ResetRowCount> ResetTable(VEMB_ADAPTER_NODE* Node)
{
    std::array<VEMB_REGISTER_TEST_ENTRY, ResetRowCount> rows{};
    for (uint32_t n = 0; n < ResetRowCount; n++) {
        rows[n].Offset = ResetRows[n].Offset;
        rows[n].Mask = ResetRows[n].Mask;
        rows[n].Expected = ResetRows[n].Expected;
        rows[n].Passed = ResetRows[n].Tested ? 0 : 1;
    }
    auto test = [&](uint32_t Row, bool On) { rows[Row].Passed = On ? 0 : 1; };
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t mac = MacOf(Node);
    if (mac == 67 || mac == 69) {
        rows[2].Expected = 0x00080010;
        rows[1].Mask = KavroExtendedControlMask;
        if (mac == 69) {
            test(4, false);
            test(11, false);
        }
    } else if (mac == 68) {
        rows[1].Mask = KavroExtendedControlMask;
    } else if (mac >= 70) {
        rows[1].Mask = KavroExtendedControlMask;
        test(2, false);
        test(11, false);
        rows[3].Mask = 0x3;
        rows[3].Expected = 0x3;
        rows[4].Mask = 0;
        rows[4].Expected = 0;
        KEL_FLASH_INFO flash{};
        KelGetFlashInfoStructure(handle, &flash);
        const uint16_t deviceId = handle->DeviceID;
        const bool noFlashJarko = mac == 70 && flash.FlashId == 0xFFFF;
        if (mac == 71 || noFlashJarko) {
            rows[3] = rows[2];
            const bool extra =
                deviceId == 0x15F6 || (noFlashJarko && deviceId == 0x1531 && (Read(handle, 0x5B78) & 0x80) != 0);
            for (uint32_t row : {12u, 13u, 14u}) {
                test(row, extra);
            }
        } else if (mac == 72) {
            rows[0].Mask = 0xFFF7FF7F;
            rows[0].Expected = 0x08140641;
            for (uint32_t row : {15u, 16u, 17u}) {
                test(row, true);
            }
        }
    }
    return rows;
}

}  // namespace

KEL_STATUS _VembGemrixTestRegisters(VEMB_ADAPTER_NODE* Node, uint32_t* LastOffset, uint32_t* Stop)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t mac = MacOf(Node);
    KelDebugPrint(MaskLog, "Entering Gigabit gemrix register test\n");
    KelDebugPrint(MaskLog, "Stopping the adapter\n");
    KelStopAdapter(handle);
    if (mac == 53 || mac == 54) {
        // These generations' registers take no patterns: only the control register must answer.
        for (uint32_t attempt = 0; attempt < 3; attempt++) {
            const uint32_t ctrl = Read(handle, 0x0);
            if (ctrl != 0 && ctrl != 0xFFFFFFFF) {
                break;
            }
            KelDebugPrint(MaskError, "CTRL Reg read: 0x%08x\n", ctrl);
        }
    } else {
        const std::span<const PatternRow> table = PatternTable(mac);
        const uint32_t failMask = table.data() == VeldaRows ? MaskLog : MaskError;
        for (const PatternRow& row : table) {
            KelDebugPrint(MaskLog, "Testing register %08x\n", row.Offset);
            const uint32_t errors =
                _VembRunMemoryPatterns(Node, row.Offset, row.ReadBackMask, row.WriteMask, row.Count, Stop);
            if (errors == 0) {
                continue;
            }
            if (LastOffset != nullptr) {
                *LastOffset = row.Offset;
            }
            KelDebugPrint(failMask, "MAC register test failed with %d errors\n", errors);
            KelDebugPrint(failMask, "Last register tested CSR offset %08x\n", row.Offset);
            KelDebugPrint(MaskLog, "Resetting the adapter to clear bad values in registers\n");
            ResetAndStop(handle);
            return VEMB_STATUS_REGISTER_TEST_FAILED;
        }
    }
    if (LastOffset != nullptr) {
        *LastOffset = 0xFFFFFFFF;
    }
    KelDebugPrint(MaskLog, "Resetting the adapter to clear bad values in registers\n");
    ResetAndStop(handle);
    if (mac <= 5 || KelGetMediaType(handle) != 0) {
        return KEL_SUCCESS;
    }
    return _VembGemrixTestPhyRegisters(Node);
}

KEL_STATUS _VembFemarTestRegisters(VEMB_ADAPTER_NODE* Node, uint32_t*, uint32_t* Stop)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    std::array<VEMB_REGISTER_TEST_ENTRY, ResetRowCount> rows = ResetTable(Node);
    KelDebugPrint(MaskLog, "Entering Gigabit femar register test rows = %d\n", ResetRowCount);
    uint32_t level = 0;
    KelPushDebugMaskIfEnabled(MaskLog, MaskRegisterTrace, &level, 1);
    KelDebugPrint(MaskLog, "Issuing a ctrl.reset to reset the register set\n");
    KelWriteMacRegister32(handle, 0x0, Read(handle, 0x0) | CtrlDeviceReset);
    KelDebugPrint(MaskLog, "Checking register set after reset for expected values\n");
    KelDelayMilliseconds(100);
    KEL_STATUS result = VembEngineRoutines._VembCheckRegisterValues(Node, rows.data(), ResetRowCount, Stop);
    if (result == KEL_SUCCESS) {
        ResetAndStop(handle);
        if (KelGetMediaType(handle) == 0) {
            result = _VembGemrixTestPhyRegisters(Node);
        }
    }
    KelPopDebugMaskIfEnabled(MaskLog, level);
    return result;
}

KEL_STATUS _VembGemrixTestPhyRegisters(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(handle);
    const uint32_t phyType = context != nullptr ? context->Hardware.phy.type : 0;
    KelDebugPrint(MaskLog, "Testing PHY registers\n");
    if (MacOf(Node) == 50) {
        ResetAndStop(handle);
        KelDelayMilliseconds(500);
    }
    constexpr uint16_t Advertisement = 4;
    constexpr uint16_t ResetBits = 0x01E0;
    constexpr uint16_t TestValue = 0x0C61;
    KEL_STATUS result = VEMB_STATUS_PHY_REGISTER_TEST_FAILED;
    for (uint32_t attempt = 0; attempt < 3; attempt++) {
        uint16_t restore = 0;
        if (phyType == 3 || phyType == 4 || phyType == 6 || phyType == 8) {
            KelDebugPrint(MaskLog, "Soft reset the PHY\n");
            uint16_t control = 0;
            KelReadPhyRegister(handle, 0, &control);
            KelWritePhyRegister(handle, 0, control | 0x8000);
            restore = 0x0DE1;
        } else {
            KelDebugPrint(MaskLog, "Perform full adapter RESET to reset PHY\n");
            ResetAndStop(handle);
            restore = ResetBits;
        }
        KelDelayMilliseconds(1000);
        _KelGemrixEnsurePhyInitialized(handle);
        uint16_t value = 0;
        KelReadPhyRegister(handle, Advertisement, &value);
        if ((value & ResetBits) != ResetBits) {
            KelDebugPrint(MaskError, "PHY Reset Test FAILED - PHY reg %d read 0x%04x after reset\n", Advertisement,
                          value);
            result = VEMB_STATUS_PHY_REGISTER_TEST_FAILED;
            continue;
        }
        KelWritePhyRegister(handle, Advertisement, TestValue);
        value = 0;
        KelReadPhyRegister(handle, Advertisement, &value);
        if (value == TestValue) {
            KelWritePhyRegister(handle, Advertisement, restore);
            return KEL_SUCCESS;
        }
        KelDebugPrint(MaskError, "PHY Read/Write Test FAILED - PHY reg %d wrote 0x%04x but read 0x%04x\n",
                      Advertisement, TestValue, value);
        result = VEMB_STATUS_PHY_WRITE_FAILED;
    }
    return result;
}

KEL_STATUS _VembFemarTestCircuitBreakerRegisters(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelDebugPrint(MaskLog, "Entering Gigabit femar Circuit Breaker Register Test\n");
    uint32_t mode = Read(handle, 0x5B84);
    const bool emulation = handle->DeviceID == 0xF0E0;
    if (emulation) {
        KelWriteMacRegister32(handle, 0xA000, Read(handle, 0xA000) | 0x3);
        mode |= 0x8;
    }
    KEL_STATUS result = KEL_SUCCESS;
    if ((Read(handle, 0xA000) & 0x3) != 0x3 || (mode & 0x8) == 0) {
        result = VEMB_STATUS_REGISTER_TEST_FAILED;
    }
    for (uint32_t pass = 0; pass < 2 && result == KEL_SUCCESS; pass++) {
        const uint32_t written = pass == 0 ? 0x55555555 : 0xAAAAAAAA;
        for (const CircuitBreakerRow& row : CircuitBreakerRows) {
            const uint32_t expected = pass == 0 ? row.AfterFives : row.AfterTens;
            for (uint32_t r = 0; r < row.Count && result == KEL_SUCCESS; r++) {
                const uint32_t offset = row.Offset + 4 * r;
                KelWriteMacRegister32(handle, offset, written);
                const uint32_t value = Read(handle, offset);
                if (value != expected) {
                    KelDebugPrint(MaskError, "Offset 0x%08x not expected value. Expected = 0x%08x, Register = 0x%08x\n",
                                  row.Offset, expected, value);
                    result = VEMB_STATUS_REGISTER_TEST_FAILED;
                }
            }
            if (result != KEL_SUCCESS) {
                break;
            }
        }
    }
    if (emulation) {
        KelWriteMacRegister32(handle, 0xA000, Read(handle, 0xA000) & ~0x3u);
    }
    return result;
}
