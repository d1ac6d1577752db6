// Device side of the NVM access protocol through which an update tool reads or writes one
// of a short list of device registers, or asks for the protocol's features. The checks and
// the handler core live here, inline and free of adapter state, so that a simulated driver
// can filter its register pass-through with them; the `uvo_hw` entry points are in the .cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct uvo_hw;

constexpr uint32_t UVO_NVM_ACCESS_CMD_READ = 11;
constexpr uint32_t UVO_NVM_ACCESS_CMD_WRITE = 12;

// Config fields.
constexpr uint32_t UVO_NVM_ACCESS_MODULE_M = 0x000000FF;
constexpr uint32_t UVO_NVM_ACCESS_FLAGS_S = 8;
constexpr uint32_t UVO_NVM_ACCESS_FLAGS_M = 0x00000F00;
constexpr uint32_t UVO_NVM_ACCESS_RESERVED_M = 0x0000F000;  // must be zero
constexpr uint32_t UVO_NVM_ACCESS_ADAPTER_S = 16;

// A register access: module 0, flags 1, four bytes.
constexpr uint32_t UVO_NVM_ACCESS_REG_MODULE = 0;
constexpr uint32_t UVO_NVM_ACCESS_REG_FLAGS = 1;
constexpr uint32_t UVO_NVM_ACCESS_REG_SIZE = 4;
// The features query: a read of module 14 with flags 15 at offset 0.
constexpr uint32_t UVO_NVM_ACCESS_FEATURES_MODULE = 14;
constexpr uint32_t UVO_NVM_ACCESS_FEATURES_FLAGS = 15;

// Status values (those of the hardware layer).
constexpr int UVO_NVM_ACCESS_OK = 0;
constexpr int UVO_NVM_ACCESS_ERR_PARAM = -1;
constexpr int UVO_NVM_ACCESS_ERR_NO_MEMORY = -11;    // buffer too small for the features record
constexpr int UVO_NVM_ACCESS_ERR_OUT_OF_RANGE = -13;  // register not reachable

struct uvo_nvm_access_cmd {
    uint32_t command;
    uint32_t config;
    uint32_t offset;
    uint32_t data_size;
};
static_assert(sizeof(uvo_nvm_access_cmd) == 16);
static_assert(offsetof(uvo_nvm_access_cmd, config) == 4 && offsetof(uvo_nvm_access_cmd, offset) == 8 &&
              offsetof(uvo_nvm_access_cmd, data_size) == 12);

// Protocol features record, zero-filled past its fields.
constexpr uint8_t UVO_NVM_ACCESS_MAJOR_VER = 0;
constexpr uint8_t UVO_NVM_ACCESS_MINOR_VER = 5;
constexpr uint8_t UVO_NVM_ACCESS_FEATURE_REG_ACCESS = 0x02;

struct uvo_nvm_features {
    uint8_t major;
    uint8_t minor;
    uint16_t size;
    uint8_t features[12];
};
static_assert(sizeof(uvo_nvm_features) == 16 && offsetof(uvo_nvm_features, features) == 4);

// Readable registers: single dwords and dword ranges [first, last].
struct uvo_nvm_access_range {
    uint32_t first;
    uint32_t last;
};
inline constexpr std::array<uvo_nvm_access_range, 13> uvo_nvm_access_readable{{
    {0x75750, 0x75750},
    {0x81000, 0x81FFC},  // mailbox data window
    {0x82000, 0x8203C},  // mailbox descriptors
    {0x82040, 0x82040},
    {0x82044, 0x82044},
    {0x83048, 0x83048},
    {0x9DE74, 0x9DE74},
    {0x9E880, 0x9E880},
    {0xB6100, 0xB6100},
    {0xB6108, 0xB6108},
    {0xB611C, 0xB611C},
    {0xB6134, 0xB6134},
    {0xB8188, 0xB8188},
}};
// Readable, but never written through the protocol.
inline constexpr std::array<uint32_t, 2> uvo_nvm_access_read_only{{0x82044, 0xB8188}};

inline uint32_t uvo_nvm_access_get_module(const uvo_nvm_access_cmd* cmd)
{
    return cmd->config & UVO_NVM_ACCESS_MODULE_M;
}
inline uint32_t uvo_nvm_access_get_flags(const uvo_nvm_access_cmd* cmd)
{
    return (cmd->config & UVO_NVM_ACCESS_FLAGS_M) >> UVO_NVM_ACCESS_FLAGS_S;
}
inline uint32_t uvo_nvm_access_get_adapter(const uvo_nvm_access_cmd* cmd)
{
    return cmd->config >> UVO_NVM_ACCESS_ADAPTER_S;
}

// Whether the protocol lets a register be read, or written.
constexpr bool uvo_nvm_access_reg_readable(uint32_t offset)
{
    if (offset % 4 != 0) {
        return false;
    }
    for (const uvo_nvm_access_range& range : uvo_nvm_access_readable) {
        if (offset >= range.first && offset <= range.last) {
            return true;
        }
    }
    return false;
}
constexpr bool uvo_nvm_access_reg_writable(uint32_t offset)
{
    for (uint32_t read_only : uvo_nvm_access_read_only) {
        if (offset == read_only) {
            return false;
        }
    }
    return uvo_nvm_access_reg_readable(offset);
}

