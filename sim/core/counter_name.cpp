// Counter names with a hexadecimal number at their end.
#include "sim/core/counter_name.h"

namespace sim {

const std::string& SimHexCounterName(std::string& Name, uint32_t Value, size_t Digits)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    for (size_t digit = 0; digit < Digits && digit < Name.size(); digit++) {
        Name[Name.size() - 1 - digit] = Hex[(Value >> (4 * digit)) & 0xF];
    }
    return Name;
}

}  // namespace sim
