// PenkoEM_a: the variant's set-up, the PHY token and the synchronisation that takes it,
// PHY registers under the token and by clause-22 MDIO, the firmware-managed PHY of the
// 1 Gb/s copper boards, and flow control on backplane, fiber and SGMII links.
#include "adapters/module3/tolva_penkoem_a.h"

#include <array>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_fc.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_pemra.h"
#include "adapters/module3/tolva_penkoem.h"
#include "adapters/module3/tolva_phy.h"

namespace {

// The token command: code, length, reply status, checksum placeholder, port, request.
constexpr uint8_t TOKEN_COMMAND = 0x0A;
constexpr uint32_t TOKEN_BYTES = 8;
constexpr uint8_t TOKEN_REQUEST = 0;
constexpr uint8_t TOKEN_RELEASE = 1;
constexpr uint8_t REPLY_DONE = 1;
constexpr uint8_t REPLY_TOKEN_BUSY = 0x80;
constexpr uint8_t CHECKSUM_PLACEHOLDER = 0xFF;
constexpr uint32_t TOKEN_TRIES = 999;

// The PHY activity command: header, port, activity (little endian) and four big-endian
// words; its reply carries four big-endian words from byte 4.
constexpr uint8_t ACTIVITY_COMMAND = 0x05;
// The length counts the bytes after the four-byte header: 24 - 4 = 20 = 0x14. The token command
// follows the same rule with its 2, for port and request, although its buffer is padded to 8
// bytes.
constexpr uint8_t ACTIVITY_LENGTH = 0x14;
constexpr uint32_t ACTIVITY_BYTES = 24;
constexpr uint32_t ACTIVITY_DATA = 8;
// Reply words start right after the header, four bytes earlier than in the command, so in the
// shared buffer they lie over the port and activity bytes.
constexpr uint32_t ACTIVITY_REPLY_DATA = 4;
constexpr uint32_t ACTIVITY_TRIES = 50;

// Words of the activities.
constexpr uint32_t FW_PHY_INFO_SPEED_MASK = 0xFFF;
constexpr uint32_t FW_PHY_INFO_ID_HI_MASK = 0xFFFF0000;
constexpr uint32_t FW_PHY_INFO_ID_LO_MASK = 0xFFF0;
constexpr uint32_t FW_PHY_INFO_REV_MASK = 0xF;
constexpr uint32_t FW_PHY_ACT_LINK_PAUSE_TX = 0x10000;
constexpr uint32_t FW_PHY_ACT_LINK_PAUSE_RX = 0x20000;
constexpr uint32_t FW_PHY_ACT_LINK_PAUSE_RXTX = 0x30000;
constexpr uint32_t FW_PHY_ACT_LINK_AN_LINK = 0x480000;  // bits 19 and 22
constexpr uint32_t FW_PHY_ACT_LINK_EEE = 0x100000;
constexpr uint32_t FW_PHY_ACT_SETUP_LINK_RSP_DOWN = 1;
constexpr uint32_t FW_PHY_ACT_LINK_DOWN = 1;
constexpr uint32_t FW_PHY_LINK_FC_LOCAL_SYM = 0x200000;
constexpr uint32_t FW_PHY_LINK_FC_LOCAL_ASYM = 0x100000;
constexpr uint32_t FW_PHY_LINK_AN_COMPLETE = 1u << 24;
constexpr uint32_t FW_PHY_LINK_OVERTEMP = 1u << 25;
constexpr uint32_t FW_PHY_LINK_FC_PARTNER_SYM = 0x20000000;
constexpr uint32_t FW_PHY_LINK_FC_PARTNER_ASYM = 0x10000000;
constexpr uint32_t EEE_100M_1G = TOLVA_LINK_SPEED_100_FULL | TOLVA_LINK_SPEED_1GB_FULL;

// The firmware's speed bits and the link speeds they stand for.
struct SPEED_PAIR {
    uint32_t Firmware;
    uint32_t Link;
};
// Read in both directions: identification turns firmware bits into link speeds, link set-up turns
// advertised speeds into firmware bits. A speed without a row here is silently dropped either way.
constexpr SPEED_PAIR FW_SPEEDS[] = {
    {0x01, TOLVA_LINK_SPEED_10_FULL},   {0x02, TOLVA_LINK_SPEED_100_FULL}, {0x04, TOLVA_LINK_SPEED_1GB_FULL},
    {0x08, TOLVA_LINK_SPEED_2_5GB_FULL}, {0x10, TOLVA_LINK_SPEED_5GB_FULL}, {0x20, TOLVA_LINK_SPEED_10GB_FULL},
};

// Clause-22 MDIO: command register (bit 30 busy) and data register (read data in 16-31).
constexpr uint32_t REG_MSCA = 0x0425C;
constexpr uint32_t REG_MSRWD = 0x04260;
constexpr uint32_t MSCA_BUSY = 1u << 30;
// Both operation words already contain bit 30, the busy bit, so writing the command register also
// starts the cycle.
constexpr uint32_t MSCA_C22_READ = 0x58000000;
constexpr uint32_t MSCA_C22_WRITE = 0x54000000;
constexpr uint32_t MSCA_REGISTER_SHIFT = 16;
constexpr uint32_t MSCA_PHY_SHIFT = 21;
// 100 polls of 10 us give a cycle about 1 ms before it counts as failed.
constexpr uint32_t MDIO_POLLS = 100;
constexpr uint32_t MDIO_POLL_US = 10;

// Side-band registers of the internal PHY (port 1 at +0x4000): autonegotiation status
// (bit 28 complete), our and the partner's pages with their pause bits.
constexpr uint32_t SB_PORT_STRIDE = 0x4000;
constexpr uint32_t SB_AN_STATUS = 0x4200;
constexpr uint32_t SB_AN_STATUS_COMPLETE = 1u << 28;
constexpr uint32_t SB_AN_PAGE = 0x422C;
constexpr uint32_t SB_AN_PAGE_PAUSE = 1u << 28;
constexpr uint32_t SB_AN_PAGE_ASM_PAUSE = 1u << 29;
constexpr uint32_t SB_AN_PARTNER_PAGE = 0x436C;
constexpr uint32_t SB_PARTNER_PAUSE = 0x400;
constexpr uint32_t SB_PARTNER_ASM_PAUSE = 0x800;

// Boards whose PHY is driven through firmware activities. The set-up uses this to replace the flow
// control and EEE functions chosen by media type.
bool IsFwPhyBoard(const tolva_hw* hw) { return hw->device_id == 0x15E4 || hw->device_id == 0x15E5; }
uint32_t PortPhyMask(const tolva_hw* hw) { return hw->bus.lan_id == 1 ? TOLVA_GSSR_PHY1 : TOLVA_GSSR_PHY0; }
// Port 0 uses the register as it stands; on port 1 the autonegotiation status at 0x4200 becomes
// 0x8200.
uint32_t Sideband(const tolva_hw* hw, uint32_t Register) { return Register + hw->bus.lan_id * SB_PORT_STRIDE; }

// Returns either the failure of the host command or the firmware's reply byte. Callers tell them
// apart by sign: the byte lies in 0..255, so even the busy reply 0x80 arrives as 128 and not as a
// negative number.
int32_t SendToken(tolva_hw* hw, uint8_t Request, const char* Function)
{
    std::array<uint8_t, TOKEN_BYTES> command = {TOKEN_COMMAND, 2, 0, CHECKSUM_PLACEHOLDER, hw->bus.lan_id, Request};
    const int32_t status =
        tolva_host_interface_command(hw, command.data(), TOKEN_BYTES, TOLVA_HI_COMMAND_TIMEOUT, true);
    if (status != TOLVA_SUCCESS) {
        // Only a failed request is logged here; a failed release is passed back without a message.
        if (Request == TOKEN_REQUEST) {
            TOLVA_DEBUG("%s: Issuing host interface command failed with Status = %d\n", Function, status);
        }
        return status;
    }
    // The command buffer is also the reply buffer, and byte 2, sent as 0, comes back as the reply
    // status.
    return command[2];
}

// The strict IEEE mode has no receive-only pause.
bool RxPauseRefused(tolva_hw* hw, const char* Function)
{
    // Checked before any register or firmware access, so a refused mode leaves the link settings
    // as they were.
    if (hw->fc.strict_ieee != 0 && hw->fc.requested_mode == tolva_fc_rx_pause) {
        TOLVA_DEBUG("%s: tolva_fc_rx_pause not valid in strict IEEE mode\n\n", Function);
        return true;
    }
    return false;
}

// Flow control as requested, when nothing was negotiated.
void FcFallback(tolva_hw* hw)
{
    // Clearing the flag matters as much as the mode: it records that current_mode is merely what
    // was asked for and not agreed with the partner.
    hw->fc.fc_was_autonegged = 0;
    hw->fc.current_mode = hw->fc.requested_mode;
}

// Ours and Partner may be the same word, as on SGMII, because the four masks pick out the pause
// bits of each side separately. On failure the requested mode takes effect.
void FcNegotiated(tolva_hw* hw, uint32_t Ours, uint32_t Partner, uint32_t Sym, uint32_t Asym, uint32_t PartnerSym,
                  uint32_t PartnerAsym)
{
    if (tolva_negotiate_fc(hw, Ours, Partner, Sym, Asym, PartnerSym, PartnerAsym) != TOLVA_SUCCESS) {
        FcFallback(hw);
        return;
    }
    hw->fc.fc_was_autonegged = 1;
}

// The negotiation needs it enabled and the link up.
bool FcAutonegPossible(tolva_hw* hw, const char* Function)
{
    // Tested first because it needs no link access. tolva_setup_fc_Penkoem sets this flag for
    // several devices, which makes the callers here fall back to the requested mode.
    if (hw->fc.disable_fc_autoneg != 0) {
        TOLVA_DEBUG("%s: Flow control autoneg is disabled\n", Function);
        return false;
    }
    uint32_t speed = 0;
    bool up = false;
    // The speed is fetched only because the call delivers it. A failed check counts as a link that
    // is down.
    if (tolva_check_link(hw, &speed, &up, false) != TOLVA_SUCCESS || !up) {
        TOLVA_DEBUG("%s: The link is down\n", Function);
        return false;
    }
    return true;
}

}  // namespace

