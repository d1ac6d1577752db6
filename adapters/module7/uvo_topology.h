// Module 7's netlist topology handles: the handle and node part number of a board node
// (external PHY, cage, mezzanine ID EEPROM) for a port, the external PHY's discovery and
// ID, and the reset and EEPROM arbitration of the part-0x31 external PHY.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_adminq_cmd.h"
#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_slots.h"

constexpr KEL_STATUS KEL_STATUS_UVO_TOPOLOGY_NOT_FOUND = 0xC86A1031;

constexpr uint8_t UVO_PHY_PART_QLEN = 0x31;
constexpr uint32_t UVO_PHY_ID_UNREAD = 0xDEADBEAF;

// Sends the topology-handle command for one node; the reply stays in Descriptor.
KEL_STATUS _KelUvoSendGetTopologyHandleCommand(uvo_hw* Hw, uvo_aq_desc* Descriptor, uint8_t PortNumber,
                                               uint8_t NodeType, uint8_t Context, uint8_t ScanIndex);
// Scans node indices 0-19 of the PF's port for the part number.
KEL_STATUS _KelUvoDiscoverPhyHandle(KEL_ADAPTER_HANDLE Handle, uint8_t PartNumber, uint8_t NodeTypeContext,
                                    bool IdEeprom);
// Flags: bit 0, 1, 2 reset the PHY's blocks.
KEL_STATUS _KelUvoQlenResetPhyEx(KEL_ADAPTER_HANDLE Handle, uint32_t Flags);
