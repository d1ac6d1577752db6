// Module 5's time-synchronisation registers: the device clock, its adjustment and
// increment, the transmit and receive timestamps (a value read is released), the
// time-sync offload switch, and the adapter's default clock record whose base period is
// the nominal increment the increment's changes are held to.
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_offload.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"

namespace {

constexpr uint32_t REG_CLOCK_LOW = 0x1E4100;
constexpr uint32_t REG_CLOCK_HIGH = 0x1E4120;
constexpr uint32_t REG_ADJUST = 0x1E4280;
constexpr uint32_t ADJUST_NEGATIVE = 0x80000000;
constexpr uint32_t REG_INCREMENT_LOW = 0x1E4040;
constexpr uint32_t REG_INCREMENT_HIGH = 0x1E4060;
constexpr uint32_t INCREMENT_HIGH_MASK = 0x3F;
constexpr uint32_t REG_CONTROL = 0x1E4200;
constexpr uint32_t REG_RX_CONTROL = 0x85020;
constexpr uint32_t TIMESYNC_ENABLE = 0x80000000;
constexpr uint32_t REG_TX_STATUS = 0x1E4220;
constexpr uint32_t TX_VALID = 0x10;
constexpr uint32_t REG_TX_LOW = 0x1E41C0;
constexpr uint32_t REG_TX_HIGH = 0x1E41E0;
constexpr uint32_t REG_RX_STATUS = 0x85140;
constexpr uint32_t RX_SLOTS = 4;
constexpr uint32_t REG_RX_LOW = 0x850C0;   // + 32 x slot
constexpr uint32_t REG_RX_HIGH = 0x85040;  // + 32 x slot
constexpr uint32_t RX_SLOT_STEP = 32;
constexpr uint64_t DIRECT_ADJUST_LIMIT = 0x7FFFFFFF;
// The default base period of the clock record, the nominal increment: 1600 x 1000^1.
constexpr uint64_t NOMINAL_INCREMENT = 1600;
constexpr int32_t NOMINAL_SCALE = 1;
// A frequency in the nominal's scale becomes the register value (value mod 2^31) x 2^30 / 125.
constexpr uint64_t FREQUENCY_MODULUS = uint64_t{1} << 31;
constexpr uint32_t FREQUENCY_SHIFT = 30;
constexpr uint64_t FREQUENCY_DIVISOR = 125;

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, Offset, &value);
    return value;
}

uint64_t Read64(KEL_ADAPTER_HANDLE Handle, uint32_t Low, uint32_t High)
{
    const uint64_t low = Read(Handle, Low);
    return uint64_t{Read(Handle, High)} << 32 | low;
}

uint64_t Increment(KEL_ADAPTER_HANDLE Handle)
{
    return uint64_t{Read(Handle, REG_INCREMENT_HIGH) & INCREMENT_HIGH_MASK} << 32 | Read(Handle, REG_INCREMENT_LOW);
}

// The nominal increment and its scale: the base period of the adapter's clock record.
KEL_SCALED_VALUE Nominal(KEL_ADAPTER_HANDLE Handle)
{
    KEL_SCALED_VALUE period{};
    KelGetSdpBasePeriod(Handle, &period);
    return period;
}

// The increment register's value for a frequency in the nominal's scale.
uint64_t RegisterIncrement(uint64_t Value)
{
    return ((Value % FREQUENCY_MODULUS) << FREQUENCY_SHIFT) / FREQUENCY_DIVISOR;
}

void WriteIncrement(KEL_ADAPTER_HANDLE Handle, uint64_t Value)
{
    KelWriteMacRegister32(Handle, REG_INCREMENT_LOW, static_cast<uint32_t>(Value));
    KelWriteMacRegister32(Handle, REG_INCREMENT_HIGH, static_cast<uint32_t>(Value >> 32));
}

// Reads (and so releases) every receive slot the status marks; false when none is.
bool ReadRxSlots(KEL_ADAPTER_HANDLE Handle, uint64_t* Last)
{
    const uint32_t status = Read(Handle, REG_RX_STATUS);
    bool any = false;
    for (uint32_t slot = 0; slot < RX_SLOTS; slot++) {
        if ((status & (1u << slot)) != 0) {
            *Last = Read64(Handle, REG_RX_LOW + RX_SLOT_STEP * slot, REG_RX_HIGH + RX_SLOT_STEP * slot);
            any = true;
        }
    }
    return any;
}

}  // namespace