int32_t tolva_init_ops_PenkoEM_a(tolva_hw* hw)
{
    TOLVA_TRACE();
    // Runs first so that the assignments below replace whatever it installed. Its status is kept
    // and returned at the end, while the variant's functions are installed even when it reports a
    // failure.
    const int32_t status = tolva_init_ops_PenkoEM(hw);
    tolva_mac_operations& mac = hw->mac.ops;
    mac.read_cyvra_sb_reg = tolva_read_cyvra_sb_reg_penko;
    mac.write_cyvra_sb_reg = tolva_write_cyvra_sb_reg_penko;
    mac.acquire_swfw_sync = tolva_acquire_swfw_sync_Penkoa;
    mac.release_swfw_sync = tolva_release_swfw_sync_Penkoa;
    switch (tolva_get_media_type(hw)) {
    case tolva_media_type_fiber:
        // Fiber has no pause set-up of its own, and its fc_autoneg simply adopts the requested
        // mode.
        mac.setup_fc = nullptr;
        mac.fc_autoneg = tolva_fc_autoneg_fiber_penkoem_a;
        break;
    case tolva_media_type_backplane:
        mac.fc_autoneg = tolva_fc_autoneg_backplane_penkoem_a;
        mac.setup_fc = tolva_setup_fc_backplane_penkoem_a;
        break;
    default:
        break;
    }
    // Has to follow the media switch: on these boards the firmware functions must win over those
    // the media type selected.
    if (IsFwPhyBoard(hw)) {
        mac.fc_autoneg = tolva_fc_autoneg_sgmii_penkoem_a;
        mac.setup_fc = tolva_setup_fc_fw;
        mac.setup_eee = tolva_setup_eee_fw;
        hw->phy.eee_speeds_supported = EEE_100M_1G;
        // With a non-zero value from the start EEE counts as enabled, so tolva_setup_fw_link asks
        // for it until tolva_setup_eee_fw clears the field.
        hw->phy.eee_speeds_advertised = EEE_100M_1G;
    }
    return status;
}

