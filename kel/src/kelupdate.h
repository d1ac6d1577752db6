// The update-package record an update tool hands to KelPrepareUpdate: the component tables
// of the package (option ROM, netlist, NVM), the firmware's answer to each, and the
// package data that goes before them.
#pragma once

#include <cstddef>
#include <cstdint>

struct KEL_UPDATE_COMPONENT {
    uint8_t* Table;
    uint16_t Size;
    uint8_t Present;
};
static_assert(sizeof(KEL_UPDATE_COMPONENT) == 16);
static_assert(offsetof(KEL_UPDATE_COMPONENT, Present) == 10);

struct KEL_UPDATE_RESPONSE {
    uint8_t Response;
    uint8_t Code;
};
static_assert(sizeof(KEL_UPDATE_RESPONSE) == 2);

constexpr uint32_t KEL_UPDATE_COMPONENTS = 3;

struct KEL_UPDATE_PACKAGE {
    KEL_UPDATE_COMPONENT Components[KEL_UPDATE_COMPONENTS];
    KEL_UPDATE_RESPONSE Responses[KEL_UPDATE_COMPONENTS];
    uint8_t* PackageData;
    uint16_t PackageDataSize;
};
static_assert(sizeof(KEL_UPDATE_PACKAGE) == 72);
static_assert(offsetof(KEL_UPDATE_PACKAGE, Responses) == 48);
static_assert(offsetof(KEL_UPDATE_PACKAGE, PackageData) == 56);
static_assert(offsetof(KEL_UPDATE_PACKAGE, PackageDataSize) == 64);
