// The simulated module-5 device's interrupt registers and its per-PF register copies of
// the firmware's debug area: vector 0's cause (clear on read) and dynamic control, whose
// software trigger raises vector 0 through the shared interrupt model; the per-vector
// registers; and the three registers each PF's BAR shows at 0x38000, 0x38080 and 0x38100,
// which are the PF's own copies at R + 4 x PF that the debug commands address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

struct SimDeviceVisit;
struct SimFunction;
struct SimHost;
struct SimSession;
class SimRegisterFile;

constexpr uint32_t QORV_REG_PFINT_ICR0 = 0x38780;      // vector 0's causes; a read clears them
constexpr uint32_t QORV_REG_PFINT_DYN_CTL0 = 0x38480;  // bit 0 enable, bit 2 software trigger; cleared by the device
constexpr uint32_t QORV_REG_PFINT_CAUSE_ENABLE = 0x38800;
constexpr uint32_t QORV_REG_PFINT_VECTOR_LIST = 0x38400;
constexpr uint32_t QORV_REG_PFINT_VECTOR_CONTROL = 0x34800;  // + 4 x vector
constexpr uint32_t QORV_PFINT_VECTORS = 64;
constexpr uint32_t QORV_ICR0_SOFTWARE = 1u << 31;
constexpr uint32_t QORV_ICR0_VECTOR = 1u << 0;
constexpr uint32_t QORV_DYN_CTL_TRIGGER = 1u << 2;
// The debug area's registers, one copy per PF 4 bytes apart.
constexpr uint32_t QORV_REG_PF_COPIES[] = {0x38000, 0x38080, 0x38100};

bool SimQorvIsInterruptRegister(uint32_t Offset);
std::optional<uint32_t> SimQorvInterruptRead(SimDeviceVisit& V, uint32_t Offset);
bool SimQorvInterruptWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);

// What show prints of a port: its interrupt mode and pending causes, the loopback (test
// mode) its frames take, and what its cage holds.
std::string SimQorvPortStateText(SimSession& Session, const SimFunction& Function, const SimRegisterFile& Registers);

}  // namespace sim
