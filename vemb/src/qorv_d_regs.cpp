// Module 5's register test (mapped BAR, firmware debug commands, external PHY), its NVM
// checksum and Shadow RAM commit tests, the NVM auto-load verification and the admin-queue
// loopback.
#include "vemb/src/qorv_d.h"

#include <array>
#include <span>

#include "adapters/module5/qorv_adminq.h"
#include "adapters/module5/qorv_commands.h"
#include "adapters/module5/qorv_diag.h"
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_osdep.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelregisters.h"
#include "vemb/src/vembscript.h"

namespace {

constexpr uint32_t DEBUG_TRACE = 0x10000;
constexpr uint32_t DEBUG_DIAG = 0x100000;
constexpr uint32_t DEBUG_PHY_TRACE = 0x110000;
constexpr uint32_t DEBUG_FAIL = 0x800000;
constexpr uint32_t DEBUG_DIAG_FAIL = 0x900000;

constexpr KEL_STATUS ADMIN_QUEUE_COMMAND_FAILED = 0xC86A0A02;

// ---- register test ----

// The admin-queue row: three registers 0x80 bytes apart, twelve bits tested.
constexpr uint32_t AQ_ROW_OFFSET = 0x38000;
constexpr uint32_t AQ_ROW_MASK = 0xFFF;
constexpr uint32_t AQ_ROW_COUNT = 3;
constexpr uint32_t AQ_ROW_STRIDE = 0x80;
constexpr std::array<uint32_t, 4> AQ_PATTERNS = {0x5A5A5A5A, 0xA5A5A5A5, 0x00000000, 0xFFFFFFFF};

// One PHY row: PHY device, register, mask, expected, write value, write flag.
struct PhyRowSeed {
    uint32_t Device;
    uint32_t Register;
    uint32_t Mask;
    uint32_t Expected;
    uint32_t WriteValue;
    bool Write;
};
constexpr PhyRowSeed PHY_ROWS_WRITABLE[] = {
    {1, 0x0009, 0x001F, 0x000A, 0xAAAA, true},  {1, 0x0009, 0x001F, 0x0015, 0x5555, true},
    {4, 0xD401, 0x2FFF, 0x2AAA, 0xAAAA, true},  {4, 0xD401, 0x2FFF, 0x0555, 0x5555, true},
    {30, 0x0103, 0xFFFF, 0xAAAA, 0xAAAA, true}, {30, 0x0103, 0xFFFF, 0x5555, 0x5555, true},
    {30, 0x0105, 0xFFFF, 0xAAAA, 0xAAAA, true}, {30, 0x0105, 0xFFFF, 0x5555, 0x5555, true},
};
constexpr PhyRowSeed PHY_ROWS_READ_ONLY[] = {{1, 0x0002, 0xFFFF, 0x002B, 0, false}};

bool IsDevice(KEL_ADAPTER_HANDLE Handle, std::initializer_list<uint16_t> Ids)
{
    for (uint16_t id : Ids) {
        if (Handle->DeviceID == id) {
            return true;
        }
    }
    return false;
}

// ---- NVM ----

constexpr uint16_t BANK_FLAG_MASK = 0xC0;
constexpr uint16_t BANK_FLAG_VALID = 0x40;
constexpr uint32_t AUTOLOAD_POINTER_CORE_RESET = 0x3B;
constexpr uint32_t AUTOLOAD_POINTER_GLOBAL_RESET = 0x3C;
constexpr uint32_t AUTOLOAD_RESET_CORE = 5;
constexpr uint32_t AUTOLOAD_RESET_GLOBAL = 6;
constexpr uint32_t AUTOLOAD_MISMATCH_LIMIT = 25;
constexpr std::array<uint32_t, 4> AUTOLOAD_SIZES = {4, 32, 128, 0};

// ---- admin-queue loopback ----

constexpr uint32_t AQ_QUEUE_TYPE = 2;
constexpr uint16_t AQ_LOOPBACK_OPCODE = 0x0803;
constexpr uint16_t AQ_FLAG_SI = 0x2000;
constexpr uint32_t AQ_EVENT_POLLS = 800;
constexpr uint32_t AQ_EVENT_POLL_MS = 100;

}  // namespace

