// The simulated module-5 NVM's auto-load modules and their loading at a reset.
#include "sim/qorv/qorv_autoload.h"

#include <array>

#include "sim/core/register_file.h"
#include "sim/qorv/qorv_nvm.h"
#include "sim/sim_host.h"
#include "sim/sim_session.h"

namespace sim {

namespace {

constexpr std::string_view LoadedCounter = "qorv.autoload.registers";

constexpr uint16_t CoreModule = 0x1000;  // Shadow RAM words
constexpr uint16_t ModuleEnd = 0x1100;
constexpr std::array<uint32_t, 4> Sizes = {4, 32, 128, 0};

constexpr uint32_t TypeOne = 1;
constexpr uint32_t TypeRun = 2;
constexpr uint32_t TypeBlock = 3;
constexpr uint32_t TypeBlockWide = 4;

// The registers the modules load, clear of every register the device gives a meaning.
constexpr uint32_t SingleRegister = 0xE8000;
constexpr uint32_t RunRegister = 0xE8100;
constexpr uint16_t RunLength = 30;
constexpr uint32_t WideRunRegister = 0xE8200;
constexpr uint32_t GlobalSingleRegister = 0xE8400;
constexpr uint32_t GlobalRunRegister = 0xE8500;
constexpr uint16_t GlobalRunLength = 4;

// The global reset's module shares its block with the pointer pairs that lead to the MAC
// records and the 40 Gb sections (block + 7 up to block + 0x36, and on older maps the Port
// MAC words up to block + 0x69): its first entry is a kept block of 2 x 13 x 4 words over
// them, which the walk steps over; the registers it loads follow.
constexpr uint16_t GlobalKeptRuns = 13;
constexpr uint16_t GlobalKeptEnd = 4 + 2 * GlobalKeptRuns * 4;  // words from the block's start

void PutHeader(std::vector<uint16_t>& Words, size_t& At, uint32_t Type, uint32_t Offset, uint16_t Attributes)
{
    const uint32_t address = Offset << 4 | Type;
    Words[At++] = static_cast<uint16_t>(address);
    Words[At++] = static_cast<uint16_t>(address >> 16);
    Words[At++] = Attributes;
}

void PutRun(std::vector<uint16_t>& Words, size_t& At, uint32_t Offset, uint16_t Count, uint16_t StrideBits,
            uint32_t Seed)
{
    PutHeader(Words, At, TypeRun, Offset, static_cast<uint16_t>(Count << 5 | StrideBits << 3));
    for (uint16_t k = 0; k < Count; k++) {
        const uint32_t value = Seed + k * 0x01010101u;
        Words[At++] = static_cast<uint16_t>(value);
        Words[At++] = static_cast<uint16_t>(value >> 16);
    }
}

// Type 1: the value's low half is the attribute word, its high half the word after.
void PutOne(std::vector<uint16_t>& Words, size_t& At, uint32_t Offset, uint32_t Value)
{
    PutHeader(Words, At, TypeOne, Offset, static_cast<uint16_t>(Value));
    Words[At++] = static_cast<uint16_t>(Value >> 16);
}

void CloseModule(std::vector<uint16_t>& Words, uint16_t Start, size_t End)
{
    Words[Start] = static_cast<uint16_t>(End - Start);
}

}  // namespace

void SimQorvPutAutoLoadModules(std::vector<uint16_t>& Words)
{
    if (Words.size() < ModuleEnd) {
        return;
    }
    // A block in words (bit 15 clear) with room for the module after its kept part.
    const uint16_t global = Words[QorvSrAutoLoadGlobalPointer];
    const size_t globalEnd = global + GlobalKeptEnd + 4u + 3u + 2u * GlobalRunLength;
    if (global != 0 && (global & 0x8000) == 0 && globalEnd < Words.size()) {
        size_t at = global + 1u;
        PutHeader(Words, at, TypeBlock, 0xE9400, GlobalKeptRuns << 5);
        at = global + GlobalKeptEnd;
        PutOne(Words, at, GlobalSingleRegister, 0x0BADC0DE);
        PutRun(Words, at, GlobalRunRegister, GlobalRunLength, 0, 0x6B000000);
        CloseModule(Words, global, at);
    }
    Words[QorvSrAutoLoadCorePointer] = CoreModule;
    size_t at = CoreModule + 1;
    PutOne(Words, at, SingleRegister, 0x12345678);
    // A kept block of 2 x 2 x 32 words the walk steps over.
    PutHeader(Words, at, TypeBlock, 0xE9000, 0x0041);
    for (uint32_t word = 0; word < 2 * 2 * Sizes[1]; word++) {
        Words[at++] = 0xB10C;
    }
    PutRun(Words, at, RunRegister, RunLength, 0, 0x5A000000);
    PutRun(Words, at, WideRunRegister, 2, 1, 0x3C000000);  // 32 bytes apart
    CloseModule(Words, CoreModule, at);
}

uint16_t SimQorvAutoLoadPointerOf(uint32_t Trigger)
{
    return (Trigger & 2) != 0 ? QorvSrAutoLoadGlobalPointer : (Trigger & 1) != 0 ? QorvSrAutoLoadCorePointer : 0;
}

void SimQorvRunAutoLoad(SimSession& Session, SimRegisterFile& Registers, SimQorvNvm& Nvm, uint16_t PointerWord,
                        const SimQorvDescription& Board)
{
    uint16_t start = 0;
    uint16_t length = 0;
    if (!Nvm.ReadShadowRamWord(PointerWord, &start) || start == 0 || !Nvm.ReadShadowRamWord(start, &length)) {
        return;
    }
    uint32_t spoiled = Board.AutoLoadMismatches;
    const auto load = [&](uint32_t Offset, uint32_t Value) {
        Session.Count(LoadedCounter);
        if (spoiled != 0) {
            spoiled--;
            Value = ~Value;
        }
        Registers.Set(Offset, Value);
    };
    const auto word = [&](uint32_t At) {
        uint16_t value = 0;
        Nvm.ReadShadowRamWord(At, &value);
        return value;
    };
    const uint32_t end = uint32_t{start} + length;
    uint32_t at = uint32_t{start} + 1;
    while (at < end) {
        const uint16_t low = word(at);
        const uint16_t high = word(at + 1);
        const uint16_t attributes = word(at + 2);
        const uint32_t type = low & 0xF;
        uint32_t offset = (uint32_t{high} << 16 | low) >> 4;
        const uint32_t n = attributes >> 5;
        const uint32_t data = at + 3;
        switch (type) {
        case TypeOne:
            load(offset, uint32_t{word(data)} << 16 | attributes);
            at = data + 1;
            break;
        case TypeRun:
            for (uint32_t k = 0; k < n; k++, offset += Sizes[(attributes >> 3) & 3]) {
                load(offset, uint32_t{word(data + 2 * k + 1)} << 16 | word(data + 2 * k));
            }
            at = data + 2 * n;
            break;
        case TypeBlock:
            at = data + 2 * n * Sizes[attributes & 3];
            break;
        case TypeBlockWide:
            at = data + 2 * n * (Sizes[attributes & 3] + 2);
            break;
        default:
            at = data;
            break;
        }
    }
}

}  // namespace sim
