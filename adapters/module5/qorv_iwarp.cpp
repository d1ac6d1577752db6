// The module-5 side of the RDMA loopback tests: a port's protocol engine brought up (its
// device, VSI, control QP, host memory cache with the PBLE pool, control CQ and event
// queues) and torn down, and the iWARP resources, memory regions and work requests that
// a test builds on it. Every table command is posted and waited for on the control QP.
// What the engine refuses to destroy stays, with its memory, until a later release
// destroys it.
#include "adapters/module5/qorv_iwarp.h"

#include <cstring>

#include "adapters/module5/mirka_hmc.h"
#include "adapters/module5/mirka_osdep.h"
#include "adapters/module5/qorv_i.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelregisters.h"
#include "kel/src/keltxpool.h"

namespace {

constexpr uint32_t MASK_ENTRY = 0x10000;
constexpr uint32_t MASK_PE = 0x2000000;
constexpr uint32_t MASK_STEP = 0x2000200;

// A destroy that the engine refused gives this status. So does an HMC free that finds a valid SD,
// and a release that leaves something held although no step failed.
constexpr KEL_STATUS STATUS_QUEUE_DISABLE_FAILED = 0xC86A1004;
// There is nothing to work on: either the object's pointer in the device is already null, or
// EngineOf found no device or no control QP. The table, QP and CQ calls return it before they post
// anything.
constexpr KEL_STATUS STATUS_QUEUE_MISSING = 0xC86A1005;
constexpr KEL_STATUS STATUS_PD_MISMATCH = 0xC86A1007;
// Returned when a post or a poll meets a resource set whose QP or CQ record is cleared, or a
// region without a protection domain. A cleared ring base is how a destroyed or never built queue
// is recognised.
constexpr KEL_STATUS STATUS_FEATURE_NOT_ENABLED = 0xC86A0005;
constexpr KEL_STATUS STATUS_RESOURCE_BUSY = 0xC86A0009;

constexpr uint32_t PE_STATE_REGISTER = 0x000B81A0;
constexpr uint32_t PE_STATE_ENABLED = 0x1;
constexpr uint32_t VSI_PE_ENABLE_BASE = 0x0020D800;
constexpr uint32_t VSI_SWITCH_BASE = 0x00209800;
// VSI_RDMA_ENABLE and VSI_UDA_ENABLE share no bit, so each can be switched in the same register
// without disturbing the other.
constexpr uint32_t VSI_RDMA_ENABLE = 0x2;
constexpr uint32_t VSI_UDA_ENABLE = 0x2C;
constexpr uint32_t VSI_LOOPBACK = 0x00100000;
constexpr uint16_t VSI_MAX = 383;

// The doorbells lie above the 4 MB register window: the engine maps BAR 0's first 8 MB.
constexpr uint32_t PE_WINDOW_SIZE = 0x800000;

constexpr uint32_t FPM_BUFFER_ALIGNMENT = 4;
constexpr uint32_t CQP_SIZE = 4;
constexpr uint32_t CQP_RING_BYTES = CQP_SIZE * MIRKA_CQP_WQE_SIZE;
constexpr uint32_t RING_ALIGNMENT = 128;
constexpr uint32_t CONTEXT_BYTES = 64;
// The control CQ ring is 4 entries of 64 bytes, so 256 bytes. ccq_init gets the entry count and
// Dma gets the byte size, so the two must change together.
constexpr uint32_t CCQ_ENTRIES = 4;
constexpr uint32_t CCQ_RING_BYTES = CCQ_ENTRIES * 64;
constexpr uint32_t SHADOW_BYTES = 64;
constexpr uint32_t EVENT_RING_ALIGNMENT = 256;
constexpr uint32_t CEQ_ENTRY_BYTES = 64;
constexpr uint32_t AEQ_ENTRY_BYTES = 128;
// These limits also keep the ring size within the 32-bit byte count that Dma takes: 0x1FFFF
// entries of 64 bytes are 8388544 bytes, and 0x7FFFF entries of 128 bytes are 67108736 bytes.
constexpr uint32_t CEQ_COUNT_MAX = 0x1FFFF;
constexpr uint32_t AEQ_COUNT_MAX = 0x7FFFF;
// The QP count handed to mirka_config_fpm_values. The object counts read from hmc_obj after that
// call decide what is created in the HMC and how large the PBLE bookkeeping arrays are.
constexpr uint32_t HMC_QPS = 128;
// Divisors that turn the PBLE count into a number of chunk records. With 4096 PBLEs the pool gets
// 64 small records and 4 big ones; a remainder is rounded down.
constexpr uint32_t PBLES_PER_SMALL_CHUNK = 64;
constexpr uint32_t PBLES_PER_BIG_CHUNK = 1024;

constexpr uint32_t TEST_Q2_BYTES = 348;
constexpr uint32_t TEST_QP_CONTEXT_BYTES = 248;
constexpr uint32_t TEST_RING_BYTES = 4096;
constexpr uint32_t TEST_SQ_QUANTA = 128;
constexpr uint32_t TEST_RQ_WQES = 32;
constexpr uint32_t TEST_QUEUE_SIZE = 32;
constexpr uint32_t TEST_FRAGMENTS = 4;
// Ring bytes and entry count belong together: 2048 bytes over 32 entries gives 64 bytes each, the
// same entry size as in the control CQ ring.
constexpr uint32_t TEST_CQ_RING_BYTES = 2048;
constexpr uint32_t TEST_CQ_SIZE = 32;
// The highest table index that the delete operation of _KelQorvManagePeIpTable accepts, so 0 to 63
// are valid and 0 can't serve as a mark for "no entry".
constexpr uint32_t IP_TABLE_INDEX_MAX = 63;
constexpr uint32_t COMPLETION_STEP_US = 10;
// A teardown step the engine refused is tried once more after the others: a transient
// fault has passed by then, and what depends on the object waits for it.
constexpr uint32_t RELEASE_PASSES = 2;

// The control-QP op codes the table commands are waited for with.
constexpr uint8_t OP_CREATE_QP = 0, OP_DESTROY_QP = 2, OP_CREATE_CQ = 3, OP_DESTROY_CQ = 5, OP_ALLOC_STAG = 9,
                  OP_REG_MR = 10, OP_DEALLOC_STAG = 13, OP_LOCAL_MAC = 14, OP_ARP = 15, OP_ALLOC_LOCAL_MAC = 20,
                  OP_APBVT = 35;

// Gives the port's device record, or null when the port has no module context or no device. It
// says nothing about bring-up: the record is there before the control QP is. Code that posts
// commands goes through EngineOf instead.
mirka_sc_dev* DeviceOf(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    return context != nullptr ? context->module.rdma_device : nullptr;
}

// DMA memory of the adapter, cleared.
void* Dma(KEL_ADAPTER_HANDLE Handle, uint32_t Bytes, uint32_t Alignment, uint64_t* Physical)
{
    void* block = _KelAllocateDeviceDmaMemory(Handle, Bytes, Alignment, Physical, __FILE__, __LINE__);
    if (block != nullptr) {
        KelKMemset(block, 0, Bytes);
    }
    return block;
}
void FreeDma(KEL_ADAPTER_HANDLE Handle, void* Block)
{
    // Null is accepted so that a failure path can hand over every block it tried to allocate,
    // whichever of them came through.
    if (Block != nullptr) {
        _KelFreeDeviceDmaMemory(Handle, Block, __FILE__, __LINE__);
    }
}
// Cleared host memory for one or more records. No constructor runs, so T has to be a type for
// which all-zero bytes are a valid start. Callers rely on the clearing: pointers not yet set read
// as null, which lets the free paths run over a half-built record.
template <typename T>
T* Plain(size_t Count = 1)
{
    auto* block = static_cast<T*>(KEL_ALLOCATE(static_cast<uint32_t>(sizeof(T) * Count)));
    if (block != nullptr) {
        std::memset(static_cast<void*>(block), 0, sizeof(T) * Count);
    }
    return block;
}
void FreePlain(void* Block)
{
    if (Block != nullptr) {
        KEL_FREE(Block);
    }
}

// Posted table commands are waited for by their op code.
KEL_STATUS Wait(mirka_sc_dev* Dev, uint8_t Op, mirka_ccq_cqe_info* Info = nullptr)
{
    // A sink for the completion when the caller doesn't want it. Only the allocation of an IP
    // table entry passes its own Info, because the engine's answer there carries the new index.
    mirka_ccq_cqe_info local{};
    const mirka_status status = Dev->cqp_ops->poll_for_cqp_op_done(Dev->cqp, Op, Info != nullptr ? Info : &local);
    if (status != MIRKA_SUCCESS) {
        KelDebugPrint(MASK_PE, "poll_for_cqp_op_done returned error 0x%x \n", static_cast<unsigned>(status));
        return KEL_STATUS_INITIALIZATION_FAILED;
    }
    return KEL_SUCCESS;
}

// A posted command's status: its failure printed with its message, then the wait.
KEL_STATUS PostAndWait(mirka_sc_dev* Dev, mirka_status Posted, const char* Message, uint8_t Op,
                       mirka_ccq_cqe_info* Info = nullptr)
{
    // The command was already posted while the caller's arguments were evaluated, so Posted is the
    // result of the post and not yet of the command. Message is used as the print format and must
    // hold exactly one conversion for an unsigned value. Each command is waited for before the
    // next is posted. This matters because the wait names only an op code, and adding and deleting
    // an ARP entry share one.
    if (Posted != MIRKA_SUCCESS) {
        KelDebugPrint(MASK_PE, Message, static_cast<unsigned>(Posted));
        return KEL_STATUS_INITIALIZATION_FAILED;
    }
    return Wait(Dev, Op, Info);
}

// The engine's table operations need its control QP.
mirka_sc_dev* EngineOf(KEL_ADAPTER_HANDLE Handle)
{
    // A device without a control QP counts as no engine. That is the state before bring-up, after
    // a control QP that failed to come up, and after the teardown has destroyed it.
    mirka_sc_dev* dev = DeviceOf(Handle);
    return dev != nullptr && dev->cqp != nullptr ? dev : nullptr;
}

// The DMA blocks a test QP or CQ keeps beside its `mirka` record, by the record's address.
struct QpBlocks {
    // The list exists so that allocation, failure and destroy all free the same seven blocks.
    // Shadow to Rq are DMA memory and the two id arrays are plain memory, so each group has its
    // own free call. A block added here also needs a line in BlocksOf and in FreeQpBlocks.
    void* Shadow;
    void* Q2;
    void* Context;
    void* Sq;
    void* Rq;
    uint64_t* SqIds;
    uint64_t* RqIds;
};
QpBlocks BlocksOf(const mirka_sc_qp* Qp)
{
    // Reads the blocks back from the QP record, so the record is the sole owner of them once the
    // QP exists. The result has to be taken before the record is cleared, or the blocks are lost.
    return {Qp->qp_uk.shadow_area, Qp->q2_buf, Qp->hw_host_ctx, Qp->qp_uk.sq_base, Qp->qp_uk.rq_base,
            Qp->qp_uk.sq_wrtrk_array, Qp->qp_uk.rq_wrid_array};
}
void FreeQpBlocks(KEL_ADAPTER_HANDLE Handle, const QpBlocks& Blocks)
{
    FreeDma(Handle, Blocks.Shadow);
    FreeDma(Handle, Blocks.Q2);
    FreeDma(Handle, Blocks.Context);
    FreeDma(Handle, Blocks.Sq);
    FreeDma(Handle, Blocks.Rq);
    FreePlain(Blocks.SqIds);
    FreePlain(Blocks.RqIds);
}

// ---- leftovers ----

KEL_QORV_PE_LEFTOVER*& LeftoversOf(KEL_ADAPTER_HANDLE Handle) { return _KelQorvGetContext(Handle)->module.pe_leftovers; }

// Hands an object whose destroy failed to the port. Without memory for the record the
// object's memory is lost rather than freed under the engine.
KEL_QORV_PE_LEFTOVER* Keep(KEL_ADAPTER_HANDLE Handle, uint8_t Kind)
{
    // Puts a cleared record at the head of the port's list. The caller fills in the rest, and must
    // cope with null. From then on the port owns the object, and DestroyLeftovers removes it in a
    // later teardown pass.
    auto* leftover = Plain<KEL_QORV_PE_LEFTOVER>();
    if (leftover == nullptr) {
        KelDebugPrint(MASK_PE, "No memory to keep an object the engine still holds\n");
        return nullptr;
    }
    leftover->Kind = Kind;
    leftover->Next = LeftoversOf(Handle);
    LeftoversOf(Handle) = leftover;
    return leftover;
}

// Moves a QP that could not be destroyed into the port's list. The record is copied by value, and
// with it the pointers to the DMA blocks and id arrays. The caller's record is then cleared, so
// just one record owns them and a second free of the resource set skips the QP.
void KeepQp(KEL_ADAPTER_HANDLE Handle, mirka_sc_qp* Qp, const mirka_sc_pd& Pd)
{
    if (KEL_QORV_PE_LEFTOVER* kept = Keep(Handle, KEL_QORV_PE_LEFTOVER_QP); kept != nullptr) {
        kept->Pd = Pd;
        kept->Qp = *Qp;
        // The QP's pd pointer led into the caller's resource set, which may be reused or go away.
        // It is turned to the copy that lives as long as the leftover does.
        kept->Qp.pd = &kept->Pd;
    }
    std::memset(static_cast<void*>(Qp), 0, sizeof(*Qp));
}

// The same move for a CQ: the copy takes over the ring and the shadow area, and the caller's
// record is cleared so that its null cq_base says there is no CQ here any more.
void KeepCq(KEL_ADAPTER_HANDLE Handle, mirka_sc_cq* Cq)
{
    if (KEL_QORV_PE_LEFTOVER* kept = Keep(Handle, KEL_QORV_PE_LEFTOVER_CQ); kept != nullptr) {
        kept->Cq = *Cq;
    }
    std::memset(static_cast<void*>(Cq), 0, sizeof(*Cq));
}

// For a table entry, which has no memory of its own, the number is enough: the port for the APBVT,
// the table index for the ARP and IP tables. DestroyLeftover narrows it back to the width that its
// delete takes.
void KeepEntry(KEL_ADAPTER_HANDLE Handle, uint8_t Kind, uint32_t Index)
{
    if (KEL_QORV_PE_LEFTOVER* kept = Keep(Handle, Kind); kept != nullptr) {
        kept->Index = Index;
    }
}

// Region is null when a registration failed and no buffer is attached to the STag; the leftover
// then has a null Buffer, which FreeDma skips. With a Region, its buffer passes to the leftover.
// The protection domain is copied, since the deallocation needs its id after the caller's record
// may be gone.
void KeepStag(KEL_ADAPTER_HANDLE Handle, uint32_t Index, const mirka_sc_pd& Pd, const KEL_QORV_PE_MEMORY_REGION* Region)
{
    if (KEL_QORV_PE_LEFTOVER* kept = Keep(Handle, KEL_QORV_PE_LEFTOVER_STAG); kept != nullptr) {
        if (Region != nullptr) {
            kept->Region = *Region;
        }
        kept->Region.StagIndex = Index;
        kept->Pd = Pd;
        kept->Region.Pd = &kept->Pd;
    }
}

// Used by the normal free, by the undo of a failed registration and by the release of a leftover.
// A failure means that the STag must be treated as still live, so a buffer registered under it
// must not be freed.
KEL_STATUS DeallocateStag(mirka_sc_dev* Dev, uint32_t Index, uint16_t PdId)
{
    mirka_dealloc_stag_info dealloc{Index, PdId, 0};
    return PostAndWait(Dev, Dev->mr_ops->dealloc_stag(Dev, &dealloc, 0, true), "dealloc_stag returned error 0x%x \n",
                       OP_DEALLOC_STAG);
}

// The table deletes the engine's release repeats for a leftover entry.
KEL_STATUS DeleteArpEntry(mirka_sc_dev* Dev, uint32_t Index)
{
    return PostAndWait(Dev, Dev->cqp_misc_ops->del_arp_cache_entry(Dev->cqp, 0, static_cast<uint16_t>(Index), true),
                       "delete_arp_cache_entry returned error 0x%x \n", OP_ARP);
}
KEL_STATUS RemoveApbvtEntry(mirka_sc_dev* Dev, uint16_t Port)
{
    // The second field is the add flag; 0 removes the port. Adding goes through the same engine
    // call with a non-zero flag.
    mirka_apbvt_info info{Port, 0};
    return PostAndWait(Dev, Dev->cqp_misc_ops->manage_apbvt_entry(Dev->cqp, &info, 0, true),
                       "manage_apbvt_entry returned error 0x%x \n", OP_APBVT);
}
KEL_STATUS DeleteIpEntry(mirka_sc_dev* Dev, uint8_t Index)
{
    return PostAndWait(Dev, Dev->cqp_misc_ops->del_local_mac_ipaddr_entry(Dev->cqp, 0, Index, 0, true),
                       "delete_local_ipaddr_entry returned error 0x%x \n", OP_LOCAL_MAC);
}

}  // namespace

