// The `tolva` layer's bit-banged I2C master: clock and data through the generation's I2C
// control register, start, stop, bits and bytes with acknowledges, the bus clear, byte
// reads and writes of a device register under the port's PHY semaphore with their
// retries, the combined 16-bit register access with its checksum, and the module EEPROM
// wrappers.
#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_phy.h"

namespace {

// Entries of the register-offset table that name the I2C lines.
constexpr uint32_t MVAL_I2C_CLK_IN = 16;
constexpr uint32_t MVAL_I2C_CLK_OUT = 17;
constexpr uint32_t MVAL_I2C_DATA_IN = 18;
constexpr uint32_t MVAL_I2C_DATA_OUT = 19;
constexpr uint32_t MVAL_I2C_DATA_OE_N = 20;
constexpr uint32_t MVAL_I2C_BB_EN = 21;
constexpr uint32_t MVAL_I2C_CLK_OE_N = 22;
constexpr uint32_t MVAL_I2CCTL = 23;
constexpr uint32_t I2C_CLOCK_STRETCHING_TIMEOUT = 500;
constexpr uint32_t I2C_ACK_POLLS = 10;

// The line bits of the generation, read once per function.
struct LINES {
    uint32_t ClkIn, ClkOut, DataIn, DataOut, DataOeN, BbEn, ClkOeN, Control;
};

LINES Lines(const tolva_hw* hw)
{
    return {tolva_mval(hw, MVAL_I2C_CLK_IN),    tolva_mval(hw, MVAL_I2C_CLK_OUT),  tolva_mval(hw, MVAL_I2C_DATA_IN),
            tolva_mval(hw, MVAL_I2C_DATA_OUT),  tolva_mval(hw, MVAL_I2C_DATA_OE_N), tolva_mval(hw, MVAL_I2C_BB_EN),
            tolva_mval(hw, MVAL_I2C_CLK_OE_N), tolva_mval(hw, MVAL_I2CCTL)};
}

uint32_t ReadControl(const tolva_hw* hw, const LINES& L) { return tolva_read_reg(hw, L.Control); }

void WriteControl(const tolva_hw* hw, const LINES& L, uint32_t Value, bool Flush = true)
{
    tolva_write_reg(hw, L.Control, Value);
    if (Flush) {
        tolva_write_flush(hw);
    }
}

void tolva_raise_i2c_clk(tolva_hw* hw, const LINES& L, uint32_t* c)
{
    TOLVA_TRACE();
    if (L.ClkOeN != 0) {
        *c |= L.ClkOeN;
        WriteControl(hw, L, *c, false);
    }
    for (uint32_t i = 0; i < I2C_CLOCK_STRETCHING_TIMEOUT; i++) {
        *c |= L.ClkOut;
        WriteControl(hw, L, *c);
        tolva_usec_delay(1);
        // A target may hold the clock low: go on once the line follows.
        if ((ReadControl(hw, L) & L.ClkIn) != 0) {
            break;
        }
    }
}

void tolva_lower_i2c_clk(tolva_hw* hw, const LINES& L, uint32_t* c)
{
    TOLVA_TRACE();
    *c &= ~(L.ClkOut | L.ClkOeN);
    WriteControl(hw, L, *c);
    tolva_usec_delay(1);
}

bool tolva_get_i2c_data(tolva_hw* hw, const LINES& L, uint32_t* c)
{
    TOLVA_TRACE();
    if (L.DataOeN != 0) {
        *c |= L.DataOeN;
        WriteControl(hw, L, *c);
        tolva_usec_delay(1);
    }
    return (*c & L.DataIn) != 0;
}

int32_t tolva_set_i2c_data(tolva_hw* hw, const LINES& L, uint32_t* c, bool Data)
{
    TOLVA_TRACE();
    if (!Data) {
        *c &= ~(L.DataOut | L.DataOeN);
        WriteControl(hw, L, *c);
        tolva_usec_delay(3);
        return TOLVA_SUCCESS;
    }
    *c = (*c | L.DataOut) & ~L.DataOeN;
    WriteControl(hw, L, *c);
    tolva_usec_delay(3);
    if (L.DataOeN != 0) {
        *c |= L.DataOeN;
        WriteControl(hw, L, *c);
    }
    *c = ReadControl(hw, L);
    if (!tolva_get_i2c_data(hw, L, c)) {
        TOLVA_DEBUG("%s: Error - I2C data was not set to %X.\n\n", __func__, 1);
        return TOLVA_ERR_I2C;
    }
    return TOLVA_SUCCESS;
}

void tolva_i2c_start(tolva_hw* hw, const LINES& L)
{
    TOLVA_TRACE();
    uint32_t c = ReadControl(hw, L);
    c |= L.BbEn;
    tolva_set_i2c_data(hw, L, &c, true);
    tolva_raise_i2c_clk(hw, L, &c);
    tolva_usec_delay(5);
    tolva_set_i2c_data(hw, L, &c, false);
    tolva_usec_delay(4);
    tolva_lower_i2c_clk(hw, L, &c);
    tolva_usec_delay(5);
}

void tolva_i2c_stop(tolva_hw* hw, const LINES& L)
{
    TOLVA_TRACE();
    uint32_t c = ReadControl(hw, L);
    tolva_set_i2c_data(hw, L, &c, false);
    tolva_raise_i2c_clk(hw, L, &c);
    tolva_usec_delay(4);
    tolva_set_i2c_data(hw, L, &c, true);
    tolva_usec_delay(5);
    if ((L.DataOeN | L.ClkOeN | L.BbEn) != 0) {
        c = (c & ~L.BbEn) | L.DataOeN | L.ClkOeN;
        WriteControl(hw, L, c);
    }
}

int32_t tolva_clock_out_i2c_bit(tolva_hw* hw, const LINES& L, bool Bit)
{
    TOLVA_TRACE();
    uint32_t c = ReadControl(hw, L);
    if (tolva_set_i2c_data(hw, L, &c, Bit) != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: I2C data was not set to %X\n\n", __func__, Bit ? 1 : 0);
        return TOLVA_ERR_I2C;
    }
    tolva_raise_i2c_clk(hw, L, &c);
    tolva_usec_delay(4);
    tolva_lower_i2c_clk(hw, L, &c);
    tolva_usec_delay(5);
    return TOLVA_SUCCESS;
}

bool tolva_clock_in_i2c_bit(tolva_hw* hw, const LINES& L)
{
    TOLVA_TRACE();
    uint32_t c = ReadControl(hw, L);
    if (L.DataOeN != 0) {
        c |= L.DataOut | L.DataOeN;
        WriteControl(hw, L, c);
    }
    tolva_raise_i2c_clk(hw, L, &c);
    tolva_usec_delay(4);
    c = ReadControl(hw, L);
    const bool bit = tolva_get_i2c_data(hw, L, &c);
    tolva_lower_i2c_clk(hw, L, &c);
    tolva_usec_delay(5);
    return bit;
}

int32_t tolva_clock_out_i2c_byte(tolva_hw* hw, const LINES& L, uint8_t Value)
{
    TOLVA_TRACE();
    int32_t status = TOLVA_SUCCESS;
    for (int bit = 7; bit >= 0 && status == TOLVA_SUCCESS; bit--) {
        status = tolva_clock_out_i2c_bit(hw, L, ((Value >> bit) & 1) != 0);
    }
    // Release the data line for the target's acknowledge.
    WriteControl(hw, L, ReadControl(hw, L) | L.DataOut | L.DataOeN);
    return status;
}

uint8_t tolva_clock_in_i2c_byte(tolva_hw* hw, const LINES& L)
{
    TOLVA_TRACE();
    uint8_t value = 0;
    for (int bit = 0; bit < 8; bit++) {
        value = static_cast<uint8_t>(value << 1 | (tolva_clock_in_i2c_bit(hw, L) ? 1 : 0));
    }
    return value;
}

int32_t tolva_get_i2c_ack(tolva_hw* hw, const LINES& L)
{
    TOLVA_TRACE();
    uint32_t c = ReadControl(hw, L);
    if (L.DataOeN != 0) {
        c |= L.DataOut | L.DataOeN;
        WriteControl(hw, L, c);
    }
    tolva_raise_i2c_clk(hw, L, &c);
    tolva_usec_delay(4);
    bool ack = false;
    for (uint32_t i = 0; i < I2C_ACK_POLLS && !ack; i++) {
        c = ReadControl(hw, L);
        ack = !tolva_get_i2c_data(hw, L, &c);
        tolva_usec_delay(1);
    }
    int32_t status = TOLVA_SUCCESS;
    if (!ack) {
        TOLVA_DEBUG("%s: I2C ack was not received.\n", __func__);
        status = TOLVA_ERR_I2C;
    }
    tolva_lower_i2c_clk(hw, L, &c);
    tolva_usec_delay(5);
    return status;
}

int32_t tolva_clock_out_i2c_byte_ack(tolva_hw* hw, const LINES& L, uint8_t Value)
{
    const int32_t status = tolva_clock_out_i2c_byte(hw, L, Value);
    return status != TOLVA_SUCCESS ? status : tolva_get_i2c_ack(hw, L);
}

// Clocks a byte in and acknowledges it.
int32_t tolva_clock_in_i2c_byte_ack(tolva_hw* hw, const LINES& L, uint8_t* Value)
{
    *Value = tolva_clock_in_i2c_byte(hw, L);
    return tolva_clock_out_i2c_bit(hw, L, false);
}

// The first look for a module: the byte read retries longer.
bool tolva_is_sfp_probe(const tolva_hw* hw, uint8_t Offset, uint8_t Address)
{
    return Offset == 0 && Address == TOLVA_I2C_EEPROM_DEV_ADDR && hw->phy.sfp_type == tolva_sfp_type_not_present;
}

// Runs the steps of one transfer in order; the first failing step's status ends it.
template <typename... Steps>
int32_t Transfer(Steps&&... Do)
{
    int32_t status = TOLVA_SUCCESS;
    ((status = status == TOLVA_SUCCESS ? Do() : status), ...);
    return status;
}

}  // namespace

