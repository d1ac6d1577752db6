// PCI Express extended configuration space: the memory-mapped carriers of the
// diagnostic driver, the native driver's dword reads, and the capability walks.
#include "kel/src/pciexp_i.h"

#include <cstring>

#include "kel/src/esxin/library/esxinbasedriver_i.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/kelbios.h"
#include "kel/src/pci_i.h"

namespace {

constexpr uint32_t HEADER_TYPE_DWORD = 3;
constexpr uint32_t MULTI_FUNCTION_BIT = 1u << 23;
constexpr uint32_t EXTENDED_NEXT_SHIFT = 20;
constexpr uint32_t EXTENDED_NEXT_MASK = 0xFFC;
constexpr KEL_STATUS NO_PCI_EXPRESS_BASE = 0xC86A1002;  // "ACPI BIOS Table was not found"

bool IsJxMode() { return KelOsState.AccessMode == KEL_ACCESS_JX_DRIVER; }

// The function's 4096-byte page of the MCFG window, mapped for one access and unmapped
// when the access ends.
class ConfigPage {
public:
    explicit ConfigPage(KEL_DEVICE_LOCATION Location)
    {
        Status = KelGetPciExpressBaseAddress(Location, &Physical);
        if (Status != KEL_SUCCESS) {
            return;
        }
        // A zero base is no base: reading page 0 of physical memory is not the device.
        if (Physical == 0) {
            Status = NO_PCI_EXPRESS_BASE;
            return;
        }
        uint32_t length = KEL_PCIEX_CONFIG_BYTES;
        Status = KelMmapAddress(&Mapped, Physical, &length);
        if (Status != KEL_SUCCESS) {
            Mapped = nullptr;
            return;
        }
        // Every access below may reach the last byte of the page.
        if (length < KEL_PCIEX_CONFIG_BYTES || Mapped == nullptr) {
            KelDebugPrint(KEL_DEBUG_OS, "PCI-E config page mapped short: %u bytes\n", length);
            if (Mapped != nullptr) {
                KelUnmapAddress(Mapped, Physical, length);
                Mapped = nullptr;
            }
            Status = KEL_STATUS_RESOURCE_UNAVAILABLE;
        }
    }
    ~ConfigPage()
    {
        if (Mapped != nullptr) {
            KelUnmapAddress(Mapped, Physical, KEL_PCIEX_CONFIG_BYTES);
        }
    }
    ConfigPage(const ConfigPage&) = delete;
    ConfigPage& operator=(const ConfigPage&) = delete;

    KEL_STATUS Status = KEL_SUCCESS;
    uint64_t Physical = 0;

