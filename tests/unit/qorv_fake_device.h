// A small fake module-5 device behind a test adapter's register slots: a register file,
// the admin rings of the PF and Tools register sets run by a fake firmware on each tail
// write (with events posted on the receive ring), the Shadow RAM control registers, a µs
// timer on the virtual clock, and device DMA memory from the heap (physical = virtual)
// with a count of what is still allocated. Debug lines are captured.
//
// The firmware a test gives may do anything to a command; Standard() answers the version,
// the NVM resource and Shadow RAM reads and writes as the device would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "adapters/module5/qorv_adminq.h"
#include "adapters/module5/qorv_type.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "tests/unit/kel_test_host.h"

namespace qorvtest {

// One command as the fake firmware saw it (the ring's descriptor and the data sent).
struct Command {
    qorv_aq_desc Desc;
    std::vector<uint8_t> Data;
    uint16_t U16(size_t Byte) const
    {
        uint16_t value = 0;
        std::memcpy(&value, reinterpret_cast<const uint8_t*>(&Desc) + Byte, sizeof(value));
        return value;
    }
    uint32_t U32(size_t Byte) const
    {
        uint32_t value = 0;
        std::memcpy(&value, reinterpret_cast<const uint8_t*>(&Desc) + Byte, sizeof(value));
        return value;
    }
};

// The checksum rule of the device: 0xBABA minus every word but 0x3F and the two areas.
inline uint16_t DeviceChecksum(const std::vector<uint16_t>& Sr)
{
    const uint32_t vpd = Sr.size() > 0x2F ? Sr[0x2F] : 0;
    const uint32_t alternate = Sr.size() > 0x3E ? Sr[0x3E] : 0;
    uint16_t sum = 0;
    for (uint32_t word = 0; word < Sr.size(); word++) {
        if (word == 0x3F || (word >= vpd && word < vpd + 512) || (word >= alternate && word < alternate + 512)) {
            continue;
        }
        sum = static_cast<uint16_t>(sum + Sr[word]);
    }
    return static_cast<uint16_t>(0xBABA - sum);
}

class FakeDevice {
public:
    static constexpr uint16_t RcInvalid = 2;

    std::map<uint32_t, uint32_t> Registers;
    std::vector<std::pair<uint32_t, uint32_t>> Writes;
    std::function<void(qorv_aq_desc&, std::vector<uint8_t>&)> Firmware;  // null: Standard
    std::vector<Command> Commands;
    bool RingCompletes = true;
    int DmaFailAfter = -1;  // allocations that succeed before they fail (-1: never)
    std::set<void*> DmaLive;

    // Standard firmware state.
    uint16_t ApiMajor = 1;
    uint16_t ApiMinor = 9;
    uint16_t FwMajor = 7;
    uint16_t FwMinor = 2;
    std::vector<uint16_t> Sr;       // the Shadow RAM (words)
    bool TimerFrozen = false;        // the device timer reads 0
    uint64_t ForeignHoldUntilNs = 0;  // another owner holds the NVM resource until then
    bool Held = false;
    uint32_t GrantMs = 3000;
    int ReleaseTimeouts = 0;  // releases the firmware leaves unanswered (each one times out)
    std::set<uint16_t> Stalled;    // commands the firmware never completes
    bool CriticalOnStall = false;  // a stalled command raises the ring's critical-error bit

    FakeDevice()
    {
        Current() = this;
        SavedAccessMode = KelOsState.AccessMode;
        Clock.StartVirtualClock();
        KelGetClockTicksPerMillisecond();
        KelGetClockTicksPerMicrosecond();
        KelSelectJxDriverAccess();  // the layer's own rings, not the native driver's channel
        EXPECT_EQ(_KelAllocateAdapterStructure(KEL_DEVICE_LOCATION{}, &Adapter), KEL_SUCCESS);
        Adapter->Magic = _KelGetAdapterMagic(Adapter);
        Adapter->Operations.KelReadMacRegister32 = ReadRegister;
        Adapter->Operations.KelWriteMacRegister32 = WriteRegister;
        static constexpr qorv_dma_allocator allocator = {
            [](KEL_ADAPTER_HANDLE, uint32_t Size, uint32_t Alignment, uint64_t* Physical) -> void* {
                FakeDevice* device = Current();
                if (device->DmaFailAfter == 0) {
                    return nullptr;
                }
                if (device->DmaFailAfter > 0) {
                    device->DmaFailAfter--;
                }
                void* block = std::aligned_alloc(Alignment, (Size + Alignment - 1) / Alignment * Alignment);
                std::memset(block, 0, Size);
                *Physical = reinterpret_cast<uint64_t>(block);
                device->DmaLive.insert(block);
                return block;
            },
            [](KEL_ADAPTER_HANDLE, void* Address) {
                if (Address != nullptr) {
                    Current()->DmaLive.erase(Address);
                    std::free(Address);
                }
            }};
        qorv_set_dma_allocator_for_testing(&allocator);
        Registers[0xB6108] = 0x40;          // NVM in normal mode
        Registers[0xB6100] = 1u << 5;       // 1024-word Shadow RAM
        Registers[0xB6110] = 0x80000000u;  // Shadow RAM control: done
        Registers[0xB6008] = 0x18;          // core and global units loaded
        SavedMask = KelGetDebugMask();
        CapturedLines() = &Lines;
        _KelSetSyslogWriterForTesting([](const char* Text) { CapturedLines()->emplace_back(Text); });
        KelSetDebugPrintToSyslog(1);
        KelSetDebugMask(KEL_DEBUG_SHARED_CODE | KEL_DEBUG_FLASH_ACCESS | KEL_DEBUG_MEMORY);
    }

