// A module-3 function's live device on the simulated host (pavil and Pemra): its
// register file, kept in the host directory and shared by every process that opens the
// host (the device store of sim/core), with the registers that act (resets, the EEPROM
// read and write registers, the semaphores, clear-on-read counters), the EEPROM image the
// device is made with, the flash window behind the registers and the CSR window of
// configuration space.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/device_store.h"
#include "sim/sim_session.h"
#include "sim/tolva/tolva_hardware.h"

namespace sim {

struct SimDeviceVisit;

// <host dir>/tolva/<segment-bus-device.function>/ holds one function's device.
constexpr const char* TolvaDirectoryName = "tolva";

// Follows every register access that reaches a module-3 device, in order (offset, value
// read or written), for tests that check what a driver's steps touch; none by default.
using SimTolvaRegisterTap = std::function<void(const SimFunction& Function, bool Write, uint32_t Offset, uint32_t Value)>;
void SetTolvaRegisterTap(SimTolvaRegisterTap Tap);

// The model of a device ID of the family (None: not the family's), and its table row.
TolvaModel TolvaModelOf(uint16_t DeviceId);
const TolvaDeviceRow* TolvaDeviceOf(uint16_t DeviceId);
// A function the model stands behind: the family's vendor and one of its device IDs.
bool IsTolvaFunction(const SimFunction& Function);

// The EEPROM image a function's device is made with: station addresses of the adapter's
// functions, part number, device caps, pointer words and the checksum word. The knob that
// breaks the checksum acts when the word is read.
std::vector<uint16_t> TolvaEepromImage(const SimHost& Host, const SimFunction& Function);

// Whether a range of BAR 0 lies in the 128 KiB register window, or in the function's own.
bool TolvaInRegisterWindow(uint64_t Offset, uint64_t Length);
bool TolvaInRegisterWindowOf(const SimFunction& Function, uint64_t Offset, uint64_t Length);
// One aligned 32-bit register access under the device's lock. Offsets beyond the window
// are refused (false, reads 0xFFFFFFFF, counted), as is a device whose state cannot be
// read or written (Error tells why).
bool TolvaAccessRegister(SimSession& Session, const SimFunction& Function, bool Write, uint32_t Offset,
                         uint32_t* Value, std::string* Error = nullptr);
// The same as a native or legacy driver's register request answers it: its driver status.
int32_t TolvaDriverRegister(SimSession& Session, const SimFunction& Function, bool Write, uint32_t Offset,
                            uint32_t* Value);
// A byte range of BAR 0 (the diagnostic driver's mapped window): registers, and on pavil and Pemra
// the flash window behind them (reads give the flash's cells, writes program them while
// EEC enables flash writes). False when the range is neither.
bool TolvaAccessBar0(SimSession& Session, const SimFunction& Function, uint64_t Offset, uint8_t* Bytes,
                     uint64_t Length, bool Write);

// The CSR window of configuration space (Pemra): the address dword, with its enable bit,
// names a register that the data dword reads and writes. Called after a dword of Space
// (the function's configuration space) was written, and before one is read.
void TolvaConfigWritten(SimSession& Session, const SimFunction& Function, std::array<uint8_t, 4096>& Space,
                        uint32_t Dword);
void TolvaConfigRead(SimSession& Session, const SimFunction& Function, std::array<uint8_t, 4096>& Space,
                     uint32_t Dword);

// A word of the EEPROM (or of the Shadow RAM of an NVM in flash or of a firmware that owns
// the NVM) in a visit of the function that holds it: as its readers see it (the knobs
// that spoil reads applied), and as stored.
uint16_t TolvaShadowWord(const SimDeviceVisit& V, uint32_t Word);
uint16_t TolvaStoredEepromWord(const SimDeviceVisit& V, uint32_t Word);
void SetTolvaStoredEepromWord(SimDeviceVisit& V, uint32_t Word, uint16_t Value);

// One visit of the function's device under its lock, for vornsim and tests that look at
// (or preset) state the registers do not show.
bool VisitTolvaDevice(SimSession& Session, const SimFunction& Function,
                      const std::function<void(SimDeviceVisit&)>& Visit, std::string* Error);

// The device's EEPROM as it stands now; for vornsim and tests.
bool ReadTolvaEeprom(SimSession& Session, const SimFunction& Function, std::vector<uint16_t>* Words,
                     std::string* Error);
// The adapter's serial flash as it stands now; for vornsim and tests.
bool ReadTolvaFlash(SimSession& Session, const SimFunction& Function, std::vector<uint8_t>* Bytes, std::string* Error);
// A host reboot: the registers at their reset values, the EEPROM and the flash kept.
bool TolvaReboot(SimSession& Session, const SimFunction& Function, std::string* Error);

}  // namespace sim
