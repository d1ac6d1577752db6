// Module 0's address services on the simulated adapters, through the public dispatchers:
// the adapter's MAC address (an empty entry 0 reloaded from the EEPROM once), the settable
// entries by generation, the receive-address table with its pools and the search by
// pool, the multiple-receive-queue switch, the descriptor cache through its banked
// windows, the physical function's mailbox with a VF on the other side, and what the
// part says about its virtual functions, FPGA emulation and port index.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelmailbox.h"
#include "kel/src/kelregisters.h"
#include "kel/src/pciexp_i.h"
#include "sim/core/device_store.h"
#include "sim/gemra/gemra_descriptor_cache.h"
#include "sim/gemra/gemra_hardware.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_addr_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t DrelBus = 0x19;  // MAC code 57
constexpr uint8_t KavroBus = 0x1A;
constexpr uint8_t JarkoBus = 0x1B;
constexpr uint8_t JeskoBus = 0x1C;
constexpr uint16_t EmulatedFetruId = 0xF0E2;
constexpr uint32_t RahValid = 1u << 31;
constexpr uint32_t Mrqc = 0x5818;
constexpr uint32_t ReceiveTail0 = 0x2818;
constexpr uint32_t ReceiveLength0 = 0x2808;
constexpr uint32_t NvmInit = 0x20000000;
constexpr uint16_t FlashSizeWord = 0x0F;  // bits 8-10: 64 KiB << n

using Address = std::array<uint8_t, 6>;

uint32_t RalOf(uint32_t Index) { return Index < 16 ? 0x5400 + 8 * Index : 0x5460 + 8 * Index; }
uint32_t LowOf(const Address& A) { return A[0] | A[1] << 8 | A[2] << 16 | uint32_t{A[3]} << 24; }
uint32_t HighOf(const Address& A) { return A[4] | A[5] << 8; }

class GemrixAddrTest : public GemrixHostTest {
protected:
    uint32_t Reg(uint32_t Offset)
    {
        uint32_t value = 0;
        EXPECT_EQ(KelReadMacRegister32(Handle, Offset, &value), KEL_SUCCESS);
        return value;
    }
    void SetReg(uint32_t Offset, uint32_t Value) { ASSERT_EQ(KelWriteMacRegister32(Handle, Offset, Value), KEL_SUCCESS); }
};

// Entry 0 as the part holds it; when both halves are empty the EEPROM is reloaded once and
// entry 0 read again; a high half with address bytes is taken as it is.
TEST_F(GemrixAddrTest, ReadsTheAdapterAddressReloadingAnEmptyEntryOnce)
{
    StartHost(DiagnosticOsFlags);
    for (const uint8_t bus : {FespoBus, KavroBus, JeskoBus}) {
        SCOPED_TRACE(int{bus});
        ASSERT_EQ(Initialize(bus, 0, FullInit), KEL_SUCCESS);
        Address station{};
        ASSERT_EQ(KelReadAdapterMacAddress(Handle, station.data()), KEL_SUCCESS);
        EXPECT_EQ(LowOf(station), Reg(0x5400));
        EXPECT_EQ(HighOf(station), Reg(0x5404) & 0xFFFF);

        const uint64_t reloads = Counter("gemra.eeprom.reloads");
        SetReg(0x5400, 0);
        SetReg(0x5404, 0);
        Address read{};
        ASSERT_EQ(KelReadAdapterMacAddress(Handle, read.data()), KEL_SUCCESS);
        EXPECT_EQ(read, station);
        EXPECT_EQ(Counter("gemra.eeprom.reloads") - reloads, 1u);

        SetReg(0x5400, 0);
        SetReg(0x5404, 0xBEEF);
        ASSERT_EQ(KelReadAdapterMacAddress(Handle, read.data()), KEL_SUCCESS);
        EXPECT_EQ(read, (Address{0, 0, 0, 0, 0xEF, 0xBE}));
        EXPECT_EQ(Counter("gemra.eeprom.reloads") - reloads, 1u) << "no second reload";
        Release();
    }
}

