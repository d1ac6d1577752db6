// Module-0 knobs a library test sets on one function for the process it runs in, kept
// beside the host's description: a Shadow RAM commit that keeps the flash at work, a board
// with an EEPROM in place of its protected flash, a circuit breaker whose receive side
// fails on its own, QAV queues that slow down, cause-set bits that never latch, and a
// copper PHY register that holds one value, and an IPsec receive check that always fails.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct SimFunction;

// A commit that never ends.
constexpr uint32_t GemraCommitNeverEnds = UINT32_MAX;

struct SimGemraKnobs {
    // A Shadow RAM commit of jarko or jesko keeps its NVM control register's bit 22 set (and
    // the old bank reported valid) for that many milliseconds of the host's clock (0: it
    // ends at once; GemraCommitNeverEnds: it never does).
    uint32_t CommitMs = 0;
    // The board of a part that keeps its NVM in the protected flash carries an SPI EEPROM
    // instead (EECD reports no flash).
    bool NvmInEeprom = false;
    // The circuit breaker's receive side takes no frame, whatever its rule says; its
    // transmit side works.
    bool CircuitBreakerReceiveOpen = false;
    // Once the receive rule has handed frames to the manageability side, a rewrite that
    // takes that bit away is ignored: it goes on taking them.
    bool CircuitBreakerReceiveLatched = false;
    // After that many frames launched by the QAV scheduler, a shaped queue needs twice
    // its idle slope's time per frame (0: never).
    uint64_t QavSlowAfter = 0;
    uint32_t LostCauses = 0;        // bits of the cause-set register (ICS) that set no cause
    bool PhyRegisterStuck = false;  // the PHY register below reads PhyStuckValue, takes no write
    uint8_t PhyStuckRegister = 0;
    uint16_t PhyStuckValue = 0;
    // The receive side's IPsec check fails on every frame its table knows (a receive key
    // that is not the sender's).
    bool IpSecCheckFails = false;
};

// The knobs of the function at Address ("SSSS:BB:DD.F"); knobs set again replace the
// earlier ones.
void SetGemraKnobs(const std::string& Address, const SimGemraKnobs& Knobs);
// Every function back to no knobs.
void ClearGemraKnobs();
// The function's knobs (all off when none were set).
SimGemraKnobs GemraKnobsOf(const SimFunction& Function);

}  // namespace sim
