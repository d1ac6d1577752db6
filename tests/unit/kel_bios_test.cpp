// Firmware-table readers on a test buffer that stands for low physical memory: the ACPI
// RSDP/RSDT walk to MCFG and ASF, SMBIOS, the IRQ routing table and the iSCSI boot table,
// with good tables, bad checksums, misplaced signatures and lengths that lie.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelbios.h"
#include "tests/unit/kel_test_host.h"

namespace kel_bios_test {
namespace {

// Physical memory [0, Size) with a mapping that can be shortened or refused, and a copy
// that can fail as it does without the diagnostic driver.
struct FakeMemory {
    // This is 1 MB plus 64 KB. The bytes above 1 MB let a test place a table across the 1 MB line
    // and know that only the reader's own limit rejects it.
    static constexpr uint32_t Size = 0x110000;
    std::vector<uint8_t> Bytes = std::vector<uint8_t>(Size, 0);
    uint32_t MapLimit = UINT32_MAX;  // mappings longer than this are refused
    uint32_t MapCap = UINT32_MAX;    // mappings are shortened to this
    bool CopyFails = false;
    // Zero stands for an operating system that reports no RSDP address.
    uint64_t OsRsdp = 0;
    // Only successful mappings are counted. TearDown compares the two counters, so a path that
    // forgets to unmap fails its test.
    int Maps = 0;
    int Unmaps = 0;

    // The access callbacks are plain function pointers with no context argument, so they reach the
    // test's memory through this pointer. It is returned by reference so that SetUp and TearDown
    // can assign it.
    static FakeMemory*& Current()
    {
        static FakeMemory* current = nullptr;
        return current;
    }

    // The length is both input and output: the caller asks for a size and must then work with what
    // it got. Asking for 0x100 bytes at Size - 0x10 succeeds with a length of 0x10.
    static KEL_STATUS Map(void** mapped, uint64_t physical, uint32_t* length)
    {
        FakeMemory& memory = *Current();
        if (mapped == nullptr || physical == 0) {
            return KEL_INVALID_PARAMETER;
        }
        // The address check has to come before the subtraction that shortens the length, because
        // Size - physical would wrap for an address past the end.
        if (physical >= Size || *length > memory.MapLimit) {
            return KEL_STATUS_MEMORY_MAPPING_FAILED;
        }
        *length = std::min<uint64_t>({*length, Size - physical, memory.MapCap});
        *mapped = memory.Bytes.data() + physical;
        memory.Maps++;
        return KEL_SUCCESS;
    }
    static void* Copy(void* destination, const void* mapped, uint32_t length)
    {
        FakeMemory& memory = *Current();
        const auto* source = static_cast<const uint8_t*>(mapped);
        // The copy must stay inside what was mapped.
        EXPECT_GE(source, memory.Bytes.data());
        // The bounds are checked before the failure switch, so a copy that is set to fail is still
        // held to them.
        EXPECT_LE(source + length, memory.Bytes.data() + Size);
        if (memory.CopyFails) {
            return nullptr;
        }
        return memcpy(destination, mapped, length);
    }
    // The bytes belong to the vector, so there is nothing to release and only the call itself is
    // counted.
    static KEL_STATUS Unmap(void*, uint64_t, uint32_t)
    {
        Current()->Unmaps++;
        return KEL_SUCCESS;
    }
    static uint64_t OsRsdpAddress() { return Current()->OsRsdp; }

    // ---- table builders ----
    void Put(uint64_t address, const void* data, size_t length) { memcpy(Bytes.data() + address, data, length); }
    // The writers go through memcpy, so unaligned fields such as the 64-bit base at offset 44 of
    // the MCFG table work. They do no bounds check: the caller has to keep address plus length
    // within Size.
    void Put32(uint64_t address, uint32_t value) { Put(address, &value, 4); }
    void Put16(uint64_t address, uint16_t value) { Put(address, &value, 2); }
    void Put64(uint64_t address, uint64_t value) { Put(address, &value, 8); }
    // Sets the byte at ChecksumAt so that Length bytes from Start sum to 0 (plus Skew).
    void FixChecksum(uint64_t start, uint32_t length, uint64_t checksumAt, uint8_t skew = 0)
    {
        // The old checksum byte is cleared first, or it would be counted in the sum. If the other
        // bytes add up to 0x30, the byte becomes 0xD0 and the total is 0 modulo 256; with a skew
        // of 1 it is 0xD1 and the total is 1.
        Bytes[checksumAt] = 0;
        uint8_t sum = 0;
        for (uint32_t i = 0; i < length; i++) {
            sum = static_cast<uint8_t>(sum + Bytes[start + i]);
        }
        Bytes[checksumAt] = static_cast<uint8_t>(-sum + skew);
    }