// A register access: module 0, flags 1, four bytes (else -1) to a readable register (else -13).
inline int uvo_nvm_validate_access(const uvo_nvm_access_cmd* cmd)
{
    if (uvo_nvm_access_get_module(cmd) != UVO_NVM_ACCESS_REG_MODULE ||
        uvo_nvm_access_get_flags(cmd) != UVO_NVM_ACCESS_REG_FLAGS || cmd->data_size != UVO_NVM_ACCESS_REG_SIZE) {
        return UVO_NVM_ACCESS_ERR_PARAM;
    }
    return uvo_nvm_access_reg_readable(cmd->offset) ? UVO_NVM_ACCESS_OK : UVO_NVM_ACCESS_ERR_OUT_OF_RANGE;
}

// data holds cmd->data_size bytes.
inline int uvo_nvm_access_get_features(const uvo_nvm_access_cmd* cmd, uint8_t* data)
{
    if (cmd->data_size < sizeof(uvo_nvm_features)) {
        return UVO_NVM_ACCESS_ERR_NO_MEMORY;
    }
    std::memset(data, 0, cmd->data_size);
    uvo_nvm_features features{};
    features.major = UVO_NVM_ACCESS_MAJOR_VER;
    features.minor = UVO_NVM_ACCESS_MINOR_VER;
    features.size = sizeof(uvo_nvm_features);
    features.features[0] = UVO_NVM_ACCESS_FEATURE_REG_ACCESS;
    std::memcpy(data, &features, sizeof(features));
    return UVO_NVM_ACCESS_OK;
}

// The register side the handler works on: a read and a write of one 32-bit register, and
// an optional line for each access (format and the offset, or offset and value).
struct uvo_nvm_access_regs {
    void* context;
    uint32_t (*read)(void* context, uint32_t reg);
    void (*write)(void* context, uint32_t reg, uint32_t value);
    void (*log)(void* context, const char* format, uint32_t reg, uint32_t value);
};

inline int uvo_nvm_access_read_regs(const uvo_nvm_access_regs& regs, const uvo_nvm_access_cmd* cmd, uint8_t* data)
{
    std::memset(data, 0, cmd->data_size);
    const int status = uvo_nvm_validate_access(cmd);
    if (status != UVO_NVM_ACCESS_OK) {
        return status;
    }
    if (regs.log != nullptr) {
        regs.log(regs.context, "NVM access: reading register %08x\n", cmd->offset, 0);
    }
    const uint32_t value = regs.read(regs.context, cmd->offset);
    std::memcpy(data, &value, sizeof(value));
    return UVO_NVM_ACCESS_OK;
}

inline int uvo_nvm_access_write_regs(const uvo_nvm_access_regs& regs, const uvo_nvm_access_cmd* cmd,
                                     const uint8_t* data)
{
    const int status = uvo_nvm_validate_access(cmd);
    if (status != UVO_NVM_ACCESS_OK) {
        return status;
    }
    if (!uvo_nvm_access_reg_writable(cmd->offset)) {
        return UVO_NVM_ACCESS_ERR_OUT_OF_RANGE;
    }
    uint32_t value = 0;
    std::memcpy(&value, data, sizeof(value));
    if (regs.log != nullptr) {
        regs.log(regs.context, "NVM access: writing register %08x with value %08x\n", cmd->offset, value);
    }
    regs.write(regs.context, cmd->offset, value);
    return UVO_NVM_ACCESS_OK;
}

// The handler on any register side: device_id is the adapter the config must name; data
// holds cmd->data_size bytes (the register value in its first four).
inline int uvo_nvm_access_process(uint16_t device_id, const uvo_nvm_access_regs& regs,
                                  const uvo_nvm_access_cmd* cmd, uint8_t* data)
{
    if (cmd == nullptr || data == nullptr || (cmd->config & UVO_NVM_ACCESS_RESERVED_M) != 0 ||
        uvo_nvm_access_get_adapter(cmd) != device_id) {
        return UVO_NVM_ACCESS_ERR_PARAM;
    }
    switch (cmd->command) {
    case UVO_NVM_ACCESS_CMD_READ:
        if (uvo_nvm_access_get_module(cmd) == UVO_NVM_ACCESS_FEATURES_MODULE &&
            uvo_nvm_access_get_flags(cmd) == UVO_NVM_ACCESS_FEATURES_FLAGS && cmd->offset == 0) {
            return uvo_nvm_access_get_features(cmd, data);
        }
        return uvo_nvm_access_read_regs(regs, cmd, data);
    case UVO_NVM_ACCESS_CMD_WRITE:
        return uvo_nvm_access_write_regs(regs, cmd, data);
    default:
        return UVO_NVM_ACCESS_ERR_PARAM;
    }
}

// ---- the same on an adapter's `uvo_hw` (registers through the adapter, lines to the layer's print) ----
int uvo_handle_nvm_access(uvo_hw* hw, const uvo_nvm_access_cmd* cmd, uint8_t* data);
int uvo_nvm_access_read(uvo_hw* hw, const uvo_nvm_access_cmd* cmd, uint8_t* data);
int uvo_nvm_access_write(uvo_hw* hw, const uvo_nvm_access_cmd* cmd, const uint8_t* data);
