// Packet-pipeline profile packages: every offset, count and length a package carries is
// checked against the package's end before it is followed, so a damaged package is "none"
// or refused instead of read past.
#include "adapters/module5/qorv_zpk.h"

#include <cstring>

#include "adapters/module5/qorv_adminq.h"
#include "adapters/module5/qorv_common.h"
#include "adapters/module5/qorv_osdep.h"

namespace {

constexpr uint16_t OPC_WRITE_PROFILE = 0x0270;
constexpr uint16_t OPC_GET_PROFILE_LIST = 0x0271;
constexpr uint32_t MASK_PACKAGE = 0x2000;

constexpr size_t PACKAGE_SEGMENT_COUNT = 4;
constexpr size_t PACKAGE_OFFSETS = 8;
constexpr size_t PROFILE_VERSION = 44;
constexpr size_t PROFILE_NAME = 48;
constexpr size_t PROFILE_NAME_SIZE = 32;
constexpr size_t PROFILE_DEVICE_COUNT = 80;
constexpr size_t PROFILE_DEVICES = 84;
constexpr size_t DEVICE_ENTRY = 8;
constexpr size_t SECTION_TYPE = 4;
constexpr size_t SECTION_SIZE = 12;
constexpr size_t COMMAND_PARAMETERS = 4;
constexpr size_t COMMAND_DATA_LENGTH = 20;
constexpr size_t COMMAND_DATA = 22;
constexpr uint32_t INFO_OPERATION_ADD = 1;

uint32_t Word(const uint8_t* At)
{
    uint32_t value = 0;
    std::memcpy(&value, At, sizeof(value));
    return value;
}
uint16_t Half(const uint8_t* At)
{
    uint16_t value = 0;
    std::memcpy(&value, At, sizeof(value));
    return value;
}
void PutWord(uint8_t* At, uint32_t Value) { std::memcpy(At, &Value, sizeof(Value)); }

// Whether Length bytes from At (a byte offset from Base) lie before End.
bool Fits(const uint8_t* Base, uint64_t At, uint64_t Length, const uint8_t* End)
{
    return Base <= End && At + Length <= static_cast<uint64_t>(End - Base);
}

// A profile's section table: where its count word is, or null when the tables run past the end.
const uint8_t* SectionTable(const uint8_t* Profile, const uint8_t* End)
{
    if (!Fits(Profile, 0, PROFILE_DEVICES, End)) {
        return nullptr;
    }
    const uint64_t devices = Word(Profile + PROFILE_DEVICE_COUNT);
    const uint64_t block = PROFILE_DEVICES + devices * DEVICE_ENTRY;
    if (!Fits(Profile, block, 4, End)) {
        return nullptr;
    }
    const uint64_t table = block + 4 + uint64_t{Word(Profile + block)} * 4;
    return Fits(Profile, table, 4, End) && Fits(Profile, table + 4, uint64_t{Word(Profile + table)} * 4, End)
               ? Profile + table
               : nullptr;
}

// Section i's header, whole (header and body) before the end, or null.
uint8_t* Section(uint8_t* Profile, const uint8_t* Table, uint32_t Index, const uint8_t* End)
{
    const uint64_t at = Word(Table + 4 + 4 * uint64_t{Index});
    if (!Fits(Profile, at, QORV_SECTION_HEADER_SIZE, End) ||
        !Fits(Profile, at, QORV_SECTION_HEADER_SIZE + uint64_t{Word(Profile + at + SECTION_SIZE)}, End)) {
        return nullptr;
    }
    return Profile + at;
}

// Writes a section (its header and body) with the track ID.
qorv_status WriteSection(qorv_hw* hw, uint8_t* Header, uint32_t TrackId, uint32_t Index)
{
    uint32_t offset = 0;
    uint32_t info = 0;
    const uint64_t length = QORV_SECTION_HEADER_SIZE + uint64_t{Word(Header + SECTION_SIZE)};
    const qorv_status status = length > UINT16_MAX ? QORV_STATUS_INVALID_SIZE
                                                   : qorv_aq_write_zpk(hw, Header, static_cast<uint16_t>(length),
                                                                       TrackId, &offset, &info, nullptr);
    if (status != QORV_STATUS_SUCCESS) {
        qorv_debug_print(hw, MASK_PACKAGE, "Failed to write profile: section %d, offset %u, info %u\n",
                         static_cast<int>(Index), offset, info);
    }
    return status;
}

}  // namespace

