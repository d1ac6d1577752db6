// The module-3 device's flow-steering block: its control and command registers as they
// act, the filters the commands add and remove, and the filter a received frame's flow
// matches under the block's mode.
#pragma once

#include <cstdint>
#include <span>

#include "sim/core/device_store.h"
#include "sim/core/frame_fields.h"

namespace sim {

void TolvaFlowSteeringControlWritten(SimDeviceVisit& V, uint32_t Value);
void TolvaFlowSteeringCommandWritten(SimDeviceVisit& V, uint32_t Value);

struct TolvaFlowMatch {
    bool Matched = false;
    bool Drop = false;
    uint16_t Queue = 0;
    uint32_t Id = 0;  // the perfect filter's software id, the signature filter's hash
};
// The filter an IPv4 frame matches, when the block is enabled: by its flow (protocol,
// addresses and ports), or in cloud mode by the tunnel it carries.
TolvaFlowMatch TolvaFlowSteeringMatch(const SimDeviceVisit& V, std::span<const uint8_t> Bytes, const SimFrameView& Frame);

}  // namespace sim
