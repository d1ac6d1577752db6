// Module 5's MAC address records: where each kind lives (by MAC code and NVM map version),
// their reads and writes on the device (in Shadow RAM, or as feature-configuration
// elements on a flat NVM), the immediate fields of an image, and the copy of the device's
// addresses into an image before it is written, with the Port MAC addresses moved to the
// ports the image gives the PFs, and the 40 Gb sections.
#include <array>
#include <cstring>

#include "adapters/module5/qorv_flash.h"
#include "adapters/module5/qorv_nvm.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t MASK_MAC = 0x90000;
constexpr uint32_t MASK_ENTRY = KEL_DEBUG_SDK_FUNCTION;
constexpr uint64_t MAC_RUNDAL = 0x50001;
constexpr uint64_t MAC_RUPSI = 0x50003;

constexpr uint32_t KIND_LAN_PF = 0;
constexpr uint32_t KIND_SAN = 1;
constexpr uint32_t KIND_BMC = 2;
constexpr uint32_t KIND_PORT = 3;
constexpr uint32_t KIND_LAN = 4;
constexpr uint32_t KIND_PCIE_SERIAL = 5;
constexpr uint32_t TABLE_ENTRIES = 16;
constexpr uint32_t PORTS = 4;
constexpr uint32_t NO_PF = 0xFFFFFFFF;

// Shadow RAM words the records hang from.
constexpr uint32_t WORD_AUTO_POINTERS = 0x07;
constexpr uint32_t WORD_SAN_TABLE = 0x28;
constexpr uint32_t WORD_STRUCTURE = 0x2B;
constexpr uint32_t WORD_PORT_TABLE = 0x3B;
constexpr uint32_t WORD_PF_TABLE = 0x48;
constexpr uint32_t WORD_IMMEDIATE = 0x4E;

constexpr uint16_t FEATURE_ELEMENT_FLAGS = 2;
constexpr uint16_t IMMEDIATE_STRUCTURE_MIN = 0x4000;
constexpr KEL_STATUS STATUS_POINTERS_CORRUPTED = 0xC86A2038;
constexpr KEL_STATUS STATUS_FEATURE_NO_ELEMENT = 0xC86A0A06;
constexpr KEL_STATUS STATUS_FEATURE_FAILED = 0xC86A0A02;

// A word of the image (bounded by its size in words) or of the device.
struct Words {
    KEL_ADAPTER_HANDLE Handle;
    const uint16_t* Image;
    uint32_t ImageWords;
    KEL_STATUS operator()(uint32_t Word, uint32_t* Value) const
    {
        uint16_t value = 0;
        const KEL_STATUS status = _KelQorvReadImageOrShadowRamWord(Handle, Word, &value, Image, ImageWords);
        *Value = value;
        return status;
    }
};

// The sum of two consecutive words, as the records' pointers are given.
KEL_STATUS PairSum(const Words& Read, uint32_t Word, uint32_t* Sum)
{
    uint32_t first = 0;
    uint32_t second = 0;
    KEL_STATUS status = Read(Word, &first);
    if (status == KEL_SUCCESS) {
        status = Read(Word + 1, &second);
    }
    *Sum = first + second;
    return status;
}

KEL_STATUS CheckKindAndIndex(uint32_t Kind, uint32_t Index)
{
    const char* refusal = nullptr;
    if (Kind > KIND_PCIE_SERIAL) {
        refusal = "ERROR: Invalid mac address type\n";
    } else if (Kind == KIND_SAN && Index >= TABLE_ENTRIES) {
        refusal = "ERROR: Invalid SAN MAC address index\n";
    } else if (Kind == KIND_PORT && Index >= PORTS) {
        refusal = "ERROR: Invalid Port MAC address index\n";
    } else if (Kind == KIND_PCIE_SERIAL && Index != 0) {
        refusal = "ERROR: Invalid PCIe Serial address index\n";
    } else if ((Kind == KIND_LAN_PF || Kind == KIND_BMC || Kind == KIND_LAN) && Index >= TABLE_ENTRIES) {
        refusal = "ERROR: Invalid PF MAC address index\n";
    }
    if (refusal != nullptr) {
        KelDebugPrint(MASK_MAC, "%s", refusal);
        return KEL_INVALID_PARAMETER;
    }
    return KEL_SUCCESS;
}

