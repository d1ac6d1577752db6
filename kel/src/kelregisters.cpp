// Register access front end: traced MAC register dispatchers, the auxiliary register
// window with its bounds, the small register helpers, and CSR access through the PCI I/O
// address/data register pair.
#include "kel/src/kelregisters.h"

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/pciexp_i.h"

namespace {

constexpr KEL_CSR_CONFIG_ACCESS LibraryConfigAccess = {KelReadPciExConfigDword, KelWritePciExConfig32};
const KEL_CSR_CONFIG_ACCESS* ConfigAccess = &LibraryConfigAccess;

// The slot's read, traced only when it succeeds.
template <typename Value, typename Slot>
KEL_STATUS TracedRead(KEL_ADAPTER_HANDLE Handle, Slot KEL_ADAPTER_OPERATIONS::*Member, uint32_t Offset,
                      Value* Output, const char* Format)
{
    if (Output == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    const Slot slot = Handle->Operations.*Member;
    if (slot == nullptr) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    const KEL_STATUS status = slot(Handle, Offset, Output);
    if (status == KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_MAC_REGISTER_READ, Format, Offset, static_cast<uint32_t>(*Output));
    }
    return status;
}

template <typename Value, typename Slot>
KEL_STATUS TracedWrite(KEL_ADAPTER_HANDLE Handle, Slot KEL_ADAPTER_OPERATIONS::*Member, uint32_t Offset,
                       Value Input, const char* Format)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const Slot slot = Handle->Operations.*Member;
    if (slot == nullptr) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    const KEL_STATUS status = slot(Handle, Offset, Input);
    if (status == KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_MAC_REGISTER_WRITE, Format, Offset, static_cast<uint32_t>(Input));
    }
    return status;
}

// Answer of the auxiliary window's common checks, or KEL_SUCCESS to go on. The index is
// compared with the window's dword count so that index * 4 cannot wrap past the check.
KEL_STATUS CheckAuxIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Index)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t size = KelGetAuxRegisterWindowSize(Handle);
    if (size == 0) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    if (Index >= size / sizeof(uint32_t)) {
        return KEL_INVALID_PARAMETER;
    }
    return KEL_SUCCESS;
}

// Holds the PCI I/O window mutex for one CSR access; every return path unlocks.
class WindowLock {
public:
    explicit WindowLock(KEL_MUTEX* Mutex) : Mutex(Mutex), Status(KelLockMutex(Mutex)) {}
    ~WindowLock()
    {
        if (Status == KEL_SUCCESS) {
            KelUnlockMutex(Mutex);
        }
    }
    WindowLock(const WindowLock&) = delete;
    WindowLock& operator=(const WindowLock&) = delete;

    KEL_MUTEX* Mutex;
    KEL_STATUS Status;
};

// Texts of one direction of the CSR access.
struct CsrTexts {
    KEL_DEBUG_MASK Mask;
    const char* DataFailed;
    const char* ClearFailed;
};
constexpr CsrTexts ReadTexts = {KEL_DEBUG_MAC_REGISTER_READ, "Reading the CSR register #%08X value failed (#%08X)\n",
                                "Clearing PCI I/O enable flag failed (#%08X)\n"};
constexpr CsrTexts WriteTexts = {KEL_DEBUG_MAC_REGISTER_WRITE,
                                 "Setting new value for the CSR register #%08X failed (#%08X)\n",
                                 "Clearing PCI I/O enable flag flaied (#%08X)\n"};

// Opens the window on Offset, runs the data step, and closes the window again whenever it
// was opened; the first failure is the answer.
template <typename DataStep>
KEL_STATUS CsrAccess(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, const CsrTexts& Texts, DataStep Data)
{
    KEL_PCI_IO_WINDOW& window = Handle->PciIoWindow;
    const WindowLock lock(&window.Mutex);
    if (lock.Status != KEL_SUCCESS) {
        return lock.Status;
    }
    if (window.AddressOffset == 0 || window.DataOffset == 0 || window.EnableBit == 0) {
        KelDebugPrint(Texts.Mask, "Improper PCI I/O registers configuration\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = ConfigAccess->WriteDword(Handle->Location, window.AddressOffset, Offset | window.EnableBit);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(Texts.Mask, "Setting address for the CSR register #%08X failed (#%08X)\n", Offset, status);
        return status;
    }
    status = Data(window);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(Texts.Mask, Texts.DataFailed, Offset, status);
    }
    const KEL_STATUS cleared =
        ConfigAccess->WriteDword(Handle->Location, window.AddressOffset, Offset & ~window.EnableBit);
    if (cleared != KEL_SUCCESS) {
        KelDebugPrint(Texts.Mask, Texts.ClearFailed, cleared);
    }
    return status != KEL_SUCCESS ? status : cleared;
}

}  // namespace

