// The serial-link sampler of the module-3 analog block, fed by the port's SNR knob.
#include "sim/tolva/tolva_serial_quality.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr uint32_t SamplerPage = 1;
constexpr uint8_t CountLow = 0x5E;
constexpr uint8_t CountHigh = 0x5F;  // bits 5:0
constexpr uint8_t Amplitude = 0x86;  // bits 6:0
constexpr uint32_t CountMax = 0x3FFF;

struct Sample {
    uint32_t Amplitude;
    uint32_t Count;
};

// The amplitude is 20 below 8 dB and 127 from there on, so that the count keeps its
// precision over the whole range; the count is what gives the figure back.
Sample SampleOf(uint32_t Tenths)
{
    const double decibels = Tenths / 10.0;
    const uint32_t amplitude = decibels < 8.0 ? 20 : 127;
    const double power = (5.0 * amplitude) * (5.0 * amplitude) / 6.25;
    const double count = std::round(power / std::pow(10.0, decibels / 10.0));
    return {amplitude, static_cast<uint32_t>(std::clamp(count, 1.0, double{CountMax}))};
}

}  // namespace

bool TolvaSerialSamplerRead(const SimDeviceVisit& V, uint32_t Page, uint8_t Register, uint8_t* Value)
{
    const uint32_t knob = V.Function.Tolva.SerialLinkSnr;
    if (knob == 0 || Page != SamplerPage || (Register != CountLow && Register != CountHigh && Register != Amplitude)) {
        return false;
    }
    const Sample sample = SampleOf(knob);
    *Value = Register == Amplitude ? static_cast<uint8_t>(sample.Amplitude)
             : Register == CountLow ? static_cast<uint8_t>(sample.Count & 0xFF)
                                    : static_cast<uint8_t>(sample.Count >> 8 & 0x3F);
    return true;
}

}  // namespace sim
