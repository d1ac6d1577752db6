// Reads a descriptor to its end: what the screen-toolkit test programs catch on pipes.
#pragma once

#include <unistd.h>

#include <string>

inline std::string ZutReadToEnd(int Descriptor)
{
    std::string bytes;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = read(Descriptor, buffer, sizeof(buffer))) > 0) {
        bytes.append(buffer, static_cast<size_t>(count));
    }
    return bytes;
}
