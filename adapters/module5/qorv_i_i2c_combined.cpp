// Module 5's bit-banged combined I2C: a 16-bit register address and value travel with a
// ones'-complement checksum byte, and the device answers with its own checksum or a
// verdict. The port's I2C parameters register drives the clock and data lines directly;
// every line operation works on the caller's copy of that register and writes it whole.
#include <functional>
#include <initializer_list>

#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_i_extphy.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"

namespace {

constexpr uint32_t MASK_READ = 0x80;
constexpr uint32_t MASK_WRITE = 0x100;
constexpr uint32_t MASK_LINE = 0x180;
constexpr KEL_STATUS KEL_STATUS_QORV_I2C_ERROR = 0xC86A8002;

constexpr uint32_t REG_I2C_PARAMETERS = 0x000881AC;
constexpr uint32_t REG_FLUSH = 0x000B612C;
constexpr uint32_t BIT_BANG = 1u << 8;
constexpr uint32_t CLOCK_OUT = 1u << 9;
constexpr uint32_t DATA_OUT = 1u << 10;
constexpr uint32_t DATA_RELEASE = 1u << 11;
constexpr uint32_t DATA_IN = 1u << 12;
constexpr uint32_t CLOCK_RELEASE = 1u << 13;
constexpr uint32_t CLOCK_IN = 1u << 14;
constexpr uint32_t CLOCK_RAISE_TRIES = 500;
constexpr uint32_t ACK_SAMPLES = 10;
constexpr uint32_t ATTEMPTS = 3;
constexpr uint32_t RECOVERY_PULSES = 9;
constexpr uint16_t REFUSED_VALUE = 0xBADA;
constexpr uint8_t REFUSED_CHECKSUM = 0xBD;
constexpr uint8_t WRITE_ACCEPTED = 0xFF;

// The lines of one port, over the caller's copy of its I2C parameters register.
class Lines {
public:
    Lines(KEL_ADAPTER_HANDLE Handle, uint8_t Port) : Handle_(Handle), Register_(REG_I2C_PARAMETERS + 4u * (Port & 3))
    {
    }

    void Read() { KelReadMacRegister32(Handle_, Register_, &Copy_); }
    void Write() { KelWriteMacRegister32(Handle_, Register_, Copy_); }
    void Flush()
    {
        uint32_t ignored = 0;
        KelReadMacRegister32(Handle_, REG_FLUSH, &ignored);
    }
    void Set(uint32_t Bits) { Copy_ |= Bits; }
    void Clear(uint32_t Bits) { Copy_ &= ~Bits; }
    void WriteFlush() { Write(), Flush(); }
    static void Wait(uint32_t Microseconds) { KelDelayMicroseconds(Microseconds); }