uint8_t tolva_ones_comp_byte_add(uint8_t A, uint8_t B)
{
    const uint32_t sum = uint32_t{A} + B;
    return static_cast<uint8_t>((sum & 0xFF) + (sum >> 8));
}

void tolva_i2c_bus_clear(tolva_hw* hw)
{
    TOLVA_TRACE();
    const LINES L = Lines(hw);
    tolva_i2c_start(hw, L);
    uint32_t c = ReadControl(hw, L);
    tolva_set_i2c_data(hw, L, &c, true);
    for (int i = 0; i < 9; i++) {
        tolva_raise_i2c_clk(hw, L, &c);
        tolva_usec_delay(4);
        tolva_lower_i2c_clk(hw, L, &c);
        tolva_usec_delay(5);
    }
    tolva_i2c_start(hw, L);
    tolva_i2c_stop(hw, L);
}

int32_t tolva_read_i2c_byte_generic_int(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t* Data, bool Lock)
{
    TOLVA_TRACE();
    const LINES L = Lines(hw);
    const uint32_t mask = hw->phy.phy_semaphore_mask;
    const uint32_t limit = hw->mac.type < tolva_mac_Penko || tolva_is_sfp_probe(hw, Offset, Address) ? 10 : 3;
    *Data = 0;
    for (uint32_t attempt = 0;; attempt++) {
        if (Lock && tolva_acquire_swfw_semaphore(hw, mask) != TOLVA_SUCCESS) {
            return TOLVA_ERR_SWFW_SYNC;
        }
        const int32_t status = Transfer(
            [&] { return tolva_i2c_start(hw, L), TOLVA_SUCCESS; }, [&] { return tolva_clock_out_i2c_byte_ack(hw, L, Address); },
            [&] { return tolva_clock_out_i2c_byte_ack(hw, L, Offset); }, [&] { return tolva_i2c_start(hw, L), TOLVA_SUCCESS; },
            [&] { return tolva_clock_out_i2c_byte_ack(hw, L, Address | 1); },
            [&] { return *Data = tolva_clock_in_i2c_byte(hw, L), TOLVA_SUCCESS; }, [&] { return tolva_clock_out_i2c_bit(hw, L, true); },
            [&] { return tolva_i2c_stop(hw, L), TOLVA_SUCCESS; });
        if (status == TOLVA_SUCCESS) {
            if (Lock) {
                tolva_release_swfw_semaphore(hw, mask);
            }
            return TOLVA_SUCCESS;
        }
        tolva_i2c_bus_clear(hw);
        if (Lock) {
            tolva_release_swfw_semaphore(hw, mask);
            tolva_msec_delay(100);
        }
        if (attempt >= limit) {
            TOLVA_DEBUG("%s: I2C byte read error.\n", __func__);
            return status;
        }
        TOLVA_DEBUG("%s: I2C byte read error - Retrying.\n", __func__);
    }
}