KEL_STATUS KelReadMacRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    return TracedRead(Handle, &KEL_ADAPTER_OPERATIONS::KelReadMacRegister32, Offset, Value,
                      "Read  MAC Register offset 0x%08x = 0x%08x\n");
}

KEL_STATUS KelReadMacRegister16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    return TracedRead(Handle, &KEL_ADAPTER_OPERATIONS::KelReadMacRegister16, Offset, Value,
                      "Read MAC Register (16-bit) offset 0x%08x = 0x%04x\n");
}

KEL_STATUS KelReadMacRegister8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    return TracedRead(Handle, &KEL_ADAPTER_OPERATIONS::KelReadMacRegister8, Offset, Value,
                      "Read MAC Register (8-bit) offset 0x%08x = 0x%02x\n");
}

KEL_STATUS KelWriteMacRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    return TracedWrite(Handle, &KEL_ADAPTER_OPERATIONS::KelWriteMacRegister32, Offset, Value,
                       "Write MAC Register offset 0x%08x = 0x%08x\n");
}

KEL_STATUS KelWriteMacRegister16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value)
{
    return TracedWrite(Handle, &KEL_ADAPTER_OPERATIONS::KelWriteMacRegister16, Offset, Value,
                       "Write MAC Register (16-bit) offset 0x%08x = 0x%04x\n");
}

KEL_STATUS KelWriteMacRegister8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value)
{
    return TracedWrite(Handle, &KEL_ADAPTER_OPERATIONS::KelWriteMacRegister8, Offset, Value,
                       "Write MAC Register (8-bit) offset 0x%08x = 0x%02x\n");
}

void* KelGetMacRegisterBase(KEL_ADAPTER_HANDLE Handle, uint64_t* PhysicalAddress)
{
    if (!KelIsAdapterHandleValid(Handle) || Handle->Operations.KelGetMacRegisterBase == nullptr) {
        return nullptr;
    }
    return Handle->Operations.KelGetMacRegisterBase(Handle, PhysicalAddress);
}

KEL_STATUS KelReadAuxRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* Value)
{
    const KEL_STATUS status = CheckAuxIndex(Handle, Index);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Handle->Operations.KelReadAuxRegister32 == nullptr) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    return Handle->Operations.KelReadAuxRegister32(Handle, Index, Value);
}

KEL_STATUS KelWriteAuxRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Value)
{
    const KEL_STATUS status = CheckAuxIndex(Handle, Index);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Handle->Operations.KelWriteAuxRegister32 == nullptr) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    return Handle->Operations.KelWriteAuxRegister32(Handle, Index, Value);
}

uint32_t KelGetMacRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    uint32_t value = 0;
    return KelReadMacRegister32(Handle, Offset, &value) == KEL_SUCCESS ? value : 0;
}

uint64_t KelGetMacRegister64(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    const uint64_t low = KelGetMacRegister32(Handle, Offset);
    const uint64_t high = KelGetMacRegister32(Handle, Offset + 4);
    return (high << 32) | low;
}

uint16_t KelReadAdapterPciExConfig16(KEL_ADAPTER_HANDLE Handle, uint32_t ByteOffset)
{
    uint16_t value = 0;
    if (!KelIsAdapterHandleValid(Handle) ||
        KelReadPciExConfigBytes(Handle->Location, ByteOffset, sizeof(value), &value) != KEL_SUCCESS) {
        return 0;
    }
    return value;
}

KEL_STATUS KelWriteAdapterPciExConfig16(KEL_ADAPTER_HANDLE Handle, uint32_t ByteOffset, uint16_t Value)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return KelWritePciExConfig16(Handle->Location, ByteOffset, Value);
}

KEL_STATUS _KelCsrReadViaPciIo(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    if (Handle == nullptr || Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return CsrAccess(Handle, Offset, ReadTexts, [&](const KEL_PCI_IO_WINDOW& Window) {
        return ConfigAccess->ReadDword(Handle->Location, Window.DataOffset, Value);
    });
}

KEL_STATUS _KelCsrWriteViaPciIo(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    if (Handle == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return CsrAccess(Handle, Offset, WriteTexts, [&](const KEL_PCI_IO_WINDOW& Window) {
        return ConfigAccess->WriteDword(Handle->Location, Window.DataOffset, Value);
    });
}

void _KelSetCsrConfigAccessForTesting(const KEL_CSR_CONFIG_ACCESS* Access)
{
    ConfigAccess = Access != nullptr ? Access : &LibraryConfigAccess;
}