// ---- PHY token and synchronisation ----

int32_t tolva_get_phy_token(tolva_hw* hw)
{
    // Sorts the outcome into four cases: host command failure, token granted, token held
    // elsewhere, and an unknown reply. Only the third becomes TOLVA_ERR_TOKEN_RETRY, the one
    // status on which tolva_acquire_swfw_sync_Penkoa tries again.
    const int32_t reply = SendToken(hw, TOKEN_REQUEST, __func__);
    if (reply < 0) {
        return reply;
    }
    if (reply == REPLY_DONE) {
        return TOLVA_SUCCESS;
    }
    if (reply == REPLY_TOKEN_BUSY) {
        TOLVA_DEBUG("%s: Returning  TOLVA_ERR_TOKEN_RETRY\n", __func__);
        return TOLVA_ERR_TOKEN_RETRY;
    }
    TOLVA_DEBUG("%s: Host interface command returned 0x%08x , returning TOLVA_ERR_FW_RESP_INVALID\n", __func__,
                static_cast<uint32_t>(reply));
    return TOLVA_ERR_FW_RESP_INVALID;
}

int32_t tolva_put_phy_token(tolva_hw* hw)
{
    const int32_t reply = SendToken(hw, TOKEN_RELEASE, __func__);
    if (reply < 0) {
        return reply;
    }
    // A release has no retry case, so every reply other than done, the busy value included, is
    // reported as invalid.
    if (reply != REPLY_DONE) {
        TOLVA_DEBUG("%s: Put PHY Token host interface command failed", __func__);
        return TOLVA_ERR_FW_RESP_INVALID;
    }
    return TOLVA_SUCCESS;
}

