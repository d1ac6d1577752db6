// Capability discovery of the `qorv` layer: the firmware's list of device or function
// capabilities, parsed into the context's records, with the port and partition counts.
#pragma once

#include <cstdint>

#include "adapters/module5/qorv_type.h"

constexpr uint16_t QORV_CAPABILITY_ELEMENT_SIZE = sizeof(qorv_aqc_list_capabilities_element);
constexpr uint32_t QORV_PORT_CONFIG_REGISTERS = 4;
// MAC type 3 boards whose NVM marks four ports (bit 15 of this word of module 0x48).
constexpr uint8_t QORV_PORT_COUNT_MODULE = 0x48;
constexpr uint32_t QORV_PORT_COUNT_OFFSET = 0x56;  // bytes
constexpr uint16_t QORV_PORT_COUNT_FOUR = 0x8000;

// -5 for an opcode other than 0x000A / 0x000B (nothing sent); else the send's status. The
// size the firmware needs or used is stored in every case, so a caller can retry with a
// larger buffer; on success the list is parsed.
qorv_status qorv_aq_discover_capabilities(qorv_hw* hw, void* buffer, uint16_t size, uint16_t* data_size,
                                          uint16_t list_opcode, qorv_asq_cmd_details* details);
// Fills `function_caps` (0x000A) or `device_caps` (0x000B) from count elements, then
// counts ports and partitions.
void qorv_parse_discover_capabilities(qorv_hw* hw, const void* buffer, uint32_t count, uint16_t list_opcode);
