// A registered adapter whose slots reach simulated flash parts: its MAC register slots
// serve the bit-bang lines and the FLSW controller of a serial part, its register window
// (reached by the OS layer's window accessors through the legacy driver's register ioctl)
// maps the part's flash window, and its EEPROM slots reach an aliasing EEPROM. Waits run
// on a virtual clock; the flash ownership slots log when they were called. One board at a
// time: it stands in for the platform while it lives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinbasedriver_i.h"
#include "kel/src/kelflash.h"
#include "platform/platform.h"
#include "sim/flash/sim_flash_front_ends.h"
#include "sim/flash/sim_parallel_flash.h"
#include "sim/flash/sim_serial_flash.h"
#include "sim/sim_platform_override.h"
#include "tests/unit/kel_front_end_fixture.h"

namespace flashtest {

constexpr KEL_STATUS OWNERSHIP_REFUSED = 0xC86A0A02;

// Where the board's registers sit in BAR 0; the flash window is mapped above them.
constexpr uint64_t REGISTER_WINDOW_BASE = 0x40000000;
constexpr uint32_t REGISTER_WINDOW_SIZE = 0x2000000;
constexpr uint32_t FLASH_WINDOW_OFFSET = 0x1000000;
constexpr int LEGACY_DESCRIPTOR = 0x4F1;

// What a progress callback heard.
inline std::vector<uint32_t> ProgressSeen;
inline void RecordProgress(uint32_t Percent) { ProgressSeen.push_back(Percent); }

// An image whose bytes differ from their neighbours.
inline std::vector<uint8_t> Pattern(size_t Length, uint8_t Seed = 0x11)
{
    std::vector<uint8_t> bytes(Length);
    for (size_t index = 0; index < Length; index++) {
        bytes[index] = static_cast<uint8_t>(index * 13 + Seed);
    }
    return bytes;
}

struct OwnershipCall {
    bool Take;
    bool Write;
    uint64_t Nanoseconds;
};

struct BoardOptions {
    uint32_t FlashBytes = 0x20000;
    sim::SimSerialFlashConfig Part{};
    sim::SimBitBangLayout Lines{};
    sim::SimFlswLayout Flsw{};
    uint32_t WindowBytes = 0;  // 0: the flash is not mapped
    uint32_t EepromWords = 0;  // 0: no EEPROM
};

class FlashBoard {
public:
    explicit FlashBoard(const BoardOptions& Options = {})
        : Storage(Options.FlashBytes), Part(Storage, Options.Part), Lines(&Part, Options.Lines),
          SerialWindow(Part), Flsw(Part, Options.Flsw), Window(&SerialWindow)
    {
        Current() = this;
        Platform = *SimGetBuiltInPlatform();
        Platform.Name = "flash-board";
        Platform.GetMonotonicNanoseconds = [](uint64_t* Nanoseconds) {
            *Nanoseconds = Current()->Clock;
            return true;
        };
        Platform.GetRealTimeNanoseconds = Platform.GetMonotonicNanoseconds;
        Platform.BusyWait = [](uint64_t Nanoseconds) { Current()->Clock += Nanoseconds; };
        Platform.IoctlCharDevice = LegacyIoctl;
        VornSetPlatformForTesting(&Platform);

        Adapter = Registered.Structure;
        Adapter->RegisterAccessKind = KEL_REGISTER_ACCESS_BASE_DRIVER;
        Adapter->BaseDriverDescriptor = LEGACY_DESCRIPTOR;
        Adapter->Location.IsNative = 0;
        Adapter->RegisterWindow = reinterpret_cast<void*>(REGISTER_WINDOW_BASE);
        Adapter->RegisterWindowSize = REGISTER_WINDOW_SIZE;
        KEL_FLASH_INFO& info = Adapter->FlashInfo;
        info.BitBangControlRegister = Options.Lines.ControlRegister;
        info.ClockMask = Options.Lines.ClockMask;
        info.ChipSelectMask = Options.Lines.ChipSelectMask;
        info.BitBangDataRegister = Options.Lines.DataRegister;
        info.DataOutMask = Options.Lines.DataOutMask;
        info.DataInMask = Options.Lines.DataInMask;
        info.DataInShift = static_cast<uint8_t>(__builtin_ctz(Options.Lines.DataInMask));
        info.FlswControlRegister = Options.Flsw.ControlRegister;
        info.FlswDataRegister = Options.Flsw.DataRegister;
        info.FlswBurstCounterRegister = Options.Flsw.BurstCounterRegister;
        info.FlashId = 0x1234;
        info.ImageFlashSize = Options.FlashBytes;
        if (Options.WindowBytes != 0) {
            MapWindow(Options.WindowBytes);
        }
        if (Options.EepromWords != 0) {
            Eeprom.emplace(Options.EepromWords);
            Adapter->Operations.KelReadEeprom16 = ReadEepromWord;
            Adapter->Operations.KelWriteEeprom16 = WriteEepromWord;
            Adapter->Operations.KelGetEepromSize = EepromSize;
        }
        KEL_ADAPTER_OPERATIONS& ops = Adapter->Operations;
        ops.KelReadMacRegister32 = ReadRegister;
        ops.KelWriteMacRegister32 = WriteRegister;
        ops.KelAcquireFlashOwnership = TakeOwnership;
        ops.KelReleaseFlashOwnership = ReturnOwnership;
    }
    ~FlashBoard()
    {
        VornSetPlatformForTesting(nullptr);
        Current() = nullptr;
    }
    FlashBoard(const FlashBoard&) = delete;
    FlashBoard& operator=(const FlashBoard&) = delete;

