// The module kinds' identification pages.
#include "sim/phy/sfp_module.h"

namespace sim {

const SimModuleKind* SimModuleKindOf(std::string_view Name)
{
    for (const SimModuleKind& kind : SimModuleKinds) {
        if (Name == kind.Name) {
            return &kind;
        }
    }
    return nullptr;
}

uint8_t SimModuleByteOf(const SimModuleKind& Kind, uint8_t Offset)
{
    for (const SimModuleByte& byte : Kind.Bytes) {
        if (byte.Value != 0 && byte.Offset == Offset) {
            return byte.Value;
        }
    }
    return 0;
}

}  // namespace sim