// ---- register test ----

KEL_STATUS _VembQorvSetPhyRegisterRow(uint32_t PhyDevice, uint32_t Register, uint32_t Expected, uint32_t Mask,
                                      uint32_t WriteValue, bool Write, VEMB_PHY_REGISTER_TEST_ENTRY* Row)
{
    if (Row == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Row = VEMB_PHY_REGISTER_TEST_ENTRY{};
    Row->Offset = PhyDevice << 16 | (Register & 0xFFFF);
    Row->Mask = Mask;
    Row->Expected = Expected;
    Row->WriteValue = WriteValue;
    Row->WriteFirst = Write ? 1 : 0;
    return KEL_SUCCESS;
}

KEL_STATUS _VembQorvTestRegistersAq(VEMB_ADAPTER_NODE* Node)
{
    KelDebugPrint(DEBUG_DIAG, "Entering qorv register test via AQ command\n");
    KelDebugPrint(DEBUG_DIAG, "Stopping the adapter\n");
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelStopAdapter(handle);
    if (_KelQorvAcquireToolsAq(handle, true) != KEL_SUCCESS) {
        return VEMB_STATUS_REGISTER_TEST_FAILED;
    }
    qorv_module_context* context = _KelQorvGetContext(handle);
    KEL_STATUS result = KEL_SUCCESS;
    for (uint32_t k = 0; k < AQ_ROW_COUNT && result == KEL_SUCCESS && context != nullptr; k++) {
        const uint32_t reg = AQ_ROW_OFFSET + k * AQ_ROW_STRIDE;
        uint32_t kept = 0;
        KelReadMacRegister32(handle, reg, &kept);
        // The firmware addresses the PF's own copy, which the BAR shows at R.
        const uint32_t viaFirmware = reg + 4 * context->hw.pf_id;
        for (uint32_t pattern : AQ_PATTERNS) {
            const uint32_t value = pattern & AQ_ROW_MASK;
            uint64_t readBack = 0;
            if (qorv_aq_debug_write_register(&context->hw, viaFirmware, value, nullptr) != QORV_STATUS_SUCCESS ||
                qorv_aq_debug_read_register(&context->hw, viaFirmware, &readBack, nullptr) != QORV_STATUS_SUCCESS ||
                (readBack & AQ_ROW_MASK) != value) {
                result = VEMB_STATUS_REGISTER_TEST_FAILED;
                break;
            }
        }
        KelWriteMacRegister32(handle, reg, kept);
    }
    if (context == nullptr) {
        result = VEMB_STATUS_REGISTER_TEST_FAILED;
    }
    _KelQorvReleaseToolsAq(handle);
    return result;
}

KEL_STATUS _VembQorvTestPhyRegisters(VEMB_ADAPTER_NODE* Node, uint32_t* StopFlag)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KEL_STATUS result = KEL_SUCCESS;
    if (IsDevice(handle, {0x1586, 0x1589, 0x158A, 0x158B, 0x37D2})) {
        KelDebugPrint(DEBUG_PHY_TRACE, "Entering %s\n", "_VembQorvTestPhyRegisters");
        std::array<VEMB_PHY_REGISTER_TEST_ENTRY, std::size(PHY_ROWS_WRITABLE)> rows{};
        const bool readOnly = IsDevice(handle, {0x158A, 0x158B});
        const std::span<const PhyRowSeed> seeds =
            readOnly ? std::span<const PhyRowSeed>(PHY_ROWS_READ_ONLY) : std::span<const PhyRowSeed>(PHY_ROWS_WRITABLE);
        for (size_t index = 0; index < seeds.size(); index++) {
            const PhyRowSeed& seed = seeds[index];
            _VembQorvSetPhyRegisterRow(seed.Device, seed.Register, seed.Expected, seed.Mask, seed.WriteValue,
                                       seed.Write, &rows[index]);
        }
        if (KelAcquirePhyInterface(handle) != KEL_SUCCESS) {
            KelDebugPrint(DEBUG_DIAG_FAIL, "Can't disable link manageability for PHY registers test.\n");
            result = VEMB_STATUS_REGISTER_TEST_FAILED;
        } else {
            result = _VembCheckPhyRegisterValues(Node, rows.data(), static_cast<uint32_t>(seeds.size()), StopFlag);
            if (result != KEL_SUCCESS) {
                KelDebugPrint(DEBUG_DIAG_FAIL, "PHY registers test failed.\n");
            }
        }
    }
    KelReleasePhyInterface(handle);
    return result;
}