int32_t tolva_write_i2c_byte_generic_int(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t Data, bool Lock)
{
    TOLVA_TRACE();
    const LINES L = Lines(hw);
    const uint32_t mask = hw->phy.phy_semaphore_mask;
    if (Lock && tolva_acquire_swfw_semaphore(hw, mask) != TOLVA_SUCCESS) {
        return TOLVA_ERR_SWFW_SYNC;
    }
    int32_t status = TOLVA_SUCCESS;
    for (int attempt = 0; attempt < 2; attempt++) {
        status = Transfer([&] { return tolva_i2c_start(hw, L), TOLVA_SUCCESS; }, [&] { return tolva_clock_out_i2c_byte_ack(hw, L, Address); },
                          [&] { return tolva_clock_out_i2c_byte_ack(hw, L, Offset); }, [&] { return tolva_clock_out_i2c_byte_ack(hw, L, Data); },
                          [&] { return tolva_i2c_stop(hw, L), TOLVA_SUCCESS; });
        if (status == TOLVA_SUCCESS) {
            break;
        }
        tolva_i2c_bus_clear(hw);
        TOLVA_DEBUG(attempt == 0 ? "%s: I2C byte write error - Retrying.\n" : "%s: I2C byte write error.\n", __func__);
    }
    if (Lock) {
        tolva_release_swfw_semaphore(hw, mask);
    }
    return status;
}

