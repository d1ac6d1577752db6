// Reading the simulated host's JSON files field by field: every field's type and range is
// checked, and a bad one is refused with one reason that names it by its path
// ("functions[2].uvo.faults.power_loss_after is out of range").
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sim {

// One object as it is read, with the path that names it; the root's path is empty.
struct Fields {
    const nlohmann::json& Value;
    std::string Path;
};

inline std::runtime_error Bad(const std::string& Reason) { return std::runtime_error(Reason); }

std::string FieldName(const Fields& Object, std::string_view Key);
std::string EntryName(const Fields& Parent, const char* Key, size_t Index);
// Value as an object named Path (an empty path names the whole description).
Fields ObjectAt(const nlohmann::json& Value, std::string Path);
// A section that may be left out (then it holds only defaults).
Fields Section(const Fields& Parent, const char* Key);
// A list that may be left out (then it is empty), of at most MaxSize entries.
const nlohmann::json& ListAt(const Fields& Parent, const char* Key, size_t MaxSize);

// A number given as a JSON number or as decimal or "0x..." text, within Max; false when
// it is no number, or *TooLarge when it is beyond Max.
bool ParseNumberValue(const nlohmann::json& Value, uint64_t Max, uint64_t* Number, bool* TooLarge);
// The same, refused with the field's name; NameOf gives that name only for a complaint,
// since a host has thousands of numbers.
template <typename Name>
uint64_t NumberValue(const nlohmann::json& Value, Name&& NameOf, uint64_t Max)
{
    uint64_t number = 0;
    bool tooLarge = false;
    if (!ParseNumberValue(Value, Max, &number, &tooLarge)) {
        throw Bad(std::string(NameOf()) + (tooLarge ? " is out of range (at most " + std::to_string(Max) + ")"
                                                    : std::string(" is not a number")));
    }
    return number;
}
uint64_t ReadNumber(const Fields& Object, const char* Key, uint64_t Default, uint64_t Max);
uint64_t RequireNumber(const Fields& Object, const char* Key, uint64_t Max);
bool ReadBool(const Fields& Object, const char* Key, bool Default);

// Texts end up in host files and command output read line by line: one printable line.
constexpr size_t TextMaxLength = 255;
bool IsPrintableLine(std::string_view Text, size_t MaxLength);
std::string ReadString(const Fields& Object, const char* Key, const std::string& Default);

}  // namespace sim
