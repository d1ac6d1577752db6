// The femar family's bit-banged I2C bus (start, stop, bits, bytes, acknowledges and the bus
// clear on the I2C parameter register, each byte transfer under SW_FW_SYNC mask 2, which
// the firmware and the other ports share), and the kavro thermal sensor: port 0 programs
// the limits of the sensors its NVM lists into the sensor chip and reads their
// temperatures back.
#include "adapters/module0/gemra_i2c.h"

#include <array>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"

namespace {

constexpr uint16_t SWFW_I2C_SM = 0x2;
constexpr uint32_t READ_ATTEMPTS = 9;
constexpr uint32_t ACK_POLLS = 10;
constexpr uint32_t BUS_CLEAR_PULSES = 9;

uint32_t ReadLines(gemra_hw* hw) { return GEMRA_READ_REG(hw, GEMRA_I2CPARAMS); }

void WriteLines(gemra_hw* hw, uint32_t value)
{
    GEMRA_WRITE_REG(hw, GEMRA_I2CPARAMS, value);
    GEMRA_WRITE_FLUSH(hw);
}

void RaiseClock(gemra_hw* hw)
{
    WriteLines(hw, (ReadLines(hw) & ~GEMRA_I2C_CLK_OE_N) | GEMRA_I2C_CLK_OUT);
    usec_delay(1);
}

void LowerClock(gemra_hw* hw)
{
    WriteLines(hw, ReadLines(hw) & ~(GEMRA_I2C_CLK_OUT | GEMRA_I2C_CLK_OE_N));
    usec_delay(1);
}

int32_t SetData(gemra_hw* hw, bool value)
{
    uint32_t lines = ReadLines(hw) & ~(GEMRA_I2C_DATA_OUT | GEMRA_I2C_DATA_OE_N);
    lines |= (value ? GEMRA_I2C_DATA_OUT : 0) | GEMRA_I2C_CLK_OE_N;
    WriteLines(hw, lines);
    usec_delay(3);
    if (((ReadLines(hw) & GEMRA_I2C_DATA_IN) != 0) != value) {
        GEMRA_DEBUG("%s: Error - I2C data was not set to %X.\n", __func__, value ? 1u : 0u);
        return GEMRA_ERR_I2C;
    }
    return GEMRA_SUCCESS;
}

void Start(gemra_hw* hw)
{
    SetData(hw, true);
    RaiseClock(hw);
    usec_delay(5);
    SetData(hw, false);
    usec_delay(4);
    LowerClock(hw);
    usec_delay(5);
}

void Stop(gemra_hw* hw)
{
    SetData(hw, false);
    RaiseClock(hw);
    usec_delay(4);
    SetData(hw, true);
    usec_delay(5);
}

void ClockPulse(gemra_hw* hw)
{
    RaiseClock(hw);
    usec_delay(4);
    LowerClock(hw);
    usec_delay(5);
}

int32_t ClockOutBit(gemra_hw* hw, bool value)
{
    if (SetData(hw, value) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: I2C data was not set to %X\n", __func__, value ? 1u : 0u);
        return GEMRA_ERR_I2C;
    }
    ClockPulse(hw);
    return GEMRA_SUCCESS;
}

// The data line is released for the target's acknowledge however the bits went.
int32_t ClockOutByte(gemra_hw* hw, uint8_t value)
{
    int32_t status = GEMRA_SUCCESS;
    for (int bit = 7; bit >= 0 && status == GEMRA_SUCCESS; bit--) {
        status = ClockOutBit(hw, ((value >> bit) & 1) != 0);
    }
    WriteLines(hw, ReadLines(hw) | GEMRA_I2C_DATA_OE_N);
    return status;
}

uint8_t ClockInByte(gemra_hw* hw)
{
    uint8_t value = 0;
    for (int bit = 0; bit < 8; bit++) {
        RaiseClock(hw);
        usec_delay(4);
        const bool high = (ReadLines(hw) & GEMRA_I2C_DATA_IN) != 0;
        LowerClock(hw);
        usec_delay(5);
        value = static_cast<uint8_t>(value << 1 | (high ? 1 : 0));
    }
    return value;
}

int32_t GetAck(gemra_hw* hw)
{
    RaiseClock(hw);
    usec_delay(4);
    uint32_t lines = 0;
    bool clock = false;
    for (uint32_t poll = 0; poll < ACK_POLLS && !clock; poll++) {
        usec_delay(1);
        lines = ReadLines(hw);
        clock = (lines & GEMRA_I2C_CLK_IN) != 0;
    }
    if (!clock) {
        return GEMRA_ERR_I2C;  // the clock stays raised: the bus clear follows
    }
    const bool nack = (lines & GEMRA_I2C_DATA_IN) != 0;
    if (nack) {
        GEMRA_DEBUG("%s: I2C ack was not received.\n", __func__);
    }
    LowerClock(hw);
    usec_delay(5);
    return nack ? GEMRA_ERR_I2C : GEMRA_SUCCESS;
}

int32_t ByteWithAck(gemra_hw* hw, uint8_t value)
{
    const int32_t status = ClockOutByte(hw, value);
    return status != GEMRA_SUCCESS ? status : GetAck(hw);
}

void BusClear(gemra_hw* hw)
{
    Start(hw);
    SetData(hw, true);
    for (uint32_t pulse = 0; pulse < BUS_CLEAR_PULSES; pulse++) {
        ClockPulse(hw);
    }
    Start(hw);
    Stop(hw);
}

// One read transfer: the register offset written, then a repeated start and the byte read
// without an acknowledge.
int32_t ReadTransfer(gemra_hw* hw, uint8_t offset, uint8_t dev_addr, uint8_t* data)
{
    Start(hw);
    int32_t status = ByteWithAck(hw, dev_addr);
    status = status != GEMRA_SUCCESS ? status : ByteWithAck(hw, offset);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    Start(hw);
    status = ByteWithAck(hw, static_cast<uint8_t>(dev_addr | 1));
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    *data = ClockInByte(hw);
    return ClockOutBit(hw, true);
}

int32_t WriteTransfer(gemra_hw* hw, uint8_t offset, uint8_t dev_addr, uint8_t data)
{
    Start(hw);
    int32_t status = ByteWithAck(hw, dev_addr);
    status = status != GEMRA_SUCCESS ? status : ByteWithAck(hw, offset);
    return status != GEMRA_SUCCESS ? status : ByteWithAck(hw, data);
}

}  // namespace

