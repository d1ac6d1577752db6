// The generations' register maps as their writes see them, and the stuck-register knob.
#include "sim/tolva/tolva_register_map.h"

#include <string_view>

#include "sim/core/device_store.h"
#include "sim/tolva/tolva_device.h"

namespace sim {

namespace {

constexpr std::string_view StuckWriteCounter = "tolva.register.stuck_writes";

constexpr uint32_t RING_STRIDE = 0x40;
// Clears bits 0 to 6, so a base written as 0x12345678 is kept as 0x12345600.
constexpr uint32_t RING_BASE_BITS = 0xFFFFFF80;

constexpr uint32_t TX_RING_BASES = 0x6000;
constexpr uint32_t RX_RING_BASES = 0x1000;
constexpr uint32_t RING_BASE_COUNT = 128;
constexpr uint32_t RX_RING_BASE_COUNT = 64;

bool InRingBlock(uint32_t Offset, uint32_t First, uint32_t Count)
{
    // The lower bound is tested first, so the subtraction cannot wrap. The remainder test picks
    // just the first register of each ring's block: with First 0x6000, offset 0x6040 passes and
    // 0x6044 does not, and 128 rings end before 0x8000.
    return Offset >= First && Offset < First + Count * RING_STRIDE && (Offset - First) % RING_STRIDE == 0;
}

// The transmit rings' base-low registers keep no bits below bit 7; the first generation's
// receive rings' neither (the later ones keep them).
bool IsRingBase(TolvaModel Model, uint32_t Offset)
{
    return InRingBlock(Offset, TX_RING_BASES, RING_BASE_COUNT) ||
           (Model == TolvaModel::Pavek && InRingBlock(Offset, RX_RING_BASES, RX_RING_BASE_COUNT));
}

struct MAPPED_REGISTER {
    uint32_t First;
    // Inclusive: 0x3C00 to 0x3C1C covers eight dword registers.
    uint32_t Last;
    uint32_t Bits;
};
constexpr MAPPED_REGISTER PavekMap[] = {
    {0x0200, 0x0200, 0xCFCFCFEF},    // interrupt throttling control
    {0x5008, 0x5008, 0x00034FFF},    // receive filter control
    {0x3C00, 0x3C1C, 0x000FFC00},    // receive packet-buffer sizes
    {0xCC00, 0xCC1C, 0x000FFC00},    // transmit packet-buffer sizes
    {0x11010, 0x11010, 0xF800000F},  // PCI control
};
constexpr MAPPED_REGISTER LaterMap[] = {
    {0x11010, 0x11010, 0xF80000FF},
};

}  // namespace

uint32_t TolvaStoredBits(TolvaModel Model, uint32_t Offset)
{
    if (IsRingBase(Model, Offset)) {
        return RING_BASE_BITS;
    }
    // Generic because the two maps are arrays of different lengths, hence different types. An
    // offset in no entry keeps all its bits.
    const auto find = [Offset](const auto& Map) -> uint32_t {
        for (const MAPPED_REGISTER& entry : Map) {
            if (Offset >= entry.First && Offset <= entry.Last) {
                return entry.Bits;
            }
        }
        return 0xFFFFFFFF;
    };
    switch (Model) {
    case TolvaModel::Pavek: return find(PavekMap);
    case TolvaModel::Pavil:
    case TolvaModel::Pemra: return find(LaterMap);
    // A model without a map still has its transmit ring bases masked, by the test above.
    default: return 0xFFFFFFFF;
    }
}

bool TolvaMapRegisterWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    // Zero means no register is stuck, so the knob cannot hold the register at offset 0.
    const uint32_t stuck = V.Function.Tolva.StuckRegister;
    if (stuck != 0 && stuck == Offset) {
        V.Session.Count(StuckWriteCounter);
        // *Value is left unmasked here; the false result is what tells the caller to drop the
        // write.
        return false;
    }
    *Value &= TolvaStoredBits(TolvaModelOf(V.Function.DeviceId), Offset);
    return true;
}

uint32_t TolvaFanPins(const SimDeviceVisit& V, uint32_t Pins)
{
    constexpr uint16_t FAN_BOARD = 0x10C8;
    constexpr uint32_t FAN_ALARM = 1u << 1;
    if (V.Function.DeviceId != FAN_BOARD) {
        return Pins;
    }
    // The knob decides the alarm bit both ways, whatever Pins held: 0x3 with a working fan reads
    // as 0x1.
    return V.Function.Tolva.FanFailed ? Pins | FAN_ALARM : Pins & ~FAN_ALARM;
}

}  // namespace sim
