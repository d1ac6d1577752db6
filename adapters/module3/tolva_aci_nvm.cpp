// The newest module-3 model's NVM command builders (0x0701-0x070C), the firmware-resource
// protocol (0x0008, 0x0009) by which the host owns the NVM, the minimum security
// revisions, sanitization and the checksum update of the Shadow RAM.
#include "adapters/module3/tolva_aci_nvm.h"

#include <cstring>

#include "adapters/module3/tolva_aci.h"
#include "adapters/module3/tolva_osdep.h"

namespace {

// Mask for failure and status messages; MASK_ENTRY marks the traces written on entering a
// function.
constexpr uint32_t MASK_SHARED = 0x40;
constexpr uint32_t MASK_ENTRY = 0x10000;
// A descriptor carries the offset in three bytes, 16 to 18. A larger value would lose its top byte
// and address another place in the flash, so the read and update builders refuse it before
// anything is sent.
constexpr uint32_t MAX_OFFSET = 0xFFFFFF;
// These flags are separate bits of parameter byte 19, so the final piece of a flash-only read
// sends 0x81.
constexpr uint8_t CMD_LAST = 0x01;
constexpr uint8_t CMD_FLASH_ONLY = 0x80;
constexpr uint32_t RES_POLL_MS = 10;
// With a delay of 1 ms before each retry, tolva_release_res keeps trying for at least about ten
// seconds.
constexpr uint32_t RELEASE_RETRIES = 10000;
// CHECKSUM_VERIFY and CHECKSUM_RECALC go into byte 16 of the same opcode and select what the
// checksum command does.
constexpr uint8_t CHECKSUM_VERIFY = 1;
constexpr uint8_t CHECKSUM_RECALC = 2;
// The record holds its validity bits in byte 2, the NVM revision in bytes 4 to 7 and the OROM
// revision in bytes 8 to 11.
constexpr uint32_t MINSREV_BYTES = 12;

// The descriptor is zeroed before the defaults go in. After tolva_aci_send_cmd the same descriptor
// holds the firmware's answer, which is why the builders read their results from the variable they
// sent.
tolva_aci_desc Command(uint16_t Opcode)
{
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, Opcode);
    return desc;
}

// Stores the low byte first whatever the byte order of the CPU: 0x1234 at byte 16 puts 0x34 in
// byte 16 and 0x12 in byte 17. Parameters begin at byte 16.
void Put16(tolva_aci_desc& Desc, uint32_t Byte, uint16_t Value)
{
    tolva_aci_byte(Desc, Byte) = static_cast<uint8_t>(Value);
    tolva_aci_byte(Desc, Byte + 1) = static_cast<uint8_t>(Value >> 8);
}
// The inverse of Put16, used on answers. The shift binds tighter than the OR, so only the second
// byte moves up by eight bits.
uint16_t Get16(tolva_aci_desc& Desc, uint32_t Byte)
{
    return static_cast<uint16_t>(tolva_aci_byte(Desc, Byte) | tolva_aci_byte(Desc, Byte + 1) << 8);
}

// The parameters 0x0701 and 0x0703 share: offset, command flags, module and length.
void PutNvmAccess(tolva_aci_desc& Desc, uint16_t Module, uint32_t Offset, uint16_t Length, uint8_t Flags)
{
    // The cast keeps the low 16 bits and the next line adds bits 16 to 23: offset 0x123456 becomes
    // the bytes 0x56, 0x34, 0x12. Callers have already checked the offset against MAX_OFFSET.
    Put16(Desc, 16, static_cast<uint16_t>(Offset));
    tolva_aci_byte(Desc, 18) = static_cast<uint8_t>(Offset >> 16);
    tolva_aci_byte(Desc, 19) = Flags;
    Put16(Desc, 20, Module);
    Put16(Desc, 22, Length);
}

}  // namespace

// Sends one read command for up to Length bytes and neither splits the range nor takes ownership
// of the NVM. tolva_read_flat_nvm does the splitting, and callers such as tolva_get_nvm_minsrevs
// put tolva_acquire_nvm and tolva_release_nvm around it.
int32_t tolva_aci_read_nvm(tolva_hw* hw, uint16_t ModuleTypeId, uint32_t Offset, uint16_t Length, void* Data,
                           bool LastCommand, bool ReadShadowRam)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Offset > MAX_OFFSET) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_NVM_READ);
    // Module 0 addresses the flat NVM, where the same offset can mean the Shadow RAM or the flash
    // itself. CMD_FLASH_ONLY selects the flash, so it is left out when the caller wants the Shadow
    // RAM, and for every other module.
    const uint8_t flags = static_cast<uint8_t>((LastCommand ? CMD_LAST : 0) |
                                               (ModuleTypeId == 0 && !ReadShadowRam ? CMD_FLASH_ONLY : 0));
    PutNvmAccess(desc, ModuleTypeId, Offset, Length, flags);
    return tolva_aci_send_cmd(hw, &desc, Data, Length);
}

