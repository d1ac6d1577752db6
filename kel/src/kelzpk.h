// The record in which a module reports a packet-pipeline package: the one its device
// runs, or the one a package buffer describes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t KEL_ZPK_NAME_SIZE = 32;

struct KEL_ZPK_PACKAGE_INFO {
    uint8_t Version[4];  // major, minor, update, draft
    char Name[KEL_ZPK_NAME_SIZE];  // zero-terminated
    uint32_t TrackId;
};
static_assert(sizeof(KEL_ZPK_PACKAGE_INFO) == 40 && offsetof(KEL_ZPK_PACKAGE_INFO, TrackId) == 36);