// The last entry KelSetMacAddress takes: 7 before fespo, 23 from it; what it takes lands in
// the entry's registers (from 16 in the second block) and is valid.
TEST_F(GemrixAddrTest, SetsMacAddressesUpToTheGenerationsLastEntry)
{
    struct Case {
        uint8_t Bus;
        uint32_t Index;
        bool Taken;
    };
    const Address address{0x02, 0x1B, 0x21, 0x44, 0x55, 0x66};
    StartHost(DiagnosticOsFlags);
    uint8_t open = 0;
    for (const Case& c : {Case{DrelBus, 7, true}, Case{DrelBus, 8, false}, Case{FespoBus, 8, true},
                          Case{FespoBus, 23, true}, Case{FespoBus, 24, false}, Case{KavroBus, 20, true},
                          Case{KavroBus, 24, false}}) {
        SCOPED_TRACE(::testing::Message() << "bus " << int{c.Bus} << " index " << c.Index);
        if (open != c.Bus) {
            ASSERT_EQ(Initialize(c.Bus, 0, FullInit), KEL_SUCCESS);
            open = c.Bus;
        }
        Address copy = address;
        EXPECT_EQ(KelSetMacAddress(Handle, c.Index, copy.data()), c.Taken ? KEL_SUCCESS : KEL_INVALID_PARAMETER);
        if (c.Taken) {
            EXPECT_EQ(Reg(RalOf(c.Index)), LowOf(address));
            EXPECT_EQ(Reg(RalOf(c.Index) + 4), HighOf(address) | RahValid);
        }
    }
}

