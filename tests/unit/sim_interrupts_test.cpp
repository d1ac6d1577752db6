// Message-signalled interrupts of the simulated module-0 and module-3 functions, through
// the library's configuration-space and register services in diagnostic-driver mode: an
// unmasked cause writes the MSI message or its MSI-X vector's message into a DMA page; a
// closed cause waits in the cause register for its mask to open; a masked vector holds
// its message in its pending bit until the unmask sends it (and the auto-clear then takes
// its cause away); the line interrupt reaches the diagnostic driver's received flag.
#include <gtest/gtest.h>

#include <cstring>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelinterrupts.h"
#include "kel/src/kelregisters.h"
#include "kel/src/keltxpool.h"
#include "kel/src/pci_i.h"
#include "tests/unit/sim_adapter_fixture.h"

namespace sim_interrupts_test {
namespace {

constexpr uint8_t FetruBus = 0x15;
constexpr uint8_t PavilBus = 0x12;
constexpr uint32_t FullInit = 0x80000000;
constexpr uint8_t MsiId = 0x05;
constexpr uint8_t MsixId = 0x11;
constexpr uint32_t MsiEnable = 1u << 16;
constexpr uint32_t MsixEnable = 1u << 31;
constexpr uint32_t MsixFunctionMask = 1u << 30;
constexpr uint32_t TestMessage = 0xBEEF;

// The interrupt registers of a family as its tests name them.
struct Family {
    const char* Name;
    uint8_t Bus;
    uint32_t Cause, CauseSet, MaskSet, MaskClear;
    bool VectorPerCause;  // MSI-X: cause bit k is vector k (else every cause is vector 0)
};
constexpr Family Families[] = {
    {"fetru (module 0)", FetruBus, 0x00C0, 0x00C8, 0x00D0, 0x00D8, false},
    {"pavil (module 3)", PavilBus, 0x0800, 0x0808, 0x0880, 0x0888, true},
};

class SimInterruptsTest : public simtest::SimAdapterTest {
protected:
    void Open(const Family& F)
    {
        StartHost(0);
        ASSERT_EQ(Initialize(F.Bus, 0, FullInit), KEL_SUCCESS);
        Page = static_cast<uint8_t*>(_KelAllocateDeviceDmaMemory(Handle, 4096, 4096, &PagePhysical, __FILE__, __LINE__));
        ASSERT_NE(Page, nullptr);
        Clear(0, 1024);
        ASSERT_TRUE(KelFindPciCapability(Handle->Location, MsiId, &MsiAt));
        ASSERT_TRUE(KelFindPciCapability(Handle->Location, MsixId, &MsixAt));
        Write(F.MaskClear, 0xFFFFFFFF);
        Read(F.Cause);
    }
    void TearDown() override
    {
        if (Page != nullptr) {
            _KelFreeDeviceDmaMemory(Handle, Page, __FILE__, __LINE__);
        }
        SimAdapterTest::TearDown();
    }
    uint32_t Config(uint32_t At)
    {
        uint32_t value = 0;
        EXPECT_EQ(KelReadPciConfig32(Handle->Location, At / 4, &value), KEL_SUCCESS);
        return value;
    }
    void SetConfig(uint32_t At, uint32_t Value) { ASSERT_EQ(KelWritePciConfig32(Handle->Location, At / 4, Value), KEL_SUCCESS); }
    uint32_t Read(uint32_t Offset)
    {
        uint32_t value = 0;
        EXPECT_EQ(KelReadMacRegister32(Handle, Offset, &value), KEL_SUCCESS);
        return value;
    }
    void Write(uint32_t Offset, uint32_t Value) { ASSERT_EQ(KelWriteMacRegister32(Handle, Offset, Value), KEL_SUCCESS); }
    uint32_t Aux(uint32_t Index)
    {
        uint32_t value = 0;
        EXPECT_EQ(KelReadAuxRegister32(Handle, Index, &value), KEL_SUCCESS);
        return value;
    }
    void SetAux(uint32_t Index, uint32_t Value) { ASSERT_EQ(KelWriteAuxRegister32(Handle, Index, Value), KEL_SUCCESS); }
    // The page is the driver's kernel memory: read and cleared as the library does.
    uint32_t Word(uint32_t Index)
    {
        uint32_t value = 0xDEAD;
        EXPECT_NE(KelKtoUMemcpy(&value, Page + 4 * Index, sizeof(value)), nullptr);
        return value;
    }
    void Clear(uint32_t Index, uint32_t Words) { ASSERT_NE(KelKMemset(Page + 4 * Index, 0, 4 * Words), nullptr); }
    // MSI on, its message pointed at the page's first word.
    void UseMsi()
    {
        SetConfig(MsiAt, Config(MsiAt) | MsiEnable);
        SetConfig(MsiAt + 4, static_cast<uint32_t>(PagePhysical));
        SetConfig(MsiAt + 8, static_cast<uint32_t>(PagePhysical >> 32));
        SetConfig(MsiAt + 12, TestMessage);
    }
    // MSI-X on; Vector's entry pointed at page word Vector with data ~(1 << Vector), unmasked.
    void UseMsix(std::initializer_list<uint32_t> Vectors)
    {
        SetConfig(MsixAt, Config(MsixAt) | MsixEnable);
        for (uint32_t vector : Vectors) {
            const uint64_t address = PagePhysical + 4 * vector;
            SetAux(4 * vector, static_cast<uint32_t>(address));
            SetAux(4 * vector + 1, static_cast<uint32_t>(address >> 32));
            SetAux(4 * vector + 2, ~(1u << vector));
            SetAux(4 * vector + 3, 0);
        }
    }
    uint32_t PbaIndex() { return (Config(MsixAt + 8) & ~7u) / 4; }

