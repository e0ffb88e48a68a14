/*
 * Wraps the host's file calls so that they return 0 or an errno value, and adds two things on top.
 * HostOpen and HostClose keep a table of open files with their access and share modes, and
 * opening, deleting, renaming and copying check it. A file may also have two sibling files named
 * by the suffixes in kSuffixes; deleting, renaming and copying carry them along, and folder
 * listings hide them. The rest reads and writes descriptors, reports file details and starts
 * programs.
 */
#include "tw/platform/HostFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "tw/platform/HostPath.h"
#include "tw/platform/NameCodec.h"

extern char** environ;

namespace tw::platform {
namespace {

constexpr std::string_view kSuffixes[] = {kResourceForkSuffix, kFinderInfoSuffix};

// The share table: every file this process holds open through HostOpen.
struct OpenEntry {
    int fd;
    unsigned access;
    unsigned share;
};
using FileKey = std::pair<dev_t, ino_t>;

// Files are keyed by device and inode, so two paths or hard links to one file share an entry. Both
// maps change together: each descriptor in byFd has its entry in the list of its file.
struct ShareTable {
    std::map<FileKey, std::vector<OpenEntry>> byFile;
    std::map<int, FileKey> byFd;
};

ShareTable& Shares() {
    static ShareTable t;
    return t;
}

bool AllowsRead(unsigned share) { return share == kShareAll || share == kShareReadOnly; }
bool AllowsWrite(unsigned share) { return share == kShareAll || share == kShareWriteOnly; }

// The test goes both ways: the new access must fit what the holder shares, and the holder's access
// must fit what the newcomer shares. A file held for writing therefore refuses an open that shares
// reading only, even if that open just reads.
bool Conflicts(const OpenEntry& held, unsigned access, unsigned share) {
    if ((access & kHostRead) && !AllowsRead(held.share)) return true;
    if ((access & kHostWrite) && !AllowsWrite(held.share)) return true;
    if ((held.access & kHostRead) && !AllowsRead(share)) return true;
    if ((held.access & kHostWrite) && !AllowsWrite(share)) return true;
    return false;
}

bool OpenInProcess(const struct stat& st) {
    auto it = Shares().byFile.find({st.st_dev, st.st_ino});
    return it != Shares().byFile.end() && !it->second.empty();
}

bool OpenInProcess(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && OpenInProcess(st);
}

// Looks at the name itself without following a link, so a link whose target is gone still counts
// as existing.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string MainOf(const std::string& path) {
    std::string_view s = SidecarSuffixOf(path);
    return path.substr(0, path.size() - s.size());
}

// Opens without truncating, so a file that is already there keeps its content.
int EnsureFileExists(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

void FillInfo(const struct statx& sx, std::string_view name, HostStatInfo* info) {
    info->folder = S_ISDIR(sx.stx_mode);
    // Only the owner's write bit counts here, not whether this process may write.
    info->readOnly = (sx.stx_mode & S_IWUSR) == 0;
    info->hidden = !name.empty() && name[0] == '.';
    info->size = info->folder ? 0 : sx.stx_size;
    info->modified = {static_cast<time_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec)};
    // Not every file system records a creation time; without one the modification time stands in.
    if (sx.stx_mask & STATX_BTIME) {
        info->created = {static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)};
    } else {
        info->created = info->modified;
    }
}

