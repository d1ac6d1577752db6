// The module-5 side of the RDMA loopback tests: the protocol engine of a port started and
// stopped, and the iWARP resources (ARP, MAC/IP, APBVT entries, PD, CQ, QP), memory
// regions and work requests of a test built on it.
#pragma once

#include <cstdint>

#include "adapters/module5/mirka_type.h"
#include "kel/src/keltypes.h"

// One queue's connection as a test asks for it.
struct KEL_QORV_IWARP_REQUEST {
    const uint8_t* MacAddress;  // 6 bytes
    uint16_t ArpIndex;
    uint32_t LocalIpv4;
    uint32_t RemoteIpv4;
    uint16_t LocalPort;
    uint16_t RemotePort;
    uint16_t PdId;
    uint32_t QpId;
    uint32_t CqId;
    mirka_qp_tcp_settings* TcpSettings;      // null: the defaults
    mirka_qp_iwarp_settings* IwarpSettings;  // null: the defaults
};

// What a queue's set-up made; each field tells whether its step is in place.
struct KEL_QORV_IWARP_RESOURCES {
    uint8_t MacAddress[6];
    uint32_t LocalIpv4;  // non-zero while the IP table entry exists
    uint32_t RemoteIpv4;
    uint16_t LocalPort;  // non-zero while the APBVT entry exists
    uint16_t RemotePort;
    uint16_t ArpIndex;
    uint8_t TableIndex;
    mirka_sc_pd Pd;
    mirka_sc_qp Qp;  // exists while its SQ ring address is not null
    mirka_sc_cq Cq;  // exists while its CQE ring address is not null
};

// One registered buffer.
struct KEL_QORV_PE_MEMORY_REGION {
    void* Buffer;
    uint64_t PhysicalAddress;
    uint32_t Length;
    mirka_sc_pd* Pd;
    uint32_t StagIndex;
    uint16_t AccessRights;
    uint32_t AddressType;
};

// An engine object whose destroy the engine refused. The engine may still reach its
// memory, so the port keeps the object and its memory, and the engine's release destroys
// it before anything it depends on.
enum KEL_QORV_PE_LEFTOVER_KIND : uint8_t {
    KEL_QORV_PE_LEFTOVER_QP,
    KEL_QORV_PE_LEFTOVER_CQ,
    KEL_QORV_PE_LEFTOVER_STAG,
    KEL_QORV_PE_LEFTOVER_APBVT,
    KEL_QORV_PE_LEFTOVER_IP,
    KEL_QORV_PE_LEFTOVER_ARP,
    KEL_QORV_PE_LEFTOVER_KINDS
};
struct KEL_QORV_PE_LEFTOVER {
    KEL_QORV_PE_LEFTOVER* Next;
    uint8_t Kind;
    uint32_t Index;  // the APBVT port, IP table index or ARP index
    mirka_sc_pd Pd;  // the QP's or region's PD, copied: the caller's record goes away
    mirka_sc_qp Qp;
    mirka_sc_cq Cq;
    KEL_QORV_PE_MEMORY_REGION Region;
};

