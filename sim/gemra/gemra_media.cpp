// The femar-family media model: an SFP cage whose module answers the I2C command register
// from its 512-byte memory (kept in the register file once written) and, for a copper
// module, with its SGMII PHY; the PCS link status of the SerDes port; the link the MAC has.
#include "sim/gemra/gemra_media.h"

#include <cstring>

#include "sim/gemra/gemra_hardware.h"

namespace sim {

namespace {

constexpr uint32_t ModuleMemory = 0x80C00000;  // 512 words, bit 8 set once written
constexpr uint32_t Written = 0x100;
constexpr std::string_view ModuleReadCounter = "gemra.sfp.read";
constexpr std::string_view ModuleWriteCounter = "gemra.sfp.written";
constexpr std::string_view ModuleRefusedCounter = "gemra.sfp.refused";
constexpr std::string_view DefaultModule = "sx";
constexpr std::string_view NoModule = "absent";

bool CagePowered(const SimDeviceVisit& V) { return (V.Get(GEMRA_CTRL_EXT) & GEMRA_CTRL_EXT_CAGE_OFF) == 0; }

// The module's memory as it leaves the factory.
uint8_t FactoryByte(const GemraSfpModule& Module, uint32_t Address)
{
    const auto text = [&](uint32_t First, const char* Text) -> uint8_t {
        const uint32_t index = Address - First;
        return index < std::strlen(Text) ? static_cast<uint8_t>(Text[index]) : ' ';
    };
    switch (Address) {
    case GEMRA_SFP_IDENTIFIER:
        return Module.Identifier;
    case 1:
        return 0x04;  // the serial identifier is defined
    case GEMRA_SFP_CONNECTOR:
        return Module.Connector;
    case GEMRA_SFP_ETH_FLAGS:
        return Module.EthFlags;
    case 11:
        return 0x01;  // 8B/10B
    case GEMRA_SFP_RATE:
        return Module.Rate;
    case GEMRA_SFP_CHECKSUM: {
        uint32_t sum = 0;
        for (uint32_t byte = 0; byte < GEMRA_SFP_CHECKSUM; byte++) {
            sum += FactoryByte(Module, byte);
        }
        return static_cast<uint8_t>(sum);
    }
    default:
        break;
    }
    if (Address >= GEMRA_SFP_VENDOR_NAME && Address < GEMRA_SFP_VENDOR_NAME + 16u) {
        return text(GEMRA_SFP_VENDOR_NAME, GEMRA_SFP_VENDOR);
    }
    if (Address >= GEMRA_SFP_VENDOR_PART && Address < GEMRA_SFP_VENDOR_PART + 16u) {
        return text(GEMRA_SFP_VENDOR_PART, Module.Part);
    }
    return 0;
}

uint8_t ModuleByte(const SimDeviceVisit& V, const GemraSfpModule& Module, uint32_t Address)
{
    Address %= GEMRA_SFP_BYTES;
    const uint32_t stored = V.Get(ModuleMemory + 4 * Address);
    return (stored & Written) != 0 ? static_cast<uint8_t>(stored) : FactoryByte(Module, Address);
}

uint16_t Swap(uint16_t Value) { return static_cast<uint16_t>(Value << 8 | Value >> 8); }

// The optical link: a module with light at both ends and the link set up by the MAC.
bool OpticalLink(const SimDeviceVisit& V, const GemraSfpModule& Module)
{
    const SimNicFaults& knobs = V.Function.Gemra;
    return !Module.Sgmii && CagePowered(V) && V.Function.LinkUp && !knobs.CableUnplugged && !knobs.PartnerAbsent &&
           (V.Get(GEMRA_CTRL) & GEMRA_CTRL_SET_LINK_UP) != 0;
}

// A command the I2C interface takes: the module's memory, or the copper module's PHY.
uint32_t Command(SimDeviceVisit& V, uint32_t Value)
{
    const GemraSfpModule* module = CagePowered(V) ? GemraSfpModuleOf(V.Function) : nullptr;
    const uint32_t kept = Value & ~(0xFFFFu | GEMRA_I2CCMD_READY | GEMRA_I2CCMD_ERROR);
    const bool read = (Value & GEMRA_I2CCMD_READ) != 0;
    const uint32_t phy = (Value >> GEMRA_I2CCMD_PHY_SHIFT) & GEMRA_I2CCMD_PHY_MASK;
    if (module == nullptr || (module->Sgmii && phy != 0 && phy != GEMRA_SFP_PHY_ADDRESS)) {
        V.Session.Count(ModuleRefusedCounter);
        return kept | GEMRA_I2CCMD_READY | GEMRA_I2CCMD_ERROR;
    }
    if (module->Sgmii && phy != 0) {
        const uint8_t reg = static_cast<uint8_t>(Value >> GEMRA_I2CCMD_ADDRESS_SHIFT);
        if (read) {
            return kept | GEMRA_I2CCMD_READY | Swap(GemraPhyRead(V, reg));
        }
        GemraPhyWrite(V, reg, Swap(static_cast<uint16_t>(Value)));
        return kept | GEMRA_I2CCMD_READY;
    }
    const uint32_t address = (Value >> GEMRA_I2CCMD_ADDRESS_SHIFT) & GEMRA_I2CCMD_MODULE_ADDRESS_MASK;
    const uint32_t next = (address + 1) % GEMRA_SFP_BYTES;
    if (read) {
        V.Session.Count(ModuleReadCounter);
        return kept | GEMRA_I2CCMD_READY | ModuleByte(V, *module, next) << 8 | ModuleByte(V, *module, address);
    }
    V.Session.Count(ModuleWriteCounter);
    V.Set(ModuleMemory + 4 * address, Written | (Value & 0xFF));
    V.Set(ModuleMemory + 4 * next, Written | ((Value >> 8) & 0xFF));
    return kept | GEMRA_I2CCMD_READY;
}

}  // namespace

const GemraMediaBoard* GemraMediaBoardOf(uint16_t DeviceId)
{
    for (const GemraMediaBoard& board : GemraMediaBoards) {
        if (board.DeviceId == DeviceId) {
            return &board;
        }
    }
    return nullptr;
}

bool GemraSfpModuleKnown(std::string_view Name)
{
    if (Name.empty() || Name == NoModule) {
        return true;
    }
    for (const GemraSfpModule& module : GemraSfpModules) {
        if (Name == module.Name) {
            return true;
        }
    }
    return false;
}

const GemraSfpModule* GemraSfpModuleOf(const SimFunction& Function)
{
    const GemraMediaBoard* board = GemraMediaBoardOf(Function.DeviceId);
    if (board == nullptr || !board->Cage) {
        return nullptr;
    }
    const std::string_view name = Function.Gemra.SfpModule.empty() ? DefaultModule : Function.Gemra.SfpModule;
    for (const GemraSfpModule& module : GemraSfpModules) {
        if (name == module.Name) {
            return &module;
        }
    }
    return nullptr;
}

void GemraMediaResetRegisters(const SimFunction& Function, SimRegisterValues& Registers)
{
    if (const GemraMediaBoard* board = GemraMediaBoardOf(Function.DeviceId); board != nullptr && board->LinkMode != 0) {
        Registers[GEMRA_CTRL_EXT] = board->LinkMode << GEMRA_CTRL_EXT_LINK_MODE_SHIFT;
    }
}

void GemraMediaKeepOverReset(const SimDeviceVisit& V, SimRegisterValues& Registers)
{
    if (GemraMediaBoardOf(V.Function.DeviceId) == nullptr) {
        return;
    }
    const uint32_t mode = V.Get(GEMRA_CTRL_EXT) & GEMRA_CTRL_EXT_LINK_MODE_MASK;
    Registers[GEMRA_CTRL_EXT] = (Registers[GEMRA_CTRL_EXT] & ~GEMRA_CTRL_EXT_LINK_MODE_MASK) | mode;
}

bool GemraMediaRead(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    const GemraMediaBoard* board = GemraMediaBoardOf(V.Function.DeviceId);
    if (Offset != GEMRA_PCS_LSTS || board == nullptr || board->MdioPhy) {
        return false;
    }
    GemraPhyLink link;
    GemraMediaLinkOf(V, &link);
    const bool autoneg = (V.Get(GEMRA_PCS_LCTL) & GEMRA_PCS_LCTL_AUTONEG) != 0;
    *Value = !link.Up ? 0
                      : GEMRA_PCS_LSTS_LINK | GEMRA_PCS_LSTS_SYNC | (link.Full ? GEMRA_PCS_LSTS_FULL : 0) |
                            (link.Speed == 1000 ? GEMRA_PCS_LSTS_1000 : link.Speed == 100 ? GEMRA_PCS_LSTS_100 : 0) |
                            (autoneg ? GEMRA_PCS_LSTS_AUTONEG_DONE : 0);
    return true;
}

bool GemraMediaWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    const GemraMediaBoard* board = GemraMediaBoardOf(V.Function.DeviceId);
    if (Offset != GEMRA_I2CCMD || board == nullptr || !board->Cage) {
        return false;
    }
    V.Set(GEMRA_I2CCMD, Command(V, Value));
    return true;
}