int StatAt(int dirfd, const char* path, std::string_view name, HostStatInfo* info) {
    struct statx sx;
    // Flags of 0 make statx follow links, so the details are those of the target, while the hidden
    // flag comes from the given name.
    if (statx(dirfd, path, 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return errno;
    FillInfo(sx, name, info);
    return 0;
}

// Copies one plain file onto target through a temporary file in the target's folder,
// so that a failed copy leaves an existing target as it was.
int CopyOne(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat st;
    if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
        close(in);
        return e;
    }
    std::string tmp = to;
    std::size_t slash = tmp.rfind('/');
    // The temporary file must be in the target's folder, because rename works only within one file
    // system. "/a/b.txt" gives "/a/.twcopy-XXXXXX"; a path without a slash gives a name in the
    // working folder, since npos + 1 is 0.
    tmp = tmp.substr(0, slash + 1) + ".twcopy-XXXXXX";
    // mkostemp replaces the X letters in tmp itself, so from here on tmp names the real file.
    int out = mkostemp(tmp.data(), O_CLOEXEC);
    if (out < 0) {
        int e = errno;
        close(in);
        return e;
    }
    int err = 0;
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        // One write may take less than it was given, so the rest is offered again from where it
        // stopped.
        for (ssize_t off = 0; off < n;) {
            ssize_t w = write(out, buf.data() + off, std::size_t(n - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                err = errno;
                break;
            }
            off += w;
        }
        if (err) break;
    }
    // mkostemp creates the file for its owner alone, so the mode of the source has to be set. The
    // times come after the last write, which would otherwise change them again.
    if (!err && fchmod(out, st.st_mode & 07777) != 0) err = errno;
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (!err && futimens(out, times) != 0) err = errno;
    close(in);
    // Some file systems report a failed write only at close, so the result is checked before the
    // rename puts the copy in place.
    if (close(out) != 0 && !err) err = errno;
    if (!err && rename(tmp.c_str(), to.c_str()) != 0) err = errno;
    if (err) unlink(tmp.c_str());
    return err;
}

// The flag makes the check and the rename a single step in the kernel. Only the errors that mean
// the flag is not supported lead to the fallback; others, such as EEXIST, go to the caller.
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int e = errno;
    if (e != EINVAL && e != ENOSYS && e != ENOTSUP) return e;
    // A file system without the no-replace flag: check, then rename.
    if (Exists(to)) return EEXIST;
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::vector<pid_t>& Children() {
    static std::vector<pid_t> v;
    return v;
}

}  // namespace

