// output_file.h: a file written under a temporary name beside its target
// and renamed onto it once it is worth keeping, so a run that is refused or
// fails before it has anything leaves the old file as it was.
#pragma once

#include <string>
#include <sys/types.h>

namespace monitor {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }

    // Creates a temporary file (.NAME.XXXXXX.part, NAME shortened when the
    // whole would be too long) beside `target`; a symlink is followed to the
    // file it names. A target that exists and is no regular file (a device,
    // a FIFO) is written directly and never renamed or removed: a FIFO once
    // a reader has opened it, waited for up to FifoWaitMs and refused at
    // once on SIGINT, SIGTERM or SIGHUP, the signals that end a show.
    static constexpr int FifoWaitMs = 5000;
    bool create(const std::string& target, std::string* error);
    int fd() const { return fd_; }

    // Writes all of it; false with errno set. A pipe never blocks the
    // writer for good: once the show is stopped (abandon()), what its
    // reader takes nothing of within GraceMs is dropped, and keep() says so.
    static constexpr int GraceMs = 1000;
    bool write(const void* data, size_t size);
    // From any thread: the show is cut short, stop waiting on a reader.
    void abandon();
    // Cuts a regular file to `size` bytes (the end of its last whole part).
    void cut(off_t size);

    // Closes the file and renames it onto the target.
    bool keep(std::string* error);
    // Closes and removes the temporary file; the target stays as it was.
    void discard();

private:
    bool open_directly(const std::string& target, bool fifo, std::string* error);
    bool open_temporary(std::string* error);
    bool wait_for_reader();
    void close_all();
    std::string failure(int e) const;

    std::string target_, temp_;  // temp_ is empty when writing the target itself
    int fd_ = -1;
    int wake_ = -1;  // a pipe's: abandon()'s eventfd
    bool stopping_ = false, dropped_ = false;
};

// Writes all of `size` bytes at `data` to `fd`; false with errno set.
bool write_all(int fd, const void* data, size_t size);

}  // namespace monitor
