// output_file.h: a file written under a temporary name beside its target
// and renamed onto it once it is worth keeping, so a run that is refused or
// fails before it has anything leaves the old file as it was.
#pragma once

#include <string>

namespace monitor {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }

    // Creates DIR/.NAME.XXXXXX.part beside `target` (a symlink is followed
    // to the file it names). A target that exists and is no regular file (a
    // device, a pipe) is written directly and never renamed or removed.
    bool create(const std::string& target, std::string* error);
    int fd() const { return fd_; }
    // Closes the file and renames it onto the target.
    bool keep(std::string* error);
    // Closes and removes the temporary file; the target stays as it was.
    void discard();

private:
    std::string target_, temp_;  // temp_ is empty when writing the target itself
    int fd_ = -1;
};

// Writes all of `size` bytes at `data` to `fd`; false with errno set.
bool write_all(int fd, const void* data, size_t size);

}  // namespace monitor