    KEL_STATUS CopyOut(uint32_t Offset, void* Destination, uint32_t Length) const
    {
        return KelKtoUMemcpy(Destination, At(Offset), Length) != nullptr ? KEL_SUCCESS : KEL_STATUS_IOCTL_FAILED;
    }
    KEL_STATUS CopyIn(uint32_t Offset, const void* Source, uint32_t Length) const
    {
        return KelUtoKMemcpy(At(Offset), Source, Length) != nullptr ? KEL_SUCCESS : KEL_STATUS_IOCTL_FAILED;
    }

private:
    uint8_t* At(uint32_t Offset) const { return static_cast<uint8_t*>(Mapped) + Offset; }
    void* Mapped = nullptr;
};

// Byte-wise when the range is not dword-aligned, else dword by dword, as the device
// expects its registers to be read.
KEL_STATUS CopyRangeOut(const ConfigPage& Page, uint32_t Offset, uint32_t Length, uint8_t* Buffer)
{
    const uint32_t unit = (Offset % 4 != 0 || Length % 4 != 0) ? 1 : 4;
    for (uint32_t done = 0; done < Length; done += unit) {
        const KEL_STATUS status = Page.CopyOut(Offset + done, Buffer + done, unit);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS ReadExByte(void* Context, uint32_t Offset, uint8_t* Value)
{
    uint32_t dword = 0;
    const KEL_STATUS status =
        KelReadPciExConfigDword(*static_cast<const KEL_DEVICE_LOCATION*>(Context), Offset / 4, &dword);
    if (status == KEL_SUCCESS) {
        *Value = static_cast<uint8_t>(dword >> ((Offset % 4) * 8));
    }
    return status;
}

}  // namespace

// ---- memory-mapped carriers ----

KEL_STATUS KelReadPciExConfig32(KEL_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t* Value)
{
    if (Value == nullptr || DwordIndex >= KEL_PCIEX_CONFIG_DWORDS) {
        return KEL_INVALID_PARAMETER;
    }
    const ConfigPage page(Location);
    if (page.Status != KEL_SUCCESS) {
        return page.Status;
    }
    return page.CopyOut(DwordIndex * 4, Value, sizeof(*Value));
}

KEL_STATUS KelReadPciExConfigspace(KEL_DEVICE_LOCATION Location, uint32_t ByteOffset, uint32_t Length, void* Buffer)
{
    if (Buffer == nullptr || ByteOffset >= KEL_PCIEX_CONFIG_BYTES || Length > KEL_PCIEX_CONFIG_BYTES - ByteOffset) {
        return KEL_INVALID_PARAMETER;
    }
    const ConfigPage page(Location);
    if (page.Status != KEL_SUCCESS) {
        return page.Status;
    }
    return CopyRangeOut(page, ByteOffset, Length, static_cast<uint8_t*>(Buffer));
}

KEL_STATUS KelWritePCiExConfigSpace(KEL_DEVICE_LOCATION Location, uint32_t ByteOffset, uint32_t Length,
                                    const void* Data)
{
    if (Data == nullptr || ByteOffset >= KEL_PCIEX_CONFIG_BYTES) {
        return KEL_INVALID_PARAMETER;
    }
    // Nothing past the function's page is written.
    if (Length > KEL_PCIEX_CONFIG_BYTES - ByteOffset) {
        Length = KEL_PCIEX_CONFIG_BYTES - ByteOffset;
    }
    const ConfigPage page(Location);
    if (page.Status != KEL_SUCCESS) {
        return page.Status;
    }
    return page.CopyIn(ByteOffset, Data, Length);
}

KEL_STATUS KelWritePciExConfigDword(KEL_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t Value)
{
    if (DwordIndex >= KEL_PCIEX_CONFIG_DWORDS) {
        return KEL_INVALID_PARAMETER;
    }
    const ConfigPage page(Location);
    if (page.Status != KEL_SUCCESS) {
        return page.Status;
    }
    const uint32_t offset = DwordIndex * 4;
    KelDebugPrint(KEL_DEBUG_BUS_SCAN,
                  "PCI-E write 0x%08x to DWORD 0x%04x, Phys: 0x%08llx - PCI-E Base: 0x%08llx, PCI-E Byte Offset: 0x%08x\n",
                  Value, DwordIndex, static_cast<unsigned long long>(page.Physical + offset),
                  static_cast<unsigned long long>(page.Physical), offset);
    return page.CopyIn(offset, &Value, sizeof(Value));
}

// ---- dispatch by access mode ----

KEL_STATUS KelReadPciExConfigDword(KEL_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t* Value)
{
    if (Value == nullptr || DwordIndex >= KEL_PCIEX_CONFIG_DWORDS) {
        return KEL_INVALID_PARAMETER;
    }
    if (IsJxMode()) {
        return KelReadPciExConfig32(Location, DwordIndex, Value);
    }
    return _KelOsSpecReadPciDataFromNativeBaseDriver(Location, static_cast<uint16_t>(DwordIndex * 4), 1, Value);
}

KEL_STATUS KelReadPciExConfigDwordMasked(KEL_DEVICE_LOCATION Location, uint32_t DwordIndex, uint8_t ByteEnableMask,
                                         uint32_t* Value)
{
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t dword = 0;
    const KEL_STATUS status = KelReadPciExConfigDword(Location, DwordIndex, &dword);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t kept = 0;
    for (uint32_t byte = 0; byte < 4; byte++) {
        if ((ByteEnableMask & (1u << byte)) != 0) {
            kept |= dword & (0xFFu << (byte * 8));
        }
    }
    *Value = kept;
    return KEL_SUCCESS;
}

KEL_STATUS KelWritePciExConfig32(KEL_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t Value)
{
    if (DwordIndex >= KEL_PCIEX_CONFIG_DWORDS) {
        return KEL_INVALID_PARAMETER;
    }
    if (!IsJxMode()) {
        return KEL_STATUS_PCI_CONFIG_NOT_AVAILABLE;
    }
    return KelWritePciExConfigDword(Location, DwordIndex, Value);
}

// Only the enabled bytes are written, each on its own, so that the others keep their
// value (a read-modify-write would clear write-one-to-clear bits).
KEL_STATUS KelWritePciExConfig32Masked(KEL_DEVICE_LOCATION Location, uint32_t DwordIndex, uint8_t ByteEnableMask,
                                       uint32_t Value)
{
    if (DwordIndex >= KEL_PCIEX_CONFIG_DWORDS) {
        return KEL_INVALID_PARAMETER;
    }
    if (!IsJxMode()) {
        return KEL_STATUS_PCI_CONFIG_NOT_AVAILABLE;
    }
    for (uint32_t byte = 0; byte < 4; byte++) {
        if ((ByteEnableMask & (1u << byte)) == 0) {
            continue;
        }
        const uint8_t part = static_cast<uint8_t>(Value >> (byte * 8));
        const KEL_STATUS status = KelWritePCiExConfigSpace(Location, DwordIndex * 4 + byte, 1, &part);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS KelReadPciExConfigBytes(KEL_DEVICE_LOCATION Location, uint32_t ByteOffset, uint32_t Length, void* Buffer)
{
    if (Buffer == nullptr || ByteOffset >= KEL_PCIEX_CONFIG_BYTES) {
        return KEL_INVALID_PARAMETER;
    }
    if (!IsJxMode()) {
        return KEL_STATUS_PCI_CONFIG_NOT_AVAILABLE;
    }
    return KelReadPciExConfigspace(Location, ByteOffset, Length, Buffer);
}

KEL_STATUS KelWritePciExConfigBytes(KEL_DEVICE_LOCATION Location, uint32_t ByteOffset, uint32_t Length,
                                    const void* Data)
{
    if (Data == nullptr || ByteOffset >= KEL_PCIEX_CONFIG_BYTES) {
        return KEL_INVALID_PARAMETER;
    }
    if (!IsJxMode()) {
        return KEL_STATUS_PCI_CONFIG_NOT_AVAILABLE;
    }
    if (Length > KEL_PCIEX_CONFIG_BYTES - ByteOffset) {
        Length = KEL_PCIEX_CONFIG_BYTES - ByteOffset;
    }
    return KelWritePCiExConfigSpace(Location, ByteOffset, Length, Data);
}

KEL_STATUS KelWritePciExConfig8(KEL_DEVICE_LOCATION Location, uint32_t ByteOffset, uint8_t Value)
{
    return KelWritePciExConfigBytes(Location, ByteOffset, sizeof(Value), &Value);
}

KEL_STATUS KelWritePciExConfig16(KEL_DEVICE_LOCATION Location, uint32_t ByteOffset, uint16_t Value)
{
    // A 16-bit value at the last byte would be cut to half of it.
    if (ByteOffset > KEL_PCIEX_CONFIG_BYTES - sizeof(Value)) {
        return KEL_INVALID_PARAMETER;
    }
    return KelWritePciExConfigBytes(Location, ByteOffset, sizeof(Value), &Value);
}

KEL_STATUS KelReadPciExDeviceInfo(KEL_DEVICE_LOCATION Location, uint32_t* Dwords, uint32_t DwordCount)
{
    if (Dwords == nullptr || DwordCount == 0 || DwordCount > KEL_PCIEX_CONFIG_DWORDS) {
        return KEL_INVALID_PARAMETER;
    }
    std::memset(Dwords, 0, DwordCount * sizeof(uint32_t));
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t index = 0; index < DwordCount && status == KEL_SUCCESS; index++) {
        status = KelReadPciExConfigDword(Location, index, &Dwords[index]);
    }
    uint16_t deviceId = 0;
    if (_KelGetDeviceIdOverride(Location, &deviceId) == KEL_SUCCESS) {
        Dwords[0] = (static_cast<uint32_t>(deviceId) << 16) | KEL_OVERRIDE_VENDOR_ID;
    }
    return status;
}

bool KelIsMultiFunctionDevice(KEL_DEVICE_LOCATION Location)
{
    uint32_t dword = 0;
    return KelReadPciExConfigDword(Location, HEADER_TYPE_DWORD, &dword) == KEL_SUCCESS &&
           (dword & MULTI_FUNCTION_BIT) != 0;
}

KEL_STATUS _KelFindPciExCapability(KEL_DEVICE_LOCATION Location, uint8_t CapabilityId, uint32_t* Offset)
{
    if (Offset == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return _KelWalkPciCapabilityList(ReadExByte, &Location, CapabilityId, Offset);
}

KEL_STATUS _KelFindPciExExtendedCapability(const uint32_t* Image, uint16_t ExtendedCapabilityId, uint32_t* Offset)
{
    if (Image == nullptr || Offset == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Each hop must move up the space, so the walk ends within the 4096 bytes.
    uint32_t offset = KEL_PCIEX_EXTENDED_LIST_START;
    while (offset < KEL_PCIEX_CONFIG_BYTES) {
        const uint32_t header = Image[offset / 4];
        if ((header & 0xFFFF) == ExtendedCapabilityId) {
            *Offset = offset;
            return KEL_SUCCESS;
        }
        const uint32_t next = (header >> EXTENDED_NEXT_SHIFT) & EXTENDED_NEXT_MASK;
        if (next <= offset) {
            break;
        }
        offset = next;
    }
    return KEL_STATUS_PCI_CAPABILITY_NOT_FOUND;
}

KEL_STATUS KelGetPciExpressBaseAddress32(uint32_t* Address)
{
    if (Address == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint64_t base = 0;
    const KEL_STATUS status = KelGetPciExpressBaseAddress(KEL_DEVICE_LOCATION{}, &base);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (base > 0xFFFFFFFFull) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    *Address = static_cast<uint32_t>(base);
    return KEL_SUCCESS;
}
