// Firmware-table readers: the PCI Express configuration base from the ACPI MCFG table,
// the ACPI ASF table, the SMBIOS entry point and structure table, the PCI IRQ routing
// table and the iSCSI boot table, all found in low physical memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/src/hwbus_i.h"
#include "kel/src/keltypes.h"

// Where the firmware leaves its tables.
constexpr uint64_t KEL_BIOS_AREA_START = 0xE0000;    // ACPI RSDP, SMBIOS, $PIR
constexpr uint32_t KEL_BIOS_AREA_LENGTH = 0x20000;   // up to the 1 MB boundary
constexpr uint64_t KEL_IBFT_AREA_START = 0xA0000;
constexpr uint32_t KEL_IBFT_WINDOW_LENGTH = 0x60000;
constexpr uint64_t KEL_IBFT_LAST_WINDOW_START = 0xFFE29;  // 1 MB - 471
constexpr uint32_t KEL_FIRMWARE_SCAN_STEP = 16;

constexpr uint32_t KEL_DEBUG_FIRMWARE_TABLES = 0x400000;  // ACPI, SMBIOS, IRQ routing
constexpr uint32_t KEL_DEBUG_ISCSI_TABLE = 0x200;

#pragma pack(push, 1)

// ACPI root system description pointer (the ACPI 1.0 part: its checksum covers these 20 bytes).
struct KEL_ACPI_RSDP {
    char Signature[8];  // "RSD PTR "
    uint8_t Checksum;
    char OemId[6];
    uint8_t Revision;
    uint32_t RsdtAddress;
};
static_assert(sizeof(KEL_ACPI_RSDP) == 20);
static_assert(offsetof(KEL_ACPI_RSDP, RsdtAddress) == 16);

// Header of every ACPI system description table.
struct KEL_ACPI_TABLE_HEADER {
    char Signature[4];
    uint32_t Length;  // bytes, header included
    uint8_t Revision;
    uint8_t Checksum;
    char OemId[6];
    char OemTableId[8];
    uint32_t OemRevision;
    uint32_t CreatorId;
    uint32_t CreatorRevision;
};
static_assert(sizeof(KEL_ACPI_TABLE_HEADER) == 36);
static_assert(offsetof(KEL_ACPI_TABLE_HEADER, Length) == 4);
static_assert(offsetof(KEL_ACPI_TABLE_HEADER, OemTableId) == 16);

// One configuration-space allocation of the MCFG table.
struct KEL_ACPI_MCFG_ALLOCATION {
    uint64_t BaseAddress;
    uint16_t Segment;
    uint8_t StartBus;
    uint8_t EndBus;
    uint32_t Reserved;
};
static_assert(sizeof(KEL_ACPI_MCFG_ALLOCATION) == 16);

// The MCFG table up to its first allocation.
struct KEL_ACPI_MCFG {
    KEL_ACPI_TABLE_HEADER Header;
    uint8_t Reserved[8];
    KEL_ACPI_MCFG_ALLOCATION First;
};
static_assert(offsetof(KEL_ACPI_MCFG, First) == 44);
static_assert(offsetof(KEL_ACPI_MCFG, First.BaseAddress) == 44);
// What is read of the MCFG table: the header, the reserved bytes and the first base.
constexpr uint32_t KEL_ACPI_MCFG_READ_LENGTH = offsetof(KEL_ACPI_MCFG, First) + sizeof(uint64_t);
static_assert(KEL_ACPI_MCFG_READ_LENGTH == 52);

// SMBIOS 2.x entry point.
struct KEL_SMBIOS_ENTRY_POINT {
    char Anchor[4];  // "_SM_"
    uint8_t Checksum;
    uint8_t Length;
    uint8_t MajorVersion;
    uint8_t MinorVersion;
    uint16_t MaxStructureSize;
    uint8_t EntryPointRevision;
    uint8_t FormattedArea[5];
    char IntermediateAnchor[5];  // "_DMI_"
    uint8_t IntermediateChecksum;
    uint16_t StructureTableLength;
    uint32_t StructureTableAddress;
    uint16_t NumberOfStructures;
    uint8_t BcdRevision;
};
static_assert(sizeof(KEL_SMBIOS_ENTRY_POINT) == 31);
static_assert(offsetof(KEL_SMBIOS_ENTRY_POINT, Length) == 5);
static_assert(offsetof(KEL_SMBIOS_ENTRY_POINT, StructureTableLength) == 22);
static_assert(offsetof(KEL_SMBIOS_ENTRY_POINT, StructureTableAddress) == 24);
constexpr uint32_t KEL_SMBIOS_ANCHOR = 0x5F4D535F;  // "_SM_" read as a little-endian dword

