// The simulated module-0 descriptor cache: window reads through the selected bank.
#include "sim/gemra/gemra_descriptor_cache.h"

#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_hardware.h"

namespace sim {

namespace {
constexpr uint32_t GEMRA_FIRST_CACHE_MAC_CODE = 63;
}  // namespace

bool GemraDescriptorCacheRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    const uint32_t windowBytes = GEMRA_CACHE_WINDOW_DWORDS * 4;
    const bool receive = Offset >= GEMRA_RX_CACHE_WINDOW && Offset < GEMRA_RX_CACHE_WINDOW + windowBytes;
    const bool transmit = Offset >= GEMRA_TX_CACHE_WINDOW && Offset < GEMRA_TX_CACHE_WINDOW + windowBytes;
    const GemraDeviceRow* row = GemraDeviceOf(V.Function.DeviceId);
    // False leaves Value untouched, and ReadRegister in gemra_device.cpp then offers the offset to
    // its next handler.
    if ((!receive && !transmit) || row == nullptr || row->MacCode < GEMRA_FIRST_CACHE_MAC_CODE) {
        return false;
    }
    // The mask keeps the bank within 0 to 3, so positions end at 4095 and stay clear of bit 20,
    // the transmit mark. With receive bank 2, offset 0x06010 is index 4, position 2052, and reads
    // 0xDC000804.
    const uint32_t bank = V.Get(receive ? GEMRA_RX_CACHE_BANK : GEMRA_TX_CACHE_BANK) & GEMRA_CACHE_BANK_MASK;
    const uint32_t index = (Offset - (receive ? GEMRA_RX_CACHE_WINDOW : GEMRA_TX_CACHE_WINDOW)) / 4;
    *Value = GemraDescriptorCacheMark(transmit, bank * GEMRA_CACHE_WINDOW_DWORDS + index);
    return true;
}

}  // namespace sim
