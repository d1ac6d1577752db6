// VSI groups and profile assignment: a VSI given a profile or losing one joins the group
// whose characteristic list matches its new list, changes its own group when alone in it,
// or gets a new one; the TCAM entries and VSI map changes go to the device in one update.
#include <cstring>

#include "adapters/module7/uvo_flex_pipe.h"

namespace {

// Steps back from the embedded link to the entry that holds it. The link must belong to an entry:
// applied to a list head, the result would point at no entry.
uvo_vsig_prof* ProfOf(uvo_list_head* link)
{
    return reinterpret_cast<uvo_vsig_prof*>(reinterpret_cast<uint8_t*>(link) - offsetof(uvo_vsig_prof, list));
}

// Index 0 stands for "no group" throughout, so callers test the index and not the full id, which
// may carry PF bits.
uint16_t Index(uint16_t vsig) { return vsig & UVO_VSIG_IDX_M; }

// The shift binds tighter than the OR, so this is idx | (pf_id << UVO_VSIG_PF_SHIFT).
uint16_t FullId(uvo_hw* hw, uint16_t idx) { return static_cast<uint16_t>(idx | hw->pf_id << UVO_VSIG_PF_SHIFT); }

// A change list of the operation that frees itself.
struct Changes {
    uvo_hw* hw;
    uvo_list_head head{};
    explicit Changes(uvo_hw* h) : hw(h) { uvo_list_init_head(&head); }
    // Runs on every return path, which is why the operations below can return early without
    // freeing their records.
    ~Changes() { uvo_free_change_list(hw, &head); }
    // A copy would share the same records and free them a second time.
    Changes(const Changes&) = delete;
    Changes& operator=(const Changes&) = delete;
};

// Frees every entry of a caller's characteristic list.
void FreeProfiles(uvo_hw* hw, uvo_list_head* list)
{
    // The head is read again on each pass and the entry is unlinked before it is freed, so no link
    // of a freed entry is followed. Only memory is released here; TCAM entries are the business of
    // FreeItems.
    while (list->next != list) {
        uvo_vsig_prof* p = ProfOf(list->next);
        uvo_list_del(&p->list);
        uvo_free(hw, p);
    }
}

// A caller's characteristic list that frees itself.
struct ProfList {
    uvo_hw* hw;
    uvo_list_head head{};
    explicit ProfList(uvo_hw* h) : hw(h) { uvo_list_init_head(&head); }
    ~ProfList() { FreeProfiles(hw, &head); }
    ProfList(const ProfList&) = delete;
    ProfList& operator=(const ProfList&) = delete;
};

uvo_list_head& ListOf(uvo_hw* hw, uint8_t blk, uint16_t vsig) { return hw->pipe.blk[blk].vsig_tbl[Index(vsig)].prop_lst; }

// A null next pointer, as in a zeroed head that was never initialized, counts as an empty list.
size_t Length(uvo_list_head& list)
{
    size_t n = 0;
    for (uvo_list_head* link = list.next; link != nullptr && link != &list; link = link->next) {
        n++;
    }
    return n;
}

uvo_vsig_prof* FindProf(uvo_list_head& list, uint64_t hdl)
{
    for (uvo_list_head* link = list.next; link != nullptr && link != &list; link = link->next) {
        if (ProfOf(link)->profile_cookie == hdl) {
            return ProfOf(link);
        }
    }
    return nullptr;
}

// True when the group's member chain starts with this very VSI's record and ends there.
bool OnlyMember(uvo_hw* hw, uint8_t blk, uint16_t vsig, uint16_t vsi)
{
    const uvo_vsig_entry& group = hw->pipe.blk[blk].vsig_tbl[Index(vsig)];
    return group.first_vsi == &hw->pipe.blk[blk].vsis[vsi] && group.first_vsi->next_vsi == nullptr;
}

// Records go to the tail, so the list keeps the order in which the changes were made. The caller's
// change list owns them from then on.
int QueueVsiChange(uvo_hw* hw, uvo_list_head* chg, uint32_t type, uint16_t vsi, uint16_t vsig, uint16_t orig)
{
    auto* c = static_cast<uvo_chs_chg*>(uvo_calloc(hw, 1, sizeof(uvo_chs_chg)));
    if (c == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    c->type = type;
    c->vsi = vsi;
    c->vsig = vsig;
    c->orig_vsig = orig;
    uvo_list_add_tail(&c->list_entry, chg);
    return UVO_SUCCESS;
}

int uvo_queue_vsi_move(uvo_hw* hw, uint8_t blk, uint16_t vsi, uint16_t vsig, uvo_list_head* chg)
{
    // The old group is read before the move, because the change record has to name both where the
    // VSI was and where it went.
    uint16_t orig = 0;
    int status = uvo_get_vsig_of_vsi(hw, blk, vsi, &orig);
    if (status == UVO_SUCCESS) {
        status = uvo_move_vsi_to_vsig(hw, blk, vsi, vsig);
    }
    return status == UVO_SUCCESS ? QueueVsiChange(hw, chg, UVO_VSI_MOVE, vsi, vsig, orig) : status;
}

int FreeItems(uvo_hw* hw, uint8_t blk, uvo_vsig_prof* p)
{
    // Items not in use hold no TCAM entry and are skipped. Clearing in_use right after each
    // release keeps a repeated call from releasing the same index twice.
    for (uint8_t i = 0; i < p->tcam_count; i++) {
        if (p->tcam[i].in_use && uvo_free_tcam_entry(hw, blk, p->tcam[i].tcam_idx) != UVO_SUCCESS) {
            return UVO_ERR_HW_TABLE;
        }
        p->tcam[i].in_use = 0;
    }
    return UVO_SUCCESS;
}

// Adds the profile at the end of the group's list and enables an entry for each of its packet-type
// groups, even for those an earlier profile already covers. With more than one profile in the
// list, uvo_adjust_vsig_priorities has to follow to settle the overlaps.
int uvo_add_profile_to_vsig(uvo_hw* hw, uint8_t blk, uint16_t vsig, uint64_t hdl, uvo_list_head* chg)
{
    uvo_list_head& list = ListOf(hw, blk, vsig);
    if (FindProf(list, hdl) != nullptr) {
        return UVO_ERR_ALREADY_EXISTS;
    }
    auto* p = static_cast<uvo_vsig_prof*>(uvo_calloc(hw, 1, sizeof(uvo_vsig_prof)));
    if (p == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    const uvo_prof_map* map = uvo_find_profile(hw, blk, hdl);
    if (map == nullptr) {
        uvo_free(hw, p);
        return UVO_ERR_DOES_NOT_EXIST;
    }
    p->profile_cookie = hdl;
    p->prof_id = map->prof_id;
    p->tcam_count = map->ptg_cnt;
    // The entry joins the list first, so the items made before a failure stay with it.
    uvo_list_add_tail(&p->list, &list);
    for (uint8_t i = 0; i < map->ptg_cnt; i++) {
        p->tcam[i].ptg = map->ptg[i];
        p->tcam[i].prof_id = map->prof_id;
        const int status = uvo_set_tcam_entry_state(hw, blk, true, vsig, &p->tcam[i], chg);
        if (status != UVO_SUCCESS) {
            return status;
        }
    }
    return UVO_SUCCESS;
}

// Keeps one enabled TCAM entry per packet-type group: the earliest profile's.
int uvo_adjust_vsig_priorities(uvo_hw* hw, uint8_t blk, uint16_t vsig, uvo_list_head* chg)
{
    // One bit per packet-type group: group 70 is bit 6 of word 1.
    uint64_t seen[UVO_MAX_PTGS / 64] = {};
    uvo_list_head& list = ListOf(hw, blk, vsig);
    for (uvo_list_head* link = list.next; link != &list; link = link->next) {
        uvo_vsig_prof* p = ProfOf(link);
        for (uint8_t i = 0; i < p->tcam_count; i++) {
            uvo_tcam_inf& item = p->tcam[i];
            const bool was_seen = (seen[item.ptg / 64] >> (item.ptg % 64) & 1u) != 0;
            int status = UVO_SUCCESS;
            // Only items in the wrong state are switched. With profiles A {5, 9} and B {9, 12} in
            // that order, B's item for 9 is disabled; once A is gone, the next run finds 9 unseen
            // at B and enables it.
            if (was_seen && item.in_use) {
                status = uvo_set_tcam_entry_state(hw, blk, false, vsig, &item, chg);
            } else if (!was_seen && !item.in_use) {
                status = uvo_set_tcam_entry_state(hw, blk, true, vsig, &item, chg);
            }
            if (status != UVO_SUCCESS) {
                return status;
            }
            seen[item.ptg / 64] |= uint64_t{1} << (item.ptg % 64);
        }
    }
    return UVO_SUCCESS;
}

// Releases the TCAM entries and the list first, then queues a removal record for each VSI still in
// the group, and gives up the group last. A group whose only VSI has already moved away yields no
// such records.
int uvo_remove_vsig(uvo_hw* hw, uint8_t blk, uint16_t vsig, uvo_list_head* chg)
{
    uvo_list_head& list = ListOf(hw, blk, vsig);
    while (list.next != &list) {
        uvo_vsig_prof* p = ProfOf(list.next);
        if (FreeItems(hw, blk, p) != UVO_SUCCESS) {
            return UVO_ERR_HW_TABLE;
        }
        uvo_list_del(&p->list);
        uvo_free(hw, p);
    }
    for (uvo_vsig_vsi* v = hw->pipe.blk[blk].vsig_tbl[Index(vsig)].first_vsi; v != nullptr; v = v->next_vsi) {
        // The VSI number is the record's position in the block's vsis array.
        const auto vsi = static_cast<uint16_t>(v - hw->pipe.blk[blk].vsis);
        if (QueueVsiChange(hw, chg, UVO_VSIG_REM, vsi, 0, vsig) != UVO_SUCCESS) {
            return UVO_ERR_NO_MEMORY;
        }
    }
    return uvo_free_vsig(hw, blk, vsig);
}

}  // namespace

int uvo_remove_profile_from_vsig(uvo_hw* hw, uint8_t blk, uint16_t vsig, uint64_t hdl, uvo_list_head* chg)
{
    uvo_list_head& list = ListOf(hw, blk, vsig);
    uvo_vsig_prof* p = FindProf(list, hdl);
    if (p == nullptr) {
        return UVO_ERR_DOES_NOT_EXIST;
    }
    // A group is not kept with an empty list: removing its last profile removes the group, and its
    // members are recorded as leaving it.
    if (Length(list) == 1) {
        return uvo_remove_vsig(hw, blk, vsig, chg);
    }
    // Only this profile's own entries are released. Items of later profiles that were disabled in
    // its favor stay off until the caller runs uvo_adjust_vsig_priorities.
    if (FreeItems(hw, blk, p) != UVO_SUCCESS) {
        return UVO_ERR_HW_TABLE;
    }
    uvo_list_del(&p->list);
    uvo_free(hw, p);
    return UVO_SUCCESS;
}

namespace {

// Appends a copy of a group's list to the caller's; short of memory, the caller's list is
// emptied.
int uvo_copy_vsig_profiles(uvo_hw* hw, uint8_t blk, uint16_t vsig, uvo_list_head* out)
{
    uvo_list_head& list = ListOf(hw, blk, vsig);
    for (uvo_list_head* link = list.next; link != &list; link = link->next) {
        auto* copy = static_cast<uvo_vsig_prof*>(uvo_malloc(hw, sizeof(uvo_vsig_prof)));
        if (copy == nullptr) {
            FreeProfiles(hw, out);
            return UVO_ERR_NO_MEMORY;
        }
        // The copy also takes over the TCAM indexes and in_use flags, but the group still owns
        // those entries. Such a copy serves for comparing and as a source of handles, and must not
        // go to FreeItems. Its copied links are replaced when it is added to the list.
        std::memcpy(copy, ProfOf(link), sizeof(*copy));
        uvo_list_add_tail(&copy->list, out);
    }
    return UVO_SUCCESS;
}

// Builds a candidate entry that takes nothing from the device: its items get UVO_INVALID_TCAM in
// place of an entry. It goes to the tail, as in uvo_add_profile_to_vsig, so the candidate has the
// same order as the real list would.
int AppendProfile(uvo_hw* hw, uint8_t blk, uint64_t hdl, uvo_list_head* out)
{
    const uvo_prof_map* map = uvo_find_profile(hw, blk, hdl);
    auto* p = static_cast<uvo_vsig_prof*>(uvo_calloc(hw, 1, sizeof(uvo_vsig_prof)));
    // An unknown handle is reported ahead of a failed allocation when both occur.
    if (p == nullptr || map == nullptr) {
        uvo_free(hw, p);
        return map == nullptr ? UVO_ERR_DOES_NOT_EXIST : UVO_ERR_NO_MEMORY;
    }
    p->profile_cookie = hdl;
    p->prof_id = map->prof_id;
    p->tcam_count = map->ptg_cnt;
    for (uint8_t i = 0; i < map->ptg_cnt; i++) {
        p->tcam[i] = {UVO_INVALID_TCAM, map->ptg[i], map->prof_id, 0};
    }
    uvo_list_add_tail(&p->list, out);
    return UVO_SUCCESS;
}

int uvo_create_vsig_from_list(uvo_hw* hw, uint8_t blk, uint16_t vsi, uvo_list_head* lst, uint16_t* new_vsig,
                       uvo_list_head* chg)
{
    const uint16_t vsig = uvo_alloc_vsig(hw, blk);
    if (Index(vsig) == 0) {
        return UVO_ERR_HW_TABLE;
    }
    // The VSI moves first; then each profile is added afresh by its handle, so the new group gets
    // TCAM entries of its own and the item data in the given list goes unused.
    int status = uvo_queue_vsi_move(hw, blk, vsi, vsig, chg);
    for (uvo_list_head* link = lst->next; link != lst && status == UVO_SUCCESS; link = link->next) {
        status = uvo_add_profile_to_vsig(hw, blk, vsig, ProfOf(link)->profile_cookie, chg);
    }
    *new_vsig = vsig;
    return status;
}

// Moves the VSI into the group whose list is exactly List, or into a new one made from it.
int MoveToGroupWith(uvo_hw* hw, uint8_t blk, uint16_t vsi, uvo_list_head* list, uvo_list_head* chg)
{
    uint16_t vsig = 0;
    // A matching group already has its profiles and entries in place, so moving the VSI is all
    // there is to do.
    if (uvo_find_vsig_with_profiles(hw, blk, list, &vsig) == UVO_SUCCESS) {
        return uvo_queue_vsi_move(hw, blk, vsi, vsig, chg);
    }
    // Building a group enables every item of every profile, so overlapping packet-type groups have
    // to be settled afterwards.
    int status = uvo_create_vsig_from_list(hw, blk, vsi, list, &vsig, chg);
    return status == UVO_SUCCESS ? uvo_adjust_vsig_priorities(hw, blk, vsig, chg) : status;
}

// The range test comes first because the last test indexes the block array. Blocks 1 and 2 are
// refused, and so is a block without a group table.
bool TakesProfiles(uvo_hw* hw, uint8_t blk)
{
    return blk < UVO_BLK_COUNT && blk != 1 && blk != 2 && hw->pipe.blk[blk].vsig_tbl != nullptr;
}

}  // namespace

// The search starts at 1, as index 0 means no group, and 0 is also the answer when every group is
// taken.
uint16_t uvo_alloc_vsig(uvo_hw* hw, uint8_t blk)
{
    UVO_FLEX_BLOCK& b = hw->pipe.blk[blk];
    for (uint16_t i = 1; i < b.xlt2_count; i++) {
        if (!b.vsig_tbl[i].in_use) {
            return uvo_use_vsig(hw, blk, i);
        }
    }
    return 0;
}

bool uvo_vsig_has_profile(uvo_hw* hw, uint8_t blk, uint16_t vsig, uint64_t hdl)
{
    if (FindProf(ListOf(hw, blk, vsig), hdl) != nullptr) {
        return true;
    }
    uvo_debug(hw, 0, "Characteristic list for VSI group %d not found.\n", Index(vsig));
    return false;
}

// Order counts: a group with {A, B} does not match a wanted {B, A}. If several groups match, the
// lowest index wins, and the output is set only on success.
int uvo_find_vsig_with_profiles(uvo_hw* hw, uint8_t blk, uvo_list_head* chs, uint16_t* vsig)
{
    UVO_FLEX_BLOCK& b = hw->pipe.blk[blk];
    const size_t wanted = Length(*chs);
    // An empty wanted list skips the search and never matches, so a group with no profiles is not
    // picked as a target.
    for (uint16_t i = 0; i < b.xlt2_count && wanted != 0; i++) {
        if (!b.vsig_tbl[i].in_use || Length(b.vsig_tbl[i].prop_lst) != wanted) {
            continue;
        }
        bool same = true;
        // Only the wanted list is checked for its end; the equal lengths established above keep
        // the other link from reaching its head.
        for (uvo_list_head *a = b.vsig_tbl[i].prop_lst.next, *c = chs->next; same && c != chs;
             a = a->next, c = c->next) {
            same = ProfOf(a)->profile_cookie == ProfOf(c)->profile_cookie;
        }
        if (same) {
            *vsig = FullId(hw, i);
            return UVO_SUCCESS;
        }
    }
    return UVO_ERR_DOES_NOT_EXIST;
}

int uvo_add_profile_to_vsi(uvo_hw* hw, uint8_t blk, uint16_t vsi, uint64_t hdl)
{
    // TakesProfiles must come first, since the VSI limit is read from the block it checks.
    if (!TakesProfiles(hw, blk) || vsi >= hw->pipe.blk[blk].xlt2_count) {
        return UVO_ERR_PARAM;
    }
    UVO_FLEX_BLOCK& b = hw->pipe.blk[blk];
    Changes chg(hw);
    uvo_prof_map* map = uvo_find_profile(hw, blk, hdl);
    if (map == nullptr) {
        return UVO_ERR_DOES_NOT_EXIST;
    }
    int status = UVO_SUCCESS;
    // The first use of a profile id queues a record with add_prof set, ahead of the group changes;
    // the flag keeps later VSIs from queuing it again.
    if (!b.fv_written[map->prof_id]) {
        auto* c = static_cast<uvo_chs_chg*>(uvo_calloc(hw, 1, sizeof(uvo_chs_chg)));
        if (c == nullptr) {
            return UVO_ERR_NO_MEMORY;
        }
        c->type = UVO_PTG_ES_ADD;
        c->add_prof = 1;
        c->prof_id = map->prof_id;
        c->ptg = map->ptg_cnt != 0 ? map->ptg[0] : 0;
        uvo_list_add_tail(&c->list_entry, &chg.head);
        b.fv_written[map->prof_id] = 1;
    }
    const uint16_t vsig = b.vsis[vsi].vsig;
    ProfList wanted(hw);
    // A VSI without a group joins one that has exactly this profile, or else gets a fresh one.
    // With a single profile in the list there is no other to rank it against, so priorities are
    // not adjusted here.
    if (Index(vsig) == 0) {
        status = AppendProfile(hw, blk, hdl, &wanted.head);
        uint16_t found = 0;
        if (status == UVO_SUCCESS && uvo_find_vsig_with_profiles(hw, blk, &wanted.head, &found) == UVO_SUCCESS) {
            status = uvo_queue_vsi_move(hw, blk, vsi, found, &chg.head);
        } else if (status == UVO_SUCCESS) {
            const uint16_t fresh = uvo_alloc_vsig(hw, blk);
            if (Index(fresh) == 0) {
                return UVO_ERR_HW_TABLE;
            }
            status = uvo_queue_vsi_move(hw, blk, vsi, fresh, &chg.head);
            if (status == UVO_SUCCESS) {
                status = uvo_add_profile_to_vsig(hw, blk, fresh, hdl, &chg.head);
            }
            if (status == UVO_SUCCESS) {
                status = QueueVsiChange(hw, &chg.head, UVO_VSIG_ADD, vsi, fresh, 0);
            }
        }
    } else {
        if (FindProf(ListOf(hw, blk, vsig), hdl) != nullptr) {
            return UVO_ERR_ALREADY_EXISTS;
        }
        // The wanted list is the current one with the new profile at its end, built apart so that
        // other members of the group are not affected.
        status = uvo_copy_vsig_profiles(hw, blk, vsig, &wanted.head);
        if (status == UVO_SUCCESS) {
            status = AppendProfile(hw, blk, hdl, &wanted.head);
        }
        uint16_t found = 0;
        // Read before any move, because afterwards the VSI no longer counts as a member of this
        // group.
        const bool only = OnlyMember(hw, blk, vsig, vsi);
        // Take a VSI alone in a group with {A} that gains B. If no group has {A, B}, its own group
        // takes B; if one does, the VSI moves there and the old group is removed. Were the group
        // shared, the VSI would leave for a group with {A, B}, found or new, and the others would
        // keep {A}.
        if (status == UVO_SUCCESS && only && uvo_find_vsig_with_profiles(hw, blk, &wanted.head, &found) != UVO_SUCCESS) {
            // Alone in its group: the group itself takes the profile.
            status = uvo_add_profile_to_vsig(hw, blk, vsig, hdl, &chg.head);
            if (status == UVO_SUCCESS) {
                status = uvo_adjust_vsig_priorities(hw, blk, vsig, &chg.head);
            }
        } else if (status == UVO_SUCCESS) {
            status = MoveToGroupWith(hw, blk, vsi, &wanted.head, &chg.head);
            if (status == UVO_SUCCESS && only) {
                status = uvo_remove_vsig(hw, blk, vsig, &chg.head);  // the group it left has no member now
            }
        }
    }
    // The device is updated once, with everything queued above; after a failure nothing is sent
    // and the queued records are just freed.
    return status == UVO_SUCCESS ? uvo_update_hw_from_changes(hw, blk, &chg.head) : status;
}

int uvo_remove_profile_from_vsi(uvo_hw* hw, uint8_t blk, uint16_t vsi, uint64_t hdl)
{
    if (!TakesProfiles(hw, blk) || vsi >= hw->pipe.blk[blk].xlt2_count) {
        return UVO_ERR_PARAM;
    }
    UVO_FLEX_BLOCK& b = hw->pipe.blk[blk];
    const uint16_t vsig = b.vsis[vsi].vsig;
    // Both a VSI in no group and one whose group is not in use have no profile to lose.
    if (Index(vsig) == 0 || !b.vsig_tbl[Index(vsig)].in_use) {
        return UVO_ERR_DOES_NOT_EXIST;
    }
    Changes chg(hw);
    int status = UVO_SUCCESS;
    if (OnlyMember(hw, blk, vsig, vsi)) {
        uvo_list_head& list = ListOf(hw, blk, vsig);
        if (FindProf(list, hdl) == nullptr) {
            return UVO_ERR_DOES_NOT_EXIST;
        }
        // Handled apart from the other case because the priority pass that follows there must not
        // walk a group that has just been removed.
        if (Length(list) == 1) {
            status = uvo_remove_vsig(hw, blk, vsig, &chg.head);
        } else {
            status = uvo_remove_profile_from_vsig(hw, blk, vsig, hdl, &chg.head);
            if (status == UVO_SUCCESS) {
                // Packet-type groups that the removed profile had won can now go to a later
                // profile of the list.
                status = uvo_adjust_vsig_priorities(hw, blk, vsig, &chg.head);
            }
        }
    } else {
        // The group is shared, so the profile is taken out of a copy and the VSI leaves for a
        // group that fits; the members left behind keep the full list.
        ProfList wanted(hw);
        status = uvo_copy_vsig_profiles(hw, blk, vsig, &wanted.head);
        uvo_vsig_prof* gone = status == UVO_SUCCESS ? FindProf(wanted.head, hdl) : nullptr;
        if (status == UVO_SUCCESS && gone == nullptr) {
            return UVO_ERR_DOES_NOT_EXIST;
        }
        if (gone != nullptr) {
            uvo_list_del(&gone->list);
            uvo_free(hw, gone);
        }
        // Nothing is left for this VSI, so it goes to index 0, which means no group. It needs its
        // own case because an empty list never finds a match and would otherwise lead to a new,
        // empty group.
        if (status == UVO_SUCCESS && Length(wanted.head) == 0) {
            status = uvo_queue_vsi_move(hw, blk, vsi, 0, &chg.head);
        } else if (status == UVO_SUCCESS) {
            status = MoveToGroupWith(hw, blk, vsi, &wanted.head, &chg.head);
        }
    }
    return status == UVO_SUCCESS ? uvo_update_hw_from_changes(hw, blk, &chg.head) : status;
}

// Moves the VSI to the given group as it stands: profile lists and priorities are not touched.
// Index 0 is refused, so this call cannot be used to take a VSI out of its group.
int uvo_assign_vsi_to_vsig(uvo_hw* hw, uint8_t blk, uint16_t vsi, uint16_t vsig)
{
    if (!TakesProfiles(hw, blk) || Index(vsig) == 0) {
        return UVO_ERR_PARAM;
    }
    Changes chg(hw);
    const int status = uvo_queue_vsi_move(hw, blk, vsi, vsig, &chg.head);
    return status == UVO_SUCCESS ? uvo_update_hw_from_changes(hw, blk, &chg.head) : status;
}

namespace {

// One profile operation for each VSI of a list in order, up to the first failure.
int ForEachVsi(uvo_hw* hw, uint8_t blk, const uint16_t* vsis, uint8_t count, uint64_t hdl,
               int (*operation)(uvo_hw*, uint8_t, uint16_t, uint64_t))
{
    // Each VSI gets its own device update. A failure leaves the VSIs before it changed and those
    // after it untouched, and the status does not tell which one failed. A count of 0 succeeds
    // without reading the array.
    for (uint8_t i = 0; i < count; i++) {
        const int status = operation(hw, blk, vsis[i], hdl);
        if (status != UVO_SUCCESS) {
            return status;
        }
    }
    return UVO_SUCCESS;
}

}  // namespace

// For VSIs that have no group yet, the first one may create the group for this profile; those
// after it then find that group and join it.
int uvo_add_profile_to_vsis(uvo_hw* hw, uint8_t blk, const uint16_t* vsis, uint8_t count, uint64_t hdl)
{
    return ForEachVsi(hw, blk, vsis, count, hdl, uvo_add_profile_to_vsi);
}

// A VSI that does not have the profile ends the run with UVO_ERR_DOES_NOT_EXIST, so VSIs later in
// the list keep theirs.
int uvo_remove_profile_from_vsis(uvo_hw* hw, uint8_t blk, const uint16_t* vsis, uint8_t count, uint64_t hdl)
{
    return ForEachVsi(hw, blk, vsis, count, hdl, uvo_remove_profile_from_vsi);
}
