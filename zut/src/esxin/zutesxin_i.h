// The directory object of the application library's ESXi layer: a POSIX directory stream
// whose current entry carries its name and whether it is a directory.
#pragma once

#include <cstdint>
#include <dirent.h>

enum : uint32_t {
    ZUT_ENTRY_UNKNOWN = 0,    // the entry could not be examined
    ZUT_ENTRY_FILE = 1,       // anything but a directory, a symbolic link included
    ZUT_ENTRY_DIRECTORY = 2,
};

struct ZUT_DIRECTORY_ENTRY {
    char* Name;
    uint32_t Type;
};

// Current comes first, so the object itself serves as its current entry.
struct ZUT_DIRECTORY {
    ZUT_DIRECTORY_ENTRY Current;  // Name points into Entry, valid until the next read
    struct dirent* Entry;
    DIR* Stream;
    char* Path;                   // the opened path, owned by the object
};

ZUT_DIRECTORY* ZutOpenDirectory(const char* Path);
ZUT_DIRECTORY* ZutReadDirectory(ZUT_DIRECTORY* Directory);
int ZutRewindDirectory(ZUT_DIRECTORY* Directory);
int ZutCloseDirectory(ZUT_DIRECTORY* Directory);
int ZutMakeDirectory(const char* Path);