// ======================================================================== bring-up

bool _KelQorvIsProtocolEngineEnabled(KEL_ADAPTER_HANDLE Handle, uint8_t IsPf)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    // Anything but the physical function is reported as disabled without reading the register, so
    // a bring-up with IsPf 0 ends in KEL_STATUS_INITIALIZATION_FAILED before it allocates
    // anything.
    if (IsPf == 0) {
        return false;
    }
    return (KelGetMacRegister32(Handle, PE_STATE_REGISTER) & PE_STATE_ENABLED) != 0;
}

// Gives the shared code its two FPM buffers and its register window, then initialises the device
// record. On success the buffers are found again through dev->fpm_commit_buf and
// dev->fpm_query_buf, and the mapping through pe_window. On failure everything taken here is given
// back, so the caller has nothing to undo for this step.
KEL_STATUS _KelQorvInitializeProtocolEngineSharedCodeDevice(KEL_ADAPTER_HANDLE Handle, uint8_t IsPf)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    qorv_module_context* context = _KelQorvGetContext(Handle);
    mirka_sc_dev* dev = DeviceOf(Handle);
    if (dev == nullptr) {
        return KEL_STATUS_INITIALIZATION_FAILED;
    }
    uint64_t commitPa = 0;
    uint64_t queryPa = 0;
    void* commit = Dma(Handle, MIRKA_FPM_BUFFER_SIZE, FPM_BUFFER_ALIGNMENT, &commitPa);
    void* query = Dma(Handle, MIRKA_FPM_BUFFER_SIZE, FPM_BUFFER_ALIGNMENT, &queryPa);
    KEL_STATUS status = commit == nullptr || query == nullptr ? KEL_STATUS_NOT_ENOUGH_SPACE : KEL_SUCCESS;
    void* window = nullptr;
    if (status == KEL_SUCCESS) {
        uint32_t length = PE_WINDOW_SIZE;
        // The length goes in as the wanted size and comes back as the mapped one. A shorter
        // mapping is useless, because the doorbells are in the upper part, so it counts as a
        // failure and is unmapped with the length that was really returned.
        if (KelMmapAddress(&window, Handle->RegisterWindowPhysical, &length) != KEL_SUCCESS || window == nullptr ||
            length != PE_WINDOW_SIZE) {
            if (window != nullptr) {
                KelUnmapAddress(window, Handle->RegisterWindowPhysical, length);
            }
            KelDebugPrint(MASK_PE, "Failed to map the protocol engine's doorbells\n");
            window = nullptr;
            status = KEL_STATUS_INITIALIZATION_FAILED;
        }
    }
    if (status == KEL_SUCCESS) {
        mirka_device_init_info info{};
        info.fpm_query_buf_pa = queryPa;
        info.fpm_query_buf = static_cast<uint64_t*>(query);
        info.fpm_commit_buf_pa = commitPa;
        info.fpm_commit_buf = static_cast<uint64_t*>(commit);
        info.hw = dev->hw;
        info.bar0 = static_cast<uint8_t*>(window);
        info.hmc_fn_id = context->hw.pf_id;
        info.is_pf = IsPf;
        if (mirka_device_init(dev, &info) == MIRKA_SUCCESS) {
            // Recorded only after the device initialisation succeeded. A non-null pe_window is
            // what tells the teardown to unmap and makes _KelQorvProtocolEngineInUse report the
            // device as held.
            context->module.pe_window = window;
            return KEL_SUCCESS;
        }
        KelUnmapAddress(window, Handle->RegisterWindowPhysical, PE_WINDOW_SIZE);
        status = KEL_STATUS_INITIALIZATION_FAILED;
    }
    FreeDma(Handle, commit);
    FreeDma(Handle, query);
    // The pointers are cleared together with the buffers. If they kept their values, the in-use
    // check would report an engine and the next free would release the same memory again.
    dev->fpm_commit_buf = nullptr;
    dev->fpm_commit_buf_pa = 0;
    dev->fpm_query_buf = nullptr;
    dev->fpm_query_buf_pa = 0;
    return status;
}

// Runs last in a teardown, once the control QP is gone. It can be called again without harm: freed
// pointers are null, and the window is unmapped only while pe_window is set. A port without a
// device counts as already freed.
KEL_STATUS _KelQorvFreeProtocolEngineSharedCodeDevice(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    qorv_module_context* context = _KelQorvGetContext(Handle);
    mirka_sc_dev* dev = DeviceOf(Handle);
    if (dev == nullptr) {
        return KEL_SUCCESS;
    }
    FreeDma(Handle, dev->fpm_commit_buf);
    FreeDma(Handle, dev->fpm_query_buf);
    dev->fpm_commit_buf = nullptr;
    dev->fpm_commit_buf_pa = 0;
    dev->fpm_query_buf = nullptr;
    dev->fpm_query_buf_pa = 0;
    if (context->module.pe_window != nullptr) {
        KelUnmapAddress(context->module.pe_window, Handle->RegisterWindowPhysical, PE_WINDOW_SIZE);
        context->module.pe_window = nullptr;
        // The register and doorbell addresses are dropped together with the mapping, so the device
        // record doesn't go on naming memory that is no longer mapped.
        if (dev->hw != nullptr) {
            dev->hw->hw_addr = nullptr;
        }
        dev->db_addr = nullptr;
    }
    return KEL_SUCCESS;
}

// Switches RDMA and UDA for one VSI by reading its register, changing the two groups of bits and
// writing it back, so the other bits survive. Each VSI has a 4-byte register: VSI 5 is at
// 0x0020D800 + 20 = 0x0020D814. A register holding 0x100 becomes 0x12E with both on, and 0x102
// with RDMA alone.
KEL_STATUS _KelQorvEnableProtocolEngineForVsi(KEL_ADAPTER_HANDLE Handle, uint16_t Vsi, uint8_t Rdma, uint8_t Uda)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Vsi > VSI_MAX) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t offset = VSI_PE_ENABLE_BASE + 4u * Vsi;
    uint32_t value = KelGetMacRegister32(Handle, offset);
    value = Rdma != 0 ? value | VSI_RDMA_ENABLE : value & ~VSI_RDMA_ENABLE;
    value = Uda != 0 ? value | VSI_UDA_ENABLE : value & ~VSI_UDA_ENABLE;
    KelWriteMacRegister32(Handle, offset, value);
    return KEL_SUCCESS;
}

