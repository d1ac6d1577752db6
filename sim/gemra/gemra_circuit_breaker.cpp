// The module-0 circuit breaker. Each side has one rule: while the side is enabled and its
// rule is valid and sends its frames to the manageability side, an IPv4 frame whose
// source or destination (as the rule says) lies in the rule's address under its prefix
// is taken. A rule without that bit lets its frames pass. The chipset LAN keeps the block
// in a store of its own behind the indirect window; femar keeps it in its register file.
// Femar's emulation part has the block but its feature register does not say so.
#include "sim/gemra/gemra_circuit_breaker.h"

#include <algorithm>

#include "sim/core/frame_fields.h"
#include "sim/gemra/gemra_chipset_flash.h"
#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_hardware_mng.h"
#include "sim/gemra/gemra_knobs.h"

namespace sim {

namespace {

constexpr std::string_view TransmitTakenCounter = "gemra.circuit_breaker.tx_taken";
constexpr std::string_view ReceiveTakenCounter = "gemra.circuit_breaker.rx_taken";
constexpr uint32_t WindowBlock = 0x80A00000;  // the chipset LAN's block, by its offset
constexpr uint32_t FemarCode = 63;
constexpr uint16_t FemarEmulation = 0xF0E0;
// Set once the receive rule has taken a frame (for the knob that latches it).
constexpr uint32_t ReceiveLatchedKey = 0x81A00000;
constexpr uint32_t EnableBits = GEMRA_CB_ENABLE_TRANSMIT | GEMRA_CB_ENABLE_RECEIVE;

bool IsFemar(const SimFunction& Function)
{
    const GemraDeviceRow* row = GemraDeviceOf(Function.DeviceId);
    return row != nullptr && row->MacCode == FemarCode;
}

bool InWindowBlock(uint32_t Target)
{
    return std::any_of(std::begin(GEMRA_CB_CHIPSET_RANGES), std::end(GEMRA_CB_CHIPSET_RANGES),
                       [&](const uint32_t (&Range)[2]) { return Target >= Range[0] && Target < Range[1]; });
}

// The function's block as the device reaches it (every frame asks: one look at the table).
struct Block {
    const GemraCircuitBreakerMap* Map = nullptr;  // none: the part has no circuit breaker
    uint32_t Base = 0;                            // where its registers are kept
};
Block BlockOf(const SimFunction& Function)
{
    const GemraDeviceRow* row = GemraDeviceOf(Function.DeviceId);
    if (row == nullptr || Function.Gemra.GemraNoCircuitBreaker) {
        return {};
    }
    if (row->Model == GemraModel::ChipsetLan) {
        return {&GemraChipsetCircuitBreaker, WindowBlock};
    }
    return row->MacCode == FemarCode ? Block{&GemraFemarCircuitBreaker, 0} : Block{};
}

uint32_t BigEndian32(const uint8_t* Bytes)
{
    return uint32_t{Bytes[0]} << 24 | uint32_t{Bytes[1]} << 16 | uint32_t{Bytes[2]} << 8 | Bytes[3];
}

// The side's rule takes the frame.
bool Takes(const SimDeviceVisit& V, std::span<const uint8_t> Frame, bool Transmit)
{
    const Block block = BlockOf(V.Function);
    if (block.Map == nullptr || V.Function.Gemra.GemraCircuitBreakerDeaf) {
        return false;
    }
    const GemraCircuitBreakerMap& map = *block.Map;
    const uint32_t side = Transmit ? GEMRA_CB_ENABLE_TRANSMIT : GEMRA_CB_ENABLE_RECEIVE;
    if ((V.Get(block.Base + map.Enable) & side) == 0) {
        return false;
    }
    uint32_t rule = V.Get(block.Base + (Transmit ? map.TransmitRule : map.ReceiveRule));
    if (!Transmit) {
        const SimGemraKnobs knobs = GemraKnobsOf(V.Function);
        if (knobs.CircuitBreakerReceiveOpen) {
            return false;
        }
        if (knobs.CircuitBreakerReceiveLatched && V.Get(ReceiveLatchedKey) != 0) {
            rule |= GEMRA_CB_RULE_TO_MANAGEABILITY;
        }
    }
    constexpr uint32_t Acting = GEMRA_CB_RULE_VALID | GEMRA_CB_RULE_TO_MANAGEABILITY;
    const uint32_t field = (rule >> GEMRA_CB_RULE_FIELD_SHIFT) & GEMRA_CB_RULE_FIELD_MASK;
    if ((rule & Acting) != Acting || (field != GEMRA_CB_FIELD_SOURCE && field != GEMRA_CB_FIELD_DESTINATION) ||
        Frame.size() < 14) {
        return false;
    }
    const SimFrameView view = SimParseFrame(Frame);
    if (!view.Ipv4 || view.Addresses == nullptr) {
        return false;
    }
    const uint32_t address = BigEndian32(view.Addresses + (field == GEMRA_CB_FIELD_SOURCE ? 0 : 4));
    const uint32_t prefix = V.Get(block.Base + (Transmit ? map.TransmitPrefix : map.ReceivePrefix));
    const uint32_t bits = std::min<uint32_t>(prefix & GEMRA_CB_PREFIX_MASK, 32);
    const uint32_t mask = bits == 0 ? 0 : ~0u << (32 - bits);
    return (address & mask) == (V.Get(block.Base + (Transmit ? map.TransmitAddress : map.ReceiveAddress)) & mask);
}

// The femar table that holds the register, or none.
const GemraCircuitBreakerTable* FemarTableOf(uint32_t Offset)
{
    for (const GemraCircuitBreakerTable& table : GemraFemarCircuitBreakerTables) {
        if (Offset >= table.Offset && Offset < table.Offset + 4 * table.Count && Offset % 4 == 0) {
            return &table;
        }
    }
    return nullptr;
}

}  // namespace

bool GemraCircuitBreakerWindowRead(const SimDeviceVisit& V, uint32_t Target, uint32_t* Value)
{
    if (!GemraIsChipsetLan(V.Function) || !InWindowBlock(Target)) {
        return false;
    }
    *Value = V.Get(WindowBlock + Target);
    return true;
}

bool GemraCircuitBreakerWindowWritten(SimDeviceVisit& V, uint32_t Target, uint32_t Value)
{
    if (!GemraIsChipsetLan(V.Function) || !InWindowBlock(Target)) {
        return false;
    }
    // A part without the block keeps none of its enable bits.
    if (Target == GemraChipsetCircuitBreaker.Enable && BlockOf(V.Function).Map == nullptr) {
        Value &= ~EnableBits;
    }
    V.Set(WindowBlock + Target, Value);
    return true;
}

bool GemraCircuitBreakerRead(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    if (!IsFemar(V.Function)) {
        return false;
    }
    if (const GemraCircuitBreakerTable* table = FemarTableOf(Offset); table != nullptr) {
        *Value = V.Get(Offset) | table->Ones;
        return true;
    }
    if (Offset != GEMRA_CB_FEMAR_FEATURES) {
        return false;
    }
    const bool advertised = BlockOf(V.Function).Map != nullptr && V.Function.DeviceId != FemarEmulation;
    *Value = V.Get(Offset) | (advertised ? GEMRA_CB_FEMAR_PRESENT : 0);
    return true;
}

bool GemraCircuitBreakerWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    const GemraCircuitBreakerTable* table = IsFemar(V.Function) ? FemarTableOf(Offset) : nullptr;
    if (table == nullptr) {
        return false;
    }
    V.Set(Offset, Value & table->Writable);
    return true;
}

bool GemraCircuitBreakerTakesTransmit(SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    if (!Takes(V, Frame, true)) {
        return false;
    }
    V.Session.Count(TransmitTakenCounter);
    return true;
}

bool GemraCircuitBreakerTakesReceive(SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    if (!Takes(V, Frame, false)) {
        return false;
    }
    V.Set(ReceiveLatchedKey, 1);
    V.Session.Count(ReceiveTakenCounter);
    return true;
}

}  // namespace sim