int32_t tolva_read_i2c_byte_generic(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t* Data)
{
    TOLVA_TRACE();
    return tolva_read_i2c_byte_generic_int(hw, Offset, Address, Data, true);
}

int32_t tolva_read_i2c_byte_generic_unlocked(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t* Data)
{
    TOLVA_TRACE();
    return tolva_read_i2c_byte_generic_int(hw, Offset, Address, Data, false);
}

int32_t tolva_write_i2c_byte_generic(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t Data)
{
    TOLVA_TRACE();
    return tolva_write_i2c_byte_generic_int(hw, Offset, Address, Data, true);
}

int32_t tolva_write_i2c_byte_generic_unlocked(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t Data)
{
    TOLVA_TRACE();
    return tolva_write_i2c_byte_generic_int(hw, Offset, Address, Data, false);
}

int32_t tolva_read_i2c_eeprom_generic(tolva_hw* hw, uint8_t Offset, uint8_t* Data)
{
    TOLVA_TRACE();
    return hw->phy.ops.read_i2c_byte(hw, Offset, TOLVA_I2C_EEPROM_DEV_ADDR, Data);
}

int32_t tolva_write_i2c_eeprom_generic(tolva_hw* hw, uint8_t Offset, uint8_t Data)
{
    TOLVA_TRACE();
    return hw->phy.ops.write_i2c_byte(hw, Offset, TOLVA_I2C_EEPROM_DEV_ADDR, Data);
}

int32_t tolva_read_i2c_sff8472_generic(tolva_hw* hw, uint8_t Offset, uint8_t* Data)
{
    return hw->phy.ops.read_i2c_byte(hw, Offset, TOLVA_I2C_EEPROM_DEV_ADDR2, Data);
}