// Same pattern as the enable register: one 32-bit register for each VSI, and just the loopback bit
// changes. VSI 383, the highest accepted, is at 0x00209800 + 1532 = 0x00209DFC. The tests connect
// two QPs of the same port, so their traffic has to be turned round inside it.
KEL_STATUS _KelQorvEnableVsiLoopback(KEL_ADAPTER_HANDLE Handle, uint16_t Vsi, uint8_t Enable)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Vsi > VSI_MAX) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t offset = VSI_SWITCH_BASE + 4u * Vsi;
    const uint32_t value = KelGetMacRegister32(Handle, offset);
    KelWriteMacRegister32(Handle, offset, Enable != 0 ? value | VSI_LOOPBACK : value & ~VSI_LOOPBACK);
    return KEL_SUCCESS;
}

// Builds the control QP that the later steps and all table commands are posted on. It needs a
// scratch array with one slot for each of the CQP_SIZE requests, the record, the ring and the host
// context. All four are allocated first and checked together, so one failure path can free
// whatever was obtained.
KEL_STATUS _KelQorvInitializePeControlQueuePair(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    mirka_sc_dev* dev = DeviceOf(Handle);
    if (dev == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    auto* scratch = Plain<uint64_t>(CQP_SIZE);
    auto* cqp = Plain<mirka_sc_cqp>();
    dev->cqp = cqp;
    uint64_t ringPa = 0;
    uint64_t contextPa = 0;
    void* ring = Dma(Handle, CQP_RING_BYTES, RING_ALIGNMENT, &ringPa);
    void* hostContext = Dma(Handle, CONTEXT_BYTES, RING_ALIGNMENT, &contextPa);
    KEL_STATUS status = KEL_STATUS_NOT_ENOUGH_SPACE;
    if (scratch != nullptr && cqp != nullptr && ring != nullptr && hostContext != nullptr) {
        mirka_cqp_init_info info{};
        info.host_ctx_pa = contextPa;
        info.host_ctx = hostContext;
        info.sq_pa = ringPa;
        info.sq = static_cast<mirka_cqp_quanta*>(ring);
        info.dev = dev;
        info.scratch_array = scratch;
        info.sq_size = CQP_SIZE;
        uint16_t major = 0;
        uint16_t minor = 0;
        if (dev->cqp_ops->cqp_init(cqp, &info) == MIRKA_SUCCESS &&
            dev->cqp_ops->cqp_create(cqp, false, &major, &minor) == MIRKA_SUCCESS) {
            // From here the record owns ring, context and scratch array.
            // _KelQorvDestroyPeControlQueuePair reads them back from sq_base, host_ctx and
            // scratch_array.
            return KEL_SUCCESS;
        }
        status = KEL_STATUS_INITIALIZATION_FAILED;
    }
    FreePlain(cqp);
    FreePlain(scratch);
    FreeDma(Handle, ring);
    FreeDma(Handle, hostContext);
    // Back to null, because EngineOf and the teardown take a non-null cqp to mean a working
    // control QP.
    dev->cqp = nullptr;
    return status;
}

// Deletes the HMC objects, then the PBLE objects, then the host bookkeeping. It serves both the
// teardown and the failure path of the allocation, so it has to accept an HMC that is only partly
// built. KEL_INVALID_PARAMETER means that there is no HMC at all, which the teardown doesn't count
// as a failure.
KEL_STATUS _KelQorvFreeHmcForProtocolEngine(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    mirka_sc_dev* dev = DeviceOf(Handle);
    if (dev == nullptr || dev->hmc_info == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    mirka_hmc_info* hmc = dev->hmc_info;
    // An FPM set-up that failed before the SD table was made leaves counts and no table.
    const bool objects = hmc->hmc_obj != nullptr && hmc->sd_table.sd_entry != nullptr;
    for (uint32_t type = 0; objects && type < MIRKA_HMC_IW_MAX; type++) {
        const uint32_t count = hmc->hmc_obj[type].cnt;
        if (count == 0) {
            continue;
        }
        // Every type with a count is tried, including types that a failed bring-up never got to
        // create. An error is therefore only printed and the loop goes on; whether the memory may
        // go is decided below by the SD entries, not by these results.
        mirka_hmc_del_obj_info info{hmc, type, 0, count, 0, 1};
        const mirka_status status = dev->hmc_ops->del_hmc_object(dev, &info);
        if (status != MIRKA_SUCCESS) {
            KelDebugPrint(MASK_PE, "delete_hmc_object returned error 0x%x for type 0x%X, count 0x%X\n",
                          static_cast<unsigned>(status), type, count);
        }
    }
    dev->hmc_ops->pf_del_pble_objects(dev, hmc->hmc_fn_id);
    // An SD the engine was not told to drop still leads it to its pages: the HMC stays, for
    // a later release to clear.
    for (uint32_t sd = 0; objects && sd < hmc->sd_table.sd_cnt; sd++) {
        if (hmc->sd_table.sd_entry[sd].valid != 0) {
            // Returning here leaves hmc_info and the SD table in place. The teardown then sees
            // hmc_info set and keeps the control QP as well, so that a later release still has
            // both to work with.
            KelDebugPrint(MASK_PE, "The engine still holds SD %u: the HMC is kept\n", sd);
            return STATUS_QUEUE_DISABLE_FAILED;
        }
    }
    // The table goes only after the check above, which reads its entries. The chunk arrays go
    // before the pool that points to them, and hmc_obj before the record that holds it.
    mirka_free_virt_mem(dev->hw, &hmc->sd_table.addr);
    if (dev->pble_pool != nullptr) {
        FreePlain(dev->pble_pool->chunk_type[MIRKA_PBLE_CHUNK_256].chunk_info);
        FreePlain(dev->pble_pool->chunk_type[MIRKA_PBLE_CHUNK_4K].chunk_info);
        FreePlain(dev->pble_pool);
        dev->pble_pool = nullptr;
    }
    FreePlain(hmc->hmc_obj);
    FreePlain(hmc);
    dev->hmc_info = nullptr;
    return KEL_SUCCESS;
}

// Sizes the HMC for HMC_QPS QPs, creates each object type that has a count, tells the engine that
// the pages are there and then sets up the PBLE pool. The control QP must already exist, because
// the notice about the pages is given on dev->cqp. The control CQ is set up after this step.
KEL_STATUS _KelQorvAllocateHmcForProtocolEngine(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    mirka_sc_dev* dev = DeviceOf(Handle);
    if (dev == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    auto* hmc = Plain<mirka_hmc_info>();
    if (hmc == nullptr) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    hmc->signature = MIRKA_HMC_SIGNATURE;
    // Hooked into the device before anything else can fail, because the free routine finds what it
    // has to undo through dev->hmc_info.
    dev->hmc_info = hmc;
    hmc->hmc_obj = Plain<mirka_hmc_obj_info>(MIRKA_HMC_IW_MAX);
    if (hmc->hmc_obj == nullptr) {
        _KelQorvFreeHmcForProtocolEngine(Handle);
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    // Undoes the partial HMC and passes on the original cause. The result of the undo is not
    // reported, but if it had to keep the HMC, dev->hmc_info stays set and the device counts as in
    // use.
    auto fail = [&](KEL_STATUS Status) {
        _KelQorvFreeHmcForProtocolEngine(Handle);
        return Status;
    };
    mirka_status status = mirka_config_fpm_values(dev, HMC_QPS);
    if (status != MIRKA_SUCCESS) {
        KelDebugPrint(MASK_PE, "Init PE HMC FPM failed 0x%X\n", static_cast<unsigned>(status));
        return fail(KEL_STATUS_INITIALIZATION_FAILED);
    }
    for (uint32_t type = 0; type < MIRKA_HMC_IW_MAX; type++) {
        // The counts come from the FPM set-up just above, so this loop must not move before it. A
        // count of 0 means that the type has no objects here, and it is skipped on creation and on
        // deletion alike.
        const uint32_t count = hmc->hmc_obj[type].cnt;
        if (count == 0) {
            continue;
        }
        mirka_hmc_create_obj_info info{hmc, type, 0, count, 0, MIRKA_SD_TYPE_PAGED, 1};
        status = dev->hmc_ops->create_hmc_object(dev, &info);
        if (status != MIRKA_SUCCESS) {
            KelDebugPrint(MASK_PE, "Create_hmc_object returned error 0x%x for type 0x%X, count 0x%X\n",
                          static_cast<unsigned>(status), type, count);
            return fail(KEL_STATUS_INITIALIZATION_FAILED);
        }
    }
    status = dev->cqp_misc_ops->static_hmc_pages_allocated(dev->cqp, 0, dev->hmc_fn_id, true, true);
    if (status != MIRKA_SUCCESS) {
        KelDebugPrint(MASK_PE, "static_hmc_pages_allocated returned error 0x%x \n", static_cast<unsigned>(status));
        return fail(KEL_STATUS_INITIALIZATION_FAILED);
    }
    KelDebugPrint(MASK_PE, "PBLE hmc initialization \n");
    auto* pool = Plain<mirka_pble_pool>();
    if (pool == nullptr) {
        return fail(KEL_STATUS_NOT_ENOUGH_SPACE);
    }
    // Attached to the device while its arrays are still null, so that a failure of either array
    // allocation is cleaned up by the same free routine.
    dev->pble_pool = pool;
    // The PBLE count decides how many chunk records are needed. Both arrays must be in place
    // before pf_init_pble runs, since it works on the pool through the device.
    const uint32_t pbles = hmc->hmc_obj[MIRKA_HMC_IW_PBLE].cnt;
    pool->chunk_type[MIRKA_PBLE_CHUNK_256].chunk_info = Plain<mirka_pble_chunk>(pbles / PBLES_PER_SMALL_CHUNK);
    pool->chunk_type[MIRKA_PBLE_CHUNK_4K].chunk_info = Plain<mirka_pble_chunk>(pbles / PBLES_PER_BIG_CHUNK);
    if (pool->chunk_type[MIRKA_PBLE_CHUNK_256].chunk_info == nullptr ||
        pool->chunk_type[MIRKA_PBLE_CHUNK_4K].chunk_info == nullptr) {
        return fail(KEL_STATUS_NOT_ENOUGH_SPACE);
    }
    status = dev->hmc_ops->pf_init_pble(dev);
    if (status != MIRKA_SUCCESS) {
        KelDebugPrint(MASK_PE, "pf_init_pble returned error 0x%x \n", static_cast<unsigned>(status));
        return fail(KEL_STATUS_INITIALIZATION_FAILED);
    }
    uint32_t chunk = 0;
    status = dev->hmc_ops->pf_alloc_pble(dev, MIRKA_PBLE_CHUNK_4K, &chunk);
    if (status != MIRKA_SUCCESS) {
        KelDebugPrint(MASK_PE, "pf_hmc_allocate_pble returned error 0x%x \n", static_cast<unsigned>(status));
        return fail(KEL_STATUS_INITIALIZATION_FAILED);
    }
    return KEL_SUCCESS;
}

// Creates the CQ on which the control QP's commands complete. As with the control QP, dev->ccq is
// set early and put back to null on failure, so after the return a non-null pointer stands for a
// created queue that owns its ring and shadow area.
KEL_STATUS _KelQorvInitializePeControlCompletionQueue(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    mirka_sc_dev* dev = DeviceOf(Handle);
    if (dev == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    auto* ccq = Plain<mirka_sc_cq>();
    dev->ccq = ccq;
    uint64_t ringPa = 0;
    uint64_t shadowPa = 0;
    void* ring = Dma(Handle, CCQ_RING_BYTES, RING_ALIGNMENT, &ringPa);
    void* shadow = Dma(Handle, SHADOW_BYTES, RING_ALIGNMENT, &shadowPa);
    KEL_STATUS status = KEL_STATUS_NOT_ENOUGH_SPACE;
    if (ccq != nullptr && ring != nullptr && shadow != nullptr) {
        mirka_ccq_init_info info{};
        info.cq_pa = ringPa;
        info.cq_base = static_cast<uint8_t*>(ring);
        info.shadow_area_pa = shadowPa;
        info.shadow_area = shadow;
        info.dev = dev;
        info.num_elem = CCQ_ENTRIES;
        info.avoid_mem_cflct = 1;
        info.pbl_chunk_size = 1;
        if (dev->ccq_ops->ccq_init(ccq, &info) == MIRKA_SUCCESS &&
            dev->ccq_ops->ccq_create(ccq, 0, true, true) == MIRKA_SUCCESS) {
            return KEL_SUCCESS;
        }
        status = KEL_STATUS_INITIALIZATION_FAILED;
    }
    FreePlain(ccq);
    FreeDma(Handle, ring);
    FreeDma(Handle, shadow);
    dev->ccq = nullptr;
    return status;
}

// Count is the number of ring entries; the bring-up asks for 1, which makes a 64-byte ring. Zero
// is refused because a queue without entries can't be created from an empty ring, and the upper
// limit is checked before the multiplication below. The queue is always placed in slot 0 of
// dev->ceq, the slot that the teardown looks at.
KEL_STATUS _KelQorvInitializePeControlCompletionEventQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Count)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (DeviceOf(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Count == 0 || Count > CEQ_COUNT_MAX) {
        return KEL_INVALID_PARAMETER;
    }
    mirka_sc_dev* dev = DeviceOf(Handle);
    auto* ceq = Plain<mirka_sc_ceq>();
    dev->ceq[0] = ceq;
    uint64_t ringPa = 0;
    void* ring = Dma(Handle, Count * CEQ_ENTRY_BYTES, EVENT_RING_ALIGNMENT, &ringPa);
    KEL_STATUS status = KEL_STATUS_NOT_ENOUGH_SPACE;
    if (ceq != nullptr && ring != nullptr) {
        mirka_ceq_init_info info{};
        info.ceqe_pa = ringPa;
        info.dev = dev;
        info.ceqe_base = ring;
        info.elem_cnt = Count;
        if (dev->ceq_ops->ceq_init(ceq, &info) == MIRKA_SUCCESS && dev->ceq_ops->cceq_create(ceq, 0) == MIRKA_SUCCESS) {
            return KEL_SUCCESS;
        }
        status = KEL_STATUS_INITIALIZATION_FAILED;
    }
    FreePlain(ceq);
    FreeDma(Handle, ring);
    dev->ceq[0] = nullptr;
    return status;
}

// Works like the event queue above with entries of 128 bytes. Creation has two halves, aeq_create
// and then aeq_create_done, and only when both succeed does the record stay in dev->aeq.
KEL_STATUS _KelQorvInitializePeAsynchronousEventQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Count)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (DeviceOf(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Count == 0 || Count > AEQ_COUNT_MAX) {
        return KEL_INVALID_PARAMETER;
    }
    mirka_sc_dev* dev = DeviceOf(Handle);
    auto* aeq = Plain<mirka_sc_aeq>();
    dev->aeq = aeq;
    uint64_t ringPa = 0;
    void* ring = Dma(Handle, Count * AEQ_ENTRY_BYTES, EVENT_RING_ALIGNMENT, &ringPa);
    KEL_STATUS status = KEL_STATUS_NOT_ENOUGH_SPACE;
    if (aeq != nullptr && ring != nullptr) {
        mirka_aeq_init_info info{};
        info.aeq_elem_pa = ringPa;
        info.dev = dev;
        info.aeqe_base = ring;
        info.elem_cnt = Count;
        if (dev->aeq_ops->aeq_init(aeq, &info) == MIRKA_SUCCESS &&
            dev->aeq_ops->aeq_create(aeq, 0, true) == MIRKA_SUCCESS &&
            dev->aeq_ops->aeq_create_done(aeq) == MIRKA_SUCCESS) {
            return KEL_SUCCESS;
        }
        status = KEL_STATUS_INITIALIZATION_FAILED;
    }
    FreePlain(aeq);
    FreeDma(Handle, ring);
    dev->aeq = nullptr;
    return status;
}

// Brings the engine up in the order in which the parts depend on each other: device record and
// window, VSI switches, control QP, HMC, control CQ, then the event queues. The HMC step uses the
// control QP, so that order can't be swapped. The chain stops at the first failure, whose status
// is returned.
KEL_STATUS _KelQorvInitializeProtocolEngine(KEL_ADAPTER_HANDLE Handle, uint16_t Vsi, uint8_t IsPf)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Handle == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // A device that still holds an engine is left as it is: a new bring-up over it would
    // lose what the engine reaches.
    if (_KelQorvProtocolEngineInUse(Handle)) {
        KelDebugPrint(MASK_STEP, "Failed to initialize PE: the engine still holds objects of an earlier bring-up\n");
        return STATUS_RESOURCE_BUSY;
    }
    KEL_STATUS status = KEL_SUCCESS;
    const char* failure = nullptr;
    // The one failure without a message of its own. It is checked before any register is read or
    // memory is taken; the two VSI steps check the same bound again for callers that use them
    // alone.
    if (Vsi > VSI_MAX) {
        status = KEL_INVALID_PARAMETER;
    } else if (!_KelQorvIsProtocolEngineEnabled(Handle, IsPf)) {
        status = KEL_STATUS_INITIALIZATION_FAILED;
        failure = "Failed to initialize PE: Protocol Engine is disabled\n";
    } else if ((status = _KelQorvInitializeProtocolEngineSharedCodeDevice(Handle, IsPf)) != KEL_SUCCESS) {
        failure = "Failed to initialize PE: Protocol Engine is disabled\n";
    } else if ((status = _KelQorvEnableProtocolEngineForVsi(Handle, Vsi, 1, 1)) != KEL_SUCCESS) {
        failure = "Failed to initialize PE: Can't enable RDMA and UDA for corresponding VSI\n";
    } else if ((status = _KelQorvEnableVsiLoopback(Handle, Vsi, 1)) != KEL_SUCCESS) {
        failure = "Failed to initialize PE: Can't enable VSI loopback\n";
    } else if ((status = _KelQorvInitializePeControlQueuePair(Handle)) != KEL_SUCCESS) {
        failure = "Failed to initialize PE: Failed to initialize CQP\n";
    } else if ((status = _KelQorvAllocateHmcForProtocolEngine(Handle)) != KEL_SUCCESS) {
        failure = "Failed to initialize PE: Failed to setup HMC for Protocol Engine\n";
    } else if ((status = _KelQorvInitializePeControlCompletionQueue(Handle)) != KEL_SUCCESS) {
        failure = "Failed to initialize PE: Failed to initialize CCQ/CQ0\n";
    } else if ((status = _KelQorvInitializePeControlCompletionEventQueue(Handle, 1)) != KEL_SUCCESS) {
        failure = "Failed to initialize PE: Failed to initialize CCEQ/CEQ0\n";
    } else if ((status = _KelQorvInitializePeAsynchronousEventQueue(Handle, 1)) != KEL_SUCCESS) {
        failure = "Failed to initialize PE: Failed to initialize AEQ\n";
    } else {
        KelDebugPrint(MASK_STEP, "Protocol Engine initialization completed successfully\n");
        return KEL_SUCCESS;
    }
    if (failure != nullptr) {
        KelDebugPrint(MASK_STEP, "%s", failure);
    }
    // Only the HMC is undone here; the call is harmless when there is none yet. Other parts that
    // already came up stay in the device, which then counts as in use: a new bring-up is refused
    // with STATUS_RESOURCE_BUSY until _KelQorvReleaseProtocolEngine has run.
    _KelQorvFreeHmcForProtocolEngine(Handle);
    return status;
}

// ======================================================================== teardown

namespace {

// A destroy step: no object → 0xC86A1005; a failed operation leaves it; else it is freed.
template <typename T>
KEL_STATUS Destroy(KEL_ADAPTER_HANDLE Handle, T*& Object, mirka_status (*Operations)(mirka_sc_dev*, T*),
                   std::initializer_list<void*> DmaBlocks, std::initializer_list<void*> PlainBlocks)
{
    // Object refers to the pointer inside the device record, so setting it to null here is what
    // later checks see. The block lists are built by the callers before this runs, which is why
    // they read the pointers out of the object first and guard against a null object themselves.
    mirka_sc_dev* dev = DeviceOf(Handle);
    if (Object == nullptr) {
        return STATUS_QUEUE_MISSING;
    }
    if (Operations(dev, Object) != MIRKA_SUCCESS) {
        // Nothing is freed on this path. The engine may still use the ring, so the record and its
        // memory stay as they were and the step can simply be repeated.
        return STATUS_QUEUE_DISABLE_FAILED;
    }
    for (void* block : DmaBlocks) {
        FreeDma(Handle, block);
    }
    for (void* block : PlainBlocks) {
        FreePlain(block);
    }
    FreePlain(Object);
    Object = nullptr;
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelQorvDestroyPeAsynchronousEventQueue(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    mirka_sc_dev* dev = DeviceOf(Handle);
    if (dev == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // Read before Destroy is called, because the record that holds the ring address is freed
    // there.
    void* ring = dev->aeq != nullptr ? dev->aeq->aeqe_base : nullptr;
    return Destroy<mirka_sc_aeq>(
        Handle, dev->aeq,
        [](mirka_sc_dev* Dev, mirka_sc_aeq* Aeq) {
            // Mirrors the creation: the completion half runs only after the destroy was accepted,
            // and a failure of either one keeps the queue and its ring.
            const mirka_status status = Dev->aeq_ops->aeq_destroy(Aeq, 0, true);
            return status != MIRKA_SUCCESS ? status : Dev->aeq_ops->aeq_destroy_done(Aeq);
        },
        {ring}, {});
}

KEL_STATUS _KelQorvDestroyPeControlCompletionEventQueue(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    mirka_sc_dev* dev = DeviceOf(Handle);
    if (dev == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // Slot 0 is the control completion event queue. Its ring address is taken while the record
    // still exists, as for the asynchronous event queue.
    void* ring = dev->ceq[0] != nullptr ? dev->ceq[0]->ceqe_base : nullptr;
    return Destroy<mirka_sc_ceq>(
        Handle, dev->ceq[0],
        [](mirka_sc_dev* Dev, mirka_sc_ceq* Ceq) {
            const mirka_status status = Dev->ceq_ops->ceq_destroy(Ceq, 0, true);
            return status != MIRKA_SUCCESS ? status : Dev->ceq_ops->cceq_destroy_done(Ceq);
        },
        {ring}, {});
}

KEL_STATUS _KelQorvDestroyPeControlCompletionQueuePair(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    mirka_sc_dev* dev = DeviceOf(Handle);
    if (dev == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // The ring and the shadow area belong to the control CQ and go with it, both only after
    // ccq_destroy succeeded.
    void* ring = dev->ccq != nullptr ? dev->ccq->cq_uk.cq_base : nullptr;
    void* shadow = dev->ccq != nullptr ? dev->ccq->cq_uk.shadow_area : nullptr;
    return Destroy<mirka_sc_cq>(
        Handle, dev->ccq,
        [](mirka_sc_dev* Dev, mirka_sc_cq* Ccq) { return Dev->ccq_ops->ccq_destroy(Ccq, 0, true); }, {ring, shadow},
        {});
}

KEL_STATUS _KelQorvDestroyPeControlQueuePair(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    mirka_sc_dev* dev = DeviceOf(Handle);
    if (dev == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // The ring and host context are DMA memory and the scratch array is plain memory, hence the
    // two separate lists. This step comes after all others that post or wait on the control QP;
    // once it has run, EngineOf returns null and every table command is refused.
    mirka_sc_cqp* cqp = dev->cqp;
    void* ring = cqp != nullptr ? cqp->sq_base : nullptr;
    void* context = cqp != nullptr ? cqp->host_ctx : nullptr;
    void* scratch = cqp != nullptr ? cqp->scratch_array : nullptr;
    return Destroy<mirka_sc_cqp>(
        Handle, dev->cqp, [](mirka_sc_dev* Dev, mirka_sc_cqp* Cqp) { return Dev->cqp_ops->cqp_destroy(Cqp); },
        {ring, context}, {scratch});
}

namespace {

// Repeats the destroy that failed before and frees what is attached to the object if it works this
// time. QPs and CQs go through the same public calls as in a test, which free the blocks named by
// the copied record. The list record itself is left to DestroyLeftovers.
KEL_STATUS DestroyLeftover(KEL_ADAPTER_HANDLE Handle, KEL_QORV_PE_LEFTOVER& Leftover)
{
    switch (Leftover.Kind) {
    case KEL_QORV_PE_LEFTOVER_QP:
        return _KelQorvDestroyPeQueuePair(Handle, &Leftover.Qp);
    case KEL_QORV_PE_LEFTOVER_CQ:
        return _KelQorvDestroyPeCompletionQueue(Handle, &Leftover.Cq);
    case KEL_QORV_PE_LEFTOVER_STAG: {
        mirka_sc_dev* dev = EngineOf(Handle);
        const KEL_STATUS status =
            dev != nullptr ? DeallocateStag(dev, Leftover.Region.StagIndex, Leftover.Pd.pd_id) : STATUS_QUEUE_MISSING;
        // The buffer is freed only after the STag is gone, since until then the engine can still
        // reach it through the tag. Buffer is null for a tag kept after a failed registration.
        if (status == KEL_SUCCESS) {
            FreeDma(Handle, Leftover.Region.Buffer);
        }
        return status;
    }
    default:
        break;
    }
    mirka_sc_dev* dev = EngineOf(Handle);
    if (dev == nullptr) {
        return STATUS_QUEUE_MISSING;
    }
    switch (Leftover.Kind) {
    case KEL_QORV_PE_LEFTOVER_APBVT:
        return RemoveApbvtEntry(dev, static_cast<uint16_t>(Leftover.Index));
    case KEL_QORV_PE_LEFTOVER_IP:
        return DeleteIpEntry(dev, static_cast<uint8_t>(Leftover.Index));
    default:
        // The remaining kind is the ARP entry; it is handled as the default so that every path
        // returns a status.
        return DeleteArpEntry(dev, Leftover.Index);
    }
}

// Destroys the leftovers, QPs before the CQs they name; what the engine refuses again
// stays. The result is the first failure.
KEL_STATUS DestroyLeftovers(KEL_ADAPTER_HANDLE Handle)
{
    KEL_STATUS result = KEL_SUCCESS;
    // One walk of the list for each kind, because the list itself is in the reverse order in which
    // objects were kept. The numeric order of the kinds is thus the destroy order: a QP kept first
    // and its CQ kept second sit in the list as CQ, QP, yet the QP is tried first.
    for (uint8_t kind = 0; kind < KEL_QORV_PE_LEFTOVER_KINDS; kind++) {
        // link points at the pointer that leads to the current record: the list head at first,
        // later some Next field. Removing a record is then one assignment, with no special case
        // for the head. In the list A, B, C with B destroyed, link is &A.Next, which becomes C,
        // and the walk goes on there.
        KEL_QORV_PE_LEFTOVER** link = &LeftoversOf(Handle);
        while (*link != nullptr) {
            KEL_QORV_PE_LEFTOVER* leftover = *link;
            if (leftover->Kind != kind) {
                link = &leftover->Next;
                continue;
            }
            const KEL_STATUS status = DestroyLeftover(Handle, *leftover);
            if (status != KEL_SUCCESS) {
                // The first failure is kept and the walk continues, so one stubborn object doesn't
                // keep the others from being tried.
                result = result != KEL_SUCCESS ? result : status;
                link = &leftover->Next;
                continue;
            }
            *link = leftover->Next;
            FreePlain(leftover);
        }
    }
    return result;
}

// ---- the teardown ----

// One teardown step: a missing object is skipped; a failure is printed and recorded, and
// the object stays for the next pass.
void Step(bool Exists, KEL_STATUS (*Destroy)(KEL_ADAPTER_HANDLE), KEL_ADAPTER_HANDLE Handle, const char* Message,
          KEL_STATUS* Result)
{
    if (!Exists) {
        return;
    }
    // The exists flag was worked out by the caller just before the call. A missing object is no
    // error here, although the destroy calls themselves answer STATUS_QUEUE_MISSING for one, so a
    // repeated release doesn't fail on parts that are already gone.
    const KEL_STATUS status = Destroy(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_STEP, "%s", Message);
        *Result = *Result != KEL_SUCCESS ? *Result : status;
    }
}

// One pass over what the device holds, in the order of the teardown. An object stays while
// one that needs it does: the control CQ while waits still go through it, the HMC (which
// the leftovers live in) while the control CQ is there, the CQP while anything else is.
KEL_STATUS TeardownPass(KEL_ADAPTER_HANDLE Handle, mirka_sc_dev* Dev)
{
    KEL_STATUS result = KEL_SUCCESS;
    // Objects left by tests go first, while the control QP and control CQ that their destroy
    // commands need are still working.
    if (LeftoversOf(Handle) != nullptr) {
        if (const KEL_STATUS status = DestroyLeftovers(Handle); status != KEL_SUCCESS) {
            KelDebugPrint(MASK_STEP, "Failed to deinitialize PE: Failed to destroy objects of a test\n");
            result = status;
        }
    }
    Step(Dev->aeq != nullptr, _KelQorvDestroyPeAsynchronousEventQueue, Handle,
         "Failed to deinitialize PE: Failed to destroy AEQ\n", &result);
    Step(Dev->ceq[0] != nullptr, _KelQorvDestroyPeControlCompletionEventQueue, Handle,
         "Failed to deinitialize PE: Failed to destroy CCEQ\n", &result);
    // Read again after the steps above, not remembered from before them: a step that worked has
    // set its pointer to null. If the AEQ was refused, waits is true, the control CQ is not
    // touched, and so the HMC and the control QP stay as well.
    const bool waits = Dev->aeq != nullptr || Dev->ceq[0] != nullptr || LeftoversOf(Handle) != nullptr;
    Step(Dev->ccq != nullptr && !waits, _KelQorvDestroyPeControlCompletionQueuePair, Handle,
         "Failed to deinitialize PE: Failed to destroy CCQ\n", &result);
    if (Dev->ccq == nullptr && LeftoversOf(Handle) == nullptr) {
        const KEL_STATUS status = _KelQorvFreeHmcForProtocolEngine(Handle);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_STEP, "Failed to free HMC structure\n");
        }
        // KEL_INVALID_PARAMETER only says that no HMC was there, for example because an earlier
        // pass freed it, and doesn't count as a failure of the release.
        if (status != KEL_SUCCESS && status != KEL_INVALID_PARAMETER) {
            result = result != KEL_SUCCESS ? result : status;
        }
    }
    // The control QP is the last engine object. While anything in this list remains, a later pass
    // or release has to post another command for it, and without the control QP that object could
    // never be removed.
    const bool needed = Dev->aeq != nullptr || Dev->ceq[0] != nullptr || Dev->ccq != nullptr ||
                        Dev->hmc_info != nullptr || Dev->pble_pool != nullptr || LeftoversOf(Handle) != nullptr;
    Step(Dev->cqp != nullptr && !needed, _KelQorvDestroyPeControlQueuePair, Handle,
         "Failed to deinitialize PE: Failed to destroy CQP\n", &result);
    // The window and the FPM buffers are used by the control QP's code, so they go only when it is
    // gone, or when it never came up.
    if (Dev->cqp == nullptr) {
        // Always 0; a non-zero status would name the step.
        if (_KelQorvFreeProtocolEngineSharedCodeDevice(Handle) != KEL_SUCCESS) {
            KelDebugPrint(MASK_STEP, "Failed to destroy Shared Code device structure\n");
        }
    }
    return result;
}

}  // namespace

// True while the device holds any part of an engine, including parts left by a bring-up that
// failed half way and leftovers of tests. The bring-up uses it to refuse a second start, and the
// release to see whether it is done. A new part of the device that needs a teardown has to be
// added here too.
bool _KelQorvProtocolEngineInUse(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    const mirka_sc_dev* dev = DeviceOf(Handle);
    if (dev == nullptr) {
        return false;
    }
    return dev->cqp != nullptr || dev->hmc_info != nullptr || dev->pble_pool != nullptr || dev->ccq != nullptr ||
           dev->ceq[0] != nullptr || dev->aeq != nullptr || dev->fpm_query_buf != nullptr ||
           dev->fpm_commit_buf != nullptr || context->module.pe_window != nullptr ||
           context->module.pe_leftovers != nullptr;
}

// Runs the teardown pass up to RELEASE_PASSES times and stops early once nothing is held. Suppose
// the AEQ is refused in the first pass and goes in the second: the control CQ, HMC and control QP
// waited for it and go in that second pass as well. The caller still gets the first pass's status,
// although the port is now free.
KEL_STATUS _KelQorvReleaseProtocolEngine(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    mirka_sc_dev* dev = DeviceOf(Handle);
    if (dev == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // Every pass goes on past a failed step; the first failure is the result even when a
    // later pass removed the object, and what the engine still holds stays for the next
    // release.
    KEL_STATUS result = KEL_SUCCESS;
    for (uint32_t pass = 0; pass < RELEASE_PASSES; pass++) {
        const KEL_STATUS status = TeardownPass(Handle, dev);
        result = result != KEL_SUCCESS ? result : status;
        if (!_KelQorvProtocolEngineInUse(Handle)) {
            break;
        }
    }
    // Covers parts that were left without any step reporting a failure. KEL_SUCCESS therefore
    // means that the device holds nothing any more.
    if (_KelQorvProtocolEngineInUse(Handle) && result == KEL_SUCCESS) {
        result = STATUS_QUEUE_DISABLE_FAILED;
    }
    return result;
}

// ======================================================================== tables

KEL_STATUS _KelQorvManagePeArpTable(KEL_ADAPTER_HANDLE Handle, const uint8_t* MacAddress, uint32_t ArpIndex)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    mirka_sc_dev* dev = EngineOf(Handle);
    if (dev == nullptr) {
        return STATUS_QUEUE_MISSING;
    }
    const auto index = static_cast<uint16_t>(ArpIndex);
    // The address decides the operation: with a MAC address the entry is added, with null it is
    // deleted. The added entry is marked permanent with the largest reach_max.
    if (MacAddress != nullptr) {
        mirka_add_arp_cache_entry_info info{};
        std::memcpy(info.mac_addr, MacAddress, sizeof(info.mac_addr));
        info.reach_max = 0xFFFFFFFF;
        info.arp_index = index;
        info.permanent = 1;
        return PostAndWait(dev, dev->cqp_misc_ops->add_arp_cache_entry(dev->cqp, &info, 0, true),
                           "add_arp_cache_entry returned error 0x%x \n", OP_ARP);
    }
    return DeleteArpEntry(dev, index);
}

KEL_STATUS _KelQorvAllocatePeIpTableEntry(KEL_ADAPTER_HANDLE Handle, uint8_t* Index)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Index == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    mirka_sc_dev* dev = EngineOf(Handle);
    if (dev == nullptr) {
        return STATUS_QUEUE_MISSING;
    }
    // The one place where the completion's content matters: the engine picks the index and returns
    // it in op_ret_val. *Index is written only on success, so the caller's value is unchanged
    // after a failure.
    mirka_ccq_cqe_info info{};
    const KEL_STATUS status =
        PostAndWait(dev, dev->cqp_misc_ops->alloc_local_mac_ipaddr_entry(dev->cqp, 0, true),
                    "alloc_local_mac_ipaddr_entry returned error 0x%x \n", OP_ALLOC_LOCAL_MAC, &info);
    if (status == KEL_SUCCESS) {
        *Index = static_cast<uint8_t>(info.op_ret_val);
    }
    return status;
}

// Operation 0 allocates an index, 1 allocates one and fills the entry, 2 deletes the entry at
// *Index; other values are refused. Index is thus an output for 0 and 1 and an input for 2.
// MacAddress and the addresses matter only for operation 1.
KEL_STATUS _KelQorvManagePeIpTable(KEL_ADAPTER_HANDLE Handle, const uint8_t* MacAddress, uint32_t Ipv4,
                                   uint64_t Alternative, const uint64_t* AlternativeHigh, uint32_t Operation,
                                   uint8_t* Index)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Index == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    switch (Operation) {
    case 0:
        return _KelQorvAllocatePeIpTableEntry(Handle, Index);
    case 1: {
        // An entry needs an IPv4 address or a complete alternative one, where both halves are
        // non-zero. The addresses only decide whether the request is accepted; the entry sent to
        // the engine holds the MAC address and the index.
        const bool alternative = Alternative != 0 && AlternativeHigh != nullptr && *AlternativeHigh != 0;
        if (MacAddress == nullptr || (Ipv4 == 0 && !alternative)) {
            return KEL_INVALID_PARAMETER;
        }
        KEL_STATUS status = _KelQorvAllocatePeIpTableEntry(Handle, Index);
        if (status != KEL_SUCCESS) {
            return status;
        }
        // No null check is needed here: the allocation just above succeeded, and it does so only
        // with a control QP present.
        mirka_sc_dev* dev = EngineOf(Handle);
        mirka_local_mac_ipaddr_entry_info info{};
        std::memcpy(info.mac_addr, MacAddress, sizeof(info.mac_addr));
        info.entry_idx = *Index;
        status = PostAndWait(dev, dev->cqp_misc_ops->add_local_mac_ipaddr_entry(dev->cqp, &info, 0, true),
                             "add_local_mac_ipaddr_entry returned error 0x%x \n", OP_LOCAL_MAC);
        if (status != KEL_SUCCESS) {
            // The allocated entry is not left to the engine; one it keeps goes to the port.
            if (DeleteIpEntry(dev, *Index) != KEL_SUCCESS) {
                // If the delete fails too, the index would stay taken in the engine with nobody
                // knowing it. As a leftover it is deleted by the release. The caller gets the
                // status of the failed add in either case.
                KeepEntry(Handle, KEL_QORV_PE_LEFTOVER_IP, *Index);
            }
        }
        return status;
    }
    case 2: {
        if (*Index > IP_TABLE_INDEX_MAX) {
            return KEL_INVALID_PARAMETER;
        }
        mirka_sc_dev* dev = EngineOf(Handle);
        return dev != nullptr ? DeleteIpEntry(dev, *Index) : STATUS_QUEUE_MISSING;
    }
    default:
        return KEL_INVALID_PARAMETER;
    }
}

KEL_STATUS _KelQorvManageAcceleratedPortBitVectorTable(KEL_ADAPTER_HANDLE Handle, uint16_t Port, uint8_t Add)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    mirka_sc_dev* dev = EngineOf(Handle);
    if (dev == nullptr) {
        return STATUS_QUEUE_MISSING;
    }
    // Add is tested for removal first so that the release of a leftover and a normal removal take
    // the same path. Any non-zero value is passed on as the add flag.
    if (Add == 0) {
        return RemoveApbvtEntry(dev, Port);
    }
    mirka_apbvt_info info{Port, Add};
    return PostAndWait(dev, dev->cqp_misc_ops->manage_apbvt_entry(dev->cqp, &info, 0, true),
                       "manage_apbvt_entry returned error 0x%x \n", OP_APBVT);
}

// Fills the caller's record with the domain id. No completion is waited for and the port keeps no
// record of it, so freeing a resource set has no step for the protection domain. The record must
// outlive the QPs and regions that point to it.
KEL_STATUS _KelQorvCreateProtectionDomain(KEL_ADAPTER_HANDLE Handle, uint16_t PdId, mirka_sc_pd* Pd)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Pd == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    mirka_sc_dev* dev = EngineOf(Handle);
    if (dev == nullptr) {
        return STATUS_QUEUE_MISSING;
    }
    dev->iw_pd_ops->pd_init(dev, Pd, PdId);
    return KEL_SUCCESS;
}

// ======================================================================== CQs and QPs

KEL_STATUS _KelQorvInitializePeCompletionQueue(KEL_ADAPTER_HANDLE Handle, uint32_t CqId, mirka_sc_cq* Cq)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    mirka_sc_dev* dev = EngineOf(Handle);
    if (dev == nullptr) {
        return STATUS_QUEUE_MISSING;
    }
    if (Cq == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint64_t shadowPa = 0;
    uint64_t ringPa = 0;
    void* shadow = Dma(Handle, SHADOW_BYTES, RING_ALIGNMENT, &shadowPa);
    void* ring = Dma(Handle, TEST_CQ_RING_BYTES, RING_ALIGNMENT, &ringPa);
    if (shadow == nullptr || ring == nullptr) {
        FreeDma(Handle, shadow);
        FreeDma(Handle, ring);
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    mirka_cq_init_info info{};
    info.dev = dev;
    info.cq_base_pa = ringPa;
    info.shadow_area_pa = shadowPa;
    info.pbl_chunk_size = 1;
    info.cq_uk_init_info.cq_base = static_cast<uint8_t*>(ring);
    info.cq_uk_init_info.shadow_area = shadow;
    info.cq_uk_init_info.cq_size = TEST_CQ_SIZE;
    info.cq_uk_init_info.cq_id = CqId;
    mirka_status posted = dev->iw_priv_cq_ops->cq_init(Cq, &info);
    KEL_STATUS status = KEL_STATUS_INITIALIZATION_FAILED;
    if (posted != MIRKA_SUCCESS) {
        KelDebugPrint(MASK_PE, "iwarp_cq_init returned error 0x%x \n", static_cast<unsigned>(posted));
    } else {
        status = PostAndWait(dev, dev->iw_priv_cq_ops->cq_create(Cq, 0, true, true),
                             "iwarp_cq_create returned error 0x%x \n", OP_CREATE_CQ);
    }
    if (status != KEL_SUCCESS) {
        FreeDma(Handle, shadow);
        FreeDma(Handle, ring);
        std::memset(static_cast<void*>(Cq), 0, sizeof(*Cq));
    }
    return status;
}

// The CQ's memory goes only after the engine confirmed the destroy. If it refuses, the record is
// left intact for the caller to try again or to hand over with KeepCq. QPs that complete on this
// CQ have to be destroyed before it.
KEL_STATUS _KelQorvDestroyPeCompletionQueue(KEL_ADAPTER_HANDLE Handle, mirka_sc_cq* Cq)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Cq == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    mirka_sc_dev* dev = EngineOf(Handle);
    if (dev == nullptr) {
        return STATUS_QUEUE_MISSING;
    }
    const KEL_STATUS status = PostAndWait(dev, dev->iw_priv_cq_ops->cq_destroy(Cq, 0, true),
                                          "iwarp_cq_destroy returned error 0x%x \n", OP_DESTROY_CQ);
    if (status != KEL_SUCCESS) {
        return status;
    }
    FreeDma(Handle, Cq->cq_uk.cq_base);
    FreeDma(Handle, Cq->cq_uk.shadow_area);
    // The cleared record is what CheckPost and the completion calls look at, so a later use of
    // this CQ is refused instead of reading freed memory.
    std::memset(static_cast<void*>(Cq), 0, sizeof(*Cq));
    return KEL_SUCCESS;
}

// Allocates the QP's seven blocks, then initialises the record, writes the host context from
// Request and creates the QP in the engine. Pd must stay valid as long as the QP, which refers to
// it. The CQ named in Request must exist already.
KEL_STATUS _KelQorvInitializePeQueuePair(KEL_ADAPTER_HANDLE Handle, mirka_sc_pd* Pd, mirka_qp_context_request* Request,
                                         uint32_t QpId, mirka_sc_qp* Qp)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    mirka_sc_dev* dev = EngineOf(Handle);
    if (dev == nullptr) {
        return STATUS_QUEUE_MISSING;
    }
    if (Pd == nullptr || Request == nullptr || Qp == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint64_t shadowPa = 0, q2Pa = 0, contextPa = 0, sqPa = 0, rqPa = 0;
    QpBlocks blocks{};
    blocks.Shadow = Dma(Handle, SHADOW_BYTES, RING_ALIGNMENT, &shadowPa);
    blocks.Q2 = Dma(Handle, TEST_Q2_BYTES, RING_ALIGNMENT, &q2Pa);
    blocks.Context = Dma(Handle, TEST_QP_CONTEXT_BYTES, RING_ALIGNMENT, &contextPa);
    blocks.Sq = Dma(Handle, TEST_RING_BYTES, RING_ALIGNMENT, &sqPa);
    blocks.Rq = Dma(Handle, TEST_RING_BYTES, RING_ALIGNMENT, &rqPa);
    blocks.SqIds = Plain<uint64_t>(TEST_SQ_QUANTA);
    blocks.RqIds = Plain<uint64_t>(TEST_RQ_WQES);
    // All blocks are checked at once; FreeQpBlocks skips those that are null, so a partial set is
    // released by the same call.
    if (blocks.Shadow == nullptr || blocks.Q2 == nullptr || blocks.Context == nullptr || blocks.Sq == nullptr ||
        blocks.Rq == nullptr || blocks.SqIds == nullptr || blocks.RqIds == nullptr) {
        FreeQpBlocks(Handle, blocks);
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    mirka_qp_init_info info{};
    info.qp_uk_init_info.sq = static_cast<mirka_qp_quanta*>(blocks.Sq);
    info.qp_uk_init_info.rq = static_cast<mirka_qp_quanta*>(blocks.Rq);
    info.qp_uk_init_info.shadow_area = blocks.Shadow;
    info.qp_uk_init_info.sq_wrtrk_array = blocks.SqIds;
    info.qp_uk_init_info.rq_wrid_array = blocks.RqIds;
    info.qp_uk_init_info.qp_id = QpId;
    info.qp_uk_init_info.sq_size = TEST_QUEUE_SIZE;
    info.qp_uk_init_info.rq_size = TEST_QUEUE_SIZE;
    info.qp_uk_init_info.max_sq_frag_cnt = TEST_FRAGMENTS;
    info.qp_uk_init_info.max_rq_frag_cnt = TEST_FRAGMENTS;
    info.pd = Pd;
    info.host_ctx = blocks.Context;
    info.host_ctx_pa = contextPa;
    info.q2 = blocks.Q2;
    info.q2_pa = q2Pa;
    info.sq_pa = sqPa;
    info.rq_pa = rqPa;
    info.shadow_area_pa = shadowPa;
    KEL_STATUS status = KEL_STATUS_INITIALIZATION_FAILED;
    mirka_create_qp_info create{};
    create.cq_num_valid = 1;
    // The order counts: qp_setctx works on the record that qp_init filled, and the context has to
    // be written before the engine is told to create the QP from it. The chain stops at the first
    // failure, and the completion is waited for only when the create was posted.
    if (dev->iw_priv_qp_ops->qp_init(Qp, &info) == MIRKA_SUCCESS &&
        dev->iw_priv_qp_ops->qp_setctx(Qp, blocks.Context, Request) == MIRKA_SUCCESS &&
        dev->iw_priv_qp_ops->qp_create(Qp, &create, 0, true) == MIRKA_SUCCESS) {
        status = Wait(dev, OP_CREATE_QP);
    }
    if (status != KEL_SUCCESS) {
        FreeQpBlocks(Handle, blocks);
        // A half-initialised record would still name the blocks just freed. Clearing it makes
        // sq_base null, the mark by which _KelQorvFreeIwarpResources decides whether there is a QP
        // to destroy.
        std::memset(static_cast<void*>(Qp), 0, sizeof(*Qp));
    }
    return status;
}

// Serves resource sets and leftovers alike. On failure the record and its blocks are untouched,
// since the engine may still read the rings; the caller can then keep them with KeepQp.
KEL_STATUS _KelQorvDestroyPeQueuePair(KEL_ADAPTER_HANDLE Handle, mirka_sc_qp* Qp)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Qp == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    mirka_sc_dev* dev = EngineOf(Handle);
    if (dev == nullptr) {
        return STATUS_QUEUE_MISSING;
    }
    const KEL_STATUS status = PostAndWait(dev, dev->iw_priv_qp_ops->qp_destroy(Qp, 0, false, false, true),
                                          "iwarp_qp_destroy returned error 0x%x \n", OP_DESTROY_QP);
    if (status != KEL_SUCCESS) {
        return status;
    }
    // BlocksOf copies the pointers out of the record first, so the record can be cleared right
    // after the blocks are freed.
    FreeQpBlocks(Handle, BlocksOf(Qp));
    std::memset(static_cast<void*>(Qp), 0, sizeof(*Qp));
    return KEL_SUCCESS;
}

// ======================================================================== resource sets

namespace {

// Used when the request brings no TCP settings; addresses, ports and sequence numbers are filled
// in by BuildResources. All window fields equal the segment size of 1482 bytes, so by TCP's rules
// one full segment can be under way at a time.
void DefaultTcp(mirka_qp_tcp_settings* Tcp)
{
    Tcp->ipv4 = 1;
    Tcp->no_nagle = 1;
    Tcp->drop_ooo_seg = 1;
    Tcp->ttl = 255;
    Tcp->snd_mss = 1482;
    Tcp->snd_wnd = 1482;
    Tcp->rcv_wnd = 1482;
    Tcp->cwnd = 1482;
    Tcp->max_snd_window = 1482;
    Tcp->rtt_var = 50;
    Tcp->rexmit_thresh = 50;
}

// Used when the request brings no iWARP settings. Markers are switched on for sending and
// receiving together, so two QPs that both take these defaults agree with each other about the
// stream's format.
void DefaultIwarp(mirka_qp_iwarp_settings* Iwarp)
{
    Iwarp->ord_size = 4;
    Iwarp->wr_rdresp_en = 1;
    Iwarp->rd_enable = 1;
    Iwarp->snd_mark_en = 1;
    Iwarp->rcv_mark_en = 1;
    Iwarp->bind_en = 1;
    Iwarp->fast_reg_en = 1;
    Iwarp->priv_mode_en = 1;
    Iwarp->iwarp_mode = 1;
    Iwarp->rcv_no_mpa_crc = 1;
}

// Builds the set step by step and stops at the first failure without undoing the earlier steps. A
// field of Resources is filled in only once its step has worked, so the set records exactly what
// _KelQorvFreeIwarpResources has to remove.
KEL_STATUS BuildResources(KEL_ADAPTER_HANDLE Handle, const KEL_QORV_IWARP_REQUEST* Request,
                          KEL_QORV_IWARP_RESOURCES* Resources, mirka_qp_context_request* Context,
                          mirka_qp_tcp_settings* Tcp, mirka_qp_iwarp_settings* Iwarp)
{
    KEL_STATUS status = _KelQorvManagePeArpTable(Handle, Request->MacAddress, Request->ArpIndex);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_STEP, "Failed to initialize ARP Table entry\n");
        return status;
    }
    Resources->ArpIndex = Request->ArpIndex;
    std::memcpy(Resources->MacAddress, Request->MacAddress, sizeof(Resources->MacAddress));
    status = _KelQorvManagePeIpTable(Handle, Request->MacAddress, Request->LocalIpv4, 0, nullptr, 1,
                                     &Resources->TableIndex);
    if (status != KEL_SUCCESS) {
        // The failed call may have written an index before its second command failed. That entry
        // was already given back or handed to the port, so the set must not name it.
        Resources->TableIndex = 0;
        KelDebugPrint(MASK_STEP, "Failed to initialize IP Table entry\n");
        return status;
    }
    // A non-zero LocalIpv4 is the mark that an IP table entry exists, since TableIndex can rightly
    // be 0. The mark holds because the call above refuses an address of 0 here, where no
    // alternative one is passed.
    Resources->LocalIpv4 = Request->LocalIpv4;
    status = _KelQorvManageAcceleratedPortBitVectorTable(Handle, Request->LocalPort, 1);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_STEP, "Failed to initialize APBVT entry\n");
        return status;
    }
    Resources->LocalPort = Request->LocalPort;
    status = _KelQorvCreateProtectionDomain(Handle, Request->PdId, &Resources->Pd);
    if (status != KEL_SUCCESS) {
        std::memset(&Resources->Pd, 0, sizeof(Resources->Pd));
        KelDebugPrint(MASK_STEP, "Failed to initialize Protection Domain\n");
        return status;
    }
    status = _KelQorvInitializePeCompletionQueue(Handle, Request->CqId, &Resources->Cq);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_STEP, "Failed to initialize Completion Queue\n");
        return status;
    }
    // The engine pairs QPs by their TCP tuples: the far end is recorded before the context.
    Resources->RemoteIpv4 = Request->RemoteIpv4;
    Resources->RemotePort = Request->RemotePort;
    // The two QPs of a loopback test mirror each other. If one has local port 5000 and remote port
    // 5001, the other needs 5001 and 5000, with the IPv4 addresses swapped in the same way. The
    // address goes into the last of the address words, and the others keep what the settings held.
    Tcp->src_port = Resources->LocalPort;
    Tcp->dst_port = Resources->RemotePort;
    Tcp->dest_ip_addr[3] = Resources->RemoteIpv4;
    Tcp->local_ipaddr[3] = Resources->LocalIpv4;
    Tcp->arp_idx = Resources->ArpIndex;
    Tcp->tcp_state = 0;
    // Both ends start at sequence number 0, so what one end sends first is what the other expects
    // first, with no handshake to exchange numbers. These fields are set even in settings that
    // came from the caller.
    Tcp->snd_nxt = 0;
    Tcp->rcv_nxt = 0;
    Tcp->snd_max = 0;
    Tcp->snd_una = 0;
    Tcp->snd_wl1 = 0;
    Tcp->snd_wl2 = 0;
    Iwarp->pd_id = Resources->Pd.pd_id;
    // The completions name the QP's own record, which the poll checks.
    Context->qp_compl_ctx = reinterpret_cast<uint64_t>(&Resources->Qp.qp_uk);
    Context->tcp_info = Tcp;
    Context->iwarp_info = Iwarp;
    // Sends and receives complete on the same CQ, the one created above, so a single poll finds
    // both.
    Context->send_cq_num = Request->CqId;
    Context->rcv_cq_num = Request->CqId;
    Context->push_idx = 0;
    Context->push_mode_en = 0;
    Context->tcp_info_valid = 1;
    Context->iwarp_info_valid = 1;
    status = _KelQorvInitializePeQueuePair(Handle, &Resources->Pd, Context, Request->QpId, &Resources->Qp);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_STEP, "Failed to initialize Queue Pair\n");
    }
    return status;
}

}  // namespace