int32_t tolva_aci_update_nvm(tolva_hw* hw, uint16_t ModuleTypeId, uint32_t Offset, uint16_t Length, void* Data,
                             bool LastCommand, uint8_t CommandFlags)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Offset > MAX_OFFSET) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_NVM_WRITE);
    // This flag goes with the commands that hand a buffer to the firmware; the reading builders
    // leave it clear.
    desc.flags |= TOLVA_ACI_FLAG_RD;
    // The caller's flags are merged with the last-command bit, so CommandFlags 0x40 with
    // LastCommand set goes out as 0x41.
    PutNvmAccess(desc, ModuleTypeId, Offset, Length, static_cast<uint8_t>(CommandFlags | (LastCommand ? CMD_LAST : 0)));
    return tolva_aci_send_cmd(hw, &desc, Data, Length);
}

// Two commands: a Shadow RAM read fetches the module's length, then the erase passes it on. If the
// read fails, nothing is erased.
int32_t tolva_aci_erase_nvm(tolva_hw* hw, uint16_t ModuleTypeId)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    // The module's length is the Shadow RAM word after its pointer word.
    uint8_t length[2] = {};
    // ModuleTypeId is the word number of the pointer, so the length word starts at byte 2 * id +
    // 2. Module 0x42 has its length in word 0x43, at byte 0x86.
    const int32_t status =
        tolva_aci_read_nvm(hw, 0, 2u * ModuleTypeId + 2, sizeof(length), length, true, true);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_NVM_ERASE);
    Put16(desc, 20, ModuleTypeId);
    Put16(desc, 22, static_cast<uint16_t>(length[0] | length[1] << 8));
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

int32_t tolva_aci_read_nvm_cfg(tolva_hw* hw, uint8_t CommandFlags, uint16_t FieldId, void* Data, uint16_t BufferSize,
                               uint16_t* ElementCount)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_NVM_CFG_READ);
    tolva_aci_byte(desc, 16) = CommandFlags;
    Put16(desc, 20, FieldId);
    const int32_t status = tolva_aci_send_cmd(hw, &desc, Data, BufferSize);
    // The count comes from the answer, so it is taken only after success; on failure the caller's
    // value stays as it was. A caller that does not need it passes null.
    if (status == TOLVA_SUCCESS && ElementCount != nullptr) {
        *ElementCount = Get16(desc, 18);
    }
    return status;
}

int32_t tolva_aci_write_nvm_cfg(tolva_hw* hw, uint8_t CommandFlags, void* Data, uint16_t BufferSize,
                                uint16_t ElementCount)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_NVM_CFG_WRITE);
    desc.flags |= TOLVA_ACI_FLAG_RD;
    tolva_aci_byte(desc, 16) = CommandFlags;
    // Bytes 18 and 19 carry the element count to the firmware here, while in the read command they
    // bring it back.
    Put16(desc, 18, ElementCount);
    return tolva_aci_send_cmd(hw, &desc, Data, BufferSize);
}

// The firmware does the summing. A failed command returns its own status, and
// TOLVA_ERR_NVM_CHECKSUM means that the command worked but the checksum did not match.
int32_t tolva_nvm_validate_checksum(tolva_hw* hw)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_NVM_CHECKSUM);
    tolva_aci_byte(desc, 16) = CHECKSUM_VERIFY;
    const int32_t status = tolva_aci_send_cmd(hw, &desc, nullptr, 0);
    // The firmware answers with TOLVA_CHECKSUM_BASE when the contents add up; any other word is a
    // mismatch.
    if (status == TOLVA_SUCCESS && Get16(desc, 18) != TOLVA_CHECKSUM_BASE) {
        KelDebugPrint(MASK_SHARED, "%s: Invalid Shadow Ram checksum\n", __func__);
        return TOLVA_ERR_NVM_CHECKSUM;
    }
    return status;
}

int32_t tolva_nvm_recalculate_checksum(tolva_hw* hw)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_NVM_CHECKSUM);
    tolva_aci_byte(desc, 16) = CHECKSUM_RECALC;
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

