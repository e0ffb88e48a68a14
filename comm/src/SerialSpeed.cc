// Kept apart: the kernel's terminal records cannot share a unit with the C
// library's.
#include "SerialSpeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace tw::comm::detail {

bool SetLineRate(int fd, int rate) {
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cflag &= ~CBAUD;
    t.c_cflag |= BOTHER;
    t.c_cflag &= ~(CBAUD << IBSHIFT);
    t.c_cflag |= BOTHER << IBSHIFT;
    t.c_ispeed = unsigned(rate);
    t.c_ospeed = unsigned(rate);
    return ioctl(fd, TCSETS2, &t) == 0;
}

int GetLineRate(int fd) {
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    return int(t.c_ospeed);
}

}  // namespace tw::comm::detail