    void PutRsdp(uint64_t address, uint32_t rsdt, bool goodChecksum = true)
    {
        Put(address, "RSD PTR ", 8);
        Put(address + 9, "OEMID ", 6);
        Put32(address + 16, rsdt);
        // The checksum covers the first 20 bytes, so it has to be fixed after the fields are
        // written. Changing a field later breaks it, which one test does on purpose.
        FixChecksum(address, 20, address + 8, goodChecksum ? 0 : 1);
    }
    // Writes only the signature and the length. The checksum byte of the header is not set, so the
    // tests do not depend on it for these tables.
    void PutHeader(uint64_t address, const char* signature, uint32_t length)
    {
        Put(address, signature, 4);
        Put32(address + 4, length);
    }
    void PutRsdt(uint64_t address, const std::vector<uint32_t>& entries, const char* signature = "RSDT")
    {
        // The header takes 36 bytes and each entry is a 32-bit address, so three entries give a
        // length of 48. Tests that need a false length overwrite offset 4 afterwards.
        PutHeader(address, signature, static_cast<uint32_t>(36 + 4 * entries.size()));
        for (size_t i = 0; i < entries.size(); i++) {
            Put32(address + 36 + 4 * i, entries[i]);
        }
    }
    // The first allocation starts at 44, after the 36-byte header and 8 reserved bytes, and begins
    // with the base address. The default length of 60 holds exactly one allocation of 16 bytes.
    void PutMcfg(uint64_t address, uint64_t base, uint32_t length = 60)
    {
        PutHeader(address, "MCFG", length);
        Put64(address + 44, base);
    }
    // Builds the 31-byte entry point of SMBIOS 2.8. Only the checksum over the whole structure, at
    // offset 4, is made good or bad; the second one, which belongs to the part starting at
    // "_DMI_", is not filled in.
    void PutSmbios(uint64_t address, uint16_t tableLength, uint32_t tableAddress, bool goodChecksum = true)
    {
        Put32(address, KEL_SMBIOS_ANCHOR);
        Bytes[address + 5] = 31;
        Bytes[address + 6] = 2;
        Bytes[address + 7] = 8;
        Put(address + 16, "_DMI_", 5);
        Put16(address + 22, tableLength);
        Put32(address + 24, tableAddress);
        FixChecksum(address, 31, address + 4, goodChecksum ? 0 : 1);
    }
    // The table is a 32-byte header, with its checksum in the last byte, followed by slot entries
    // of 16 bytes. Each entry gets its own bus number: the one at offset 32 gets 2 and the one at
    // 48 gets 3.
    void PutPir(uint64_t address, uint16_t size, bool goodChecksum = true)
    {
        Put(address, "$PIR", 4);
        Put16(address + 4, 0x0100);
        Put16(address + 6, size);
        // The condition admits whole entries only. A size of 40 leaves 8 bytes after the header,
        // so no entry is written.
        for (uint32_t i = 32; i + 16 <= size && address + i + 16 <= Size; i += 16) {
            Bytes[address + i] = static_cast<uint8_t>(i / 16);  // bus of slot entry
        }
        // A table that claims to run past the buffer gets no checksum, because summing it would
        // read outside the vector.
        if (address + size <= Size) {
            FixChecksum(address, size, address + 31, goodChecksum ? 0 : 1);
        }
    }
    void PutIbft(uint64_t address, const char* oemId, const char* oemTableId, uint16_t nic1, uint16_t nic2)
    {
        Put(address, "iBFT", 4);
        Put32(address + 4, KEL_IBFT_TABLE_LENGTH);
        // strnlen copies the text without a terminator and never more than the field. A shorter ID
        // leaves the rest of the field as it was, which is zero in fresh memory.
        Put(address + 10, oemId, strnlen(oemId, 6));
        Put(address + 16, oemTableId, strnlen(oemTableId, 32));
        Put16(address + KEL_IBFT_NIC0_BDF_OFFSET, nic1);
        Put16(address + KEL_IBFT_NIC1_BDF_OFFSET, nic2);
    }
};

// The table has static lifetime, so the address handed over in SetUp stays valid until TearDown
// takes it back.
constexpr KEL_PHYSICAL_MEMORY_ACCESS FakeAccess = {FakeMemory::Map, FakeMemory::Copy, FakeMemory::Unmap,
                                                   FakeMemory::OsRsdpAddress};

// The tables lie 0x1000 apart, more than the longest of them needs, and below the addresses where
// the tests put signatures to be scanned for. They can be reached only through the pointers of the
// RSDP and RSDT.
constexpr uint32_t RSDT = 0x80000;
constexpr uint32_t MCFG = 0x81000;
constexpr uint32_t ASF = 0x82000;
constexpr uint32_t SSDT = 0x83000;

KEL_DEVICE_LOCATION Location(uint8_t bus, uint8_t device, uint8_t function)
{
    KEL_DEVICE_LOCATION location {};
    location.Bus = bus;
    location.DeviceFunction = KelMakeDeviceFunction(device, function);
    location.BaseDriverID = KEL_BASE_DRIVER_ID_NONE;
    return location;
}

uint16_t Bdf(uint8_t bus, uint8_t device, uint8_t function)
{
    // Eight bits of bus, five of device and three of function: bus 4, device 0x1F, function 0
    // gives 0x04F8.
    return static_cast<uint16_t>(bus << 8 | device << 3 | function);
}

// Every test gets fresh memory, and the firmware readers are pointed at it through the replaced
// access table. The base address cache lives outside the fixture and has to be cleared by hand.
class KelBiosTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Host.VirtualClock = true;  // the print's time prefix stays off the host
        // This comes before the access table is installed because the callbacks dereference the
        // pointer. TearDown takes things down in the opposite order.
        FakeMemory::Current() = &Memory;
        _KelSetPhysicalMemoryAccessForTesting(&FakeAccess);
        // A base address found by an earlier test would otherwise be returned without any look at
        // this test's memory.
        _KelResetPciExpressBaseCache();
    }
    void TearDown() override
    {
        EXPECT_EQ(Memory.Maps, Memory.Unmaps) << "every mapping is released";
        _KelSetPhysicalMemoryAccessForTesting(nullptr);
        _KelResetPciExpressBaseCache();
        FakeMemory::Current() = nullptr;
    }