int32_t gemra_read_i2c_byte_generic(gemra_hw* hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t* data)
{
    GEMRA_TRACE();
    int32_t status = GEMRA_SUCCESS;
    for (uint32_t attempt = 1; attempt <= READ_ATTEMPTS; attempt++) {
        if (hw->mac.ops.acquire_swfw_sync(hw, SWFW_I2C_SM) != GEMRA_SUCCESS) {
            return GEMRA_I2C_SWFW_BUSY;
        }
        status = ReadTransfer(hw, byte_offset, dev_addr, data);
        if (status == GEMRA_SUCCESS) {
            Stop(hw);
            hw->mac.ops.release_swfw_sync(hw, SWFW_I2C_SM);
            return GEMRA_SUCCESS;
        }
        hw->mac.ops.release_swfw_sync(hw, SWFW_I2C_SM);
        msec_delay(100);
        BusClear(hw);
        if (attempt < READ_ATTEMPTS) {
            GEMRA_DEBUG("%s: I2C byte read error - Retrying.\n", __func__);
        }
    }
    GEMRA_DEBUG("%s: I2C byte read error.\n", __func__);
    return status;
}

int32_t gemra_write_i2c_byte_generic(gemra_hw* hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t data)
{
    GEMRA_TRACE();
    if (hw->mac.ops.acquire_swfw_sync(hw, SWFW_I2C_SM) != GEMRA_SUCCESS) {
        return GEMRA_I2C_SWFW_BUSY;
    }
    const int32_t status = WriteTransfer(hw, byte_offset, dev_addr, data);
    if (status == GEMRA_SUCCESS) {
        Stop(hw);
    } else {
        BusClear(hw);
        GEMRA_DEBUG("%s: I2C byte write error.\n", __func__);
    }
    hw->mac.ops.release_swfw_sync(hw, SWFW_I2C_SM);
    return status;
}

void gemra_set_i2c_bb(gemra_hw* hw)
{
    GEMRA_TRACE();
    GEMRA_WRITE_REG(hw, GEMRA_CTRL_EXT, GEMRA_READ_REG(hw, GEMRA_CTRL_EXT) | 1u << 25);
    GEMRA_WRITE_FLUSH(hw);
    WriteLines(hw, ReadLines(hw) | GEMRA_I2C_BB_EN | GEMRA_I2C_DATA_OE_N | GEMRA_I2C_CLK_OE_N);
}

// ---- the thermal sensor ----

