// The NVM access protocol's handler on an adapter's `uvo_hw`: the inline core of the header
// with the adapter's registers and the layer's debug print.
#include "adapters/module7/uvo_nvm_access.h"

#include "adapters/module7/uvo_osdep.h"
#include "adapters/module7/uvo_type.h"

static_assert(UVO_NVM_ACCESS_OK == UVO_SUCCESS && UVO_NVM_ACCESS_ERR_PARAM == UVO_ERR_PARAM &&
              UVO_NVM_ACCESS_ERR_NO_MEMORY == UVO_ERR_NO_MEMORY &&
              UVO_NVM_ACCESS_ERR_OUT_OF_RANGE == UVO_ERR_OUT_OF_RANGE);

namespace {

constexpr uint64_t UVO_DBG_NVM = 0x80;

uint32_t read_register(void* context, uint32_t reg) { return uvo_rd32(static_cast<uvo_hw*>(context), reg); }
void write_register(void* context, uint32_t reg, uint32_t value)
{
    uvo_wr32(static_cast<uvo_hw*>(context), reg, value);
}
void log_access(void* context, const char* format, uint32_t reg, uint32_t value)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The two formats are the core's own literals.
    uvo_debug(static_cast<uvo_hw*>(context), UVO_DBG_NVM, format, reg, value);
#pragma GCC diagnostic pop
}

uvo_nvm_access_regs registers_of(uvo_hw* hw) { return {hw, read_register, write_register, log_access}; }

}  // namespace

int uvo_handle_nvm_access(uvo_hw* hw, const uvo_nvm_access_cmd* cmd, uint8_t* data)
{
    if (hw == nullptr) {
        return UVO_ERR_PARAM;
    }
    return uvo_nvm_access_process(hw->device_id, registers_of(hw), cmd, data);
}

int uvo_nvm_access_read(uvo_hw* hw, const uvo_nvm_access_cmd* cmd, uint8_t* data)
{
    if (hw == nullptr || cmd == nullptr || data == nullptr) {
        return UVO_ERR_PARAM;
    }
    return uvo_nvm_access_read_regs(registers_of(hw), cmd, data);
}

int uvo_nvm_access_write(uvo_hw* hw, const uvo_nvm_access_cmd* cmd, const uint8_t* data)
{
    if (hw == nullptr || cmd == nullptr || data == nullptr) {
        return UVO_ERR_PARAM;
    }
    return uvo_nvm_access_write_regs(registers_of(hw), cmd, data);
}
