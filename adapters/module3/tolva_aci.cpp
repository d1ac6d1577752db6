// The ACI transports of the newest module-3 model: one command on the function's CSR
// mechanism or on the Tools register set (one engine, told apart by a record of their
// registers, rules and messages), the dispatcher with its busy retries, the direct path
// with its lock and the retry of 0x06E0, events, and the debug print of descriptors.
#include "adapters/module3/tolva_aci.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "adapters/module3/tolva_aci_tools.h"
#include "adapters/module3/tolva_osdep.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"

namespace {

// Sends admin commands by writing a descriptor and an optional buffer into registers, raising a
// pending bit and polling for the answer. tolva_aci_send_cmd picks the Tools or the direct path,
// and both end in Execute, which is driven by one of two constant ACI_TRANSPORT records. Execute
// leaves the firmware's return code in hw->aci.last_status, and that field, not the returned
// status, decides whether a command is sent again. The answer overwrites the caller's descriptor,
// so the retry loops keep a copy. Event fetches bypass the dispatcher and run once on the CSR
// mechanism.
constexpr uint32_t MASK_CSR = 0x40;
constexpr uint32_t MASK_TOOLS = 0x800000;
// Ten busy answers with 100 ms after each cost about a second of waiting. For 0x06E0 on the direct
// path each of these attempts contains three sends with 10 ms waits, so a busy firmware can see 30
// sends over about 1.3 s.
constexpr uint32_t DISPATCH_ATTEMPTS = 10;
constexpr uint32_t DISPATCH_BUSY_WAIT_MS = 100;
constexpr uint32_t DIRECT_ATTEMPTS = 3;
constexpr uint32_t DIRECT_BUSY_WAIT_MS = 10;
// With 1 ms per poll the first answer gets at least 100 s, and a deferred completion a further 150
// s. A caller can be blocked that long.
constexpr uint32_t ANSWER_POLLS = 100000;
constexpr uint32_t DEFERRED_POLLS = 150000;
constexpr uint32_t DESCRIPTOR_DWORDS = sizeof(tolva_aci_desc) / 4;
// 0x82000 + 4 * 3 = 0x8200C, which is TOLVA_REG_TOOLS_STAMP. In tolva_aci_desc this dword is
// cookie_low, so that cookie is not sent on the Tools transport.
constexpr uint32_t STAMP_DWORD = 3;

// What tells the two transports apart.
struct ACI_TRANSPORT {
    const char* Name;         // the prefix of the messages, or null for none
    // Applies to this transport's own messages; the dumps of tolva_aci_debug use MASK_CSR for
    // both.
    uint32_t Mask;
    uint32_t Enable;          // the register whose bit 0 says the transport is on
    uint32_t Hicr;
    // The command goes out here and the synchronous answer is read back from the same place.
    uint32_t Descriptor;
    // A deferred completion is read from here instead.
    uint32_t EventDescriptor;
    uint32_t Buffer;
    bool KeepsStampDword;     // dword 3 holds the owner's stamp and is never written
    bool AnyAnswerToGetEvent; // the answer to 0x0014 names the event's own opcode
    const char* NotEnabled;
    const char* Busy;         // null: no message
    const char* TooBig;
    const char* InvalidArgument;
    const char* Timeout;
    const char* Failed;
    const char* BadOpcode;
    const char* InvalidState;
};

// Enable and Hicr are the same register here, so Execute takes both from one read. The
// initialisers are positional: a field added to ACI_TRANSPORT must be added at the same place in
// both records.
constexpr ACI_TRANSPORT CSR_MECHANISM = {
    "tolva_aci_send_cmd_execute",
    MASK_CSR,
    TOLVA_REG_CSR_HICR,
    TOLVA_REG_CSR_HICR,
    TOLVA_REG_CSR_DESCRIPTOR,
    TOLVA_REG_CSR_EVENT_DESCRIPTOR,
    TOLVA_REG_CSR_BUFFER,
    false,
    true,
    "CSR mechanism is not enabled\n",
    "CSR mechanism is busy\n",
    "buf_size is too big\n",
    "Error: Invalid argument buf or buf_size\n",
    "Error: Admin Command 0x%X command timeout\n",
    "Error: Admin Command failed with error %x\n",
    "Error: Admin Command failed because of bad opcode was returned\n",
    "Error: Admin Command 0x%X invalid state of HICR register\n",
};

// The enable bit has a register of its own here. An event fetched through this record would fail
// Execute's opcode check, because AnyAnswerToGetEvent is false.
constexpr ACI_TRANSPORT TOOLS_ACI = {
    nullptr,
    MASK_TOOLS,
    TOLVA_REG_TOOLS_ENABLE,
    TOLVA_REG_TOOLS_HICR,
    TOLVA_REG_TOOLS_DESCRIPTOR,
    TOLVA_REG_TOOLS_EVENT_DESCRIPTOR,
    TOLVA_REG_TOOLS_BUFFER,
    true,
    false,
    "CSR mechanism is not enabled\n",
    nullptr,
    "BufferSize is too big\n",
    "Error: Invalid argument Buffer or BufferSize\n",
    "Error: Admin Command 0x%X Command Timeout\n",
    "Error: Admin Command failed with error %x\n",
    "Error: Admin Command failed because of bad opcode was returned\n",
    "Error: Admin Command 0x%X Invalid state of HICR register\n",
};

[[gnu::format(printf, 2, 3)]] void Say(const ACI_TRANSPORT& T, const char* Format, ...)
{
    // Formatted first so that the prefix can be put in front; a message longer than 159 characters
    // is cut.
    char text[160];
    va_list arguments;
    va_start(arguments, Format);
    std::vsnprintf(text, sizeof(text), Format, arguments);
    va_end(arguments);
    if (T.Name != nullptr) {
        KelDebugPrint(T.Mask, "%s: %s", T.Name, text);
    } else {
        KelDebugPrint(T.Mask, "%s", text);
    }
}

void WriteDescriptor(tolva_hw* hw, const ACI_TRANSPORT& T, const tolva_aci_desc& Desc)
{
    uint32_t dwords[DESCRIPTOR_DWORDS];
    std::memcpy(dwords, &Desc, sizeof(dwords));
    for (uint32_t i = 0; i < DESCRIPTOR_DWORDS; i++) {
        // Writing this dword would replace the owner's mark while it holds the interface.
        // ReadDescriptor still reads all eight dwords, the stamp included.
        if (!(T.KeepsStampDword && i == STAMP_DWORD)) {
            tolva_write_reg(hw, T.Descriptor + 4 * i, dwords[i]);
        }
    }
}

void ReadDescriptor(tolva_hw* hw, uint32_t Base, tolva_aci_desc* Desc)
{
    uint32_t dwords[DESCRIPTOR_DWORDS];
    for (uint32_t i = 0; i < DESCRIPTOR_DWORDS; i++) {
        dwords[i] = tolva_read_reg(hw, Base + 4 * i);
    }
    std::memcpy(Desc, dwords, sizeof(dwords));
}

// Polls while (value & Mask) == 0x02, 1 ms apart, at most Polls reads; the last value.
uint32_t PollHicr(tolva_hw* hw, uint32_t Hicr, uint32_t Value, uint32_t Mask, uint32_t Polls)
{
    // Mask holds the pending bit and one answer bit, so the loop ends when pending clears or that
    // answer appears. With mask 0x6, a value of 0x3 keeps polling (0x3 & 0x6 = 0x2), while 0x7
    // (acknowledged), 0x5 (done) and 0x1 (neither) end it. A timeout returns the last value, still
    // pending.
    for (uint32_t reads = 0; (Value & Mask) == TOLVA_HICR_PENDING && reads < Polls; reads++) {
        tolva_msec_delay(1);
        Value = tolva_read_reg(hw, Hicr);
    }
    return Value;
}

// The caller's buffer in whole dwords, filled up with 0xFF; freed on every path.
class WORK_BUFFER {
public:
    WORK_BUFFER() = default;
    // A copy would share the pointer and free it twice.
    WORK_BUFFER(const WORK_BUFFER&) = delete;
    WORK_BUFFER& operator=(const WORK_BUFFER&) = delete;
    ~WORK_BUFFER() { KEL_FREE(Bytes_); }
    bool Allocate(uint32_t Size)
    {
        // Call it once per object: a second call would overwrite the pointer to the first block.
        Bytes_ = static_cast<uint8_t*>(KEL_ALLOCATE(Size));
        return Bytes_ != nullptr;
    }
    uint8_t* Bytes() const { return Bytes_; }

private:
    uint8_t* Bytes_ = nullptr;
};

// One command on a transport: the checks, the descriptor and buffer out, the polls, the
// answer in. Nothing is written before the checks pass.
int32_t Execute(tolva_hw* hw, const ACI_TRANSPORT& T, tolva_aci_desc* Desc, void* Buffer, uint16_t BufferSize)
{
    // Cleared first so that a failure before any answer, such as a disabled mechanism, is not
    // mistaken for a busy code left by an earlier command.
    hw->aci.last_status = 0;
    uint32_t hicr = tolva_read_reg(hw, T.Hicr);
    const uint32_t enable = T.Enable == T.Hicr ? hicr : tolva_read_reg(hw, T.Enable);
    if ((enable & TOLVA_HICR_ENABLED) == 0) {
        Say(T, "%s", T.NotEnabled);
        return TOLVA_ERR_ACI_DISABLED;
    }
    // Writing now would overwrite the descriptor of a command still in progress. last_status stays
    // 0 here, so the dispatcher returns this status at once instead of retrying.
    if ((hicr & TOLVA_HICR_PENDING) != 0) {
        if (T.Busy != nullptr) {
            Say(T, "%s", T.Busy);
        }
        return TOLVA_ERR_ACI_BUSY;
    }
    if (BufferSize > TOLVA_ACI_MAX_BUFFER) {
        Say(T, "%s", T.TooBig);
        return TOLVA_ERR_PARAM;
    }
    // Desc is replaced by the answer, while the opcode check and the messages need the value that
    // was sent.
    const uint16_t opcode = Desc->opcode;
    WORK_BUFFER work;
    // The buffer registers are accessed in whole dwords: a size of 5 becomes 8, with three filler
    // bytes at the end.
    const uint32_t rounded = (uint32_t{BufferSize} + 3u) & ~3u;
    if (Buffer != nullptr) {
        Desc->flags |= TOLVA_ACI_FLAG_BUF;
        if (BufferSize == 0) {
            Say(T, "%s", T.InvalidArgument);
            return TOLVA_ERR_PARAM;
        }
        if (!work.Allocate(rounded)) {
            return TOLVA_ERR_NO_MEMORY;
        }
        std::memset(work.Bytes(), 0xFF, rounded);
        std::memcpy(work.Bytes(), Buffer, BufferSize);
        Desc->datalen = BufferSize;
        // The rounded size decides: 510 bytes become 512 and stay below the limit, 513 become 516
        // and set the flag.
        if (rounded > TOLVA_ACI_LARGE_BUFFER) {
            Desc->flags |= TOLVA_ACI_FLAG_LB;
        }
        // Without RD the buffer is just room for the answer, and its contents are not sent.
        if ((Desc->flags & TOLVA_ACI_FLAG_RD) != 0) {
            for (uint32_t i = 0; i < rounded / 4; i++) {
                uint32_t dword = 0;
                std::memcpy(&dword, work.Bytes() + 4 * i, 4);
                tolva_write_reg(hw, T.Buffer + 4 * i, dword);
            }
        }
    } else if ((Desc->flags & TOLVA_ACI_FLAG_BUF) != 0 && BufferSize != 0) {
        Say(T, "%s", T.InvalidArgument);
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_debug(hw, Desc, work.Bytes(), BufferSize);

    WriteDescriptor(hw, T, *Desc);
    // This write hands the command over, so the buffer and descriptor must already be in place.
    // Clearing both answer bits keeps an old answer from being taken for this one; the remaining
    // bits go back as they were read.
    tolva_write_reg(hw, T.Hicr, (hicr & ~(TOLVA_HICR_SYNC_ANSWER | TOLVA_HICR_ASYNC_ANSWER)) | TOLVA_HICR_PENDING);
    hicr = PollHicr(hw, T.Hicr, tolva_read_reg(hw, T.Hicr), TOLVA_HICR_PENDING | TOLVA_HICR_SYNC_ANSWER,
                    ANSWER_POLLS);
    if ((hicr & (TOLVA_HICR_PENDING | TOLVA_HICR_SYNC_ANSWER)) == (TOLVA_HICR_PENDING | TOLVA_HICR_SYNC_ANSWER)) {
        // Acknowledged but not done: the firmware answers again when it completes.
        hicr = PollHicr(hw, T.Hicr, hicr, TOLVA_HICR_PENDING | TOLVA_HICR_ASYNC_ANSWER, DEFERRED_POLLS);
    }
    // The order of the two reads matters. When both answers are present and pending is clear, as
    // in 0xD, the event descriptor overwrites the acknowledgement, and the checks below judge the
    // final answer.
    if ((hicr & TOLVA_HICR_SYNC_ANSWER) != 0) {
        ReadDescriptor(hw, T.Descriptor, Desc);
        tolva_aci_debug(hw, Desc, nullptr, 0);
    }
    if ((hicr & (TOLVA_HICR_PENDING | TOLVA_HICR_ASYNC_ANSWER)) == TOLVA_HICR_ASYNC_ANSWER) {
        ReadDescriptor(hw, T.EventDescriptor, Desc);
        tolva_aci_debug(hw, Desc, nullptr, 0);
    }

    // Tested after the reads, so on a timeout Desc may already hold an acknowledgement rather than
    // the command.
    if ((hicr & TOLVA_HICR_PENDING) != 0) {
        Say(T, T.Timeout, opcode);
        return TOLVA_ERR_ACI_TIMEOUT;
    }
    if ((hicr & (TOLVA_HICR_SYNC_ANSWER | TOLVA_HICR_ASYNC_ANSWER)) == 0) {
        Say(T, T.InvalidState, opcode);
        return TOLVA_ERR_ACI_ERROR;
    }
    if (Desc->opcode != opcode && !(T.AnyAnswerToGetEvent && opcode == TOLVA_ACI_OPC_GET_EVENT)) {
        Say(T, "%s", T.BadOpcode);
        return TOLVA_ERR_ACI_ERROR;
    }
    if (Desc->retval != 0) {
        Say(T, T.Failed, Desc->retval);
        hw->aci.last_status = Desc->retval;
        return TOLVA_ERR_ACI_ERROR;
    }
    // The flag tested is the answer's. BufferSize bytes are copied whatever datalen says, so the
    // caller needs datalen to know how many are meaningful. Buffer is not touched on any failure.
    if (Buffer != nullptr && (Desc->flags & TOLVA_ACI_FLAG_BUF) != 0) {
        for (uint32_t i = 0; i < rounded / 4; i++) {
            const uint32_t dword = tolva_read_reg(hw, T.Buffer + 4 * i);
            std::memcpy(work.Bytes() + 4 * i, &dword, 4);
        }
        std::memcpy(Buffer, work.Bytes(), BufferSize);
        tolva_aci_debug(hw, Desc, work.Bytes(), BufferSize);
    }
    return TOLVA_SUCCESS;
}

bool NeedsResetLevelCheck(const tolva_aci_desc& Desc)
{
    // This is params[3]. Each opcode looks at its own bit: 0x01 matters for the NVM write alone,
    // 0x08 for the activation alone.
    const uint8_t byte19 = Desc.params[19 - 16];
    return (Desc.opcode == TOLVA_ACI_OPC_NVM_WRITE && (byte19 & 0x01) != 0) ||
           (Desc.opcode == TOLVA_ACI_OPC_NVM_WRITE_ACTIVATE && (byte19 & 0x08) != 0);
}

}  // namespace

uint32_t tolva_aci_get32(const tolva_aci_desc& Desc, uint32_t Byte)
{
    uint32_t value = 0;
    // Byte must be 16 to 28, or the copy leaves params; 20 reads params[4] to params[7]. memcpy
    // avoids an unaligned access.
    std::memcpy(&value, Desc.params + (Byte - 16), sizeof(value));
    return value;
}

void tolva_aci_put32(tolva_aci_desc& Desc, uint32_t Byte, uint32_t Value)
{
    std::memcpy(Desc.params + (Byte - 16), &Value, sizeof(Value));
}

void tolva_fill_default_direct_cmd_desc(tolva_aci_desc* Desc, uint16_t Opcode)
{
    std::memset(Desc, 0, sizeof(*Desc));
    Desc->flags = TOLVA_ACI_FLAG_DEFAULT;
    Desc->opcode = Opcode;
}

int32_t tolva_aci_send_cmd_execute(tolva_hw* hw, tolva_aci_desc* Desc, void* Buffer, uint16_t BufferSize)
{
    return Execute(hw, CSR_MECHANISM, Desc, Buffer, BufferSize);
}

int32_t tolva_tools_aci_send_cmd(tolva_hw* hw, tolva_aci_desc* Desc, void* Buffer, uint16_t BufferSize)
{
    // Execute does not run when the acquire fails, so without this an old busy code would make the
    // dispatcher retry.
    hw->aci.last_status = 0;
    KEL_STATUS status = _KelTolvaAcquireToolsAci(hw->back);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_TOOLS, "Unable to acquire Tools ACI\n");
        KelDebugPrint(MASK_TOOLS, "Error: CSR mechanism failed with KelStatus %x\n", status);
        return TOLVA_ERR_ACI_ERROR;
    }
    const int32_t result = Execute(hw, TOOLS_ACI, Desc, Buffer, BufferSize);
    // Released whatever the command returned. A failed release replaces the command's result,
    // while last_status keeps what Execute stored.
    status = _KelTolvaReleaseToolsAci(hw->back);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_TOOLS, "Unable to release Tools ACI\n");
        KelDebugPrint(MASK_TOOLS, "Error: CSR mechanism failed with KelStatus %x\n", status);
        return TOLVA_ERR_ACI_ERROR;
    }
    return result;
}