bool FlatWithoutTransition(KEL_ADAPTER_HANDLE Handle, KEL_STATUS* Status)
{
    uint8_t flat = 0;
    *Status = _KelQorvIsFlatNvm(Handle, &flat, nullptr, 0);
    const qorv_module_context* context = _KelQorvGetContext(Handle);
    return flat != 0 && context != nullptr && context->module.nvm_transition == 0;
}

uint16_t AddressWord(const uint8_t* Address, uint32_t Word)
{
    return static_cast<uint16_t>(Address[2 * Word] | Address[2 * Word + 1] << 8);
}

// The three word offsets of an address: a Port MAC record puts its third word apart.
std::array<uint32_t, 3> RecordWords(uint32_t Kind, uint32_t First, uint32_t Second)
{
    return {First, First + 1, Kind == KIND_PORT ? Second : First + 2};
}

// The Tools queue and flash ownership for a feature-configuration exchange.
class FeatureRoad {
public:
    explicit FeatureRoad(KEL_ADAPTER_HANDLE Handle) : Handle_(Handle), Tools_(Handle) {}
    ~FeatureRoad()
    {
        if (Owned_) {
            _KelQorvReleaseFlashOwnership(Handle_);
        }
    }
    FeatureRoad(const FeatureRoad&) = delete;
    FeatureRoad& operator=(const FeatureRoad&) = delete;
    KEL_STATUS Take(bool Write)
    {
        KEL_STATUS status = Tools_.Take();
        if (status == KEL_SUCCESS) {
            status = _KelQorvAcquireFlashOwnership(Handle_, Write);
            Owned_ = status == KEL_SUCCESS;
        }
        return status;
    }

private:
    KEL_ADAPTER_HANDLE Handle_;
    QorvToolsAqHold Tools_;
    bool Owned_ = false;
};

}  // namespace

KEL_STATUS _KelQorvGetMacFeatureId(uint32_t Kind, uint32_t Index, uint32_t Word, uint16_t* Id)
{
    uint16_t base = 0;
    const KEL_STATUS status = _KelQorvGetMacImmediateFieldBase(Kind, &base);
    *Id = static_cast<uint16_t>(((Index * 10 + 2 - Word) & 0xFF) << 8 | base);
    return status;
}

