// The module-5 adapter module's tests on the simulated module-5 adapter (the demo host's
// bus 5e on the virtual clock), as a caller brings it up through KelInitializeAdapter:
// the board the device answers from, its NVM and registers as the device holds them, its
// counters, and the library's debug lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/kelapi.h"
#include "sim/core/le_fields.h"
#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_firmware.h"
#include "sim/qorv/qorv_hardware.h"
#include "sim/qorv/qorv_nvm.h"
#include "tests/unit/qorv_channel_log.h"
#include "tests/unit/sim_test_host.h"

namespace qorvtest {

// The OS flags of a diagnostic bring-up: none.
constexpr uint32_t DiagnosticOsFlags = 0;

// Work on the adapter's NVM storage as its firmware keeps it, past every road.
template <typename Work>
void WithNvm(sim::SimSession& Session, const sim::SimFunction& Function, Work&& Do)
{
    std::string error;
    EXPECT_TRUE(sim::WithQorvDevice(
        Session, Function,
        [&](sim::SimQorvDevice& Device) {
            EXPECT_TRUE(sim::SimQorvWithNvm(Device, [&](sim::SimQorvNvm& Nvm) {
                Do(Nvm, Device);
                return true;
            }));
        },
        &error))
        << error;
}

// The Shadow RAM as the simulated NVM holds it.
inline std::vector<uint16_t> ShadowRam(sim::SimSession& Session, const sim::SimFunction& Function)
{
    std::vector<uint16_t> words;
    WithNvm(Session, Function, [&](sim::SimQorvNvm& Nvm, sim::SimQorvDevice&) { words = Nvm.ShadowRamWords(); });
    return words;
}

// Whether the firmware's NVM resource is held (by anyone) on the device timer.
inline bool NvmHeld(sim::SimSession& Session, const sim::SimFunction& Function)
{
    bool held = false;
    WithNvm(Session, Function, [&](sim::SimQorvNvm& Nvm, sim::SimQorvDevice& Device) {
        held = Nvm.State().NvmHolder.Held && Nvm.State().NvmHolder.ExpiresMicroseconds > Device.TimerMicroseconds;
    });
    return held;
}

// The admin commands the simulated firmware took, in order, while it lives.
struct CommandLog {
    struct Command {
        sim::SimQorvTransport Transport;
        sim::SimDescriptor Descriptor;
        std::vector<uint8_t> Data;
        uint16_t Opcode() const { return sim::le::Get16(Descriptor, sim::SimDescOpcode); }
        uint16_t U16(size_t At) const { return sim::le::Get16(Descriptor, At); }
        uint32_t U32(size_t At) const { return sim::le::Get32(Descriptor, At); }
    };
    std::vector<Command> Commands;
    // Sees each command before the device does: a test may arm the host's fault knobs for it.
    std::function<void(const Command&, sim::SimFaults&)> BeforeCommand;

    CommandLog()
    {
        sim::SetQorvCommandTap([this](const sim::SimFunction&, sim::SimQorvTransport Transport,
                                      const sim::SimDescriptor& Request, const std::vector<uint8_t>& Data) {
            Commands.push_back({Transport, Request, Data});
            if (BeforeCommand) {
                BeforeCommand(Commands.back(), sim::CurrentSession()->Host.Faults);
            }
        });
    }
    ~CommandLog() { sim::SetQorvCommandTap(nullptr); }
    CommandLog(const CommandLog&) = delete;
    CommandLog& operator=(const CommandLog&) = delete;

    std::vector<uint16_t> Opcodes() const
    {
        std::vector<uint16_t> opcodes;
        for (const Command& command : Commands) {
            opcodes.push_back(command.Opcode());
        }
        return opcodes;
    }
    std::vector<Command> Sent(uint16_t Opcode) const
    {
        std::vector<Command> found;
        std::copy_if(Commands.begin(), Commands.end(), std::back_inserter(found),
                     [&](const Command& c) { return c.Opcode() == Opcode; });
        return found;
    }
    // Where the first command of an opcode came, or the end.
    size_t IndexOf(uint16_t Opcode) const
    {
        const std::vector<uint16_t> opcodes = Opcodes();
        return static_cast<size_t>(std::find(opcodes.begin(), opcodes.end(), Opcode) - opcodes.begin());
    }
};

class QorvModuleTest : public simtest::SimHostTest {
protected:
    static constexpr uint8_t Bus = 0x5e;

    // The demo host on the virtual clock; Change shapes the adapter's board first.
    void StartHost(uint32_t OsFlags, const std::function<void(sim::SimQorvDescription&)>& Change = {})
    {
        UseHost("demo", [&](sim::SimHost& Host) {
            Host.VirtualClock = true;
            if (Change) {
                Change(LeadOf(Host).Qorv);
            }
            if (ShapeFunctions) {
                for (sim::SimFunction& function : Host.Functions) {
                    if (function.Bus == Bus) {
                        ShapeFunctions(function);
                    }
                }
            }
        });
        if (!MaskSaved) {
            SavedMask = KelGetDebugMask();
            MaskSaved = true;
        }
        CurrentLines() = &Lines;
        _KelSetSyslogWriterForTesting([](const char* Text) { CurrentLines()->emplace_back(Text); });
        KelSetDebugPrintToSyslog(1);
        KelSetDebugMask(0x200 | KEL_DEBUG_FLASH_ACCESS | KEL_DEBUG_EEPROM_ACCESS | KEL_DEBUG_SHARED_CODE);
        ASSERT_EQ(KelInitializeOsEx(OsFlags), KEL_SUCCESS);
        OsStarted = true;
        ASSERT_TRUE(ScanForFunction(Bus, 0, &Location));
    }