int32_t tolva_aci_write_activate(tolva_hw* hw, uint16_t ActivationWord, uint8_t* ResponseFlags)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_NVM_WRITE_ACTIVATE);
    // The high byte goes first here, the reverse of Put16: TOLVA_ACI_NVM_ACTIV_DUMP, 0x0100, gives
    // 1 in byte 18 and 0 in byte 19. Using Put16 would swap the two.
    tolva_aci_byte(desc, 18) = static_cast<uint8_t>(ActivationWord >> 8);
    tolva_aci_byte(desc, 19) = static_cast<uint8_t>(ActivationWord);
    const int32_t status = tolva_aci_send_cmd(hw, &desc, nullptr, 0);
    // Byte 19 carried the low activation byte on the way out and holds the response flags on the
    // way back.
    if (status == TOLVA_SUCCESS && ResponseFlags != nullptr) {
        *ResponseFlags = tolva_aci_byte(desc, 19);
    }
    return status;
}

int32_t tolva_nvm_save_factory_settings(tolva_hw* hw)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_NVM_SAVE_FACTORY);
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

int32_t tolva_aci_nvm_update_empr(tolva_hw* hw)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_NVM_UPDATE_EMPR);
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

int32_t tolva_nvm_set_pkg_data(tolva_hw* hw, bool Delete, void* Data, uint16_t Length)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    // Null data is accepted only together with length 0.
    if (Length != 0 && Data == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_NVM_PKG_DATA);
    desc.flags |= TOLVA_ACI_FLAG_RD;
    tolva_aci_byte(desc, 19) = Delete ? 1 : 0;
    return tolva_aci_send_cmd(hw, &desc, Data, Length);
}

int32_t tolva_nvm_pass_component_tbl(tolva_hw* hw, void* Data, uint16_t Length, uint8_t TransferFlag,
                                     uint8_t* ComponentResponse, uint8_t* ResponseCode)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    // Both result pointers are required because they are written without a further test after
    // success. They stay untouched when the command fails.
    if (Data == nullptr || ComponentResponse == nullptr || ResponseCode == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_NVM_PASS_COMP_TBL);
    desc.flags |= TOLVA_ACI_FLAG_RD;
    tolva_aci_byte(desc, 19) = TransferFlag;
    const int32_t status = tolva_aci_send_cmd(hw, &desc, Data, Length);
    if (status == TOLVA_SUCCESS) {
        *ComponentResponse = tolva_aci_byte(desc, 16);
        *ResponseCode = tolva_aci_byte(desc, 17);
    }
    return status;
}

int32_t tolva_aci_sanitize_nvm(tolva_hw* hw, uint8_t RequestFlags, uint8_t* State)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_NVM_SANITIZE);
    tolva_aci_byte(desc, 16) = RequestFlags;
    const int32_t status = tolva_aci_send_cmd(hw, &desc, nullptr, 0);
    // Unlike the other builders, this one copies the answer even when the command failed, so State
    // means something only together with a successful status.
    if (State != nullptr) {
        *State = tolva_aci_byte(desc, 17);
    }
    return status;
}

// Requests the cleaning and then judges the state byte, since a successful command alone does not
// show that the cleaning was done.
int32_t tolva_sanitize_nvm_and_check(tolva_hw* hw)
{
    uint8_t state = 0;
    const int32_t status = tolva_aci_sanitize_nvm(hw, 1, &state);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // Bit 0 requested clean, 1 done; bit 2 requested clean of the other kind, 3 done.
    const bool none = (state & 0x05) == 0;
    // Each request bit needs its done bit. State 0x03 succeeds, 0x01 fails because bit 1 is
    // missing, and 0x07 fails because bit 2 was requested without bit 3. State 0 counts as failure
    // through none.
    const bool failed = ((state & 0x01) != 0 && (state & 0x02) == 0) || ((state & 0x04) != 0 && (state & 0x08) == 0);
    return none || failed ? TOLVA_ERR_ACI_ERROR : TOLVA_SUCCESS;
}

// ---------------------------------------------------------------- resources

