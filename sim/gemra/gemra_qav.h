// The simulated jarko and jesko transmit scheduler (QAV): with its mode on, a tail write
// only hands the queue its frames, and they leave on the virtual clock one at a time as the
// port is free, shaped queues by their idle slopes (credit-based), the fetch timer by the
// launch times of their context descriptors, the rest by strict priority; each queue counts
// the frames it sent.
#pragma once

#include <cstdint>

namespace sim {

struct SimDeviceVisit;

// Launches every frame whose time has come by now (before any access of the device).
void GemraQavCatchUp(SimDeviceVisit& V);
// A transmit tail write of queue Queue: true when the scheduler holds the queue (it keeps
// the tail and launches the frames itself), false for the ordinary immediate walk.
bool GemraQavTailWritten(SimDeviceVisit& V, uint32_t Queue, uint32_t Tail);
// A register write the scheduler watches (transmit enable); it never takes the write.
void GemraQavNoteWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// Frames a walk of queue Queue sent outside the scheduler, on the parts that count them.
void GemraQavCountSent(SimDeviceVisit& V, uint32_t Queue, uint32_t Frames);

}  // namespace sim