bool tolva_should_retry_aci_send_cmd_execute(uint16_t Opcode) { return Opcode == TOLVA_ACI_OPC_RETRIED_IN_DIRECT_PATH; }

int32_t tolva_aci_send_cmd_sc(tolva_hw* hw, tolva_aci_desc* Desc, void* Buffer, uint16_t BufferSize)
{
    if (!tolva_should_retry_aci_send_cmd_execute(Desc->opcode)) {
        tolva_acquire_lock(hw);
        const int32_t status = tolva_aci_send_cmd_execute(hw, Desc, Buffer, BufferSize);
        tolva_release_lock(hw);
        return status;
    }
    WORK_BUFFER copy;
    if (Buffer != nullptr) {
        // A zero size still requests one byte; Execute judges the size itself.
        if (!copy.Allocate(BufferSize == 0 ? 1 : BufferSize)) {
            return TOLVA_ERR_NO_MEMORY;
        }
        std::memcpy(copy.Bytes(), Buffer, BufferSize);
    }
    const tolva_aci_desc sent = *Desc;
    int32_t status = TOLVA_SUCCESS;
    for (uint32_t attempt = 0; attempt < DIRECT_ATTEMPTS; attempt++) {
        tolva_acquire_lock(hw);
        status = tolva_aci_send_cmd_execute(hw, Desc, Buffer, BufferSize);
        // Read under the lock, because the next command resets the field.
        const int32_t last = hw->aci.last_status;
        tolva_release_lock(hw);
        if (status == TOLVA_SUCCESS || last != TOLVA_ACI_RC_EBUSY) {
            break;
        }
        if (Buffer != nullptr) {
            std::memcpy(Buffer, copy.Bytes(), BufferSize);
        }
        *Desc = sent;
        // The lock is not held during the wait. After a third busy answer last_status still says
        // so, and tolva_aci_send_cmd goes on with its own retries.
        tolva_msec_delay(DIRECT_BUSY_WAIT_MS);
    }
    return status;
}