    KEL_ADAPTER_HANDLE Handle() const { return Adapter; }
    std::vector<uint8_t>& Bytes() { return Storage.Bytes(); }

    // The window over the first Bytes of the flash, as a module maps it; a window that
    // cannot be mapped leaves the module its size only.
    void MapWindow(uint32_t Bytes)
    {
        const bool mapped = Window->Mappable;
        Adapter->FlashInfo.MappedAddress =
            mapped ? reinterpret_cast<void*>(REGISTER_WINDOW_BASE + FLASH_WINDOW_OFFSET) : nullptr;
        Adapter->FlashInfo.FlashSize = Bytes;
        WindowBytes = mapped ? Bytes : 0;
    }
    // A parallel part behind the window in place of the serial one.
    sim::SimParallelFlash& UseParallelPart(const sim::SimParallelFlashConfig& Config)
    {
        Parallel = std::make_unique<sim::SimParallelFlash>(Storage, Config);
        Parallel->Clock = &Clock;
        Window = Parallel.get();
        Adapter->FlashInfo.FlashId = Config.Id;
        MapWindow(Storage.Size());
        return *Parallel;
    }
    // The flash slots a module fills with the generic window functions.
    void UseWindowSlots()
    {
        KEL_ADAPTER_OPERATIONS& ops = Adapter->Operations;
        ops.KelReadFlash8 = _KelMemReadFlash8;
        ops.KelReadFlash16 = _KelMemReadFlash16;
        ops.KelReadFlash32 = _KelMemReadFlash32;
        ops.KelWriteFlash8 = _KelMemWriteFlash8;
        ops.KelWriteFlash16 = _KelMemWriteFlash16;
        ops.KelWriteFlash32 = _KelMemWriteFlash32;
        ops.KelEnableFlashWrites = _KelGenericEnableFlashWrites;
        ops.KelDisableFlashWrites = _KelGenericDisableFlashWrites;
        ops.KelEraseFlashRegion = _KelGenericEraseFlashRegion;
        ops.KelUnprotectSerialFlash = _KelSerialFlashWriteStatusRegister;
    }
    // Flash slots of a module that reaches its window's part byte by byte itself.
    void UseDirectFlashSlots()
    {
        Adapter->Operations.KelReadFlash8 = [](KEL_ADAPTER_HANDLE, uint32_t Offset, uint8_t* Value) {
            *Value = Current()->Window->ReadByte(Offset);
            return KEL_SUCCESS;
        };
        Adapter->Operations.KelWriteFlash8 = [](KEL_ADAPTER_HANDLE, uint32_t Offset, uint8_t Value) {
            Current()->Window->WriteByte(Offset, Value);
            return KEL_SUCCESS;
        };
        Adapter->Operations.KelEnableFlashWrites = [](KEL_ADAPTER_HANDLE) { return KEL_SUCCESS; };
        Adapter->Operations.KelDisableFlashWrites = [](KEL_ADAPTER_HANDLE) { return KEL_SUCCESS; };
    }
    // Identifies the part through the lines and starts the part's log afresh.
    void Identify()
    {
        ASSERT_EQ(_KelIdentifySerialFlash(Adapter), KEL_SUCCESS);
        Part.Commands.clear();
    }
    // The commands the part took, without their status reads, of one opcode.
    std::vector<sim::SimSpiCommand> Sent(uint8_t Opcode) const
    {
        std::vector<sim::SimSpiCommand> found;
        for (const sim::SimSpiCommand& command : Part.Commands) {
            if (command.Opcode == Opcode) {
                found.push_back(command);
            }
        }
        return found;
    }
    std::vector<uint8_t> Opcodes() const
    {
        std::vector<uint8_t> opcodes;
        for (const sim::SimSpiCommand& command : Part.Commands) {
            opcodes.push_back(command.Opcode);
        }
        return opcodes;
    }
    uint32_t Takes() const
    {
        uint32_t count = 0;
        for (const OwnershipCall& call : Ownership) {
            count += call.Take ? 1 : 0;
        }
        return count;
    }