// Provides the settings that the request leaves out and then builds the set. After a failure the
// parts already built stay in Resources, and the caller removes them with
// _KelQorvFreeIwarpResources. For that, Resources has to be zeroed before this call: fields that
// were not reached keep what the caller left in them.
KEL_STATUS _KelQorvInitializeIwarpResources(KEL_ADAPTER_HANDLE Handle, const KEL_QORV_IWARP_REQUEST* Request,
                                            KEL_QORV_IWARP_RESOURCES* Resources)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Request == nullptr || Resources == nullptr || Request->MacAddress == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    auto* context = Plain<mirka_qp_context_request>();
    // Settings given by the caller are used in place, not copied. BuildResources writes the ports,
    // addresses, ARP index, sequence numbers and domain id into them, so two requests that share
    // one settings object each overwrite it.
    mirka_qp_tcp_settings* tcp = Request->TcpSettings;
    mirka_qp_iwarp_settings* iwarp = Request->IwarpSettings;
    mirka_qp_tcp_settings* ownTcp = tcp == nullptr ? Plain<mirka_qp_tcp_settings>() : nullptr;
    mirka_qp_iwarp_settings* ownIwarp = iwarp == nullptr ? Plain<mirka_qp_iwarp_settings>() : nullptr;
    KEL_STATUS status = KEL_STATUS_NOT_ENOUGH_SPACE;
    if (context != nullptr && (tcp != nullptr || ownTcp != nullptr) && (iwarp != nullptr || ownIwarp != nullptr)) {
        if (ownTcp != nullptr) {
            DefaultTcp(ownTcp);
            tcp = ownTcp;
        }
        if (ownIwarp != nullptr) {
            DefaultIwarp(ownIwarp);
            iwarp = ownIwarp;
        }
        status = BuildResources(Handle, Request, Resources, context, tcp, iwarp);
    }
    // The context request and the default settings are needed only while the set is built. The
    // caller's own settings are not freed, because ownTcp and ownIwarp are null in that case.
    FreePlain(context);
    FreePlain(ownTcp);
    FreePlain(ownIwarp);
    return status;
}

