// The simulated module-7 source timers: the per-PF semaphore taken by reading, and the
// timer commands a trigger write applies (init time, init increment, adjust, read time),
// the time running at the increment value's rate on the host clock; the PHY timers the
// same trigger drives (per port over the sideband on PHY model 2, one over the sideband on
// model 1); the direct time and increment registers; and the transmit timestamps each PHY
// model keeps for frames sent with a timestamp request.
#pragma once

#include <cstdint>
#include <string>

#include "sim/core/device_store.h"

namespace sim {

struct SimUvoDevice;

// The sideband targets' registers live in the register file above every BAR: destination
// d's register A at SidebandSpaces + d << 26 + A.
constexpr uint32_t UVO_SIDEBAND_SPACES = 0x80000000;
constexpr uint32_t UVO_SIDEBAND_ADDRESS_MASK = 0x3FFFFFC;
inline uint32_t SimUvoSidebandRegister(uint8_t Destination, uint32_t Address)
{
    return UVO_SIDEBAND_SPACES + (uint32_t{Destination} << 26) + (Address & UVO_SIDEBAND_ADDRESS_MASK);
}
// Whether a destination is one of the PHY's (ports 0-7, 8-15, 16-19).
inline bool SimUvoIsPhyDestination(uint8_t Destination) { return Destination >= 2 && Destination <= 4; }
// A sideband read of a PHY register the PHY computes (serdes information, vernier status,
// PMD alignment, a timestamp that its read clears): true with the value.
bool SimUvoPtpPhyRead(SimUvoDevice& Device, uint8_t Destination, uint32_t Address, uint32_t* Value);
// A sideband write of a PHY register that acts (a quad's timestamp memory reset): true when
// it was taken.
bool SimUvoPtpPhyWrite(SimUvoDevice& Device, uint8_t Destination, uint32_t Address, uint32_t Value);

// The PHY model of a device: 1 on MAC type 2 (one PHY timer, timestamps per logical port,
// a low-latency read), 3 on MAC type 3 (timestamps in ordinary registers), 2 otherwise
// (a timer per port, timestamp memory per quad).
constexpr uint8_t UVO_PTP_MODEL_SINGLE = 1;
constexpr uint8_t UVO_PTP_MODEL_QUAD = 2;
constexpr uint8_t UVO_PTP_MODEL_DIRECT = 3;
uint8_t SimUvoPtpModel(uint16_t DeviceId);

constexpr uint32_t UVO_REG_PTP_SEMAPHORE = 0x88880;  // + 4 x PF: bit 0 held
constexpr uint32_t UVO_REG_PTP_COMMAND = 0x88810;
constexpr uint32_t UVO_REG_PTP_TRIGGER = 0x88814;
constexpr uint32_t UVO_REG_PTP_TIME_DIRECT = 0x888C8;  // + 4t: sub-ns; ns low at + 8, high at + 16 (loads at once)
constexpr uint32_t UVO_REG_PTP_INCREMENT = 0x88918;    // + 4t: low; high (bits 0-7) at + 8, loaded with it
// The low-latency timestamp read of PHY model 1: bit 31 asks for index bits 24-29 of the
// PF's port, bits 16-23 answer the high byte; the low 32 bits at the second register.
constexpr uint32_t UVO_REG_PTP_LL_CONTROL = 0x22FC00;
constexpr uint32_t UVO_REG_PTP_LL_LOW = 0x22FC80;

// A read that takes the semaphore (a cheap range test, asked of every read).
constexpr bool SimUvoPtpTakesOnRead(uint32_t Offset) { return Offset - UVO_REG_PTP_SEMAPHORE < 4 * 8; }
// The semaphore's value as it was; it is held afterwards.
uint32_t SimUvoPtpReadSemaphore(SimDeviceVisit& V, uint32_t Offset);
// A write the timers act on (the trigger, the direct time and increment registers, the
// low-latency read): cheap range tests, asked of every write.
constexpr bool SimUvoPtpTakesWrite(uint32_t Offset)
{
    // The timer registers lie between the trigger and the increment's high part.
    if (Offset - UVO_REG_PTP_TRIGGER <= UVO_REG_PTP_INCREMENT + 0xC - UVO_REG_PTP_TRIGGER) {
        return Offset == UVO_REG_PTP_TRIGGER || Offset - UVO_REG_PTP_TIME_DIRECT < 0x18 ||
               Offset - UVO_REG_PTP_INCREMENT < 0x10;
    }
    return Offset == UVO_REG_PTP_LL_CONTROL;
}
void SimUvoPtpWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// A write to the trigger: the command register's command runs on its timer.
void SimUvoPtpTrigger(SimDeviceVisit& V, uint32_t Value);
// A frame sent with a timestamp request for index Index (0-63) leaves the PF's port now:
// the PHY keeps its transmit time where its model keeps timestamps and marks it ready.
void SimUvoPtpStampTransmit(SimDeviceVisit& V, uint8_t Index);
// What vornsim show prints of the timers on a function (empty while its timer was never
// enabled): the source timer, and the PF port's PHY timer and timestamps.
std::string SimUvoPtpText(const SimRegisterFile& Registers, const SimFunction& Function);

}  // namespace sim
