// The simulated module-5 firmware's profile commands over state kept among the function's
// registers: 0x0270 takes one section (16-byte header and body) with a non-zero track ID,
// counts the register sections applied and keeps information sections as the profile
// list; 0x0271 answers the list (a count, then the 48-byte information bodies).
#include "sim/qorv/qorv_profile.h"

#include <algorithm>

#include "sim/core/le_fields.h"
#include "sim/qorv/qorv_command_table.h"

namespace sim {

namespace {

using le::Get32;
using le::Put32;

constexpr uint16_t OpWriteProfile = 0x0270;
constexpr uint16_t OpGetProfileList = 0x0271;
constexpr size_t SectionHeader = 16;
constexpr uint32_t SectionInformation = 0x10;
constexpr size_t InformationBody = 48;
constexpr uint32_t ListCapacity = 16;

// Beside the host's registers: the sections applied, then the list's count and bodies.
constexpr uint32_t Applied = 0xFFB02000;
constexpr uint32_t ListCount = 0xFFB02004;
constexpr uint32_t ListBodies = 0xFFB02100;  // + 48 x entry

void WriteProfile(SimQorvCommand& C)
{
    const uint32_t track = Get32(C.D, 20);
    if (track == 0 || track == 0xFFFFFFFF || C.Buffer.size() < SectionHeader ||
        SectionHeader + uint64_t{Get32(C.Buffer, 12)} > C.Buffer.size()) {
        Put32(C.D, 16, 0);  // the error's offset in the data
        C.Retval = QorvRcInvalid;
        return;
    }
    if (Get32(C.Buffer, 4) == SectionInformation) {
        const uint32_t count = C.R().Get(ListCount);
        if (count == ListCapacity || C.Buffer.size() < SectionHeader + InformationBody) {
            C.Retval = QorvRcNoSpace;
            return;
        }
        for (uint32_t i = 0; i < InformationBody / 4; i++) {
            C.R().Set(ListBodies + InformationBody * count + 4 * i, Get32(C.Buffer, SectionHeader + 4 * i));
        }
        C.R().Set(ListCount, count + 1);
    } else {
        C.R().Set(Applied, C.R().Get(Applied) + 1);
        C.Device.Session.Count("qorv.profiles.sections_applied");
    }
    Put32(C.D, 16, 0);
    Put32(C.D, 20, 0);
    C.Buffer.clear();
}

void GetProfileList(SimQorvCommand& C)
{
    const uint32_t count = C.R().Get(ListCount);
    const std::span<uint8_t> out = C.Reply(4 + InformationBody * count);
    if (out.size() < 4) {
        return;
    }
    Put32(out, 0, count);
    for (uint32_t word = 0; 4 + 4 * word + 4 <= out.size(); word++) {
        Put32(out, 4 + 4 * word, C.R().Get(ListBodies + 4 * word));
    }
}

constexpr SimQorvCommandEntry Commands[] = {
    {OpWriteProfile, WriteProfile},
    {OpGetProfileList, GetProfileList},
};

}  // namespace

bool SimQorvIsProfileCommand(uint16_t Opcode) { return SimQorvFindCommand(Commands, Opcode) != nullptr; }

void SimQorvRunProfileCommand(SimQorvDevice& Device, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer,
                              size_t Capacity, uint16_t& Retval)
{
    SimQorvRunFromTable(Commands, Device, Descriptor, Buffer, Capacity, Retval);
}

}  // namespace sim