KEL_STATUS _VembQorvTestRegisters(VEMB_ADAPTER_NODE* Node, uint32_t* LastRegisterTested, uint32_t* StopFlag)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(DEBUG_DIAG, "Entering qorv register test\n");
    KelDebugPrint(DEBUG_DIAG, "Stopping the adapter\n");
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelStopAdapter(handle);
    qorv_module_context* context = _KelQorvGetContext(handle);
    if (context == nullptr || qorv_diag_reg_test(&context->hw) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(DEBUG_FAIL, "Registers test via mapped BAR failed.\n");
        return VEMB_STATUS_REGISTER_TEST_FAILED;
    }
    if (context->module.aq_running != 0 && context->hw.use_tools_aq == 0) {
        const KEL_STATUS status = _VembQorvTestRegistersAq(Node);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(DEBUG_FAIL, "Registers test via AQ failed.\n");
            return status;
        }
    } else {
        KelDebugPrint(DEBUG_FAIL, "Registers test via AQ omitted.\n");
    }
    const KEL_STATUS status = _VembQorvTestPhyRegisters(Node, StopFlag);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(DEBUG_FAIL, "PHY registers test failed.\n");
        return status;
    }
    if (LastRegisterTested != nullptr) {
        *LastRegisterTested = 0xFFFFFFFF;
    }
    return KEL_SUCCESS;
}

// ---- NVM checksum and Shadow RAM commit ----

KEL_STATUS _VembQorvTestEeprom(VEMB_ADAPTER_NODE* Node)
{
    KelDebugPrint(DEBUG_TRACE, "Entering %s\n", "_VembQorvTestEeprom");
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelStopAdapter(handle);
    if (_KelQorvAcquireToolsAq(handle, true) != KEL_SUCCESS) {
        return VEMB_STATUS_EEPROM_TEST_FAILED;
    }
    KEL_STATUS result = VEMB_STATUS_EEPROM_TEST_FAILED;
    if (KelAcquireFlashOwnership(handle, false) == KEL_SUCCESS) {
        qorv_module_context* context = _KelQorvGetContext(handle);
        if (context != nullptr && qorv_diag_eeprom_test(&context->hw) == QORV_STATUS_SUCCESS) {
            result = KEL_SUCCESS;
        }
        KelReleaseFlashOwnership(handle);
    }
    _KelQorvReleaseToolsAq(handle);
    return result;
}

namespace {

// Whether flash word 0 names the other bank than 01 (bits 7:6); false on a failed read.
bool ReadBankFlag(KEL_ADAPTER_HANDLE Handle, bool* Flag)
{
    uint16_t word = 0;
    if (KelReadFlash16(Handle, 0, &word) != KEL_SUCCESS) {
        KelDebugPrint(DEBUG_DIAG, "ERROR - failed to read first basic bank control word\n");
        return false;
    }
    *Flag = (word & BANK_FLAG_MASK) != BANK_FLAG_VALID;
    return true;
}

// One commit of the Shadow RAM and the bank flag after it.
bool CommitAndReadFlag(KEL_ADAPTER_HANDLE Handle, bool* Flag)
{
    if (KelUpdateEepromChecksum(Handle) != KEL_SUCCESS) {
        KelDebugPrint(DEBUG_DIAG_FAIL, "Shadow RAM test failed: Update SW XSum failed!\n");
        return false;
    }
    return ReadBankFlag(Handle, Flag);
}

}  // namespace

