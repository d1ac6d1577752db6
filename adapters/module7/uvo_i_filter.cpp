// Module 7's filter-rule routines: each caller's descriptor becomes one basic switch rule,
// gathered into one list per kind and added or removed through the switch layer; the rule
// ID and status of each go back into its descriptor.
#include "adapters/module7/uvo_i_filter.h"

#include <array>
#include <cstring>

#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_switch.h"

namespace {

constexpr uint32_t KINDS = 4;
constexpr uint32_t VSI_TARGET_LIMIT = 1024;    // 10 bits
constexpr uint32_t QUEUE_TARGET_LIMIT = 2048;  // 11 bits
constexpr uint32_t DIRECTION_LIMIT = 0x10000;

using Batch = int (*)(uvo_hw*, uvo_list_head*);

// By kind: the rule's lookup, and the batches that add and remove such rules.
struct KindRow {
    uint32_t Lookup;
    Batch Add;
    Batch Remove;
};
constexpr std::array<KindRow, KINDS> KIND_ROWS = {{
    {UVO_SW_LKUP_MAC, uvo_add_mac_rules, uvo_remove_mac_rules},
    {UVO_SW_LKUP_MAC_VLAN, uvo_add_mac_vlan_rules, uvo_remove_mac_vlan_rules},
    {UVO_SW_LKUP_VLAN, uvo_add_vlan_rules, uvo_remove_vlan_rules},
    {UVO_SW_LKUP_ETHERTYPE_MAC, uvo_add_ethertype_rules, uvo_remove_ethertype_rules},
}};

// The rule elements of one call, in one block, given back however the call ends.
class RuleBlock {
public:
    RuleBlock(uvo_hw* Hw, uint32_t Count)
        : Hw_(Hw), Elements_(static_cast<uvo_filt_list_elem*>(uvo_calloc(Hw, Count, sizeof(uvo_filt_list_elem))))
    {
    }
    ~RuleBlock() { uvo_free(Hw_, Elements_); }
    RuleBlock(const RuleBlock&) = delete;
    RuleBlock& operator=(const RuleBlock&) = delete;
    uvo_filt_list_elem* Elements() const { return Elements_; }

private:
    uvo_hw* Hw_;
    uvo_filt_list_elem* Elements_;
};

}  // namespace

// 0 for a rule the switch layer can take, 1 for a descriptor it cannot.
uint32_t _KelUvoBuildFilterRule(const UVO_FILTER_DESCRIPTOR* Descriptor, uvo_filt_info* Rule)
{
    if (Descriptor->Kind >= KINDS || Descriptor->Action > UVO_DROP_PACKET ||
        Descriptor->Direction >= DIRECTION_LIMIT) {
        return 1;
    }
    const uint32_t limit = Descriptor->Action <= UVO_FWD_TO_VSI_LIST ? VSI_TARGET_LIMIT
                           : Descriptor->Action <= UVO_FWD_TO_QGRP   ? QUEUE_TARGET_LIMIT
                                                                     : UINT32_MAX;
    if (Descriptor->Action != UVO_DROP_PACKET && Descriptor->Target >= limit) {
        return 1;
    }
    *Rule = {};
    Rule->lookup_type = KIND_ROWS[Descriptor->Kind].Lookup;
    std::memcpy(Rule->l_data, Descriptor->Data, sizeof(Rule->l_data));
    Rule->filt_act = Descriptor->Action;
    Rule->fw_act_flag = static_cast<uint16_t>(Descriptor->Direction);
    Rule->src_kind = UVO_SRC_ID_VSI;
    Rule->vsi_handle = static_cast<uint16_t>(Descriptor->VsiHandle);
    Rule->target = static_cast<uint16_t>(Descriptor->Target);
    return 0;
}

KEL_STATUS _KelUvoUpdateFilterRules(KEL_ADAPTER_HANDLE Handle, UVO_FILTER_DESCRIPTOR* Descriptors, uint32_t Count,
                                    bool Add)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Descriptors == nullptr || Count == 0) {
        return KEL_INVALID_PARAMETER;
    }
    uvo_hw* hw = &context->hw;
    RuleBlock block(hw, Count);
    uvo_filt_list_elem* elements = block.Elements();
    if (elements == nullptr) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    std::array<uvo_list_head, KINDS> lists{};
    for (uvo_list_head& list : lists) {
        uvo_list_init_head(&list);
    }
    for (uint32_t i = 0; i < Count; i++) {
        if (_KelUvoBuildFilterRule(&Descriptors[i], &elements[i].filt_info) != 0) {
            return KEL_INVALID_PARAMETER;
        }
        uvo_list_add_tail(&elements[i].list_entry, &lists[Descriptors[i].Kind]);
    }
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t kind = 0; kind < KINDS && status == KEL_SUCCESS; kind++) {
        if (uvo_list_empty(&lists[kind])) {
            continue;
        }
        const Batch batch = Add ? KIND_ROWS[kind].Add : KIND_ROWS[kind].Remove;
        if (batch(hw, &lists[kind]) != UVO_SUCCESS) {
            status = KEL_STATUS_UVO_AQ_FAILED;
        }
    }
    for (uint32_t i = 0; i < Count; i++) {
        Descriptors[i].RuleId = elements[i].filt_info.filt_rule_id;
        Descriptors[i].Status = static_cast<uint32_t>(elements[i].status);
    }
    return status;
}

KEL_STATUS _KelUvoAddFilterRules(KEL_ADAPTER_HANDLE Handle, UVO_FILTER_DESCRIPTOR* Descriptors, uint32_t Count)
{
    return _KelUvoUpdateFilterRules(Handle, Descriptors, Count, true);
}

KEL_STATUS _KelUvoRemoveFilterRules(KEL_ADAPTER_HANDLE Handle, UVO_FILTER_DESCRIPTOR* Descriptors, uint32_t Count)
{
    return _KelUvoUpdateFilterRules(Handle, Descriptors, Count, false);
}

KEL_STATUS _KelUvoAddFilterRule(KEL_ADAPTER_HANDLE Handle, UVO_FILTER_DESCRIPTOR* Descriptor)
{
    return _KelUvoUpdateFilterRules(Handle, Descriptor, 1, true);
}

KEL_STATUS _KelUvoRemoveFilterRule(KEL_ADAPTER_HANDLE Handle, UVO_FILTER_DESCRIPTOR* Descriptor)
{
    return _KelUvoUpdateFilterRules(Handle, Descriptor, 1, false);
}
