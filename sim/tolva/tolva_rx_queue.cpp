// A module-3 port's receive-queue registers beside the ring: the VLAN tag stripping and
// the queue-block address of the first queues' split receive control.
#include "sim/tolva/tolva_rx_queue.h"

#include "sim/core/device_store.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware_lan.h"

namespace sim {

namespace {

// The first model's VLAN control: in VLAN mode every tagged frame the port takes loses
// its tag.
constexpr uint32_t TOLVA_PAVEK_VLNCTRL = 0x05088;
constexpr uint32_t TOLVA_VLNCTRL_PAVEK_VLAN_MODE = 1u << 31;

}  // namespace

bool TolvaRxStripsTag(const SimDeviceVisit& V, uint32_t Queue)
{
    if (TolvaModelOf(V.Function.DeviceId) == TolvaModel::Pavek) {
        return (V.Get(TOLVA_PAVEK_VLNCTRL) & TOLVA_VLNCTRL_PAVEK_VLAN_MODE) != 0;
    }
    return Queue < TOLVA_RX_QUEUES && (V.Get(TolvaRxBlock(Queue) + TOLVA_Q_CONTROL) & TOLVA_Q_VLAN_STRIP) != 0;
}

bool TolvaRxQueueRegisterWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    const uint32_t at = Offset - TOLVA_RX_BLOCK_LOW;
    if (at >= TOLVA_QUEUE_BLOCK * TOLVA_SRRCTL_LOW_QUEUES || at % TOLVA_QUEUE_BLOCK != TOLVA_Q_SPLIT_HIGH) {
        return false;
    }
    V.Set(Offset, Value);
    V.Set(TolvaSplitControl(at / TOLVA_QUEUE_BLOCK), Value);
    return true;
}

}  // namespace sim