    // A good ACPI set: RSDP at 0xF0040 -> RSDT -> {SSDT, MCFG, ASF}.
    void PutAcpi(uint64_t base = 0xE0000000)
    {
        Memory.PutRsdp(0xF0040, RSDT);
        // A table of no interest comes first, so the walk for MCFG or ASF has to get past a
        // signature that does not match.
        Memory.PutRsdt(RSDT, {SSDT, MCFG, ASF});
        Memory.PutHeader(SSDT, "SSDT", 36);
        Memory.PutMcfg(MCFG, base);
        Memory.PutHeader(ASF, "ASF!", 0x5A);
    }

    // The debug text printed by Body at the firmware-table masks.
    template <typename Body>
    std::string Printed(Body body)
    {
        // The mask is saved and put back, since it is global state that other tests see as well.
        const KEL_DEBUG_MASK savedMask = KelGetDebugMask();
        KelSetDebugMask(KEL_DEBUG_FIRMWARE_TABLES | KEL_DEBUG_ISCSI_TABLE);
        KelSetDebugPrintToSyslog(1);
        _KelSetSyslogWriterForTesting(RecordPrint);
        // The text buffer is static and still holds what the previous call recorded. The function
        // returns a copy, so a log kept by a test survives the next call.
        PrintedText().clear();
        body();
        _KelSetSyslogWriterForTesting(nullptr);
        KelSetDebugPrintToSyslog(0);
        KelSetDebugMask(savedMask);
        return PrintedText();
    }
    // Static because the writer is a plain function pointer and cannot reach the fixture object.
    static std::string& PrintedText()
    {
        static std::string text;
        return text;
    }
    // The system log gets one line per print, without its newline.
    static void RecordPrint(const char* text)
    {
        PrintedText() += text;
        // Adding the newline back lets the tests search for text that ends in one, which proves
        // that the line stops there. Without it, "max entries in hex 2" would also match 20.
        if (PrintedText().empty() || PrintedText().back() != '\n') {
            PrintedText() += '\n';
        }
    }

    FakeMemory Memory;
    keltest::TestHost Host;
    keltest::ScopedDebugPrint Restore;
};

// ---------------------------------------------------------------- ACPI

TEST_F(KelBiosTest, PciExpressAddressIsBaseWithBusDeviceFunctionAndIsCachedAfterwards)
{
    PutAcpi(0xE0000000);
    uint64_t address = 0;
    std::string log = Printed([&] {
        EXPECT_EQ(KelGetPciExpressBaseAddress(Location(3, 0x1C, 2), &address), KEL_SUCCESS);
    });
    // The bus is shifted by 20, the device by 15 and the function by 12: 0x300000 + 0xE0000 +
    // 0x2000 = 0x3E2000, added to the base.
    EXPECT_EQ(address, 0xE03E2000u);
    EXPECT_NE(log.find("Mcfg ACPI table Base Address = E0000000\n"), std::string::npos) << log;
    EXPECT_NE(log.find("PCI-E Base Address for current adapter = E03E2000\n"), std::string::npos);

    // The second call does not touch memory at all.
    Memory.Bytes.assign(FakeMemory::Size, 0);
    // With the tables wiped, another walk would raise the map count and find nothing, so a right
    // answer can come only from the cache.
    const int maps = Memory.Maps;
    log = Printed([&] { EXPECT_EQ(KelGetPciExpressBaseAddress(Location(0, 1, 0), &address), KEL_SUCCESS); });
    EXPECT_EQ(Memory.Maps, maps);
    EXPECT_EQ(address, 0xE0008000u);
    EXPECT_NE(log.find("Mcfg ACPI table Base Address was already found = E0000000\n"), std::string::npos);
    // A null result pointer is refused even though the base is already known.
    EXPECT_EQ(KelGetPciExpressBaseAddress(Location(0, 0, 0), nullptr), KEL_INVALID_PARAMETER);
}