bool GemraMediaLinkOf(const SimDeviceVisit& V, GemraPhyLink* Link)
{
    const GemraMediaBoard* board = GemraMediaBoardOf(V.Function.DeviceId);
    if (board == nullptr) {
        return false;
    }
    if (!board->Cage && !board->MdioPhy) {
        const bool looped = (V.Get(GEMRA_SCTL) & GEMRA_SCTL_LOOPBACK) != 0;
        const bool up = looped || (V.Function.LinkUp && !V.Function.Gemra.CableUnplugged);
        *Link = up ? GemraPhyLink{true, 1000, true} : GemraPhyLink{};
        return true;
    }
    if (!board->Cage) {
        // The media-swap PHY: the fibre side's link at 1000 full when it has one (the PHY
        // picks it first), else the copper side's.
        const bool fiber = V.Function.Gemra.FiberLink && !V.Function.Gemra.PhyStuckInReset;
        *Link = fiber ? GemraPhyLink{true, 1000, true} : GemraPhyLinkOf(V);
        return true;
    }
    const GemraSfpModule* module = GemraSfpModuleOf(V.Function);
    if ((V.Get(GEMRA_SCTL) & GEMRA_SCTL_LOOPBACK) != 0) {
        *Link = {true, 1000, true};
    } else if (module == nullptr || !CagePowered(V)) {
        *Link = {};
    } else if (module->Sgmii) {
        *Link = GemraPhyLinkOf(V);
    } else {
        *Link = OpticalLink(V, *module) ? GemraPhyLink{true, module->Speed, true} : GemraPhyLink{};
    }
    return true;
}

uint32_t GemraMediaStatusStrap(const SimFunction& Function)
{
    const GemraMediaBoard* board = GemraMediaBoardOf(Function.DeviceId);
    return board != nullptr && board->Strap2500 ? GEMRA_STATUS_STRAP_2500 : 0;
}

uint8_t GemraSfpByte(const SimDeviceVisit& V, uint32_t Address)
{
    const GemraSfpModule* module = GemraSfpModuleOf(V.Function);
    return module != nullptr ? ModuleByte(V, *module, Address) : 0xFF;
}

}  // namespace sim
