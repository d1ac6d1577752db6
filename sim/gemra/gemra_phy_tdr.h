// The cable tests (time-domain reflectometry) the module-0 copper PHYs run themselves, each
// kind in its own registers: the 10/100 PHY's probe (register 29), the M88 kinds' test
// (registers 28 and 22, and page 7), the page-5 test of the jv and Hulgra PHYs (and the
// Hulgra's control at page 5 register 16), the pass register of the 0x0154 kinds (registers
// 30 and 31, standby by register 18), the jarnu's test behind its extended registers and the
// giske's per-pair test (registers 22 and 28). Every one measures the port's cable
// (sim/core/cable) and takes SimTdrNanoseconds (sim/phy/cable_tdr.h) on the host clock.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"

namespace sim {

enum class GemraTdrKind : uint8_t { None, Probe, M88, Page5Jv, Page5Hulgra, Passes, Extended, PerPair };
struct GemraTdrKindRow {
    uint32_t Id;  // the PHY identifier without its revision nibble
    GemraTdrKind Kind;
};
constexpr GemraTdrKindRow GemraTdrKinds[] = {
    {0x02A80310, GemraTdrKind::Probe},       {0x01410C00, GemraTdrKind::M88},
    {0x01410C20, GemraTdrKind::M88},         {0x01410CC0, GemraTdrKind::M88},
    {0x01410EA0, GemraTdrKind::M88},         {0x01410DD0, GemraTdrKind::M88},
    {0x01410CB0, GemraTdrKind::Page5Jv},     {0x01410CD0, GemraTdrKind::Page5Jv},
    {0x01410CA0, GemraTdrKind::Page5Hulgra}, {0x01540050, GemraTdrKind::Passes},
    {0x01540090, GemraTdrKind::Passes},      {0x015403A0, GemraTdrKind::Passes},
    {0x015400A0, GemraTdrKind::Extended},    {0x004DD040, GemraTdrKind::PerPair},
};
GemraTdrKind GemraTdrKindOf(uint32_t PhyId);

// The register as the cable test shows it: Normal (what the PHY shows otherwise) unless a
// test owns the register. Page is the page the access reached, Extended the extended
// register address of the jarnu's window (register 16).
uint16_t GemraPhyTdrRead(SimDeviceVisit& V, uint32_t PhyId, uint32_t Page, uint8_t Register, uint16_t Extended,
                         uint16_t Normal);
// A write the cable test sees (it starts, selects or ends a test); the PHY keeps the value too.
void GemraPhyTdrWrite(SimDeviceVisit& V, uint32_t PhyId, uint32_t Page, uint8_t Register, uint16_t Extended,
                      uint16_t Value);
// A PHY reset ends any test and drops its results.
void GemraPhyTdrForget(SimDeviceVisit& V);

}  // namespace sim