// Takes the set apart in the reverse order of its building: QP, CQ, port, IP entry, ARP entry.
// Each field is cleared as its step is done, whether the engine agreed or not, because a refused
// object now belongs to the port. The caller can reuse the set even after a failure result.
KEL_STATUS _KelQorvFreeIwarpResources(KEL_ADAPTER_HANDLE Handle, KEL_QORV_IWARP_RESOURCES* Resources)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Resources == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Resources->RemoteIpv4 = 0;
    Resources->RemotePort = 0;
    // Every step is tried; what the engine refuses to remove goes to the port with its
    // memory, for the engine's release to remove, and the first failure is the result.
    KEL_STATUS result = KEL_SUCCESS;
    auto failed = [&](KEL_STATUS Status, const char* Message) {
        KelDebugPrint(MASK_STEP, "%s", Message);
        result = result != KEL_SUCCESS ? result : Status;
    };
    bool qpKept = false;
    if (Resources->Qp.qp_uk.sq_base != nullptr) {
        if (const KEL_STATUS status = _KelQorvDestroyPeQueuePair(Handle, &Resources->Qp); status != KEL_SUCCESS) {
            // Pd is copied into the leftover here, so the set with its protection domain can go
            // away while the engine still holds the QP.
            KeepQp(Handle, &Resources->Qp, Resources->Pd);
            qpKept = true;
            failed(status, "Failed to free Queue Pair\n");
        }
    }
    if (Resources->Cq.cq_uk.cq_base != nullptr) {
        // A CQ that a kept QP still names stays with it.
        const KEL_STATUS status = qpKept ? STATUS_QUEUE_DISABLE_FAILED
                                         : _KelQorvDestroyPeCompletionQueue(Handle, &Resources->Cq);
        if (status != KEL_SUCCESS) {
            KeepCq(Handle, &Resources->Cq);
            // With a kept QP the result already holds the QP's failure, and the CQ was never
            // tried. It is kept without a second message; the release destroys the QP first and
            // then this CQ.
            if (!qpKept) {
                failed(status, "Failed to free Queue Pair\n");
            }
        }
    }
    if (Resources->LocalPort != 0) {
        if (const KEL_STATUS status = _KelQorvManageAcceleratedPortBitVectorTable(Handle, Resources->LocalPort, 0);
            status != KEL_SUCCESS) {
            KeepEntry(Handle, KEL_QORV_PE_LEFTOVER_APBVT, Resources->LocalPort);
            failed(status, "Failed to delete APBVT entry\n");
        }
        Resources->LocalPort = 0;
    }
    // Tests the address and not the index, since index 0 is a valid entry. The delete looks only
    // at the index; the MAC address passed along is not used by operation 2.
    if (Resources->LocalIpv4 != 0) {
        if (const KEL_STATUS status =
                _KelQorvManagePeIpTable(Handle, Resources->MacAddress, 0, 0, nullptr, 2, &Resources->TableIndex);
            status != KEL_SUCCESS) {
            KeepEntry(Handle, KEL_QORV_PE_LEFTOVER_IP, Resources->TableIndex);
            failed(status, "Failed to delete IP Table entry\n");
        }
        Resources->LocalIpv4 = 0;
        Resources->TableIndex = 0;
    }
    if (const KEL_STATUS status = _KelQorvManagePeArpTable(Handle, nullptr, Resources->ArpIndex); status != KEL_SUCCESS) {
        KeepEntry(Handle, KEL_QORV_PE_LEFTOVER_ARP, Resources->ArpIndex);
        failed(status, "Failed to delete ARP Table entry\n");
    }
    std::memset(Resources->MacAddress, 0, sizeof(Resources->MacAddress));
    Resources->ArpIndex = 0;
    return result;
}

