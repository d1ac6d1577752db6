// The simulated module-5 NVM rearrangement: the layout bit of the Shadow RAM's control word
// turned, the layout's pointer words set, the checksum made again, the Shadow RAM committed,
// and the completion event posted.
#include "sim/qorv/qorv_rearrange.h"

#include <algorithm>

#include "sim/core/le_fields.h"
#include "sim/qorv/qorv_hardware.h"
#include "sim/qorv/qorv_modules.h"

namespace sim {

namespace {

constexpr uint8_t ToFlat = 0x20;
constexpr uint16_t OpNvmUpdate = 0x0703;

}  // namespace

void SimQorvRearrange(SimQorvDevice& Device, SimQorvNvm& Nvm, const SimQorvDescription& Board, uint8_t Mode,
                      const SimDescriptor& Request)
{
    if (Board.RearrangeStuck) {
        return;
    }
    // The layout's pointer words as a board of the new layout has them.
    SimQorvDescription layout = Board;
    layout.FlatNvm = (Mode & ToFlat) != 0;
    std::vector<uint16_t> words = Nvm.ShadowRamWords();
    uint16_t retval = 0;
    if (words.size() <= QorvSrChecksum) {
        retval = QorvRcIo;
    } else {
        words[QorvSrControl] = layout.FlatNvm ? static_cast<uint16_t>(words[QorvSrControl] | QorvSrControlFlat)
                                              : static_cast<uint16_t>(words[QorvSrControl] & ~QorvSrControlFlat);
        SimQorvPutModulePointers(layout, Device.Function.DeviceId, words);
        words[QorvSrChecksum] = SimQorvShadowRamChecksum(words);
        std::vector<uint8_t> bytes(words.size() * 2);
        for (size_t word = 0; word < words.size(); word++) {
            le::Put16(bytes, word * 2, words[word]);
        }
        if (!Nvm.WriteShadowRam(0, bytes) || !Nvm.Commit()) {
            retval = QorvRcIo;
        }
    }
    SimQorvEvent event;
    le::Put16(event.Descriptor, SimDescOpcode, OpNvmUpdate);
    le::Put16(event.Descriptor, SimDescRetval, retval);
    std::copy(Request.begin() + 16, Request.begin() + 24, event.Descriptor.begin() + 16);
    Device.Events.push_back(event);
}

}  // namespace sim
