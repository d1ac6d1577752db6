// The PenkoEM_a firmware's PHY token and PHY activities: one table keyed by activity,
// each answer a short function over the command's four words.
#include "sim/tolva/tolva_fw_phy.h"

#include "sim/sim_session.h"
#include "sim/tolva/tolva_hardware_fw_phy.h"

namespace sim {

namespace {

using Words = uint32_t[4];

struct Activity {
    SimFwPhyStore& Store;
    const SimFwPhyInputs& In;
    Words Data;
    Words Reply;
};

void PhyInfo(Activity& A)
{
    A.Reply[0] = (TOLVA_FW_PHY_ID & 0xFFFF0000u) | TOLVA_FW_PHY_SPEEDS;
    A.Reply[1] = (TOLVA_FW_PHY_ID & 0xFFF0u) | TOLVA_FW_PHY_REVISION;
}

void SetupLink(Activity& A)
{
    A.Store.Set(SimFwPhyLinkSetup, A.Data[0]);
    A.Store.Set(SimFwPhyForcedDown, 0);
    A.Reply[0] = A.In.OverTemperature ? TOLVA_FW_LINK_PHY_DOWN : 0;
}

void LinkInfo(Activity& A)
{
    const bool up = A.In.LinkUp && A.Store.Get(SimFwPhyForcedDown) == 0;
    const uint32_t pause = (A.Store.Get(SimFwPhyLinkSetup) >> TOLVA_FW_LINK_PAUSE_SHIFT) & 0x3;
    // Receive pause is advertised as both abilities, transmit pause as the asymmetric one.
    uint32_t word = pause == 1 ? TOLVA_FW_INFO_LOCAL_ASYM
                    : pause != 0 ? TOLVA_FW_INFO_LOCAL_SYM | TOLVA_FW_INFO_LOCAL_ASYM
                                 : 0;
    if (up) {
        word |= TOLVA_FW_INFO_AN_COMPLETE | TOLVA_FW_INFO_PARTNER_SYM | TOLVA_FW_INFO_PARTNER_ASYM;
    }
    A.Reply[0] = word | (A.In.OverTemperature ? TOLVA_FW_INFO_OVERTEMP : 0);
}

void ForceLinkDown(Activity& A) { A.Store.Set(SimFwPhyForcedDown, A.Data[0] == 1 ? 1 : 0); }

void SoftwareReset(Activity& A)
{
    A.Store.Set(SimFwPhyResets, A.Store.Get(SimFwPhyResets) + 1);
    A.Store.Set(SimFwPhyLinkSetup, 0);
    A.Store.Set(SimFwPhyForcedDown, 0);
}

void InitPhy(Activity&) {}

struct ActivityHandler {
    uint16_t Number;
    void (*Answer)(Activity& A);
};
constexpr ActivityHandler Activities[] = {
    {TOLVA_FW_ACT_INIT_PHY, InitPhy},         {TOLVA_FW_ACT_SETUP_LINK, SetupLink},
    {TOLVA_FW_ACT_GET_LINK_INFO, LinkInfo},   {TOLVA_FW_ACT_FORCE_LINK_DOWN, ForceLinkDown},
    {TOLVA_FW_ACT_PHY_SW_RESET, SoftwareReset}, {TOLVA_FW_ACT_GET_PHY_INFO, PhyInfo},
};

void Answer(std::span<uint8_t, TOLVA_HI_RAM_BYTES> Bytes, uint8_t Length, uint8_t Status)
{
    Bytes[1] = Length;
    Bytes[2] = Status;
    Bytes[3] = 0;
    uint8_t sum = 0;
    for (uint32_t i = 0; i < TOLVA_HI_HEADER + Length; i++) {
        sum = static_cast<uint8_t>(sum + Bytes[i]);
    }
    Bytes[3] = static_cast<uint8_t>(0u - sum);
}

// The header's checksum, unless the driver left the placeholder.
bool ChecksumGood(std::span<const uint8_t, TOLVA_HI_RAM_BYTES> Bytes)
{
    if (Bytes[3] == TOLVA_FW_CHECKSUM_PLACEHOLDER) {
        return true;
    }
    uint8_t sum = 0;
    for (uint32_t i = 0; i < TOLVA_HI_HEADER + Bytes[1]; i++) {
        sum = static_cast<uint8_t>(sum + Bytes[i]);
    }
    return sum == 0;
}

void Token(SimFwPhyStore& Store, const SimFwPhyInputs& In, std::span<uint8_t, TOLVA_HI_RAM_BYTES> Bytes)
{
    const bool held = Store.Get(SimFwPhyTokenHeld) != 0;
    uint8_t status = TOLVA_FW_STATUS_REFUSED;
    if (Bytes[5] == TOLVA_FW_TOKEN_REQUEST) {
        status = held || In.TokenBusy ? TOLVA_FW_STATUS_TOKEN_BUSY : TOLVA_FW_STATUS_DONE;
    } else if (Bytes[5] == TOLVA_FW_TOKEN_RELEASE && held) {
        // Only a held token goes back.
        status = TOLVA_FW_STATUS_DONE;
    }
    if (status == TOLVA_FW_STATUS_DONE) {
        Store.Set(SimFwPhyTokenHeld, Bytes[5] == TOLVA_FW_TOKEN_REQUEST ? 1 : 0);
    }
    Answer(Bytes, TOLVA_FW_TOKEN_LENGTH, status);
}

void PhyActivity(SimFwPhyStore& Store, const SimFwPhyInputs& In, std::span<uint8_t, TOLVA_HI_RAM_BYTES> Bytes)
{
    Store.Set(SimFwPhyActivities, Store.Get(SimFwPhyActivities) + 1);
    Activity activity{Store, In, {}, {}};
    for (uint32_t word = 0; word < 4; word++) {
        const uint8_t* at = &Bytes[TOLVA_FW_PHY_ACTIVITY_DATA + 4 * word];
        activity.Data[word] = uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
    }
    const uint16_t number = static_cast<uint16_t>(Bytes[6] | Bytes[7] << 8);
    uint8_t status = TOLVA_FW_STATUS_REFUSED;
    for (const ActivityHandler& handler : Activities) {
        if (handler.Number == number) {
            handler.Answer(activity);
            status = TOLVA_FW_STATUS_DONE;
        }
    }
    for (uint32_t i = TOLVA_HI_HEADER; i < TOLVA_HI_HEADER + TOLVA_FW_PHY_ACTIVITY_LENGTH; i++) {
        Bytes[i] = 0;
    }
    for (uint32_t word = 0; word < 4; word++) {
        for (uint32_t i = 0; i < 4; i++) {
            Bytes[TOLVA_FW_PHY_ACTIVITY_REPLY + 4 * word + i] = static_cast<uint8_t>(activity.Reply[word] >> (24 - 8 * i));
        }
    }
    Answer(Bytes, TOLVA_FW_PHY_ACTIVITY_LENGTH, status);
}

}  // namespace

bool SimFwPhyCommand(SimFwPhyStore& Store, const SimFwPhyInputs& In, std::span<uint8_t, TOLVA_HI_RAM_BYTES> Bytes)
{
    const uint8_t code = Bytes[0];
    const uint8_t needed = code == TOLVA_FW_TOKEN          ? TOLVA_FW_TOKEN_LENGTH
                           : code == TOLVA_FW_PHY_ACTIVITY ? TOLVA_FW_PHY_ACTIVITY_LENGTH
                                                           : 0;
    if (needed == 0) {
        return false;
    }
    if (!ChecksumGood(Bytes)) {
        Answer(Bytes, 0, TOLVA_HI_STATUS_BAD_CHECKSUM);
    } else if (Bytes[1] < needed) {
        Answer(Bytes, 0, TOLVA_HI_STATUS_BAD_LENGTH);
    } else if (code == TOLVA_FW_TOKEN) {
        Token(Store, In, Bytes);
    } else {
        PhyActivity(Store, In, Bytes);
    }
    return true;
}

namespace {

constexpr std::string_view TokenBusyCounter = "faults.penkoem_token_busy";
constexpr std::string_view CommandCounter = "tolva.fw_phy.commands";

class DeviceWords final : public SimFwPhyStore {
public:
    explicit DeviceWords(SimDeviceVisit& V) : V_(V) {}
    uint32_t Get(uint32_t Key) const override { return V_.Get(TolvaFwPhyDeviceWords + Key); }
    void Set(uint32_t Key, uint32_t Value) override { V_.Set(TolvaFwPhyDeviceWords + Key, Value); }

private:
    SimDeviceVisit& V_;
};

}  // namespace

bool TolvaFwPhyHostInterfaceCommand(SimDeviceVisit& V, std::span<uint8_t, TOLVA_HI_RAM_BYTES> Bytes)
{
    if (Bytes[0] != TOLVA_FW_TOKEN && Bytes[0] != TOLVA_FW_PHY_ACTIVITY) {
        return false;
    }
    V.Session.Count(CommandCounter);
    SimFwPhyInputs in;
    in.LinkUp = V.Function.LinkUp;
    in.OverTemperature = V.Function.Tolva.OverTemperature;
    in.TokenBusy = Bytes[0] == TOLVA_FW_TOKEN && Bytes[5] == TOLVA_FW_TOKEN_REQUEST &&
                   V.Session.TakeFault(V.Session.Host.Faults.PenkoEmTokenBusy, TokenBusyCounter);
    DeviceWords words(V);
    return SimFwPhyCommand(words, in, Bytes);
}

}  // namespace sim
