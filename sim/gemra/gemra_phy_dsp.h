// The DSP of the wosk PHY and the chipset LAN's wosk_3: its cable test sends a pulse on the pair the route register
// (0x4012 bits 11:10) names when the pulse register (0xB9) gets its start bit, and hands the
// sampled echo to the MAC as received frames: 128 frames of 2048 bytes, the first with the
// marker byte 127 after its header, then the DC level, and each fault of the port's cable as
// an echo at its sample (an open a peak, a short a valley), with the noise knob's noise on
// every sample. The set-up's bit (0x4011 bit 1) holds the link down until a PHY reset.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"

namespace sim {

constexpr uint16_t GEMRA_DSP_PULSE = 0x00B9;
constexpr uint16_t GEMRA_DSP_PULSE_START = 0x0001;
constexpr uint16_t GEMRA_DSP_ROUTE = 0x4012;
constexpr uint16_t GEMRA_DSP_CONTROL = 0x4011;
constexpr uint16_t GEMRA_DSP_LINK_HELD = 0x0002;
constexpr uint16_t GEMRA_DSP_LINK_STATE = 0x1FB6;
constexpr uint16_t GEMRA_DSP_LINK_DOWN = 0x7000;
constexpr uint32_t GEMRA_DSP_FRAME_BYTES = 2048;
constexpr uint32_t GEMRA_DSP_CAPTURE_FRAMES = 128;

// The pulse: a capture of the routed pair is queued and received as far as the ring takes it.
void GemraDspPulse(SimDeviceVisit& V, uint16_t Route);
// Descriptors came back: more of the queued capture is received.
void GemraDspFeed(SimDeviceVisit& V);
// A PHY reset drops a queued capture.
void GemraDspForget(SimDeviceVisit& V);

}  // namespace sim
