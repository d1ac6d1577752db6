// The module-7 package slots: download a packet-pipeline package, read back what the
// device selected, test the round trip, and report the active package or the one a buffer
// describes. Each holds the Tools queue while it talks to the firmware.
#include <cstring>

#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_resource.h"
#include "adapters/module7/uvo_slots.h"
#include "adapters/module7/uvo_zpk.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelzpk.h"
#include "kel/src/strings.h"

namespace {

constexpr uint32_t MASK_ZPK = 0x40;
constexpr KEL_STATUS KEL_STATUS_ZPK_NOT_LOADED = 0xC86A1020;
constexpr KEL_STATUS KEL_STATUS_ZPK_NO_WORK = 0x086A1021;
constexpr KEL_STATUS KEL_STATUS_ZPK_SECURITY = 0xC86A1022;
constexpr KEL_STATUS KEL_STATUS_ZPK_INFO_FAILED = 0xC86A1023;
constexpr KEL_STATUS KEL_STATUS_ZPK_BAD = 0xC86A1024;
constexpr KEL_STATUS KEL_STATUS_ZPK_READ_FAILED = 0xC86A1025;
constexpr KEL_STATUS KEL_STATUS_ZPK_LOCK_FAILED = 0xC86A1026;
constexpr uint32_t META_TRACK_ID_AT = 4 + UVO_META_NAME_SIZE;

KEL_STATUS MapPkgState(int state)
{
    switch (state) {
    case UVO_DDP_PKG_SUCCESS:
        return KEL_SUCCESS;
    case UVO_DDP_PKG_ALREADY_LOADED:
    case UVO_DDP_PKG_SAME_VERSION_ALREADY_LOADED:
    case UVO_DDP_PKG_COMPATIBLE_ALREADY_LOADED:
        return KEL_STATUS_ZPK_NO_WORK;
    case UVO_DDP_PKG_ERR:
        return KEL_INVALID_PARAMETER;
    default:
        return state >= UVO_DDP_PKG_BUFFER_INVALID && state <= UVO_DDP_PKG_NO_SEC_MANIFEST ? KEL_STATUS_ZPK_SECURITY
                                                                                           : KEL_STATUS_ZPK_NOT_LOADED;
    }
}

// The Tools queue for the life of one slot call.
class ToolsQueue {
public:
    explicit ToolsQueue(KEL_ADAPTER_HANDLE Handle) : Handle_(Handle), Status_(_KelUvoAcquireToolsAq(Handle)) {}
    ~ToolsQueue()
    {
        if (Status_ == KEL_SUCCESS) {
            _KelUvoReleaseToolsAq(Handle_);
        }
    }
    ToolsQueue(const ToolsQueue&) = delete;
    ToolsQueue& operator=(const ToolsQueue&) = delete;
    KEL_STATUS Status() const { return Status_; }

private:
    KEL_ADAPTER_HANDLE Handle_;
    KEL_STATUS Status_;
};

uvo_hw* HwOf(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    return context != nullptr ? &context->hw : nullptr;
}

uint32_t Le32(const uint8_t* p)
{
    uint32_t value = 0;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

// Fills the record from a metadata section of Size bytes.
void FillInfo(KEL_ZPK_PACKAGE_INFO* Info, const uint8_t* Meta, uint16_t Size)
{
    *Info = KEL_ZPK_PACKAGE_INFO{};
    std::memcpy(Info->Version, Meta, sizeof(Info->Version));
    const char* name = reinterpret_cast<const char*>(Meta + 4);
    size_t len = 0;
    while (len < UVO_META_NAME_SIZE && name[len] != '\0') {
        len++;
    }
    std::memcpy(Info->Name, name, len);
    Info->TrackId = Size >= META_TRACK_ID_AT + 4 ? Le32(Meta + META_TRACK_ID_AT) : 0;
}

// Reads the firmware's copy of each configuration buffer of the segment back into it.
KEL_STATUS UploadBuffers(uvo_hw* Hw, uint8_t* Bufs, uint32_t Count)
{
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t i = 0; i < Count; i++) {
        uint8_t* buf = Bufs + uint64_t{i} * UVO_PKG_BUF_SIZE;
        const int sent = uvo_aq_upload_section(Hw, buf, UVO_PKG_BUF_SIZE, nullptr);
        KelDebugPrint(MASK_ZPK, "%s: Buffer %d, Section Type: %x %s\n", __func__, i, uvo_pkg_buf_first_type(buf),
                      _KelUvoStatusToString(sent));
        if (sent != UVO_SUCCESS) {
            return KEL_STATUS_ZPK_READ_FAILED;
        }
        if (i + 1 < Count) {
            const uint8_t* next = buf + UVO_PKG_BUF_SIZE;
            uint16_t sections = 0;
            std::memcpy(&sections, next, sizeof(sections));
            if (sections != 0 && (uvo_pkg_buf_first_type(next) & UVO_METADATA_BUF) != 0) {
                break;
            }
        }
    }
    return status;
}

}  // namespace