namespace {

// The sensor chip's register for a sensor's limit and for its temperature, by the index
// in bits 8-9 of the sensor's NVM word.
constexpr std::array<uint8_t, 4> LIMIT_REGISTERS = {0x20, 0x19, 0x1A, 0x30};
constexpr std::array<uint8_t, 4> TEMPERATURE_REGISTERS = {0x00, 0x01, 0x23, 0x2A};
constexpr uint32_t SENSOR_RECORDS = 3;

bool SensorPort(const gemra_hw* hw) { return hw->mac.type == gemra_mac_kavro && hw->bus.func == 0; }

struct SENSOR_TABLE {
    int32_t Status;  // 0 with Count sensors after Pointer; else the answer
    uint16_t Pointer;
    uint16_t Config;
};

// The sensor table that NVM word 0x3E points to: without one (0 or 0xFFFF) the
// configuration reads 0, no sensors; a sensor type other than 0 is "not implemented".
SENSOR_TABLE ReadSensorTable(gemra_hw* hw)
{
    SENSOR_TABLE table{GEMRA_SUCCESS, 0, 0};
    int32_t status = hw->nvm.ops.read(hw, GEMRA_NVM_ETS_CFG, 1, &table.Pointer);
    if (status == GEMRA_SUCCESS && table.Pointer != 0 && table.Pointer != 0xFFFF) {
        status = hw->nvm.ops.read(hw, table.Pointer, 1, &table.Config);
        if (status == GEMRA_SUCCESS && ((table.Config >> 3) & 0x7) != 0) {
            status = GEMRA_THERMAL_NOT_IMPLEMENTED;
        }
    }
    table.Status = status;
    return table;
}

uint32_t SensorIndex(uint16_t word) { return (word >> 8) & 0x3; }
uint8_t SensorLocation(uint16_t word) { return static_cast<uint8_t>((word >> 10) & 0xF); }

}  // namespace

int32_t gemra_init_thermal_sensor_thresh_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_thermal_sensor* sensors = hw->mac.thermal_sensor_data;
    for (uint32_t i = 0; i < SENSOR_RECORDS; i++) {
        sensors[i] = {};
    }
    if (!SensorPort(hw)) {
        return GEMRA_THERMAL_NOT_IMPLEMENTED;
    }
    sensors[0].location = 1;
    sensors[0].caution_thresh = static_cast<uint8_t>(GEMRA_READ_REG(hw, GEMRA_THLOWTC));
    sensors[0].max_op_thresh = static_cast<uint8_t>(GEMRA_READ_REG(hw, GEMRA_THHIGHTC));
    const SENSOR_TABLE table = ReadSensorTable(hw);
    if (table.Status != GEMRA_SUCCESS) {
        return table.Status;
    }
    const uint32_t count = table.Config & 0x7;
    const uint8_t delta = static_cast<uint8_t>((table.Config >> 6) & 0x1F);
    for (uint32_t i = 1; i <= count; i++) {
        uint16_t word = 0;
        const int32_t status = hw->nvm.ops.read(hw, static_cast<uint16_t>(table.Pointer + i), 1, &word);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
        const uint8_t limit = static_cast<uint8_t>(word & 0xFF);
        hw->phy.ops.write_i2c_byte(hw, LIMIT_REGISTERS[SensorIndex(word)], GEMRA_I2C_THERMAL_SENSOR_ADDR, limit);
        if (i < SENSOR_RECORDS && SensorLocation(word) != 0) {
            sensors[i].location = SensorLocation(word);
            sensors[i].caution_thresh = limit;
            sensors[i].max_op_thresh = static_cast<uint8_t>(limit - delta);
        }
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_get_thermal_sensor_data_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (!SensorPort(hw)) {
        return GEMRA_THERMAL_NOT_IMPLEMENTED;
    }
    gemra_thermal_sensor* sensors = hw->mac.thermal_sensor_data;
    sensors[0].temp = static_cast<uint8_t>(GEMRA_READ_REG(hw, GEMRA_THMJT));
    const SENSOR_TABLE table = ReadSensorTable(hw);
    if (table.Status != GEMRA_SUCCESS) {
        return table.Status;
    }
    uint32_t count = table.Config & 0x7;
    count = count > SENSOR_RECORDS ? SENSOR_RECORDS : count;
    for (uint32_t i = 1; i < count; i++) {
        uint16_t word = 0;
        const int32_t status = hw->nvm.ops.read(hw, static_cast<uint16_t>(table.Pointer + i), 1, &word);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
        if (SensorLocation(word) != 0) {
            hw->phy.ops.read_i2c_byte(hw, TEMPERATURE_REGISTERS[SensorIndex(word)], GEMRA_I2C_THERMAL_SENSOR_ADDR,
                                      &sensors[i].temp);
        }
    }
    return GEMRA_SUCCESS;
}
