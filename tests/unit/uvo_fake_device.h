// A small fake module-7 device behind a test adapter's register slots: a register file,
// the register mailbox and the admin DMA queue, both answered by a scripted firmware, and
// device DMA memory from the heap (physical address = virtual address) with a count of
// what is still allocated. Delays run on the virtual clock; debug lines are captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "adapters/module7/uvo_controlq.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "tests/unit/kel_test_host.h"

namespace uvotest {

// One firmware command as the fake saw it, with its reply.
struct Command {
    // Answer copies both fields before Firmware runs, so they hold the request as it was sent;
    // what Firmware changes for the reply does not show up here.
    uvo_aq_desc Desc;
    std::vector<uint8_t> Data;
};

// The register slots and the allocator are lambdas without captures, so they reach the object
// through Current(); one instance may be alive at a time. A command runs to its end inside the
// register write that starts it: Write calls RunMailbox or RunQueue, that calls Answer, and the
// reply is stored before the write returns.
class FakeDevice {
public:
    // How the register mailbox ends a command.
    enum class CsrReply { Primary, TwoPhase, Never, NoBits };

    std::map<uint32_t, uint32_t> Registers;
    // The bits are joined on the way out and Registers stays as written, so a driver's write
    // cannot clear them: a stored 0x1 with sticky 0x8 reads 0x9.
    std::map<uint32_t, uint32_t> StickyBits;  // ORed into every read of the register
    std::vector<std::pair<uint32_t, uint32_t>> Writes;
    // Called with the command (descriptor and data as sent); edits them into the reply.
    std::function<void(uvo_aq_desc&, std::vector<uint8_t>&)> Firmware;
    std::vector<Command> Commands;
    CsrReply CsrMode = CsrReply::Primary;
    // When false, RunQueue returns before it looks at the ring, so nothing is added to Commands.
    // CsrReply::Never differs: that command is recorded and then left without an answer.
    bool DmaCompletes = true;
    uint32_t TwoPhaseReads = 3;  // HICR reads before the second reply stands
    // Counts down to 0 and stays there: 2 gives two blocks, then null for later requests until a
    // test sets it again.
    int DmaFailAfter = -1;       // allocations that succeed before they fail (-1: never)
    std::set<void*> DmaLive;

    FakeDevice()
    {
        Current() = this;
        Clock.StartVirtualClock();
        // The delays calibrate once per process; done here, it never shows in a measured span.
        KelGetClockTicksPerMillisecond();
        KelGetClockTicksPerMicrosecond();
        EXPECT_EQ(_KelAllocateAdapterStructure(KEL_DEVICE_LOCATION{}, &Adapter), KEL_SUCCESS);
        Adapter->Magic = _KelGetAdapterMagic(Adapter);
        Adapter->Operations.KelReadMacRegister32 = [](KEL_ADAPTER_HANDLE, uint32_t reg, uint32_t* value) {
            *value = Current()->Read(reg);
            return KEL_SUCCESS;
        };
        Adapter->Operations.KelWriteMacRegister32 = [](KEL_ADAPTER_HANDLE, uint32_t reg, uint32_t value) {
            Current()->Write(reg, value);
            return KEL_SUCCESS;
        };
        // Static, because the setter is given its address and the table has to outlive the
        // constructor.
        static constexpr uvo_dma_allocator allocator = {
            [](KEL_ADAPTER_HANDLE, uint32_t size, uint32_t alignment, uint64_t* physical) -> void* {
                FakeDevice* device = Current();
                if (device->DmaFailAfter == 0) {
                    return nullptr;
                }
                if (device->DmaFailAfter > 0) {
                    device->DmaFailAfter--;
                }
                // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded
                // up: 100 bytes at alignment 64 become 128.
                void* block = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
                *physical = reinterpret_cast<uint64_t>(block);
                device->DmaLive.insert(block);
                return block;
            },
            [](KEL_ADAPTER_HANDLE, void* address) {
                Current()->DmaLive.erase(address);
                std::free(address);
            }};
        uvo_set_dma_allocator_for_testing(&allocator);
        // A register missing from the map reads 0, so the ones that need another value at the
        // start are set here.
        Registers[UVO_CSR_ENABLE] = 1;
        Registers[0xB6008] = 0x33B;  // every unit loaded
        SavedMask = KelGetDebugMask();
        // Set before the writer is installed, since the writer dereferences this pointer without a
        // check; the destructor removes the writer first for the same reason.
        CapturedLines() = &Lines;
        _KelSetSyslogWriterForTesting([](const char* text) { CapturedLines()->emplace_back(text); });
        KelSetDebugPrintToSyslog(1);
        KelSetDebugMask(KEL_DEBUG_SHARED_CODE | KEL_DEBUG_DIAG_FAILURES);
    }