KEL_STATUS _KelQorvGetMacImmediateFieldBase(uint32_t Kind, uint16_t* Base)
{
    if (Kind == KIND_PORT) {
        *Base = 60;
    } else if (Kind == KIND_PCIE_SERIAL) {
        *Base = 70;
    } else {
        return KEL_INVALID_PARAMETER;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetMacAddressOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, uint32_t Index, uint32_t* First,
                                       uint32_t* Second, const uint16_t* Image, uint32_t ImageWords)
{
    KEL_STATUS status = CheckKindAndIndex(Kind, Index);
    if (status != KEL_SUCCESS || First == nullptr) {
        return status != KEL_SUCCESS ? status : KEL_INVALID_PARAMETER;
    }
    const Words read{Handle, Image, ImageWords};
    const bool rundal = Handle->MacType == MAC_RUNDAL;
    uint32_t map = 0;
    uint16_t structure = 0;
    uint32_t value = 0;
    uint32_t second = 0;
    switch (Kind) {
    case KIND_SAN:
        status = read(WORD_SAN_TABLE, &value);
        *First = value + 3 * Index + 1;
        return status;
    case KIND_PCIE_SERIAL:
        status = read(WORD_AUTO_POINTERS, &value);
        if (status == KEL_SUCCESS) {
            status = PairSum(read, value + 7, First);
        }
        return status;
    case KIND_PORT:
        status = _KelQorvGetNvmMapVersion(Handle, &map, nullptr, Image, ImageWords);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if (rundal && ((map != 0x100016 && map <= 0x100090) || map == 0x100095 || map == 0x100099 || map == 0x200003)) {
            const uint32_t first = map <= 0x100090 ? 67 : 88;
            status = read(WORD_PORT_TABLE, &value);
            *First = value + 2 * Index + first;
            second = value + 2 * Index + first + 11;
        } else {
            status = read(WORD_AUTO_POINTERS, &value);
            uint32_t start = 0;
            if (status == KEL_SUCCESS) {
                status = PairSum(read, value + 11, &start);
                *First = start + 2 * Index;
            }
            if (status == KEL_SUCCESS) {
                status = PairSum(read, value + 13, &start);
                second = start + 2 * Index;
            }
        }
        if (Second != nullptr) {
            *Second = second;
        }
        return status;
    default:  // the PF and BMC tables
        status = _KelQorvGetNvmMapVersion(Handle, &map, &structure, Image, ImageWords);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if (rundal && map != 0x100016 && map <= 0x200010) {
            KelDebugPrint(MASK_MAC, "ERROR: Not supported NVM map version\n");
            return KEL_STATUS_EEPROM_IMAGE_BAD;
        }
        status = read(WORD_PF_TABLE, &value);
        if (status != KEL_SUCCESS) {
            return status;
        }
        {
            uint32_t table = value + (Kind == KIND_BMC ? 23 : 24);
            if (rundal && structure <= 0x2000) {
                table -= 8;
            }
            status = read(table, &value);
            *First = value + table + 1 + Index * (Kind == KIND_BMC ? 3 : 4);
        }
        return status;
    }
}

namespace {

// The three elements of an address, each handed to Step under the Tools queue and flash
// ownership (for writing when Write); the first failure ends the walk.
template <typename Step>
KEL_STATUS WalkFeatureElements(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, uint32_t Index, bool Write, Step Do)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    uint16_t id = 0;
    KEL_STATUS status = _KelQorvGetMacFeatureId(Kind, Index, 0, &id);
    if (status != KEL_SUCCESS || context == nullptr) {
        return status != KEL_SUCCESS ? status : KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    FeatureRoad road(Handle);
    status = road.Take(Write);
    for (uint32_t word = 0; word < 3 && status == KEL_SUCCESS; word++) {
        _KelQorvGetMacFeatureId(Kind, Index, word, &id);
        status = Do(context->hw, word, id);
    }
    return status;
}

}  // namespace

KEL_STATUS _KelQorvReadMacAddressFromFeatureConfig(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, uint8_t* Address,
                                                   uint32_t Index)
{
    return WalkFeatureElements(Handle, Kind, Index, false, [&](qorv_hw& Hw, uint32_t Word, uint16_t Id) {
        qorv_feature_config_element element{};
        uint16_t count = 0;
        const qorv_status answer =
            qorv_aq_read_nvm_config(&Hw, FEATURE_ELEMENT_FLAGS, Id, &element, sizeof(element), &count, nullptr);
        if (answer != QORV_STATUS_SUCCESS) {
            return answer == QORV_STATUS_ADMIN_QUEUE_CRITICAL ? STATUS_FEATURE_NO_ELEMENT : STATUS_FEATURE_FAILED;
        }
        Address[2 * Word] = static_cast<uint8_t>(element.feature_selection);
        Address[2 * Word + 1] = static_cast<uint8_t>(element.feature_selection >> 8);
        return KEL_SUCCESS;
    });
}

KEL_STATUS _KelQorvWriteMacAddressToFeatureConfig(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, const uint8_t* Address,
                                                  uint32_t Index)
{
    return WalkFeatureElements(Handle, Kind, Index, true, [&](qorv_hw& Hw, uint32_t Word, uint16_t Id) {
        qorv_feature_config_element element{Id, 0, AddressWord(Address, Word)};
        return qorv_aq_write_nvm_config(&Hw, FEATURE_ELEMENT_FLAGS, &element, sizeof(element), 1, nullptr) ==
                       QORV_STATUS_SUCCESS
                   ? KEL_SUCCESS
                   : STATUS_FEATURE_FAILED;
    });
}

KEL_STATUS _KelQorvReadMacAddressByIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, uint8_t* Address, uint32_t Index)
{
    KEL_STATUS status = CheckKindAndIndex(Kind, Index);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Kind == KIND_PORT || Kind == KIND_PCIE_SERIAL) {
        const bool flat = FlatWithoutTransition(Handle, &status);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if (flat && !_KelQorvIsTransitionFwAvailable(Handle)) {
            return _KelQorvReadMacAddressFromFeatureConfig(Handle, Kind, Address, Index);
        }
    }
    QorvFlashOwnershipHold ownership(Handle);
    status = ownership.Take(false);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t first = 0;
    uint32_t second = 0;
    status = _KelQorvGetMacAddressOffset(Handle, Kind, Index, &first, &second, nullptr, 0);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const std::array<uint32_t, 3> words = RecordWords(Kind, first, second);
    for (uint32_t word = 0; word < words.size(); word++) {
        uint16_t value = 0;
        status = _KelQorvReadImageOrShadowRamWord(Handle, words[word], &value, nullptr, 0);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_MAC, "Failed to read Shadow RAM\n");
            return status;
        }
        Address[2 * word] = static_cast<uint8_t>(value);
        Address[2 * word + 1] = static_cast<uint8_t>(value >> 8);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetPortMacCount(KEL_ADAPTER_HANDLE Handle, uint32_t* Count)
{
    uint32_t first = 0;
    KEL_STATUS status = _KelQorvGetMacAddressOffset(Handle, KIND_PORT, 0, &first, nullptr, nullptr, 0);
    uint16_t header = 0;
    if (status == KEL_SUCCESS) {
        status = first == 0 ? STATUS_POINTERS_CORRUPTED : KelReadEeprom16(Handle, first - 1, &header);
    }
    if (status == KEL_SUCCESS) {
        *Count = header >> 5;
    }
    return status;
}