KEL_STATUS _VembQorvTestShadowRam(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelDebugPrint(DEBUG_DIAG, "Shadow RAM test: Verifying firmware status.");
    uint32_t firmwareStatus = 0;
    if (KelGetFirmwareStatus(handle, &firmwareStatus) != KEL_SUCCESS || firmwareStatus != 0) {
        KelDebugPrint(DEBUG_DIAG_FAIL, "Shadow RAM test failed: Flash not present or not valid!\n");
        return VEMB_STATUS_FLASH_TEST_FAILED;
    }
    bool before = false;
    bool first = false;
    bool second = false;
    if (!ReadBankFlag(handle, &before) || !CommitAndReadFlag(handle, &first)) {
        return VEMB_STATUS_FLASH_TEST_FAILED;
    }
    if (first == before) {
        KelDebugPrint(DEBUG_DIAG_FAIL, "Shadow RAM test failed: ShadowRAM commit failed!\n");
        return VEMB_STATUS_FLASH_TEST_FAILED;
    }
    if (!CommitAndReadFlag(handle, &second)) {
        return VEMB_STATUS_FLASH_TEST_FAILED;
    }
    if (second != before) {
        KelDebugPrint(DEBUG_DIAG_FAIL, "Shadow RAM test failed: ShadowRAM commit failed!\n");
        return VEMB_STATUS_FLASH_TEST_FAILED;
    }
    return KEL_SUCCESS;
}

// ---- NVM auto-load ----

namespace {

constexpr const char* AUTOLOAD_NAME = "_VembQorvVerifyNvmAutoLoadModule";

// The walk's state for the closing message of a failure.
struct AutoLoadWalk {
    KEL_ADAPTER_HANDLE Handle;
    uint32_t Word = 0;
    uint32_t LastRegister = 0;
    uint32_t LastNvm = 0;
    uint32_t Mismatches = 0;

    bool Read(uint32_t At, uint16_t* Value, const char* Failure)
    {
        if (KelReadEeprom16(Handle, At, Value) != KEL_SUCCESS) {
            KelDebugPrint(DEBUG_DIAG, Failure, AUTOLOAD_NAME);
            return false;
        }
        return true;
    }
    // One register against the NVM's value; true when they agree.
    bool Compare(uint32_t Offset, uint32_t Value)
    {
        uint32_t reg = 0;
        KelReadMacRegister32(Handle, Offset, &reg);
        LastRegister = reg;
        LastNvm = Value;
        if (reg != Value) {
            Mismatches++;
            return false;
        }
        return true;
    }
    KEL_STATUS Fail()
    {
        KelDebugPrint(DEBUG_DIAG, "ERROR: auto load structure offset 0x%X. CSR: 0x%X != NVM: 0x%X\n", Word,
                      LastRegister, LastNvm);
        return VEMB_STATUS_AUTOLOAD_TEST_FAILED;
    }
};

}  // namespace

