// Opening and reading device-state files: no links, regular files only, bounded reads.
#include "sim/core/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

namespace {

// Opens a path once, vets the open descriptor rather than the path, and moves bytes at explicit
// offsets. The openers hand back an owning SimFileDescriptor whose closed state is the failure
// signal, with the reason in the optional Error string. SimReadStateFile builds on the plain
// opener and SimReadAt, and both positional transfers share one retry loop.
bool Fail(std::string* Error, const std::string& Text)
{
    if (Error != nullptr) {
        *Error = Text;
    }
    return false;
}

}  // namespace

void SimFileDescriptor::Reset(int Descriptor)
{
    if (Descriptor_ >= 0) {
        ::close(Descriptor_);
    }
    Descriptor_ = Descriptor;
}

SimFileDescriptor SimOpenStateFile(const std::filesystem::path& Path, int Flags, uint64_t* Size, std::string* Error,
                                   bool* Missing)
{
    SimFileDescriptor file(::open(Path.c_str(), Flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    // Read errno here, before building the message can change it. A link refused by O_NOFOLLOW
    // gives another error than ENOENT, so it counts as present but unusable.
    if (Missing != nullptr) {
        *Missing = !file.IsOpen() && errno == ENOENT;
    }
    if (!file.IsOpen()) {
        Fail(Error, "cannot open " + Path.string() + ": " + std::strerror(errno));
        return file;
    }
    struct stat status {};
    // fstat asks about the file actually opened, so a path replaced meanwhile cannot change the
    // answer. The early return drops file, whose destructor closes the descriptor.
    if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        Fail(Error, "cannot use " + Path.string() + ": not a regular file");
        return SimFileDescriptor();
    }
    // Regular files never block; the flag only kept the open from waiting on a FIFO.
    ::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
    if (Size != nullptr) {
        *Size = static_cast<uint64_t>(status.st_size);
    }
    return file;
}

SimFileDescriptor SimOpenStateFileOfSize(const std::filesystem::path& Path, int Flags, uint64_t Size,
                                         std::string* Error)
{
    uint64_t size = 0;
    SimFileDescriptor file = SimOpenStateFile(Path, Flags, &size, Error);
    // When the open itself failed, Error already holds the reason and must not be overwritten by
    // the size message.
    if (file.IsOpen() && size != Size) {
        Fail(Error, "cannot use " + Path.string() + ": not " + std::to_string(Size) + " bytes");
        return SimFileDescriptor();
    }
    return file;
}

bool SimReadStateFile(const std::filesystem::path& Path, uint64_t MaxBytes, std::vector<uint8_t>* Bytes,
                      bool* Missing, std::string* Error)
{
    uint64_t size = 0;
    const SimFileDescriptor file = SimOpenStateFile(Path, O_RDONLY, &size, Error, Missing);
    if (!file.IsOpen()) {
        return false;
    }
    if (size > MaxBytes) {
        return Fail(Error, "cannot use " + Path.string() + ": larger than " + std::to_string(MaxBytes) + " bytes");
    }
    // Sizing Bytes first sets how much SimReadAt must deliver, so a file that shrank since fstat
    // fails the read. An empty file succeeds with Bytes empty.
    Bytes->assign(static_cast<size_t>(size), 0);
    if (!SimReadAt(file.Get(), 0, *Bytes)) {
        return Fail(Error, "cannot read " + Path.string());
    }
    return true;
}

namespace {

// Repeats a positional transfer until Size bytes are done; a short count or an error is false.
template <typename Transfer>
bool Whole(size_t Size, Transfer&& Once)
{
    size_t done = 0;
    while (done < Size) {
        const ssize_t count = Once(done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // Zero means no progress, such as end of file, and would loop forever if retried. A
        // partial count goes on: 6 of 10 bytes done makes the next call start at 6.
        if (count <= 0) {
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

}  // namespace

bool SimReadAt(int Descriptor, uint64_t Offset, std::span<uint8_t> Out)
{
    return Whole(Out.size(), [&](size_t Done) {
        return ::pread(Descriptor, Out.data() + Done, Out.size() - Done, static_cast<off_t>(Offset + Done));
    });
}

bool SimWriteAt(int Descriptor, uint64_t Offset, std::span<const uint8_t> Data)
{
    return Whole(Data.size(), [&](size_t Done) {
        return ::pwrite(Descriptor, Data.data() + Done, Data.size() - Done, static_cast<off_t>(Offset + Done));
    });
}

}  // namespace sim