uint8_t* qorv_find_segment_in_package(uint32_t segment_type, uint8_t* package, uint32_t package_length)
{
    const uint8_t* end = package + package_length;
    if (package == nullptr || !Fits(package, 0, PACKAGE_OFFSETS, end)) {
        return nullptr;
    }
    const uint32_t count = Word(package + PACKAGE_SEGMENT_COUNT);
    for (uint32_t i = 0; i < count && Fits(package, PACKAGE_OFFSETS + 4 * uint64_t{i}, 4, end); i++) {
        const uint32_t offset = Word(package + PACKAGE_OFFSETS + 4 * i);
        if (Fits(package, offset, 4, end) && Word(package + offset) == segment_type) {
            return package + offset;
        }
    }
    return nullptr;
}

uint8_t* qorv_find_section_in_profile(uint32_t section_type, uint8_t* profile, const uint8_t* end)
{
    if (profile == nullptr || !Fits(profile, 0, 4, end) || Word(profile) != QORV_SEGMENT_PROFILE) {
        return nullptr;
    }
    const uint8_t* table = SectionTable(profile, end);
    for (uint32_t i = 0; table != nullptr && i < Word(table); i++) {
        uint8_t* section = Section(profile, table, i, end);
        if (section != nullptr && Word(section + SECTION_TYPE) == section_type) {
            return section;
        }
    }
    return nullptr;
}

qorv_status qorv_aq_write_zpk(qorv_hw* hw, void* data, uint16_t length, uint32_t track_id, uint32_t* error_offset,
                              uint32_t* error_info, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, OPC_WRITE_PROFILE);
    qorv_mark_buffer(&desc, length, true);
    desc.datalen = length;
    PutWord(desc.params.raw + 4, track_id);
    const qorv_status status = qorv_asq_send_command(hw, &desc, data, length, details);
    if (status == QORV_STATUS_SUCCESS) {
        if (error_offset != nullptr) {
            *error_offset = Word(desc.params.raw);
        }
        if (error_info != nullptr) {
            *error_info = Word(desc.params.raw + 4);
        }
    }
    return status;
}

qorv_status qorv_aq_get_zpk_list(qorv_hw* hw, void* buffer, uint16_t length, uint8_t flags,
                                 qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, OPC_GET_PROFILE_LIST);
    qorv_mark_buffer(&desc, length, false);
    desc.datalen = length;
    desc.params.raw[0] = flags;
    return qorv_asq_send_command(hw, &desc, buffer, length, details);
}

qorv_status qorv_zpk_exec_aq_section(qorv_hw* hw, uint8_t* body, const uint8_t* end)
{
    if (!Fits(body, 0, COMMAND_DATA, end) || !Fits(body, COMMAND_DATA, Half(body + COMMAND_DATA_LENGTH), end)) {
        return QORV_STATUS_NOT_SUPPORTED;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, Half(body));
    desc.flags |= Half(body + 2);
    std::memcpy(desc.params.raw, body + COMMAND_PARAMETERS, sizeof(desc.params.raw));
    const uint16_t length = Half(body + COMMAND_DATA_LENGTH);
    if (length != 0) {
        desc.datalen = length;
        qorv_mark_buffer(&desc, length, true);
    }
    const qorv_status status = qorv_asq_send_command(hw, &desc, length != 0 ? body + COMMAND_DATA : nullptr, length,
                                                     nullptr);
    if (status != QORV_STATUS_SUCCESS) {
        qorv_debug_print(hw, MASK_PACKAGE, "unable to exec ZPK AQ opcode %u, error %d\n", Half(body), status);
        return status;
    }
    std::memcpy(body + COMMAND_PARAMETERS, desc.params.raw, sizeof(desc.params.raw));
    return status;
}

