// Field-by-field reading of the simulated host's JSON files.
#include "sim/sim_json_fields.h"

#include <algorithm>

#include "sim/sim_host.h"

namespace sim {

using nlohmann::json;

// An empty text passes. Tabs, line breaks and bytes from 0x80 up fail, whether char is signed or
// not.
bool IsPrintableLine(std::string_view Text, size_t MaxLength)
{
    return Text.size() <= MaxLength &&
           std::all_of(Text.begin(), Text.end(), [](char Character) { return Character >= 0x20 && Character <= 0x7E; });
}

// Builds the dotted path for messages: key "faults" under path "uvo" gives "uvo.faults", while
// under the root it stays "faults" with no leading dot.
std::string FieldName(const Fields& Object, std::string_view Key)
{
    return Object.Path.empty() ? std::string(Key) : Object.Path + "." + std::string(Key);
}

// The result refers to Value without copying it, so the JSON document must outlive the Fields.
Fields ObjectAt(const json& Value, std::string Path)
{
    if (!Value.is_object()) {
        throw Bad(Path.empty() ? "the description is not a JSON object" : Path + " is not an object");
    }
    return Fields{Value, std::move(Path)};
}

Fields Section(const Fields& Parent, const char* Key)
{
    // Static because the returned Fields keeps a reference to it after this call ends.
    static const json empty = json::object();
    // Only an absent key counts as left out; one present with null is refused as not an object.
    return ObjectAt(Parent.Value.contains(Key) ? Parent.Value.at(Key) : empty, FieldName(Parent, Key));
}

const json& ListAt(const Fields& Parent, const char* Key, size_t MaxSize)
{
    static const json empty = json::array();
    if (!Parent.Value.contains(Key)) {
        return empty;
    }
    const json& list = Parent.Value.at(Key);
    if (!list.is_array()) {
        throw Bad(FieldName(Parent, Key) + " is not a list");
    }
    // A list of exactly MaxSize entries still passes.
    if (list.size() > MaxSize) {
        throw Bad(FieldName(Parent, Key) + " has more than " + std::to_string(MaxSize) + " entries");
    }
    return list;
}

// Index counts from zero: "functions" at the root with Index 2 gives "functions[2]".
std::string EntryName(const Fields& Parent, const char* Key, size_t Index)
{
    return FieldName(Parent, Key) + "[" + std::to_string(Index) + "]";
}

bool ParseNumberValue(const json& Value, uint64_t Max, uint64_t* Number, bool* TooLarge)
{
    *TooLarge = false;
    // Negative numbers and fractions are not unsigned, and not strings either, so they end as no
    // number. Text is parsed against UINT64_MAX, not Max, so that a value beyond Max is told apart
    // as too large.
    if (Value.is_number_unsigned()) {
        *Number = Value.get<uint64_t>();
    } else if (!Value.is_string() || !ParseUnsigned(Value.get_ref<const std::string&>(), UINT64_MAX, true, Number)) {
        return false;
    }
    *TooLarge = *Number > Max;
    return !*TooLarge;
}

// Default is returned as given, without a check against Max.
uint64_t ReadNumber(const Fields& Object, const char* Key, uint64_t Default, uint64_t Max)
{
    const auto found = Object.Value.find(Key);
    return found != Object.Value.end() ? NumberValue(*found, [&] { return FieldName(Object, Key); }, Max) : Default;
}

uint64_t RequireNumber(const Fields& Object, const char* Key, uint64_t Max)
{
    const auto found = Object.Value.find(Key);
    if (found == Object.Value.end()) {
        throw Bad(FieldName(Object, Key) + " is missing");
    }
    return NumberValue(*found, [&] { return FieldName(Object, Key); }, Max);
}

bool ReadBool(const Fields& Object, const char* Key, bool Default)
{
    const auto found = Object.Value.find(Key);
    if (found == Object.Value.end()) {
        return Default;
    }
    // There is no conversion: 0, 1 and "true" are all refused.
    if (!found->is_boolean()) {
        throw Bad(FieldName(Object, Key) + " is not true or false");
    }
    return found->get<bool>();
}

std::string ReadString(const Fields& Object, const char* Key, const std::string& Default)
{
    const auto found = Object.Value.find(Key);
    if (found == Object.Value.end()) {
        return Default;
    }
    if (!found->is_string()) {
        throw Bad(FieldName(Object, Key) + " is not a text");
    }
    const std::string& text = found->get_ref<const std::string&>();
    if (!IsPrintableLine(text, TextMaxLength)) {
        // The 255 here is TextMaxLength written out, so the two must change together.
        throw Bad(FieldName(Object, Key) + " is not a line of up to 255 printable characters");
    }
    return text;
}

}  // namespace sim
