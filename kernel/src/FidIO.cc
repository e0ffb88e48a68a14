/*
 * Wraps the POSIX file calls in methods that return 0 or an errno value, so callers need not read
 * errno themselves. FidOps hands out the object to use: the plain one here, unless SetFidFileOps
 * has put another in its place.
 */
#include "FidIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tw/kernel/SyncBatch.h"

namespace tw::kernel {
namespace {

FidFileOps gPlain;
FidFileOps* gOps = nullptr;

}  // namespace

int FidFileOps::Open(const std::string& path, bool write, bool create, int* fd) {
    int flags = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    // O_EXCL makes creation fail with EEXIST when the path already exists, so an existing file is
    // not opened by mistake.
    if (create) flags |= O_CREAT | O_EXCL;
    int d = ::open(path.c_str(), flags, 0600);
    *fd = d;
    return d < 0 ? errno : 0;
}

int FidFileOps::Close(int fd) { return ::close(fd) == 0 ? 0 : errno; }

// Repeats short reads until n bytes are in or the file ends. A result of 0 with got below n
// therefore means end of file.
int FidFileOps::PRead(int fd, void* buffer, std::size_t n, off_t offset, std::size_t* got) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, static_cast<char*>(buffer) + done, n - done, offset + off_t(done));
        if (r < 0) {
            if (errno == EINTR) continue;
            *got = done;
            return errno;
        }
        if (r == 0) break;
        done += std::size_t(r);
    }
    *got = done;
    return 0;
}

// Continues after a partial write. On an error, the bytes before it may already be in the file.
int FidFileOps::PWrite(int fd, const void* buffer, std::size_t n, off_t offset) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::pwrite(fd, static_cast<const char*>(buffer) + done, n - done, offset + off_t(done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += std::size_t(r);
    }
    return 0;
}

int FidFileOps::Truncate(int fd, off_t length) { return ::ftruncate(fd, length) == 0 ? 0 : errno; }

int FidFileOps::Length(int fd, off_t* length) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    *length = st.st_size;
    return 0;
}

int FidFileOps::Sync(int fd) { return ::fdatasync(fd) == 0 ? 0 : errno; }

bool FidFileOps::SyncLater(int fd) { return SyncLaterNote(fd); }

int FidFileOps::SyncFolder(const std::string& folder) {
    int d = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return errno;
    // errno is saved before close, which could change it.
    int r = ::fsync(d) == 0 ? 0 : errno;
    ::close(d);
    // Some file systems cannot sync a folder; the rename is still in order.
    return r == EINVAL ? 0 : r;
}

int FidFileOps::Rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Unlike Rename, which replaces an existing target, this fails with EEXIST.
int FidFileOps::Link(const std::string& from, const std::string& to) {
    return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int FidFileOps::Unlink(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

// stat follows symbolic links, so a dangling link counts as absent, as does a path that cannot be
// examined.
bool FidFileOps::Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

int FidFileOps::MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0) return 0;
    return errno;
}

FidFileOps& FidOps() { return gOps ? *gOps : gPlain; }

// Returns the former override, or null if there was none; passing that value back restores the
// earlier state.
FidFileOps* SetFidFileOps(FidFileOps* ops) {
    FidFileOps* old = gOps;
    gOps = ops;
    return old;
}

}  // namespace tw::kernel