KEL_STATUS _KelQorvWritePortMacAddress(KEL_ADAPTER_HANDLE Handle, const uint8_t* Address, uint32_t Port,
                                       uint16_t* Image, uint32_t ImageWords)
{
    QorvFlashOwnershipHold ownership(Handle);
    KEL_STATUS status = ownership.Take(false);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Image != nullptr) {
        status = _KelQorvWriteMacAddressToImmediateField(Handle, KIND_PORT, Address, Image, ImageWords);
        if (status != KEL_SUCCESS && status != KEL_STATUS_NOT_SUPPORTED_IN_MODE) {
            return status;
        }
    }
    uint32_t first = 0;
    uint32_t second = 0;
    status = _KelQorvGetMacAddressOffset(Handle, KIND_PORT, Port, &first, &second, Image, ImageWords);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const std::array<uint32_t, 3> words = RecordWords(KIND_PORT, first, second);
    for (uint32_t word = 0; word < words.size() && status == KEL_SUCCESS; word++) {
        if (Image == nullptr) {
            status = KelWriteEeprom16(Handle, words[word], AddressWord(Address, word));
        } else if (words[word] >= ImageWords) {
            status = STATUS_POINTERS_CORRUPTED;
        } else {
            Image[words[word]] = AddressWord(Address, word);
        }
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_MAC, "Failed to write Port MAC Address\n");
    }
    return status;
}

KEL_STATUS _KelQorvWriteMacAddressByIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, const uint8_t* Address,
                                          uint32_t Index)
{
    KEL_STATUS status = CheckKindAndIndex(Kind, Index);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Kind == KIND_PORT || Kind == KIND_PCIE_SERIAL) {
        const bool flat = FlatWithoutTransition(Handle, &status);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if (flat) {
            return _KelQorvWriteMacAddressToFeatureConfig(Handle, Kind, Address, Index);
        }
        if (Kind == KIND_PORT) {
            return _KelQorvWritePortMacAddress(Handle, Address, Index, nullptr, 0);
        }
    }
    QorvFlashOwnershipHold ownership(Handle);
    status = ownership.Take(false);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t first = 0;
    status = _KelQorvGetMacAddressOffset(Handle, Kind, Index, &first, nullptr, nullptr, 0);
    for (uint32_t word = 0; word < 3 && status == KEL_SUCCESS; word++) {
        status = KelWriteEeprom16(Handle, first + word, AddressWord(Address, word));
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_MAC, "Failed to write Port MAC Address\n");
        }
    }
    return status;
}