    void RaiseClock()
    {
        Set(CLOCK_RELEASE);
        Write();
        // A clock held low by the device only makes this wait out its tries.
        for (uint32_t tries = 0; tries < CLOCK_RAISE_TRIES; tries++) {
            Set(CLOCK_OUT);
            WriteFlush();
            Wait(1);
            Read();
            if ((Copy_ & CLOCK_IN) != 0) {
                break;
            }
        }
    }
    void LowerClock()
    {
        Clear(CLOCK_RELEASE | CLOCK_OUT);
        WriteFlush();
        Wait(1);
    }
    // The data line as the copy last read it; releases the line.
    bool SampleData()
    {
        const bool bit = (Copy_ & DATA_IN) != 0;
        Set(DATA_RELEASE);
        WriteFlush();
        Wait(1);
        return bit;
    }
    KEL_STATUS SetData(bool One)
    {
        Clear(DATA_OUT | DATA_RELEASE);
        if (!One) {
            WriteFlush();
            Wait(3);
            return KEL_SUCCESS;
        }
        Set(DATA_OUT);
        WriteFlush();
        Wait(3);
        Set(DATA_RELEASE);
        WriteFlush();
        Read();
        if (!SampleData()) {
            KelDebugPrint(MASK_READ, "ERROR: I2C data was not set to %X\n", 1);
            return KEL_STATUS_QORV_I2C_ERROR;
        }
        return KEL_SUCCESS;
    }
    void Start()
    {
        Read();
        Set(BIT_BANG);
        SetData(true);
        RaiseClock();
        Wait(5);
        SetData(false);
        Wait(4);
        LowerClock();
        Wait(5);
    }
    void Stop()
    {
        Read();
        SetData(false);
        RaiseClock();
        Wait(4);
        SetData(true);
        Wait(5);
        Clear(BIT_BANG);
        Set(DATA_RELEASE | CLOCK_RELEASE);
        WriteFlush();
    }
    void Recover()
    {
        Start();
        Read();
        SetData(true);
        for (uint32_t pulse = 0; pulse < RECOVERY_PULSES; pulse++) {
            RaiseClock();
            Wait(4);
            LowerClock();
            Wait(5);
        }
        Start();
        Stop();
    }
    bool ClockInBit()
    {
        Read();
        Set(DATA_OUT | DATA_RELEASE);
        WriteFlush();
        RaiseClock();
        Wait(4);
        Read();
        const bool bit = SampleData();
        LowerClock();
        Wait(5);
        return bit;
    }
    KEL_STATUS ClockOutBit(bool One)
    {
        Read();
        if (SetData(One) != KEL_SUCCESS) {
            KelDebugPrint(MASK_READ, "ERROR: I2C data was not set to %X\n", One ? 1 : 0);
            return KEL_STATUS_QORV_I2C_ERROR;
        }
        RaiseClock();
        Wait(4);
        LowerClock();
        Wait(5);
        return KEL_SUCCESS;
    }
    KEL_STATUS WaitForAck()
    {
        Read();
        Set(DATA_OUT | DATA_RELEASE);
        WriteFlush();
        RaiseClock();
        Wait(4);
        for (uint32_t sample = 0; sample < ACK_SAMPLES; sample++) {
            Read();
            const bool high = SampleData();
            Wait(1);
            if (!high) {
                LowerClock();
                Wait(5);
                return KEL_SUCCESS;
            }
        }
        KelDebugPrint(MASK_LINE, "ERROR: I2C ACK was not received.\n");
        LowerClock();
        Wait(5);
        return KEL_STATUS_QORV_I2C_ERROR;
    }
    uint8_t ClockInByte()
    {
        uint8_t byte = 0;
        for (uint32_t bit = 0; bit < 8; bit++) {
            byte = static_cast<uint8_t>(byte << 1 | (ClockInBit() ? 1 : 0));
        }
        return byte;
    }
    KEL_STATUS ClockOutByte(uint8_t Byte)
    {
        KEL_STATUS status = KEL_SUCCESS;
        for (int bit = 7; bit >= 0 && status == KEL_SUCCESS; bit--) {
            status = ClockOutBit(((Byte >> bit) & 1) != 0);
        }
        Read();
        Set(DATA_OUT | DATA_RELEASE);
        WriteFlush();
        return status;
    }
    KEL_STATUS ReadByteWithAck(uint8_t* Byte)
    {
        *Byte = ClockInByte();
        return ClockOutBit(false);
    }
    KEL_STATUS WriteByte(uint8_t Byte)
    {
        const KEL_STATUS status = ClockOutByte(Byte);
        return status != KEL_SUCCESS ? status : WaitForAck();
    }

private:
    KEL_ADAPTER_HANDLE Handle_;
    uint32_t Register_;
    uint32_t Copy_ = 0;
};

// One step of a frame and the words that name it when it fails.
struct Step {
    const char* Failure;
    std::function<KEL_STATUS()> Run;
};

// Runs the steps in order; the first failure prints its words and ends the frame.
KEL_STATUS RunFrame(std::initializer_list<Step> Steps, uint32_t Mask)
{
    for (const Step& step : Steps) {
        const KEL_STATUS status = step.Run();
        if (status != KEL_SUCCESS) {
            KelDebugPrint(Mask, step.Failure);
            return status;
        }
    }
    return KEL_SUCCESS;
}

uint8_t Port(KEL_ADAPTER_HANDLE Handle) { return _KelQorvGetContext(Handle)->module.link.i2c_bit_bang_port; }

// Runs Work with the PHY interface held: taken here only when nobody holds it.
KEL_STATUS WithPhyInterface(KEL_ADAPTER_HANDLE Handle, const std::function<KEL_STATUS()>& Work)
{
    if (!KelIsAdapterHandleValid(Handle) || _KelQorvGetContext(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Handle->ExternalPhy.InterfaceOwnership != 0) {
        return Work();
    }
    const KEL_STATUS taken = KelAcquirePhyInterface(Handle);
    if (taken != KEL_SUCCESS) {
        KelDebugPrint(MASK_READ, "ERROR: Failed to acquire PHY NVM ownership\n");
        return taken;
    }
    const KEL_STATUS status = Work();
    KelReleasePhyInterface(Handle);
    return status;
}

}  // namespace

uint8_t _KelQorvI2CChecksum(std::initializer_list<uint8_t> Bytes)
{
    uint32_t sum = 0;
    for (uint8_t byte : Bytes) {
        sum += byte;
        sum = (sum & 0xFF) + (sum >> 8);
    }
    return static_cast<uint8_t>(sum);
}

KEL_STATUS _KelQorvReadI2CCombinedUnlocked(KEL_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t* Value,
                                           uint8_t DeviceAddress)
{
    KelDebugPrint(MASK_READ, "I2C read: device 0x%X, offset: 0x%X, value ptr:%p.\n", DeviceAddress, Register,
                  static_cast<void*>(Value));
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint8_t high = static_cast<uint8_t>((Register >> 7) | 1);
    const uint8_t low = static_cast<uint8_t>(Register);
    const uint8_t checksum = static_cast<uint8_t>(~_KelQorvI2CChecksum({high, low}));
    Lines lines(Handle, Port(Handle));
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t attempt = 0; attempt < ATTEMPTS; attempt++) {
        uint8_t dataHigh = 0;
        uint8_t dataLow = 0;
        uint8_t deviceChecksum = 0;
        lines.Start();
        status = RunFrame(
            {
                {"ERROR I2C read: clock out device address failed\n", [&] { return lines.WriteByte(DeviceAddress); }},
                {"ERROR I2C read: clock out offset high failed\n", [&] { return lines.WriteByte(high); }},
                {"ERROR I2C read: clock out offset low failed\n", [&] { return lines.WriteByte(low); }},
                {"ERROR I2C read: clock out XSUM failed\n", [&] { return lines.WriteByte(checksum); }},
                {"ERROR I2C read: clock out device address on re-start failed\n",
                 [&] {
                     lines.Start();
                     return lines.WriteByte(static_cast<uint8_t>(DeviceAddress | 1));
                 }},
                {"ERROR I2C read: clock in data high failed\n", [&] { return lines.ReadByteWithAck(&dataHigh); }},
                {"ERROR I2C read: clock in data low failed\n", [&] { return lines.ReadByteWithAck(&dataLow); }},
                {"ERROR I2C read: clock in XSUM failed\n",
                 [&] {
                     deviceChecksum = lines.ClockInByte();
                     return KEL_SUCCESS;
                 }},
                {"ERROR I2C read: clock out NACK failed\n", [&] { return lines.ClockOutBit(true); }},
            },
            MASK_READ);
        if (status == KEL_SUCCESS) {
            lines.Stop();
            *Value = static_cast<uint16_t>(dataHigh << 8 | dataLow);
            if (*Value == REFUSED_VALUE && deviceChecksum == REFUSED_CHECKSUM) {
                KelDebugPrint(MASK_READ, "ERROR I2C read: invalid XSUM\n");
                status = KEL_STATUS_QORV_I2C_ERROR;
            } else {
                KelDebugPrint(MASK_READ, "I2C read: success - 0x%X (atempt %d)\n", *Value, attempt);
                return KEL_SUCCESS;
            }
        }
        if (attempt + 1 < ATTEMPTS) {
            lines.Recover();
        }
    }
    return status;
}