// PCI IRQ routing table header; slot entries of 16 bytes follow up to TableSize.
struct KEL_PIR_HEADER {
    char Signature[4];  // "$PIR"
    uint16_t Version;
    uint16_t TableSize;  // bytes, header included
    uint8_t RouterBus;
    uint8_t RouterDeviceFunction;
    uint16_t ExclusiveIrqs;
    uint32_t CompatibleRouter;
    uint32_t MiniportData;
    uint8_t Reserved[11];
    uint8_t Checksum;
};
static_assert(sizeof(KEL_PIR_HEADER) == 32);
static_assert(offsetof(KEL_PIR_HEADER, TableSize) == 6);
static_assert(offsetof(KEL_PIR_HEADER, Checksum) == 31);

struct KEL_PIR_LINK {
    uint8_t Link;
    uint16_t IrqBitmap;
};
static_assert(sizeof(KEL_PIR_LINK) == 3);

struct KEL_PIR_SLOT_ENTRY {
    uint8_t Bus;
    uint8_t DeviceFunction;  // device in bits 3-7
    KEL_PIR_LINK Links[4];   // INTA# to INTD#
    uint8_t Slot;
    uint8_t Reserved;
};
static_assert(sizeof(KEL_PIR_SLOT_ENTRY) == 16);
static_assert(offsetof(KEL_PIR_SLOT_ENTRY, Slot) == 14);

// iSCSI boot firmware table header.
struct KEL_IBFT_HEADER {
    char Signature[4];  // "iBFT"
    uint32_t Length;
    uint8_t Revision;
    uint8_t Checksum;
    char OemId[6];
    char OemTableId[8];
    uint8_t Reserved[24];
};
static_assert(sizeof(KEL_IBFT_HEADER) == 48);
static_assert(offsetof(KEL_IBFT_HEADER, OemId) == 10);
static_assert(offsetof(KEL_IBFT_HEADER, OemTableId) == 16);

#pragma pack(pop)

// The iBFT as this library reads it: 470 bytes, with the PCI bus/device/function word of
// the first and the second NIC (bus in bits 8-15, device in bits 3-7, function in bits 0-2).
constexpr uint32_t KEL_IBFT_TABLE_LENGTH = 470;
constexpr uint32_t KEL_IBFT_NIC0_BDF_OFFSET = 248;
constexpr uint32_t KEL_IBFT_NIC1_BDF_OFFSET = 408;
static_assert(KEL_IBFT_NIC1_BDF_OFFSET + sizeof(uint16_t) <= KEL_IBFT_TABLE_LENGTH);
static_assert(KEL_IBFT_LAST_WINDOW_START + KEL_IBFT_TABLE_LENGTH + 1 == 0x100000);

// ---- public entry points ----
KEL_STATUS KelGetPciExpressBaseAddress(KEL_DEVICE_LOCATION Location, uint64_t* Address);
KEL_STATUS KelIsMcfgTablePresent();
KEL_STATUS KelIsAsfTablePresent();
KEL_STATUS KelGetSmbiosTable(KEL_SMBIOS_ENTRY_POINT* EntryPoint, void* StructureTable, uint32_t* Size);
KEL_STATUS KelGetIrqRoutingTable(void* Buffer, uint32_t* Size);
bool KelIsIscsiBootAdapter(KEL_DEVICE_LOCATION Location);

// ---- searches (0 or "none" when nothing is found or a mapping fails) ----
uint32_t _KelReadMappedDword(uint64_t Physical);
uint64_t _KelFindRsdp(uint64_t Start);
uint64_t _KelFindMcfgBaseAddress(uint64_t Start);
uint64_t _KelFindAsfTable(uint32_t* Length, uint64_t Start);
uint64_t _KelFindSmbiosEntryPoint();
// Offset of a valid "$PIR" table inside a copied window that starts at WindowStart, or
// SIZE_MAX; the table lies wholly inside the window.
size_t _KelFindIrqRoutingTable(uint64_t WindowStart, const uint8_t* Window, size_t WindowLength);
uint64_t _KelFindIbftInWindow(uint64_t Start, uint32_t Length);
uint64_t _KelFindIbft();

// ---- the way to physical memory ----
// Map a physical range (the length may come back shorter), copy out of the mapping
// (null on failure), unmap; and the RSDP address the OS reports. The library uses the OS
// layer's calls; tests stand their own in front of them.
struct KEL_PHYSICAL_MEMORY_ACCESS {
    KEL_STATUS (*Map)(void** Mapped, uint64_t Physical, uint32_t* Length);
    void* (*Copy)(void* Destination, const void* Mapped, uint32_t Length);
    KEL_STATUS (*Unmap)(void* Mapped, uint64_t Physical, uint32_t Length);
    uint64_t (*GetOsRsdpAddress)();
};
// Null puts the OS layer's calls back.
void _KelSetPhysicalMemoryAccessForTesting(const KEL_PHYSICAL_MEMORY_ACCESS* Access);
// Copies Length bytes of physical memory into Destination (zero-filled first); fails
// when the mapping fails, comes back shorter than Length, or the copy fails.
KEL_STATUS _KelCopyPhysicalMemory(uint64_t Physical, void* Destination, uint32_t Length);
// Forgets the cached MCFG base, so the next lookup searches again.
void _KelResetPciExpressBaseCache();