KEL_STATUS _KelQorvReadMacAddressFromEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, uint8_t* Address)
{
    const qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint32_t index = 0;
    if (Kind == KIND_LAN_PF || Kind == KIND_SAN || Kind == KIND_LAN) {
        index = context->hw.pf_id;
    } else if (Kind == KIND_PORT) {
        index = context->hw.port;
    }
    return KelReadMacAddressByIndex(Handle, Kind, Address, index);
}

KEL_STATUS _KelQorvWriteMacAddressToEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, const uint8_t* Address)
{
    const qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint32_t index = 0;
    if (Kind == KIND_LAN_PF || Kind == KIND_SAN) {
        index = context->hw.pf_id;
    } else if (Kind == KIND_PORT) {
        index = context->hw.port;
    }
    return KelWriteMacAddressByIndex(Handle, Kind, Address, index);
}

// ======================================================================== immediate fields

KEL_STATUS _KelQorvWriteImmediateField(KEL_ADAPTER_HANDLE Handle, uint16_t Id, uint16_t Value, uint16_t* Image,
                                       uint32_t ImageWords)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s.\n", __func__);
    uint16_t structure = 0;
    KEL_STATUS status = _KelQorvGetNvmMapVersion(Handle, nullptr, &structure, Image, ImageWords);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (structure < IMMEDIATE_STRUCTURE_MIN || Handle->MacType != MAC_RUPSI) {
        return KEL_SUCCESS;
    }
    const Words read{Handle, Image, ImageWords};
    uint32_t pointer = 0;
    status = read(WORD_IMMEDIATE, &pointer);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if ((pointer & 0x7FFF) == 0x7FFF) {
        KelDebugPrint(MASK_MAC, "ERROR: Invalid Immediate Field module pointer\n");
        return KEL_STATUS_NOT_SUPPORTED_IN_MODE;
    }
    const uint32_t start = (pointer & 0x8000) != 0 ? (pointer & 0x7FFF) << 12 : pointer;
    uint32_t length = 0;
    status = read(start, &length);
    if (status != KEL_SUCCESS) {
        return status;
    }
    // The module's n words (its length word among them) lie in the image, and the search
    // stays inside them.
    if (Image != nullptr && uint64_t{start} + length > ImageWords) {
        KelDebugPrint(MASK_MAC, "ERROR: Incorrect Module size: 0x%X, Image size is 0x%x\n", length, ImageWords);
        return KEL_STATUS_EEPROM_IMAGE_BAD;
    }
    for (uint32_t pair = 0; 2 * pair + 3 <= length; pair++) {
        const uint32_t at = start + 1 + 2 * pair;
        uint32_t id = 0;
        status = read(at, &id);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if (id != Id) {
            continue;
        }
        if (Image != nullptr) {
            Image[at + 1] = Value;
            return KEL_SUCCESS;
        }
        return KelWriteEeprom16(Handle, at + 1, Value);
    }
    KelDebugPrint(MASK_MAC, "ERROR: Did not found requested Immediate Field ID (0x%X)\n", Id);
    return KEL_STATUS_NOT_SUPPORTED_IN_MODE;
}

KEL_STATUS _KelQorvWriteMacAddressToImmediateField(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, const uint8_t* Address,
                                                   uint16_t* Image, uint32_t ImageWords)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s.\n", __func__);
    uint16_t base = 0;
    KEL_STATUS status = _KelQorvGetMacImmediateFieldBase(Kind, &base);
    for (uint32_t word = 0; word < 3 && status == KEL_SUCCESS; word++) {
        status = _KelQorvWriteImmediateField(Handle, static_cast<uint16_t>(base + 16 * word), AddressWord(Address, word),
                                             Image, ImageWords);
    }
    return status;
}

// ======================================================================== device addresses into an image