// Receive addresses: the entry comes back with its valid bit and its pool (the field
// itself before fespo, the highest bit of the pool mask from it); the read answers 1
// either way, and 1 with nothing written past the table.
TEST_F(GemrixAddrTest, ReadsReceiveAddressesWithTheirPools)
{
    struct Case {
        uint8_t Bus;
        uint32_t Index;
        uint32_t PoolField;
        uint64_t Pool;
    };
    const Address address{0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};
    StartHost(DiagnosticOsFlags);
    uint8_t open = 0;
    for (const Case& c : {Case{DrelBus, 2, 5, 5}, Case{FespoBus, 3, 0x10, 4}, Case{FespoBus, 5, 0x01, 0},
                          Case{FespoBus, 17, 0x90, 7}, Case{KavroBus, 30, 0, 0}}) {
        SCOPED_TRACE(::testing::Message() << "bus " << int{c.Bus} << " index " << c.Index);
        if (open != c.Bus) {
            ASSERT_EQ(Initialize(c.Bus, 0, FullInit), KEL_SUCCESS);
            open = c.Bus;
        }
        ASSERT_EQ(KelSetReceiveAddress(Handle, address.data(), c.Index), KEL_SUCCESS);
        SetReg(RalOf(c.Index) + 4, Reg(RalOf(c.Index) + 4) | c.PoolField << 18);
        Address read{};
        uint64_t pool = 99;
        uint8_t valid = 0;
        EXPECT_EQ(KelGetReceiveAddress(Handle, c.Index, read.data(), &pool, &valid), KEL_INVALID_PARAMETER);
        EXPECT_EQ(read, address);
        EXPECT_EQ(pool, c.Pool);
        EXPECT_EQ(valid, 1);
    }
    const uint32_t count = KelGetReceiveAddressCount(Handle);
    EXPECT_EQ(count, 32u);  // kavro
    Address untouched{};
    EXPECT_EQ(KelGetReceiveAddress(Handle, count, untouched.data(), nullptr, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(untouched, Address{});
}

// The search by pool: an enabled entry of the asked pool, or of the pool modulo the pool
// count, with the same six bytes.
TEST_F(GemrixAddrTest, FindsAnAddressInItsPool)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(FespoBus, 0, FullInit), KEL_SUCCESS);
    const Address address{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    ASSERT_EQ(KelSetReceiveAddress(Handle, address.data(), 6), KEL_SUCCESS);
    SetReg(RalOf(6) + 4, Reg(RalOf(6) + 4) | 1u << (18 + 3));  // pool 3 of 8
    EXPECT_TRUE(KelIsReceiveAddressPresent(Handle, address.data(), 3));
    EXPECT_TRUE(KelIsReceiveAddressPresent(Handle, address.data(), 11));
    EXPECT_FALSE(KelIsReceiveAddressPresent(Handle, address.data(), 4));
    Address other = address;
    other[5] ^= 1;
    EXPECT_FALSE(KelIsReceiveAddressPresent(Handle, other.data(), 3));
    SetReg(RalOf(6) + 4, Reg(RalOf(6) + 4) & ~RahValid);
    EXPECT_FALSE(KelIsReceiveAddressPresent(Handle, address.data(), 3)) << "disabled entries do not count";
    EXPECT_FALSE(KelIsReceiveAddressPresent(Handle, nullptr, 3));
}

// Multiple receive queues: on, every entry is valid in pool (index mod 8) as a one-hot bit;
// off, the pool bits are cleared and every entry with receive address 0 emptied. The
// chipset LAN has no such switch.
TEST_F(GemrixAddrTest, SwitchesMultipleReceiveQueues)
{
    StartHost(DiagnosticOsFlags);
    for (const uint8_t bus : {FespoBus, FetruBus, KavroBus}) {
        SCOPED_TRACE(int{bus});
        ASSERT_EQ(Initialize(bus, 0, FullInit), KEL_SUCCESS);
        SetReg(0x581C, 0x55);
        ASSERT_EQ(KelEnableMultipleReceiveQueues(Handle, true), KEL_SUCCESS);
        EXPECT_EQ(Reg(Mrqc) & 0x7, 3u);
        EXPECT_EQ(Reg(0x581C), 0u);
        const uint32_t count = KelGetReceiveAddressCount(Handle);
        for (uint32_t index : {0u, 1u, 9u, count - 1}) {
            const uint32_t high = Reg(RalOf(index) + 4);
            EXPECT_NE(high & RahValid, 0u) << index;
            EXPECT_NE(high & 1u << (18 + index % 8), 0u) << index;
        }
        ASSERT_EQ(KelEnableMultipleReceiveQueues(Handle, false), KEL_SUCCESS);
        EXPECT_EQ(Reg(Mrqc) & 0x7, 0u);
        for (uint32_t index : {0u, 9u, count - 1}) {
            EXPECT_EQ(Reg(RalOf(index)), 0u) << index;
            EXPECT_EQ(Reg(RalOf(index) + 4), 0u) << index;
        }
        Release();
    }
    ASSERT_EQ(Initialize(DrelBus, 0, FullInit), KEL_SUCCESS);
    EXPECT_EQ(KelEnableMultipleReceiveQueues(Handle, true), KEL_STATUS_NOT_IMPLEMENTED);
}

// The descriptor cache by generation: its size, the two parts' ranges in dwords, dwords
// read through the right bank (from fetru on, each port from its own 768-dword share),
// and nothing past the end. The chipset LAN has none.
TEST_F(GemrixAddrTest, ReadsTheDescriptorCacheThroughItsBanks)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint8_t Function;
        uint32_t ReceiveBytes;
        uint32_t TransmitBytes;
        uint32_t PortShift;  // dwords added for the port
    };
    const Case cases[] = {
        {"fespo", FespoBus, 0, 16 * 512, 16 * 512, 0},  {"fespo port 1", FespoBus, 1, 16 * 512, 16 * 512, 0},
        {"fetru", FetruBus, 0, 8 * 256, 8 * 384, 0},    {"kavro port 1", KavroBus, 1, 8 * 256, 8 * 384, 768},
        {"jarko", JarkoBus, 0, 4 * 256, 4 * 384, 0},    {"jesko", JeskoBus, 0, 4 * 256, 4 * 384, 0},
    };
    StartHost(DiagnosticOsFlags);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Initialize(c.Bus, c.Function, FullInit), KEL_SUCCESS);
        EXPECT_EQ(KelGetDescriptorCacheSize(Handle), c.ReceiveBytes + c.TransmitBytes);
        const uint32_t rxEnd = c.ReceiveBytes / 4;
        const uint32_t end = (c.ReceiveBytes + c.TransmitBytes) / 4;
        uint32_t first = 1;
        uint32_t last = 0;
        ASSERT_EQ(KelGetDescriptorCacheRange(Handle, 0, &first, &last), KEL_SUCCESS);
        EXPECT_EQ(first, 0u);
        EXPECT_EQ(last, rxEnd);
        ASSERT_EQ(KelGetDescriptorCacheRange(Handle, 1, &first, &last), KEL_SUCCESS);
        EXPECT_EQ(first, rxEnd);
        EXPECT_EQ(last, end);
        EXPECT_EQ(KelGetDescriptorCacheRange(Handle, 0, &first, nullptr), KEL_INVALID_PARAMETER);

        SetReg(sim::GEMRA_RX_CACHE_BANK, 0xF0 | 3);  // the select's other bits stay
        for (const uint32_t word : {0u, 300u, rxEnd / 2, rxEnd - 1}) {
            if (word >= rxEnd) {
                continue;
            }
            uint32_t value = 0;
            ASSERT_EQ(KelReadDescriptorCache32(Handle, word, &value), KEL_SUCCESS);
            EXPECT_EQ(value, sim::GemraDescriptorCacheMark(false, word + c.PortShift)) << word;
        }
        EXPECT_EQ(Reg(sim::GEMRA_RX_CACHE_BANK) & 0xF0, 0xF0u);
        uint32_t value = 0;
        ASSERT_EQ(KelReadDescriptorCache32(Handle, rxEnd + 5, &value), KEL_SUCCESS);
        EXPECT_EQ(value, sim::GemraDescriptorCacheMark(true, 5 + c.PortShift));
        EXPECT_EQ(KelReadDescriptorCache32(Handle, end, &value), KEL_INVALID_PARAMETER);
        Release();
    }
    ASSERT_EQ(Initialize(DrelBus, 0, FullInit), KEL_SUCCESS);
    EXPECT_EQ(KelGetDescriptorCacheSize(Handle), 0u);
    uint32_t first = 0;
    uint32_t last = 0;
    EXPECT_EQ(KelGetDescriptorCacheRange(Handle, 0, &first, &last), KEL_STATUS_NOT_IMPLEMENTED);
}

