// Firmware-table readers: find the ACPI, SMBIOS, IRQ routing and iSCSI boot tables that
// the platform firmware leaves in low physical memory, and read what callers need.
//
// Physical memory is only ever copied out of a mapping (never dereferenced: in
// native-driver mode the "mapping" is the physical address itself), every mapping is
// released right after its copy, and every length and offset found in a table is checked
// against what was copied before it is used.
#include "kel/src/kelbios.h"

#include <cstring>
#include <span>

#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

const KEL_PHYSICAL_MEMORY_ACCESS OsLayerAccess = {
    KelMmapAddress,
    KelKtoUMemcpy,
    KelUnmapAddress,
    KelOsSpecGetRsdpAddress,
};
const KEL_PHYSICAL_MEMORY_ACCESS* CurrentAccess = &OsLayerAccess;

// The MCFG base, searched for until the first success and then kept for the process.
struct PCI_EXPRESS_BASE_CACHE {
    uint64_t Base;
    bool Found;
};
PCI_EXPRESS_BASE_CACHE PciExpressBase = {0, false};

constexpr char RSDP_SIGNATURE[8] = {'R', 'S', 'D', ' ', 'P', 'T', 'R', ' '};
constexpr char RSDT_SIGNATURE[4] = {'R', 'S', 'D', 'T'};
constexpr char MCFG_SIGNATURE[4] = {'M', 'C', 'F', 'G'};
constexpr char ASF_SIGNATURE[4] = {'A', 'S', 'F', '!'};
constexpr char PIR_SIGNATURE[4] = {'$', 'P', 'I', 'R'};
constexpr char IBFT_SIGNATURE[4] = {'i', 'B', 'F', 'T'};
constexpr char IBFT_OEM_ID[5] = {'K', 'O', 'R', 'V', 'A'};
constexpr uint32_t RSDP_SCAN_LENGTH = 0x20000;
constexpr uint32_t IBFT_MAP_ATTEMPTS = 10;

// One mapping of a physical range, released when the owner goes out of scope.
class ScopedMapping {
public:
    ScopedMapping() = default;
    ScopedMapping(const ScopedMapping&) = delete;
    ScopedMapping& operator=(const ScopedMapping&) = delete;
    ~ScopedMapping()
    {
        if (Mapped) {
            CurrentAccess->Unmap(Address, Physical, Length);
        }
    }

    // Length may come back shorter than asked for; never longer than asked.
    KEL_STATUS Open(uint64_t PhysicalAddress, uint32_t RequestedLength)
    {
        if (RequestedLength == 0 || PhysicalAddress > UINT64_MAX - RequestedLength) {
            return KEL_INVALID_PARAMETER;
        }
        Physical = PhysicalAddress;
        Length = RequestedLength;
        const KEL_STATUS status = CurrentAccess->Map(&Address, PhysicalAddress, &Length);
        if (status != KEL_SUCCESS) {
            return status;
        }
        Mapped = true;
        if (Length > RequestedLength) {
            Usable = RequestedLength;
        } else {
            Usable = Length;
        }
        return KEL_SUCCESS;
    }

    void* Address = nullptr;
    uint32_t Usable = 0;  // bytes that may be copied

private:
    uint64_t Physical = 0;
    uint32_t Length = 0;  // as the mapping reported it, for the unmap
    bool Mapped = false;
};

// A heap copy of physical memory.
class PhysicalCopy {
public:
    PhysicalCopy() = default;
    PhysicalCopy(const PhysicalCopy&) = delete;
    PhysicalCopy& operator=(const PhysicalCopy&) = delete;
    ~PhysicalCopy() { KelFreeMemory(Data, __FILE__, __LINE__); }

    std::span<const uint8_t> Bytes() const { return {Data, Length}; }

    uint8_t* Data = nullptr;
    uint32_t Length = 0;
};