namespace {

KEL_STATUS _KelQorvWriteMacAddressToImageByIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, uint32_t Index,
                                                 uint16_t* Image, uint32_t ImageWords)
{
    if (Kind == KIND_PORT) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t first = 0;
    KEL_STATUS status = _KelQorvGetMacAddressOffset(Handle, Kind, Index, &first, nullptr, Image, ImageWords);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (uint64_t{first} + 3 > ImageWords) {
        return STATUS_POINTERS_CORRUPTED;
    }
    std::array<uint8_t, 6> address{};
    status = KelReadMacAddressByIndex(Handle, Kind, address.data(), Index);
    if (status != KEL_SUCCESS) {
        return status;
    }
    for (uint32_t word = 0; word < 3; word++) {
        Image[first + word] = AddressWord(address.data(), word);
    }
    if (Kind == KIND_PCIE_SERIAL) {
        status = _KelQorvWriteMacAddressToImmediateField(Handle, Kind, address.data(), Image, ImageWords);
        if (status == KEL_STATUS_NOT_SUPPORTED_IN_MODE) {
            status = KEL_SUCCESS;
        }
    }
    return status;
}

KEL_STATUS Fail(const char* Message, KEL_STATUS Status)
{
    KelDebugPrint(MASK_MAC, "%s", Message);
    return Status;
}

}  // namespace

KEL_STATUS _KelQorvWriteMacAddressToImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s.\n", __func__);
    KEL_STATUS status = _KelQorvWriteMacAddressToImageByIndex(Handle, KIND_PCIE_SERIAL, 0, Image, ImageWords);
    if (status != KEL_SUCCESS) {
        return Fail("Error: Failed to preserve PCIe Serial MAC Address.\n", status);
    }
    for (uint32_t index = 0; index < TABLE_ENTRIES; index++) {
        status = _KelQorvWriteMacAddressToImageByIndex(Handle, KIND_LAN, index, Image, ImageWords);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_MAC, "Error: Failed to preserve LAN MAC Address (index %d).\n", index);
            return status;
        }
        status = _KelQorvWriteMacAddressToImageByIndex(Handle, KIND_BMC, index, Image, ImageWords);
        if (status != KEL_SUCCESS) {
            return Fail("Error: Failed to preserve BMC MAC Address.\n", status);
        }
        status = _KelQorvWriteMacAddressToImageByIndex(Handle, KIND_SAN, index, Image, ImageWords);
        if (status != KEL_SUCCESS) {
            return Fail("Error: Failed to preserve SAN MAC Address.\n", status);
        }
    }
    // Which PF comes first on each device port, and where the image puts each PF.
    std::array<std::array<uint8_t, 6>, TABLE_ENTRIES> lan{};
    std::array<uint32_t, PORTS> firstPf;
    firstPf.fill(NO_PF);
    std::array<uint32_t, TABLE_ENTRIES> imagePort{};
    for (uint32_t pf = 0; pf < TABLE_ENTRIES; pf++) {
        uint32_t offset = 0;
        status = _KelQorvGetMacAddressOffset(Handle, KIND_LAN, pf, &offset, nullptr, Image, ImageWords);
        if (status != KEL_SUCCESS) {
            return Fail("Error: Failed to read LAN MAC Address offset.\n", status);
        }
        if (uint64_t{offset} + 3 > ImageWords) {
            return Fail("Error: Illegal value of LAN MAC Address offset.\n", STATUS_POINTERS_CORRUPTED);
        }
        for (uint32_t word = 0; word < 3; word++) {
            lan[pf][2 * word] = static_cast<uint8_t>(Image[offset + word]);
            lan[pf][2 * word + 1] = static_cast<uint8_t>(Image[offset + word] >> 8);
        }
        uint32_t port = 0;
        status = _KelQorvMapPfToPort(Handle, pf, &port, nullptr, 0);
        if (status != KEL_SUCCESS) {
            return Fail("Error: Failed to read PF Port Num (EEPROM).\n", status);
        }
        if (port < PORTS && firstPf[port] == NO_PF) {
            firstPf[port] = pf;
        }
        status = _KelQorvMapPfToPort(Handle, pf, &imagePort[pf], Image, ImageWords);
        if (status != KEL_SUCCESS) {
            return Fail("Error: Failed to read PF Port Num (NVM image).\n", status);
        }
    }
    std::array<std::array<uint8_t, 6>, PORTS> portMac{};
    std::array<bool, PORTS> deviceDone{};
    std::array<bool, PORTS> imageDone{};
    for (uint32_t port = 0; port < PORTS; port++) {
        status = KelReadMacAddressByIndex(Handle, KIND_PORT, portMac[port].data(), port);
        if (status != KEL_SUCCESS) {
            return Fail("Error: Failed to read Port MAC address.\n", status);
        }
        const uint32_t pf = firstPf[port];
        if (pf >= TABLE_ENTRIES || imagePort[pf] >= PORTS || imageDone[imagePort[pf]]) {
            continue;
        }
        // A Port MAC address that is another PF's LAN address gives way to this PF's own.
        for (uint32_t other = 0; other < TABLE_ENTRIES; other++) {
            if (other != pf && lan[other] == portMac[port]) {
                portMac[port] = lan[pf];
                break;
            }
        }
        status = _KelQorvWritePortMacAddress(Handle, portMac[port].data(), imagePort[pf], Image, ImageWords);
        if (status != KEL_SUCCESS) {
            return Fail("Error: Failed to write Port MAC address to image.\n", status);
        }
        deviceDone[port] = true;
        imageDone[imagePort[pf]] = true;
    }
    for (uint32_t port = 0; port < PORTS; port++) {
        if (deviceDone[port]) {
            continue;
        }
        uint32_t free = 0;
        while (free < PORTS && imageDone[free]) {
            free++;
        }
        if (free == PORTS) {
            break;
        }
        status = _KelQorvWritePortMacAddress(Handle, portMac[port].data(), free, Image, ImageWords);
        if (status != KEL_SUCCESS) {
            return Fail("Error: Failed to write Port MAC address to image.\n", status);
        }
        imageDone[free] = true;
    }
    if (Handle->MacType == MAC_RUNDAL) {
        status = _KelQorvPreserve40GbMacAddresses(Handle, Image, ImageWords);
        if (status != KEL_SUCCESS) {
            return Fail("Error: Failed to preserve 40Gb MAC addresses.\n", status);
        }
    }
    return KEL_SUCCESS;
}