// The parent's side of the mailbox: its message reaches the VF it names, the VF's message
// is read by the parent once the VF's request bit shows; with nothing waiting the parent
// gives up after its 1000 polls, and a message longer than the mailbox is refused.
TEST_F(GemrixAddrTest, ParentExchangesMailboxMessagesWithAVf)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(FespoBus, 0, FullInit), KEL_SUCCESS);
    ASSERT_EQ(KelEnableVirtualDevices(Handle, 2, 1), KEL_SUCCESS);
    std::vector<KEL_DEVICE_LOCATION> locations(2);
    uint32_t listed = 2;
    ASSERT_EQ(KelGetVirtualFunctionList(Handle, locations.data(), &listed), KEL_SUCCESS);
    KEL_ADAPTER_HANDLE vf = nullptr;
    ASSERT_EQ(KelInitializeAdapter(locations[1], nullptr, &vf, 0), KEL_SUCCESS);

    KEL_MAILBOX_MESSAGE down{};
    down.VfIndex = 1;
    down.WordCount = 2;
    down.Words[0] = 0x300;
    down.Words[1] = 0xABCD;
    ASSERT_EQ(KelSendMailboxMessage(Handle, &down), KEL_SUCCESS);
    KEL_MAILBOX_MESSAGE received{};
    received.WordCount = 2;
    ASSERT_EQ(KelReceiveMailboxMessage(vf, &received), KEL_SUCCESS);
    EXPECT_EQ(received.Words[0], 0x300u);
    EXPECT_EQ(received.Words[1], 0xABCDu);

    KEL_MAILBOX_MESSAGE up{};
    up.WordCount = 3;
    up.Words[0] = 0x400;
    up.Words[1] = 1;
    up.Words[2] = 2;
    ASSERT_EQ(KelSendMailboxMessage(vf, &up), KEL_SUCCESS);
    KEL_MAILBOX_MESSAGE other{};
    other.VfIndex = 0;
    other.WordCount = 3;
    EXPECT_EQ(KelReceiveMailboxMessage(Handle, &other), KEL_STATUS_TIMEOUT) << "VF 0 sent nothing";
    KEL_MAILBOX_MESSAGE fromVf{};
    fromVf.VfIndex = 1;
    fromVf.WordCount = 40;  // more than the record holds: the mailbox's 16 words at most
    ASSERT_EQ(KelReceiveMailboxMessage(Handle, &fromVf), KEL_SUCCESS);
    EXPECT_EQ(fromVf.Words[0], 0x400u);
    EXPECT_EQ(fromVf.Words[2], 2u);
    EXPECT_EQ(KelReceiveMailboxMessage(Handle, &fromVf), KEL_STATUS_TIMEOUT);

    down.WordCount = 17;
    EXPECT_EQ(KelSendMailboxMessage(Handle, &down), KEL_STATUS_TIMEOUT);
    KelReleaseAdapter(vf);
}