int32_t tolva_read_i2c_combined_generic_int(tolva_hw* hw, uint8_t Address, uint16_t Register, uint16_t* Value,
                                            bool Lock)
{
    const LINES L = Lines(hw);
    const uint32_t mask = hw->phy.phy_semaphore_mask;
    const uint8_t first = static_cast<uint8_t>((Register >> 7) | 1);
    const uint8_t second = static_cast<uint8_t>(Register);
    const uint8_t checksum = static_cast<uint8_t>(~tolva_ones_comp_byte_add(first, second));
    for (int attempt = 1; attempt <= 4; attempt++) {
        if (Lock && tolva_acquire_swfw_semaphore(hw, mask) != TOLVA_SUCCESS) {
            return TOLVA_ERR_SWFW_SYNC;
        }
        uint8_t high = 0;
        uint8_t low = 0;
        uint8_t received = 0;
        const int32_t status = Transfer(
            [&] { return tolva_i2c_start(hw, L), TOLVA_SUCCESS; }, [&] { return tolva_clock_out_i2c_byte_ack(hw, L, Address); },
            [&] { return tolva_clock_out_i2c_byte_ack(hw, L, first); }, [&] { return tolva_clock_out_i2c_byte_ack(hw, L, second); },
            [&] { return tolva_clock_out_i2c_byte_ack(hw, L, checksum); }, [&] { return tolva_i2c_start(hw, L), TOLVA_SUCCESS; },
            [&] { return tolva_clock_out_i2c_byte_ack(hw, L, Address | 1); }, [&] { return tolva_clock_in_i2c_byte_ack(hw, L, &high); },
            [&] { return tolva_clock_in_i2c_byte_ack(hw, L, &low); }, [&] { return tolva_clock_in_i2c_byte_ack(hw, L, &received); },
            [&] { return tolva_i2c_stop(hw, L), TOLVA_SUCCESS; });
        if (status == TOLVA_SUCCESS) {
            if (Lock) {
                tolva_release_swfw_semaphore(hw, mask);
            }
            *Value = static_cast<uint16_t>(high << 8 | low);
            return TOLVA_SUCCESS;
        }
        tolva_i2c_bus_clear(hw);
        if (Lock) {
            tolva_release_swfw_semaphore(hw, mask);
        }
        if (attempt < 4) {
            TOLVA_DEBUG("%s: I2C byte read combined error - Retrying.\n", __func__);
        }
    }
    TOLVA_DEBUG("%s: I2C byte read combined error.\n", __func__);
    return TOLVA_ERR_I2C;
}

int32_t tolva_write_i2c_combined_generic_int(tolva_hw* hw, uint8_t Address, uint16_t Register, uint16_t Value,
                                             bool Lock)
{
    const LINES L = Lines(hw);
    const uint32_t mask = hw->phy.phy_semaphore_mask;
    const uint8_t bytes[] = {static_cast<uint8_t>((Register >> 7) & 0xFE), static_cast<uint8_t>(Register),
                             static_cast<uint8_t>(Value >> 8), static_cast<uint8_t>(Value)};
    uint8_t sum = 0;
    for (uint8_t byte : bytes) {
        sum = tolva_ones_comp_byte_add(sum, byte);
    }
    const uint8_t checksum = static_cast<uint8_t>(~sum);
    for (int attempt = 1; attempt <= 2; attempt++) {
        if (Lock && tolva_acquire_swfw_semaphore(hw, mask) != TOLVA_SUCCESS) {
            return TOLVA_ERR_SWFW_SYNC;
        }
        const int32_t status = Transfer(
            [&] { return tolva_i2c_start(hw, L), TOLVA_SUCCESS; }, [&] { return tolva_clock_out_i2c_byte_ack(hw, L, Address); },
            [&] { return tolva_clock_out_i2c_byte_ack(hw, L, bytes[0]); }, [&] { return tolva_clock_out_i2c_byte_ack(hw, L, bytes[1]); },
            [&] { return tolva_clock_out_i2c_byte_ack(hw, L, bytes[2]); }, [&] { return tolva_clock_out_i2c_byte_ack(hw, L, bytes[3]); },
            [&] { return tolva_clock_out_i2c_byte_ack(hw, L, checksum); }, [&] { return tolva_i2c_stop(hw, L), TOLVA_SUCCESS; });
        if (status != TOLVA_SUCCESS) {
            tolva_i2c_bus_clear(hw);
        }
        if (Lock) {
            tolva_release_swfw_semaphore(hw, mask);
        }
        if (status == TOLVA_SUCCESS) {
            return TOLVA_SUCCESS;
        }
        if (attempt < 2) {
            TOLVA_DEBUG("%s: I2C byte write combined error - Retrying.\n", __func__);
        }
    }
    TOLVA_DEBUG("%s: I2C byte write combined error.\n", __func__);
    return TOLVA_ERR_I2C;
}