// ======================================================================== memory regions

KEL_STATUS _KelQorvRegisterPeSteeringTag(KEL_ADAPTER_HANDLE Handle, mirka_sc_pd* Pd, uint32_t StagIndex,
                                         uint64_t Length, uint16_t AccessRights, KEL_QORV_PE_MEMORY_REGION* Region)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Pd == nullptr || Region == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    mirka_sc_dev* dev = EngineOf(Handle);
    if (dev == nullptr) {
        return STATUS_QUEUE_MISSING;
    }
    // The DMA allocator and Region->Length take 32 bits, so a longer request would be cut short by
    // the casts below. 4294967295 bytes is the largest length let through here; 0 is refused with
    // the same status.
    if (Length == 0 || Length > UINT32_MAX) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    mirka_allocate_stag_info stag{};
    stag.total_len = Length;
    stag.stag_idx = StagIndex;
    stag.pd_id = Pd->pd_id;
    stag.remote_access = 1;
    stag.use_pf_rid = 1;
    KEL_STATUS status = PostAndWait(dev, dev->mr_ops->alloc_stag(dev, &stag, 0, true),
                                    "alloc_stag returned error 0x%x \n", OP_ALLOC_STAG);
    if (status != KEL_SUCCESS) {
        return status;
    }
    // The allocated STag goes back to the engine when the registration fails; one the
    // engine keeps stays with the port, so its index is not handed out again.
    auto giveBack = [&]() {
        if (DeallocateStag(dev, StagIndex, Pd->pd_id) != KEL_SUCCESS) {
            KeepStag(Handle, StagIndex, *Pd, nullptr);
        }
    };
    uint64_t physical = 0;
    // Taken straight from the allocator and not through Dma, so the buffer isn't cleared and has
    // no alignment beyond 1 byte. A test must fill it before comparing what arrives.
    void* buffer = _KelAllocateDeviceDmaMemory(Handle, static_cast<uint32_t>(Length), 1, &physical, __FILE__, __LINE__);
    if (buffer == nullptr) {
        giveBack();
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    mirka_reg_ns_stag_info reg{};
    reg.reg_addr_pa = physical;
    // The virtual address given to the engine is the host pointer itself, while reg_addr_pa tells
    // where the memory really lies.
    reg.va = reinterpret_cast<uint64_t>(buffer);
    reg.total_len = Length;
    reg.page_size = 4096;
    reg.stag_idx = StagIndex;
    reg.access_rights = AccessRights;
    reg.pd_id = Pd->pd_id;
    reg.use_pf_rid = 1;
    status = PostAndWait(dev, dev->mr_ops->mr_reg_non_shared(dev, &reg, 0, true),
                         "mr_reg_non_shared returned error 0x%x \n", OP_REG_MR);
    if (status != KEL_SUCCESS) {
        // The registration did not take: the engine does not map the buffer.
        _KelFreeDeviceDmaMemory(Handle, buffer, __FILE__, __LINE__);
        giveBack();
        return status;
    }
    Region->Buffer = buffer;
    Region->PhysicalAddress = physical;
    Region->Length = static_cast<uint32_t>(Length);
    Region->Pd = Pd;
    Region->StagIndex = StagIndex;
    Region->AccessRights = AccessRights;
    Region->AddressType = 0;
    return KEL_SUCCESS;
}

