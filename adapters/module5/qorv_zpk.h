// The `qorv` layer's packet-pipeline profile packages: finding a package's segments and a
// profile's sections within the package's length, the firmware's profile commands, and
// validating, writing and rolling back a profile.
#pragma once

#include <cstdint>

#include "adapters/module5/qorv_type.h"

constexpr uint32_t QORV_SEGMENT_PROFILE = 0x11;
constexpr uint32_t QORV_SECTION_REGISTERS = 0x800;
constexpr uint32_t QORV_SECTION_COMMAND = 0x801;
constexpr uint32_t QORV_SECTION_ROLLBACK_REGISTERS = 0x1800;
constexpr uint32_t QORV_SECTION_ROLLBACK_COMMAND = 0x1801;
constexpr uint32_t QORV_SECTION_INFORMATION = 0x10;
constexpr uint32_t QORV_SECTION_HEADER_SIZE = 16;
constexpr uint32_t QORV_PROFILE_INFO_SIZE = 64;

// The first segment of the type whose offset and type lie inside the package, or null.
uint8_t* qorv_find_segment_in_package(uint32_t segment_type, uint8_t* package, uint32_t package_length);
// The first section header of the type in a profile segment that ends at `end` (the
// package's end), or null: also for another segment type and for offsets past the end.
uint8_t* qorv_find_section_in_profile(uint32_t section_type, uint8_t* profile, const uint8_t* end);

qorv_status qorv_aq_write_zpk(qorv_hw* hw, void* data, uint16_t length, uint32_t track_id, uint32_t* error_offset,
                              uint32_t* error_info, qorv_asq_cmd_details* details);
qorv_status qorv_aq_get_zpk_list(qorv_hw* hw, void* buffer, uint16_t length, uint8_t flags,
                                 qorv_asq_cmd_details* details);
// An admin-command section's body: opcode, flags, 16 parameter bytes, data length, data.
qorv_status qorv_zpk_exec_aq_section(qorv_hw* hw, uint8_t* body, const uint8_t* end);

// 0, -64 (bad track ID, a section of the other kind, or a table past the end) or -11 (the
// device is not in a non-empty device table).
qorv_status qorv_validate_profile(qorv_hw* hw, uint8_t* profile, const uint8_t* end, uint32_t track_id,
                                  bool rollback);
// The sections in order; a command section that succeeded is marked as its roll-back form.
qorv_status qorv_write_profile(qorv_hw* hw, uint8_t* profile, const uint8_t* end, uint32_t track_id);
// The roll-back register sections from the last to the first.
qorv_status qorv_rollback_profile(qorv_hw* hw, uint8_t* profile, const uint8_t* end, uint32_t track_id);
// The profile's information section, built in a 64-byte work buffer and written.
qorv_status qorv_add_pinfo_to_list(qorv_hw* hw, uint8_t* profile, const uint8_t* end, uint8_t* work,
                                   uint32_t track_id);