int32_t tolva_aci_req_res(tolva_hw* hw, uint16_t Resource, uint16_t Access, uint32_t* Timeout)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_REQ_RES);
    Put16(desc, 16, Resource);
    Put16(desc, 18, Access);
    // Timeout works both ways: the requested hold time goes out here, and the time the firmware
    // reports comes back in the same four bytes. It is cleared in between, so a failure without a
    // report leaves 0.
    tolva_aci_put32(desc, 20, *Timeout);
    *Timeout = 0;
    const int32_t status = tolva_aci_send_cmd(hw, &desc, nullptr, 0);
    if (Resource == TOLVA_NVM_RES_ID) {
        // The NVM always names how long its owner may still hold it.
        *Timeout = tolva_aci_get32(desc, 20);
        // For the NVM each failure becomes TOLVA_ERR_ACI_ERROR, so tolva_acquire_res sees the
        // no-work status only for other resources.
        return status == TOLVA_SUCCESS ? TOLVA_SUCCESS : TOLVA_ERR_ACI_ERROR;
    }
    // A busy answer still tells how long the present owner may hold the resource, and
    // tolva_acquire_res waits on that figure. After other errors the timeout stays 0, which ends
    // the waiting.
    if (status == TOLVA_SUCCESS || hw->aci.last_status == TOLVA_ACI_RC_EBUSY) {
        *Timeout = tolva_aci_get32(desc, 20);
    }
    return status;
}

int32_t tolva_aci_release_res(tolva_hw* hw, uint16_t Resource)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    tolva_aci_desc desc = Command(TOLVA_ACI_OPC_RELEASE_RES);
    Put16(desc, 16, Resource);
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

// Asks once, then polls while another owner holds the resource. The result is success, the last
// error, or TOLVA_ERR_ACI_NO_WORK, which means the resource was not taken and must not be
// released.
int32_t tolva_acquire_res(tolva_hw* hw, uint16_t Resource, uint16_t Access, uint32_t TimeoutMs)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    uint32_t held = TimeoutMs;
    int32_t status = tolva_aci_req_res(hw, Resource, Access, &held);
    if (status != TOLVA_ERR_ACI_NO_WORK) {
        if (status != TOLVA_SUCCESS) {
            KelDebugPrint(MASK_SHARED, "%s: resource %d acquire type %d failed.\n", __func__, Resource, Access);
        }
        // The waiting time is fixed by the first answer: a reported 25 ms allows three polls,
        // leaving 15, 5 and 0. Later answers change held, which is sent with the next request and
        // ends the loop when it is 0.
        uint32_t remaining = held;
        while (status != TOLVA_SUCCESS && remaining != 0 && held != 0) {
            tolva_msec_delay(RES_POLL_MS);
            // The comparison keeps the unsigned value from wrapping below 0 when less than one
            // poll interval is left.
            remaining = remaining > RES_POLL_MS ? remaining - RES_POLL_MS : 0;
            status = tolva_aci_req_res(hw, Resource, Access, &held);
            if (status == TOLVA_ERR_ACI_NO_WORK) {
                break;
            }
        }
        if (status != TOLVA_ERR_ACI_NO_WORK) {
            if (status != TOLVA_SUCCESS) {
                KelDebugPrint(MASK_SHARED, "%s: resource acquire timed out.\n", __func__);
            }
            return status;
        }
    }
    // A caller that wants to write may find the work already done, so that case is only noted; for
    // other access types the same answer is logged as unexpected.
    if (Access == TOLVA_RES_WRITE) {
        KelDebugPrint(MASK_SHARED, "%s: resource indicates no work to do.\n", __func__);
    } else {
        KelDebugPrint(MASK_SHARED, "%s: Warning: TOLVA_ERR_ACI_NO_WORK not expected\n", __func__);
    }
    return TOLVA_ERR_ACI_NO_WORK;
}

void tolva_release_res(tolva_hw* hw, uint16_t Resource)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    int32_t status = tolva_aci_release_res(hw, Resource);
    // Only a timeout is worth repeating. Any other status ends the loop at once, and the final
    // status is not reported because the function returns nothing.
    for (uint32_t retry = 0; status == TOLVA_ERR_ACI_TIMEOUT && retry < RELEASE_RETRIES; retry++) {
        tolva_msec_delay(1);
        status = tolva_aci_release_res(hw, Resource);
    }
}

// A blank flash has no firmware to own the NVM: nothing is asked then.
static bool NvmHasOwner(tolva_hw* hw)
{
    return (tolva_read_reg(hw, TOLVA_REG_FLASH_ACCESS) & TOLVA_FLASH_ACCESS_PROGRAMMED) != 0;
}

// Returns success without asking when NvmHasOwner finds no firmware. tolva_release_nvm makes the
// same test, so on such a flash neither side of the pair sends a command.
int32_t tolva_acquire_nvm(tolva_hw* hw, uint16_t Access)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (!NvmHasOwner(hw)) {
        return TOLVA_SUCCESS;
    }
    return tolva_acquire_res(hw, TOLVA_NVM_RES_ID, Access, TOLVA_NVM_TIMEOUT_MS);
}

void tolva_release_nvm(tolva_hw* hw)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (NvmHasOwner(hw)) {
        tolva_release_res(hw, TOLVA_NVM_RES_ID);
    }
}

