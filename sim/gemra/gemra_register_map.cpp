// Each module-0 generation's register file: writable bits of the read/write registers by
// generation, and the reset values of the femar generations and later.
#include "sim/gemra/gemra_register_map.h"

#include <span>

#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_hardware.h"

namespace sim {

namespace {

struct WritableRange {
    uint32_t Offset;
    uint32_t Writable;
    uint32_t Count;  // consecutive 32-bit registers
};

// The receive and transmit ring registers, the multicast table, the flow-control and
// inter-packet-gap registers as the chipset LANs keep them.
constexpr WritableRange ChipsetLanMap[] = {
    {0x2820, 0x0000FFFF, 1}, {0x2800, 0xFFFFFFF0, 1}, {0x2804, 0xFFFFFFFF, 1}, {0x2808, 0x000FFF80, 1},
    {0x2810, 0x0000FFFF, 1}, {0x2818, 0x0000FFFF, 1}, {0x5200, 0xFFFFFFFF, 32}, {0x2168, 0x0000FFF8, 1},
    {0x2160, 0x8000FFF8, 1}, {0x0170, 0x0000FFFF, 1}, {0x0410, 0x3FFFFFFF, 1}, {0x3800, 0xFFFFFFF0, 1},
    {0x3804, 0xFFFFFFFF, 1}, {0x3808, 0x000FFF80, 1}, {0x3810, 0x0000FFFF, 1}, {0x3818, 0x0000FFFF, 1},
    {0x3820, 0x0000FFFF, 1},
};
// The discrete adapters from bohak on, with the VLAN ether type and 128 multicast entries.
constexpr WritableRange AdapterMap[] = {
    {0x0038, 0x0000FFFF, 1}, {0x2820, 0x0000FFFF, 1}, {0x2800, 0xFFFFFFF0, 1},  {0x2804, 0xFFFFFFFF, 1},
    {0x2808, 0x000FFF80, 1}, {0x2810, 0x0000FFFF, 1}, {0x2818, 0x0000FFFF, 1},  {0x5200, 0xFFFFFFFF, 128},
    {0x2168, 0x0000FFF8, 1}, {0x2160, 0x8000FFF8, 1}, {0x0170, 0x0000FFFF, 1},  {0x0178, 0xC000FFFF, 1},
    {0x0410, 0x3FFFFFFF, 1}, {0x3800, 0xFFFFFFF0, 1}, {0x3804, 0xFFFFFFFF, 1},  {0x3808, 0x000FFF80, 1},
    {0x3810, 0x0000FFFF, 1}, {0x3818, 0x0000FFFF, 1}, {0x3820, 0x0000FFFF, 1},
};
// Bogun's legacy layout (the registers where its oldest offsets put them), with its second
// receive queue and the 0x408 pair.
constexpr WritableRange BogunMap[] = {
    {0x0038, 0x0000FFFF, 1}, {0x0110, 0xFFFFF000, 1}, {0x0138, 0xFFFFF000, 1}, {0x0114, 0xFFFFFFFF, 1},
    {0x013C, 0xFFFFFFFF, 1}, {0x0118, 0x000FFF80, 1}, {0x0140, 0x000FFF80, 1}, {0x0120, 0x0000FFFF, 1},
    {0x0148, 0x0000FFFF, 1}, {0x0128, 0x0000FFFF, 1}, {0x0150, 0x0000FFFF, 1}, {0x0200, 0xFFFFFFFF, 128},
    {0x0160, 0x0000FFF8, 1}, {0x0168, 0x8000FFF8, 1}, {0x0170, 0x0000FFFF, 1}, {0x0178, 0xC000FFFF, 1},
    {0x0408, 0xFFFFFFC0, 1}, {0x040C, 0xFFFFFFFF, 1}, {0x0410, 0x3FFFFFFF, 1}, {0x0420, 0xFFFFF000, 1},
    {0x0424, 0xFFFFFFFF, 1}, {0x0428, 0x000FFF80, 1}, {0x0430, 0x0000FFFF, 1}, {0x0438, 0x0000FFFF, 1},
    {0x0440, 0x0000FFFF, 1},
};

uint32_t MacCodeOf(const SimFunction& Function)
{
    const GemraDeviceRow* row = GemraDeviceOf(Function.DeviceId);
    return row != nullptr ? row->MacCode : 0;
}

std::span<const WritableRange> MapOf(const SimFunction& Function)
{
    const uint32_t mac = MacCodeOf(Function);
    if (mac == 0 || mac == 53 || mac == 54) {
        return {};  // the first trub generations keep their registers elsewhere
    }
    if (mac >= 50 && mac <= 62) {
        return ChipsetLanMap;
    }
    if (mac <= 2) {
        return BogunMap;
    }
    return AdapterMap;
}

struct ResetValue {
    uint32_t Offset;
    uint32_t Value;
};
// From femar on: device control, flow-control address and type, the VLAN ether type.
constexpr ResetValue FemarResetValues[] = {
    {GEMRA_CTRL, 0x00000200}, {0x0010, 0x00000010}, {0x0028, 0x00C28001},
    {0x002C, 0x00000100},     {0x0030, 0x00008808}, {0x0038, 0x81008100},
};
// Jesko's device control, receive and transmit control.
constexpr ResetValue JeskoResetValues[] = {
    {GEMRA_CTRL, 0x08140641}, {0x0100, 0x00400000}, {0x0400, 0xA40400F8}};
// Femar's packet buffer comes out of reset split 32 KiB for receive, the rest for transmit
// (its emulation part keeps that split: module 0 programs no other there).
constexpr ResetValue FemarPacketBufferSplit = {0x1000, 0x20};
// The packet-buffer size registers of the line-access generations come up with the buffer
// split for one traffic class: fespo's 64 KiB for receive and 40 KiB for transmit in each
// register's first field (its two-class mode halves them into both fields), jarko's and
// jesko's 34 KiB for receive and 20 KiB in transmit queue 0's field. Fetru's generation
// keeps a size code, whose 0 already names its buffers.
constexpr ResetValue FespoPacketBufferSizes[] = {{0x2404, 64}, {0x3404, 40}};
constexpr ResetValue JarkoPacketBufferSizes[] = {{0x2404, 0x22}, {0x3404, 0x14}};
// From dapro on the receive checksum control comes up checking IP and TCP/UDP checksums.
constexpr uint32_t ChecksumFromCode = 20;
constexpr uint32_t RxChecksumControl = 0x5000;
constexpr uint32_t RxChecksumReset = 0x00000300;
// Jarko and jesko's EEPROM read register shows start and done bits after reset.
constexpr uint32_t EepromReadDone = 0x3;

}  // namespace

bool GemraRegisterStuck(const SimDeviceVisit& V, uint32_t Offset)
{
    const uint32_t stuck = V.Function.Gemra.StuckRegister;
    return stuck != 0 && stuck == Offset;
}

bool GemraRegisterMapWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    for (const WritableRange& range : MapOf(V.Function)) {
        if (Offset >= range.Offset && Offset < range.Offset + 4 * range.Count && (Offset - range.Offset) % 4 == 0) {
            V.Set(Offset, Value & range.Writable);
            return true;
        }
    }
    return false;
}