KEL_STATUS _VembQorvVerifyNvmAutoLoadModule(KEL_ADAPTER_HANDLE Handle, uint32_t PointerWord)
{
    if (Handle == nullptr || _KelQorvGetContext(Handle) == nullptr) {
        KelDebugPrint(DEBUG_DIAG_FAIL, "%s - ERROR: Invalid adapter handle\n", AUTOLOAD_NAME);
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(DEBUG_DIAG, "%s: for module offset 0x%X\n", AUTOLOAD_NAME, PointerWord);
    AutoLoadWalk walk{Handle};
    walk.Word = PointerWord;
    uint16_t start = 0;
    uint16_t length = 0;
    if (!walk.Read(PointerWord, &start, "%s - ERROR: Failed to read module offset\n")) {
        return walk.Fail();
    }
    walk.Word = start;
    if (!walk.Read(start, &length, "%s - ERROR: Failed to read module length\n")) {
        return walk.Fail();
    }
    const uint32_t end = uint32_t{start} + length;
    uint32_t at = uint32_t{start} + 1;
    while (at < end) {
        walk.Word = at;
        uint16_t low = 0;
        uint16_t high = 0;
        uint16_t attributes = 0;
        if (!walk.Read(at, &low, "%s - ERROR: Failed to read address low word from module header\n") ||
            !walk.Read(at + 1, &high, "%s - ERROR: Failed to read address high word from module header\n") ||
            !walk.Read(at + 2, &attributes, "%s - ERROR: Failed to read attributes from module header\n")) {
            return walk.Fail();
        }
        const uint32_t type = low & 0xF;
        uint32_t offset = (uint32_t{high} << 16 | low) >> 4;
        const uint32_t n = attributes >> 5;
        const uint32_t data = at + 3;
        switch (type) {
        case 1: {
            uint16_t upper = 0;
            if (!walk.Read(data, &upper, "%s - ERROR: Invalid module read\n")) {
                return walk.Fail();
            }
            walk.Compare(offset, uint32_t{upper} << 16 | attributes);
            at = data + 1;
            break;
        }
        case 2: {
            const uint32_t stride = AUTOLOAD_SIZES[(attributes >> 3) & 3];
            for (uint32_t k = 0; k < n; k++) {
                uint16_t valueLow = 0;
                uint16_t valueHigh = 0;
                if (!walk.Read(data + 2 * k, &valueLow, "%s - ERROR: Invalid module read\n") ||
                    !walk.Read(data + 2 * k + 1, &valueHigh, "%s - ERROR: Invalid module read\n")) {
                    return walk.Fail();
                }
                const uint32_t value = uint32_t{valueHigh} << 16 | valueLow;
                if (!walk.Compare(offset, value)) {
                    KelDebugPrint(DEBUG_DIAG,
                                  "ERROR: auto load (%d) structure offset 0x%X to reg 0x%X. CSR: 0x%X != NVM: 0x%X\n",
                                  2 * k, data, offset, walk.LastRegister, value);
                }
                offset += stride;
            }
            at = data + 2 * n;
            break;
        }
        case 3:
            at = data + 2 * n * AUTOLOAD_SIZES[attributes & 3];
            break;
        case 4:
            at = data + 2 * n * (AUTOLOAD_SIZES[attributes & 3] + 2);
            break;
        default:
            at = data;
            break;
        }
    }
    walk.Word = at;
    return walk.Mismatches < AUTOLOAD_MISMATCH_LIMIT ? KEL_SUCCESS : walk.Fail();
}

KEL_STATUS _VembQorvVerifyNvmAutoLoad(KEL_ADAPTER_HANDLE Handle, uint32_t ResetType)
{
    KelDebugPrint(DEBUG_DIAG, "%s: for reset type 0x%X\n", "_VembQorvVerifyNvmAutoLoad", ResetType);
    switch (ResetType) {
    case AUTOLOAD_RESET_CORE:
        return _VembQorvVerifyNvmAutoLoadModule(Handle, AUTOLOAD_POINTER_CORE_RESET);
    case AUTOLOAD_RESET_GLOBAL:
        return _VembQorvVerifyNvmAutoLoadModule(Handle, AUTOLOAD_POINTER_GLOBAL_RESET);
    default:
        return KEL_INVALID_PARAMETER;
    }
}

KEL_STATUS _VembQorvTestResetAndCheckNvmAutoLoad(VEMB_ADAPTER_NODE* Node)
{
    KelDebugPrint(DEBUG_DIAG, "%s", "_VembQorvTestResetAndCheckNvmAutoLoad");
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS reset = KelResetAdapterEx(Node->AdapterHandle, AUTOLOAD_RESET_CORE);
    if (reset != KEL_SUCCESS) {
        KelDebugPrint(DEBUG_DIAG, "ERROR: Reset (0x%X) falied.\n", AUTOLOAD_RESET_CORE);
        return reset;
    }
    const KEL_STATUS status = _VembQorvVerifyNvmAutoLoad(Node->AdapterHandle, AUTOLOAD_RESET_CORE);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(DEBUG_DIAG, "ERROR: Autoload verification failed.\n");
    }
    return status;
}