int32_t tolva_aci_send_cmd(tolva_hw* hw, tolva_aci_desc* Desc, void* Buffer, uint16_t BufferSize)
{
    // A busy answer is retried with the descriptor as it was sent: the firmware may have
    // written parameter bytes into it, which must not go out again.
    const tolva_aci_desc sent = *Desc;
    // Decided before sending, since the answer replaces the parameter byte this looks at.
    const bool checkResetLevel = NeedsResetLevelCheck(*Desc);
    int32_t status = TOLVA_SUCCESS;
    for (uint32_t attempt = 0; attempt < DISPATCH_ATTEMPTS; attempt++) {
        status = hw->aci.use_tools_aci == 1 ? tolva_tools_aci_send_cmd(hw, Desc, Buffer, BufferSize)
                                            : tolva_aci_send_cmd_sc(hw, Desc, Buffer, BufferSize);
        if (status == TOLVA_SUCCESS) {
            // The command has already succeeded, so a failed check is printed and does not change
            // the result. The callback gets the answer, not the descriptor that was sent.
            if (checkResetLevel && hw->aci.check_reset_level != nullptr &&
                hw->aci.check_reset_level(hw, Desc) != TOLVA_SUCCESS) {
                KelDebugPrint(MASK_TOOLS, "Cannot check required reset level\n");
            }
            return TOLVA_SUCCESS;
        }
        if (hw->aci.last_status != TOLVA_ACI_RC_EBUSY) {
            return status;
        }
        *Desc = sent;
        tolva_msec_delay(DISPATCH_BUSY_WAIT_MS);
    }
    return status;
}