void GemraRegisterMapResetRegisters(const SimFunction& Function, SimRegisterValues& Registers)
{
    const uint32_t mac = MacCodeOf(Function);
    if (mac >= ChecksumFromCode) {
        Registers[RxChecksumControl] = RxChecksumReset;
    }
    if (mac < 63) {
        return;
    }
    for (const ResetValue& value : FemarResetValues) {
        Registers[value.Offset] = value.Value;
    }
    if (mac == 63) {
        Registers[FemarPacketBufferSplit.Offset] = FemarPacketBufferSplit.Value;
    }
    if (mac == 64) {
        for (const ResetValue& value : FespoPacketBufferSizes) {
            Registers[value.Offset] = value.Value;
        }
    }
    if (mac >= 70) {
        for (const ResetValue& value : JarkoPacketBufferSizes) {
            Registers[value.Offset] = value.Value;
        }
    }
    if (mac == 72) {
        for (const ResetValue& value : JeskoResetValues) {
            Registers[value.Offset] = value.Value;
        }
    }
    if (mac >= 70) {
        Registers[0x0014] = EepromReadDone;
    }
}

uint32_t GemraRegisterMapEecBits(const SimFunction& Function)
{
    const uint32_t mac = MacCodeOf(Function);
    return mac == 67 || mac == 69 ? 0x00080000 : 0;
}

}  // namespace sim
