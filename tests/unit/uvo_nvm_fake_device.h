// A module-7 function for the NVM tests: a registered adapter whose register slots are a
// small register mailbox, behind which a fake firmware serves the NVM commands from an
// in-memory flash and Shadow RAM and keeps a log of what it was sent.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_nvm.h"
#include "adapters/module7/uvo_type.h"
#include "kel/src/device_i.h"

namespace uvo_nvm_fake {

// One command as the firmware received it.
struct Command {
    uint16_t opcode;
    uint16_t flags;
    // Bytes 16 to 31 of the descriptor, so `params[n]` is descriptor byte 16 + n.
    std::array<uint8_t, 16> params;
    // Copied before the command is executed, so a read's log entry shows the window as the host
    // left it, not the answer.
    std::vector<uint8_t> data;  // what the host sent (writes) or the buffer size (reads)
    // Joins two bytes, low byte first; `byte` may be at most 14.
    uint16_t Word(size_t byte) const { return static_cast<uint16_t>(params[byte] | params[byte + 1] << 8); }
    // The offset has 24 bits: a low word in bytes 0 and 1 and a high byte in byte 2. 0x012000 is
    // stored as 00 20 01.
    uint32_t NvmOffset() const { return Word(0) | static_cast<uint32_t>(params[2]) << 16; }
    uint8_t NvmFlags() const { return params[3]; }
    uint16_t NvmModule() const { return Word(4); }
    uint16_t NvmLength() const { return Word(6); }
};

// The firmware's own checksum rule: 0xBABA minus the sum of every word but the checksum
// word and the 512-word VPD and alternate auto-load areas.
inline uint16_t FirmwareChecksum(const std::vector<uint16_t>& sr)
{
    // A Shadow RAM too short to hold the pointer word counts as pointer 0, which makes words 0 to
    // 511 the skipped area.
    const uint32_t vpd = sr.size() > UVO_SR_VPD_PTR ? sr[UVO_SR_VPD_PTR] : 0;
    const uint32_t alt = sr.size() > UVO_SR_PCIE_ALT_AUTO_LOAD_PTR ? sr[UVO_SR_PCIE_ALT_AUTO_LOAD_PTR] : 0;
    uint16_t sum = 0;
    for (uint32_t i = 0; i < sr.size(); ++i) {
        // The bounds are 32-bit, so a pointer of 0xFFFF plus 512 does not wrap to a low word; in a
        // small Shadow RAM it simply skips nothing.
        if (i == UVO_SR_SW_CHECKSUM_WORD || (i >= vpd && i < vpd + 512) || (i >= alt && i < alt + 512)) {
            continue;
        }
        // The cast keeps the sum modulo 65536.
        sum = static_cast<uint16_t>(sum + sr[i]);
    }
    return static_cast<uint16_t>(0xBABA - sum);
}

// The answer to a request outside a store or for an unknown module. Set-up probes for the end of
// the flash, so this value has to stay distinct from other failures such as the 5 used in the
// probe test.
constexpr uint16_t RC_EINVAL = 14;

// The register callbacks are static and find their object through `current`, so only one
// `FakeDevice` may be alive at a time. A host write to the control register runs the whole command
// before it returns.
class FakeDevice {
public:
    // sr_exponent: the Shadow RAM has 512 << sr_exponent words.
    explicit FakeDevice(uint32_t flash_size = 0x20000, uint32_t sr_exponent = 0)
        : flash(flash_size, 0xFF), sr(512u << sr_exponent, 0)
    {
        // An `EXPECT` because gtest's `ASSERT` macros return from the function, which a
        // constructor does not allow.
        EXPECT_EQ(_KelAllocateAdapterStructure(KEL_DEVICE_LOCATION{}, &structure), KEL_SUCCESS);
        structure->Magic = _KelGetAdapterMagic(structure);
        structure->Operations.KelReadMacRegister32 = Read32;
        structure->Operations.KelWriteMacRegister32 = Write32;
        // Has to be set before the first register access, since both callbacks dereference it.
        current = this;
        hw = std::make_unique<uvo_hw>();
        hw->back = structure;
        hw->device_id = 0x1592;
        hw->tools_q_in_csr = 1;
        // A small limit is enough, because the answer is already in the registers when the
        // triggering write returns.
        hw->adminq.send_poll_limit = 10;
        // Filled here so that tests can use the Shadow RAM without calling `uvo_init_nvm` first;
        // set-up later derives the same number from `UVO_GLNVM_GENS`.
        hw->flash.sr_words = static_cast<uint32_t>(sr.size());
        registers[UVO_CSR_ENABLE] = UVO_CSR_ENABLE_BIT;
        // Exponent 1 stands for 512 << 1 = 1024 words.
        registers[UVO_GLNVM_GENS] = sr_exponent << UVO_GLNVM_GENS_SR_SIZE_S;
        // Marks the flash as programmed. The blank-flash test clears this register to get
        // `UVO_ERR_NVM_BLANK_MODE`.
        registers[UVO_GLNVM_FLA] = UVO_GLNVM_FLA_LOCKED;
    }
    ~FakeDevice()
    {
        current = nullptr;
        _KelFreeAdapterStructure(structure);
    }
    // A copy would free `structure` a second time, and `current` could name only one of the two
    // objects.
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    // Commands of one opcode, in order.
    std::vector<Command> Sent(uint16_t opcode) const
    {
        // Returns copies, so a result stays usable after a test clears `commands`.
        std::vector<Command> found;
        for (const Command& command : commands) {
            if (command.opcode == opcode) {
                found.push_back(command);
            }
        }
        return found;
    }
    // Commands other than the resource lock's.
    size_t NvmCommandCount() const
    {
        size_t count = 0;
        for (const Command& command : commands) {
            // The comparison adds 0 or 1 for each command.
            count += command.opcode != uvo_aqc_opc_req_res && command.opcode != uvo_aqc_opc_release_res;
        }
        return count;
    }
    // Stores the low byte first. `at` throws when a test places data past the end of the flash.
    void PutFlashWord(uint32_t byte_offset, uint16_t value)
    {
        flash.at(byte_offset) = static_cast<uint8_t>(value);
        flash.at(byte_offset + 1) = static_cast<uint8_t>(value >> 8);
    }