    ~FakeDevice()
    {
        KelSetDebugMask(SavedMask);
        KelSetDebugPrintToSyslog(0);
        _KelSetSyslogWriterForTesting(nullptr);
        CapturedLines() = nullptr;
        uvo_set_dma_allocator_for_testing(nullptr);
        // Frees what the driver left allocated, so a test that looks for leaks has to check
        // DmaLive while the fake is alive.
        for (void* block : DmaLive) {
            std::free(block);
        }
        _KelFreeAdapterStructure(Adapter);
        Current() = nullptr;
    }

    // Current() and CapturedLines() hold addresses inside the object, which a copy would not take
    // over.
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    // A context on this device with the queue sizes the adapter module gives it.
    void Prepare(uvo_hw& hw, uint16_t device_id = 0x1593)
    {
        hw.back = Adapter;
        hw.vendor_id = 0x8086;
        hw.device_id = device_id;
        for (uvo_ctl_q_info* cq : {&hw.adminq, &hw.sbq, &hw.mailboxq, &hw.qtd_fwq, &hw.qsk_fwq, &hw.qsk_sbq,
                                   &hw.ipsec_sbq}) {
            // RunQueue copies at most 4096 bytes back into a buffer, which matches the buffer size
            // given here.
            cq->send_entries = cq->recv_entries = 32;
            cq->send_buf_size = cq->recv_buf_size = 4096;
        }
    }

