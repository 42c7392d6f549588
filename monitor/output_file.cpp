// output_file.cpp: temporary files beside their targets, and targets that
// are written directly: devices and FIFOs.
#include "output_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "options.h"

namespace monitor {
namespace {

constexpr size_t TempAdds = sizeof "..XXXXXX.part" - 1;  // what the temporary name adds to the target's

// Readable while SIGINT, SIGTERM, SIGHUP or SIGQUIT is pending: blocked from the
// host's start, they are taken only once its supervisor runs.
int stop_signals() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&s, sig);
    return signalfd(-1, &s, SFD_CLOEXEC | SFD_NONBLOCK);
}

// Opens a FIFO for writing once a reader has it open: at once, or within
// FifoWaitMs unless a stop signal comes first; -1 with *why set otherwise.
// A thread waits in the blocking open (no event tells of a reader that
// waits in its own open); to end that wait, we open the FIFO as its reader.
int open_fifo(const std::string& path, std::string* why) {
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != ENXIO) {
        if (fd < 0) *why = strerror(errno);
        return fd;
    }
    struct Wait {
        int done = eventfd(0, EFD_CLOEXEC), fd = -1, error = 0;
        ~Wait() { close(done); }
    };
    auto wait = std::make_shared<Wait>();
    int signals = stop_signals();
    if (wait->done < 0 || signals < 0) {
        *why = strerror(errno);
        if (signals >= 0) close(signals);
        return -1;
    }
    std::thread opener([wait, path] {
        wait->fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        wait->error = errno;
        (void)!eventfd_write(wait->done, 1);
    });
    pollfd p[2] = {{wait->done, POLLIN, 0}, {signals, POLLIN, 0}};
    int n;
    while ((n = poll(p, 2, OutputFile::FifoWaitMs)) < 0 && errno == EINTR) {}
    close(signals);
    bool opened = n > 0 && p[0].revents;
    int reader = opened ? -1 : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (!opened && reader < 0) opener.detach();  // cannot be ended: it goes with the refused run
    if (opener.joinable()) opener.join();
    if (reader >= 0) close(reader);
    if (opened && wait->fd >= 0) return fcntl(wait->fd, F_SETFL, O_NONBLOCK), wait->fd;
    if (wait->fd >= 0) close(wait->fd);
    *why = opened ? strerror(wait->error)
           : n > 0 ? "stopped by a signal while waiting for the FIFO's reader"
                   : "no reader opened the FIFO within " + std::to_string(OutputFile::FifoWaitMs / 1000) + " s";
    return -1;
}

// ".NAME.XXXXXX.part" beside NAME, NAME's start alone when the whole would
// pass `longest` (cut where no UTF-8 character is split).
std::string temporary_name(const std::string& dir, const std::string& name, size_t longest) {
    size_t keep = std::min(name.size(), longest - TempAdds);
    while (keep > 0 && keep < name.size() && (uint8_t(name[keep]) & 0xc0) == 0x80) --keep;
    return dir + "." + name.substr(0, keep) + ".XXXXXX.part";
}

}  // namespace

bool OutputFile::create(const std::string& target, std::string* error) {
    discard();
    target_ = target;
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return open_directly(target, S_ISFIFO(st.st_mode), error);
    // Beside the file a symlink names, so that the link stays a link.
    char real[PATH_MAX];
    if (realpath(target.c_str(), real)) target_ = real;
    return open_temporary(error);
}

bool OutputFile::open_temporary(std::string* error) {
    size_t slash = target_.rfind('/');
    std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // A name the directory cannot take is refused now, not at the rename.
    long longest = pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    if (longest <= long(TempAdds)) longest = NAME_MAX;
    std::string temp = temporary_name(dir, name, size_t(longest));
    if (name.size() > size_t(longest) || target_.size() >= PATH_MAX) errno = ENAMETOOLONG;
    else fd_ = mkostemps(temp.data(), 5, O_CLOEXEC);
    if (fd_ < 0) {
        *error = "cannot write " + quoted(target_) + ": " + strerror(errno);
        return false;
    }
    temp_ = temp;
    mode_t mask = umask(0);  // the mode a plain create would give
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
    return true;
}

bool OutputFile::open_directly(const std::string& target, bool fifo, std::string* error) {
    std::string why;
    // Non-blocking, so that no device's open waits for good (a serial line
    // for its carrier); a FIFO stays so, the rest write as usual.
    fd_ = fifo ? open_fifo(target, &why) : open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ >= 0 && !fifo) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    if (fd_ >= 0 && (!fifo || (wake_ = eventfd(0, EFD_CLOEXEC)) >= 0)) return true;
    *error = "cannot write " + quoted(target) + ": " + (why.empty() ? strerror(errno) : why);
    close_all();
    return false;
}

bool OutputFile::write(const void* data, size_t size) {
    if (wake_ < 0) return write_all(fd_, data, size);
    const char* p = static_cast<const char*>(data);
    while (size > 0 && !dropped_) {
        ssize_t n = ::write(fd_, p, size);
        if (n > 0) {
            p += n;
            size -= size_t(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return false;
        } else if (n < 0 && errno == EAGAIN && !wait_for_reader()) {
            dropped_ = true;
        }
    }
    return true;
}

// Sleeps until the pipe takes bytes again: true, or false once the show is
// stopped and the reader has taken nothing for GraceMs.
bool OutputFile::wait_for_reader() {
    for (;;) {
        pollfd p[2] = {{fd_, POLLOUT, 0}, {wake_, POLLIN, 0}};
        int n = poll(p, stopping_ ? 1 : 2, stopping_ ? GraceMs : -1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (p[0].revents) return true;  // room, or the reader gone: the write says which
        stopping_ = true;
    }
}

void OutputFile::abandon() {
    if (wake_ >= 0) (void)!eventfd_write(wake_, 1);
}

void OutputFile::cut(off_t size) {
    struct stat st;
    if (fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) (void)!ftruncate(fd_, size);
}

std::string OutputFile::failure(int e) const {
    return "cannot write " + quoted(target_) + ": " +
           (e ? strerror(e) : "its reader took nothing more; the end of the recording is lost");
}

bool OutputFile::keep(std::string* error) {
    if (fd_ < 0) return true;
    int e = close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    bool dropped = dropped_;
    close_all();  // the pipe's descriptors
    if (temp_.empty()) {
        if (e != 0 || dropped) *error = failure(e);
        return e == 0 && !dropped;
    }
    if (e == 0 && rename(temp_.c_str(), target_.c_str()) != 0) e = errno;
    if (e != 0) {
        unlink(temp_.c_str());
        *error = failure(e);
    }
    temp_.clear();
    return e == 0;
}

void OutputFile::close_all() {
    for (int* fd : {&fd_, &wake_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    stopping_ = dropped_ = false;
}

void OutputFile::discard() {
    close_all();
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
}

bool write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace monitor
