// The simulated Penko firmware's feature-configuration write: it checks the command's
// length against the RAM and the pairs against the module, then sets each pair's value
// word in the Shadow RAM and keeps its checksum right, as the firmware owns the NVM.
#include "sim/tolva/tolva_penko_feature_fw.h"

#include <optional>
#include <string_view>
#include <vector>

#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware.h"
#include "sim/tolva/tolva_hardware_feature.h"
#include "sim/tolva/tolva_hardware_hic.h"
#include "sim/tolva/tolva_hardware_penko.h"
#include "sim/tolva/tolva_penko.h"

namespace sim {

namespace {

constexpr std::string_view WrittenCounter = "tolva.penko.feature_writes";
constexpr std::string_view RefusedCounter = "tolva.penko.refused";

uint16_t Big16(std::span<const uint8_t> Bytes, uint32_t At) { return static_cast<uint16_t>(Bytes[At] << 8 | Bytes[At + 1]); }

bool Answer(SimDeviceVisit& V, std::span<uint8_t> Bytes, uint8_t Status)
{
    if (Status != TOLVA_HI_STATUS_SUCCESS) {
        V.Session.Count(RefusedCounter);
    }
    Bytes[1] = 0;
    Bytes[2] = Status;
    return true;
}

// The module's first word (its length), or none.
std::optional<uint32_t> ModuleStart(const SimDeviceVisit& V)
{
    const uint16_t pointer = TolvaShadowWord(V, PENKO_FEATURE_POINTER_WORD);
    if ((pointer & PENKO_FEATURE_NO_MODULE) == PENKO_FEATURE_NO_MODULE) {
        return std::nullopt;
    }
    const uint32_t start = (pointer & PENKO_FEATURE_IN_SECTORS) != 0
                               ? (pointer & PENKO_FEATURE_NO_MODULE) * PENKO_FEATURE_SECTOR_WORDS
                               : pointer;
    return start < TOLVA_EEPROM_WORDS ? std::optional<uint32_t>(start) : std::nullopt;
}

// The word of the module that holds the id's value, or none.
std::optional<uint32_t> ValueWord(const SimDeviceVisit& V, uint32_t Start, uint16_t Id)
{
    const uint32_t pairs = TolvaShadowWord(V, Start) / 2u;
    for (uint32_t i = 0; i < pairs && Start + 2 + 2 * i < TOLVA_EEPROM_WORDS; i++) {
        if (TolvaShadowWord(V, Start + 1 + 2 * i) == Id) {
            return Start + 2 + 2 * i;
        }
    }
    return std::nullopt;
}

}  // namespace

bool PenkoWriteFeatureConfig(SimDeviceVisit& V, std::span<uint8_t> Bytes)
{
    const uint32_t total = Big16(Bytes, 1);
    if (total < PENKO_FEATURE_DATA_AT || total > TOLVA_HI_RAM_BYTES ||
        (total - PENKO_FEATURE_DATA_AT) % PENKO_FEATURE_PAIR_BYTES != 0 ||
        AdapterLead(V.Session.Host, V.Function, IsTolvaFunction).Tolva.EepromWriteProtected) {
        return Answer(V, Bytes, PENKO_HI_STATUS_REFUSED);
    }
    const std::optional<uint32_t> start = ModuleStart(V);
    if (!start) {
        return Answer(V, Bytes, PENKO_HI_STATUS_REFUSED);
    }
    std::vector<std::pair<uint32_t, uint16_t>> writes;
    for (uint32_t at = PENKO_FEATURE_DATA_AT; at < total; at += PENKO_FEATURE_PAIR_BYTES) {
        const std::optional<uint32_t> word = ValueWord(V, *start, Big16(Bytes, at));
        if (!word) {
            return Answer(V, Bytes, PENKO_HI_STATUS_REFUSED);
        }
        writes.emplace_back(*word, Big16(Bytes, at + 2));
    }
    V.Session.Count(WrittenCounter);
    for (const auto& [word, value] : writes) {
        SetTolvaStoredEepromWord(V, word, value);
    }
    std::vector<uint16_t> words(TOLVA_EEPROM_WORDS);
    for (uint32_t word = 0; word < words.size(); word++) {
        words[word] = TolvaShadowWord(V, word);
    }
    SetTolvaStoredEepromWord(V, TOLVA_EEPROM_CHECKSUM_WORD, PenkoChecksum(words));
    return Answer(V, Bytes, TOLVA_HI_STATUS_SUCCESS);
}

}  // namespace sim
