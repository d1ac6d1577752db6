// The client chipset's LPC bridge: its configuration names the root complex window, and
// the window answers the flash controller's capability registers from the bridge's knobs.
#include "sim/gemra/gemra_lpc_bridge.h"

#include <algorithm>
#include <span>

#include "sim/core/le_fields.h"

namespace sim {

namespace {

constexpr uint8_t BridgeDevice = 0x1F;
constexpr std::string_view ReadCounter = "gemra.lpc.window_reads";

// The dword of the window at a 4-byte-aligned offset.
uint32_t WindowDword(const SimFunction& Bridge, uint64_t Offset)
{
    const uint32_t vscc = Bridge.Gemra.GemraVscc;
    switch (Offset) {
    case GEMRA_LPC_VSCC:
        return vscc << 8;
    case GEMRA_LPC_LVSCC:
    case GEMRA_LPC_UVSCC:
        return vscc;
    default:
        return 0;
    }
}

}  // namespace

bool GemraIsLpcBridge(const SimFunction& Function)
{
    if (Function.VendorId != GEMRA_LPC_VENDOR) {
        return false;
    }
    const uint16_t id = Function.DeviceId;
    return (id >= GEMRA_LPC_DEVICE_RANGE_FIRST && id <= GEMRA_LPC_DEVICE_RANGE_LAST) ||
           std::ranges::find(GEMRA_LPC_DEVICE_IDS, id) != std::end(GEMRA_LPC_DEVICE_IDS);
}

SimFunction& GemraAddLpcBridge(SimHost& Host, uint16_t DeviceId)
{
    SimFunction bridge;
    bridge.Device = BridgeDevice;
    bridge.VendorId = GEMRA_LPC_VENDOR;
    bridge.DeviceId = DeviceId;
    bridge.SubsystemVendorId = GEMRA_LPC_VENDOR;
    bridge.ClassCode = GEMRA_LPC_CLASS;
    bridge.Description = "Korva Corporation LPC Interface Controller";
    bridge.Gemra.Present = true;
    bridge.Gemra.GemraLpcBase = GEMRA_LPC_DEFAULT_RCBA | GEMRA_LPC_RCBA_ENABLE;
    bridge.Gemra.GemraVscc = GEMRA_LPC_DEFAULT_VSCC;
    Host.Functions.push_back(bridge);
    return Host.Functions.back();
}

void GemraApplyLpcBridgeToConfigSpace(const SimFunction& Function, std::array<uint8_t, PciConfigSize>& Space)
{
    if (GemraIsLpcBridge(Function)) {
        le::Put32(Space, GEMRA_LPC_RCBA_DWORD * 4, Function.Gemra.GemraLpcBase);
    }
}

uint64_t GemraLpcWindowBase(const SimFunction& Bridge) { return Bridge.Gemra.GemraLpcBase & ~GEMRA_LPC_RCBA_ENABLE; }

const SimFunction* GemraLpcWindowAt(const SimHost& Host, uint64_t Physical)
{
    for (const SimFunction& function : Host.Functions) {
        const uint64_t base = GemraLpcWindowBase(function);
        if (base != 0 && GemraIsLpcBridge(function) && Physical >= base && Physical - base < GEMRA_LPC_WINDOW_BYTES) {
            return &function;
        }
    }
    return nullptr;
}

void GemraAccessLpcWindow(SimSession& Session, const SimFunction& Bridge, uint64_t Offset, uint8_t* Bytes,
                          uint64_t Length, bool Write)
{
    if (Write) {
        return;
    }
    Session.Count(ReadCounter);
    for (uint64_t i = 0; i < Length; i++) {
        const uint64_t at = Offset + i;
        Bytes[i] = static_cast<uint8_t>(WindowDword(Bridge, at & ~3ull) >> (8 * (at & 3)));
    }
}

}  // namespace sim