    ~FakeDevice()
    {
        KelSetDebugMask(SavedMask);
        KelSetDebugPrintToSyslog(0);
        _KelSetSyslogWriterForTesting(nullptr);
        CapturedLines() = nullptr;
        qorv_set_dma_allocator_for_testing(nullptr);
        for (void* block : DmaLive) {
            std::free(block);
        }
        _KelFreeAdapterStructure(Adapter);
        KelOsState.AccessMode = SavedAccessMode;
        Current() = nullptr;
    }

    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    // A context on this device with the sizes the adapter module gives it.
    void Prepare(qorv_hw& Hw, uint16_t DeviceId = 0x1572) const
    {
        Hw.adapter = Adapter;
        Hw.vendor_id = 0x8086;
        Hw.device_id = DeviceId;
        Hw.debug_mask = 0xFFFFFFFF;
        Hw.aq.num_arq_entries = Hw.aq.num_asq_entries = 32;
        Hw.aq.arq_buf_size = Hw.aq.asq_buf_size = 4096;
        Hw.sr_words = static_cast<uint16_t>(Sr.size());
    }

    // An event written at the firmware's receive position (ring of the PF set).
    void PostEvent(const qorv_aq_desc& Event, const std::vector<uint8_t>& Data, uint32_t Ring = 0x80080)
    {
        auto* ring = reinterpret_cast<qorv_aq_desc*>(RingBase(Ring));
        const uint32_t count = Registers[Ring + 0x200] & 0x3FF;
        const uint32_t head = Registers[Ring + 0x300] & 0x3FF;
        qorv_aq_desc& slot = ring[head];
        auto* buffer = reinterpret_cast<uint8_t*>(uint64_t{slot.params.generic.addr_high} << 32 |
                                                  slot.params.generic.addr_low);
        if (!Data.empty()) {
            std::memcpy(buffer, Data.data(), std::min<size_t>(Data.size(), slot.datalen));
        }
        slot = Event;
        Registers[Ring + 0x300] = head + 1 == count ? 0 : head + 1;
    }

    std::vector<Command> Sent(uint16_t Opcode) const
    {
        std::vector<Command> found;
        std::copy_if(Commands.begin(), Commands.end(), std::back_inserter(found),
                     [Opcode](const Command& c) { return c.Desc.opcode == Opcode; });
        return found;
    }

    bool Logged(const std::string& Text) const { return CountLogged(Text) != 0; }
    size_t CountLogged(const std::string& Text) const
    {
        return std::count_if(Lines.begin(), Lines.end(),
                             [&](const std::string& line) { return line.find(Text) != std::string::npos; });
    }
    uint64_t NowMs() const { return KelGetTimeNanoseconds() / 1000000u; }

    // The register slots of the device.
    static KEL_STATUS ReadRegister(KEL_ADAPTER_HANDLE, uint32_t Reg, uint32_t* Value)
    {
        *Value = Current()->Read(Reg);
        return KEL_SUCCESS;
    }
    static KEL_STATUS WriteRegister(KEL_ADAPTER_HANDLE, uint32_t Reg, uint32_t Value)
    {
        Current()->Write(Reg, Value);
        return KEL_SUCCESS;
    }