// Copies up to Length bytes at Physical into Copy: all of them, or with AllowShorter
// as many as the mapping reaches. The mapping's length is checked before anything is
// allocated, so a wild length from a table costs nothing.
KEL_STATUS CopyPhysicalBlock(uint64_t Physical, uint32_t Length, bool AllowShorter, PhysicalCopy* Copy)
{
    ScopedMapping mapping;
    const KEL_STATUS status = mapping.Open(Physical, Length);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (mapping.Usable == 0 || (!AllowShorter && mapping.Usable < Length)) {
        return KEL_STATUS_MEMORY_MAPPING_FAILED;
    }
    Copy->Data = static_cast<uint8_t*>(KelAllocateMemory(mapping.Usable, __FILE__, __LINE__));
    if (Copy->Data == nullptr) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    if (CurrentAccess->Copy(Copy->Data, mapping.Address, mapping.Usable) == nullptr) {
        KelFreeMemory(Copy->Data, __FILE__, __LINE__);
        Copy->Data = nullptr;
        return KEL_STATUS_IO_FAILURE;
    }
    Copy->Length = mapping.Usable;
    return KEL_SUCCESS;
}

// Little-endian reads that fail instead of reaching past the bytes they are given.
template <typename T>
bool ReadLittleEndian(std::span<const uint8_t> Bytes, size_t Offset, T* Value)
{
    if (Offset > Bytes.size() || Bytes.size() - Offset < sizeof(T)) {
        return false;
    }
    uint64_t result = 0;
    for (size_t i = 0; i < sizeof(T); i++) {
        result |= static_cast<uint64_t>(Bytes[Offset + i]) << (8 * i);
    }
    *Value = static_cast<T>(result);
    return true;
}

bool HasSignature(std::span<const uint8_t> Bytes, size_t Offset, std::span<const char> Signature)
{
    return Offset <= Bytes.size() && Bytes.size() - Offset >= Signature.size() &&
           memcmp(Bytes.data() + Offset, Signature.data(), Signature.size()) == 0;
}

// Firmware structures found by a memory scan carry a byte checksum: all bytes sum to 0.
bool ChecksumIsValid(std::span<const uint8_t> Bytes)
{
    uint8_t sum = 0;
    for (uint8_t byte : Bytes) {
        sum = static_cast<uint8_t>(sum + byte);
    }
    return sum == 0;
}

// The RSDT's header at a physical address, when it is one: signature "RSDT" and a length
// that holds at least the header.
bool ReadRsdtHeader(uint32_t RsdtAddress, KEL_ACPI_TABLE_HEADER* Header)
{
    if (RsdtAddress == 0 || _KelCopyPhysicalMemory(RsdtAddress, Header, sizeof(*Header)) != KEL_SUCCESS) {
        return false;
    }
    return memcmp(Header->Signature, RSDT_SIGNATURE, sizeof(RSDT_SIGNATURE)) == 0 &&
           Header->Length >= sizeof(KEL_ACPI_TABLE_HEADER);
}

// Finds and copies the RSDT: through the RSDP found in memory from Start, else through the
// RSDP that the OS reports. Empty when there is none.
void CopyRsdt(uint64_t Start, PhysicalCopy* Rsdt)
{
    KEL_ACPI_TABLE_HEADER header = {};
    bool found = false;
    const uint64_t rsdp = _KelFindRsdp(Start);
    if (rsdp != 0) {
        KelDebugPrint(KEL_DEBUG_FIRMWARE_TABLES, "Rsdp entry found in SMBIOS table, address 0x%llx!!\n",
                      static_cast<unsigned long long>(rsdp));
        const uint32_t rsdtAddress = _KelReadMappedDword(rsdp + offsetof(KEL_ACPI_RSDP, RsdtAddress));
        KelDebugPrint(KEL_DEBUG_FIRMWARE_TABLES, "the physical addres for RSD table is 0x%x\n", rsdtAddress);
        found = ReadRsdtHeader(rsdtAddress, &header);
        if (found) {
            CopyPhysicalBlock(rsdtAddress, header.Length, false, Rsdt);
            return;
        }
    }
    const uint64_t osRsdp = CurrentAccess->GetOsRsdpAddress();
    if (osRsdp == 0 || osRsdp > UINT64_MAX - sizeof(KEL_ACPI_RSDP)) {
        return;
    }
    const uint32_t rsdtAddress = _KelReadMappedDword(osRsdp + offsetof(KEL_ACPI_RSDP, RsdtAddress));
    if (ReadRsdtHeader(rsdtAddress, &header)) {
        CopyPhysicalBlock(rsdtAddress, header.Length, false, Rsdt);
    }
}