    std::unique_ptr<uvo_hw> hw;
    std::map<uint32_t, uint32_t> registers;
    // Byte-addressed and erased to 0xFF. It is not a mirror of `sr`: a read with
    // `UVO_AQC_NVM_FLASH_ONLY` sees this store, one without it sees `sr`.
    std::vector<uint8_t> flash;
    std::vector<uint16_t> sr;
    // The minimum-revision module, reached only by commands naming `UVO_SR_MINSREV_MODULE_TYPE`.
    std::array<uint8_t, 12> minsrev{};
    std::map<uint16_t, uint16_t> features;
    // A listed opcode is still logged, but not executed, so a failing command changes neither the
    // stores nor the answer bytes.
    std::map<uint16_t, uint16_t> failing;  // opcode -> firmware return value
    uint8_t sanitize_values = 0;
    std::vector<Command> commands;

private:
    static KEL_STATUS Read32(KEL_ADAPTER_HANDLE, uint32_t offset, uint32_t* value)
    {
        // `find` keeps reads free of side effects, so tests can tell from the map whether a
        // register was ever written.
        auto found = current->registers.find(offset);
        *value = found == current->registers.end() ? 0 : found->second;
        return KEL_SUCCESS;
    }
    static KEL_STATUS Write32(KEL_ADAPTER_HANDLE, uint32_t offset, uint32_t value)
    {
        current->registers[offset] = value;
        // The command bit is the trigger, so the host has to fill the descriptor and the data
        // window before it writes this register.
        if (offset == UVO_CSR_HICR && (value & UVO_CSR_HICR_C) != 0) {
            current->Run();
        }
        return KEL_SUCCESS;
    }

