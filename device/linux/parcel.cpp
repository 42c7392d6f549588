// parcel.cpp: a descriptor handed over a socket. A program of the show gets
// its device so, in a parcel it opens once it is not dumpable.
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "device_linux.h"

namespace device {
namespace {

// A one-byte message with room for one descriptor.
struct FdMessage {
    char byte = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    iovec iov = {&byte, 1};
    msghdr m = {};
    FdMessage() {
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
    }
};

}  // namespace

bool send_descriptor(int socket, int fd) {
    FdMessage f;
    cmsghdr* c = CMSG_FIRSTHDR(&f.m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(c), &fd, sizeof(int));
    return sendmsg(socket, &f.m, MSG_NOSIGNAL) == 1;
}

int receive_descriptor(int socket) {
    FdMessage f;
    int fd = -1;
    if (recvmsg(socket, &f.m, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) == 1)
        for (cmsghdr* c = CMSG_FIRSTHDR(&f.m); c; c = CMSG_NXTHDR(&f.m, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
                memcpy(&fd, CMSG_DATA(c), sizeof(int));
    return fd;
}

bool make_parcel(int memfd, int* parcel, const char** reason) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) < 0) {
        *reason = strerror(errno);
        return false;
    }
    bool sent = send_descriptor(pair[0], memfd);
    int e = errno;
    close(pair[0]);  // what was sent waits in pair[1] for its reader
    if (!sent) {
        close(pair[1]);
        *reason = strerror(e);
        return false;
    }
    *parcel = pair[1];
    return true;
}

}  // namespace device
