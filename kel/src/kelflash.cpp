// The flash-part table and the external table from fparts.txt, part lookup, the serial
// flash's JEDEC and legacy ID probes with the copy of a part into the flash description,
// and the parallel-flash ID command with its ID-to-size rule.
#include "kel/src/kelflash.h"

#include <cstdio>
#include <cstring>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash_i.h"

namespace {

// ---- the built-in table ----

// What the rows of one kind of part share.
struct PART_PROFILE {
    uint32_t WriteStrategy;
    uint8_t ChipErase;
    uint8_t SmallErase;
    uint8_t LargeErase;
    uint8_t Read;
    uint8_t Program;
    uint16_t WriteEnable;
    uint8_t Unprotect;
    uint32_t SmallSector;
    uint32_t LargeSector;
};

// Profiles 1 to 26. Profile 17's large sector is 0x1000A, as the parts have always been
// described; its steps still land once in every 64 KB block of those parts.
constexpr PART_PROFILE Profiles[] = {
    {0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006, 1, 0x1000, 0x10000},  // 1
    {0, 0x62, 0x00, 0x52, 0x03, 0x02, 0x0006, 0, 0, 0x8000},        // 2
    {0, 0x62, 0x00, 0x52, 0x03, 0x02, 0x0006, 0, 0, 0x10000},       // 3
    {0, 0xC7, 0xD7, 0x00, 0x03, 0x02, 0x0006, 0, 0x1000, 0},        // 4
    {0, 0xC7, 0x20, 0xD8, 0x0B, 0x02, 0x0006, 1, 0x1000, 0x10000},  // 5
    {0, 0xC7, 0x50, 0x81, 0x03, 0x82, 0x0006, 0, 0, 0x8000},        // 6
    {0, 0x00, 0xD7, 0xD8, 0x0B, 0x02, 0x0006, 0, 0x1000, 0x8000},   // 7
    {0, 0x00, 0xD7, 0xD8, 0x0B, 0x02, 0x0006, 0, 0x1000, 0x10000},  // 8
    {0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006, 1, 0x100, 0x10000},   // 9
    {0, 0xC7, 0x00, 0x00, 0x0B, 0x02, 0x0006, 0, 0, 0},             // 10
    {0, 0xC7, 0x00, 0xD8, 0x0B, 0x02, 0x0006, 0, 0, 0x8000},        // 11
    {0, 0xC7, 0x00, 0xD8, 0x0B, 0x02, 0x0006, 0, 0, 0x10000},       // 12
    {0, 0x00, 0xDB, 0xD8, 0x0B, 0x02, 0x0006, 0, 0x100, 0x10000},   // 13
    {0, 0xC7, 0x20, 0xD8, 0x0B, 0x02, 0x0006, 0, 0x1000, 0x10000},  // 14
    {0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006, 0, 0x1000, 0x10000},  // 15
    {0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006, 0, 0x100, 0x10000},   // 16
    {1, 0xC7, 0x20, 0xD8, 0x0B, 0xAD, 0x5006, 1, 0x1000, 0x1000A},  // 17
    {1, 0x60, 0x20, 0x52, 0x00, 0xAF, 0x5006, 1, 0x1000, 0x8000},   // 18
    {1, 0x60, 0x20, 0x52, 0x0B, 0xAF, 0x5006, 1, 0x1000, 0x8000},   // 19
    {2, 0x62, 0x00, 0x52, 0x03, 0x02, 0x0006, 0, 0, 0x10000},       // 20
    {2, 0x60, 0x20, 0x52, 0x03, 0x02, 0x5006, 1, 0x1000, 0x8000},   // 21
    {2, 0x60, 0x20, 0x52, 0x03, 0x02, 0x5006, 0, 0x1000, 0x10000},  // 22
    {2, 0xC7, 0xD7, 0xD8, 0x03, 0x02, 0x0006, 0, 0x1000, 0x8000},   // 23
    {2, 0x00, 0xDB, 0xD8, 0x03, 0x02, 0x0006, 0, 0x100, 0x10000},   // 24
    {2, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006, 1, 0x1000, 0x10000},  // 25
    {2, 0xC7, 0x20, 0x00, 0x03, 0x02, 0x0000, 0, 0x1000, 0},        // 26
};

struct PART_ROW {
    uint16_t FlashId;
    const char* Name;
    uint32_t Size;
    uint32_t Profile;
};

constexpr PART_ROW Rows[KEL_FLASH_PART_COUNT] = {
    {KEL_GENERIC_FLASH_ID, "Generic JEDEC Flash", 0, 1},
    {0x1F65, "Atmel 25F512", 0x10000, 2},
    {0x1F60, "Atmel 25F1024", 0x20000, 2},
    {0x1F63, "Atmel 25F2048", 0x40000, 3},
    {0x1F64, "Atmel 25F4096", 0x80000, 3},
    {0x1F66, "Atmel 25FS Family", 0, 4},
    {0x1F43, "Atmel 25DF021", 0x40000, 5},
    {0x1F44, "Atmel 25DF041A", 0x80000, 5},
    {0x1F45, "Atmel 26DF081", 0x100000, 5},
    {0x1F46, "Atmel 26DF161", 0x200000, 5},
    {0x1F47, "Atmel 26DF321", 0x400000, 5},
    {0x1F27, "Atmel 45DB321", 0x10000, 6},
    {0x1F85, "Adesto 25SF081", 0x100000, 5},
    {0x1F87, "Adesto 25SF321", 0x400000, 5},
    {0x9D7B, "PMC 25LV512", 0x10000, 7},
    {0x9D7C, "PMC 25LV010", 0x20000, 7},
    {0x9D7D, "PMC 25LV020", 0x40000, 8},
    {0x9D7E, "PMC 25LV040", 0x80000, 8},
    {0x9D13, "PMC 25LV080", 0x100000, 8},
    {0x9D14, "PMC 25LV016", 0x200000, 8},
    {0xC220, "MX 25L Family", 0, 9},
    {0xC224, "MX 25L1633E", 0x200000, 9},
    {0xC228, "MX 25R3235F", 0x400000, 9},
    {0xC223, "MX 25V Family", 0, 1},
    {0x2020, "Numonyx M25P Family", 0, 10},
    {0x20FC, "Numonyx M25P05", 0x10000, 11},
    {0x20FD, "Numonyx M25P10", 0x20000, 11},
    {0x20FE, "Numonyx M25P", 0, 12},
    {0x2040, "Numonyx M45PE Family", 0, 13},
    {0x2080, "Numonyx M25PE Family", 0, 13},
    {0x20FB, "Numonyx M25PE16", 0x200000, 14},
    {0x2071, "Numonyx M25PX Family", 0, 14},
    {0x20BA, "Numonyx N25Q032", 0x400000, 1},
    {0x20BB, "Numonyx N25Q064A", 0x800000, 1},
    {0xEF10, "Winbond W25P10", 0x20000, 12},
    {0xEF11, "Winbond W25P20", 0x40000, 12},
    {0xEF12, "Winbond W25P40", 0x80000, 12},
    {0xEF40, "Winbond W25Q Family", 0, 15},
    {0xEF30, "Winbond W25X Family", 0, 15},
    {0xEF70, "Winbond W25Q128", 0, 15},
    {0x0102, "Spansion S25FL032P", 0x400000, 15},
    {0x0120, "Spansion S25FL128S", 0x1000000, 16},
    {0x0140, "Spansion S25FL208K", 0x800000, 15},
    {0xBF41, "SST 25VF016B", 0x200000, 17},
    {0xBF4A, "SST 25VF032B", 0x400000, 17},
    {0xBF8D, "SST 25VF040B", 0x80000, 17},
    {0xBF8E, "SST 25VF080B", 0x100000, 17},
    {0xBF80, "SST 25VF080", 0x100000, 18},
    {0xBF44, "SST 25VF040", 0x80000, 19},
    {0xBF43, "SST 25VF020", 0x40000, 19},
    {0xBF49, "SST 25VF010", 0x20000, 19},
    {0x1F86, "Protected Atmel Flash", 0, 20},
    {0xBF86, "Protected SST Flash", 0, 21},
    {0xC286, "Protected MX Flash", 0, 22},
    {0x9D86, "Protected PMC Flash", 0, 23},
    {0x2086, "Protected Numonyx Flash", 0, 24},
    {0xBF00, "Protected SST Flash", 0, 21},
    {0x9D00, "Protected PMC Flash", 0, 23},
    {0x2000, "Protected Numonyx Flash", 0, 24},
    {0x1C30, "EON EN25Q  Family", 0, 25},
    {0x1C70, "EON EN25QH16 Flash", 0x200000, 25},
    {0xF832, "Fidelix FM25S16A", 0x200000, 1},
    {0x3730, "Amic A25L040M", 0x80000, 1},
    {0x8C30, "ESMT F25L04PA", 0x80000, 15},
    {KEL_FLASH_ID_PROTECTED, "Protected Flash", 0, 26},
    {KEL_FLASH_ID_PROTECTED_40G, "40G Protected Flash", 0, 26},
    {0xC840, "GigaDevice GD25Q127C", 0x1000000, 25},
};

constexpr std::array<KEL_FLASH_PART, KEL_FLASH_PART_COUNT> BuildTable()
{
    std::array<KEL_FLASH_PART, KEL_FLASH_PART_COUNT> table{};
    for (uint32_t index = 0; index < KEL_FLASH_PART_COUNT; index++) {
        const PART_ROW& row = Rows[index];
        const PART_PROFILE& profile = Profiles[row.Profile - 1];
        table[index] = {row.FlashId,       row.Size,         profile.SmallSector, profile.LargeSector,
                        row.Name,          profile.WriteStrategy, profile.ChipErase,   profile.SmallErase,
                        profile.LargeErase, profile.Read,     profile.Program,     profile.WriteEnable,
                        profile.Unprotect};
    }
    return table;
}

// ---- the parallel parts' sizes ----

struct PARALLEL_SIZE {
    uint16_t FlashId;
    uint32_t Size;
};
constexpr PARALLEL_SIZE ParallelSizes[] = {
    {0x1FDC, 0x8000},   {0x31B9, 0x8000},   {0x1F03, 0x10000},  {0x1F3D, 0x10000},  {0x2002, 0x10000},
    {0x2027, 0x10000},  {0x31B8, 0x10000},  {0xBF3D, 0x10000},  {0xBFB4, 0x10000},  {0xBFD4, 0x10000},
    {0x1F05, 0x20000},  {0x1F17, 0x20000},  {0x1F35, 0x20000},  {0x31B4, 0x20000},  {0x89B4, 0x20000},
    {0xBFD5, 0x20000},  {0x012A, 0x40000},  {0x1F07, 0x40000},  {0x1FBA, 0x40000},  {0x31BD, 0x40000},
    {0x89BD, 0x40000},  {0xBFD6, 0x40000},  {0x1F13, 0x80000},  {0xBFD7, 0x80000},  {0xEF70, 0xFA0000},
};

// ---- the JEDEC ID rules ----

constexpr uint8_t OP_JEDEC_ID = 0x9F;
constexpr uint8_t OP_LEGACY_ID_90 = 0x90;
constexpr uint8_t OP_LEGACY_ID_AB = 0xAB;
constexpr uint8_t OP_LEGACY_ID_15 = 0x15;
constexpr uint8_t MANUFACTURER_CAPACITY_IN_128K = 0x1F;
constexpr uint32_t CAPACITY_UNIT_SHIFT = 17;
constexpr uint32_t CAPACITY_BITS = 32;  // 1 << capacity is a size only below this
constexpr uint16_t FAMILY_M25P = 0x2020;
constexpr uint16_t FAMILY_M25PE = 0x2080;
constexpr uint16_t PART_M25PE16 = 0x20FB;
constexpr uint8_t CAPACITY_M25PE16 = 0x15;
constexpr uint32_t UNPROTECT_WAIT_MILLISECONDS = 10;

// The M25P family's parts by capacity byte; others stay in the family row.
uint16_t M25pPartOf(uint8_t Capacity)
{
    if (Capacity == 0x10) {
        return 0x20FC;
    }
    if (Capacity == 0x11) {
        return 0x20FD;
    }
    if (Capacity >= 0x12 && Capacity <= 0x17) {
        return 0x20FE;
    }
    return FAMILY_M25P;
}

// ---- the external table ----

constexpr const char* ExternalTableFile = "fparts.txt";
constexpr uint32_t ExternalRecordFields = 13;
constexpr uint32_t ExternalStrategyMaximum = 2;
constexpr uint32_t ExternalNameCharacters = KEL_EXTERNAL_FLASH_NAME_SIZE - 1;

// Process-wide, as the lookup hands out a pointer into it.
KEL_EXTERNAL_FLASH_PART* ExternalRecords = nullptr;
uint32_t ExternalCount = 0;
KEL_FLASH_PART ExternalHit = {};

// The fields of one record as the scan writes them: every conversion into a full-width
// value, stored into the record's narrower fields afterwards.
struct SCANNED_RECORD {
    unsigned int FlashId = 0;
    unsigned int Size = 0;
    unsigned int SmallSector = 0;
    unsigned int LargeSector = 0;
    char Name[KEL_EXTERNAL_FLASH_NAME_SIZE] = {};
    unsigned int Strategy = 0;
    unsigned int Opcodes[5] = {};
    unsigned int WriteEnable = 0;
    unsigned int Unprotect = 0;
};

KEL_EXTERNAL_FLASH_PART ToRecord(const SCANNED_RECORD& Scanned)
{
    KEL_EXTERNAL_FLASH_PART record{};
    record.FlashId = static_cast<uint16_t>(Scanned.FlashId);
    record.Size = Scanned.Size;
    record.SmallSectorSize = Scanned.SmallSector;
    record.LargeSectorSize = Scanned.LargeSector;
    std::memcpy(record.Name, Scanned.Name, sizeof(record.Name));
    record.Name[sizeof(record.Name) - 1] = '\0';
    record.WriteStrategy = Scanned.Strategy;
    record.ChipEraseOpcode = static_cast<uint8_t>(Scanned.Opcodes[0]);
    record.SmallEraseOpcode = static_cast<uint8_t>(Scanned.Opcodes[1]);
    record.LargeEraseOpcode = static_cast<uint8_t>(Scanned.Opcodes[2]);
    record.ReadOpcode = static_cast<uint8_t>(Scanned.Opcodes[3]);
    record.ProgramOpcode = static_cast<uint8_t>(Scanned.Opcodes[4]);
    record.WriteEnableOpcodes = static_cast<uint16_t>(Scanned.WriteEnable);
    record.Unprotect = static_cast<uint8_t>(Scanned.Unprotect);
    return record;
}

KEL_FLASH_PART FromRecord(const KEL_EXTERNAL_FLASH_PART& Record)
{
    return {Record.FlashId,         Record.Size,          Record.SmallSectorSize, Record.LargeSectorSize,
            Record.Name,            Record.WriteStrategy, Record.ChipEraseOpcode, Record.SmallEraseOpcode,
            Record.LargeEraseOpcode, Record.ReadOpcode,   Record.ProgramOpcode,   Record.WriteEnableOpcodes,
            Record.Unprotect};
}

// Reads up to the end of the line; false at the end of the file.
bool SkipLine(FILE* File)
{
    for (int c = std::fgetc(File); c != EOF; c = std::fgetc(File)) {
        if (c == '\n') {
            return true;
        }
    }
    return false;
}

// Moves to the next line that holds a record; false at the end of the file.
bool FindRecord(FILE* File, uint32_t* Line)
{
    for (;;) {
        int c = std::fgetc(File);
        if (c == EOF) {
            return false;
        }
        if (c == ';') {
            if (!SkipLine(File)) {
                return false;
            }
            (*Line)++;
            continue;
        }
        while (c == ' ' || c == '\t') {
            c = std::fgetc(File);
        }
        if (c == EOF) {
            return false;
        }
        if (c == '\n') {
            (*Line)++;
            continue;
        }
        std::ungetc(c, File);
        return true;
    }
}

// One record from where the file stands; the fields read, or the scan's own answer.
int ScanRecord(FILE* File, const char* Format, SCANNED_RECORD* Scanned)
{
    return KelScanFormattedFile(File, Format, &Scanned->FlashId, &Scanned->Size, &Scanned->SmallSector,
                                &Scanned->LargeSector, Scanned->Name, &Scanned->Strategy, &Scanned->Opcodes[0],
                                &Scanned->Opcodes[1], &Scanned->Opcodes[2], &Scanned->Opcodes[3],
                                &Scanned->Opcodes[4], &Scanned->WriteEnable, &Scanned->Unprotect);
}

// The checks of one scanned record, in order; 0 when it is a good line.
KEL_STATUS CheckRecord(int Fields, const SCANNED_RECORD& Scanned, uint32_t Line)
{
    if (Fields < static_cast<int>(ExternalRecordFields)) {
        KelDebugPrint(KEL_DEBUG_FLASH_FAILURE,
                      "Error: In line %d of the txt file has been incorrectly read.\nThere are %d parameters have "
                      "been read and should be read %d\n",
                      static_cast<int>(Line), Fields, static_cast<int>(ExternalRecordFields));
        return KEL_STATUS_FLASH_TABLE_FILE_INCORRECT;
    }
    if (Scanned.Strategy > ExternalStrategyMaximum) {
        KelDebugPrint(KEL_DEBUG_FLASH_FAILURE,
                      "Error: In line %u in the file the External Flash Table: Strategy.\n%X Aborting table load\n",
                      Line, Scanned.Strategy);
        return KEL_INVALID_PARAMETER;
    }
    if (Scanned.Unprotect > 1) {
        KelDebugPrint(KEL_DEBUG_FLASH_FAILURE,
                      "Error: In line %d in txt file the External Flash Table:Unprotect is out of bounds.\n%X "
                      "Aborting table load\n",
                      static_cast<int>(Line), Scanned.Unprotect);
        return KEL_INVALID_PARAMETER;
    }
    return KEL_SUCCESS;
}

}  // namespace