int HostOpen(const std::string& path, unsigned access, unsigned share, Disposition disp, int* fd) {
    *fd = -1;
    // Conflicts looks at these two bits alone, so an open with neither would not be checked
    // against what the holders share.
    if ((access & (kHostRead | kHostWrite)) == 0) return EINVAL;
    if (share > kShareNone) share = kShareAll;
    int flags = O_CLOEXEC;
    if ((access & kHostRead) && (access & kHostWrite)) {
        flags |= O_RDWR;
    } else if (access & kHostWrite) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    bool stream = !SidecarSuffixOf(path).empty();
    // A sibling needs its main file. Creating a sibling creates a missing main file first, while
    // opening one without its main file fails with ENOENT.
    if (stream) {
        std::string main = MainOf(path);
        struct stat st;
        if (stat(main.c_str(), &st) != 0) {
            if (errno != ENOENT || disp != Disposition::CreateNew) return errno;
            if (int e = EnsureFileExists(main)) return e;
        } else if (S_ISDIR(st.st_mode) && disp == Disposition::CreateNew) {
            return EISDIR;
        }
    }
    // With O_EXCL an existing file makes the call fail with EEXIST instead of being opened.
    if (disp == Disposition::CreateNew) flags |= O_CREAT | O_EXCL;
    int f;
    do {
        f = open(path.c_str(), flags, 0666);
    } while (f < 0 && errno == EINTR);
    if (f < 0) return errno;
    struct stat st;
    if (fstat(f, &st) != 0) {
        int e = errno;
        close(f);
        return e;
    }
    // Opening a folder for reading succeeds on Linux, so it has to be turned away here.
    if (S_ISDIR(st.st_mode)) {
        close(f);
        return EISDIR;
    }
    FileKey key{st.st_dev, st.st_ino};
    // The lookup adds an empty list for a file not yet held, and the failure path after the lock
    // removes it again.
    auto& holders = Shares().byFile[key];
    for (const OpenEntry& h : holders) {
        if (Conflicts(h, access, share)) {
            close(f);
            if (holders.empty()) Shares().byFile.erase(key);
            return EACCES;
        }
    }
    // Between processes: a file opened to be shared with nobody takes an exclusive
    // advisory lock, any other open a shared one.
    // A file system without such locks (some network ones) is left to the in-process table.
    if (flock(f, (share == kShareNone ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(f);
        if (holders.empty()) Shares().byFile.erase(key);
        return EACCES;
    }
    holders.push_back({f, access, share});
    Shares().byFd[f] = key;
    *fd = f;
    return 0;
}

// Accepts only descriptors that came from HostOpen; others give EBADF and stay open.
int HostClose(int fd) {
    auto& t = Shares();
    auto it = t.byFd.find(fd);
    if (it == t.byFd.end()) return EBADF;
    auto& holders = t.byFile[it->second];
    for (std::size_t i = 0; i < holders.size(); ++i) {
        if (holders[i].fd == fd) {
            holders.erase(holders.begin() + long(i));
            break;
        }
    }
    if (holders.empty()) t.byFile.erase(it->second);
    t.byFd.erase(it);
    // On Linux the descriptor is already released when close reports EINTR. Trying again could
    // close a descriptor that has since taken the same number.
    return close(fd) == 0 ? 0 : (errno == EINTR ? 0 : errno);
}

// Keeps reading until n bytes are in or the file ends. A result of 0 with done below n therefore
// means end of file, and after an error done still counts what was read.
int HostRead(int fd, void* buf, std::size_t n, std::size_t* done) {
    std::size_t got = 0;
    int err = 0;
    while (got < n) {
        ssize_t r = read(fd, static_cast<char*>(buf) + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (r == 0) break;
        got += std::size_t(r);
    }
    *done = got;
    return err;
}

int HostWrite(int fd, const void* buf, std::size_t n, std::size_t* done) {
    std::size_t put = 0;
    int err = 0;
    while (put < n) {
        ssize_t w = write(fd, static_cast<const char*>(buf) + put, n - put);
        if (w < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        // A write that takes nothing would repeat forever, so it is reported as a full disk.
        if (w == 0) {
            err = ENOSPC;
            break;
        }
        put += std::size_t(w);
    }
    *done = put;
    return err;
}

int HostSeek(int fd, std::int64_t offset, int whence, std::int64_t* pos) {
    off_t r = lseek(fd, off_t(offset), whence);
    if (r < 0) return errno;
    *pos = r;
    return 0;
}

int HostTruncate(int fd, std::int64_t length) {
    if (length < 0) return EINVAL;
    while (ftruncate(fd, off_t(length)) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// Only ever grows the file: a length within the present size changes nothing. A file of 100 bytes
// with a length of 250 gets 150 more from offset 100.
int HostReserve(int fd, std::int64_t length) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return errno;
    if (length <= st.st_size) return 0;
    // posix_fallocate returns its error number and does not set errno, so the result is used
    // directly.
    int e = posix_fallocate(fd, st.st_size, off_t(length - st.st_size));
    if (e == EINTR) e = posix_fallocate(fd, st.st_size, off_t(length - st.st_size));
    // A failed reservation may have taken part of the space: it goes back.
    if (e != 0 && ftruncate(fd, st.st_size) != 0) return errno;
    return e;
}

int HostFlush(int fd) { return fsync(fd) == 0 ? 0 : errno; }

// The access time is set to the same moment as the modification time.
int HostSetTimes(int fd, const struct timespec& modified) {
    struct timespec times[2] = {modified, modified};
    return futimens(fd, times) == 0 ? 0 : errno;
}

int HostSetPathTimes(const std::string& path, const struct timespec& modified) {
    struct timespec times[2] = {modified, modified};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : errno;
}

int HostStat(const std::string& path, HostStatInfo* info) {
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                       : std::string_view(path).substr(slash + 1);
    return StatAt(AT_FDCWD, path.c_str(), name, info);
}

int HostDeleteFile(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // Linux would let an open file be unlinked, so the refusal has to come from the table.
    if (OpenInProcess(path)) return EACCES;
    if (unlink(path.c_str()) != 0) return errno;
    if (SidecarSuffixOf(path).empty()) {
        // Failures are ignored, as a file often has no siblings.
        for (auto s : kSuffixes) unlink((path + std::string(s)).c_str());
    }
    return 0;
}

// Moves a file or folder without replacing the target, then its siblings. A sibling renamed on its
// own moves alone. Between file systems only regular files are moved; a folder gives back EXDEV.
int HostRename(const std::string& from, const std::string& to) {
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode) && OpenInProcess(from)) return EACCES;
    bool stream = !SidecarSuffixOf(from).empty();
    int e = RenameNoReplace(from, to);
    if (e == EXDEV && S_ISREG(st.st_mode)) {
        // Another file system: copy (with the siblings), then delete the original.
        if (Exists(to)) return EEXIST;
        if ((e = HostCopyFile(from, to, false)) != 0) return e;
        if ((e = HostDeleteFile(from)) != 0) {
            // If the original cannot be deleted the copy is removed, so that the file does not end
            // up in both places.
            HostDeleteFile(to);
            return e;
        }
        return 0;
    }
    if (e != 0 || stream) return e;
    // The siblings follow; stale siblings at the target are dropped.
    int moved = 0;
    for (auto s : kSuffixes) {
        std::string f = from + std::string(s), t = to + std::string(s);
        if (Exists(f)) {
            if (rename(f.c_str(), t.c_str()) != 0) {
                e = errno;
                break;
            }
            ++moved;
        } else {
            unlink(t.c_str());
        }
    }
    if (e != 0) {
        // Put back what moved so that nothing is split from its file.
        for (int i = 0; i < moved; ++i) {
            std::string s(kSuffixes[i]);
            rename((to + s).c_str(), (from + s).c_str());
        }
        rename(to.c_str(), from.c_str());
    }
    return e;
}

int HostCopyFile(const std::string& from, const std::string& to, bool replace) {
    struct stat src, dst;
    if (stat(from.c_str(), &src) != 0) return errno;
    if (S_ISDIR(src.st_mode)) return EISDIR;
    if (stat(to.c_str(), &dst) == 0) {
        // The same inode means both names lead to one file, also through a link, so there is
        // nothing to copy.
        if (src.st_dev == dst.st_dev && src.st_ino == dst.st_ino) return EACCES;
        if (!replace) return EEXIST;
        if (S_ISDIR(dst.st_mode)) return EISDIR;
        if (OpenInProcess(dst)) return EACCES;
    }
    bool stream = !SidecarSuffixOf(from).empty();
    // When either side is a sibling, just that one file is copied, and a main file is created for
    // the target if it has none.
    if (stream || !SidecarSuffixOf(to).empty()) {
        if (!SidecarSuffixOf(to).empty()) {
            if (int e = EnsureFileExists(MainOf(to))) return e;
        }
        return CopyOne(from, to);
    }
    if (int e = CopyOne(from, to)) return e;
    for (auto s : kSuffixes) {
        std::string f = from + std::string(s), t = to + std::string(s);
        if (Exists(f)) {
            if (int e = CopyOne(f, t)) return e;
        } else {
            // The source has no such sibling, so one left from the replaced target must not attach
            // itself to the new content.
            unlink(t.c_str());
        }
    }
    return 0;
}

int HostCreateFolder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

// Siblings whose main file is gone do not show in listings but would make rmdir fail on a folder
// that looks empty, so they are removed first. Their names are collected before deleting, so the
// folder does not change while it is read.
int HostRemoveFolder(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (DIR* d = opendir(path.c_str())) {
        std::vector<std::string> orphans;
        while (struct dirent* e = readdir(d)) {
            std::string_view n = e->d_name;
            if (!IsSidecarName(n)) continue;
            std::string full = path + "/" + std::string(n);
            if (!Exists(MainOf(full))) orphans.push_back(full);
        }
        closedir(d);
        for (auto& o : orphans) unlink(o.c_str());
    }
    if (rmdir(path.c_str()) != 0) return errno;
    for (auto s : kSuffixes) unlink((path + std::string(s)).c_str());
    return 0;
}

struct HostFolderReader::Impl {
    DIR* dir = nullptr;
};

HostFolderReader::HostFolderReader() : impl_(std::make_unique<Impl>()) {}
HostFolderReader::~HostFolderReader() { Close(); }

int HostFolderReader::Open(const std::string& path) {
    Close();
    impl_->dir = opendir(path.c_str());
    return impl_->dir ? 0 : errno;
}

// Gives the next visible entry, and ENOENT at the end of the folder. Names that cannot be
// converted or that hold a backslash are passed over, as are entries that cannot be examined, such
// as links without a target. The entry is meaningful only when the result is 0.
int HostFolderReader::Next(HostDirEntry* entry) {
    if (!impl_->dir) return EBADF;
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        struct dirent* e = readdir(impl_->dir);
        if (!e) return errno ? errno : ENOENT;
        std::string_view n = e->d_name;
        if (n == "." || n == ".." || IsSidecarName(n)) continue;
        if (!NameFromUtf8(n, entry->name)) continue;
        if (entry->name.find('\\') != std::string::npos) continue;
        if (StatAt(dirfd(impl_->dir), e->d_name, n, &entry->info) != 0) continue;
        return 0;
    }
}

void HostFolderReader::Close() {
    if (impl_ && impl_->dir) {
        closedir(impl_->dir);
        impl_->dir = nullptr;
    }
}

bool HostHasDesktopOpener() {
    const char* dirs = std::getenv("PATH");
    if (!dirs) return false;
    const std::string all = dirs;
    // The bound includes the length itself so that an empty last element counts: "/bin:" is
    // searched as "/bin" and then ".", since an empty element of PATH means the working folder.
    for (std::size_t at = 0; at <= all.size();) {
        std::size_t end = all.find(':', at);
        if (end == std::string::npos) end = all.size();
        const std::string dir = end > at ? all.substr(at, end - at) : ".";
        if (access((dir + "/xdg-open").c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// Starts a regular file with the owner's execute bit as a program and hands anything else to
// xdg-open, where the parameters are not used. A caller that passes pid must wait for the child
// itself; without it the child is remembered and collected by a later call.
int HostExecute(const std::string& path, const std::string& parameters, pid_t* pid) {
    // Collect the children of earlier calls that have ended.
    auto& kids = Children();
    for (std::size_t i = 0; i < kids.size();) {
        // Zero means still running. An ended child and an error such as ECHILD both drop the
        // entry.
        if (waitpid(kids[i], nullptr, WNOHANG) != 0) {
            kids.erase(kids.begin() + long(i));
        } else {
            ++i;
        }
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return errno;
    std::vector<std::string> args;
    bool program = S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
    if (program) {
        args.push_back(path);
        std::size_t i = 0;
        // Splits at spaces only, and runs of spaces count as one. Quotes have no meaning, so "a b"
        // in quotes still becomes two arguments.
        while (i < parameters.size()) {
            std::size_t b = parameters.find_first_not_of(' ', i);
            if (b == std::string::npos) break;
            std::size_t e = parameters.find(' ', b);
            args.push_back(parameters.substr(b, e == std::string::npos ? std::string::npos : e - b));
            i = e == std::string::npos ? parameters.size() : e;
        }
    } else {
        args = {"xdg-open", path};
    }
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change between here and the
    // spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child;
    int e = program ? posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ)
                    : posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv.data(), environ);
    if (e != 0) return e;
    if (pid) {
        *pid = child;
    } else {
        kids.push_back(child);
    }
    return 0;
}

}  // namespace tw::platform
