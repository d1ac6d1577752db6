// Device-state files of a simulated device (control files, snapshots, flash images, PHY
// storage): opened without following links, taken only when they are regular files, and
// read within the size the device expects, so that a directory, a device node or a file
// of the wrong size in their place is a clean failure, never a hang or an exception.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace sim {

// Owns one open file descriptor.
class SimFileDescriptor {
public:
    SimFileDescriptor() = default;
    explicit SimFileDescriptor(int Descriptor) : Descriptor_(Descriptor) {}
    ~SimFileDescriptor() { Reset(); }
    SimFileDescriptor(SimFileDescriptor&& Other) noexcept : Descriptor_(Other.Release()) {}
    SimFileDescriptor& operator=(SimFileDescriptor&& Other) noexcept
    {
        if (this != &Other) {
            Reset(Other.Release());
        }
        return *this;
    }
    SimFileDescriptor(const SimFileDescriptor&) = delete;
    SimFileDescriptor& operator=(const SimFileDescriptor&) = delete;

    int Get() const { return Descriptor_; }
    bool IsOpen() const { return Descriptor_ >= 0; }
    int Release()
    {
        const int descriptor = Descriptor_;
        Descriptor_ = -1;
        return descriptor;
    }
    void Reset(int Descriptor = -1);

private:
    int Descriptor_ = -1;
};

// Opens Path with Flags (O_CREAT allowed, O_NOFOLLOW and O_NONBLOCK always added, so that
// neither a link nor a FIFO is ever followed or waited on); anything but a regular file is
// refused. *Size receives the file's size and *Missing whether there was no file at all,
// when given.
SimFileDescriptor SimOpenStateFile(const std::filesystem::path& Path, int Flags, uint64_t* Size, std::string* Error,
                                   bool* Missing = nullptr);

// The same for a file that must hold exactly Size bytes (one the device made itself).
SimFileDescriptor SimOpenStateFileOfSize(const std::filesystem::path& Path, int Flags, uint64_t Size,
                                         std::string* Error);

// Reads the regular file at Path when it holds at most MaxBytes. *Missing tells that there
// is no file at all (a false return with *Missing clear is a file that is there but bad).
bool SimReadStateFile(const std::filesystem::path& Path, uint64_t MaxBytes, std::vector<uint8_t>* Bytes,
                      bool* Missing, std::string* Error);

// Whole-range positional reads and writes; a short count or an I/O error is false.
bool SimReadAt(int Descriptor, uint64_t Offset, std::span<uint8_t> Out);
bool SimWriteAt(int Descriptor, uint64_t Offset, std::span<const uint8_t> Data);

}  // namespace sim
