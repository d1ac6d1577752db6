// The simulated firmware of the newest module-3 model, its GNSS receiver: I2C reads and
// writes addressed to the receiver's netlist node (context 0x40, its handle) reach the
// shared receiver model, whose queues the firmware keeps among its registers. A board
// without the receiver (tolva.ADDR.gnss_absent) leaves them to the other buses, which
// know no such node.
#include "sim/tolva/tolva_pesvo_gnss_fw.h"

#include <algorithm>
#include <span>

#include "sim/core/gnss_receiver.h"
#include "sim/core/le_fields.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware_pesvo.h"
#include "sim/tolva/tolva_hardware_pesvo_phy.h"

namespace sim {

namespace {

constexpr uint8_t TopologyNode = 0x40;
constexpr uint8_t CountMask = 0x0F;
constexpr uint8_t WriteMax = 4;

// Where the firmware keeps the receiver's queues.
constexpr uint32_t PesvoGnssState = 0xFFB30000;
constexpr SimGnssLayout PesvoGnssQueues{PesvoGnssState, PesvoGnssState + 4, PesvoGnssState + 8,
                                        PesvoGnssState + 0x1000, PesvoGnssState + 0x2000};

}  // namespace

bool PesvoRunGnssCommand(SimDeviceVisit& V, SimDescriptor& Descriptor, std::vector<uint8_t>&, uint32_t)
{
    const uint16_t opcode = le::Get16(Descriptor, SimDescOpcode);
    const SimPesvoKnobs& knobs = AdapterLead(V.Session.Host, V.Function, IsTolvaFunction).Tolva.Pesvo;
    if ((opcode != PESVO_OPC_READ_I2C && opcode != PESVO_OPC_WRITE_I2C) || Descriptor[18] != TopologyNode ||
        le::Get16(Descriptor, 20) != PESVO_GNSS_HANDLE || knobs.GnssAbsent) {
        return false;
    }
    SimGnssReceiver gnss{V.Registers(), V.Session, PesvoGnssQueues, "tolva.pesvo.gnss", knobs.GnssShortRf, knobs.GnssShortVersion};
    const uint16_t reg = le::Get16(Descriptor, 22);
    const uint8_t count = Descriptor[24] & CountMask;
    if (opcode == PESVO_OPC_WRITE_I2C) {
        if (count > WriteMax) {
            le::Put16(Descriptor, SimDescRetval, PESVO_RC_INVALID);
            return true;
        }
        gnss.Write(static_cast<uint8_t>(reg), std::span<const uint8_t>(Descriptor).subspan(28, count));
        return true;
    }
    gnss.Read(reg, count, std::span<uint8_t>(Descriptor).subspan(16, 16));
    return true;
}

}  // namespace sim
