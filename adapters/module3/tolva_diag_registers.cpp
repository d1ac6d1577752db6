// Module 3's one-register answers for the diagnostic tests. The time-stamp check reports
// the first of: a stamp not latched (receive, then transmit) or a latched stamp of 0. The
// pattern-filter registers are read by the pattern mode that programs them, with the codes
// the tests' frame builder takes their fields by.
#include "adapters/module3/tolva_diag_registers.h"

#include "adapters/module3/module3.h"
#include "kel/src/device_i.h"
#include "kel/src/pciexp_i.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t MASK_TIME = 0x100000;
constexpr KEL_STATUS NO_TIMESTAMP = 0xC86A202F;

constexpr uint32_t REG_RX_CONTROL_WORD = 0x0507C;
constexpr uint32_t REG_TSYNCTXCTL = 0x08C00;
constexpr uint32_t REG_TXSTMPL = 0x08C04;
constexpr uint32_t REG_TXSTMPH = 0x08C08;
constexpr uint32_t REG_TSYNCRXCTL = 0x05188;
constexpr uint32_t REG_RXSTMPL = 0x051E8;
constexpr uint32_t REG_RXSTMPH = 0x051A4;
constexpr uint32_t REG_RXSATRH = 0x051A8;
constexpr uint32_t TSYNC_VALID = 0x1;
constexpr uint32_t REG_FCOE_CONTROL = 0x0ED00;
constexpr uint32_t FCOE_LEGACY = 3;
constexpr uint32_t FCOE_NORMAL = 1;
constexpr uint32_t SRIOV_VF_COUNTS_DWORD = 91;  // TotalVFs in bits 31:16

struct PATTERN_ROW {
    uint32_t Kind;
    uint32_t First;
    uint32_t Second;
    uint32_t Code;
    uint32_t Extra;
    uint32_t ExtraCode;
};
constexpr PATTERN_ROW PATTERN_ROWS[] = {
    {0x10000000, 0x05B80, 0x05B84, 18, 0, 0},
    {0x20000000, 0x05B88, 0x05B8C, 19, 0, 0},
    {0x40000000, 0x05B00, 0x05B04, 18, 16, 17},
};
constexpr uint32_t REG_THIRD_PARAMETER = 0x05B00;
constexpr uint32_t REG_THIRD_CONTROL = 0x05B04;

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset) { return KelGetMacRegister32(Handle, Offset); }

void Put(uint32_t* Out, uint32_t Value)
{
    if (Out != nullptr) {
        *Out = Value;
    }
}

}  // namespace

KEL_STATUS _KelTolvaSetRxControlWord(KEL_ADAPTER_HANDLE Handle, uint32_t Value)
{
    return KelWriteMacRegister32(Handle, REG_RX_CONTROL_WORD, Value & 0xFFFF);
}

KEL_STATUS _KelTolvaCheckTimestamps(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t rxControl = Read(Handle, REG_TSYNCRXCTL);
    if ((rxControl & TSYNC_VALID) == 0) {
        KelDebugPrint(MASK_TIME, "Valid Bit not set for Rx: %08X\n", rxControl);
        return NO_TIMESTAMP;
    }
    const uint32_t txControl = Read(Handle, REG_TSYNCTXCTL);
    if ((txControl & TSYNC_VALID) == 0) {
        KelDebugPrint(MASK_TIME, "Valid Bit not set for Tx: %08X\n", txControl);
        return NO_TIMESTAMP;
    }
    const uint32_t rxHigh = Read(Handle, REG_RXSTMPH);
    const uint32_t rxLow = Read(Handle, REG_RXSTMPL);
    if (rxHigh == 0 && rxLow == 0) {
        KelDebugPrint(MASK_TIME, "Timestamp is 0 for Rx: %08X'%08X\n", rxHigh, rxLow);
        return NO_TIMESTAMP;
    }
    const uint32_t txHigh = Read(Handle, REG_TXSTMPH);
    const uint32_t txLow = Read(Handle, REG_TXSTMPL);
    if (txHigh == 0 && txLow == 0) {
        KelDebugPrint(MASK_TIME, "Timestamp is 0 for Tx: %08X'%08X\n", txHigh, txLow);
        return NO_TIMESTAMP;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaGetRxTimestampSequenceId(KEL_ADAPTER_HANDLE Handle, uint16_t* SequenceId)
{
    if (SequenceId == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *SequenceId = static_cast<uint16_t>(Read(Handle, REG_RXSATRH) >> 16);
    return KEL_SUCCESS;
}

uint32_t _KelTolvaGetNumOfSupportedVfs(KEL_ADAPTER_HANDLE Handle)
{
    if (Handle->MacType == KEL_TOLVA_MAC_PAVEK) {
        return 0;
    }
    uint32_t counts = 0;
    KelReadPciExConfigDword(Handle->Location, SRIOV_VF_COUNTS_DWORD, &counts);
    return counts >> 16;
}

KEL_STATUS _KelTolvaSetFcoeLegacyMode(KEL_ADAPTER_HANDLE Handle, uint8_t Legacy)
{
    if (Legacy != 0) {
        KelDebugPrint(MASK_TIME, "Testing FCoE in LEGACY mode.");
    }
    return KelWriteMacRegister32(Handle, REG_FCOE_CONTROL, Legacy != 0 ? FCOE_LEGACY : FCOE_NORMAL);
}

KEL_STATUS _KelTolvaGetRxFilterRegisters(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, uint32_t* First, uint32_t* Second,
                                         uint32_t* Code, uint32_t* Extra, uint32_t* ExtraCode)
{
    PATTERN_ROW row{Kind, 0, 0, 0, 0, 0};
    for (const PATTERN_ROW& candidate : PATTERN_ROWS) {
        if (candidate.Kind == Kind) {
            row = candidate;
        }
    }
    Put(First, row.First != 0 ? Read(Handle, row.First) : 0);
    Put(Second, row.Second != 0 ? Read(Handle, row.Second) : 0);
    Put(Code, row.Code);
    Put(Extra, row.Extra);
    Put(ExtraCode, row.ExtraCode);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaSetRxFilterRegisters(KEL_ADAPTER_HANDLE Handle, uint32_t First, uint32_t Second)
{
    if (Read(Handle, REG_THIRD_PARAMETER) != First) {
        KelWriteMacRegister32(Handle, REG_THIRD_PARAMETER, First);
    }
    if (Read(Handle, REG_THIRD_CONTROL) != Second) {
        KelWriteMacRegister32(Handle, REG_THIRD_CONTROL, Second);
    }
    return KEL_SUCCESS;
}