    bool Logged(const std::string& text) const
    {
        for (const std::string& line : Lines) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    size_t CountLogged(const std::string& text) const
    {
        size_t count = 0;
        for (const std::string& line : Lines) {
            // Counts lines, not occurrences: a line holding the text twice adds one.
            count += line.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }
    uint64_t NowMs() const { return Clock.Clock / 1000000u; }

    keltest::TestHost Clock;
    KEL_ADAPTER_STRUCTURE* Adapter = nullptr;
    std::vector<std::string> Lines;

private:
    static FakeDevice*& Current()
    {
        static FakeDevice* current = nullptr;
        return current;
    }
    static std::vector<std::string>*& CapturedLines()
    {
        static std::vector<std::string>* lines = nullptr;
        return lines;
    }

    uint32_t Read(uint32_t reg)
    {
        if (reg == UVO_CSR_HICR && PendingTwoPhase) {
            if (TwoPhaseCountdown > 0) {
                TwoPhaseCountdown--;
            } else {
                PendingTwoPhase = false;
                // The change happens within the read that finds the countdown at 0. With
                // TwoPhaseReads at 3, three reads still show C set, and the fourth returns EV with
                // C cleared.
                Registers[UVO_CSR_HICR] = (Registers[UVO_CSR_HICR] & ~UVO_CSR_HICR_C) | UVO_CSR_HICR_EV;
            }
        }
        // Uses find instead of the index operator, so a read does not add an entry to Registers.
        auto it = Registers.find(reg);
        auto sticky = StickyBits.find(reg);
        return (it == Registers.end() ? 0 : it->second) | (sticky == StickyBits.end() ? 0 : sticky->second);
    }

    void Write(uint32_t reg, uint32_t value)
    {
        Writes.emplace_back(reg, value);
        // Stored before the command runs, because RunMailbox edits HICR in place and a later store
        // would wipe its answer.
        Registers[reg] = value;
        if (reg == UVO_CSR_HICR && (value & UVO_CSR_HICR_C) != 0) {
            RunMailbox();
        }
        // These are the two tail registers. For 0x80440 the ring's low address is at 0x80040, the
        // high half at 0x80140, the length at 0x80240 and the head at 0x80340.
        if (reg == 0x80400 || reg == 0x80440) {
            RunQueue(reg == 0x80400 ? 0x80000u : 0x80040u, reg - 0x100u, value);
        }
    }

    void Answer(uvo_aq_desc& desc, std::vector<uint8_t>& data)
    {
        Commands.push_back({desc, data});
        if (Firmware) {
            Firmware(desc, data);
        }
    }

    void RunMailbox()
    {
        uvo_aq_desc desc{};
        for (uint32_t dword = 0; dword < 8; dword++) {
            uvo_set_desc_dword(&desc, dword, Registers[UVO_CSR_DESC + 4 * dword]);
        }
        // The window is read in whole dwords, so the length is rounded up: 5 becomes 8.
        std::vector<uint8_t> data((desc.datalen + 3u) & ~3u);
        for (size_t word = 0; word < data.size() / 4; word++) {
            const uint32_t value = Registers[UVO_CSR_DATA_WINDOW + 4 * static_cast<uint32_t>(word)];
            std::memcpy(data.data() + 4 * word, &value, 4);
        }
        Answer(desc, data);
        // Leaves C set and both windows untouched, so the caller polls until it gives up.
        if (CsrMode == CsrReply::Never) {
            return;
        }
        for (size_t word = 0; word < data.size() / 4; word++) {
            uint32_t value = 0;
            std::memcpy(&value, data.data() + 4 * word, 4);
            Registers[UVO_CSR_DATA_WINDOW + 4 * static_cast<uint32_t>(word)] = value;
        }
        const uint32_t base = CsrMode == CsrReply::TwoPhase ? UVO_CSR_DESC_ALT : UVO_CSR_DESC;
        for (uint32_t dword = 0; dword < 8; dword++) {
            // The owner's stamp in dword 3 of the primary window stays the owner's.
            if (base == UVO_CSR_DESC && dword == UVO_CSR_STAMP_DWORD) {
                continue;
            }
            Registers[base + 4 * dword] = uvo_desc_dword(&desc, dword);
        }
        uint32_t& hicr = Registers[UVO_CSR_HICR];
        // Primary swaps C for SV. TwoPhase sets SV but keeps C, and Read finishes it later. NoBits
        // drops C and adds no result bit.
        switch (CsrMode) {
        case CsrReply::Primary:
            hicr = (hicr & ~UVO_CSR_HICR_C) | UVO_CSR_HICR_SV;
            break;
        case CsrReply::TwoPhase:
            hicr |= UVO_CSR_HICR_SV;
            PendingTwoPhase = true;
            TwoPhaseCountdown = TwoPhaseReads;
            break;
        case CsrReply::NoBits:
            hicr &= ~UVO_CSR_HICR_C;
            break;
        case CsrReply::Never:
            break;
        }
    }

    void RunQueue(uint32_t bal, uint32_t head_reg, uint32_t tail)
    {
        const uint64_t base = (uint64_t{Registers[bal + 0x100]} << 32) | Registers[bal];
        // The low ten bits are the entry count; higher bits such as an enable flag are masked off,
        // so 0x80000020 gives 32.
        const uint32_t count = Registers[bal + 0x200] & 0x3FF;
        auto* ring = reinterpret_cast<uvo_aq_desc*>(base);
        if (ring == nullptr || count == 0 || !DmaCompletes) {
            return;
        }
        uint32_t head = Registers[head_reg];
        // Serves entries up to the tail, which itself is not served. With 32 entries, head 31 and
        // tail 1, entries 31 and 0 are answered and the head ends at 1.
        while (head != tail) {
            uvo_aq_desc& desc = ring[head];
            std::vector<uint8_t> data;
            uint8_t* buffer = nullptr;
            if ((desc.flags & UVO_AQ_FLAG_BUF) != 0) {
                buffer = reinterpret_cast<uint8_t*>((uint64_t{desc.params.generic.addr_high} << 32) |
                                                    desc.params.generic.addr_low);
                data.assign(buffer, buffer + desc.datalen);
            }
            Answer(desc, data);
            if (buffer != nullptr) {
                std::memcpy(buffer, data.data(), std::min<size_t>(data.size(), 4096));
            }
            // Set after the reply data is in the buffer; a non-zero retval from Firmware adds the
            // error flag as well.
            desc.flags |= UVO_AQ_FLAG_DD | UVO_AQ_FLAG_CMP;
            if (desc.retval != 0) {
                desc.flags |= UVO_AQ_FLAG_ERR;
            }
            head = head + 1 == count ? 0 : head + 1;
        }
        Registers[head_reg] = head;
    }

    bool PendingTwoPhase = false;
    uint32_t TwoPhaseCountdown = 0;
    KEL_DEBUG_MASK SavedMask = 0;
};

}  // namespace uvotest