// ---- the engine ----
// Whether the port's engine still holds anything a bring-up made: its device buffers, an
// object, or a leftover of a failed release.
bool _KelQorvProtocolEngineInUse(KEL_ADAPTER_HANDLE Handle);
bool _KelQorvIsProtocolEngineEnabled(KEL_ADAPTER_HANDLE Handle, uint8_t IsPf);
KEL_STATUS _KelQorvInitializeProtocolEngine(KEL_ADAPTER_HANDLE Handle, uint16_t Vsi, uint8_t IsPf);
KEL_STATUS _KelQorvReleaseProtocolEngine(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelQorvInitializeProtocolEngineSharedCodeDevice(KEL_ADAPTER_HANDLE Handle, uint8_t IsPf);
KEL_STATUS _KelQorvFreeProtocolEngineSharedCodeDevice(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelQorvEnableProtocolEngineForVsi(KEL_ADAPTER_HANDLE Handle, uint16_t Vsi, uint8_t Rdma, uint8_t Uda);
KEL_STATUS _KelQorvEnableVsiLoopback(KEL_ADAPTER_HANDLE Handle, uint16_t Vsi, uint8_t Enable);
KEL_STATUS _KelQorvInitializePeControlQueuePair(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelQorvAllocateHmcForProtocolEngine(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelQorvFreeHmcForProtocolEngine(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelQorvInitializePeControlCompletionQueue(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelQorvInitializePeControlCompletionEventQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Count);
KEL_STATUS _KelQorvInitializePeAsynchronousEventQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Count);
KEL_STATUS _KelQorvDestroyPeAsynchronousEventQueue(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelQorvDestroyPeControlCompletionEventQueue(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelQorvDestroyPeControlCompletionQueuePair(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelQorvDestroyPeControlQueuePair(KEL_ADAPTER_HANDLE Handle);

// ---- test resources and work requests ----
KEL_STATUS _KelQorvManagePeArpTable(KEL_ADAPTER_HANDLE Handle, const uint8_t* MacAddress, uint32_t ArpIndex);
KEL_STATUS _KelQorvAllocatePeIpTableEntry(KEL_ADAPTER_HANDLE Handle, uint8_t* Index);
KEL_STATUS _KelQorvManagePeIpTable(KEL_ADAPTER_HANDLE Handle, const uint8_t* MacAddress, uint32_t Ipv4,
                                   uint64_t Alternative, const uint64_t* AlternativeHigh, uint32_t Operation,
                                   uint8_t* Index);
KEL_STATUS _KelQorvManageAcceleratedPortBitVectorTable(KEL_ADAPTER_HANDLE Handle, uint16_t Port, uint8_t Add);
KEL_STATUS _KelQorvCreateProtectionDomain(KEL_ADAPTER_HANDLE Handle, uint16_t PdId, mirka_sc_pd* Pd);
KEL_STATUS _KelQorvInitializePeCompletionQueue(KEL_ADAPTER_HANDLE Handle, uint32_t CqId, mirka_sc_cq* Cq);
KEL_STATUS _KelQorvDestroyPeCompletionQueue(KEL_ADAPTER_HANDLE Handle, mirka_sc_cq* Cq);
KEL_STATUS _KelQorvInitializePeQueuePair(KEL_ADAPTER_HANDLE Handle, mirka_sc_pd* Pd, mirka_qp_context_request* Request,
                                         uint32_t QpId, mirka_sc_qp* Qp);
KEL_STATUS _KelQorvDestroyPeQueuePair(KEL_ADAPTER_HANDLE Handle, mirka_sc_qp* Qp);
KEL_STATUS _KelQorvInitializeIwarpResources(KEL_ADAPTER_HANDLE Handle, const KEL_QORV_IWARP_REQUEST* Request,
                                            KEL_QORV_IWARP_RESOURCES* Resources);
KEL_STATUS _KelQorvFreeIwarpResources(KEL_ADAPTER_HANDLE Handle, KEL_QORV_IWARP_RESOURCES* Resources);
KEL_STATUS _KelQorvRegisterPeSteeringTag(KEL_ADAPTER_HANDLE Handle, mirka_sc_pd* Pd, uint32_t StagIndex,
                                         uint64_t Length, uint16_t AccessRights, KEL_QORV_PE_MEMORY_REGION* Region);
KEL_STATUS _KelQorvFreePeSteeringTag(KEL_ADAPTER_HANDLE Handle, KEL_QORV_PE_MEMORY_REGION* Region);
KEL_STATUS _KelQorvPostWorkRequestToIwarpSendQueue(KEL_QORV_PE_MEMORY_REGION* Region,
                                                   KEL_QORV_IWARP_RESOURCES* Resources, uint64_t WorkRequestId);
KEL_STATUS _KelQorvPostWorkRequestToIwarpReceiveQueue(KEL_QORV_PE_MEMORY_REGION* Region,
                                                      KEL_QORV_IWARP_RESOURCES* Resources, uint64_t WorkRequestId);
KEL_STATUS _KelQorvGetWorkQueueCompletion(KEL_QORV_IWARP_RESOURCES* Resources, mirka_uk_completion* Completion);
// Reads one completion, polling again 10 µs apart while the CQ is still empty, up to Tries
// polls; only the last failure is printed.
KEL_STATUS _KelQorvWaitForWorkQueueCompletion(KEL_QORV_IWARP_RESOURCES* Resources, mirka_uk_completion* Completion,
                                              uint32_t Tries);
