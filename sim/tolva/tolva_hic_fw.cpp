// The simulated module-3 firmware's host-interface commands: one table keyed by command
// code, each answer a short function over the command's bytes; a bad checksum, a length
// beyond the RAM or an unknown code is answered with the firmware's status byte.
#include "sim/tolva/tolva_hic_fw.h"

#include <array>
#include <string_view>

#include "sim/tolva/tolva_hardware_hic.h"
#include "sim/tolva/tolva_penko.h"

namespace sim {

namespace {

constexpr std::string_view CommandCounter = "tolva.hic.commands";
constexpr std::string_view RefusedCounter = "tolva.hic.refused";
constexpr std::string_view StuckCounter = "tolva.hic.stuck";
constexpr std::string_view DriverInfoCounter = "tolva.hic.driver_info";

using HicBytes = std::array<uint8_t, TOLVA_HI_RAM_BYTES>;

// A command in the RAM: its bytes, and the reply built in place.
struct HicCommand {
    SimDeviceVisit& V;
    HicBytes Bytes{};
    uint8_t Code() const { return Bytes[0]; }
    uint8_t Length() const { return Bytes[1]; }
    // The reply: a short header with no data.
    void Answer(uint8_t Status)
    {
        Bytes[1] = 0;
        Bytes[2] = Status;
        Bytes[3] = 0;
        Bytes[3] = static_cast<uint8_t>(0u - (Bytes[0] + Bytes[1] + Bytes[2]));
    }
};

void DriverInfo(HicCommand& C)
{
    // The version bytes, and on some generations a text after them.
    if (C.Length() < TOLVA_HI_DRIVER_INFO_LENGTH) {
        C.Answer(TOLVA_HI_STATUS_BAD_LENGTH);
        return;
    }
    C.V.Session.Count(DriverInfoCounter);
    C.Answer(TOLVA_HI_STATUS_SUCCESS);
}

struct HicHandler {
    uint8_t Code;
    void (*Answer)(HicCommand& C);
};
constexpr HicHandler Handlers[] = {
    {TOLVA_HI_DRIVER_INFO, DriverInfo},
};

bool ChecksumGood(const HicCommand& C)
{
    uint8_t sum = 0;
    for (uint32_t i = 0; i < TOLVA_HI_HEADER + C.Length(); i++) {
        sum = static_cast<uint8_t>(sum + C.Bytes[i]);
    }
    return sum == 0;
}

void RunCommand(HicCommand& C)
{
    C.V.Session.Count(CommandCounter);
    if (IsPenkoFunction(C.V.Function) && PenkoHostInterfaceCommand(C.V, C.Bytes)) {
        return;
    }
    if (TOLVA_HI_HEADER + C.Length() > TOLVA_HI_RAM_BYTES || !ChecksumGood(C)) {
        C.V.Session.Count(RefusedCounter);
        C.Answer(TOLVA_HI_STATUS_BAD_CHECKSUM);
        return;
    }
    for (const HicHandler& handler : Handlers) {
        if (handler.Code == C.Code()) {
            handler.Answer(C);
            return;
        }
    }
    C.V.Session.Count(RefusedCounter);
    C.Answer(TOLVA_HI_STATUS_UNKNOWN_COMMAND);
}

void LoadRam(const SimDeviceVisit& V, HicBytes& Bytes)
{
    for (uint32_t dword = 0; dword < TOLVA_HI_RAM_BYTES / 4; dword++) {
        const uint32_t value = V.Get(TOLVA_HI_RAM + 4 * dword);
        for (uint32_t i = 0; i < 4; i++) {
            Bytes[4 * dword + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    }
}

void StoreRam(SimDeviceVisit& V, const HicBytes& Bytes)
{
    for (uint32_t dword = 0; dword < TOLVA_HI_RAM_BYTES / 4; dword++) {
        const uint8_t* at = &Bytes[4 * dword];
        const uint32_t value = uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
        if (value != V.Get(TOLVA_HI_RAM + 4 * dword)) {
            V.Set(TOLVA_HI_RAM + 4 * dword, value);
        }
    }
}

}  // namespace

void TolvaHostInterfaceControlWritten(SimDeviceVisit& V, uint32_t Value)
{
    // The enable bit is the firmware's; the driver moves only the command bit.
    const uint32_t enabled = V.Get(TOLVA_HICR) & TOLVA_HICR_ENABLE;
    if ((Value & TOLVA_HICR_COMMAND) == 0 || enabled == 0) {
        V.Set(TOLVA_HICR, enabled | (V.Get(TOLVA_HICR) & TOLVA_HICR_STATUS_VALID));
        return;
    }
    if (V.Function.Tolva.HostInterfaceStuck) {
        V.Session.Count(StuckCounter);
        V.Set(TOLVA_HICR, enabled | TOLVA_HICR_COMMAND);
        return;
    }
    HicCommand command{V};
    LoadRam(V, command.Bytes);
    RunCommand(command);
    StoreRam(V, command.Bytes);
    V.Set(TOLVA_HICR, enabled | TOLVA_HICR_STATUS_VALID);
}

}  // namespace sim