KEL_STATUS _KelQorvWriteI2CCombinedUnlocked(KEL_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t Value,
                                            uint8_t DeviceAddress)
{
    KelDebugPrint(MASK_WRITE, "I2C write: device 0x%X, offset: 0x%X, value 0x%X.\n", DeviceAddress, Register, Value);
    const uint8_t high = static_cast<uint8_t>((Register >> 7) & 0xFE);
    const uint8_t low = static_cast<uint8_t>(Register);
    const uint8_t valueHigh = static_cast<uint8_t>(Value >> 8);
    const uint8_t valueLow = static_cast<uint8_t>(Value);
    const uint8_t checksum = static_cast<uint8_t>(~_KelQorvI2CChecksum({high, low, valueHigh, valueLow}));
    Lines lines(Handle, Port(Handle));
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t attempt = 0; attempt < ATTEMPTS; attempt++) {
        uint8_t verdict = 0;
        lines.Start();
        status = RunFrame(
            {
                {"ERROR I2C write: clock out device address failed\n", [&] { return lines.WriteByte(DeviceAddress); }},
                {"ERROR I2C write: clock out offset high failed\n", [&] { return lines.WriteByte(high); }},
                {"ERROR I2C write: clock out offset low failed\n", [&] { return lines.WriteByte(low); }},
                {"ERROR I2C write: clock out data high failed\n", [&] { return lines.WriteByte(valueHigh); }},
                {"ERROR I2C write: clock out data low failed\n", [&] { return lines.WriteByte(valueLow); }},
                {"ERROR I2C write: clock out XSUM failed\n", [&] { return lines.WriteByte(checksum); }},
                {"ERROR I2C write: clock out device address on re-start failed\n",
                 [&] {
                     lines.Start();
                     return lines.WriteByte(static_cast<uint8_t>(DeviceAddress | 1));
                 }},
                {"ERROR I2C write: clock in XSUM failed\n",
                 [&] {
                     verdict = lines.ClockInByte();
                     return KEL_SUCCESS;
                 }},
                {"ERROR I2C write: clock out ACK failed\n", [&] { return lines.ClockOutBit(false); }},
            },
            MASK_WRITE);
        if (status == KEL_SUCCESS) {
            lines.Stop();
            if (verdict == WRITE_ACCEPTED) {
                KelDebugPrint(MASK_WRITE, "I2C write: success (atempt %d)\n", attempt);
                return KEL_SUCCESS;
            }
            KelDebugPrint(MASK_WRITE, "ERROR I2C write: invalid XSUM\n");
            status = KEL_STATUS_QORV_I2C_ERROR;
        }
        if (attempt + 1 < ATTEMPTS) {
            lines.Recover();
        }
    }
    return status;
}

KEL_STATUS _KelQorvReadI2CCombined(KEL_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t* Value,
                                   uint8_t DeviceAddress)
{
    return WithPhyInterface(Handle, [&] { return _KelQorvReadI2CCombinedUnlocked(Handle, Register, Value, DeviceAddress); });
}

KEL_STATUS _KelQorvWriteI2CCombined(KEL_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t Value,
                                    uint8_t DeviceAddress)
{
    return WithPhyInterface(Handle,
                            [&] { return _KelQorvWriteI2CCombinedUnlocked(Handle, Register, Value, DeviceAddress); });
}