KEL_STATUS _KelUvoWriteZpkPackage(KEL_ADAPTER_HANDLE Handle, void* Package, uint32_t Size)
{
    uvo_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    int state = 0;
    {
        ToolsQueue tools(Handle);
        if (tools.Status() != KEL_SUCCESS) {
            return tools.Status();
        }
        state = uvo_copy_and_init_pkg(hw, static_cast<const uint8_t*>(Package), Size);
    }
    KelDebugPrint(MASK_ZPK, "%s, zpk state err: %d\n", __func__, state);
    return MapPkgState(state);
}

KEL_STATUS _KelUvoReadZpkPackageSelected(KEL_ADAPTER_HANDLE Handle, void* Package, uint32_t Size)
{
    uvo_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    ToolsQueue tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    const int verified = uvo_verify_pkg(Package, Size);
    if (verified != UVO_SUCCESS) {
        KelDebugPrint(MASK_ZPK, "%s: failed to verify pkg (zpk state err: %d)\n", __func__, verified);
        return KEL_STATUS_ZPK_BAD;
    }
    hw->pipe.pkg_seg_id = uvo_get_pkg_seg_id(hw->mac_type);
    const void* seg = uvo_find_seg_in_pkg(hw, hw->pipe.pkg_seg_id, Package);
    const uint32_t count = seg != nullptr ? uvo_pkg_buf_count_in_seg(seg) : 0;
    if (count == 0) {
        return KEL_STATUS_ZPK_BAD;
    }
    // The buffers lie in the caller's package, which this call reads the firmware's copy into.
    auto* bufs = static_cast<uint8_t*>(const_cast<void*>(uvo_get_pkg_buf_table(seg))) + 4;
    if ((uvo_pkg_buf_first_type(bufs) & UVO_METADATA_BUF) != 0) {
        return KEL_STATUS_ZPK_BAD;
    }
    // The firmware's copy is read under the write lock, as for a download.
    const int lock = uvo_acquire_global_cfg_lock(hw, UVO_RES_WRITE);
    if (lock != UVO_SUCCESS && lock != UVO_ERR_AQ_NO_WORK) {
        return KEL_STATUS_ZPK_LOCK_FAILED;
    }
    const KEL_STATUS status = UploadBuffers(hw, bufs, count);
    if (lock == UVO_SUCCESS) {
        uvo_release_global_cfg_lock(hw);  // only a lock this call took is given back
    }
    KelDebugPrint(MASK_ZPK, "%s: %s\n", __func__, KelGetStatusDescription(status));
    return status;
}

KEL_STATUS _KelUvoTestZpkPackage(KEL_ADAPTER_HANDLE Handle, void* Package, uint32_t Size)
{
    auto* copy = static_cast<uint8_t*>(KEL_ALLOCATE(Size));
    if (copy == nullptr) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    std::memcpy(copy, Package, Size);
    KEL_STATUS status = _KelUvoWriteZpkPackage(Handle, Package, Size);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_ZPK, "%s: failed to write pkg - err: %x\n", __func__, status);
    } else {
        status = _KelUvoReadZpkPackageSelected(Handle, copy, Size);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_ZPK, "%s: failed to read pkg - err: %x\n", __func__, status);
        } else {
            const auto* original = static_cast<const uint8_t*>(Package);
            for (uint32_t i = 0; i < Size; i++) {
                if (original[i] != copy[i]) {
                    KelDebugPrint(MASK_ZPK, "%s: failed on %d byte\n", __func__, i);
                    status = KEL_STATUS_ZPK_READ_FAILED;
                    break;
                }
            }
        }
    }
    KelDebugPrint(MASK_ZPK, "%s: %s\n", __func__, KelGetStatusDescription(status));
    KEL_FREE(copy);
    return status;
}