// ---- admin-queue loopback ----

namespace {

// One exchange: the loopback command with the phase in its cookie, then up to 800 polls
// for its echo. Send failures are told apart from a missing or wrong echo.
enum class Exchange : uint8_t { Passed, Failed, SendFailed };

Exchange RunExchange(qorv_hw* Hw, uint32_t Phase)
{
    qorv_aq_desc desc{};
    qorv_fill_default_direct_cmd_desc(&desc, AQ_LOOPBACK_OPCODE);
    desc.flags |= AQ_FLAG_SI;
    desc.cookie_high = 0;
    desc.cookie_low = Phase;
    if (qorv_asq_send_command(Hw, &desc, nullptr, 0, nullptr) != QORV_STATUS_SUCCESS) {
        return Exchange::SendFailed;
    }
    for (uint32_t poll = 0; poll < AQ_EVENT_POLLS; poll++) {
        qorv_arq_event_info event{};
        uint16_t pending = 0;
        if (qorv_clean_arq_element(Hw, &event, &pending) == QORV_STATUS_SUCCESS &&
            event.desc.opcode == AQ_LOOPBACK_OPCODE) {
            return event.desc.retval == 0 && event.desc.cookie_low == Phase ? Exchange::Passed : Exchange::Failed;
        }
        KelDelayMilliseconds(AQ_EVENT_POLL_MS);
    }
    return Exchange::Failed;
}

}  // namespace

KEL_STATUS _VembQorvTestAdminQueueLoopback(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelDebugPrint(DEBUG_DIAG, "Starting Admin Queue test");
    KelShutdownAdminQ(handle);
    KEL_STATUS status = KelInitializeAdminQ(handle, AQ_QUEUE_TYPE);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(DEBUG_DIAG, "ERROR: Initialize AQ failed");
        return status;
    }
    qorv_module_context* context = _KelQorvGetContext(handle);
    uint16_t major = 0;
    uint16_t minor = 0;
    uint32_t build = 0;
    uint16_t apiMajor = 0;
    uint16_t apiMinor = 0;
    const bool version = context != nullptr && qorv_aq_get_firmware_version(&context->hw, &major, &minor, &build,
                                                                            &apiMajor, &apiMinor,
                                                                            nullptr) == QORV_STATUS_SUCCESS;
    KelShutdownAdminQ(handle);
    KEL_STATUS result = KEL_SUCCESS;
    if (!version) {
        KelDebugPrint(DEBUG_DIAG, "ERROR: Reading FW version failed");
        result = ADMIN_QUEUE_COMMAND_FAILED;
    }
    for (uint32_t phase = 1; phase <= 2 && result == KEL_SUCCESS; phase++) {
        status = KelInitializeAdminQ(handle, AQ_QUEUE_TYPE);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(DEBUG_DIAG, "ERROR: Initialize AQ failed");
            result = status;
            break;
        }
        const uint32_t exchanges = phase == 1 ? 2 : 4;
        // The last exchange decides the phase; a failed send ends it with what the
        // earlier exchanges left pending.
        KEL_STATUS pending = KEL_SUCCESS;
        KEL_STATUS last = KEL_SUCCESS;
        for (uint32_t index = 0; index < exchanges; index++) {
            const Exchange outcome = RunExchange(&context->hw, phase);
            if (outcome == Exchange::SendFailed) {
                last = pending;
                break;
            }
            last = outcome == Exchange::Passed ? KEL_SUCCESS : ADMIN_QUEUE_COMMAND_FAILED;
            if (last != KEL_SUCCESS) {
                pending = last;
            }
        }
        KelShutdownAdminQ(handle);
        if (last != KEL_SUCCESS) {
            KelDebugPrint(DEBUG_DIAG, "ERROR: AQ Loopback phase %d test failed", phase);
            result = last;
        }
    }
    KelResetAdapter(handle);
    return result;
}
