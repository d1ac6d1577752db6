// A registered adapter whose PHY register slots reach a simulated external PHY: the
// external-PHY NVM tests drive the library's code over the same register models the
// simulated host's firmware serves. Delays run on the virtual clock; accesses are logged,
// chosen registers fail, and the PHY flash ownership slots count their calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/kelphy.h"
#include "sim/phy/phy_external.h"
#include "tests/unit/kel_front_end_fixture.h"
#include "tests/unit/kel_test_host.h"

namespace extphytest {

// Returned both for a register listed as failing and for one the model itself rejects, so the
// status alone does not tell the two apart.
constexpr KEL_STATUS PHY_ACCESS_FAILED = 0xC86A0A02;

// One access that succeeded; Value is what the model returned for a read or accepted for a write.
// Failed accesses leave no entry.
struct Access {
    bool Write;
    uint8_t Mmd;
    uint16_t Register;
    uint16_t Value;
};

// The operation slots are static functions that ignore their handle and find the fixture through
// Current(), so only one instance may live at a time.
class ExternalPhyAdapter {
public:
    keltest::TestHost Host;
    keltest::RegisteredAdapter Registered;
    KEL_ADAPTER_HANDLE Adapter = nullptr;
    std::unique_ptr<sim::SimExternalPhy> Phy;
    std::vector<Access> Accesses;
    // Looked up at each access, so a test may add or remove entries between calls.
    std::set<std::pair<uint8_t, uint16_t>> FailingReads;   // (MMD, register)
    std::set<std::pair<uint8_t, uint16_t>> FailingWrites;
    uint32_t OwnershipTakes = 0;
    uint32_t OwnershipReturns = 0;
    // What a take returns. Refused takes are counted too, so takes can exceed returns.
    KEL_STATUS OwnershipAnswer = KEL_SUCCESS;

    explicit ExternalPhyAdapter(std::unique_ptr<sim::SimExternalPhy> Model) : Phy(std::move(Model))
    {
        Current() = this;
        Host.StartVirtualClock();
        Adapter = Registered.Structure;
        KEL_ADAPTER_OPERATIONS& ops = Adapter->Operations;
        ops.KelReadPhyRegister16Ex = ReadRegister;
        ops.KelWritePhyRegister16Ex = WriteRegister;
        ops.KelAcquirePhyFlashOwnership = TakeOwnership;
        ops.KelReleasePhyFlashOwnership = ReturnOwnership;
    }
    ~ExternalPhyAdapter() { Current() = nullptr; }
    ExternalPhyAdapter(const ExternalPhyAdapter&) = delete;
    ExternalPhyAdapter& operator=(const ExternalPhyAdapter&) = delete;

    // The accesses of one MMD register, in order.
    std::vector<Access> To(uint8_t Mmd, uint16_t Register, bool Write) const
    {
        std::vector<Access> found;
        for (const Access& access : Accesses) {
            if (access.Mmd == Mmd && access.Register == Register && access.Write == Write) {
                found.push_back(access);
            }
        }
        return found;
    }
    // Asks the model directly: FailingReads does not apply and nothing is logged, so checking a
    // value leaves the access log as it was.
    uint16_t Peek(uint8_t Mmd, uint16_t Register) const
    {
        uint16_t value = 0;
        EXPECT_TRUE(Phy->Read(Mmd, Register, value));
        return value;
    }

private:
    // Returns a reference to the pointer so that the constructor can set it and the destructor
    // clear it.
    static ExternalPhyAdapter*& Current()
    {
        static ExternalPhyAdapter* current = nullptr;
        return current;
    }
    static KEL_STATUS ReadRegister(KEL_ADAPTER_HANDLE, uint32_t Mmd, uint32_t Register, uint16_t* Value)
    {
        ExternalPhyAdapter& self = *Current();
        // Narrowed before the lookup and the log: register 0x1A819 would be treated as 0xA819.
        const auto mmd = static_cast<uint8_t>(Mmd);
        const auto reg = static_cast<uint16_t>(Register);
        // The set is tested first, so a listed register never reaches the model and *Value stays
        // as the caller left it.
        if (self.FailingReads.count({mmd, reg}) != 0 || !self.Phy->Read(mmd, reg, *Value)) {
            return PHY_ACCESS_FAILED;
        }
        self.Accesses.push_back({false, mmd, reg, *Value});
        return KEL_SUCCESS;
    }
    static KEL_STATUS WriteRegister(KEL_ADAPTER_HANDLE, uint32_t Mmd, uint32_t Register, uint16_t Value)
    {
        ExternalPhyAdapter& self = *Current();
        const auto mmd = static_cast<uint8_t>(Mmd);
        const auto reg = static_cast<uint16_t>(Register);
        // A listed write stops before the model, so Peek still shows the old value.
        if (self.FailingWrites.count({mmd, reg}) != 0 || !self.Phy->Write(mmd, reg, Value)) {
            return PHY_ACCESS_FAILED;
        }
        self.Accesses.push_back({true, mmd, reg, Value});
        return KEL_SUCCESS;
    }
    static KEL_STATUS TakeOwnership(KEL_ADAPTER_HANDLE)
    {
        ExternalPhyAdapter& self = *Current();
        self.OwnershipTakes++;
        return self.OwnershipAnswer;
    }
    static KEL_STATUS ReturnOwnership(KEL_ADAPTER_HANDLE)
    {
        // Succeeds whatever OwnershipAnswer holds, and does not check for a matching take; tests
        // compare the two counters.
        Current()->OwnershipReturns++;
        return KEL_SUCCESS;
    }
};

}  // namespace extphytest