KEL_STATUS _KelQorvGetSystemTime(KEL_ADAPTER_HANDLE Handle, uint64_t* Time)
{
    *Time = Read64(Handle, REG_CLOCK_LOW, REG_CLOCK_HIGH);
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetTxTimestamp(KEL_ADAPTER_HANDLE Handle, uint64_t* Timestamp)
{
    if ((Read(Handle, REG_TX_STATUS) & TX_VALID) == 0) {
        *Timestamp = 0;
        return KEL_STATUS_QORV_NO_TIMESTAMP;
    }
    *Timestamp = Read64(Handle, REG_TX_LOW, REG_TX_HIGH);
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvClearTxTimestamp(KEL_ADAPTER_HANDLE Handle)
{
    uint64_t discarded = 0;
    return _KelQorvGetTxTimestamp(Handle, &discarded);
}

KEL_STATUS _KelQorvGetRxTimestamp(KEL_ADAPTER_HANDLE Handle, uint64_t* Timestamp)
{
    *Timestamp = 0;
    return ReadRxSlots(Handle, Timestamp) ? KEL_SUCCESS : KEL_STATUS_QORV_NO_TIMESTAMP;
}

KEL_STATUS _KelQorvClearRxTimestamp(KEL_ADAPTER_HANDLE Handle)
{
    uint64_t discarded = 0;
    return ReadRxSlots(Handle, &discarded) ? KEL_SUCCESS : KEL_STATUS_QORV_NO_TIMESTAMP;
}

KEL_STATUS _KelQorvAdjustSystemTime(KEL_ADAPTER_HANDLE Handle, int64_t Delta)
{
    const uint64_t magnitude = Delta < 0 ? 0 - static_cast<uint64_t>(Delta) : static_cast<uint64_t>(Delta);
    if (magnitude > DIRECT_ADJUST_LIMIT) {
        // Beyond the adjustment register's reach the clock is rewritten.
        const uint64_t time = Read64(Handle, REG_CLOCK_LOW, REG_CLOCK_HIGH) + static_cast<uint64_t>(Delta);
        KelWriteMacRegister32(Handle, REG_CLOCK_LOW, static_cast<uint32_t>(time));
        KelWriteMacRegister32(Handle, REG_CLOCK_HIGH, static_cast<uint32_t>(time >> 32));
    } else if (magnitude != 0) {
        KelWriteMacRegister32(Handle, REG_ADJUST, static_cast<uint32_t>(magnitude) | (Delta < 0 ? ADJUST_NEGATIVE : 0));
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvAdjustTimeIncrement(KEL_ADAPTER_HANDLE Handle, uint64_t Divisor, uint64_t Change)
{
    if (_KelQorvGetContext(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Divisor == 0) {
        return KEL_SUCCESS;
    }
    // Held to one and a half times the nominal, in the register's units; without a nominal
    // there is nothing to hold it to, and a limit of 0 would stop the clock.
    const uint64_t nominal = Nominal(Handle).Mantissa;
    if (nominal == 0) {
        return KEL_INVALID_PARAMETER;
    }
    const uint64_t wanted = Increment(Handle) + Change / Divisor;
    const uint64_t limit = RegisterIncrement(nominal + nominal / 2);
    WriteIncrement(Handle, wanted < limit ? wanted : limit);
    return KEL_SUCCESS;
}

// The increment for a clock frequency Value x 1000^Scale, in the scale of the nominal
// increment and within half of it either way.
KEL_STATUS _KelQorvSetTimeIncrementFromFrequency(KEL_ADAPTER_HANDLE Handle, uint64_t Value, int32_t Scale)
{
    if (_KelQorvGetContext(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_SCALED_VALUE nominal = Nominal(Handle);
    if (nominal.Mantissa == 0) {
        return KEL_INVALID_PARAMETER;  // no nominal, no range to hold the frequency to
    }
    const int32_t scale = nominal.Exponent;
    KEL_SCALED_VALUE wanted{Value, Scale, 0};
    KelNormalizeScaledValues(&wanted, &nominal);
    if (nominal.Exponent != scale) {
        return KEL_INVALID_PARAMETER;
    }
    const uint64_t low = nominal.Mantissa - nominal.Mantissa / 2;
    const uint64_t high = nominal.Mantissa + nominal.Mantissa / 2;
    if (wanted.Mantissa < low || wanted.Mantissa > high) {
        return KEL_INVALID_PARAMETER;
    }
    WriteIncrement(Handle, RegisterIncrement(wanted.Mantissa));
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvSetDefaultSdpConfiguration(KEL_ADAPTER_HANDLE Handle)
{
    KEL_SDP_CONFIGURATION record{};
    record.BasePeriod.Mantissa = NOMINAL_INCREMENT;
    record.BasePeriod.Exponent = NOMINAL_SCALE;
    return KelSetSdpConfiguration(Handle, &record);
}

KEL_STATUS _KelQorvSetupTimesyncOffload(KEL_ADAPTER_HANDLE Handle, bool DefaultSdp, bool Enable)
{
    if (_KelQorvGetContext(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (DefaultSdp) {
        _KelQorvSetDefaultSdpConfiguration(Handle);
    }
    for (const uint32_t offset : {REG_CONTROL, REG_RX_CONTROL}) {
        const uint32_t value = Read(Handle, offset);
        KelWriteMacRegister32(Handle, offset, Enable ? value | TIMESYNC_ENABLE : value & ~TIMESYNC_ENABLE);
    }
    if (!Enable) {
        KelClearTxTimestamp(Handle);
        KelClearRxTimestamp(Handle);
    }
    return KEL_SUCCESS;
}