// Takes the semaphore resources first and the firmware token second. On success the caller holds
// everything in Mask and must release with the same Mask; on failure it holds nothing.
int32_t tolva_acquire_swfw_sync_Penkoa(tolva_hw* hw, uint32_t Mask)
{
    TOLVA_TRACE();
    // The token is no semaphore bit, so it is stripped before the Pemra functions see the mask. A
    // mask with the token alone gives 0 here and skips the semaphore altogether.
    const uint32_t resources = Mask & ~TOLVA_GSSR_TOKEN;
    if (resources != 0) {
        const int32_t status = tolva_acquire_swfw_sync_Pemra(hw, resources);
        if (status != TOLVA_SUCCESS) {
            TOLVA_DEBUG("%s: Could not acquire SWFW semaphore, Status = %d\n", __func__, status);
            return status;
        }
    }
    if ((Mask & TOLVA_GSSR_TOKEN) == 0) {
        return TOLVA_SUCCESS;
    }
    for (uint32_t attempt = 0; attempt < TOKEN_TRIES; attempt++) {
        const int32_t status = tolva_get_phy_token(hw);
        if (status == TOLVA_SUCCESS) {
            return TOLVA_SUCCESS;
        }
        // Any status but the retry one ends the loop at once, after giving back the resources
        // taken above.
        if (status != TOLVA_ERR_TOKEN_RETRY) {
            TOLVA_DEBUG("%s: Retry acquiring the PHY token failed, Status = %d\n", __func__, status);
            if (resources != 0) {
                tolva_release_swfw_sync_Pemra(hw, resources);
            }
            return status;
        }
        TOLVA_DEBUG("%s: Could not acquire PHY token, Status = %d\n", __func__, status);
    }
    if (resources != 0) {
        tolva_release_swfw_sync_Pemra(hw, resources);
    }
    TOLVA_DEBUG("%s: Semaphore acquisition retries failed!: PHY ID = 0x%08X\n", __func__, hw->phy.id);
    return TOLVA_ERR_TOKEN_RETRY;
}

void tolva_release_swfw_sync_Penkoa(tolva_hw* hw, uint32_t Mask)
{
    TOLVA_TRACE();
    // The token is returned before the resources, the reverse of the order in which they were
    // taken. The result of the return is dropped, as this function has no way to report it.
    if ((Mask & TOLVA_GSSR_TOKEN) != 0) {
        tolva_put_phy_token(hw);
    }
    // The register holds only the resource bits; the token went back through the firmware.
    const uint32_t resources = Mask & ~TOLVA_GSSR_TOKEN;
    if (resources != 0) {
        tolva_release_swfw_sync_Pemra(hw, resources);
    }
}

// ---- PHY registers ----

namespace {

// One access under the port's PHY resource and the PHY token.
template <typename Access>
int32_t UnderToken(tolva_hw* hw, Access Run)
{
    // phy_semaphore_mask must already name this port's PHY; for the firmware PHY
    // tolva_identify_fw_phy_penkoem_a sets it. With a mask of 0 only the token would guard the
    // access.
    const uint32_t mask = hw->phy.phy_semaphore_mask | TOLVA_GSSR_TOKEN;
    // The exact cause is replaced by one code, so callers see TOLVA_ERR_SWFW_SYNC for a busy token
    // and for a failed host command alike.
    if (tolva_acquire_swfw_semaphore(hw, mask) != TOLVA_SUCCESS) {
        return TOLVA_ERR_SWFW_SYNC;
    }
    const int32_t status = Run();
    tolva_release_swfw_semaphore(hw, mask);
    return status;
}

}  // namespace

int32_t tolva_read_phy_reg_penkoa(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint16_t* Value)
{
    TOLVA_TRACE();
    return UnderToken(hw, [&] {
        // Looked up inside the locked section, and a missing function yields a status instead of
        // an early exit, so the release after Run still happens.
        const auto read = hw->phy.ops.read_reg_mdi;
        return read != nullptr ? read(hw, Register, DeviceType, Value) : TOLVA_NOT_IMPLEMENTED;
    });
}