// Freeing a region that is already cleared does nothing: Pd is null, so no command is sent, and
// the null Buffer is skipped. The record is cleared in every case, also when the port took the
// STag and the buffer over.
KEL_STATUS _KelQorvFreePeSteeringTag(KEL_ADAPTER_HANDLE Handle, KEL_QORV_PE_MEMORY_REGION* Region)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Region == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    mirka_sc_dev* dev = EngineOf(Handle);
    bool stale = false;
    // Without a control QP no command can be posted, so the tag isn't deallocated and the buffer
    // is simply freed below. A region without a protection domain was never registered or is
    // already freed.
    if (dev != nullptr && Region->Pd != nullptr) {
        stale = DeallocateStag(dev, Region->StagIndex, Region->Pd->pd_id) != KEL_SUCCESS;
    }
    if (stale) {
        // The engine may still map the buffer through the STag: the port keeps both, and the
        // engine's release deallocates the STag before the buffer goes. The release of the
        // region itself does not fail.
        KeepStag(Handle, Region->StagIndex, *Region->Pd, Region);
    } else {
        FreeDma(Handle, Region->Buffer);
    }
    std::memset(Region, 0, sizeof(*Region));
    return KEL_SUCCESS;
}

// ======================================================================== work requests

namespace {

// The checks shared by both kinds of post. The domains are compared by id and not by address, so a
// region registered through another record of the same domain is accepted. A mismatch is caught
// here, before a work request reaches the queue.
KEL_STATUS CheckPost(const KEL_QORV_PE_MEMORY_REGION* Region, const KEL_QORV_IWARP_RESOURCES* Resources)
{
    if (Region == nullptr || Resources == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Resources->Qp.qp_uk.sq_base == nullptr || Resources->Cq.cq_uk.cq_base == nullptr || Region->Pd == nullptr) {
        return STATUS_FEATURE_NOT_ENABLED;
    }
    return Region->Pd->pd_id == Resources->Pd.pd_id ? KEL_SUCCESS : STATUS_PD_MISMATCH;
}

}  // namespace