bool tolva_aci_check_event_pending(tolva_hw* hw)
{
    const uint32_t bit = hw->bus.lan_id == 0 ? 24 : 25;
    return (tolva_read_reg(hw, TOLVA_REG_EVENT_PENDING) >> bit & 1u) != 0;
}

int32_t tolva_aci_get_event(tolva_hw* hw, tolva_aci_event* Event, bool* Pending)
{
    // Buffer and length must be given together or both be absent.
    if (Event == nullptr || (Event->msg_buf == nullptr && Event->buf_len != 0) ||
        (Event->msg_buf != nullptr && Event->buf_len == 0)) {
        return TOLVA_ERR_PARAM;
    }
    tolva_acquire_lock(hw);
    int32_t status = TOLVA_ERR_ACI_NO_EVENTS;
    if (tolva_aci_check_event_pending(hw)) {
        tolva_aci_desc desc{};
        tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_GET_EVENT);
        // tolva_aci_send_cmd_sc would take the lock a second time. Going straight to the CSR
        // mechanism also means that a busy answer is not retried here.
        status = tolva_aci_send_cmd_execute(hw, &desc, Event->msg_buf, Event->buf_len);
        // An answer that still names 0x0014 brought no event.
        if (status == TOLVA_SUCCESS && desc.opcode == TOLVA_ACI_OPC_GET_EVENT) {
            status = TOLVA_ERR_ACI_NO_EVENTS;
        } else if (status == TOLVA_SUCCESS) {
            Event->msg_len = std::min(desc.datalen, Event->buf_len);
            Event->desc = desc;
            // Written only when an event was delivered; otherwise the caller's value stays.
            if (Pending != nullptr) {
                *Pending = tolva_aci_check_event_pending(hw);
            }
        }
    }
    tolva_release_lock(hw);
    return status;
}