// ---------------------------------------------------------------- minimum security revisions

int32_t tolva_get_nvm_minsrevs(tolva_hw* hw, tolva_minsrev_info* Record)
{
    int32_t status = tolva_acquire_nvm(hw, TOLVA_RES_READ);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    uint8_t data[MINSREV_BYTES] = {};
    status = tolva_aci_read_nvm(hw, TOLVA_NVM_MINSREV_MOD_ID, 0, sizeof(data), data, true, false);
    // The release comes before the status check so that a failed read does not leave the NVM
    // owned.
    tolva_release_nvm(hw);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // Each byte is widened to 32 bits before its shift, so a top byte of 0x80 or more does not
    // shift into the sign bit of an int.
    auto dword = [&](size_t At) {
        return uint32_t{data[At]} | uint32_t{data[At + 1]} << 8 | uint32_t{data[At + 2]} << 16 |
               uint32_t{data[At + 3]} << 24;
    };
    // Only a revision that the flash marks as valid is copied. The bit is added to
    // Record->validity and never cleared, so the caller must start with a cleared validity field.
    if ((data[2] & TOLVA_MINSREV_NVM_VALID) != 0) {
        Record->nvm = dword(4);
        Record->validity |= TOLVA_MINSREV_NVM_VALID;
    }
    if ((data[2] & TOLVA_MINSREV_OROM_VALID) != 0) {
        Record->orom = dword(8);
        Record->validity |= TOLVA_MINSREV_OROM_VALID;
    }
    return TOLVA_SUCCESS;
}

// Reads the record, changes the chosen revisions and writes all 12 bytes back. A revision whose
// bit is clear in Record->validity keeps the value found in the flash.
int32_t tolva_update_nvm_minsrevs(tolva_hw* hw, const tolva_minsrev_info* Record)
{
    // With neither bit set there is nothing to change, so the call ends before it takes the NVM.
    if ((Record->validity & (TOLVA_MINSREV_NVM_VALID | TOLVA_MINSREV_OROM_VALID)) == 0) {
        KelDebugPrint(MASK_SHARED, "%s: At least one of NVM and OROM MinSrev must be valid", __func__);
        return TOLVA_ERR_PARAM;
    }
    int32_t status = tolva_acquire_nvm(hw, TOLVA_RES_WRITE);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    uint8_t data[MINSREV_BYTES] = {};
    // The earlier contents are needed because the whole record is written: without this read, the
    // other revision and the remaining bytes would be replaced by zeros.
    status = tolva_aci_read_nvm(hw, TOLVA_NVM_MINSREV_MOD_ID, 0, sizeof(data), data, true, false);
    if (status == TOLVA_SUCCESS) {
        auto put = [&](size_t At, uint32_t Value) {
            for (size_t byte = 0; byte < 4; byte++) {
                data[At + byte] = static_cast<uint8_t>(Value >> (8 * byte));
            }
        };
        if ((Record->validity & TOLVA_MINSREV_NVM_VALID) != 0) {
            data[2] |= TOLVA_MINSREV_NVM_VALID;
            put(4, Record->nvm);
        }
        if ((Record->validity & TOLVA_MINSREV_OROM_VALID) != 0) {
            data[2] |= TOLVA_MINSREV_OROM_VALID;
            put(8, Record->orom);
        }
        status = tolva_aci_update_nvm(hw, TOLVA_NVM_MINSREV_MOD_ID, 0, sizeof(data), data, false,
                                      TOLVA_ACI_NVM_MINSREV_FLAG);
        // Activation follows only a successful write. Ownership is held across read, write and
        // activation, and each path after the acquire reaches the release below.
        if (status == TOLVA_SUCCESS) {
            status = tolva_aci_write_activate(hw, 0, nullptr);
        }
    }
    tolva_release_nvm(hw);
    return status;
}

// ---------------------------------------------------------------- checksum update

int32_t tolva_update_eeprom_checksum_Pesvo(tolva_hw* hw)
{
    // The parameters are set through the operation slot, and an empty slot is skipped.
    if (hw->eeprom.type == tolva_eeprom_uninitialized && hw->eeprom.ops.init_params != nullptr) {
        const int32_t status = hw->eeprom.ops.init_params(hw);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
    }
    // Recalculation has to come first: the activation with TOLVA_ACI_NVM_ACTIV_DUMP is requested
    // only when the new checksum is in place.
    const int32_t status = tolva_nvm_recalculate_checksum(hw);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    return tolva_aci_write_activate(hw, TOLVA_ACI_NVM_ACTIV_DUMP, nullptr);
}
