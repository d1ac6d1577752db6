// Kavsi's mPHY registers behind the control register's address and the data register.
#include "sim/gemra/gemra_mphy.h"

#include <string_view>

#include "sim/gemra/gemra_device.h"

namespace sim {

namespace {

// The mPHY's registers at MphyRegisters + address x 4, the address the last control write
// named after them.
constexpr uint32_t MphyRegisters = 0x80D00000;
constexpr uint32_t LatchedAddress = MphyRegisters + (GEMRA_MPHY_ADDRESS_MASK + 1) * 4;
constexpr uint32_t KavsiMacCode = 69;
constexpr std::string_view MphyWriteCounter = "gemra.mphy.write";

bool HasMphy(const SimFunction& Function)
{
    const GemraDeviceRow* row = GemraDeviceOf(Function.DeviceId);
    return row != nullptr && row->MacCode == KavsiMacCode;
}

uint32_t Key(uint32_t Address) { return MphyRegisters + (Address & GEMRA_MPHY_ADDRESS_MASK) * 4; }

}  // namespace

bool GemraMphyRead(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    if (Offset != GEMRA_MPHY_DATA || !HasMphy(V.Function)) {
        return false;
    }
    *Value = V.Get(Key(V.Get(LatchedAddress)));
    return true;
}

bool GemraMphyWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (!HasMphy(V.Function) || (Offset != GEMRA_MPHY_CONTROL && Offset != GEMRA_MPHY_DATA)) {
        return false;
    }
    if (Offset == GEMRA_MPHY_DATA) {
        V.Session.Count(MphyWriteCounter);
        V.Set(Key(V.Get(LatchedAddress)), Value);
        return true;
    }
    if ((Value & (GEMRA_MPHY_OPEN | GEMRA_MPHY_CLOSE)) == 0) {
        V.Set(LatchedAddress, Value & GEMRA_MPHY_ADDRESS_MASK);
    }
    V.Set(GEMRA_MPHY_CONTROL, Value);
    return true;
}

uint32_t GemraMphyRegister(const SimDeviceVisit& V, uint32_t Address) { return V.Get(Key(Address)); }

}  // namespace sim
