// Module 3's side-band register services: the offset fits 16 bits and the target is one
// of the fabric's eight; what the fabric refuses is the adapter's side-band failure.
#include "adapters/module3/tolva_sideband_services.h"

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

// Reads or writes one 32-bit side-band register through the adapter's tolva_hw. Both services pass
// their arguments through one shared check first, so a bad handle and an out-of-range offset or
// destination give the same status, 1, before the fabric is touched.
constexpr KEL_STATUS STATUS_SIDEBAND_FAILED = 0xC86A4012;
constexpr KEL_STATUS STATUS_BAD_ARGUMENT = 1;
constexpr uint32_t MASK_SIDEBAND = 0x80;
constexpr uint32_t MAX_OFFSET = 0xFFFF;
constexpr uint32_t MAX_DESTINATION = 7;

// The result points into the adapter's own interface record, so callers must not free it. Both
// limits are inclusive: offset 0xFFFF with destination 7 passes, while 0x10000 or 8 gives null.
tolva_hw* Reachable(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Destination)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr || Offset > MAX_OFFSET || Destination > MAX_DESTINATION) {
        return nullptr;
    }
    return &context->Hardware;
}

}  // namespace

KEL_STATUS _KelPenkoReadSbCyvraRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Destination,
                                        uint32_t* Value)
{
    tolva_hw* hw = Reachable(Handle, Offset, Destination);
    if (hw == nullptr || Value == nullptr) {
        return STATUS_BAD_ARGUMENT;
    }
    // Every result but TOLVA_SUCCESS becomes one status, so the layer's own error code does not
    // reach the caller.
    if (tolva_read_cyvra_sb_reg(hw, Offset, Destination, Value) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_SIDEBAND, "Error reading from SB Cyvra");
        return STATUS_SIDEBAND_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPenkoWriteSbCyvraRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Destination,
                                         uint32_t Value)
{
    tolva_hw* hw = Reachable(Handle, Offset, Destination);
    if (hw == nullptr) {
        return STATUS_BAD_ARGUMENT;
    }
    // Value goes down whole with no read first, so a caller changing single bits must merge them
    // itself.
    return tolva_write_cyvra_sb_reg(hw, Offset, Destination, Value) == TOLVA_SUCCESS ? KEL_SUCCESS
                                                                                      : STATUS_SIDEBAND_FAILED;
}
