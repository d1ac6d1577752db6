// Module 7's filter-rule routines for library callers: MAC, MAC and VLAN, VLAN, and
// ethertype-and-MAC rules described by a caller's record, added or removed in one batch
// per kind through the switch layer, with each rule's ID and status given back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/src/device_i.h"

// Kinds of rule a descriptor asks for.
constexpr uint32_t UVO_FILTER_MAC = 0;
constexpr uint32_t UVO_FILTER_MAC_VLAN = 1;
constexpr uint32_t UVO_FILTER_VLAN = 2;
constexpr uint32_t UVO_FILTER_ETHERTYPE_MAC = 3;

struct UVO_FILTER_DESCRIPTOR {
    uint32_t Kind;
    // MAC (kinds 0, 1) then the VLAN (kind 1); the VLAN (kind 2); the ethertype then the
    // MAC (kind 3).
    uint8_t Data[8];
    uint32_t VsiHandle;  // taken as 16 bits
    uint32_t Action;     // forward to VSI, VSI list, queue, queue group; drop
    uint32_t Direction;  // Rx / Tx flags, below 0x10000
    uint32_t Target;     // VSI or list (10 bits), queue or first queue of a group (11 bits)
    uint16_t RuleId;     // given back
    uint32_t Status;     // given back: the switch layer's status of this rule
};
static_assert(sizeof(UVO_FILTER_DESCRIPTOR) == 36);
static_assert(offsetof(UVO_FILTER_DESCRIPTOR, Target) == 24);
static_assert(offsetof(UVO_FILTER_DESCRIPTOR, RuleId) == 28);
static_assert(offsetof(UVO_FILTER_DESCRIPTOR, Status) == 32);

struct uvo_filt_info;

// The switch rule a descriptor stands for: 0, or 1 for a kind, action, target or direction
// the switch cannot take.
uint32_t _KelUvoBuildFilterRule(const UVO_FILTER_DESCRIPTOR* Descriptor, uvo_filt_info* Rule);
KEL_STATUS _KelUvoAddFilterRule(KEL_ADAPTER_HANDLE Handle, UVO_FILTER_DESCRIPTOR* Descriptor);
KEL_STATUS _KelUvoAddFilterRules(KEL_ADAPTER_HANDLE Handle, UVO_FILTER_DESCRIPTOR* Descriptors, uint32_t Count);
KEL_STATUS _KelUvoRemoveFilterRule(KEL_ADAPTER_HANDLE Handle, UVO_FILTER_DESCRIPTOR* Descriptor);
KEL_STATUS _KelUvoRemoveFilterRules(KEL_ADAPTER_HANDLE Handle, UVO_FILTER_DESCRIPTOR* Descriptors, uint32_t Count);
KEL_STATUS _KelUvoUpdateFilterRules(KEL_ADAPTER_HANDLE Handle, UVO_FILTER_DESCRIPTOR* Descriptors, uint32_t Count,
                                    bool Add);
