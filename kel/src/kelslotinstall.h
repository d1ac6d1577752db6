// How the modules' operations-table fillers write a slot: an implementation goes into a
// slot of its own signature as it is, into a slot whose signature is still open as a
// generic pointer; any other mismatch is a build error.
#pragma once

#include <type_traits>

#include "kel/src/device_i.h"

template <typename Slot, typename Function>
void KelInstallSlot(Slot& Target, Function* Implementation)
{
    if constexpr (std::is_same_v<Slot, Function*>) {
        Target = Implementation;
    } else {
        static_assert(std::is_same_v<Slot, KEL_GENERIC_OPERATION>,
                      "the implementation does not match the slot's signature");
        Target = reinterpret_cast<KEL_GENERIC_OPERATION>(Implementation);
    }
}

// Writes an empty slot, whatever its signature.
template <typename Slot>
void KelEmptySlot(Slot& Target)
{
    Target = nullptr;
}

// The row form of a slot write: Function into the slot Member of the table.
template <auto Member, auto Function>
void KelPutSlot(KEL_ADAPTER_STRUCTURE& Adapter)
{
    KelInstallSlot(Adapter.Operations.*Member, Function);
}

template <auto Member>
void KelPutEmptySlot(KEL_ADAPTER_STRUCTURE& Adapter)
{
    KelEmptySlot(Adapter.Operations.*Member);
}

// A private slot holds its function as a generic pointer.
template <uint32_t Index, typename Function>
void KelInstallPrivateSlot(KEL_ADAPTER_STRUCTURE& Adapter, Function* Implementation)
{
    static_assert(Index < KEL_PRIVATE_OPERATION_COUNT);
    if (Adapter.PrivateOperations != nullptr) {
        Adapter.PrivateOperations->Slots[Index] = reinterpret_cast<KEL_GENERIC_OPERATION>(Implementation);
    }
}

// One row of a filler's table: the write of one slot, and the slot's name for the
// filler's trace and its tests.
struct KEL_SLOT_ROW {
    void (*Put)(KEL_ADAPTER_STRUCTURE& Adapter);
    const char* Slot;
};
#define KEL_SLOT_ROW_OF(Slot, Function) \
    KEL_SLOT_ROW { &KelPutSlot<&KEL_ADAPTER_OPERATIONS::Slot, &Function>, #Slot }
#define KEL_EMPTY_SLOT_ROW(Slot) \
    KEL_SLOT_ROW { &KelPutEmptySlot<&KEL_ADAPTER_OPERATIONS::Slot>, #Slot }
