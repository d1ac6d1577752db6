// Dispatchers of the adapter's private operation table: the regular ones generated from
// the entry list, and the virtual-adapter set-up, feature-configuration value and
// external-PHY page write, which have logic of their own.
#include "kel/src/device_priv_i.h"

#include <memory>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphyflash.h"

namespace {

// The physical adapter behind a virtual one, or null when either is not usable: the
// record is the caller's, so the handle it carries is checked against the table before
// its private table is read.
KEL_ADAPTER_HANDLE PhysicalAdapterOf(const KEL_VIRTUAL_ADAPTER* VirtualAdapter)
{
    if (VirtualAdapter == nullptr || !KelIsAdapterHandleValid(VirtualAdapter->PhysicalAdapter)) {
        return nullptr;
    }
    return VirtualAdapter->PhysicalAdapter;
}

struct LibraryMemoryDeleter {
    void operator()(void* Pointer) const { KEL_FREE(Pointer); }
};

}  // namespace

#define KEL_PRIVATE_UNPARENTHESISE(...) __VA_ARGS__

#define KEL_PRIVATE_DEFINE_PHYSICAL(Index, Name, Parameters, Arguments, Checked)           \
    KEL_STATUS Name Parameters                                                              \
    {                                                                                       \
        if (!KelIsAdapterHandleValid(Handle) ||                                             \
            _KelIsCheckedArgumentMissing(Checked, KEL_PRIVATE_UNPARENTHESISE Arguments)) { \
            return KEL_STATUS_ADAPTER_HANDLE_INVALID;                                       \
        }                                                                                   \
        auto operation = _KelGetPrivateOperation<Index>(Handle);                            \
        if (operation == nullptr) {                                                         \
            return KEL_STATUS_NOT_IMPLEMENTED;                                              \
        }                                                                                   \
        return operation Arguments;                                                         \
    }
#define KEL_PRIVATE_DEFINE_VIRTUAL(Index, Name, Parameters, Arguments, Checked)            \
    KEL_STATUS Name Parameters                                                              \
    {                                                                                       \
        KEL_ADAPTER_HANDLE physical = PhysicalAdapterOf(VirtualAdapter);                    \
        if (physical == nullptr ||                                                          \
            _KelIsCheckedArgumentMissing(Checked, KEL_PRIVATE_UNPARENTHESISE Arguments)) { \
            return KEL_STATUS_ADAPTER_HANDLE_INVALID;                                       \
        }                                                                                   \
        auto operation = _KelGetPrivateOperation<Index>(physical);                          \
        if (operation == nullptr) {                                                         \
            return KEL_STATUS_NOT_IMPLEMENTED;                                              \
        }                                                                                   \
        return operation Arguments;                                                         \
    }
#define KEL_PRIVATE_DEFINE_OWN(...)
#define KEL_PRIVATE_DEFINE_VALUE(...)
#define KEL_PRIVATE_DEFINE(Index, Name, Kind, Parameters, Arguments, Checked) \
    KEL_PRIVATE_DEFINE_##Kind(Index, Name, Parameters, Arguments, Checked)
KEL_PRIVATE_OPERATION_LIST(KEL_PRIVATE_DEFINE)
#undef KEL_PRIVATE_DEFINE

KEL_STATUS KelInitializeVirtualAdapter(KEL_ADAPTER_HANDLE Handle, uint32_t VfIndex,
                                       KEL_VIRTUAL_ADAPTER** VirtualAdapter, uint32_t Flags)
{
    if (VirtualAdapter == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    *VirtualAdapter = nullptr;
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    auto operation = _KelGetPrivateOperation<KelPrivateSlot::KelInitializeVirtualAdapter>(Handle);
    if (operation == nullptr) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }

    std::unique_ptr<KEL_VIRTUAL_ADAPTER, LibraryMemoryDeleter> record(
        static_cast<KEL_VIRTUAL_ADAPTER*>(KEL_ALLOCATE(sizeof(KEL_VIRTUAL_ADAPTER))));
    if (record == nullptr) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    record->Context = nullptr;
    record->PhysicalAdapter = Handle;
    *VirtualAdapter = record.get();

    KEL_STATUS status = operation(Handle, VfIndex, VirtualAdapter, Flags);
    if (*VirtualAdapter == record.get()) {
        if (status != KEL_SUCCESS) {
            *VirtualAdapter = nullptr;  // the record is freed on the way out
        } else {
            record.release();  // the caller holds it now
        }
    }
    // Otherwise the module has placed its own record; ours is no longer reachable and goes.
    return status;
}

KEL_STATUS KelGetFeatureConfigValue(KEL_ADAPTER_HANDLE Handle, uint32_t* Value)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    auto operation = _KelGetPrivateOperation<KelPrivateSlot::KelGetFeatureConfigValue>(Handle);
    if (operation == nullptr) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    return operation(Value);
}

KEL_STATUS KelWriteExternalPhyFlashPage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Length,
                                        uint32_t StartOffset)
{
    auto operation = _KelGetPrivateOperation<KelPrivateSlot::KelWriteExternalPhyFlashPage>(
        KelIsAdapterHandleValid(Handle) ? Handle : nullptr);
    if (operation != nullptr) {
        KEL_STATUS status = operation(Handle, Data, Length, StartOffset);
        if (status != KEL_STATUS_NOT_IMPLEMENTED) {
            return status;
        }
    }
    return _KelAquantiaWritePhyFlashPage(Handle, Data, Length, StartOffset);
}