// ======================================================================== 40 Gb sections

namespace {

constexpr uint32_t SECTION_WORDS[] = {0x2F, 0x31, 0x33, 0x35};
constexpr uint32_t SECTION_COUNT_SHIFT = 5;
constexpr uint32_t WORD_SECTION_POINTERS_BLANK = 0x3B;  // a blank device's bank: the sections' pointer block

// A section's start and its header (the word before it) on the device or in an image.
KEL_STATUS Section(const Words& Read, uint32_t K, uint32_t* Start, uint32_t* Header)
{
    uint32_t pointers = 0;
    KEL_STATUS status = Read(WORD_AUTO_POINTERS, &pointers);
    if (status == KEL_SUCCESS) {
        status = PairSum(Read, pointers + K, Start);
    }
    if (status == KEL_SUCCESS) {
        status = *Start == 0 ? STATUS_POINTERS_CORRUPTED : Read(*Start - 1, Header);
    }
    return status;
}

// A section copy needs a valid handle, an image and a destination.
KEL_STATUS CheckSectionCopy(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t ImageWords,
                            const uint16_t* Destination, uint32_t DestinationWords)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_MAC, "ERROR: Invalid handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Image == nullptr || ImageWords == 0 || Destination == nullptr || DestinationWords == 0) {
        KelDebugPrint(MASK_MAC, "ERROR: Invalid parameter.\n");
        return KEL_INVALID_PARAMETER;
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelQorvCopyNvmSectionToImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords, uint32_t K,
                                         uint16_t* Destination, uint32_t DestinationWords)
{
    KEL_STATUS status = CheckSectionCopy(Handle, Image, ImageWords, Destination, DestinationWords);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t deviceStart = 0;
    uint32_t deviceHeader = 0;
    uint32_t imageStart = 0;
    uint32_t imageHeader = 0;
    status = Section(Words{Handle, nullptr, 0}, K, &deviceStart, &deviceHeader);
    if (status == KEL_SUCCESS) {
        status = Section(Words{Handle, Image, ImageWords}, K, &imageStart, &imageHeader);
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint32_t count = std::min(deviceHeader, imageHeader) >> SECTION_COUNT_SHIFT;
    // The image section must hold what is copied into it.
    if (uint64_t{imageStart} + 2ull * count > ImageWords) {
        return STATUS_POINTERS_CORRUPTED;
    }
    for (uint32_t word = 0; word < 2 * count; word++) {
        uint16_t value = 0;
        status = _KelQorvReadImageOrShadowRamWord(Handle, deviceStart + word, &value, nullptr, 0);
        if (status != KEL_SUCCESS) {
            return status;
        }
        Image[imageStart + word] = value;
        if (DestinationWords >= 2 * count) {
            Destination[word] = value;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvBlankFlashCopyNvmSectionToImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                                   uint32_t K, uint16_t* Destination, uint32_t DestinationWords)
{
    KEL_STATUS status = CheckSectionCopy(Handle, Image, ImageWords, Destination, DestinationWords);
    if (status != KEL_SUCCESS) {
        return status;
    }
    // The device side from the valid bank's words in flash.
    uint32_t bank = 0;
    status = _KelQorvBlankFlashGetShadowRamPointer(Handle, &bank);
    const auto flashWord = [&](uint32_t Word, uint32_t* Value) {
        uint16_t value = 0;
        const KEL_STATUS read = KelReadFlash16(Handle, bank + 2 * Word, &value);
        *Value = value;
        return read;
    };
    uint32_t pointers = 0;
    uint32_t first = 0;
    uint32_t second = 0;
    if (status == KEL_SUCCESS) {
        status = flashWord(WORD_SECTION_POINTERS_BLANK, &pointers);
    }
    if (status == KEL_SUCCESS) {
        status = flashWord(pointers + K, &first);
    }
    if (status == KEL_SUCCESS) {
        status = flashWord(pointers + K + 1, &second);
    }
    uint32_t imageStart = 0;
    uint32_t imageHeader = 0;
    if (status == KEL_SUCCESS) {
        status = Section(Words{Handle, Image, ImageWords}, K, &imageStart, &imageHeader);
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint32_t deviceStart = first + second;
    const uint32_t count = imageHeader >> SECTION_COUNT_SHIFT;
    if (count == 0) {
        return KEL_SUCCESS;
    }
    if (uint64_t{imageStart} + count > ImageWords) {
        return STATUS_POINTERS_CORRUPTED;
    }
    for (uint32_t word = 0; word < count; word++) {
        uint32_t value = 0;
        status = flashWord(deviceStart + word, &value);
        if (status != KEL_SUCCESS) {
            return status;
        }
        Image[imageStart + word] = static_cast<uint16_t>(value);
        if (DestinationWords >= count) {
            Destination[word] = static_cast<uint16_t>(value);
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvPreserve40GbMacAddresses(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords)
{
    uint32_t deviceMap = 0;
    uint32_t imageMap = 0;
    if (_KelQorvGetNvmMapVersion(Handle, &deviceMap, nullptr, nullptr, 0) != KEL_SUCCESS ||
        _KelQorvGetNvmMapVersion(Handle, &imageMap, nullptr, Image, ImageWords) != KEL_SUCCESS) {
        KelDebugPrint(MASK_MAC, "ERROR: Can not retrieve NVM image Map Version.\n");
    }
    if (Handle->MacType != MAC_RUNDAL || deviceMap <= 0x200047 || imageMap <= 0x200047) {
        KelDebugPrint(MASK_MAC, "ERROR: 40Gb MAC addresses not supported.\n");
        return KEL_SUCCESS;
    }
    for (uint32_t section = 0; section < std::size(SECTION_WORDS); section++) {
        std::array<uint16_t, 4> destination{};
        const auto copy = _KelQorvGetNvmMode(Handle) == QORV_NVM_MODE_BLANK ? _KelQorvBlankFlashCopyNvmSectionToImage
                                                                            : _KelQorvCopyNvmSectionToImage;
        const KEL_STATUS status =
            copy(Handle, Image, ImageWords, SECTION_WORDS[section], destination.data(), destination.size());
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_MAC, "ERROR: failed to preserve 40Gb MAC filed %d.\n", section);
            return status;
        }
    }
    return KEL_SUCCESS;
}
