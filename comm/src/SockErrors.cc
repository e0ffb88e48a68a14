/*
 * Stateless helpers that put system call outcomes and address text into the forms socket code here
 * works with; failure shows in the return value, and only the errno mapper writes to the log.
 */
#include "SockErrors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>

#include "tw/comm/CommErrors.h"
#include "tw/comm/CommLog.h"
#include "tw/comm/TransportErrors.h"

namespace tw::comm::detail {

Result MapSocketError(int err, const char* prefix) {
    switch (err) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        // Compiled in only where the two values differ, since duplicate case labels are an error.
        case EWOULDBLOCK:
#endif
        case EINPROGRESS:
            return kNothingYet;
        case EBADF:
        case ENOTSOCK:
        case ENETDOWN:
        case ENETRESET:
        case ECONNABORTED:
        case ECONNRESET:
        case ENOTCONN:
        case ESHUTDOWN:
        case EPIPE:
            return kLinkFailed;
        case EADDRINUSE:
            return kBadConnectionKind;
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ETIMEDOUT:
        case ECONNREFUSED:
            return kNoConnection;
        default:
            CommLog("%s: Untranslated socket error %ld", prefix, long(err));
            return kLinkFailed;
    }
}

bool MakeNonBlocking(int fd) {
    int fl = fcntl(fd, F_GETFL);
    // The current flags are read first so that adding O_NONBLOCK keeps the others.
    if (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0) return false;
    return fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

bool ParseDotted(const char* text, std::uint32_t& addrNet) {
    std::uint32_t parts[4] = {0, 0, 0, 0};
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        // Each part must start with a digit, which rejects empty text, "10..1" and the trailing
        // dot of "10.".
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        unsigned long v = 0;
        int digits = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            v = v * 10 + unsigned(*p++ - '0');
            // Tested at each digit, so v cannot overflow: "256" fails at 25 * 10 + 6, "0001" at
            // its fourth digit.
            if (++digits > 3 || v > 255) return false;
        }
        parts[i] = std::uint32_t(v);
        if (*p == 0) break;
        if (*p != '.' || i == 3) return false;
        ++p;
    }
    // The output is written only on success; "10.1" gives 0x0A010000 before htonl.
    addrNet = htonl((parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3]);
    return true;
}

int BytesWaiting(int fd) {
    int n = 0;
    if (fd < 0 || ioctl(fd, FIONREAD, &n) < 0) return 0;
    return n;
}

}  // namespace tw::comm::detail