TEST_F(KelBiosTest, MissingMcfgIsNotCachedSoALaterCallSearchesAgain)
{
    uint64_t address = 0;
    const std::string log = Printed([&] {
        EXPECT_EQ(KelGetPciExpressBaseAddress(Location(1, 0, 0), &address), KEL_STATUS_ACPI_TABLE_NOT_FOUND);
    });
    EXPECT_NE(log.find("Mcfg ACPI table not found\n"), std::string::npos);
    // The presence checks tell a missing RSDP apart from a missing table, while the address call
    // above reports both as a table not found.
    EXPECT_EQ(KelIsMcfgTablePresent(), KEL_STATUS_RSDP_TABLE_NOT_FOUND);
    EXPECT_EQ(KelIsAsfTablePresent(), KEL_STATUS_RSDP_TABLE_NOT_FOUND);

    PutAcpi(0xB0000000);
    EXPECT_EQ(KelGetPciExpressBaseAddress(Location(1, 0, 0), &address), KEL_SUCCESS);
    EXPECT_EQ(address, 0xB0100000u);
    EXPECT_EQ(KelIsMcfgTablePresent(), KEL_SUCCESS);
    EXPECT_EQ(KelIsAsfTablePresent(), KEL_SUCCESS);
}

TEST_F(KelBiosTest, RsdtWalkVisitsExactlyTheEntriesItsLengthCounts)
{
    PutAcpi();
    // Length 44: two entries, SSDT and ASF; an MCFG address lies just past the table.
    Memory.PutRsdt(RSDT, {SSDT, ASF, MCFG});
    // PutRsdt wrote 48 for three entries. A length of 44 leaves (44 - 36) / 4 = 2, and the MCFG
    // address remains in memory directly behind the last counted entry.
    Memory.Put32(RSDT + 4, 44);
    const std::string log = Printed([] { EXPECT_EQ(_KelFindMcfgBaseAddress(KEL_BIOS_AREA_START), 0u); });
    EXPECT_NE(log.find("max entries in hex 2\n"), std::string::npos) << log;
    EXPECT_NE(log.find("is 0x00083000\n"), std::string::npos);
    EXPECT_NE(log.find("is 0x00082000\n"), std::string::npos);
    // The third address must not even be printed: the walk may not read it, let alone follow it.
    EXPECT_EQ(log.find("is 0x00081000\n"), std::string::npos);

    // The same length with MCFG second: found. A length that is not a multiple of 4 counts whole entries.
    Memory.Put32(RSDT + 40, MCFG);
    EXPECT_EQ(_KelFindMcfgBaseAddress(KEL_BIOS_AREA_START), 0xE0000000u);
    // (47 - 36) / 4 is 2 with 3 bytes left over, so the second entry is still visited and the
    // partial third one is not.
    Memory.Put32(RSDT + 4, 47);
    EXPECT_EQ(_KelFindMcfgBaseAddress(KEL_BIOS_AREA_START), 0xE0000000u);
}