KEL_STATUS _KelUvoGetZpkPackageInfo(KEL_ADAPTER_HANDLE Handle, KEL_ZPK_PACKAGE_INFO* Info)
{
    uvo_hw* hw = HwOf(Handle);
    if (hw == nullptr || Info == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = KEL_SUCCESS;
    int state = 0;
    {
        ToolsQueue tools(Handle);
        if (tools.Status() != KEL_SUCCESS) {
            return tools.Status();
        }
        state = uvo_get_pkg_info(hw);
        if (state != UVO_SUCCESS) {
            status = KEL_STATUS_ZPK_INFO_FAILED;
        } else {
            *Info = KEL_ZPK_PACKAGE_INFO{};
            std::memcpy(Info->Version, hw->pipe.active_pkg_ver, sizeof(Info->Version));
            std::memcpy(Info->Name, hw->pipe.active_pkg_name, sizeof(Info->Name) - 1);
            Info->TrackId = hw->pipe.active_track_id;
        }
    }
    KelDebugPrint(MASK_ZPK, "%s, zpk state err: %d\n", __func__, state);
    return status;
}

KEL_STATUS _KelUvoGetZpkPackageInfoFromBuffer(KEL_ADAPTER_HANDLE Handle, void* Package, uint32_t Size,
                                              KEL_ZPK_PACKAGE_INFO* Info)
{
    uvo_hw* hw = HwOf(Handle);
    if (Package == nullptr || Info == nullptr || hw == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    ToolsQueue tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    const auto* pkg = static_cast<const uint8_t*>(Package);
    KEL_STATUS status = KEL_SUCCESS;
    if (Size > UVO_PKG_HDR_SIZE + 3 && Le32(pkg + 4) == 0) {
        status = KEL_STATUS_ZPK_BAD;
    } else if (uvo_verify_pkg_bounds(Package, Size) != UVO_SUCCESS) {
        status = KEL_INVALID_PARAMETER;
    }
    const void* seg = status == KEL_SUCCESS ? uvo_find_seg_in_pkg(hw, uvo_get_pkg_seg_id(hw->mac_type), pkg) : nullptr;
    if (status == KEL_SUCCESS) {
        status = KEL_STATUS_ZPK_BAD;
        uvo_pkg_enum state{};
        for (const void* buf = seg != nullptr ? uvo_pkg_enum_buf(seg, &state) : nullptr;
             buf != nullptr && status != KEL_SUCCESS; buf = uvo_pkg_enum_buf(nullptr, &state)) {
            const auto* b = static_cast<const uint8_t*>(buf);
            uint16_t sections = 0;
            std::memcpy(&sections, b, sizeof(sections));
            KelDebugPrint(MASK_ZPK, "%s: Buffer %d, num sections %d (at %ld)\n", __func__, state.buf_idx, sections,
                          static_cast<long>(b - pkg));
            for (uint16_t i = 0; i < sections; i++) {
                const uint8_t* entry = b + 4 + 8u * i;
                uint16_t offset = 0;
                uint16_t size = 0;
                std::memcpy(&offset, entry + 4, sizeof(offset));
                std::memcpy(&size, entry + 6, sizeof(size));
                KelDebugPrint(MASK_ZPK, "%s: Section %d, Type: 0x%X, (at %ld)\n", __func__, i, Le32(entry),
                              static_cast<long>(b + offset - pkg));
                if (Le32(entry) == UVO_SID_METADATA && offset >= UVO_MIN_S_OFF && size >= 4 + UVO_META_NAME_SIZE &&
                    size <= UVO_MAX_S_SZ && uint32_t{offset} + size <= UVO_PKG_BUF_SIZE) {
                    KelDebugPrint(MASK_ZPK, "Found metadata section at offset: %ld\n",
                                  static_cast<long>(b + offset - pkg));
                    FillInfo(Info, b + offset, size);
                    status = KEL_SUCCESS;
                    break;
                }
            }
        }
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_ZPK, "No found metadata section in UVO segment\n");
        }
    }
    KelDebugPrint(MASK_ZPK, "%s: %s\n", __func__, KelGetStatusDescription(status));
    return status;
}
