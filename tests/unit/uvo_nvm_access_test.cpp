// The register pass-through of the NVM access protocol: its allow-list, the command and
// config checks and the features record, on a plain register map (as a simulated driver
// uses it) and once through an adapter's `uvo_hw`.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "adapters/module7/uvo_nvm_access.h"
#include "tests/unit/uvo_nvm_fake_device.h"

namespace uvo_nvm_access_test {
namespace {

// The fake device's `uvo_hw` carries the same id, so the words built by `Config` fit both direct
// calls to `uvo_nvm_access_process` and calls through the adapter entry.
constexpr uint16_t DEVICE_ID = 0x1592;

// Builds a config word by or-ing three fields. `<<` binds tighter than `|`, so each field is
// shifted first and `module` stays in the lowest bits. A case passes `adapter` only when it wants
// a mismatch with `DEVICE_ID`.
uint32_t Config(uint32_t module, uint32_t flags, uint32_t adapter = DEVICE_ID)
{
    return module | flags << UVO_NVM_ACCESS_FLAGS_S | adapter << UVO_NVM_ACCESS_ADAPTER_S;
}

// A bare register file with a log of written offsets. `Regs()` hands out `this` as the context, so
// the map has to outlive every call that uses the returned record.
struct RegisterMap {
    std::map<uint32_t, uint32_t> values;
    std::vector<uint32_t> writes;
    uvo_nvm_access_regs Regs()
    {
        // Lambdas without captures convert to plain function pointers, which is why the object
        // travels as `context`. A read of an unset register yields 0 and creates its entry.
        return {this,
                [](void* context, uint32_t reg) { return static_cast<RegisterMap*>(context)->values[reg]; },
                [](void* context, uint32_t reg, uint32_t value) {
                    auto* map = static_cast<RegisterMap*>(context);
                    map->values[reg] = value;
                    map->writes.push_back(reg);
                },
                nullptr};
    }
};

TEST(UvoNvmAccess, RegisterAllowList)
{
    struct Case {
        uint32_t command;
        uint32_t offset;
        int status;
    };
    // The rows sit on the edges of the allowed ranges: 0x81FFC is the last dword below 0x82000,
    // 0x82044 may be read but not written, while 0x82040 may be written.
    const Case cases[] = {
        {UVO_NVM_ACCESS_CMD_READ, 0x75750, UVO_NVM_ACCESS_OK},
        {UVO_NVM_ACCESS_CMD_READ, 0x81000, UVO_NVM_ACCESS_OK},
        {UVO_NVM_ACCESS_CMD_READ, 0x81FFC, UVO_NVM_ACCESS_OK},
        {UVO_NVM_ACCESS_CMD_READ, 0x81FFE, UVO_NVM_ACCESS_ERR_OUT_OF_RANGE},  // not a dword
        {UVO_NVM_ACCESS_CMD_READ, 0x8203C, UVO_NVM_ACCESS_OK},
        {UVO_NVM_ACCESS_CMD_READ, 0x82044, UVO_NVM_ACCESS_OK},
        {UVO_NVM_ACCESS_CMD_READ, 0x82048, UVO_NVM_ACCESS_ERR_OUT_OF_RANGE},
        {UVO_NVM_ACCESS_CMD_READ, 0xB8188, UVO_NVM_ACCESS_OK},
        {UVO_NVM_ACCESS_CMD_READ, 0xB6104, UVO_NVM_ACCESS_ERR_OUT_OF_RANGE},
        {UVO_NVM_ACCESS_CMD_READ, 0x0, UVO_NVM_ACCESS_ERR_OUT_OF_RANGE},
        {UVO_NVM_ACCESS_CMD_WRITE, 0x81000, UVO_NVM_ACCESS_OK},
        {UVO_NVM_ACCESS_CMD_WRITE, 0x82040, UVO_NVM_ACCESS_OK},
        {UVO_NVM_ACCESS_CMD_WRITE, 0x82044, UVO_NVM_ACCESS_ERR_OUT_OF_RANGE},
        {UVO_NVM_ACCESS_CMD_WRITE, 0xB8188, UVO_NVM_ACCESS_ERR_OUT_OF_RANGE},
        {UVO_NVM_ACCESS_CMD_WRITE, 0xB8190, UVO_NVM_ACCESS_ERR_OUT_OF_RANGE},
    };
    for (const Case& c : cases) {
        // A fresh map for each case keeps the write log down to what this one command did.
        RegisterMap map;
        // The seeded value depends on the offset, so a read of the wrong register would show:
        // 0x8203C is seeded with 0xCAFE203C.
        map.values[c.offset] = 0xCAFE0000 | c.offset;
        const uvo_nvm_access_cmd cmd{c.command, Config(0, 1), c.offset, 4};
        // Serves as the value to write, and for reads as a stale content that must be replaced.
        uint32_t data = 0x12345678;
        EXPECT_EQ(uvo_nvm_access_process(DEVICE_ID, map.Regs(), &cmd, reinterpret_cast<uint8_t*>(&data)), c.status)
            << std::hex << c.offset;
        const bool write = c.command == UVO_NVM_ACCESS_CMD_WRITE;
        // The condition is the whole `&&` expression: an accepted write logs exactly one register,
        // while reads and refused writes log none.
        EXPECT_EQ(map.writes.size(), write && c.status == UVO_NVM_ACCESS_OK ? 1u : 0u);
        if (c.status == UVO_NVM_ACCESS_OK) {
            EXPECT_EQ(write ? map.values[c.offset] : data, write ? 0x12345678 : 0xCAFE0000 | c.offset);
        } else if (!write) {
            EXPECT_EQ(data, 0u);  // a refused read leaves no stale value
        }
        if (write) {
            // The separate predicate has to give the same answer as the command path, or a caller
            // asking first would be misled.
            EXPECT_EQ(uvo_nvm_access_reg_writable(c.offset), c.status == UVO_NVM_ACCESS_OK);
        }
    }
}

TEST(UvoNvmAccess, CommandAndConfigChecks)
{
    struct Case {
        const char* name;
        uvo_nvm_access_cmd cmd;
        int status;
    };
    // Each refused row departs from an accepted command in a single field, so its status can be
    // put down to that field. A features request needs 16 bytes: 15 give -11, not the -1 of the
    // other refusals.
    const Case cases[] = {
        {"reserved config bits", {UVO_NVM_ACCESS_CMD_READ, Config(0, 1) | 0x1000, 0x75750, 4}, -1},
        {"other adapter", {UVO_NVM_ACCESS_CMD_READ, Config(0, 1, 0x1593), 0x75750, 4}, -1},
        {"unknown command", {13, Config(0, 1), 0x75750, 4}, -1},
        {"module not 0", {UVO_NVM_ACCESS_CMD_READ, Config(1, 1), 0x75750, 4}, -1},
        {"flags not 1", {UVO_NVM_ACCESS_CMD_WRITE, Config(0, 2), 0x81000, 4}, -1},
        {"size not 4", {UVO_NVM_ACCESS_CMD_READ, Config(0, 1), 0x75750, 8}, -1},
        {"features, 16 bytes", {UVO_NVM_ACCESS_CMD_READ, Config(14, 15), 0, 16}, 0},
        {"features, 15 bytes", {UVO_NVM_ACCESS_CMD_READ, Config(14, 15), 0, 15}, -11},
        {"features offset not 0", {UVO_NVM_ACCESS_CMD_READ, Config(14, 15), 4, 16}, -1},
    };
    for (const Case& c : cases) {
        RegisterMap map;
        // Larger than the 16 bytes that the longest request in the table asks for.
        std::array<uint8_t, 20> data;
        data.fill(0xEE);
        EXPECT_EQ(uvo_nvm_access_process(DEVICE_ID, map.Regs(), &c.cmd, data.data()), c.status) << c.name;
        // This holds for the row with the write command too: its wrong flags stop it before the
        // register is touched.
        EXPECT_TRUE(map.writes.empty()) << c.name;
    }

    RegisterMap map;
    // Asks for 20 bytes, four more than the smallest accepted request, to see what happens to the
    // surplus.
    const uvo_nvm_access_cmd features{UVO_NVM_ACCESS_CMD_READ, Config(14, 15), 0, 20};
    std::array<uint8_t, 20> data;
    data.fill(0xEE);
    ASSERT_EQ(uvo_nvm_access_process(DEVICE_ID, map.Regs(), &features, data.data()), UVO_NVM_ACCESS_OK);
    // Aggregate initialization fills the remaining 15 bytes with 0, so the comparison also demands
    // that the 0xEE filler is overwritten up to byte 19.
    const std::array<uint8_t, 20> expected{0, 5, 16, 0, 0x02};
    EXPECT_EQ(data, expected);
}

TEST(UvoNvmAccess, AdapterEntryReadsAndWritesThroughItsRegisters)
{
    uvo_nvm_fake::FakeDevice device;
    // Seeds the map behind `Read32`. The entry point gets only `hw`, so the value can arrive only
    // through the adapter's register slots.
    device.registers[0xB6100] = 0x40;
    uint32_t value = 0;
    const uvo_nvm_access_cmd read{UVO_NVM_ACCESS_CMD_READ, Config(0, 1), 0xB6100, 4};
    ASSERT_EQ(uvo_handle_nvm_access(device.hw.get(), &read, reinterpret_cast<uint8_t*>(&value)), UVO_SUCCESS);
    EXPECT_EQ(value, 0x40u);

    // The same variable is now the source buffer of the write.
    value = 0xABCD;
    const uvo_nvm_access_cmd write{UVO_NVM_ACCESS_CMD_WRITE, Config(0, 1), 0x81004, 4};
    ASSERT_EQ(uvo_handle_nvm_access(device.hw.get(), &write, reinterpret_cast<uint8_t*>(&value)), UVO_SUCCESS);
    EXPECT_EQ(device.registers[0x81004], 0xABCDu);
    const uvo_nvm_access_cmd refused{UVO_NVM_ACCESS_CMD_WRITE, Config(0, 1), 0xB8188, 4};
    // The adapter entry reports the refusal in the `uvo` layer's own status codes, not in those of
    // `uvo_nvm_access_process`.
    EXPECT_EQ(uvo_handle_nvm_access(device.hw.get(), &refused, reinterpret_cast<uint8_t*>(&value)),
              UVO_ERR_OUT_OF_RANGE);
    // `count` is used because `operator[]` would itself create the entry. `Write32` creates one
    // for any offset it is given, so a missing entry shows that no write got through.
    EXPECT_EQ(device.registers.count(0xB8188), 0u);
}

}  // namespace
}  // namespace uvo_nvm_access_test