    // The firmware of the device as far as these tests need it.
    void Standard(qorv_aq_desc& Desc, std::vector<uint8_t>& Data)
    {
        const auto put16 = [&](size_t byte, uint16_t value) {
            std::memcpy(reinterpret_cast<uint8_t*>(&Desc) + byte, &value, sizeof(value));
        };
        const auto put32 = [&](size_t byte, uint32_t value) {
            std::memcpy(reinterpret_cast<uint8_t*>(&Desc) + byte, &value, sizeof(value));
        };
        const Command command{Desc, {}};
        switch (Desc.opcode) {
        case 0x0001:
            put32(20, 0x1234);
            put16(24, FwMajor);
            put16(26, FwMinor);
            put16(28, ApiMajor);
            put16(30, ApiMinor);
            break;
        case 0x0008:
            if (KelGetTimeNanoseconds() < ForeignHoldUntilNs) {
                Desc.retval = 12;
                put32(20, static_cast<uint32_t>((ForeignHoldUntilNs - KelGetTimeNanoseconds() + 999999) / 1000000));
            } else if (Held) {
                Desc.retval = 10;
            } else {
                Held = true;
                put32(20, GrantMs);
            }
            break;
        case 0x0009:
            if (ReleaseTimeouts > 0) {
                ReleaseTimeouts--;
                Unanswered = true;
                return;
            }
            Held = false;
            break;
        case 0x0701:
        case 0x0703: {
            const uint32_t offset = command.U32(20);
            const uint16_t length = command.U16(18);
            if (Desc.params.raw[1] != 0 || offset % 2 != 0 || (offset + length) / 2 > Sr.size()) {
                Desc.retval = RcInvalid;
                break;
            }
            uint8_t* words = reinterpret_cast<uint8_t*>(Sr.data()) + offset;
            if (Desc.opcode == 0x0701) {
                std::memcpy(Data.data(), words, std::min<size_t>(length, Data.size()));
            } else {
                std::memcpy(words, Data.data(), std::min<size_t>(length, Data.size()));
            }
            break;
        }
        default:
            break;
        }
    }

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

    uint64_t RingBase(uint32_t BaseLow) { return uint64_t{Registers[BaseLow + 0x100]} << 32 | Registers[BaseLow]; }

    uint32_t Read(uint32_t Reg)
    {
        if (Reg == 0x881BC) {
            return TimerFrozen ? 0 : static_cast<uint32_t>(KelGetTimeNanoseconds() / 1000);
        }
        auto it = Registers.find(Reg);
        return it == Registers.end() ? 0 : it->second;
    }

    void Write(uint32_t Reg, uint32_t Value)
    {
        Writes.emplace_back(Reg, Value);
        Registers[Reg] = Value;
        if (Reg == 0xB6110 && (Value & 0x40000000u) != 0) {
            const uint32_t word = (Value >> 14) & 0xFFFF;
            Registers[0xB6114] = word < Sr.size() ? uint32_t{Sr[word]} << 16 : 0;
            Registers[0xB6110] = Value | 0x80000000u;
        }
        if (Reg == 0x80400 || Reg == 0x80440) {
            RunRing(Reg == 0x80400 ? 0x80000u : 0x80040u, Value);
        }
    }

    void RunRing(uint32_t BaseLow, uint32_t Tail)
    {
        auto* ring = reinterpret_cast<qorv_aq_desc*>(RingBase(BaseLow));
        const uint32_t count = Registers[BaseLow + 0x200] & 0x3FF;
        if (ring == nullptr || count == 0 || !RingCompletes) {
            return;
        }
        uint32_t head = Registers[BaseLow + 0x300];
        if (DropOne && head != Tail) {
            // The command left unanswered is dropped when the next one comes.
            DropOne = false;
            head = head + 1 == count ? 0 : head + 1;
            Registers[BaseLow + 0x300] = head;
        }
        while (head != Tail && head < count) {
            qorv_aq_desc& desc = ring[head];
            std::vector<uint8_t> data;
            uint8_t* buffer = nullptr;
            if ((desc.flags & QORV_AQ_FLAG_BUF) != 0) {
                buffer = reinterpret_cast<uint8_t*>(uint64_t{desc.params.generic.addr_high} << 32 |
                                                    desc.params.generic.addr_low);
                data.assign(buffer, buffer + desc.datalen);
            }
            Commands.push_back({desc, data});
            if (Stalled.count(desc.opcode) != 0) {
                if (CriticalOnStall) {
                    Registers[BaseLow + 0x200] |= 0x40000000u;
                }
                return;
            }
            Unanswered = false;
            if (Firmware) {
                Firmware(desc, data);
            } else {
                Standard(desc, data);
            }
            if (Unanswered) {
                DropOne = true;  // the head stays: the command is not completed
                return;
            }
            if (buffer != nullptr) {
                std::memcpy(buffer, data.data(), std::min<size_t>(data.size(), 4096));
            }
            desc.flags |= QORV_AQ_FLAG_DD | QORV_AQ_FLAG_CMP;
            head = head + 1 == count ? 0 : head + 1;
            Registers[BaseLow + 0x300] = head;
        }
    }

    bool Unanswered = false;
    bool DropOne = false;
    uint8_t SavedAccessMode = 0;
    KEL_DEBUG_MASK SavedMask = 0;
};

}  // namespace qorvtest
