// The simulated module-0 packet buffer: the line register's read bit copies one line of
// the selected region into the four data registers, its write bit copies them back. The
// line address keeps its 16-byte alignment (the device ignores the low bits). Each
// region's dwords are kept in the register file from their own base. The older
// generations' allocation register keeps the receive share written and shows the rest as
// the transmit share; their register window reaches the same memory dword by dword.
#include "sim/gemra/gemra_packet_buffer.h"

#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_hardware_packet_buffer.h"

namespace sim {

namespace {

constexpr uint32_t BufferKeys = 0x81000000;
constexpr uint32_t RegionKeys = 0x00100000;

uint32_t Key(uint32_t Region, uint32_t Line, uint32_t Dword) { return BufferKeys + Region * RegionKeys + Line + 4 * Dword; }

// The whole buffer of the function's generation in KiB, 0 when it does not split it by
// the allocation register.
uint32_t SplitBufferKiB(const SimFunction& Function)
{
    const GemraDeviceRow* row = GemraDeviceOf(Function.DeviceId);
    if (row == nullptr) {
        return 0;
    }
    for (const GemraPacketBufferRow& buffer : GemraPacketBuffers) {
        if (row->MacCode >= buffer.FirstCode && row->MacCode <= buffer.LastCode) {
            return buffer.KiB;
        }
    }
    return 0;
}

const GemraDeviceRow* WindowedGeneration(const SimFunction& Function)
{
    const GemraDeviceRow* row = GemraDeviceOf(Function.DeviceId);
    return row != nullptr && row->MacCode <= GEMRA_PB_WINDOW_LAST_CODE ? row : nullptr;
}

// The buffer key of the window dword at Offset: the paged generation adds its page.
uint32_t WindowKey(const SimDeviceVisit& V, uint32_t Offset)
{
    const uint32_t within = Offset - GEMRA_PB_WINDOW;
    const GemraDeviceRow* row = WindowedGeneration(V.Function);
    const uint32_t page = row != nullptr && row->MacCode == GEMRA_PB_WINDOW_PAGED_CODE ? V.Get(GEMRA_PB_PAGE) : 0;
    return Key(0, 0, 0) + page * GEMRA_PB_PAGE_BYTES + within;
}

}  // namespace

void GemraPacketBufferResetRegisters(const SimFunction& Function, SimRegisterValues& Registers)
{
    if (const uint32_t whole = SplitBufferKiB(Function); whole != 0) {
        Registers[GEMRA_PBA] = whole / 4 * GEMRA_PBA_RESET_RECEIVE_QUARTERS;
    }
}

bool GemraInPacketBufferWindow(const SimFunction& Function, uint32_t Offset)
{
    const GemraDeviceRow* row = WindowedGeneration(Function);
    if (row == nullptr || Offset < GEMRA_PB_WINDOW) {
        return false;
    }
    const uint32_t kib = SplitBufferKiB(Function);
    const uint32_t bytes = row->MacCode == GEMRA_PB_WINDOW_PAGED_CODE ? GEMRA_PB_PAGE_BYTES
                           : kib != 0                                ? kib * 1024
                                                                     : GEMRA_PB_WINDOW_LARGEST_KIB * 1024;
    return Offset - GEMRA_PB_WINDOW < bytes;
}

uint32_t GemraPacketBufferWindowRead(const SimDeviceVisit& V, uint32_t Offset) { return V.Get(WindowKey(V, Offset)); }

void GemraPacketBufferWindowWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    V.Set(WindowKey(V, Offset), Value);
}

bool GemraPacketBufferRead(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    const uint32_t whole = Offset == GEMRA_PBA ? SplitBufferKiB(V.Function) : 0;
    if (whole == 0) {
        return false;
    }
    const uint32_t receive = V.Get(GEMRA_PBA) & GEMRA_PBA_RECEIVE_MASK;
    *Value = receive | (receive < whole ? whole - receive : 0) << GEMRA_PBA_TRANSMIT_SHIFT;
    return true;
}

bool GemraPacketBufferWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (Offset == GEMRA_PBA && SplitBufferKiB(V.Function) != 0) {
        V.Set(Offset, Value & GEMRA_PBA_RECEIVE_MASK);
        return true;
    }
    if (Offset != GEMRA_PB_LINE) {
        return false;
    }
    V.Set(Offset, Value);
    const uint32_t region = Value >> GEMRA_PB_REGION_SHIFT & GEMRA_PB_REGION_MASK;
    const uint32_t line = Value & GEMRA_PB_LINE_ADDRESS_MASK;
    for (uint32_t dword = 0; dword < GEMRA_PB_LINE_DWORDS; dword++) {
        if ((Value & GEMRA_PB_READ) != 0) {
            V.Set(GEMRA_PB_LINE_DATA + 4 * dword, V.Get(Key(region, line, dword)));
        } else if ((Value & GEMRA_PB_WRITE) != 0) {
            V.Set(Key(region, line, dword), V.Get(GEMRA_PB_LINE_DATA + 4 * dword));
        }
    }
    return true;
}

}  // namespace sim