// Sends the whole region as one signalled message, so a completion carrying WorkRequestId follows
// on the set's CQ. KEL_SUCCESS means only that the request was queued;
// _KelQorvWaitForWorkQueueCompletion tells how it ended. The receiving side should have posted its
// buffer before.
KEL_STATUS _KelQorvPostWorkRequestToIwarpSendQueue(KEL_QORV_PE_MEMORY_REGION* Region,
                                                   KEL_QORV_IWARP_RESOURCES* Resources, uint64_t WorkRequestId)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    const KEL_STATUS status = CheckPost(Region, Resources);
    if (status != KEL_SUCCESS) {
        return status;
    }
    auto* sge = Plain<mirka_uk_sge>();
    if (sge == nullptr) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    // One entry describes the message: its length and the STag under which the buffer was
    // registered. The other fields stay zero from Plain. The entry is needed only during the post
    // call and is freed right after it.
    sge->len = Region->Length;
    sge->stag = Region->StagIndex;
    mirka_uk_send_request request{};
    request.wr_id = WorkRequestId;
    request.op_type = MIRKA_OP_SEND;
    request.signaled = 1;
    request.op.send.sg_list = sge;
    request.op.send.num_sges = 1;
    mirka_uk_qp* qp = &Resources->Qp.qp_uk;
    const mirka_status posted = qp->ops.iw_send(qp, &request, 0, true);
    FreePlain(sge);
    return posted == MIRKA_SUCCESS ? KEL_SUCCESS : KEL_STATUS_INITIALIZATION_FAILED;
}

// Offers the whole region as one receive buffer, so a message may be as long as Region->Length.
// Unlike the send, there is no signalled flag to set. The buffer's content is valid only after the
// matching completion was polled.
KEL_STATUS _KelQorvPostWorkRequestToIwarpReceiveQueue(KEL_QORV_PE_MEMORY_REGION* Region,
                                                      KEL_QORV_IWARP_RESOURCES* Resources, uint64_t WorkRequestId)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    const KEL_STATUS status = CheckPost(Region, Resources);
    if (status != KEL_SUCCESS) {
        return status;
    }
    auto* sge = Plain<mirka_uk_sge>();
    if (sge == nullptr) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    sge->len = Region->Length;
    sge->stag = Region->StagIndex;
    mirka_uk_recv_request request{WorkRequestId, sge, 1};
    mirka_uk_qp* qp = &Resources->Qp.qp_uk;
    const mirka_status posted = qp->ops.iw_post_receive(qp, &request);
    FreePlain(sge);
    return posted == MIRKA_SUCCESS ? KEL_SUCCESS : KEL_STATUS_INITIALIZATION_FAILED;
}

namespace {

mirka_status Poll(KEL_QORV_IWARP_RESOURCES* Resources, mirka_uk_completion* Completion)
{
    mirka_uk_cq* cq = &Resources->Cq.cq_uk;
    return cq->ops.iw_cq_poll_completion(cq, Completion, true);
}

}  // namespace

// Polls once. An empty queue is an error here like any other and gives
// KEL_STATUS_INITIALIZATION_FAILED, so a caller that has to wait for the completion uses
// _KelQorvWaitForWorkQueueCompletion instead.
KEL_STATUS _KelQorvGetWorkQueueCompletion(KEL_QORV_IWARP_RESOURCES* Resources, mirka_uk_completion* Completion)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Resources == nullptr || Completion == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Resources->Cq.cq_uk.cq_base == nullptr) {
        return STATUS_FEATURE_NOT_ENABLED;
    }
    const mirka_status status = Poll(Resources, Completion);
    if (status != MIRKA_SUCCESS) {
        KelDebugPrint(MASK_PE, "iw_cq_poll_completion returned error 0x%x \n", static_cast<unsigned>(status));
        return KEL_STATUS_INITIALIZATION_FAILED;
    }
    return KEL_SUCCESS;
}

// Polls up to Tries times with a pause of COMPLETION_STEP_US between two polls. The pause comes
// before each poll but the first, so Tries 1 polls without waiting and Tries 100 waits 99 times 10
// microseconds, 990 in all, plus the time of the polls themselves.
KEL_STATUS _KelQorvWaitForWorkQueueCompletion(KEL_QORV_IWARP_RESOURCES* Resources, mirka_uk_completion* Completion,
                                              uint32_t Tries)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Resources == nullptr || Completion == nullptr || Tries == 0) {
        return KEL_INVALID_PARAMETER;
    }
    if (Resources->Cq.cq_uk.cq_base == nullptr) {
        return STATUS_FEATURE_NOT_ENABLED;
    }
    mirka_status status = MIRKA_ERR_QUEUE_EMPTY;
    for (uint32_t attempt = 0; attempt < Tries; attempt++) {
        if (attempt != 0) {
            KelDelayMicroseconds(COMPLETION_STEP_US);
        }
        status = Poll(Resources, Completion);
        // Only an empty queue is worth another try. A completion ends the loop with success, and
        // any other error ends it at once, since polling again would hide the error behind a later
        // result.
        if (status != MIRKA_ERR_QUEUE_EMPTY) {
            break;
        }
    }
    // Reached with MIRKA_ERR_QUEUE_EMPTY when the tries ran out, or with the error that ended the
    // loop. Both give the same return status; only the printed code tells them apart.
    if (status != MIRKA_SUCCESS) {
        KelDebugPrint(MASK_PE, "iw_cq_poll_completion returned error 0x%x \n", static_cast<unsigned>(status));
        return KEL_STATUS_INITIALIZATION_FAILED;
    }
    return KEL_SUCCESS;
}