    uint32_t WindowWord(uint32_t index) { return registers[UVO_CSR_DATA_WINDOW + 4 * index]; }

    // Plays the firmware's part of one exchange: it collects the descriptor and data from the
    // registers, logs them, gets a return value, and writes the data, the descriptor and finally
    // the status back.
    void Run()
    {
        std::array<uint8_t, 32> desc{};
        for (uint32_t dword = 0; dword < 8; ++dword) {
            const uint32_t value = registers[UVO_CSR_DESC + 4 * dword];
            std::memcpy(desc.data() + 4 * dword, &value, 4);
        }
        Command command{};
        // Descriptor layout as used here: flags at byte 0, opcode at 2, data length at 4, return
        // value at 6, parameters from 16.
        std::memcpy(&command.flags, desc.data(), 2);
        std::memcpy(&command.opcode, desc.data() + 2, 2);
        uint16_t datalen = 0;
        std::memcpy(&datalen, desc.data() + 4, 2);
        std::memcpy(command.params.data(), desc.data() + 16, 16);
        std::vector<uint8_t> buffer;
        if ((command.flags & UVO_AQ_FLAG_BUF) != 0) {
            buffer.resize(datalen);
            for (uint32_t i = 0; i < datalen; ++i) {
                // Byte i comes from dword i / 4, lowest byte first: byte 5 is bits 8 to 15 of
                // dword 1.
                buffer[i] = static_cast<uint8_t>(WindowWord(i / 4) >> (8 * (i % 4)));
            }
        }
        command.data = buffer;
        commands.push_back(command);

        uint16_t retval = 0;
        auto failure = failing.find(command.opcode);
        if (failure != failing.end()) {
            retval = failure->second;
        } else {
            retval = Execute(command, desc, buffer);
        }
        std::memcpy(desc.data() + 6, &retval, 2);
        // Rounds up to whole dwords, so 5 bytes take two registers and the three unused bytes of
        // the second become 0.
        for (uint32_t i = 0; i < (buffer.size() + 3) / 4; ++i) {
            uint32_t value = 0;
            for (uint32_t b = 0; b < 4 && 4 * i + b < buffer.size(); ++b) {
                value |= static_cast<uint32_t>(buffer[4 * i + b]) << (8 * b);
            }
            registers[UVO_CSR_DATA_WINDOW + 4 * i] = value;
        }
        for (uint32_t dword = 0; dword < 8; ++dword) {
            uint32_t value = 0;
            std::memcpy(&value, desc.data() + 4 * dword, 4);
            registers[UVO_CSR_DESC + 4 * dword] = value;
        }
        // The assignment also clears the command bit. It comes last, so the status never announces
        // an answer that is not yet in the registers.
        registers[UVO_CSR_HICR] = UVO_CSR_HICR_SV;
    }