const std::array<KEL_FLASH_PART, KEL_FLASH_PART_COUNT> KelFlashPartTable = BuildTable();

// ======================================================================== lookup

bool _KelFindFlashPart(uint16_t* FlashId, const KEL_FLASH_PART** Part)
{
    if (FlashId == nullptr || Part == nullptr) {
        return false;
    }
    KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Trying to find FlashID: 0x%04x\n", *FlashId);
    for (const KEL_FLASH_PART& row : KelFlashPartTable) {
        if (row.FlashId == *FlashId) {
            *Part = &row;
            return true;
        }
    }
    for (uint32_t index = 0; ExternalRecords != nullptr && index < ExternalCount; index++) {
        if (ExternalRecords[index].FlashId == *FlashId) {
            ExternalHit = FromRecord(ExternalRecords[index]);
            *Part = &ExternalHit;
            return true;
        }
    }
    KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Flash ID not found, assuming generic flash\n");
    *FlashId = KEL_GENERIC_FLASH_ID;
    *Part = &KelFlashPartTable[0];
    return false;
}

KEL_STATUS _KelSetupSerialFlash(KEL_ADAPTER_STRUCTURE* Adapter, const KEL_FLASH_PART* Part, uint32_t Size)
{
    if (Adapter == nullptr || Part == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_FLASH_INFO& info = Adapter->FlashInfo;
    info.FlashId = Part->FlashId;
    info.SerialFlashId = Part->FlashId;
    info.ImageFlashSize = Size;
    info.SerialFlashSize = Size;
    info.SmallSectorSize = Part->SmallSectorSize;
    info.LargeSectorSize = Part->LargeSectorSize;
    info.PartName = Part->Name;
    info.WriteStrategy = Part->WriteStrategy;
    info.ChipEraseOpcode = Part->ChipEraseOpcode;
    info.SmallEraseOpcode = Part->SmallEraseOpcode;
    info.LargeEraseOpcode = Part->LargeEraseOpcode;
    info.ReadOpcode = Part->ReadOpcode;
    info.ProgramOpcode = Part->ProgramOpcode;
    info.WriteEnableOpcodes = Part->WriteEnableOpcodes;
    info.Unprotect = Part->Unprotect;
    info.SerialFlashSetUp = 1;
    if (Part->Unprotect != 0) {
        _KelUnprotectSerialFlash(Adapter);
    }
    return KEL_SUCCESS;
}

void _KelUnprotectSerialFlash(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (Adapter == nullptr || Adapter->FlashInfo.Unprotect == 0) {
        return;
    }
    if (Adapter->Operations.KelUnprotectSerialFlash != nullptr) {
        Adapter->Operations.KelUnprotectSerialFlash(Adapter, 1);
    }
    KelDelayMilliseconds(UNPROTECT_WAIT_MILLISECONDS);
}

// ======================================================================== serial-flash probes

void _KelBitBangReadIdWord(KEL_ADAPTER_STRUCTURE* Adapter, uint16_t* Word)
{
    uint32_t value = _KelBitBangGetDataIn(Adapter);
    for (uint32_t bit = 1; bit < 16; bit++) {
        value = value << 1 | _KelBitBangClockIn(Adapter);
    }
    *Word = static_cast<uint16_t>(value);
}

bool _KelReadSerialFlashJedecId(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t* Size, uint16_t* FlashId,
                                const KEL_FLASH_PART** Part)
{
    if (Adapter == nullptr || Size == nullptr || FlashId == nullptr) {
        return false;
    }
    _KelFlashBeginAccess(Adapter);
    _KelBitBangSetChipSelect(Adapter, 0);
    _KelBitBangSendByte(Adapter, OP_JEDEC_ID);
    uint8_t id[3] = {};
    for (uint32_t index = 0; index < 3; index++) {
        uint32_t value = index == 0 ? _KelBitBangGetDataIn(Adapter) : _KelBitBangClockIn(Adapter);
        for (uint32_t bit = 1; bit < 8; bit++) {
            value = value << 1 | _KelBitBangClockIn(Adapter);
        }
        id[index] = static_cast<uint8_t>(value);
    }
    _KelBitBangSetChipSelect(Adapter, 1);
    _KelFlashEndAccess(Adapter);

    const uint8_t manufacturer = id[0];
    const uint8_t capacity = id[2];
    uint16_t flashId = static_cast<uint16_t>(manufacturer << 8 | id[1]);
    const KEL_FLASH_PART* part = nullptr;
    bool found = _KelFindFlashPart(&flashId, &part);
    if (found && flashId == FAMILY_M25P) {
        flashId = M25pPartOf(capacity);
        found = _KelFindFlashPart(&flashId, &part);
    }
    if (flashId == FAMILY_M25PE && capacity == CAPACITY_M25PE16) {
        flashId = PART_M25PE16;
        found = _KelFindFlashPart(&flashId, &part);
    }
    // A capacity byte of 32 or more (0xFF from a part that does not answer) is no size.
    if (part->Size != 0) {
        *Size = part->Size;
    } else if (manufacturer == MANUFACTURER_CAPACITY_IN_128K) {
        *Size = static_cast<uint32_t>(capacity) << CAPACITY_UNIT_SHIFT;
    } else {
        *Size = capacity < CAPACITY_BITS ? 1u << capacity : 0;
    }
    *FlashId = flashId;
    if (Part != nullptr) {
        *Part = part;
    }
    return found;
}

bool _KelReadSerialFlashLegacyId(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t* Size, uint16_t* FlashId,
                                 const KEL_FLASH_PART** Part)
{
    if (Adapter == nullptr || Size == nullptr || FlashId == nullptr) {
        return false;
    }
    const auto found = [&](uint16_t Word) {
        const KEL_FLASH_PART* part = nullptr;
        if (!_KelFindFlashPart(&Word, &part)) {
            return false;
        }
        *FlashId = Word;
        *Size = part->Size;
        if (Part != nullptr) {
            *Part = part;
        }
        return true;
    };
    const auto probe = [Adapter](uint8_t Opcode, uint32_t AddressBytes) {
        _KelBitBangSetChipSelect(Adapter, 0);
        _KelBitBangSendByte(Adapter, Opcode);
        for (uint32_t index = 0; index < AddressBytes; index++) {
            _KelBitBangSendByte(Adapter, 0x00);
        }
        uint16_t word = 0;
        _KelBitBangReadIdWord(Adapter, &word);
        _KelBitBangSetChipSelect(Adapter, 1);
        return word;
    };

    _KelFlashBeginAccess(Adapter);
    for (const uint8_t opcode : {OP_LEGACY_ID_90, OP_LEGACY_ID_AB}) {
        if (found(probe(opcode, 3))) {
            _KelFlashEndAccess(Adapter);
            return true;
        }
    }
    const uint16_t word = probe(OP_LEGACY_ID_15, 0);
    _KelFlashEndAccess(Adapter);
    if (found(word)) {
        return true;
    }
    _KelFlashEndAccess(Adapter);
    return false;
}

KEL_STATUS _KelIdentifySerialFlash(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (Adapter == nullptr) {
        return KEL_STATUS_FLASH_DOES_NOT_EXIST;
    }
    uint32_t size = 0;
    uint16_t flashId = 0;
    const KEL_FLASH_PART* part = nullptr;
    if (_KelReadSerialFlashJedecId(Adapter, &size, &flashId, &part) ||
        _KelReadSerialFlashLegacyId(Adapter, &size, &flashId, &part)) {
        _KelSetupSerialFlash(Adapter, part, size);
        return KEL_SUCCESS;
    }
    Adapter->FlashInfo.FlashId = KEL_GENERIC_FLASH_ID;
    Adapter->FlashInfo.SerialFlashId = KEL_GENERIC_FLASH_ID;
    return KEL_STATUS_FLASH_DOES_NOT_EXIST;
}

// ======================================================================== parallel-flash ID

KEL_STATUS _KelGetFlashIdAndSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size, uint16_t* FlashId)
{
    if (Size == nullptr || FlashId == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(KEL_DEBUG_FLASH_PART,
                  "Entering _KelGetFlashIdAndSize - Issuing Parallel Flash ID Command\n");
    constexpr uint32_t CommandWaitMicroseconds = 10;
    const auto command = [Handle](uint8_t Command) {
        KelWriteFlash8(Handle, 0x5555, 0xAA);
        KelWriteFlash8(Handle, 0x2AAA, 0x55);
        KelWriteFlash8(Handle, 0x5555, Command);
        KelDelayMicroseconds(CommandWaitMicroseconds);
    };
    KelEnableFlashWrites(Handle);
    command(0x90);
    uint8_t high = 0;
    uint8_t low = 0;
    KelReadFlash8(Handle, 0, &high);
    KelReadFlash8(Handle, 1, &low);
    command(0xF0);
    KelDisableFlashWrites(Handle);
    *FlashId = static_cast<uint16_t>(high << 8 | low);
    *Size = _KelGetFlashSizeFromId(*FlashId);
    return KEL_SUCCESS;
}

uint32_t _KelGetFlashSizeFromId(uint16_t FlashId)
{
    for (const PARALLEL_SIZE& row : ParallelSizes) {
        if (row.FlashId == FlashId) {
            return row.Size;
        }
    }
    KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Flash ID 0x%04x not recognized\n", FlashId);
    return 0;
}

// ======================================================================== external table

KEL_STATUS _KelLoadExternalFlashTable(KEL_EXTERNAL_FLASH_PART* Records, uint32_t* Count)
{
    if (Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t capacity = Records != nullptr ? *Count : 0;
    *Count = 0;
    FILE* file = KelOpenFile(ExternalTableFile, "rt");
    if (file == nullptr) {
        KelDebugPrint(KEL_DEBUG_FLASH_FAILURE, "The file can not be open\n");
        return KEL_STATUS_FLASH_TABLE_FILE_MISSING;
    }
    // The name's width goes into the format at run time, so that the scan stops at it.
    char format[100] = {};
    if (KelPrintStringFormattedSafe(format, sizeof(format), "%s%d%s", "%x, %u, %u, %u, %",
                                    static_cast<int>(ExternalNameCharacters),
                                    "[^,], %u, %x, %x, %x, %x, %x, %x, %u") <= 0) {
        KelDebugPrint(KEL_DEBUG_FLASH_FAILURE, "Error: Incorrect status of the KelPrintStringFormatted function\n,");
        KelCloseFile(file);
        return KEL_STATUS_FLASH_TABLE_FILE_INCORRECT;
    }
    KEL_STATUS status = KEL_SUCCESS;
    uint32_t line = 1;
    while (FindRecord(file, &line)) {
        SCANNED_RECORD scanned;
        const int fields = ScanRecord(file, format, &scanned);
        status = CheckRecord(fields, scanned, line);
        if (status != KEL_SUCCESS) {
            break;
        }
        if (Records != nullptr) {
            if (*Count >= capacity) {
                KelDebugPrint(KEL_DEBUG_FLASH_FAILURE,
                              "Error: The second function call has a larger number (%u) of good lines than current "
                              "(%u)\n",
                              *Count + 1, capacity);
                status = KEL_STATUS_FLASH_TABLE_FILE_INCORRECT;
                break;
            }
            Records[*Count] = ToRecord(scanned);
        }
        (*Count)++;
        if (!SkipLine(file)) {
            break;
        }
        line++;
    }
    KelCloseFile(file);
    return status;
}

KEL_STATUS KelEnableExternalFlashTable()
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering KelEnableExternalFlashTable\n");
    // A table loaded before is released rather than lost.
    KelDisableExternalFlashTable();
    uint32_t count = 0;
    KEL_STATUS status = _KelLoadExternalFlashTable(nullptr, &count);
    ExternalCount = count;
    if (status == KEL_SUCCESS && count != 0) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "External Tables size is %d\n", static_cast<int>(count));
        KEL_LIBRARY_BUFFER<KEL_EXTERNAL_FLASH_PART> records = _KelAllocateBuffer<KEL_EXTERNAL_FLASH_PART>(count);
        if (records == nullptr) {
            status = KEL_STATUS_NOT_ENOUGH_SPACE;
            ExternalCount = 0;
        } else {
            status = _KelLoadExternalFlashTable(records.get(), &count);
            ExternalCount = count;
            ExternalRecords = records.release();
        }
    }
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Exiting KelEnableExternalFlashTable\n");
    return status;
}

void KelDisableExternalFlashTable()
{
    KelFreeMemory(ExternalRecords, __FILE__, __LINE__);
    ExternalRecords = nullptr;
    ExternalCount = 0;
}

const KEL_EXTERNAL_FLASH_PART* _KelGetExternalFlashTable(uint32_t* Count)
{
    if (Count != nullptr) {
        *Count = ExternalCount;
    }
    return ExternalRecords;
}