int32_t tolva_write_phy_reg_penkoa(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint16_t Value)
{
    TOLVA_TRACE();
    return UnderToken(hw, [&] {
        const auto write = hw->phy.ops.write_reg_mdi;
        return write != nullptr ? write(hw, Register, DeviceType, Value) : TOLVA_NOT_IMPLEMENTED;
    });
}

namespace {

// Runs one clause-22 cycle: false when the busy bit never cleared.
bool RunMdioCycle(tolva_hw* hw, uint32_t Register, uint32_t Operation)
{
    // Reading register 2 of the PHY at address 1 gives 0x00020000 | 0x00200000 | 0x58000000 =
    // 0x58220000.
    const uint32_t command = (Register << MSCA_REGISTER_SHIFT) | (hw->phy.addr << MSCA_PHY_SHIFT) | Operation;
    tolva_write_reg(hw, REG_MSCA, command);
    for (uint32_t poll = 0; poll < MDIO_POLLS; poll++) {
        // The wait precedes the first look, so even a fast cycle costs one 10 us step.
        tolva_usec_delay(MDIO_POLL_US);
        if ((tolva_read_reg(hw, REG_MSCA) & MSCA_BUSY) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The device type is ignored because clause 22 has no such field. The caller's value is written
// only when the cycle completed.
int32_t tolva_read_phy_reg_mdi_22(tolva_hw* hw, uint32_t Register, uint32_t, uint16_t* Value)
{
    if (!RunMdioCycle(hw, Register, MSCA_C22_READ)) {
        TOLVA_DEBUG("%s: PHY read command did not complete.\n\n", __func__);
        return TOLVA_ERR_PHY;
    }
    *Value = static_cast<uint16_t>(tolva_read_reg(hw, REG_MSRWD) >> 16);
    return TOLVA_SUCCESS;
}

int32_t tolva_write_phy_reg_mdi_22(tolva_hw* hw, uint32_t Register, uint32_t, uint16_t Value)
{
    // The data must be in place before the command is written, since that write starts the cycle.
    tolva_write_reg(hw, REG_MSRWD, Value);
    if (!RunMdioCycle(hw, Register, MSCA_C22_WRITE)) {
        TOLVA_DEBUG("%s: PHY write cmd didn't complete\n\n", __func__);
        return TOLVA_ERR_PHY;
    }
    return TOLVA_SUCCESS;
}

// ---- the firmware-managed PHY ----

int32_t tolva_fw_phy_activity(tolva_hw* hw, uint16_t Activity, uint32_t* Data)
{
    // Data holds TOLVA_FW_PHY_ACT_DATA_COUNT words and serves both ways: the arguments go out and,
    // on success only, the reply replaces them. A failed host command ends the loop, while a reply
    // other than done is tried again, up to 50 times.
    for (uint32_t attempt = 0; attempt < ACTIVITY_TRIES; attempt++) {
        // Built anew for each try, because the reply of the previous one has overwritten the
        // buffer. Data is still untouched then, so every try sends the same request.
        std::array<uint8_t, ACTIVITY_BYTES> command = {ACTIVITY_COMMAND, ACTIVITY_LENGTH, 0, CHECKSUM_PLACEHOLDER,
                                                       hw->bus.lan_id,   0,
                                                       static_cast<uint8_t>(Activity),
                                                       static_cast<uint8_t>(Activity >> 8)};
        for (uint32_t word = 0; word < TOLVA_FW_PHY_ACT_DATA_COUNT; word++) {
            for (uint32_t i = 0; i < 4; i++) {
                // Most significant byte first: the word 0x005B0006 goes out as 00 5B 00 06.
                command[ACTIVITY_DATA + 4 * word + i] = static_cast<uint8_t>(Data[word] >> (24 - 8 * i));
            }
        }
        const int32_t status =
            tolva_host_interface_command(hw, command.data(), ACTIVITY_BYTES, TOLVA_HI_COMMAND_TIMEOUT, true);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        if (command[2] == REPLY_DONE) {
            for (uint32_t word = 0; word < TOLVA_FW_PHY_ACT_DATA_COUNT; word++) {
                const uint8_t* at = &command[ACTIVITY_REPLY_DATA + 4 * word];
                Data[word] = uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
            }
            return TOLVA_SUCCESS;
        }
        tolva_usec_delay(20);
    }
    return TOLVA_ERR_HOST_INTERFACE_COMMAND;
}

namespace {

int32_t RunActivity(tolva_hw* hw, uint16_t Activity, uint32_t Word0 = 0, uint32_t* Reply0 = nullptr)
{
    uint32_t data[TOLVA_FW_PHY_ACT_DATA_COUNT] = {Word0};
    const int32_t status = tolva_fw_phy_activity(hw, Activity, data);
    // After a failure this hands back Word0, as the data is replaced only on success. The caller
    // therefore has to check the status before using the reply.
    if (Reply0 != nullptr) {
        *Reply0 = data[0];
    }
    return status;
}

// When this holds, link set-up and reset return success without having done anything, so their
// success does not prove that the PHY was touched.
bool PhyResetsRefused(tolva_hw* hw) { return hw->phy.reset_disable != 0 || tolva_check_reset_blocked(hw); }

}  // namespace

int32_t tolva_identify_fw_phy_penkoem_a(tolva_hw* hw)
{
    // Type and semaphore mask are set before the firmware is asked, so they stay in place even if
    // the query fails.
    hw->phy.type = tolva_phy_fw;
    hw->phy.phy_semaphore_mask = PortPhyMask(hw);
    uint32_t data[TOLVA_FW_PHY_ACT_DATA_COUNT] = {};
    const int32_t status = tolva_fw_phy_activity(hw, TOLVA_FW_PHY_ACT_GET_PHY_INFO, data);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // Rebuilt from zero, so a repeated identification does not keep stale speeds.
    hw->phy.speeds_supported = 0;
    for (const SPEED_PAIR& pair : FW_SPEEDS) {
        if ((data[0] & FW_PHY_INFO_SPEED_MASK & pair.Firmware) != 0) {
            hw->phy.speeds_supported |= pair.Link;
        }
    }
    // An advertisement chosen earlier survives; only an empty one is filled with everything
    // supported.
    if (hw->phy.autoneg_advertised == 0) {
        hw->phy.autoneg_advertised = hw->phy.speeds_supported;
    }
    hw->phy.revision = data[1] & FW_PHY_INFO_REV_MASK;
    // The upper half comes from word 0, whose low 12 bits carry the speeds, and the lower half
    // from word 1, whose low 4 bits are the revision.
    hw->phy.id = (data[0] & FW_PHY_INFO_ID_HI_MASK) | (data[1] & FW_PHY_INFO_ID_LO_MASK);
    // With the revision bits masked out, an all-ones answer shows up as 0xFFFFFFF0 and not
    // 0xFFFFFFFF.
    if (hw->phy.id == 0 || hw->phy.id == (FW_PHY_INFO_ID_HI_MASK | FW_PHY_INFO_ID_LO_MASK)) {
        return TOLVA_ERR_PHY_ADDR_INVALID;
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_setup_fw_link(tolva_hw* hw)
{
    if (PhyResetsRefused(hw)) {
        return TOLVA_SUCCESS;
    }
    if (RxPauseRefused(hw, __func__)) {
        return TOLVA_ERR_INVALID_LINK_SETTINGS;
    }
    // Pause, speeds, autonegotiation and EEE share one word. Full pause with 100 Mb/s and 1 Gb/s
    // advertised and EEE on gives 0x30000 | 0x06 | 0x480000 | 0x100000 = 0x5B0006.
    uint32_t word = 0;
    switch (hw->fc.requested_mode) {
    case tolva_fc_tx_pause: word = FW_PHY_ACT_LINK_PAUSE_TX; break;
    case tolva_fc_full: word = FW_PHY_ACT_LINK_PAUSE_RXTX; break;
    case tolva_fc_rx_pause: word = FW_PHY_ACT_LINK_PAUSE_RX; break;
    // No pause bits for tolva_fc_none, nor for tolva_fc_default, which is why tolva_setup_fc_fw
    // turns the default into full beforehand.
    default: break;
    }
    for (const SPEED_PAIR& pair : FW_SPEEDS) {
        if ((hw->phy.autoneg_advertised & pair.Link) != 0) {
            word |= pair.Firmware;
        }
    }
    word |= FW_PHY_ACT_LINK_AN_LINK;
    if (hw->phy.eee_speeds_advertised != 0) {
        word |= FW_PHY_ACT_LINK_EEE;
    }
    uint32_t reply = 0;
    const int32_t status = RunActivity(hw, TOLVA_FW_PHY_ACT_SETUP_LINK, word, &reply);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // The activity itself succeeded here; the firmware uses its first reply word to say that it
    // keeps the link down.
    return reply == FW_PHY_ACT_SETUP_LINK_RSP_DOWN ? TOLVA_ERR_OVERTEMP : TOLVA_SUCCESS;
}

int32_t tolva_setup_fc_fw(tolva_hw* hw)
{
    if (hw->fc.requested_mode == tolva_fc_default) {
        hw->fc.requested_mode = tolva_fc_full;
    }
    return tolva_setup_fw_link(hw);
}

int32_t tolva_reset_phy_fw(tolva_hw* hw)
{
    if (PhyResetsRefused(hw)) {
        return TOLVA_SUCCESS;
    }
    // Reset, initialisation and link set-up depend on each other in this order, and the first
    // failure stops the sequence. The link step comes last to send the speeds, pause and EEE
    // settings again.
    int32_t status = RunActivity(hw, TOLVA_FW_PHY_ACT_PHY_SW_RESET);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    status = RunActivity(hw, TOLVA_FW_PHY_ACT_INIT_PHY);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    return tolva_setup_fw_link(hw);
}

void tolva_set_phy_link_down_fw(tolva_hw* hw) { RunActivity(hw, TOLVA_FW_PHY_ACT_FORCE_LINK_DOWN, FW_PHY_ACT_LINK_DOWN); }

int32_t tolva_check_overtemp_fw(tolva_hw* hw)
{
    uint32_t link = 0;
    const int32_t status = RunActivity(hw, TOLVA_FW_PHY_ACT_GET_LINK_INFO, 0, &link);
    // Covers two outcomes: a failed query returns its error, and a successful one without the
    // temperature bit returns success.
    if (status != TOLVA_SUCCESS || (link & FW_PHY_LINK_OVERTEMP) == 0) {
        return status;
    }
    // The overtemperature error is returned whether or not forcing the link down worked.
    tolva_set_phy_link_down_fw(hw);
    return TOLVA_ERR_OVERTEMP;
}

int32_t tolva_setup_eee_fw(tolva_hw* hw, bool Enable)
{
    // EEE counts as on when any speed is advertised, so a request for the present state returns
    // without disturbing the link.
    if ((hw->phy.eee_speeds_advertised != 0) == Enable) {
        return TOLVA_SUCCESS;
    }
    // Must be stored before the link is set up, because tolva_setup_fw_link derives its EEE bit
    // from this field.
    hw->phy.eee_speeds_advertised = Enable ? hw->phy.eee_speeds_supported : 0;
    return tolva_setup_phy_link(hw);
}

// ---- flow control ----

int32_t tolva_setup_fc_Penkoem(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (RxPauseRefused(hw, __func__)) {
        return TOLVA_ERR_INVALID_LINK_SETTINGS;
    }
    tolva_fc_info& fc = hw->fc;
    bool pause = false;
    bool asym = false;
    if (fc.requested_mode == tolva_fc_default) {
        fc.requested_mode = tolva_fc_full;
        // Full mode advertises both bits, which is what the last branch would compute for it too.
        pause = asym = true;
    } else if (fc.requested_mode > tolva_fc_full) {
        TOLVA_DEBUG("%s: Flow control param set incorrectly\n\n", __func__);
        return TOLVA_ERR_CONFIG;
    } else {
        // Receive-only sets both bits just as full does, transmit-only sets asym alone, and none
        // clears both. The partner thus cannot tell receive-only from full by these bits.
        pause = fc.requested_mode == tolva_fc_rx_pause || fc.requested_mode == tolva_fc_full;
        asym = fc.requested_mode != tolva_fc_none;
    }
    switch (hw->device_id) {
    case 0x15B0:
        // There is no page to write for this device; switching the negotiation off makes the
        // requested mode apply directly.
        fc.disable_fc_autoneg = 1;
        return TOLVA_SUCCESS;
    case 0x15AB:
    case 0x15C2:
    case 0x15C3: {
        uint32_t page = 0;
        const int32_t status = tolva_read_cyvra_sb_reg(hw, Sideband(hw, SB_AN_PAGE), 0, &page);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        // Both bits are cleared first so that none survives from an earlier request; the rest of
        // the page is written back unchanged.
        page &= ~(SB_AN_PAGE_PAUSE | SB_AN_PAGE_ASM_PAUSE);
        page |= (pause ? SB_AN_PAGE_PAUSE : 0) | (asym ? SB_AN_PAGE_ASM_PAUSE : 0);
        const int32_t written = tolva_write_cyvra_sb_reg(hw, Sideband(hw, SB_AN_PAGE), 0, page);
        // Set even if the write failed. From then on FcAutonegPossible refuses, and the
        // negotiation functions here use the requested mode.
        fc.disable_fc_autoneg = 1;
        return written;
    }
    default:
        return TOLVA_SUCCESS;
    }
}

int32_t tolva_setup_fc_backplane_penkoem_a(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (RxPauseRefused(hw, __func__)) {
        return TOLVA_ERR_INVALID_LINK_SETTINGS;
    }
    tolva_fc_info& fc = hw->fc;
    if (fc.requested_mode == tolva_fc_default) {
        fc.requested_mode = tolva_fc_full;
    }
    uint32_t page = 0;
    const int32_t status = tolva_read_cyvra_sb_reg(hw, Sideband(hw, SB_AN_PAGE), 0, &page);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Auto-Negotiation did not complete\n", __func__);
        return status;
    }
    // Unlike tolva_setup_fc_Penkoem this leaves disable_fc_autoneg alone, so
    // tolva_fc_autoneg_backplane_penkoem_a can later compare the pages.
    switch (fc.requested_mode) {
    case tolva_fc_none: page &= ~(SB_AN_PAGE_PAUSE | SB_AN_PAGE_ASM_PAUSE); break;
    case tolva_fc_rx_pause:
    case tolva_fc_full: page |= SB_AN_PAGE_PAUSE | SB_AN_PAGE_ASM_PAUSE; break;
    case tolva_fc_tx_pause: page = (page & ~SB_AN_PAGE_PAUSE) | SB_AN_PAGE_ASM_PAUSE; break;
    default: TOLVA_DEBUG("%s: Flow control param set incorrectly\n\n", __func__); return TOLVA_ERR_CONFIG;
    }
    tolva_write_cyvra_sb_reg(hw, Sideband(hw, SB_AN_PAGE), 0, page);
    // The partner learns of the changed pause bits only through a new negotiation, so the restart
    // has to follow the write.
    return tolva_restart_an_internal_phy_penkoem(hw);
}

void tolva_fc_autoneg_fiber_penkoem_a(tolva_hw* hw) { FcFallback(hw); }

void tolva_fc_autoneg_backplane_penkoem_a(tolva_hw* hw)
{
    if (!FcAutonegPossible(hw, __func__)) {
        FcFallback(hw);
        return;
    }
    uint32_t state = 0;
    uint32_t ours = 0;
    uint32_t partner = 0;
    // The order counts: the pages are read only once the status shows a completed negotiation. A
    // failed read at any step is treated like an incomplete one.
    if (tolva_read_cyvra_sb_reg(hw, Sideband(hw, SB_AN_STATUS), 0, &state) != TOLVA_SUCCESS ||
        (state & SB_AN_STATUS_COMPLETE) == 0 ||
        tolva_read_cyvra_sb_reg(hw, Sideband(hw, SB_AN_PAGE), 0, &ours) != TOLVA_SUCCESS ||
        tolva_read_cyvra_sb_reg(hw, Sideband(hw, SB_AN_PARTNER_PAGE), 0, &partner) != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Auto-Negotiation did not complete\n", __func__);
        FcFallback(hw);
        return;
    }
    FcNegotiated(hw, ours, partner, SB_AN_PAGE_PAUSE, SB_AN_PAGE_ASM_PAUSE, SB_PARTNER_PAUSE, SB_PARTNER_ASM_PAUSE);
}

void tolva_fc_autoneg_sgmii_penkoem_a(tolva_hw* hw)
{
    if (!FcAutonegPossible(hw, __func__)) {
        FcFallback(hw);
        return;
    }
    uint32_t link = 0;
    if (RunActivity(hw, TOLVA_FW_PHY_ACT_GET_LINK_INFO, 0, &link) != TOLVA_SUCCESS ||
        (link & FW_PHY_LINK_AN_COMPLETE) == 0) {
        TOLVA_DEBUG("%s: Auto-Negotiation did not complete\n", __func__);
        FcFallback(hw);
        return;
    }
    // One word from the firmware carries both sides, so it is passed twice: bits 21 and 20 are
    // ours, bits 29 and 28 the partner's.
    FcNegotiated(hw, link, link, FW_PHY_LINK_FC_LOCAL_SYM, FW_PHY_LINK_FC_LOCAL_ASYM, FW_PHY_LINK_FC_PARTNER_SYM,
                 FW_PHY_LINK_FC_PARTNER_ASYM);
}