    sim::SimMemoryFlashStorage Storage;
    sim::SimSerialFlash Part;
    sim::SimBitBangLines Lines;
    sim::SimSerialWindow SerialWindow;
    sim::SimFlswController Flsw;
    std::unique_ptr<sim::SimParallelFlash> Parallel;
    sim::SimFlashBus* Window;
    uint32_t WindowBytes = 0;
    std::optional<sim::SimEeprom> Eeprom;
    std::map<uint32_t, uint32_t> OtherRegisters;
    std::vector<OwnershipCall> Ownership;
    KEL_STATUS OwnershipAnswer = KEL_SUCCESS;
    uint32_t RefuseTakesFrom = 0;  // 0: never; else this take and every later one are refused
    uint64_t Clock = 1000000000;
    uint64_t WindowReads = 0;
    uint64_t WindowWrites = 0;

    keltest::RegisteredAdapter Registered;
    KEL_ADAPTER_HANDLE Adapter = nullptr;

private:
    static FlashBoard*& Current()
    {
        static FlashBoard* current = nullptr;
        return current;
    }

    static KEL_STATUS ReadRegister(KEL_ADAPTER_HANDLE, uint32_t Offset, uint32_t* Value)
    {
        FlashBoard& self = *Current();
        if (!self.Lines.Read(Offset, *Value) && !self.Flsw.Read(Offset, *Value)) {
            *Value = self.OtherRegisters[Offset];
        }
        return KEL_SUCCESS;
    }
    static KEL_STATUS WriteRegister(KEL_ADAPTER_HANDLE, uint32_t Offset, uint32_t Value)
    {
        FlashBoard& self = *Current();
        if (!self.Lines.Write(Offset, Value) && !self.Flsw.Write(Offset, Value)) {
            self.OtherRegisters[Offset] = Value;
        }
        return KEL_SUCCESS;
    }