TEST_F(KelBiosTest, LengthsFromTheTablesAreCheckedBeforeUse)
{
    struct Case {
        const char* Name;
        uint32_t RsdtLength;
        uint32_t McfgLength;
    };
    // A length of 20 or 0 is less than the 36-byte header, so an unchecked subtraction would wrap
    // to a huge entry count. The fourth case ends just 4 bytes beyond the memory. In the last one
    // the RSDT is good, but an MCFG of 44 bytes ends where its first allocation should begin.
    const Case cases[] = {
        {"RSDT shorter than its header", 20, 60},
        {"RSDT length of zero", 0, 60},
        {"RSDT runs past mapped memory", 0xFFFFFFF0, 60},
        {"RSDT ends beyond the end of memory", FakeMemory::Size - RSDT + 4, 60},
        {"MCFG without an allocation", 48, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Rebuilding the tables puts back both lengths, so no case inherits a bad value from the
        // one before.
        PutAcpi();
        Memory.Put32(RSDT + 4, c.RsdtLength);
        Memory.Put32(MCFG + 4, c.McfgLength);
        EXPECT_EQ(_KelFindMcfgBaseAddress(KEL_BIOS_AREA_START), 0u);
    }
}

TEST_F(KelBiosTest, RsdpMustBeAlignedAndSumToZero)
{
    PutAcpi();
    // This is the checksum byte, at offset 8 of the RSDP. Flipping its lowest bit moves the sum by
    // one, away from 0.
    Memory.Bytes[0xF0048] ^= 1;  // checksum broken
    EXPECT_EQ(KelIsMcfgTablePresent(), KEL_STATUS_RSDP_TABLE_NOT_FOUND);

    Memory.Bytes.assign(FakeMemory::Size, 0);
    Memory.PutRsdt(RSDT, {MCFG});
    Memory.PutMcfg(MCFG, 0xE0000000);
    Memory.PutRsdp(0xF0048, RSDT);  // valid, but off the 16-byte grid
    EXPECT_EQ(KelIsMcfgTablePresent(), KEL_STATUS_RSDP_TABLE_NOT_FOUND);

    Memory.PutRsdp(0xF0080, RSDT, false);  // a stray signature first, then the real one
    Memory.PutRsdp(0xF00C0, RSDT);
    // A candidate with a bad checksum is passed over and does not end the scan.
    EXPECT_EQ(_KelFindRsdp(KEL_BIOS_AREA_START), 0xF00C0u);
    EXPECT_EQ(KelIsMcfgTablePresent(), KEL_SUCCESS);
}

TEST_F(KelBiosTest, OnlyAnRsdtIsWalkedAndTheOsRsdpIsTheSecondChance)
{
    PutAcpi();
    Memory.PutRsdt(RSDT, {MCFG}, "XSDT");
    // The RSDP itself is good here, so the status says that the table is missing, not the RSDP.
    EXPECT_EQ(KelIsMcfgTablePresent(), KEL_STATUS_ACPI_TABLE_NOT_FOUND);

    // The OS reports an RSDP elsewhere whose RSDT is good.
    Memory.PutRsdt(0x84000, {MCFG});
    Memory.PutRsdp(0x85000, 0x84000);
    Memory.OsRsdp = 0x85000;
    // The RSDT of the first RSDP is still signed "XSDT", so success has to come by way of the
    // address the operating system gave.
    EXPECT_EQ(KelIsMcfgTablePresent(), KEL_SUCCESS);

    // An OS RSDP whose RSDT is bad ends the walk.
    Memory.PutRsdp(0x85000, RSDT);
    // Both RSDPs now lead to the same rejected table. The answer is 0, and the search does not
    // start over.
    EXPECT_EQ(_KelFindMcfgBaseAddress(KEL_BIOS_AREA_START), 0u);
}

TEST_F(KelBiosTest, AsfTableGivesItsAddressAndLength)
{
    PutAcpi();
    uint32_t length = 0;
    // The search starts at the RSDP's own address, which shows that the start itself is examined.
    const std::string log = Printed([&] { EXPECT_EQ(_KelFindAsfTable(&length, 0xF0040), uint64_t {ASF}); });
    EXPECT_EQ(length, 0x5Au);
    EXPECT_NE(log.find("max entries 0x3\n"), std::string::npos) << log;
    EXPECT_NE(log.find("The physical address of Entry no. 0 is 00083000\n"), std::string::npos);
    // The message comes from the SSDT entry, which is visited before the ASF one. It is matched as
    // printed, spelling included.
    EXPECT_NE(log.find("ASF signature doesnt match.\n"), std::string::npos);

    Memory.PutRsdt(RSDT, {SSDT, 0, MCFG});  // a zero entry is skipped
    EXPECT_EQ(KelIsAsfTablePresent(), KEL_STATUS_ACPI_TABLE_NOT_FOUND);
    // MCFG stands behind the zero entry, so finding it shows that a zero does not end the walk.
    EXPECT_EQ(KelIsMcfgTablePresent(), KEL_SUCCESS);
}

// ---------------------------------------------------------------- SMBIOS

TEST_F(KelBiosTest, SmbiosTableAnswersEveryBufferAndSizeCombination)
{
    constexpr uint32_t TABLE = 0x90000;
    Memory.PutSmbios(0xF0010, 0x40, TABLE);
    for (uint32_t i = 0; i < 0x40; i++) {
        // The values run from 1 to 0x40, so they can be confused neither with empty memory nor
        // with the 0xEE fill of the buffer.
        Memory.Bytes[TABLE + i] = static_cast<uint8_t>(i + 1);
    }
    EXPECT_EQ(_KelFindSmbiosEntryPoint(), 0xF0010u);

    KEL_SMBIOS_ENTRY_POINT entry {};
    std::vector<uint8_t> buffer(0x50, 0xEE);
    uint32_t size = 0;
    EXPECT_EQ(KelGetSmbiosTable(nullptr, nullptr, nullptr), KEL_INVALID_PARAMETER);
    // With only an entry point given, the call succeeds without copying the table.
    EXPECT_EQ(KelGetSmbiosTable(&entry, nullptr, nullptr), KEL_SUCCESS);
    EXPECT_EQ(entry.StructureTableAddress, TABLE);
    // A size without a buffer is a question for the size needed. It is answered through the size,
    // but the status is not success.
    EXPECT_EQ(KelGetSmbiosTable(&entry, nullptr, &size), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(size, 0x40u);
    // A buffer without a size has no known limit, so it is refused.
    EXPECT_EQ(KelGetSmbiosTable(&entry, buffer.data(), nullptr), KEL_INVALID_PARAMETER);
    size = 0;
    EXPECT_EQ(KelGetSmbiosTable(&entry, buffer.data(), &size), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(size, 0x40u);
    // When the buffer is too small nothing is copied, not even the part that would fit.
    EXPECT_EQ(buffer[0], 0xEE);
    size = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(KelGetSmbiosTable(&entry, buffer.data(), &size), KEL_SUCCESS);
    EXPECT_EQ(size, 0x40u);
    EXPECT_EQ(memcmp(buffer.data(), Memory.Bytes.data() + TABLE, 0x40), 0);
    // The buffer is 0x10 bytes larger than the table, and the bytes behind the table keep their
    // fill.
    EXPECT_EQ(buffer[0x40], 0xEE);
}

TEST_F(KelBiosTest, SmbiosEntryPointMustBeAlignedWithAGoodChecksum)
{
    KEL_SMBIOS_ENTRY_POINT entry {};
    EXPECT_EQ(KelGetSmbiosTable(&entry, nullptr, nullptr), KEL_STATUS_NOT_IMPLEMENTED);
    Memory.PutSmbios(0xF0000, 0x40, 0x90000, false);
    Memory.PutSmbios(0xF0108, 0x40, 0x90000);  // off the grid
    EXPECT_EQ(KelGetSmbiosTable(&entry, nullptr, nullptr), KEL_STATUS_NOT_IMPLEMENTED);
    // The structure needs 31 bytes and would end at 0x10000F. Those bytes exist in the test memory
    // with a good checksum, so it is the end of the searched area that rules it out.
    Memory.PutSmbios(0xFFFF0, 0x40, 0x90000);  // cut off by the end of the area
    EXPECT_EQ(_KelFindSmbiosEntryPoint(), 0u);
    Memory.PutSmbios(0xF0200, 0x40, 0x90000);
    EXPECT_EQ(_KelFindSmbiosEntryPoint(), 0xF0200u);
}

TEST_F(KelBiosTest, SmbiosTableBeyondMappedMemoryGivesWhatWasMappedOrTheMappingStatus)
{
    std::vector<uint8_t> buffer(0x1000);
    KEL_SMBIOS_ENTRY_POINT entry {};
    uint32_t size = static_cast<uint32_t>(buffer.size());
    Memory.PutSmbios(0xF0000, 0x100, FakeMemory::Size - 0x10);  // runs off the end of memory
    EXPECT_EQ(KelGetSmbiosTable(&entry, buffer.data(), &size), KEL_SUCCESS);
    // The mapping was cut from 0x100 to 0x10 bytes. The call still succeeds, so a caller has to go
    // by the size returned and not by the length in the entry point.
    EXPECT_EQ(size, 0x10u);

    Memory.PutSmbios(0xF0000, 0x100, FakeMemory::Size + 0x1000);  // not mappable at all
    size = static_cast<uint32_t>(buffer.size());
    // When the table cannot be mapped at all, the status of the mapping is passed on unchanged.
    EXPECT_EQ(KelGetSmbiosTable(&entry, buffer.data(), &size), KEL_STATUS_MEMORY_MAPPING_FAILED);
}

// ---------------------------------------------------------------- IRQ routing

TEST_F(KelBiosTest, IrqTableWithABadSizeIsSkippedAndTheScanGoesOn)
{
    // A size of 40 is the 32-byte header plus half an entry, while 64 is the header plus two whole
    // ones.
    Memory.PutPir(0xF0000, 40);
    Memory.PutPir(0xF0040, 64);
    uint32_t size = 0;
    const std::string log = Printed([&] {
        EXPECT_EQ(KelGetIrqRoutingTable(nullptr, &size), KEL_STATUS_NOT_ENOUGH_SPACE);
    });
    EXPECT_NE(log.find("IRQ table size of 40 bytes not valid.\n"), std::string::npos) << log;
    EXPECT_EQ(size, 64u);
    // The size is now 64 from the call before. A null buffer is taken as a size question only when
    // the size is 0; otherwise it is an error, and the size is left alone.
    EXPECT_EQ(KelGetIrqRoutingTable(nullptr, &size), KEL_INVALID_PARAMETER);
    EXPECT_EQ(size, 64u);

    std::vector<uint8_t> buffer(64);
    EXPECT_EQ(KelGetIrqRoutingTable(buffer.data(), nullptr), KEL_INVALID_PARAMETER);
    // One byte too few is refused, and the size is corrected to 64, so the next call can use it as
    // it is.
    size = 63;
    EXPECT_EQ(KelGetIrqRoutingTable(buffer.data(), &size), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(size, 64u);
    EXPECT_EQ(KelGetIrqRoutingTable(buffer.data(), &size), KEL_SUCCESS);
    EXPECT_EQ(memcmp(buffer.data(), Memory.Bytes.data() + 0xF0040, 64), 0);
    KEL_PIR_SLOT_ENTRY slot;
    // Offset 32 + 16 is the second entry, which PutPir numbered 48 / 16 = 3.
    memcpy(&slot, buffer.data() + 32 + 16, sizeof(slot));
    EXPECT_EQ(slot.Bus, 3);
}

TEST_F(KelBiosTest, IrqTableMustFitTheMappingAndSumToZero)
{
    uint32_t size = 0x1000;
    std::vector<uint8_t> buffer(size);
    EXPECT_EQ(KelGetIrqRoutingTable(buffer.data(), &size), KEL_STATUS_NOT_IMPLEMENTED);

    // Each of these three tables has a single defect, so each rule is needed to keep the answer at
    // "not implemented".
    Memory.PutPir(0xF0000, 48, false);
    Memory.PutPir(0xF0044, 48);  // off the grid
    Memory.PutPir(0xFFFE0, 0x40);  // would run past 1 MB
    EXPECT_EQ(KelGetIrqRoutingTable(buffer.data(), &size), KEL_STATUS_NOT_IMPLEMENTED);

    // A mapping cut short hides a table that no longer fits in it.
    Memory.PutPir(0xF0100, 48);
    // Counted from 0xE0000, a window of 0x10120 bytes ends at 0xF0120, inside the table that runs
    // from 0xF0100 to 0xF0130. The signature is visible but the end is not.
    Memory.MapCap = 0x10120;
    EXPECT_EQ(KelGetIrqRoutingTable(buffer.data(), &size), KEL_STATUS_NOT_IMPLEMENTED);
    Memory.MapCap = UINT32_MAX;
    EXPECT_EQ(KelGetIrqRoutingTable(buffer.data(), &size), KEL_SUCCESS);
    EXPECT_EQ(size, 48u);

    // Unlike the cap, the limit refuses the mapping outright, and then the mapping error is
    // reported instead of a missing table.
    Memory.MapLimit = 0x1000;
    EXPECT_EQ(KelGetIrqRoutingTable(buffer.data(), &size), KEL_STATUS_MEMORY_MAPPING_FAILED);
    const uint8_t window[64] = {'$', 'P', 'I', 'R'};
    // The window holds the signature and zeros, so the table's size field is 0 and no table is
    // accepted. SIZE_MAX is the answer for no match.
    EXPECT_EQ(_KelFindIrqRoutingTable(UINT64_MAX - 0x1000, window, sizeof(window)), SIZE_MAX);
}

// ---------------------------------------------------------------- iBFT

TEST_F(KelBiosTest, IbftOfAnotherMakerIsSkippedAndALaterOneMatches)
{
    // A table ID that fills the header to its end: the message stays within it.
    Memory.PutIbft(0xA0100, "OTHERS", "NOTERMINATEDOEMTABLEIDTEXTXXXXXX", Bdf(1, 0, 0), Bdf(1, 0, 1));
    // The table ID is 32 characters long and has no terminator. This byte directly behind the
    // header would show up in the message if the print ran on.
    Memory.Bytes[0xA0100 + sizeof(KEL_IBFT_HEADER)] = 'Z';
    // The adapter asked about is the first one named in the table, so only the maker's ID can make
    // the answer false.
    std::string log = Printed([] { EXPECT_FALSE(KelIsIscsiBootAdapter(Location(1, 0, 0))); });
    EXPECT_NE(log.find("Checking for KORVA OEM ID\n"), std::string::npos) << log;
    EXPECT_NE(log.find("OEM ID did not match (NOTERMINATEDOEMTABLEIDTEXTXXXXXX)\n"), std::string::npos);
    // 393216 is 0x60000, the distance from 0xA0000 to 1 MB, so the first window covers the whole
    // range.
    EXPECT_NE(log.find("Scanning low mem for iBFT table in 393216 byte chunks\n"), std::string::npos);

    Memory.PutIbft(0xC0000, "KORVA ", "BOOT", Bdf(4, 0x1F, 0), Bdf(0x82, 2, 7));
    log = Printed([] { EXPECT_TRUE(KelIsIscsiBootAdapter(Location(0x82, 2, 7))); });
    EXPECT_NE(log.find("Found iSCSI table at address 0x000c0000\n"), std::string::npos) << log;
    // The log is decimal: device 0x1F is 31, and bus 0x82 below is 130.
    EXPECT_NE(log.find("Testing against nic 1 @ b/d/f = 4/31/0\n"), std::string::npos);
    EXPECT_NE(log.find("Testing against nic 2 @ b/d/f = 130/2/7\n"), std::string::npos);
    EXPECT_NE(log.find("iSCSI table was Found\n"), std::string::npos);

    EXPECT_TRUE(KelIsIscsiBootAdapter(Location(4, 0x1F, 0)));
    // One wrong function, and on the next line one wrong device, is enough to refuse the match.
    EXPECT_FALSE(KelIsIscsiBootAdapter(Location(4, 0x1F, 1)));
    EXPECT_FALSE(KelIsIscsiBootAdapter(Location(0x82, 3, 7)));
}

TEST_F(KelBiosTest, IbftWindowShrinksUntilItMapsAndAllFailingFindsNothing)
{
    Memory.PutIbft(0xF0000, "KORVA", "", Bdf(2, 3, 1), 0);
    Memory.MapLimit = 0x18000;  // 0x60000 and 0x30000 refused
    std::string log = Printed([] { EXPECT_TRUE(KelIsIscsiBootAdapter(Location(2, 3, 1))); });
    // 98304 is 0x18000, the first size the limit allows. Counted in such steps from 0xA0000, the
    // table at 0xF0000 lies in the fourth window, so the scan has to go on past the first.
    EXPECT_NE(log.find("in 98304 byte chunks\n"), std::string::npos) << log;

    // A limit of 0 refuses every request for at least one byte, so no window size can succeed.
    Memory.MapLimit = 0;
    log = Printed([] { EXPECT_EQ(_KelFindIbft(), 0u); });
    EXPECT_NE(log.find("KelMmapFailed, cannot look for iSCSI table\n"), std::string::npos) << log;
}

TEST_F(KelBiosTest, IbftMustLieWhollyInsideItsWindow)
{
    // The table starts at 0xA0E20, 480 bytes before the window's end at 0xA1000. Cutting 16 bytes
    // off the window leaves the signature inside but no longer the whole table, and the answer
    // turns to 0.
    Memory.PutIbft(0xA0000 + 0x1000 - 480, "KORVA", "", Bdf(2, 3, 1), 0);
    EXPECT_EQ(_KelFindIbftInWindow(0xA0000, 0x1000), 0xA0000u + 0x1000 - 480);
    EXPECT_EQ(_KelFindIbftInWindow(0xA0000, 0x1000 - 16), 0u);
    EXPECT_EQ(_KelFindIbftInWindow(0xA0000 + 0x1000 - 480, KEL_IBFT_TABLE_LENGTH), 0u);
    EXPECT_EQ(_KelFindIbftInWindow(0xA0000 + 0x1000 - 480, 100), 0u);
}

// ---------------------------------------------------------------- no readable memory

TEST_F(KelBiosTest, WithoutACopyOfPhysicalMemoryNothingIsFound)
{
    // As in native-driver mode: mappings "work" but nothing can be copied out of them.
    PutAcpi();
    Memory.PutSmbios(0xF0010, 0x40, 0x90000);
    Memory.PutPir(0xF0100, 48);
    Memory.PutIbft(0xC0000, "KORVA", "", Bdf(1, 0, 0), 0);
    // Every table above is good, so each failure below comes from the copy. The mappings still
    // succeed and are counted, which makes TearDown check that they are released on the failure
    // paths too.
    Memory.CopyFails = true;

    uint64_t address = 0;
    EXPECT_EQ(KelGetPciExpressBaseAddress(Location(1, 0, 0), &address), KEL_STATUS_ACPI_TABLE_NOT_FOUND);
    EXPECT_EQ(KelIsMcfgTablePresent(), KEL_STATUS_RSDP_TABLE_NOT_FOUND);
    KEL_SMBIOS_ENTRY_POINT entry {};
    EXPECT_EQ(KelGetSmbiosTable(&entry, nullptr, nullptr), KEL_STATUS_NOT_IMPLEMENTED);
    uint32_t size = 0x100;
    std::vector<uint8_t> buffer(size);
    // The IRQ reader reports the failed copy as an I/O error, where the ACPI and SMBIOS readers
    // say that nothing was found.
    EXPECT_EQ(KelGetIrqRoutingTable(buffer.data(), &size), KEL_STATUS_IO_FAILURE);
    EXPECT_FALSE(KelIsIscsiBootAdapter(Location(1, 0, 0)));
    // A failed read gives 0, the same as a dword that really is 0, so the caller cannot tell the
    // two apart. Address 0 is refused by the mapping itself and ends in the same value.
    EXPECT_EQ(_KelReadMappedDword(0xF0040), 0u);
    EXPECT_EQ(_KelReadMappedDword(0), 0u);
}

}  // namespace
}  // namespace kel_bios_test