int32_t tolva_init_aci(tolva_hw* hw)
{
    tolva_init_lock(hw);
    return TOLVA_SUCCESS;
}

void tolva_shutdown_aci(tolva_hw* hw) { tolva_destroy_lock(hw); }

void tolva_aci_debug(tolva_hw* hw, const tolva_aci_desc* Desc, const void* Buffer, uint16_t BufferSize)
{
    if (!KelIsDebugPrintEnabled(MASK_CSR) || Desc == nullptr) {
        return;
    }
    constexpr const char* name = "tolva_aci_debug";
    KelDebugPrint(MASK_CSR, "%s: CQ CMD: opcode 0x%04X, flags 0x%04X, datalen 0x%04X, retval 0x%04X\n", name,
                  Desc->opcode, Desc->flags, Desc->datalen, Desc->retval);
    KelDebugPrint(MASK_CSR, "%s: \tcookie (h,l) 0x%08X 0x%08X\n", name, Desc->cookie_high, Desc->cookie_low);
    KelDebugPrint(MASK_CSR, "%s: \tparam (0,1)  0x%08X 0x%08X\n", name, tolva_aci_get32(*Desc, 16),
                  tolva_aci_get32(*Desc, 20));
    KelDebugPrint(MASK_CSR, "%s: \taddr (h,l)   0x%08X 0x%08X\n", name, tolva_aci_get32(*Desc, 24),
                  tolva_aci_get32(*Desc, 28));
    if (Buffer != nullptr && Desc->datalen != 0 && (Desc->flags & (0x0001 | 0x0002 | TOLVA_ACI_FLAG_RD)) != 0) {
        KelDebugPrint(MASK_CSR, "%s: Buffer:\n", name);
        // After an answer datalen is the firmware's number, so the buffer's own size has to bound
        // the dump.
        tolva_aci_debug_array(hw, static_cast<const uint8_t*>(Buffer), std::min<uint32_t>(Desc->datalen, BufferSize));
    }
}

void tolva_aci_debug_array(tolva_hw*, const uint8_t* Bytes, uint32_t Length)
{
    constexpr uint32_t perLine = 16;
    for (uint32_t line = 0; line < Length; line += perLine) {
        // An exact fit: 9 characters of offset, 16 * 5 = 80 for the bytes and the terminator make
        // 90. A wider line format needs a larger array.
        char text[8 + perLine * 5 + 2];
        int used = std::snprintf(text, sizeof(text), "0x%04X : ", line);
        for (uint32_t i = line; i < Length && i < line + perLine && used > 0; i++) {
            used += std::snprintf(text + used, sizeof(text) - static_cast<size_t>(used), "0x%02X ", Bytes[i]);
        }
        KelDebugPrint(MASK_CSR, "%s: %s\n", "tolva_aci_debug_array", text);
    }
}