    // A host of its own for the next start: the adapter's NVM is made again from its board.
    void FreshHost()
    {
        StopOs();
        sim::ReloadHostForTesting();
        for (const auto& entry : std::filesystem::directory_iterator(Directory)) {
            std::filesystem::remove_all(entry.path());
        }
    }

    // The adapter released and the library stopped, the host kept for another start.
    void StopOs()
    {
        if (Handle != nullptr) {
            KelReleaseAdapter(Handle);
            Handle = nullptr;
        }
        if (OsStarted) {
            KelExitOs();
            _KelResetOsState();
            OsStarted = false;
        }
    }

    void TearDown() override
    {
        StopOs();
        KelSetDebugMask(SavedMask);
        KelSetDebugPrintToSyslog(0);
        _KelSetSyslogWriterForTesting(nullptr);
        CurrentLines() = nullptr;
        SimHostTest::TearDown();
    }

    KEL_STATUS Initialize(uint32_t Flags)
    {
        if (Handle != nullptr) {
            KelReleaseAdapter(Handle);
            Handle = nullptr;
        }
        return KelInitializeAdapter(Location, nullptr, &Handle, Flags);
    }

    sim::SimSession& Session() { return *sim::CurrentSession(); }
    static sim::SimFunction& LeadOf(sim::SimHost& Host)
    {
        return *std::find_if(Host.Functions.begin(), Host.Functions.end(), [](const sim::SimFunction& F) {
            return F.Bus == Bus && F.Function == 0;
        });
    }
    const sim::SimFunction& Function() { return LeadOf(Session().Host); }
    // The board the device answers from, changed live.
    sim::SimQorvDescription& Board() { return LeadOf(Session().Host).Qorv; }
    uint64_t Counter(const std::string& Name) { return Session().Counters[Name]; }

    uint32_t DeviceRegister(uint32_t Offset)
    {
        uint32_t value = 0;
        EXPECT_TRUE(sim::QorvAccessRegister(Session(), Function(), false, Offset, &value)) << std::hex << Offset;
        return value;
    }
    // A register written by another agent than the library.
    void SetDeviceRegister(uint32_t Offset, uint32_t Value)
    {
        EXPECT_TRUE(sim::QorvAccessRegister(Session(), Function(), true, Offset, &Value)) << std::hex << Offset;
    }

    std::vector<uint16_t> ShadowRam() { return qorvtest::ShadowRam(Session(), Function()); }
    uint16_t FlashWord(uint32_t Word) { return ShadowRam().at(Word); }
    // Bytes the NVM holds from now on: in the Shadow RAM's first bytes both the firmware's copy
    // and the valid bank, beyond it the flash.
    void PutFlashBytes(uint32_t Offset, std::vector<uint8_t> Bytes)
    {
        WithNvm(Session(), Function(), [&](sim::SimQorvNvm& Nvm, sim::SimQorvDevice&) {
            if (Offset < Nvm.ShadowRamBytes()) {
                EXPECT_TRUE(Nvm.PlantShadowRam(Offset, Bytes));
            } else {
                EXPECT_EQ(Nvm.WriteFlash(Offset, Bytes), sim::SimFlashWrite::Done);
            }
        });
    }
    void PutFlashWord(uint32_t Word, uint16_t Value)
    {
        PutFlashBytes(2 * Word, {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8)});
    }
    std::vector<uint8_t> FlashBytes(uint32_t Offset, uint32_t Length)
    {
        std::vector<uint8_t> bytes(Length);
        WithNvm(Session(), Function(),
                [&](sim::SimQorvNvm& Nvm, sim::SimQorvDevice&) { EXPECT_TRUE(Nvm.ReadFlash(Offset, bytes)); });
        return bytes;
    }
    // Word 0x3F holds the sum of the Shadow RAM as the firmware computes it.
    bool SumHolds()
    {
        const std::vector<uint16_t> words = ShadowRam();
        return words.at(sim::QorvSrChecksum) == sim::SimQorvShadowRamChecksum(words);
    }
    bool NvmHeld() { return qorvtest::NvmHeld(Session(), Function()); }

    // The system log takes a line without its newline.
    bool Logged(std::string Text) const
    {
        if (!Text.empty() && Text.back() == '\n') {
            Text.pop_back();
        }
        return std::any_of(Lines.begin(), Lines.end(),
                           [&](const std::string& line) { return line.find(Text) != std::string::npos; });
    }

    KEL_DEVICE_LOCATION Location{};
    KEL_ADAPTER_HANDLE Handle = nullptr;
    // Shapes the adapter's PCI functions (device ID, revision) before the host starts.
    std::function<void(sim::SimFunction&)> ShapeFunctions;
    std::vector<std::string> Lines;

private:
    static std::vector<std::string>*& CurrentLines()
    {
        static std::vector<std::string>* lines = nullptr;
        return lines;
    }
    bool OsStarted = false;
    bool MaskSaved = false;
    KEL_DEBUG_MASK SavedMask = 0;
};

}  // namespace qorvtest
