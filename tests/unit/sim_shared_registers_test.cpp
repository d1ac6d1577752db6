// The two-function module-0 and module-3 adapters of the mixed host share one EEPROM and
// their semaphores: what one function writes or takes the other sees, in this process and
// in the next one, while each function keeps the rest of its registers to itself.
#include <gtest/gtest.h>

#include <cstdint>

#include "sim/gemra/gemra_device.h"
#include "sim/sim_platform.h"
#include "sim/tolva/tolva_device.h"
#include "tests/unit/sim_test_host.h"

namespace sim_shared_registers_test {
namespace {

using AccessRegister = bool (*)(sim::SimSession&, const sim::SimFunction&, bool, uint32_t, uint32_t*, std::string*);

struct Family {
    const char* Name;
    uint8_t Bus;
    AccessRegister Access;
    uint32_t Eerd, Eewr, Swsm, SwFwSync, Plain;
};
const Family Families[] = {
    {"fespo", 0x14, sim::GemraAccessRegister, 0x00014, 0x0102C, 0x05B50, 0x05B5C, 0x05200},
    {"pavil", 0x12, sim::TolvaAccessRegister, 0x10014, 0x10018, 0x10140, 0x10160, 0x05200},
};

class SimSharedRegistersTest : public simtest::SimHostTest {
protected:
    sim::SimSession& Session() { return *sim::CurrentSession(); }
    uint32_t Read(const Family& F, uint8_t Function, uint32_t Offset)
    {
        uint32_t value = 0;
        EXPECT_TRUE(F.Access(Session(), *Session().Host.FindFunction(0, F.Bus, 0, Function), false, Offset, &value,
                             nullptr));
        return value;
    }
    void Write(const Family& F, uint8_t Function, uint32_t Offset, uint32_t Value)
    {
        EXPECT_TRUE(F.Access(Session(), *Session().Host.FindFunction(0, F.Bus, 0, Function), true, Offset, &Value,
                             nullptr));
    }
    uint16_t EepromWord(const Family& F, uint8_t Function, uint32_t Word)
    {
        Write(F, Function, F.Eerd, Word << 2 | 1);
        return static_cast<uint16_t>(Read(F, Function, F.Eerd) >> 16);
    }
};

TEST_F(SimSharedRegistersTest, FunctionsOfOneAdapterShareEepromAndSemaphores)
{
    UseHost("mixed");
    for (const Family& f : Families) {
        SCOPED_TRACE(f.Name);
        Write(f, 1, f.Eewr, 0xC0DEu << 16 | 0x30u << 2 | 1);
        EXPECT_EQ(EepromWord(f, 0, 0x30), 0xC0DE);
        EXPECT_EQ(Read(f, 0, f.Swsm) & 1, 0u);  // the read takes the semaphore for function 0
        EXPECT_EQ(Read(f, 1, f.Swsm) & 1, 1u);  // and function 1 finds it taken
        Write(f, 0, f.Swsm, 0);
        EXPECT_EQ(Read(f, 1, f.Swsm) & 1, 0u);
        Write(f, 1, f.Swsm, 0);
        Write(f, 1, f.SwFwSync, 0x2);
        EXPECT_EQ(Read(f, 0, f.SwFwSync), 0x2u);
        Write(f, 0, f.Plain, 7);
        EXPECT_EQ(Read(f, 1, f.Plain), 0u);
    }
    // The next process opens the same devices from the host directory.
    Select(Directory);
    for (const Family& f : Families) {
        SCOPED_TRACE(f.Name);
        EXPECT_EQ(EepromWord(f, 1, 0x30), 0xC0DE);
        EXPECT_EQ(Read(f, 1, f.SwFwSync), 0x2u);
    }
}

}  // namespace
}  // namespace sim_shared_registers_test
