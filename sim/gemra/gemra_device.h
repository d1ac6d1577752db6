// A module-0 function's live device on the simulated host (fespo and fetru): its register
// file, kept in the host directory and shared by every process that opens the host (the
// device store of sim/core), with the registers that act (resets, the EEPROM read and
// write registers, the MDI control with its PHY, the semaphores, clear-on-read counters)
// and the EEPROM image the device is made with.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/device_store.h"
#include "sim/gemra/gemra_hardware.h"
#include "sim/sim_session.h"

namespace sim {

// <host dir>/gemra/<segment-bus-device.function>/ holds one function's device.
constexpr const char* GemraDirectoryName = "gemra";

const GemraDeviceRow* GemraDeviceOf(uint16_t DeviceId);
// A function the model stands behind: the family's vendor and one of its device IDs.
bool IsGemraFunction(const SimFunction& Function);

// The EEPROM image a function's device is made with: its station address, the LED word,
// the part number and the checksum word. The checksum knob acts when the word is read.
std::vector<uint16_t> GemraEepromImage(const SimFunction& Function);

bool GemraInRegisterWindow(uint64_t Offset, uint64_t Length);
// One aligned 32-bit register access under the device's lock; as TolvaAccessRegister.
bool GemraAccessRegister(SimSession& Session, const SimFunction& Function, bool Write, uint32_t Offset,
                         uint32_t* Value, std::string* Error = nullptr);
int32_t GemraDriverRegister(SimSession& Session, const SimFunction& Function, bool Write, uint32_t Offset,
                            uint32_t* Value);
// A byte range of BAR 0 (the diagnostic driver's mapped window): registers, and on fetru
// the flash window behind them. False when the range is neither.
bool GemraAccessBar0(SimSession& Session, const SimFunction& Function, uint64_t Offset, uint8_t* Bytes,
                     uint64_t Length, bool Write);

// The adapter's flash window from Offset (fetru's after its registers, fespo's BAR 1).
bool GemraAccessFlashWindow(SimSession& Session, const SimFunction& Function, uint64_t Offset, uint8_t* Bytes,
                            uint64_t Length, bool Write);
// A byte range of a BAR other than 0 that the model decodes itself (fespo's flash BAR);
// false when the model leaves it to the plain register file.
bool GemraAccessBar(SimSession& Session, const SimFunction& Function, uint32_t Bar, uint64_t Offset, uint8_t* Bytes,
                    uint64_t Length, bool Write);

// fetru's CSR window of configuration space: called after a dword of Space (the function's
// configuration space) was written, and before one is read.
void GemraConfigWritten(SimSession& Session, const SimFunction& Function, std::array<uint8_t, 4096>& Space,
                        uint32_t Dword);
void GemraConfigRead(SimSession& Session, const SimFunction& Function, std::array<uint8_t, 4096>& Space,
                     uint32_t Dword);

// Runs Do on the function's device under its lock (a test's or a command's visit).
bool GemraVisitDevice(SimSession& Session, const SimFunction& Function, std::string* Error,
                      const std::function<void(SimDeviceVisit&)>& Do);
// A power cycle of the host: a chipset-LAN board's registers come up at their reset values
// and it takes flash writes again; its flash stays.
bool GemraReboot(SimSession& Session, const SimFunction& Function, std::string* Error);

}  // namespace sim