uint32_t RsdtEntryCount(const PhysicalCopy& Rsdt)
{
    return static_cast<uint32_t>((Rsdt.Length - sizeof(KEL_ACPI_TABLE_HEADER)) / sizeof(uint32_t));
}

// The physical address of RSDT entry Index; the copy holds the whole table, so every
// entry counted is inside it.
uint32_t RsdtEntry(const PhysicalCopy& Rsdt, uint32_t Index)
{
    uint32_t address = 0;
    ReadLittleEndian(Rsdt.Bytes(), sizeof(KEL_ACPI_TABLE_HEADER) + size_t {Index} * sizeof(uint32_t), &address);
    return address;
}

// The four signature bytes of the table at Address; zeros when they cannot be read.
void ReadTableSignature(uint32_t Address, char (&Signature)[4])
{
    if (Address == 0 || _KelCopyPhysicalMemory(Address, Signature, sizeof(Signature)) != KEL_SUCCESS) {
        memset(Signature, 0, sizeof(Signature));
    }
}

// The first allocation's base of the MCFG table at Address, 0 when the table is too
// short to hold one.
uint64_t ReadMcfgBase(uint32_t Address)
{
    uint8_t table[KEL_ACPI_MCFG_READ_LENGTH];
    if (_KelCopyPhysicalMemory(Address, table, sizeof(table)) != KEL_SUCCESS) {
        return 0;
    }
    const std::span<const uint8_t> bytes(table);
    uint32_t length = 0;
    uint64_t base = 0;
    ReadLittleEndian(bytes, offsetof(KEL_ACPI_TABLE_HEADER, Length), &length);
    if (length < KEL_ACPI_MCFG_READ_LENGTH) {
        KelDebugPrint(KEL_DEBUG_FIRMWARE_TABLES, "Mcfg table of %u bytes holds no allocation\n", length);
        return 0;
    }
    ReadLittleEndian(bytes, offsetof(KEL_ACPI_MCFG, First.BaseAddress), &base);
    return base;
}

// The SMBIOS entry point at Offset of the copied BIOS area, when its length byte is one of
// the two that 2.x firmware writes and its bytes sum to 0.
bool IsSmbiosEntryPoint(std::span<const uint8_t> Area, size_t Offset)
{
    uint32_t anchor = 0;
    uint8_t length = 0;
    if (!ReadLittleEndian(Area, Offset, &anchor) || anchor != KEL_SMBIOS_ANCHOR ||
        !ReadLittleEndian(Area, Offset + offsetof(KEL_SMBIOS_ENTRY_POINT, Length), &length)) {
        return false;
    }
    if (length < 0x1E || length > sizeof(KEL_SMBIOS_ENTRY_POINT) || Area.size() - Offset < length) {
        return false;
    }
    return ChecksumIsValid(Area.subspan(Offset, length));
}

bool LocationMatchesBdf(const KEL_DEVICE_LOCATION& Location, uint16_t Bdf)
{
    return Location.Bus == (Bdf >> 8) && KelLocationDevice(Location) == ((Bdf >> 3) & 0x1F) &&
           KelLocationFunction(Location) == (Bdf & 0x7);
}

bool IbftNicMatches(const KEL_DEVICE_LOCATION& Location, std::span<const uint8_t> Table, uint32_t Offset,
                    int Nic)
{
    uint16_t bdf = 0;
    ReadLittleEndian(Table, Offset, &bdf);
    KelDebugPrint(KEL_DEBUG_ISCSI_TABLE, "Testing against nic %d @ b/d/f = %d/%d/%d\n", Nic, bdf >> 8,
                  (bdf >> 3) & 0x1F, bdf & 0x7);
    return LocationMatchesBdf(Location, bdf);
}

}  // namespace

