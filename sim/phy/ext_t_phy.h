// The external 10GBASE-T PHY of the embedded copper boards, over the common management-
// interface model: its alarm flags (vendor, global and autonegotiation alarms, the
// link-status change latched until read), the alarm masks a reset clears, the fault
// message, the low-power state, and the link, speed and partner registers the low-power
// link-up reads. The registers live in the caller's store, as the common model's do.
#pragma once

#include <cstdint>

#include "sim/phy/mdio_phy.h"

namespace sim {

// What the PHY sees of its link and of itself when it answers.
struct SimExtTPhyInputs {
    bool LinkUp = false;
    uint32_t SpeedMbps = 10000;
    bool OverTemperature = false;
    uint16_t FaultMessage = 0;    // the global fault message (0: no device fault)
    bool PartnerOffers1G = true;  // the link partner advertises 1000BASE-T
};

// Registers of the model (MMD, register).
constexpr uint16_t SimExtTStdIntFlag = 0xFC00;       // MMD 30 bit 0 vendor alarm; MMD 7 bit 9 alarm 2
constexpr uint16_t SimExtTVendorIntFlag = 0xFC01;    // MMD 30 bit 2 global alarm, bit 12 autonegotiation alarm
constexpr uint16_t SimExtTGlobalAlarm1 = 0xCC00;     // MMD 30 bit 14 high temperature, bit 4 device fault
constexpr uint16_t SimExtTFaultMessage = 0xC850;     // MMD 30
constexpr uint16_t SimExtTTxAlarm2 = 0xCC01;         // MMD 7 bit 0 link-status change, cleared by its read
constexpr uint16_t SimExtTTxAlarm2Mask = 0xD401;     // MMD 7
constexpr uint16_t SimExtTGlobalIntMask = 0xD400;    // MMD 30
constexpr uint16_t SimExtTVendorIntMask = 0xFF01;    // MMD 30
constexpr uint16_t SimExtTStdIntMask = 0xFF00;       // MMD 30
constexpr uint16_t SimExtTAutonegStatus = 0x0001;    // MMD 7 bit 2 link
constexpr uint16_t SimExtTVendorStatus = 0xC800;     // MMD 7 bit 0 link, bits 1-2 speed (2 100M, 4 1G, 6 10G)
constexpr uint16_t SimExtTPartnerStatus = 0xE820;    // MMD 7 bit 15 partner offers 1 Gb/s
constexpr uint16_t SimExtTVendorControl = 0x0000;    // MMD 30 bit 11 low power
constexpr uint16_t SimExtTLowPower = 0x0800;

// The register as this PHY answers it (false: the common model answers).
bool SimExtTPhyRead(SimMdioStore& Store, const SimExtTPhyInputs& In, uint8_t Mmd, uint16_t Register, uint16_t* Value);
// A write the common model then stores: a reset clears the alarm masks first.
void SimExtTPhyWritten(SimMdioStore& Store, uint8_t Mmd, uint16_t Register, uint16_t Value);
// Whether the PHY's link is up: the link is, and the PHY is not in low power.
bool SimExtTPhyLinkUp(const SimMdioStore& Store, const SimExtTPhyInputs& In);

}  // namespace sim
