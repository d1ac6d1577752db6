// Module 0's manageability CRCs: per MAC code, which of the manageability firmware's
// configuration areas of the EEPROM (or of an image) are covered by the generic CRC and
// checksum routines, in which order, and which failures are passed over. Each routine
// checks the stored value or, with the update flag, writes it.
#include <initializer_list>

#include "adapters/module0/gemrix_eeprom.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelflash.h"

namespace {

constexpr uint32_t MASK_NVM = 0x40000;
constexpr uint32_t MODE_MASK = 0x700;
constexpr uint32_t MODE_PASS_THROUGH = 0x200;
constexpr KEL_STATUS EMPTY_POINTER = 0xC86A2029;
constexpr uint16_t NO_POINTER = 0xFFFF;

// One call's arguments, shared by every area it covers.
struct AREAS {
    KEL_ADAPTER_HANDLE Handle;
    uint16_t* Image;
    uint32_t Words;
    bool Update;

    KEL_STATUS Read(uint32_t Word, uint16_t* Value) const
    {
        return _KelReadEepromBuffer16(Handle, Word, Image, Words, Value);
    }
    bool ModePassThrough(uint32_t Word, KEL_STATUS* Status) const
    {
        uint16_t mode = 0;
        *Status = Read(Word, &mode);
        return (mode & MODE_MASK) == MODE_PASS_THROUGH;
    }
    KEL_STATUS Asf1(uint16_t CrcWord, uint32_t ByteOffset) const
    {
        return _KelCheckEepromAsf1Crc(Handle, Image, Words, CrcWord, ByteOffset, Update);
    }
    KEL_STATUS Asf2() const { return _KelCheckEepromAsf2Checksum(Handle, Image, Words, Update); }
    KEL_STATUS Pointer(uint32_t Word) const { return _KelCheckEepromPointerCrc(Handle, Image, Words, Word, Update); }
    KEL_STATUS Sideband(uint32_t Word) const
    {
        return _KelCheckEepromSidebandCrc(Handle, Image, Words, static_cast<uint16_t>(Word), Update);
    }
    // Pointer areas in order; the first failure ends them.
    KEL_STATUS Pointers(std::initializer_list<uint32_t> List) const
    {
        for (uint32_t word : List) {
            const KEL_STATUS status = Pointer(word);
            if (status != KEL_SUCCESS) {
                return status;
            }
        }
        return KEL_SUCCESS;
    }
    // The ASF1 area of the newer parts, named by word Word (none when it holds 0).
    KEL_STATUS Asf1At(uint32_t Word) const
    {
        uint16_t at = 0;
        const KEL_STATUS status = Read(Word, &at);
        if (status != KEL_SUCCESS || at == 0) {
            return status;
        }
        return Asf1(static_cast<uint16_t>(at + 0xB7), 2u * at);
    }
};

}  // namespace

KEL_STATUS _KelBofelEvaluateEepromAsfCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size, bool Update)
{
    const AREAS A{Handle, Image, Size, Update};
    const KEL_STATUS status = A.Asf1(0xF7, 0x80);
    return status != KEL_SUCCESS ? status : A.Asf2();
}

KEL_STATUS _KelDarviEvaluateEepromAsfCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size, bool Update)
{
    const AREAS A{Handle, Image, Size, Update};
    uint16_t word = 0;
    const KEL_STATUS status = A.Read(0x10, &word);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return (word & 0x1) != 0 ? A.Asf1(0x137, 0x100) : A.Asf1(0xF7, 0x80);
}

KEL_STATUS _KelDaproEvaluateEepromAsfCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size, bool Update)
{
    const AREAS A{Handle, Image, Size, Update};
    KEL_STATUS status = KEL_SUCCESS;
    const bool passThrough = A.ModePassThrough(0x13, &status);
    if (status != KEL_SUCCESS || (status = A.Asf1(0xF7, 0x80)) != KEL_SUCCESS ||
        (status = A.Pointers({0xFA, 0xFB})) != KEL_SUCCESS) {
        return status;
    }
    return passThrough ? A.Pointers({0xFC, 0xFD}) : KEL_SUCCESS;
}

KEL_STATUS _KelHemdozesmerEvaluateEepromAsfCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size, bool Update)
{
    const AREAS A{Handle, Image, Size, Update};
    KEL_STATUS status = KEL_SUCCESS;
    const bool passThrough = A.ModePassThrough(0x13, &status);
    if (status != KEL_SUCCESS || (!passThrough && (status = A.Asf1At(0x44)) != KEL_SUCCESS) ||
        (status = A.Pointer(0x45)) != KEL_SUCCESS) {
        return status;
    }
    return passThrough ? A.Pointers({0x48, 0x44, 0x40, 0x46, 0x47}) : KEL_SUCCESS;
}

