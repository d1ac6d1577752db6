// The directory object of the application library's ESXi layer: opens, reads, rewinds and
// closes a directory stream, and tells each entry's kind by lstat of its full path.
#include "zut/src/esxin/zutesxin_i.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"

ZUT_DIRECTORY* ZutOpenDirectory(const char* Path)
{
    if (Path == nullptr) {
        return nullptr;
    }
    auto* directory = static_cast<ZUT_DIRECTORY*>(KEL_ALLOCATE(sizeof(ZUT_DIRECTORY)));
    if (directory == nullptr) {
        return nullptr;
    }
    memset(directory, 0, sizeof(*directory));
    const size_t length = strlen(Path);
    directory->Path = static_cast<char*>(KEL_ALLOCATE(static_cast<uint32_t>(length + 1)));
    directory->Stream = directory->Path != nullptr ? opendir(Path) : nullptr;
    if (directory->Stream == nullptr) {
        KEL_FREE(directory->Path);
        KEL_FREE(directory);
        return nullptr;
    }
    memcpy(directory->Path, Path, length + 1);
    return directory;
}

ZUT_DIRECTORY* ZutReadDirectory(ZUT_DIRECTORY* Directory)
{
    if (Directory == nullptr || Directory->Stream == nullptr) {
        return nullptr;
    }
    struct dirent* entry = readdir(Directory->Stream);
    if (entry == nullptr) {
        return nullptr;
    }
    Directory->Entry = entry;
    Directory->Current.Name = entry->d_name;
    Directory->Current.Type = ZUT_ENTRY_UNKNOWN;

    // The directory path, a separator unless it already ends in one, and the name.
    const char* base = Directory->Path[0] != '\0' ? Directory->Path : "/";
    const size_t baseLength = strlen(base);
    const char* separator = base[baseLength - 1] == '/' ? "" : "/";
    const size_t size = baseLength + strlen(separator) + strlen(entry->d_name) + 1;
    char* fullPath = static_cast<char*>(KEL_ALLOCATE(static_cast<uint32_t>(size)));
    if (fullPath != nullptr) {
        snprintf(fullPath, size, "%s%s%s", base, separator, entry->d_name);
        struct stat status {};
        if (lstat(fullPath, &status) == 0) {
            Directory->Current.Type = S_ISDIR(status.st_mode) ? ZUT_ENTRY_DIRECTORY : ZUT_ENTRY_FILE;
        }
        KEL_FREE(fullPath);
    }
    return Directory;
}

int ZutRewindDirectory(ZUT_DIRECTORY* Directory)
{
    if (Directory == nullptr || Directory->Stream == nullptr) {
        return 0;
    }
    rewinddir(Directory->Stream);
    Directory->Entry = nullptr;
    Directory->Current.Name = nullptr;
    return 0;
}

int ZutCloseDirectory(ZUT_DIRECTORY* Directory)
{
    if (Directory == nullptr) {
        return 0;
    }
    if (Directory->Stream != nullptr) {
        closedir(Directory->Stream);
    }
    KEL_FREE(Directory->Path);
    KEL_FREE(Directory);
    return 0;
}

int ZutMakeDirectory(const char* Path)
{
    // Full rights, as the umask allows: the owner must be able to list and enter it.
    if (Path == nullptr) {
        return 1;
    }
    return mkdir(Path, 0777) == 0 ? 0 : 1;
}
