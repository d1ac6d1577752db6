// A module-5 PF's protocol engine. Control side: its control QP brought up from the host
// context the driver points it at, WQEs taken from the ring at each doorbell and run by
// op code against the engine's objects, completions written to the control CQ, the FPM
// values queried and committed, and the segment descriptors that back the host memory
// cache. Data side: a QP doorbell walks the SQ, and sends, RDMA writes and reads move data
// between the regions of the QP and its peer on the same PF, with CQEs on their CQs. Its state is this process's, as a device's memory is the card's: it lives
// beside the function's registers and goes with a PF, core or global reset and a reboot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "sim/sim_host.h"

namespace sim {

struct SimDeviceVisit;
struct SimQorvEngine;

// The engine's registers (BAR 0 offsets of a PF).
constexpr uint32_t QORV_PE_CQP_DOORBELL = 0x8000;
constexpr uint32_t QORV_PE_CQP_TAIL = 0x8080;
constexpr uint32_t QORV_PE_CQP_STATUS = 0x8100;
constexpr uint32_t QORV_PE_CQP_CONTEXT_LOW = 0x8180;
constexpr uint32_t QORV_PE_CQP_CONTEXT_HIGH = 0x8200;
constexpr uint32_t QORV_PE_CQP_ERROR_CODES = 0x8880;
constexpr uint32_t QORV_PE_STATE = 0xB81A0;  // bit 0: the protocol engine is enabled
constexpr uint32_t QORV_PE_STATE_ENABLED = 0x1;
// The data side's doorbell pages (BAR 0 offsets above the register window).
constexpr uint64_t QORV_PE_CQ_ARM_PAGE = 0x4C4000;       // written with a CQ id
constexpr uint64_t QORV_PE_QP_DOORBELL_PAGE = 0x4E3000;  // written with a QP id: the SQ is walked
constexpr uint64_t QORV_PE_DOORBELL_PAGE_SIZE = 0x1000;
constexpr uint32_t QORV_PE_DOORBELL_SHIFT = 4;  // of register 0xBE484
constexpr uint32_t QORV_PE_DOORBELL_MASK = 0x3u << QORV_PE_DOORBELL_SHIFT;

bool SimQorvIsEngineRegister(uint32_t Offset);

// What the engine needs of its function beside the visit: its PF number and its slot.
struct SimQorvEngineSite {
    SimDeviceVisit& Visit;
    uint8_t Pf;
    std::shared_ptr<SimQorvEngine>& Engine;
};

// A read or write of an engine register; the engine first runs what its latency held back.
uint32_t SimQorvEngineRead(SimQorvEngineSite Site, uint32_t Offset);
void SimQorvEngineWrite(SimQorvEngineSite Site, uint32_t Offset, uint32_t Value);
// Whether a BAR 0 range lies in one of the doorbell pages, and a write there.
bool SimQorvIsDoorbellPage(uint64_t Offset, uint64_t Length);
void SimQorvEngineDoorbell(SimQorvEngineSite Site, uint64_t Offset, uint32_t Value);
// Whether held-back work is due at host time Nanoseconds, and running it.
bool SimQorvEngineDue(const std::shared_ptr<SimQorvEngine>& Engine, uint64_t Nanoseconds);
void SimQorvEngineRunDue(SimQorvEngineSite Site);
// The engine loses everything it holds (a PF, core or global reset, a reboot).
void SimQorvEngineDrop(std::shared_ptr<SimQorvEngine>& Engine);

// Register 0xBE484 as a PE board answers it: its PE doorbell field in bits 5:4.
uint32_t SimQorvPeDoorbellBits(const SimQorvDescription& Board, uint32_t Value);

// The engine's state as a test sees it; none while the engine holds nothing.
struct SimQorvEngineView {
    bool CqpUp = false;
    bool CcqExists = false;
    bool Committed = false;
    size_t Objects = 0;   // QPs, CQs, STags, table entries, event queues, valid SDs
    size_t ValidSds = 0;
    uint32_t CqpTail = 0;
};
std::optional<SimQorvEngineView> SimQorvEngineState(const std::shared_ptr<SimQorvEngine>& Engine);
// Whether FPM address Address of the engine's function lies on a page its SDs back
// (read through the PD page when the SD is paged).
bool SimQorvEngineBacked(SimDeviceVisit& Visit, const std::shared_ptr<SimQorvEngine>& Engine, uint64_t Address);
// The committed base, count and size of an object type (0 to 14), when committed.
struct SimQorvEngineType {
    uint64_t Base = 0;
    uint32_t Count = 0;
    uint64_t Size = 0;
};
std::optional<SimQorvEngineType> SimQorvEngineObjectType(const std::shared_ptr<SimQorvEngine>& Engine, uint32_t Type);

}  // namespace sim