    // The legacy driver's register ioctl: whole dwords at BAR 0 offsets. Inside the flash
    // window the byte at the offset is the one accessed; the others of a read are peeked,
    // and the others of a write (the driver's read-modify-write) go to the part only when
    // they differ from what the read before showed.
    static int LegacyIoctl(int Descriptor, unsigned long Request, void* Argument)
    {
        FlashBoard& self = *Current();
        if (Descriptor != LEGACY_DESCRIPTOR || Request != KEL_LEGACY_REGISTER_IOCTL) {
            return SimGetBuiltInPlatform()->IoctlCharDevice(Descriptor, Request, Argument);
        }
        auto* record = static_cast<KEL_LEGACY_INTERFACE_REQUEST*>(Argument);
        auto* request = static_cast<KEL_LEGACY_REGISTER_REQUEST*>(record->Data);
        const uint32_t offset = request->Offset;
        const bool inWindow = self.WindowBytes != 0 && offset >= FLASH_WINDOW_OFFSET &&
                              offset - FLASH_WINDOW_OFFSET < self.WindowBytes;
        if (!inWindow) {
            if (request->Operation == KEL_BASE_DRIVER_OPERATION_READ) {
                ReadRegister(self.Adapter, offset, &request->Value);
            } else {
                WriteRegister(self.Adapter, offset, request->Value);
            }
            return 0;
        }
        const uint32_t address = offset - FLASH_WINDOW_OFFSET;
        if (request->Operation == KEL_BASE_DRIVER_OPERATION_READ) {
            self.WindowReads++;
            uint32_t value = self.Window->ReadByte(address);
            for (uint32_t index = 1; index < 4; index++) {
                value |= static_cast<uint32_t>(self.Window->PeekByte(address + index)) << (8 * index);
            }
            request->Value = value;
            self.LastWindowRead = {address, value};
            return 0;
        }
        self.WindowWrites++;
        // The driver moves an access to the window's last three bytes onto its last dword:
        // there only the bytes that changed are meant.
        const bool moved = address + 4 == self.WindowBytes;
        bool forwarded = false;
        for (uint32_t index = 0; index < 4; index++) {
            const auto byte = static_cast<uint8_t>(request->Value >> (8 * index));
            const bool kept = self.LastWindowRead && self.LastWindowRead->first == address &&
                              static_cast<uint8_t>(self.LastWindowRead->second >> (8 * index)) == byte;
            if ((index == 0 && !moved) || !kept) {
                self.Window->WriteByte(address + index, byte);
                forwarded = true;
            }
        }
        if (!forwarded) {
            self.Window->WriteByte(address, static_cast<uint8_t>(request->Value));
        }
        self.LastWindowRead.reset();
        return 0;
    }

    static KEL_STATUS TakeOwnership(KEL_ADAPTER_HANDLE, bool Write)
    {
        FlashBoard& self = *Current();
        self.Ownership.push_back({true, Write, self.Clock});
        if (self.RefuseTakesFrom != 0 && self.Takes() >= self.RefuseTakesFrom) {
            return OWNERSHIP_REFUSED;
        }
        return self.OwnershipAnswer;
    }
    static KEL_STATUS ReturnOwnership(KEL_ADAPTER_HANDLE)
    {
        FlashBoard& self = *Current();
        self.Ownership.push_back({false, false, self.Clock});
        return KEL_SUCCESS;
    }

    // The EEPROM slots refuse words beyond the size the adapter's description gives.
    static KEL_STATUS ReadEepromWord(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value)
    {
        if (Word >= Handle->EepromInfo.Size) {
            return KEL_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
        }
        *Value = Current()->Eeprom->Read(Word);
        return KEL_SUCCESS;
    }
    static KEL_STATUS WriteEepromWord(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t Value)
    {
        if (Word >= Handle->EepromInfo.Size) {
            return KEL_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
        }
        Current()->Eeprom->Write(Word, Value);
        return KEL_SUCCESS;
    }
    static KEL_STATUS EepromSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
    {
        *Size = Handle->EepromInfo.Size;
        return KEL_SUCCESS;
    }

    VORN_PLATFORM Platform{};
    std::optional<std::pair<uint32_t, uint32_t>> LastWindowRead;
};

}  // namespace flashtest
