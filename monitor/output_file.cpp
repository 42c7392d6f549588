// output_file.cpp: temporary files beside their targets.
#include "output_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "options.h"

namespace monitor {

bool OutputFile::create(const std::string& target, std::string* error) {
    discard();
    target_ = target;
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        fd_ = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) *error = "cannot write " + quoted(target) + ": " + strerror(errno);
        return fd_ >= 0;
    }
    // Beside the file a symlink names, so that the link stays a link.
    char real[PATH_MAX];
    if (realpath(target.c_str(), real)) target_ = real;
    size_t slash = target_.rfind('/');
    std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::string temp = dir + "." + name + ".XXXXXX.part";
    fd_ = mkostemps(temp.data(), 5, O_CLOEXEC);
    if (fd_ < 0) {
        *error = "cannot write " + quoted(target) + ": " + strerror(errno);
        return false;
    }
    temp_ = temp;
    mode_t mask = umask(0);  // the mode a plain create would give
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
    return true;
}

bool OutputFile::keep(std::string* error) {
    if (fd_ < 0) return true;
    int e = close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    if (temp_.empty()) return e == 0 || (*error = "cannot write " + quoted(target_) + ": " + strerror(e), false);
    if (e == 0 && rename(temp_.c_str(), target_.c_str()) != 0) e = errno;
    if (e != 0) {
        unlink(temp_.c_str());
        *error = "cannot write " + quoted(target_) + ": " + strerror(e);
    }
    temp_.clear();
    return e == 0;
}

void OutputFile::discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
}

bool write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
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