// The SR-IOV answers of the parent: the NumVFs dword as configuration space holds it, and
// the supported VFs as the smaller of TotalVFs and one per 64 KiB of the configured flash
// (none for 64 KiB). Other parts leave both slots empty; the port index is the value given.
TEST_F(GemrixAddrTest, AnswersAboutVirtualFunctionsAndThePart)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(FespoBus, 0, FullInit | NvmInit), KEL_SUCCESS);
    ASSERT_EQ(KelEnableVirtualDevices(Handle, 3, 1), KEL_SUCCESS);
    uint32_t numVfs = 0;
    ASSERT_EQ(KelReadSriovNumVfsDword(Handle, &numVfs), KEL_SUCCESS);
    uint32_t config = 0;
    ASSERT_EQ(KelReadPciExConfigDword(Handle->Location, 92, &config), KEL_SUCCESS);
    EXPECT_EQ(numVfs, config);
    EXPECT_EQ(numVfs & 0xFFFF, 3u);
    EXPECT_EQ(KelReadSriovNumVfsDword(Handle, nullptr), KEL_INVALID_PARAMETER);

    uint16_t word = 0;
    ASSERT_EQ(KelReadEeprom16(Handle, FlashSizeWord, &word), KEL_SUCCESS);
    struct Case {
        uint16_t Field;
        uint32_t Vfs;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 2}, Case{2, 4}, Case{4, 8}}) {
        SCOPED_TRACE(c.Field);
        ASSERT_EQ(KelWriteEeprom16(Handle, FlashSizeWord, static_cast<uint16_t>((word & ~0x0700) | c.Field << 8)),
                  KEL_SUCCESS);
        ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
        EXPECT_EQ(KelGetNumOfSupportedVfs(Handle), c.Vfs);
    }
    EXPECT_FALSE(KelIsFpgaDevice(Handle));
    uint32_t port = 0;
    EXPECT_EQ(KelGetPortIndex(Handle, 5, &port), KEL_SUCCESS);
    EXPECT_EQ(port, 5u);
    EXPECT_EQ(KelGetModuleId(Handle), 0u);

    ASSERT_EQ(Initialize(FetruBus, 0, FullInit), KEL_SUCCESS);
    EXPECT_EQ(KelReadSriovNumVfsDword(Handle, &numVfs), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(KelGetNumOfSupportedVfs(Handle), KEL_STATUS_NOT_IMPLEMENTED);
}

// The emulated fetru is an FPGA part, and turning its receive unit on waits 500 ms before
// handing the whole first ring to the device; the real fetru does neither.
TEST_F(GemrixAddrTest, EmulatedFetruWaitsBeforeItsFirstRing)
{
    for (const bool emulated : {false, true}) {
        SCOPED_TRACE(emulated);
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == FetruBus && emulated) {
                    function.DeviceId = EmulatedFetruId;
                }
            }
        });
        ASSERT_EQ(Initialize(FetruBus, 0, FullInit), KEL_SUCCESS);
        EXPECT_EQ(KelIsFpgaDevice(Handle), emulated);
        ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        SetReg(ReceiveTail0, 0);
        const uint64_t before = sim::HostClockNanoseconds(Session());
        ASSERT_EQ(KelSetReceiveUnit(Handle, true), KEL_SUCCESS);
        const uint64_t waited = sim::HostClockNanoseconds(Session()) - before;
        const uint32_t descriptors = Reg(ReceiveLength0) / 16;
        if (emulated) {
            EXPECT_GE(waited, 500000000u);
            EXPECT_EQ(Reg(ReceiveTail0), descriptors - 1);
        } else {
            EXPECT_LT(waited, 500000000u);
            EXPECT_EQ(Reg(ReceiveTail0), 0u);
        }
        Restart();
    }
}

}  // namespace
}  // namespace gemrix_addr_test