KEL_STATUS _KelFemarEvaluateEepromAsfCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size, bool Update)
{
    const AREAS A{Handle, Image, Size, Update};
    KEL_STATUS status = KEL_SUCCESS;
    const bool passThrough = A.ModePassThrough(0x54, &status);
    if (status != KEL_SUCCESS || (!passThrough && (status = A.Asf1At(0x56)) != KEL_SUCCESS) ||
        (status = A.Pointers({0x50, 0x57})) != KEL_SUCCESS) {
        return status;
    }
    return passThrough ? A.Pointers({0x56, 0x58, 0x59, 0x5B}) : KEL_SUCCESS;
}

KEL_STATUS _KelFetruEvaluateEepromAsfCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size, bool Update)
{
    const AREAS A{Handle, Image, Size, Update};
    KEL_STATUS status = KEL_SUCCESS;
    if (!A.ModePassThrough(0x54, &status) || status != KEL_SUCCESS) {
        return status;
    }
    for (uint32_t word : {0x57u, 0x11u, 0x91u, 0xD1u, 0x111u}) {
        status = A.Sideband(word);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    return KEL_SUCCESS;
}

namespace {

// A read of a pointer the kavro and jesko firmware areas hang from; its message names the word.
KEL_STATUS ReadLogged(const AREAS& A, uint32_t Word, uint16_t* Value, const char* Message)
{
    const KEL_STATUS status = A.Read(Word, Value);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_NVM, Message, Word);
    }
    return status;
}

// A pointer area that may be passed over when its pointer is empty.
KEL_STATUS Area(const AREAS& A, uint32_t Word, bool EmptyAllowed, const char* Message)
{
    const KEL_STATUS status = A.Pointer(Word);
    if (status == KEL_SUCCESS || (EmptyAllowed && status == EMPTY_POINTER)) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_NVM, Message);
    return status;
}

}  // namespace

KEL_STATUS _KelKavroEvaluateEepromAsfCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size, bool Update)
{
    const AREAS A{Handle, Image, Size, Update};
    KelDebugPrint(0x10000, "Entering %s\n", "_KelKavroEvaluateEepromAsfCrc");
    constexpr const char* READ_FAILED = "ERROR: Failed to read EEPROM from offset 0x%X\n";
    uint16_t f = 0;
    KEL_STATUS status = A.Read(0x51, &f);
    if (status != KEL_SUCCESS || f == NO_POINTER) {
        KelDebugPrint(MASK_NVM, READ_FAILED, 0x51);
        return status;
    }
    if ((status = Area(A, f + 3u, false, "ERROR: Failed update CRC for Common FW parameters\n")) != KEL_SUCCESS ||
        (status = Area(A, f + 7u, true, "ERROR: Failed update CRC for Flexible TCO Filters Config\n")) != KEL_SUCCESS ||
        (status = Area(A, f + 11u, false, "ERROR: Failed update CRC for Traffic Type Params\n")) != KEL_SUCCESS) {
        return status;
    }
    for (uint32_t i = 0; i < 3; i++) {
        uint16_t v = 0;
        if ((status = ReadLogged(A, f + 12u, &v, READ_FAILED)) != KEL_SUCCESS) {
            return status;
        }
        if (v == NO_POINTER) {
            break;
        }
        if ((status = Area(A, v + i, false, "ERROR: Failed update CRC for Dell support module\n")) != KEL_SUCCESS) {
            return status;
        }
    }
    status = A.Sideband(f + 15u);
    if (status != KEL_SUCCESS && status != EMPTY_POINTER) {
        KelDebugPrint(MASK_NVM, "ERROR: Failed update CRC for PHY Configuration\n");
        return status;
    }
    uint16_t q = 0;
    uint16_t m = 0;
    if ((status = ReadLogged(A, f + 3u, &q, READ_FAILED)) != KEL_SUCCESS ||
        (status = ReadLogged(A, q + 1u, &m, READ_FAILED)) != KEL_SUCCESS) {
        return status;
    }
    if ((m & MODE_MASK) != MODE_PASS_THROUGH) {
        return KEL_SUCCESS;
    }
    if ((status = Area(A, f + 6u, false, "ERROR: Failed update CRC for SideBand CRC\n")) != KEL_SUCCESS) {
        return status;
    }
    if (A.Handle->MacType == KEL_GEMRIX_MAC_JARKO && (m & 0x6000) != 0) {
        return KEL_SUCCESS;
    }
    const uint32_t lans[] = {f + 5u, f + 8u, f + 13u, f + 14u};
    for (uint32_t lan = 0; lan < 4; lan++) {
        status = A.Pointer(lans[lan]);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_NVM, "ERROR: Failed update CRC for PT Lan %d\n", lan);
            return status;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelJeskoEvaluateEepromAsfCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size, bool Update)
{
    const AREAS A{Handle, Image, Size, Update};
    uint16_t f = 0;
    KEL_STATUS status = A.Read(0x51, &f);
    if (status != KEL_SUCCESS || f == NO_POINTER) {
        KelDebugPrint(MASK_NVM, "Failed to read firmware module pointer\n");
        return status;
    }
    if ((status = Area(A, f + 3u, false, "Failed to evaluate EepromAsf2Crc of FW_COMMON_PARAMS\n")) != KEL_SUCCESS ||
        (status = Area(A, f + 7u, true, "Failed to evaluate EepromAsf2Crc of FW_FLEX_FILTERS\n")) != KEL_SUCCESS ||
        (status = Area(A, f + 11u, false, "Failed to evaluate EepromAsf2Crc of FW_TRAFFIC_TYPES\n")) != KEL_SUCCESS) {
        return status;
    }
    uint16_t q = 0;
    uint16_t m = 0;
    if ((status = A.Read(f + 3u, &q)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_NVM, "Failed to read FW_COMMON_PARAMS register\n");
        return status;
    }
    if ((status = A.Read(q + 1u, &m)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_NVM, "Failed to read FW_MNG_MODE_OFFSET\n");
        return status;
    }
    if ((m & MODE_MASK) != MODE_PASS_THROUGH) {
        return KEL_SUCCESS;
    }
    if ((status = Area(A, f + 6u, false, "Failed to evaluate EepromAsf2Crc of FW_SIDEBAND_CONFIG\n")) != KEL_SUCCESS) {
        return status;
    }
    return Area(A, f + 5u, false, "Failed to evaluate EepromAsf2Crc of PT_LAN0\n");
}

