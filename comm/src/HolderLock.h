// Open-file locks that say whether a holder of a shared file still lives: the
// system drops them when the holder closes the file or dies, however it dies,
// and unlike a process id they cannot be taken for a live holder once the id
// has gone to another process. They belong to the open file, so a second
// opening in the same process is another holder.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace tw::comm::detail {

inline flock HolderRange(off_t start, off_t len, short type) {
    flock l{};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = start;
    l.l_len = len;
    return l;
}

// Takes the lock on len bytes at start (len 0: to the end): 0; 1 when another
// opening holds them; -1 on another error.
inline int TakeHolderLock(int fd, off_t start, off_t len) {
    flock l = HolderRange(start, len, F_WRLCK);
    if (fcntl(fd, F_OFD_SETLK, &l) == 0) return 0;
    return errno == EAGAIN || errno == EACCES ? 1 : -1;
}

// True when another opening holds a lock on those bytes, and when the system
// cannot say, so that a holder is never taken for gone on a failed look.
inline bool HolderLockHeld(int fd, off_t start, off_t len) {
    flock l = HolderRange(start, len, F_WRLCK);
    if (fcntl(fd, F_OFD_GETLK, &l) != 0) return true;
    return l.l_type != F_UNLCK;
}

// True when the file has been removed from its name.
inline bool Unlinked(int fd) {
    struct stat st{};
    return fstat(fd, &st) == 0 && st.st_nlink == 0;
}

}  // namespace tw::comm::detail