    uint8_t* Page = nullptr;
    uint64_t PagePhysical = 0;
    uint32_t MsiAt = 0;
    uint32_t MsixAt = 0;
};

// The generic MSI test's steps: the cause set through its register latches in the cause
// register and sends the message once its mask is open; a closed cause sends nothing
// until the mask opens on it; the per-vector mask holds the message until it is lifted.
TEST_F(SimInterruptsTest, MsiMessageOfAnOpenCause)
{
    for (const Family& f : Families) {
        SCOPED_TRACE(f.Name);
        Open(f);
        EXPECT_EQ(Config(MsiAt) >> 16 & 0x180, 0x180u) << "64-bit address, per-vector masking";
        UseMsi();

        Write(f.MaskSet, 0x20);
        Write(f.CauseSet, 0x20);
        EXPECT_EQ(Word(0), TestMessage);
        EXPECT_EQ(Read(f.Cause) & 0x20, 0x20u);
        EXPECT_EQ(Read(f.Cause), 0u) << "the read cleared it";

        Clear(0, 1);
        Write(f.MaskClear, 0xFFFFFFFF);
        Write(f.CauseSet, 0x4);
        EXPECT_EQ(Word(0), 0u) << "a closed cause sends nothing";
        Write(f.MaskSet, 0x4);
        EXPECT_EQ(Word(0), TestMessage) << "opening the mask on the latched cause sends it";
        Read(f.Cause);

        Clear(0, 1);
        SetConfig(MsiAt + 0x10, 1);
        Write(f.CauseSet, 0x4);
        EXPECT_EQ(Word(0), 0u);
        EXPECT_EQ(Config(MsiAt + 0x14), 1u) << "held in the pending bit";
        SetConfig(MsiAt + 0x10, 0);
        EXPECT_EQ(Word(0), TestMessage) << "the unmask sends it";
        EXPECT_EQ(Config(MsiAt + 0x14), 0u);

        // A message to an address no host memory backs is lost, and counted.
        const uint64_t lost = Counter("msi.lost");
        SetConfig(MsiAt + 4, 0x10);
        SetConfig(MsiAt + 8, 0);
        Write(f.CauseSet, 0x4);
        EXPECT_EQ(Counter("msi.lost"), lost + 1);
        StopHost();
    }
}

// MSI-X through the table in the second register window: an unmasked vector's message
// goes out at once; a masked one waits in the pending-bit array (and in module 3's mirror
// register) and goes out on its unmask; an entry never written is masked; the function
// mask holds every vector until configuration space lifts it.
TEST_F(SimInterruptsTest, MsixVectorsAndPendingBits)
{
    for (const Family& f : Families) {
        SCOPED_TRACE(f.Name);
        Open(f);
        const uint32_t vector = f.VectorPerCause ? 2 : 0;
        const uint32_t cause = f.VectorPerCause ? 1u << vector : 0x4;
        UseMsix({vector});
        Write(f.MaskSet, 0xFFFF);

        Write(f.CauseSet, cause);
        EXPECT_EQ(Word(vector), ~(1u << vector));
        Read(f.Cause);

        Clear(vector, 1);
        SetAux(4 * vector + 3, 1);
        Write(f.CauseSet, cause);
        EXPECT_EQ(Word(vector), 0u) << "masked: nothing written";
        EXPECT_EQ(Aux(PbaIndex()), 1u << vector);
        if (f.VectorPerCause) {
            EXPECT_EQ(Read(0x11068), 1u << vector) << "the pending-bit mirror";
            Write(0x0810, cause);  // auto-clear the cause when its message goes out
        }
        SetAux(4 * vector + 3, 0);
        EXPECT_EQ(Word(vector), ~(1u << vector));
        EXPECT_EQ(Aux(PbaIndex()), 0u);
        EXPECT_EQ(Read(f.Cause) & cause, f.VectorPerCause ? 0u : cause) << "module 3 auto-clears it";

        Clear(vector, 1);
        SetConfig(MsixAt, Config(MsixAt) | MsixFunctionMask);
        Write(f.CauseSet, cause);
        EXPECT_EQ(Aux(PbaIndex()), 1u << vector);
        SetConfig(MsixAt, Config(MsixAt) & ~MsixFunctionMask);
        EXPECT_EQ(Word(vector), ~(1u << vector));
        Read(f.Cause);

        if (f.VectorPerCause) {
            Write(0x0808, 1u << 5);
            EXPECT_EQ(Aux(PbaIndex()), 1u << 5) << "vector 5 was never programmed: masked";
            EXPECT_EQ(Aux(4 * 5 + 3), 1u);
        }
        EXPECT_EQ(Counter("msi.lost"), 0u);
        StopHost();
    }
}

// Without MSI or MSI-X an open cause raises the line, which the diagnostic driver's
// interrupt set-up reports as received; a message that goes out reports it too.
TEST_F(SimInterruptsTest, TheDriverHearsTheLineAndTheMessage)
{
    for (const Family& f : Families) {
        SCOPED_TRACE(f.Name);
        Open(f);
        ASSERT_EQ(KelInitializeInterrupts(Handle), KEL_SUCCESS);
        const uint64_t lines = Counter("interrupts.line");
        Write(f.MaskSet, 1);
        Write(f.CauseSet, 1);
        EXPECT_TRUE(KelIsInterruptReceived(Handle));
        EXPECT_EQ(Counter("interrupts.line"), lines + 1);

        ASSERT_EQ(KelInitializeInterrupts(Handle), KEL_SUCCESS);
        UseMsi();
        Write(f.CauseSet, 1);
        EXPECT_EQ(Word(0), TestMessage);
        EXPECT_TRUE(KelIsInterruptReceived(Handle));
        ASSERT_EQ(KelReleaseInterrupts(Handle), KEL_SUCCESS);
        StopHost();
    }
}

}  // namespace
}  // namespace sim_interrupts_test