void _KelSetPhysicalMemoryAccessForTesting(const KEL_PHYSICAL_MEMORY_ACCESS* Access)
{
    CurrentAccess = Access != nullptr ? Access : &OsLayerAccess;
}

void _KelResetPciExpressBaseCache() { PciExpressBase = {0, false}; }

KEL_STATUS _KelCopyPhysicalMemory(uint64_t Physical, void* Destination, uint32_t Length)
{
    if (Destination == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    memset(Destination, 0, Length);
    ScopedMapping mapping;
    KEL_STATUS status = mapping.Open(Physical, Length);
    if (status == KEL_SUCCESS && mapping.Usable < Length) {
        status = KEL_STATUS_MEMORY_MAPPING_FAILED;
    }
    if (status == KEL_SUCCESS && CurrentAccess->Copy(Destination, mapping.Address, Length) == nullptr) {
        status = KEL_STATUS_IO_FAILURE;
    }
    if (status != KEL_SUCCESS) {
        memset(Destination, 0, Length);
    }
    return status;
}

uint32_t _KelReadMappedDword(uint64_t Physical)
{
    uint32_t value = 0;
    if (Physical == 0 || _KelCopyPhysicalMemory(Physical, &value, sizeof(value)) != KEL_SUCCESS) {
        return 0;
    }
    return value;
}

uint64_t _KelFindRsdp(uint64_t Start)
{
    if (Start > UINT64_MAX - RSDP_SCAN_LENGTH) {
        return 0;
    }
    for (uint64_t address = Start; address < Start + RSDP_SCAN_LENGTH; address += KEL_FIRMWARE_SCAN_STEP) {
        uint8_t rsdp[sizeof(KEL_ACPI_RSDP)];
        if (_KelCopyPhysicalMemory(address, rsdp, sizeof(rsdp)) != KEL_SUCCESS) {
            continue;
        }
        // A stray "RSD PTR " (in option-ROM code, say) fails the checksum.
        if (HasSignature(rsdp, 0, RSDP_SIGNATURE) && ChecksumIsValid(rsdp)) {
            return address;
        }
    }
    return 0;
}

uint64_t _KelFindMcfgBaseAddress(uint64_t Start)
{
    PhysicalCopy rsdt;
    CopyRsdt(Start, &rsdt);
    if (rsdt.Data == nullptr) {
        return 0;
    }
    const uint32_t entries = RsdtEntryCount(rsdt);
    KelDebugPrint(KEL_DEBUG_FIRMWARE_TABLES, "max entries in hex %x\n", entries);
    for (uint32_t i = 0; i < entries; i++) {
        const uint32_t address = RsdtEntry(rsdt, i);
        KelDebugPrint(KEL_DEBUG_FIRMWARE_TABLES, "The physical address of Entry no. %d is 0x%08x\n", i, address);
        char signature[4];
        ReadTableSignature(address, signature);
        if (signature[0] == 0) {
            continue;
        }
        KelDebugPrint(KEL_DEBUG_FIRMWARE_TABLES, "Some signature found\n");
        if (memcmp(signature, MCFG_SIGNATURE, sizeof(signature)) != 0) {
            KelDebugPrint(KEL_DEBUG_FIRMWARE_TABLES, "MCFG signature doesnt match.\n");
            continue;
        }
        const uint64_t base = ReadMcfgBase(address);
        if (base != 0) {
            return base;
        }
    }
    return 0;
}

uint64_t _KelFindAsfTable(uint32_t* Length, uint64_t Start)
{
    PhysicalCopy rsdt;
    CopyRsdt(Start, &rsdt);
    if (rsdt.Data == nullptr) {
        return 0;
    }
    const uint32_t entries = RsdtEntryCount(rsdt);
    KelDebugPrint(KEL_DEBUG_FIRMWARE_TABLES, "max entries 0x%x\n", entries);
    for (uint32_t i = 0; i < entries; i++) {
        const uint32_t address = RsdtEntry(rsdt, i);
        KelDebugPrint(KEL_DEBUG_FIRMWARE_TABLES, "The physical address of Entry no. %d is %08x\n", i, address);
        char signature[4];
        ReadTableSignature(address, signature);
        if (signature[0] == 0) {
            continue;
        }
        KelDebugPrint(KEL_DEBUG_FIRMWARE_TABLES, "Some signature found\n");
        if (memcmp(signature, ASF_SIGNATURE, sizeof(signature)) != 0) {
            KelDebugPrint(KEL_DEBUG_FIRMWARE_TABLES, "ASF signature doesnt match.\n");
            continue;
        }
        if (Length != nullptr) {
            *Length = _KelReadMappedDword(uint64_t {address} + offsetof(KEL_ACPI_TABLE_HEADER, Length));
        }
        return address;
    }
    return 0;
}

KEL_STATUS KelGetPciExpressBaseAddress(KEL_DEVICE_LOCATION Location, uint64_t* Address)
{
    if (Address == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (PciExpressBase.Found) {
        KelDebugPrint(KEL_DEBUG_FIRMWARE_TABLES, "Mcfg ACPI table Base Address was already found = %llX\n",
                      static_cast<unsigned long long>(PciExpressBase.Base));
        if (PciExpressBase.Base == 0) {
            return KEL_STATUS_ACPI_TABLE_NOT_FOUND;
        }
    } else {
        const uint64_t base = _KelFindMcfgBaseAddress(KEL_BIOS_AREA_START);
        if (base == 0) {
            KelDebugPrint(KEL_DEBUG_FIRMWARE_TABLES, "Mcfg ACPI table not found\n");
            return KEL_STATUS_ACPI_TABLE_NOT_FOUND;
        }
        KelDebugPrint(KEL_DEBUG_FIRMWARE_TABLES, "Mcfg ACPI table Base Address = %llX\n",
                      static_cast<unsigned long long>(base));
        PciExpressBase = {base, true};
    }
    *Address = PciExpressBase.Base | uint64_t {Location.Bus} << 20 | uint64_t {KelLocationDevice(Location)} << 15 |
               uint64_t {KelLocationFunction(Location)} << 12;
    KelDebugPrint(KEL_DEBUG_FIRMWARE_TABLES, "PCI-E Base Address for current adapter = %llX\n",
                  static_cast<unsigned long long>(*Address));
    return KEL_SUCCESS;
}

KEL_STATUS KelIsMcfgTablePresent()
{
    if (_KelFindRsdp(KEL_BIOS_AREA_START) == 0) {
        return KEL_STATUS_RSDP_TABLE_NOT_FOUND;
    }
    if (_KelFindMcfgBaseAddress(KEL_BIOS_AREA_START) != 0) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(KEL_DEBUG_FIRMWARE_TABLES, "Mcfg table not found\n");
    return KEL_STATUS_ACPI_TABLE_NOT_FOUND;
}

KEL_STATUS KelIsAsfTablePresent()
{
    const uint64_t rsdp = _KelFindRsdp(KEL_BIOS_AREA_START);
    if (rsdp == 0) {
        return KEL_STATUS_RSDP_TABLE_NOT_FOUND;
    }
    return _KelFindAsfTable(nullptr, rsdp) != 0 ? KEL_SUCCESS : KEL_STATUS_ACPI_TABLE_NOT_FOUND;
}

uint64_t _KelFindSmbiosEntryPoint()
{
    PhysicalCopy area;
    if (CopyPhysicalBlock(KEL_BIOS_AREA_START, KEL_BIOS_AREA_LENGTH, true, &area) != KEL_SUCCESS) {
        return 0;
    }
    for (size_t offset = 0; offset < area.Length; offset += KEL_FIRMWARE_SCAN_STEP) {
        if (IsSmbiosEntryPoint(area.Bytes(), offset)) {
            return KEL_BIOS_AREA_START + offset;
        }
    }
    return 0;
}

KEL_STATUS KelGetSmbiosTable(KEL_SMBIOS_ENTRY_POINT* EntryPoint, void* StructureTable, uint32_t* Size)
{
    const uint64_t entryAddress = _KelFindSmbiosEntryPoint();
    if (entryAddress == 0) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    if (EntryPoint == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = _KelCopyPhysicalMemory(entryAddress, EntryPoint, sizeof(*EntryPoint));
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint32_t tableLength = EntryPoint->StructureTableLength;
    if (StructureTable == nullptr && Size == nullptr) {
        return KEL_SUCCESS;
    }
    if (StructureTable == nullptr) {
        *Size = tableLength;
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    if (Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (*Size < tableLength) {
        *Size = tableLength;
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    // The mapping may reach less than the whole table; the caller learns how much it got.
    ScopedMapping mapping;
    status = mapping.Open(EntryPoint->StructureTableAddress, tableLength);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (CurrentAccess->Copy(StructureTable, mapping.Address, mapping.Usable) == nullptr) {
        return KEL_STATUS_IO_FAILURE;
    }
    *Size = mapping.Usable;
    return KEL_SUCCESS;
}

size_t _KelFindIrqRoutingTable(uint64_t WindowStart, const uint8_t* Window, size_t WindowLength)
{
    if (Window == nullptr || WindowStart > UINT64_MAX - KEL_BIOS_AREA_LENGTH) {
        return SIZE_MAX;
    }
    const std::span<const uint8_t> window(Window, WindowLength);
    for (size_t offset = 0; offset < window.size(); offset += KEL_FIRMWARE_SCAN_STEP) {
        uint16_t size = 0;
        if (!HasSignature(window, offset, PIR_SIGNATURE) ||
            !ReadLittleEndian(window, offset + offsetof(KEL_PIR_HEADER, TableSize), &size)) {
            continue;
        }
        if (size <= sizeof(KEL_PIR_HEADER) || size % sizeof(KEL_PIR_SLOT_ENTRY) != 0) {
            KelDebugPrint(KEL_DEBUG_FIRMWARE_TABLES, "IRQ table size of %d bytes not valid.\n", size);
            continue;
        }
        if (window.size() - offset < size) {
            KelDebugPrint(KEL_DEBUG_FIRMWARE_TABLES, "IRQ table of %d bytes runs past the mapped memory.\n", size);
            continue;
        }
        if (!ChecksumIsValid(window.subspan(offset, size))) {
            KelDebugPrint(KEL_DEBUG_FIRMWARE_TABLES, "IRQ table checksum not valid.\n");
            continue;
        }
        return offset;
    }
    return SIZE_MAX;
}

KEL_STATUS KelGetIrqRoutingTable(void* Buffer, uint32_t* Size)
{
    PhysicalCopy area;
    const KEL_STATUS status = CopyPhysicalBlock(KEL_BIOS_AREA_START, KEL_BIOS_AREA_LENGTH, true, &area);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const size_t offset = _KelFindIrqRoutingTable(KEL_BIOS_AREA_START, area.Data, area.Length);
    if (offset == SIZE_MAX) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    if (Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint16_t tableSize = 0;
    ReadLittleEndian(area.Bytes(), offset + offsetof(KEL_PIR_HEADER, TableSize), &tableSize);
    const uint32_t sizeIn = *Size;
    *Size = tableSize;
    if (sizeIn < tableSize) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    if (Buffer == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    memcpy(Buffer, area.Data + offset, tableSize);
    return KEL_SUCCESS;
}

uint64_t _KelFindIbftInWindow(uint64_t Start, uint32_t Length)
{
    PhysicalCopy window;
    if (CopyPhysicalBlock(Start, Length, true, &window) != KEL_SUCCESS || window.Length <= KEL_IBFT_TABLE_LENGTH) {
        return 0;
    }
    const std::span<const uint8_t> bytes = window.Bytes();
    for (size_t offset = 0; offset < window.Length - KEL_IBFT_TABLE_LENGTH; offset += KEL_FIRMWARE_SCAN_STEP) {
        if (!HasSignature(bytes, offset, IBFT_SIGNATURE)) {
            continue;
        }
        KelDebugPrint(KEL_DEBUG_ISCSI_TABLE,
                      "Found a match for the table's signature. Checking for KORVA OEM ID\n");
        KEL_IBFT_HEADER header;
        memcpy(&header, bytes.data() + offset, sizeof(header));  // inside: offset + 470 < length
        if (memcmp(header.OemId, IBFT_OEM_ID, sizeof(IBFT_OEM_ID)) == 0) {
            KelDebugPrint(KEL_DEBUG_ISCSI_TABLE, "OEM ID Matched. Returning address of the table.\n");
            return Start + offset;
        }
        // The text from the OEM table ID on, kept within the header that was read.
        char text[sizeof(header) - offsetof(KEL_IBFT_HEADER, OemTableId) + 1] = {};
        memcpy(text, header.OemTableId, sizeof(text) - 1);
        KelDebugPrint(KEL_DEBUG_ISCSI_TABLE, "OEM ID did not match (%s)\n", text);
    }
    return 0;
}

uint64_t _KelFindIbft()
{
    uint32_t windowLength = KEL_IBFT_WINDOW_LENGTH;
    bool mapped = false;
    for (uint32_t attempt = 0; attempt < IBFT_MAP_ATTEMPTS && !mapped; attempt++) {
        ScopedMapping probe;
        mapped = probe.Open(KEL_IBFT_AREA_START, windowLength) == KEL_SUCCESS;
        if (!mapped) {
            windowLength /= 2;
        }
    }
    KelDebugPrint(KEL_DEBUG_ISCSI_TABLE, "Scanning low mem for iBFT table in %d byte chunks\n", windowLength);
    if (!mapped) {
        KelDebugPrint(KEL_DEBUG_ISCSI_TABLE, "KelMmapFailed, cannot look for iSCSI table\n");
        return 0;
    }
    for (uint64_t start = KEL_IBFT_AREA_START; start <= KEL_IBFT_LAST_WINDOW_START; start += windowLength) {
        const uint64_t table = _KelFindIbftInWindow(start, windowLength);
        if (table != 0) {
            KelDebugPrint(KEL_DEBUG_ISCSI_TABLE, "Found iSCSI table at address 0x%08x\n",
                          static_cast<uint32_t>(table));
            return table;
        }
    }
    return 0;
}

bool KelIsIscsiBootAdapter(KEL_DEVICE_LOCATION Location)
{
    PhysicalCopy table;
    table.Data = static_cast<uint8_t*>(KelAllocateMemory(KEL_IBFT_TABLE_LENGTH, __FILE__, __LINE__));
    if (table.Data == nullptr) {
        return false;
    }
    table.Length = KEL_IBFT_TABLE_LENGTH;
    KelDebugPrint(KEL_DEBUG_ISCSI_TABLE, "Testing adapter for iSCSI boot\n");
    const uint64_t address = _KelFindIbft();
    if (address == 0) {
        return false;
    }
    KelDebugPrint(KEL_DEBUG_ISCSI_TABLE, "Table was found. Comparing bus/dev/funcs.\n");
    if (_KelCopyPhysicalMemory(address, table.Data, table.Length) != KEL_SUCCESS) {
        return false;
    }
    const bool found = IbftNicMatches(Location, table.Bytes(), KEL_IBFT_NIC0_BDF_OFFSET, 1) ||
                       IbftNicMatches(Location, table.Bytes(), KEL_IBFT_NIC1_BDF_OFFSET, 2);
    KelDebugPrint(KEL_DEBUG_ISCSI_TABLE, "iSCSI table was %s\n", found ? "Found" : "Not Found");
    return found;
}