qorv_status qorv_validate_profile(qorv_hw* hw, uint8_t* profile, const uint8_t* end, uint32_t track_id,
                                  bool rollback)
{
    if (track_id == 0 || track_id == 0xFFFFFFFF) {
        qorv_debug_print(hw, MASK_PACKAGE, "Invalid track_id\n");
        return QORV_STATUS_NOT_SUPPORTED;
    }
    const uint8_t* table = SectionTable(profile, end);
    if (table == nullptr) {
        return QORV_STATUS_NOT_SUPPORTED;
    }
    const uint32_t devices = Word(profile + PROFILE_DEVICE_COUNT);
    bool supported = devices == 0;
    for (uint32_t i = 0; i < devices && !supported; i++) {
        const uint32_t entry = Word(profile + PROFILE_DEVICES + DEVICE_ENTRY * i);
        supported = entry >> 16 == QORV_VENDOR_ID && (entry & 0xFFFF) == hw->device_id;
    }
    if (!supported) {
        qorv_debug_print(hw, MASK_PACKAGE, "Device doesn't support ZPK\n");
        return QORV_STATUS_DEVICE_NOT_SUPPORTED;
    }
    for (uint32_t i = 0; i < Word(table); i++) {
        const uint8_t* section = Section(profile, table, i, end);
        if (section == nullptr) {
            return QORV_STATUS_NOT_SUPPORTED;
        }
        const uint32_t type = Word(section + SECTION_TYPE);
        const bool original = type == QORV_SECTION_REGISTERS || type == QORV_SECTION_COMMAND;
        const bool rollbackForm = type == QORV_SECTION_ROLLBACK_REGISTERS || type == QORV_SECTION_ROLLBACK_COMMAND;
        if (rollback && (original || type == QORV_SECTION_ROLLBACK_COMMAND)) {
            qorv_debug_print(hw, MASK_PACKAGE, "Not a roll-back package\n");
            return QORV_STATUS_NOT_SUPPORTED;
        }
        if (!rollback && rollbackForm) {
            qorv_debug_print(hw, MASK_PACKAGE, "Not an original package\n");
            return QORV_STATUS_NOT_SUPPORTED;
        }
    }
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_write_profile(qorv_hw* hw, uint8_t* profile, const uint8_t* end, uint32_t track_id)
{
    qorv_status status = qorv_validate_profile(hw, profile, end, track_id, false);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    const uint8_t* table = SectionTable(profile, end);
    for (uint32_t i = 0; i < Word(table); i++) {
        uint8_t* section = Section(profile, table, i, end);
        const uint32_t type = Word(section + SECTION_TYPE);
        if (type == QORV_SECTION_COMMAND) {
            uint8_t* body = section + Word(section + 8);
            status = Fits(profile, static_cast<uint64_t>(body - profile), 0, end) ? qorv_zpk_exec_aq_section(hw, body, end)
                                                                                  : QORV_STATUS_NOT_SUPPORTED;
            if (status != QORV_STATUS_SUCCESS) {
                qorv_debug_print(hw, MASK_PACKAGE, "Failed to execute aq: section %d, opcode %u\n",
                                 static_cast<int>(i), Half(body));
                return status;
            }
            PutWord(section + SECTION_TYPE, QORV_SECTION_ROLLBACK_COMMAND);
        } else if (type == QORV_SECTION_REGISTERS) {
            status = WriteSection(hw, section, track_id, i);
            if (status != QORV_STATUS_SUCCESS) {
                return status;
            }
        }
    }
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_rollback_profile(qorv_hw* hw, uint8_t* profile, const uint8_t* end, uint32_t track_id)
{
    qorv_status status = qorv_validate_profile(hw, profile, end, track_id, true);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    const uint8_t* table = SectionTable(profile, end);
    for (uint32_t i = Word(table); i-- > 0;) {
        uint8_t* section = Section(profile, table, i, end);
        if (Word(section + SECTION_TYPE) == QORV_SECTION_ROLLBACK_REGISTERS) {
            status = WriteSection(hw, section, track_id, i);
            if (status != QORV_STATUS_SUCCESS) {
                return status;
            }
        }
    }
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_add_pinfo_to_list(qorv_hw* hw, uint8_t* profile, const uint8_t* end, uint8_t* work,
                                   uint32_t track_id)
{
    if (!Fits(profile, 0, PROFILE_NAME + PROFILE_NAME_SIZE, end)) {
        return QORV_STATUS_NOT_SUPPORTED;
    }
    std::memset(work, 0, QORV_PROFILE_INFO_SIZE);
    const uint16_t tableSize = 1;
    const uint16_t dataEnd = QORV_PROFILE_INFO_SIZE;
    std::memcpy(work, &tableSize, sizeof(tableSize));
    std::memcpy(work + 2, &dataEnd, sizeof(dataEnd));
    PutWord(work + SECTION_TYPE, QORV_SECTION_INFORMATION);
    PutWord(work + 8, QORV_SECTION_HEADER_SIZE);
    PutWord(work + SECTION_SIZE, QORV_PROFILE_INFO_SIZE - QORV_SECTION_HEADER_SIZE);
    uint8_t* body = work + QORV_SECTION_HEADER_SIZE;
    PutWord(body, track_id);
    std::memcpy(body + 4, profile + PROFILE_VERSION, 4);
    body[8] = INFO_OPERATION_ADD;
    std::memcpy(body + 16, profile + PROFILE_NAME, PROFILE_NAME_SIZE);
    uint32_t offset = 0;
    uint32_t info = 0;
    return qorv_aq_write_zpk(hw, work, QORV_PROFILE_INFO_SIZE, track_id, &offset, &info, nullptr);
}