namespace {

struct EVALUATOR {
    uint8_t First;
    uint8_t Last;
    KEL_STATUS (*Evaluate)(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size, bool Update);
};
constexpr EVALUATOR EVALUATORS[] = {
    {KEL_GEMRIX_MAC_BODRA, KEL_GEMRIX_MAC_BOKEM,
     [](KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size, bool Update) {
         return _KelCheckEepromAsf1Crc(Handle, Image, Size, 0xF7, 0x80, Update);
     }},
    {KEL_GEMRIX_MAC_BOFEL, KEL_GEMRIX_MAC_BOFEL, _KelBofelEvaluateEepromAsfCrc},
    {KEL_GEMRIX_MAC_BOMOV, KEL_GEMRIX_MAC_BOMOV, _KelBofelEvaluateEepromAsfCrc},
    {KEL_GEMRIX_MAC_DAPRO, KEL_GEMRIX_MAC_DAPRO, _KelDaproEvaluateEepromAsfCrc},
    {KEL_GEMRIX_MAC_DARVI, KEL_GEMRIX_MAC_DARVI, _KelDarviEvaluateEepromAsfCrc},
    {KEL_GEMRIX_MAC_HEMDOZESMER, KEL_GEMRIX_MAC_HEMDOZESMER, _KelHemdozesmerEvaluateEepromAsfCrc},
    {KEL_GEMRIX_MAC_FEMAR, KEL_GEMRIX_MAC_FESPO_VF, _KelFemarEvaluateEepromAsfCrc},
    {KEL_GEMRIX_MAC_FETRU, KEL_GEMRIX_MAC_FETRU, _KelFetruEvaluateEepromAsfCrc},
    {KEL_GEMRIX_MAC_KAVRO, KEL_GEMRIX_MAC_KAVRO, _KelKavroEvaluateEepromAsfCrc},
    {KEL_GEMRIX_MAC_KAVSI, KEL_GEMRIX_MAC_JARKO, _KelKavroEvaluateEepromAsfCrc},
    {KEL_GEMRIX_MAC_JESKO, KEL_GEMRIX_MAC_JESKO, _KelJeskoEvaluateEepromAsfCrc},
};

}  // namespace

KEL_STATUS _KelGemrixUpdateManageabilityCrcs(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size, uint8_t Update)
{
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        KelDebugPrint(MASK_NVM, "ERROR: invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint64_t code = Handle->MacType;
    for (const EVALUATOR& row : EVALUATORS) {
        if (code >= row.First && code <= row.Last) {
            return row.Evaluate(Handle, Image, Size, Update != 0);
        }
    }
    return KEL_SUCCESS;  // no manageability areas (31, 68, 71 and the chipset parts among them)
}