    // Returns the firmware's return value. Answer fields go straight into `desc`, and data for the
    // host replaces the content of `buffer`.
    uint16_t Execute(const Command& command, std::array<uint8_t, 32>& desc, std::vector<uint8_t>& buffer)
    {
        switch (command.opcode) {
        case uvo_aqc_opc_nvm_read:
            return Read(command, buffer);
        case uvo_aqc_opc_nvm_write:
            return Write(command, buffer);
        case uvo_aqc_opc_nvm_checksum:
            if ((command.params[0] & UVO_AQC_NVM_CHECKSUM_VERIFY) != 0) {
                // A verify request only compares; the answer goes to parameter bytes 2 and 3 and
                // the Shadow RAM stays as it is.
                const uint16_t answer = FirmwareChecksum(sr) == sr[UVO_SR_SW_CHECKSUM_WORD] ? 0xBABA : 0;
                std::memcpy(desc.data() + 18, &answer, 2);
            } else {
                sr[UVO_SR_SW_CHECKSUM_WORD] = FirmwareChecksum(sr);
            }
            return 0;
        case uvo_aqc_opc_nvm_write_activate:
            // Descriptor byte 19 is parameter byte 3, where the request carried its low flag byte.
            desc[19] = UVO_AQC_NVM_EMPR_ENA;
            return 0;
        case uvo_aqc_opc_nvm_cfg_read: {
            const uint16_t id = command.Word(4);
            const uint16_t value = features.count(id) != 0 ? features[id] : 0;
            // One element is three words: id, a middle word of 0 and the value. An id that was
            // never written reads as 0.
            const std::array<uint16_t, 3> element{id, 0, value};
            std::memcpy(buffer.data(), element.data(), std::min<size_t>(buffer.size(), 6));
            const uint16_t count = 1;
            std::memcpy(desc.data() + 18, &count, 2);
            return 0;
        }
        case uvo_aqc_opc_nvm_cfg_write:
            // Bounded by both the announced count and the buffer, so a count of 2 with 6 bytes of
            // data stores one element.
            for (uint16_t i = 0; i < command.Word(2) && 6u * i + 6 <= buffer.size(); ++i) {
                uint16_t id = 0;
                uint16_t value = 0;
                std::memcpy(&id, buffer.data() + 6 * i, 2);
                std::memcpy(&value, buffer.data() + 6 * i + 4, 2);
                features[id] = value;
            }
            return 0;
        case uvo_aqc_opc_nvm_sanitization:
            desc[17] = sanitize_values;
            return 0;
        // Resource requests and releases, erases and certificate commands land here: they are
        // logged and succeed, but change nothing.
        default:
            return 0;
        }
    }

    uint16_t Read(const Command& command, std::vector<uint8_t>& buffer)
    {
        // 64-bit values, so that offset + length cannot wrap in the bounds checks.
        const uint64_t offset = command.NvmOffset();
        const uint64_t length = command.NvmLength();
        if (command.NvmModule() == UVO_SR_MINSREV_MODULE_TYPE) {
            if (offset + length > minsrev.size()) {
                return RC_EINVAL;
            }
            std::memcpy(buffer.data(), minsrev.data() + offset, length);
            return 0;
        }
        if (command.NvmModule() != 0) {
            return RC_EINVAL;
        }
        if ((command.NvmFlags() & UVO_AQC_NVM_FLASH_ONLY) != 0) {
            if (offset + length > flash.size()) {
                return RC_EINVAL;
            }
            std::memcpy(buffer.data(), flash.data() + offset, length);
            return 0;
        }
        if (offset + length > sr.size() * 2) {
            return RC_EINVAL;
        }
        for (uint64_t i = 0; i < length; ++i) {
            // Works for odd offsets too: byte 1001 is the high byte of word 500.
            buffer[i] = static_cast<uint8_t>(sr[(offset + i) / 2] >> (8 * ((offset + i) % 2)));
        }
        return 0;
    }

    // Writes reach the minimum revisions or the Shadow RAM, never `flash`.
    uint16_t Write(const Command& command, const std::vector<uint8_t>& buffer)
    {
        const uint64_t offset = command.NvmOffset();
        const uint64_t length = command.NvmLength();
        if (command.NvmModule() == UVO_SR_MINSREV_MODULE_TYPE) {
            if (offset + length > minsrev.size()) {
                return RC_EINVAL;
            }
            std::memcpy(minsrev.data() + offset, buffer.data(), length);
            return 0;
        }
        // Shadow RAM writes need an even offset and length because the loop below stores whole
        // words.
        if (command.NvmModule() != 0 || offset + length > sr.size() * 2 || offset % 2 != 0 || length % 2 != 0) {
            return RC_EINVAL;
        }
        for (uint64_t i = 0; i < length; i += 2) {
            sr[(offset + i) / 2] = static_cast<uint16_t>(buffer[i] | buffer[i + 1] << 8);
        }
        return 0;
    }

    KEL_ADAPTER_STRUCTURE* structure = nullptr;
    // Inline, so that the header can be included by several test files without duplicate
    // definitions.
    static inline FakeDevice* current = nullptr;
};

}  // namespace uvo_nvm_fake
