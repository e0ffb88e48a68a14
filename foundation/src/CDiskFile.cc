/*
 * Handles one disk file or folder, named by a folder path and a leaf, with calls to name, choose,
 * open, read, write, move and search it. GetFullNameC joins the two parts into a host path,
 * StreamName adds the suffix of the resource fork where that is selected, and Resolve turns the
 * result into the Linux path the host calls take. An open file may have a read-ahead buffer, so
 * the real file position can be ahead of the caller's; Descriptor puts it right before direct use.
 * A folder search has its own handle, apart from the open file.
 */
#include "tw/foundation/CDiskFile.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <random>
#include <string>

#include "DiskPath.h"
#include "UniqueNameIndex.h"
#include "tw/platform/HostFiles.h"
#include "tw/platform/HostPath.h"
#include "tw/platform/NameCodec.h"

namespace tw::foundation {

namespace pf = tw::platform;
namespace dp = tw::foundation::diskpath;

namespace {

std::minstd_rand& UniqueRandom() {
    // Seeded once, on first use, and shared by the objects of this class; SeedUniqueNames replaces
    // the seed to make the starting letters repeatable.
    static std::minstd_rand r(std::random_device{}());
    return r;
}

std::string FromPascal(ConstStringPtr p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

void ToPascal(const std::string& s, StringPtr out, std::size_t max = 255) {
    // A Pascal string has its length in byte 0 and no terminator, so out needs max + 1 bytes.
    // Longer text is cut without an error.
    std::size_t n = std::min(s.size(), max);
    out[0] = std::uint8_t(n);
    std::memcpy(out + 1, s.data(), n);
}

void CopyC(const std::string& s, char* out) {
    // A null buffer means the caller does not want this part. The size is not checked, so the
    // buffer must hold the text and its terminator.
    if (out) std::memcpy(out, s.c_str(), s.size() + 1);
}

bool HasDriveRoot(const std::string& s) {
    // True for a name such as "C:\TW". Setting bit 0x20 folds capital letters to small ones, so
    // one range test covers both; "C:TW" has no root and fails.
    return s.size() >= 3 && s[1] == ':' && s[2] == '\\' && ((s[0] | 0x20) >= 'a' && (s[0] | 0x20) <= 'z');
}

Result Resolve(const std::string& host, std::string& lin) {
    if (host.empty()) return kFileErrNotFound;
    return LBMapErrno(pf::ResolveHostPath(host, lin));
}

}  // namespace

CDiskFile::CDiskFile() { CDiskFile::Reset(); }

CDiskFile::~CDiskFile() {
    if (IsOpen()) CDiskFile::Close(0);
    CDiskFile::FindClose();
}

// Gives null when memory runs out, instead of throwing. The caller owns the object.
CDiskFile* NewDiskFile() { return new (std::nothrow) CDiskFile(); }
CFile* NewCFile() { return NewDiskFile(); }

void CDiskFile::SeedUniqueNames(std::uint32_t seed) { UniqueRandom().seed(seed); }

int CDiskFile::Reset() {
    // Names cannot be cleared under an open file. The naming calls rely on this 0 and turn it into
    // kFileErrBusy.
    if (IsOpen()) return 0;
    FindClose();
    CFile::Reset();
    folder_[0] = 0;
    leaf_[0] = 0;
    return 1;
}

void CDiskFile::SetFolderLeaf(const std::string& folder, const std::string& leaf) {
    // The +1 takes the terminator along. When the text is longer than the limit, that extra byte
    // is ordinary text, which is why the last byte of the array is set to zero afterwards.
    std::memcpy(folder_, folder.c_str(), std::min<std::size_t>(folder.size(), 255) + 1);
    folder_[255] = 0;
    std::memcpy(leaf_, leaf.c_str(), std::min<std::size_t>(leaf.size(), 31) + 1);
    leaf_[31] = 0;
}

Result CDiskFile::NameChanged() { return 0; }

Result CDiskFile::CopySpecFrom(CFile* other) { return CFile::CopySpecFrom(other); }

// ---- naming ----

Result CDiskFile::SetDrive(int index) {
    if (!Reset()) return kFileErrBusy;
    char name[3];
    if (LBDriveName(index, name) != 0 || !LBDriveExists(index)) return kFileErrNotFound;
    // The folder holds the bare drive name here; NormaliseDriveRoot is applied later, when a full
    // name is built from it.
    SetFolderLeaf(name, "");
    return NameChanged();
}

Result CDiskFile::SetFileID(std::uint16_t, std::int32_t, std::uint32_t) {
    // The old name is cleared even though identification by number is refused.
    Reset();
    return kFileErrBadArgument;
}

Result CDiskFile::IAppRelative() {
    if (!Reset()) return kFileErrBusy;
    char path[PATH_MAX];
    if (Result r = LBAppRelName(path, sizeof path)) return r;
    std::string folder = path;
    // Dropping the last component of the application's path leaves the folder it is in.
    dp::StripLeaf(folder);
    if (folder.size() > dp::kMaxPath) return kFileErrNameTooLong;
    SetFolderLeaf(folder, "");
    return NameChanged();
}

Result CDiskFile::IAppRoot() {
    if (!Reset()) return kFileErrBusy;
    char path[PATH_MAX];
    if (Result r = LBAppRelName(path, sizeof path)) return r;
    // Keeps the first two characters, drive letter and colon, and adds the root: "C:\TW\APP" gives
    // "C:\".
    SetFolderLeaf(std::string(path, 2) + "\\", "");
    return NameChanged();
}

Result CDiskFile::GoToParent() {
    if (IsOpen()) return kFileErrBusy;
    if (!folder_[0]) return kFileErrNotFound;
    // Works on a copy, as SetFolderLeaf writes into folder_ itself. The leaf is dropped as well,
    // so the object then names the parent folder.
    std::string folder = folder_;
    dp::StripLeaf(folder);
    SetFolderLeaf(folder, "");
    return NameChanged();
}

Result CDiskFile::EnterFolderC(const char* name) {
    if (IsOpen()) return kFileErrBusy;
    // No name means stay where we are, and that counts as success.
    if (!name) return 0;
    if (!folder_[0]) return kFileErrBadArgument;
    // A name that does not fit a leaf is refused, never cut to another folder's name.
    if (std::strlen(name) > dp::kMaxLeaf) return kFileErrNameTooLong;
    std::string folder = folder_;
    if (!dp::Join(folder, name)) return kFileErrNameTooLong;
    // The new folder is stored before it is tested. If it turns out not to exist, Reset clears the
    // whole name, so after kFileErrNotFound the object names nothing and does not return to the
    // former folder.
    SetFolderLeaf(folder, "");
    fork_ = 0;
    if (!dp::IsDirectory(folder)) {
        Reset();
        return kFileErrNotFound;
    }
    return NameChanged();
}

Result CDiskFile::EnterFolder(ConstStringPtr name) {
    // Handled here because FromPascal reads the length byte and needs a real pointer; the answers
    // match those of EnterFolderC.
    if (!name) return IsOpen() ? kFileErrBusy : 0;
    return EnterFolderC(FromPascal(name).c_str());
}

Result CDiskFile::SetLeafNameC(const char* name, bool sanitise) {
    if (!folder_[0]) return kFileErrNotFound;
    if (IsOpen()) return kFileErrBusy;
    // Null removes the leaf, after which the object names the folder itself.
    if (!name) {
        leaf_[0] = 0;
        return NameChanged();
    }
    std::string leaf = name;
    if (sanitise) {
        leaf = dp::SanitiseName(leaf);
    } else if (leaf.size() > dp::kMaxLeaf) {
        // An overlong name that may not be altered clears the folder too, so the object cannot go
        // on naming the previous file.
        Reset();
        return kFileErrNotFound;
    }
    std::memcpy(leaf_, leaf.c_str(), leaf.size() + 1);
    return NameChanged();
}

Result CDiskFile::SetLeafName(ConstStringPtr name, bool sanitise) {
    if (!name) return SetLeafNameC(nullptr, sanitise);
    // The length byte tells an overlong name before any conversion. The checks run in the same
    // order as in SetLeafNameC, so both calls give the same result for the same state.
    if (!sanitise && name[0] > dp::kMaxLeaf) {
        if (!folder_[0]) return kFileErrNotFound;
        if (IsOpen()) return kFileErrBusy;
        Reset();
        return kFileErrNotFound;
    }
    return SetLeafNameC(FromPascal(name).c_str(), sanitise);
}

Result CDiskFile::SetPathC(const char* path) {
    if (!path) return kFileErrBadArgument;
    std::string p = path;
    // Tested before Reset, so a path that is too long leaves the present name as it was.
    if (p.size() > dp::kMaxPath) return kFileErrNameTooLong;
    if (!Reset()) return kFileErrBusy;
    dp::StripTrailingSlash(p);
    // An existing directory becomes the folder with no leaf. Anything else is split at the leaf,
    // whether it exists or not: "C:\TW\A.TXT" gives folder "C:\TW" and leaf "A.TXT".
    if (dp::IsDirectory(p)) {
        SetFolderLeaf(p, "");
    } else {
        std::string folder, leaf;
        dp::SplitPath(p, folder, leaf);
        // A leaf too long to keep would name another file: refuse it.
        if (leaf.size() > dp::kMaxLeaf) return kFileErrNameTooLong;
        SetFolderLeaf(folder, leaf);
    }
    return NameChanged();
}

Result CDiskFile::SetPath(ConstStringPtr path) {
    if (!path || path[0] < 1) return kFileErrBadArgument;
    return SetPathC(FromPascal(path).c_str());
}

Result CDiskFile::SetPathFromParts(ConstStringPtr drive, ConstStringPtr folder, ConstStringPtr name,
                                   ConstStringPtr extension) {
    std::string path;
    // Only the first character of the drive text is used, so "C" and "C:" both give "C:".
    if (drive && drive[0]) {
        path += char(drive[1]);
        path += ':';
    }
    if (folder && folder[0]) {
        path += FromPascal(folder);
        // Separators are added only where the parts lack them: drive "C", folder "\TW", name "A"
        // and extension "TXT" make "C:\TW\A.TXT", and an extension of ".TXT" gives the same.
        if (path.back() != '\\' && path.back() != '/') path += '\\';
    }
    if (name && name[0]) path += FromPascal(name);
    if (extension && extension[0]) {
        std::string ext = FromPascal(extension);
        if (ext[0] != '.') path += '.';
        path += ext;
    }
    return SetPathC(path.c_str());
}

Result CDiskFile::GetFullNameC(char* buffer, std::size_t size) {
    // Four bytes is the least that holds a drive root, "C:\" and its terminator.
    if (!buffer || size < 4) return kFileErrNameTooLong;
    buffer[0] = 0;
    // The fork plays no part here; StreamName adds it. The buffer stays an empty string when the
    // name does not fit.
    std::string full = dp::NormaliseDriveRoot(folder_);
    if (leaf_[0] && !dp::Join(full, leaf_)) return kFileErrNameTooLong;
    if (full.size() + 1 > size) return kFileErrNameTooLong;
    std::memcpy(buffer, full.c_str(), full.size() + 1);
    return 0;
}

Result CDiskFile::GetFullName(StringPtr buffer, int maxLength) {
    if (!buffer) return kFileErrNameTooLong;
    buffer[0] = 0;
    char full[260];
    if (Result r = GetFullNameC(full, sizeof full)) return r;
    // The limit is held between 0 and 255, the range of the length byte. Unlike the C form, a name
    // longer than maxLength is cut and still reported as success.
    ToPascal(full, buffer, std::size_t(std::max(0, std::min(maxLength, 255))));
    return 0;
}

bool CDiskFile::StreamName(std::string& out) {
    char full[260];
    // An empty full name counts as failure too, so callers get a name they can resolve or false.
    if (GetFullNameC(full, sizeof full) != 0 || !full[0]) return false;
    out = full;
    // The resource fork is a separate host file beside the main one, found by this suffix.
    if (fork_ == 1) out += pf::kResourceForkSuffix;
    return true;
}

Result CDiskFile::GetLeafName(StringPtr buffer) {
    if (!buffer) return kFileErrNameTooLong;
    // The buffer needs 32 bytes: the length and up to 31 characters.
    ToPascal(leaf_, buffer, 31);
    return 0;
}

Result CDiskFile::GetLeafNameC(char* buffer) {
    if (!buffer) return kFileErrNameTooLong;
    CopyC(leaf_, buffer);
    return 0;
}

Result CDiskFile::GetFolderNameC(int level, char* buffer) {
    if (!buffer) return kFileErrNameTooLong;
    buffer[0] = 0;
    std::string part;
    if (Result r = dp::Component(folder_, level, part)) return r;
    CopyC(part, buffer);
    return 0;
}

Result CDiskFile::GetFolderName(int level, StringPtr buffer) {
    if (!buffer) return kFileErrNameTooLong;
    buffer[0] = 0;
    char part[256];
    if (Result r = GetFolderNameC(level, part)) return r;
    ToPascal(part, buffer);
    return 0;
}

Result CDiskFile::SplitFullName(char* drive, char* folder, char* name, char* extension) {
    if (!folder_[0]) return kFileErrBadArgument;
    std::string f = folder_;
    std::size_t colon = f.find(':');
    std::string d = colon == std::string::npos ? std::string() : f.substr(0, colon + 1);
    // A folder of "C:\TW" splits into "C:" and "\TW". A bare "C:" leaves nothing after the colon
    // and is given "\" as its folder.
    std::string rest = colon == std::string::npos ? f : f.substr(colon + 1);
    if (rest.empty()) rest = "\\";
    std::string leaf = leaf_;
    std::size_t dot = leaf.find('.');
    CopyC(d, drive);
    CopyC(rest, folder);
    // The leaf is split at its first dot, and the extension keeps that dot: "A.B.C" gives "A" and
    // ".B.C". Without a dot, substr takes the whole leaf and the extension is empty.
    CopyC(leaf.substr(0, dot), name);
    CopyC(dot == std::string::npos ? std::string() : leaf.substr(dot), extension);
    return 0;
}

Result CDiskFile::GetDriveIndex(std::int16_t* index) {
    if (index) *index = 0;
    // A folder that starts with a backslash has no drive letter to count.
    if (!folder_[0] || folder_[0] == '\\') return kFileErrBadArgument;
    unsigned char c = static_cast<unsigned char>(folder_[0]) | 0x20;
    // Counts from A as 0, so "C:" gives 2. A first character that is no letter gives -1, still
    // with a result of 0.
    if (index) *index = (c >= 'a' && c <= 'z') ? std::int16_t(c - 'a') : std::int16_t(-1);
    return 0;
}

// The spec receives pointers to this object's own name buffers, not copies. It must not outlive
// the object, and later naming calls change what it shows.
Result CDiskFile::GetSpec(CFileSpec* spec) {
    if (!spec) return kFileErrBadArgument;
    if (!folder_[0]) return kFileErrNotFound;
    *spec = CFileSpec{0, 0, fork_, leaf_, folder_};
    return 0;
}

Result CDiskFile::SetSpec(const CFileSpec* spec) {
    if (!spec) return kFileErrBadArgument;
    if (!Reset()) return kFileErrBusy;
    std::string folder = spec->folder ? spec->folder : "";
    std::string leaf = spec->leaf ? spec->leaf : "";
    if (folder.size() > dp::kMaxPath || leaf.size() > dp::kMaxLeaf) return kFileErrNameTooLong;
    SetFolderLeaf(folder, leaf);
    volumeRef_ = 0;
    dirID_ = 0;
    // Both fork fields are set together; the folder and leaf have been stored by then, and the
    // volume and directory numbers are zeroed because they have no use here.
    fork_ = forkCopy_ = spec->fork;
    return NameChanged();
}

Result CDiskFile::GetFileID(std::uint16_t*, std::uint32_t*, StringPtr) { return kFileErrBadArgument; }

Result CDiskFile::GetVolumeRef(std::uint16_t* volumeRef) {
    if (volumeRef) *volumeRef = 0;
    return kFileErrBadArgument;
}

Result CDiskFile::GetDirID(std::uint32_t* dirID) {
    if (dirID) *dirID = 0;
    return kFileErrBadArgument;
}

// Reset runs first, so the name is lost even though the call is then refused; an open file gives
// kFileErrBusy and keeps its name.
Result CDiskFile::SetVolumeRef(std::uint16_t) { return Reset() ? kFileErrBadArgument : kFileErrBusy; }

Result CDiskFile::SetDirID(std::uint16_t, std::int32_t) { return Reset() ? kFileErrBadArgument : kFileErrBusy; }

void CDiskFile::SetFork(std::uint32_t fork) { CFile::SetFork(fork); }
std::uint32_t CDiskFile::GetFork() { return CFile::GetFork(); }
int CDiskFile::GetKind() { return kFileKindDisk; }
Result CDiskFile::GetLastResult() { return CFile::GetLastResult(); }

// ---- dialogs ----

Result CDiskFile::ChooseWith(FileDialogRequest& request) {
    // Starts the dialog in the folder this object names at present.
    request.initialFolder = dp::NormaliseDriveRoot(folder_);
    std::string chosen;
    if (!CurrentFileDialogProvider().ChooseFile(request, chosen)) return kFileErrCancelled;
    if (chosen.size() > dp::kMaxPath) return kFileErrNameTooLong;
    std::string folder, leaf;
    dp::SplitPath(chosen, folder, leaf);
    if (leaf.size() > dp::kMaxLeaf) return kFileErrNameTooLong;
    // Reset comes after the dialog and the length checks, so cancelling or choosing a name that is
    // too long leaves the present name in place.
    if (!Reset()) return kFileErrBusy;
    SetFolderLeaf(folder, leaf);
    return NameChanged();
}

Result CDiskFile::ChooseFile(std::uint32_t, int mode, std::uint32_t flags, ConstStringPtr title) {
    if (IsOpen()) return kFileErrBusy;
    FileDialogRequest request;
    request.save = mode == 1;
    request.initialName = leaf_[0] ? leaf_ : "*.*";
    // The length is given because the text holds zero bytes, at which a plain C string would end:
    // 9 characters, a zero, 3 characters and a zero make 14.
    request.filter = std::string("All files\0*.*\0", 14);
    if (title) request.title = FromPascal(title);
    // Bit 8 turns the existence checks on and bit 1 picks which one: 9 asks for an existing file,
    // 8 for an existing path, and 1 alone asks for neither.
    if (flags & 8) {
        request.fileMustExist = (flags & 1) != 0;
        request.pathMustExist = (flags & 1) == 0;
    }
    return ChooseWith(request);
}

Result CDiskFile::ChooseFileFromResources(std::int16_t id, int mode) {
    if (IsOpen()) return kFileErrBusy;
    const FileDialogResources& res = GetFileDialogResources();
    std::vector<std::uint8_t> d;
    // The last field is the two bytes at 16 and 17, so a descriptor shorter than 18 bytes cannot
    // be read in full.
    if (!res.loadDescriptor || !res.loadDescriptor(id, d) || d.size() < 18) return kFileErrCancelled;
    // The fields are little-endian: bytes 0x34 0x12 give 0x1234.
    auto u16 = [&d](std::size_t at) { return std::uint16_t(d[at] | (d[at + 1] << 8)); };
    auto text = [&res](std::uint16_t sid) {
        std::string s;
        // An id of 0 means no text. The same empty string results when no loader is set.
        if (sid && res.loadString) res.loadString(std::int16_t(sid), s);
        if (s.size() > 254) s.resize(254);
        return s;
    };
    FileDialogRequest request;
    request.save = mode == 1;
    request.filter = text(u16(2));
    request.customFilter = text(u16(4));
    request.filterIndex = u16(6);
    // A leaf already set takes precedence over the descriptor's name, and "*.*" stands in when
    // both are empty.
    request.initialName = leaf_[0] ? std::string(leaf_) : text(u16(8));
    if (request.initialName.empty()) request.initialName = "*.*";
    request.title = text(u16(10));
    request.options = std::uint32_t(d[12]) | (std::uint32_t(d[13]) << 8) | (std::uint32_t(d[14]) << 16) |
                      (std::uint32_t(d[15]) << 24);
    request.defaultExtension = text(u16(16));
    return ChooseWith(request);
}

// ---- streams ----

int CDiskFile::Descriptor() {
    // ReadAhead leaves the real file position at the end of its buffer. This moves it back to the
    // caller's position and drops the buffer: with a start of 1000 and 10 bytes taken, it seeks to
    // 1010. A direct read, write or relative seek without this step would work at the wrong place.
    if (aheadActive_) {
        std::int64_t pos;
        pf::HostSeek(fd_, aheadStart_ + std::int64_t(aheadPos_), SEEK_SET, &pos);
        aheadActive_ = false;
        ahead_.clear();
        aheadPos_ = 0;
    }
    return fd_;
}

Result CDiskFile::ReadAhead(char* buffer, std::size_t n, std::size_t* got) {
    *got = 0;
    // While read-ahead is active, byte 0 of ahead_ lies at file offset aheadStart_, the caller
    // stands at aheadStart_ + aheadPos_, and the real position is aheadStart_ + ahead_.size().
    if (!aheadActive_) {
        std::int64_t pos;
        if (pf::HostSeek(fd_, 0, SEEK_CUR, &pos) != 0) return kFileErrSeek;
        aheadStart_ = pos;
        aheadPos_ = 0;
        ahead_.clear();
        aheadActive_ = true;
    }
    if (ahead_.size() - aheadPos_ < n) {
        // Keep the unread bytes, then fill up from the file.
        ahead_.erase(ahead_.begin(), ahead_.begin() + long(aheadPos_));
        aheadStart_ += std::int64_t(aheadPos_);
        aheadPos_ = 0;
        std::size_t have = ahead_.size();
        // Example: with 100 bytes buffered, 90 taken and 20 wanted, the 10 unread bytes move to
        // the front, aheadStart_ grows by 90, and up to 65526 bytes are read in behind them. A
        // request above 65536 enlarges the buffer to its own size.
        std::size_t want = std::max<std::size_t>(n, 65536);
        ahead_.resize(want);
        std::size_t read = 0;
        int e = pf::HostRead(fd_, ahead_.data() + have, want - have, &read);
        ahead_.resize(have + read);
        if (e != 0) {
            // Puts the file back at the caller's position, so a failed refill does not lose the
            // place.
            Descriptor();
            return LBMapErrno(e);
        }
    }
    // Near the end of the file fewer than n bytes may be left. The result is then still 0, unlike
    // Read, and the caller must look at *got.
    std::size_t take = std::min(n, ahead_.size() - aheadPos_);
    std::memcpy(buffer, ahead_.data() + aheadPos_, take);
    aheadPos_ += take;
    *got = take;
    return 0;
}

bool CDiskFile::SeekAhead(std::int64_t pos) {
    // A position right at the end of the buffer is accepted too: the real file position is there,
    // so the next refill continues from it.
    if (aheadActive_ && pos >= aheadStart_ && pos <= aheadStart_ + std::int64_t(ahead_.size())) {
        aheadPos_ = std::size_t(pos - aheadStart_);
        return true;
    }
    std::int64_t at;
    // Outside the buffer, Descriptor drops the read-ahead before the real seek.
    return pf::HostSeek(Descriptor(), pos, SEEK_SET, &at) == 0;
}

Result CDiskFile::Open(std::uint32_t access, std::uint32_t sharing) {
    if (IsOpen()) return kFileErrBusy;
    // At least one of reading and writing must be asked for.
    if ((access & (fsRead | fsWrite)) == 0) return kFileErrBadArgument;
    std::string name, lin;
    // Uses the stream name, so the selected fork decides which host file is opened. The file must
    // exist already; Create makes it.
    if (!StreamName(name)) return kFileErrNotFound;
    if (Result r = Resolve(name, lin)) return r;
    unsigned a = ((access & fsRead) ? unsigned(pf::kHostRead) : 0u) | ((access & fsWrite) ? unsigned(pf::kHostWrite) : 0u);
    int fd;
    // A sharing value above 3 is passed on as 0.
    if (int e = pf::HostOpen(lin, a, sharing > 3 ? 0 : sharing, pf::Disposition::OpenExisting, &fd))
        return LBMapErrno(e);
    fd_ = fd;
    return 0;
}

Result CDiskFile::Read(void* buffer, std::int32_t* length) {
    if (!IsOpen()) return kFileErrNotOpen;
    if (!length || *length < 0 || (!buffer && *length)) return kFileErrBadArgument;
    // Asking for nothing succeeds, even at the end of the file.
    if (*length == 0) return 0;
    std::size_t got = 0;
    int e = pf::HostRead(Descriptor(), buffer, std::size_t(*length), &got);
    // A short read is reported as end of file along with the bytes it did get: asking for 100 with
    // 40 left gives *length 40 and kFileErrEOF.
    Result r = e ? LBMapErrno(e) : (got < std::size_t(*length) ? kFileErrEOF : 0);
    *length = std::int32_t(got);
    CallIdleHook();
    return r;
}

Result CDiskFile::Write(const void* buffer, std::int32_t length) {
    if (!IsOpen()) return kFileErrNotOpen;
    if (length < 0 || (!buffer && length)) return kFileErrBadArgument;
    if (length == 0) return 0;
    std::size_t put = 0;
    // Set before the write, since a write that fails may already have put some bytes in the file,
    // and Flush must not skip those.
    unsynced_ = true;
    return LBMapErrno(pf::HostWrite(Descriptor(), buffer, std::size_t(length), &put));
}

std::int32_t CDiskFile::Seek(std::int32_t offset, int mode) {
    if (!IsOpen()) return -1;
    // A mode other than current or end counts from the start of the file.
    int whence = mode == kSeekCurrent ? SEEK_CUR : mode == kSeekEnd ? SEEK_END : SEEK_SET;
    // Needed before the seek, because an offset from the current position must count from where
    // the caller stands, not from the end of the read-ahead.
    int fd = Descriptor();
    std::int64_t pos;
    // A position given outright always fits; only a relative one needs the way back.
    if (whence == SEEK_SET) return pf::HostSeek(fd, offset, whence, &pos) == 0 ? std::int32_t(pos) : -1;
    std::int64_t from = Sense();
    if (pf::HostSeek(fd, offset, whence, &pos) != 0) return -1;
    if (pos > INT32_MAX) {
        // Beyond what a position can say: stay where we were.
        pf::HostSeek(fd, from, SEEK_SET, &pos);
        return -1;
    }
    return std::int32_t(pos);
}

std::int32_t CDiskFile::Sense() {
    if (!IsOpen()) return -1;
    std::int64_t pos;
    // The caller's position follows from the buffer, so asking for it does not throw the
    // read-ahead away.
    if (aheadActive_) {
        pos = aheadStart_ + std::int64_t(aheadPos_);
    } else if (pf::HostSeek(fd_, 0, SEEK_CUR, &pos) != 0) {
        return -1;
    }
    // Positions are 32-bit here; one above INT32_MAX cannot be returned and gives -1, as a failure
    // does.
    return pos > INT32_MAX ? -1 : std::int32_t(pos);
}

Result CDiskFile::SetEOF(std::int32_t length) {
    if (!IsOpen()) return kFileErrNotOpen;
    int fd = Descriptor();
    std::int64_t pos;
    // The position moves to the new end as well, so a write that follows continues from there.
    if (length < 0 || pf::HostSeek(fd, length, SEEK_SET, &pos) != 0) return kFileErrSeek;
    unsynced_ = true;
    return LBMapErrno(pf::HostTruncate(fd, length));
}

Result CDiskFile::Reserve(std::int32_t length) {
    if (!IsOpen()) return kFileErrNotOpen;
    if (length < 0) return kFileErrBadArgument;
    int e = pf::HostReserve(Descriptor(), length);
    if (e == 0) unsynced_ = true;
    return LBMapErrno(e);
}

Result CDiskFile::Flush() {
    if (!IsOpen()) return kFileErrNotOpen;
    // A handle that only read has nothing of its own to wait for.
    if (!unsynced_) return 0;
    Result r = LBMapErrno(pf::HostFlush(Descriptor()));
    // Stays set when the flush fails, so the next call tries again.
    if (r == 0) unsynced_ = false;
    return r;
}

Result CDiskFile::Commit() {
    Flush();
    return 0;
}

Result CDiskFile::Close(int) {
    if (!IsOpen()) return kFileErrNotOpen;
    // The buffer is dropped without seeking back, as the position ends with the descriptor.
    aheadActive_ = false;
    ahead_.clear();
    aheadPos_ = 0;
    int e = pf::HostClose(fd_);
    // Cleared whatever HostClose answered, so the object counts as closed and the descriptor is
    // not closed twice.
    fd_ = -1;
    unsynced_ = false;
    return LBMapErrno(e);
}

std::uint32_t CDiskFile::GetSize() {
    std::int64_t end = 0, pos;
    if (IsOpen()) {
        int fd = Descriptor();
        std::int64_t here;
        if (pf::HostSeek(fd, 0, SEEK_CUR, &here) != 0 || pf::HostSeek(fd, 0, SEEK_END, &end) != 0) return 0;
        // Measuring moves the position to the end; this returns it to where the caller stood.
        pf::HostSeek(fd, here, SEEK_SET, &pos);
    } else {
        // A closed file is opened just for the measurement. As Open goes by the stream name, the
        // size is that of the selected fork. A result of 0 stands for both an empty file and a
        // failure.
        if (Open(fsRead, kShareReadWrite) != 0) return 0;
        Result r = pf::HostSeek(fd_, 0, SEEK_END, &end) == 0 ? 0 : kFileErrSeek;
        Close(0);
        if (r) return 0;
    }
    // Sizes that do not fit in 32 bits are reported as the largest value.
    return end >= 0xFFFFFFFFll ? 0xFFFFFFFFu : std::uint32_t(end);
}

// ---- whole files ----

bool CDiskFile::Exists() {
    CallIdleHook();
    char full[260];
    // Looks at the entry itself, without the fork suffix, so a selected resource fork makes no
    // difference.
    if (GetFullNameC(full, sizeof full) != 0 || !full[0]) return false;
    return LBExists(full);
}

bool CDiskFile::IsOpen() { return fd_ != -1; }

bool CDiskFile::IsFolder() {
    // An object names a folder when it has no leaf, the data fork is selected and the directory
    // exists at this moment.
    return fork_ == 0 && !leaf_[0] && folder_[0] && dp::IsDirectory(folder_);
}

Result CDiskFile::GetInfo(CFileInfo* info) {
    if (!info) return kFileErrBadArgument;
    // Cleared first, so the caller finds zeros, not old values, when a later step fails.
    std::memset(info, 0, sizeof *info);
    char full[260];
    if (Result r = GetFullNameC(full, sizeof full)) return r;
    LBFileInfo li;
    if (Result r = LBGetFileInfo(full, &li)) return r;
    info->fileType = li.fileType;
    info->creator = li.creator;
    ToPascal(li.name, info->name, 31);
    info->dataLength = li.dataLength;
    info->rsrcLength = li.rsrcLength;
    info->createDate = li.createDate;
    info->modDate = li.modDate;
    return 0;
}

Result CDiskFile::SetInfo(const CFileInfo* info) {
    if (!info) return kFileErrBadArgument;
    char full[260];
    std::string lin;
    if (Result r = GetFullNameC(full, sizeof full)) return r;
    if (Result r = Resolve(full, lin)) return r;
    bool opened = false;
    if (!IsOpen()) {
        // A file that cannot be opened for reading and writing is refused before its type or time
        // is touched. One that was open already is used as it is and stays open.
        if (Result r = Open(fsRead | fsWrite, kShareReadWrite)) return r;
        opened = true;
    }
    Result r = LBSetTypeCreator(full, info->fileType, info->creator);
    if (r == 0) {
        // Times go on the file itself, whichever fork is open.
        r = LBMapErrno(pf::HostSetPathTimes(lin, LBMacSecondsToUnixTime(info->modDate)));
    }
    if (opened) Close(0);
    return r;
}

std::uint32_t CDiskFile::GetModDate() {
    char full[260];
    if (GetFullNameC(full, sizeof full) != 0) return 0;
    return LBGetModDate(full);
}

Result CDiskFile::CountItems(std::uint32_t counts[2]) {
    if (!counts) return kFileErrBadArgument;
    counts[0] = counts[1] = 0;
    if (!IsFolder()) return kFileErrNotFolder;
    std::string pattern = folder_;
    if (!dp::Join(pattern, "*.*")) return kFileErrNameTooLong;
    LBFileInfo info;
    LBSearchHandle h;
    Result r = LBFindFirst(pattern.c_str(), &info, &h);
    while (r == 0) {
        // Folders are counted in counts[0] and other entries in counts[1]: 2 folders and 3 files
        // give 2 and 3.
        ++counts[(info.attributes & kLBAttrFolder) ? 0 : 1];
        CallIdleHook();
        r = LBFindNext(&h, &info);
    }
    if (h != kLBNoSearch) LBFindClose(&h);
    // Running out of entries is the normal end of the search, so it becomes success; other errors
    // are passed on.
    return r == kFileErrEOF ? 0 : r;
}

Result CDiskFile::Create() {
    if (!leaf_[0]) return kFileErrBadName;
    std::string name, lin;
    if (!StreamName(name)) return kFileErrNameTooLong;
    if (Result r = Resolve(name, lin)) return r;
    pf::HostStatInfo st;
    if (pf::HostStat(lin, &st) == 0) return kFileErrExists;
    if (!dp::IsValidFolder(folder_, nullptr)) return kFileErrBadName;
    if (IsOpen()) return kFileErrBadArgument;
    int fd;
    // The check above gives the plain answer for a name in use; CreateNew also covers a file that
    // appears between that check and this call.
    if (int e = pf::HostOpen(lin, pf::kHostWrite, pf::kShareNone, pf::Disposition::CreateNew, &fd))
        return LBMapErrno(e);
    // The new file is closed again, so the caller must call Open to use it.
    return LBMapErrno(pf::HostClose(fd));
}

Result CDiskFile::CreateFolder() {
    char full[260];
    if (Result r = GetFullNameC(full, sizeof full)) return r;
    // A folder that is there already counts as made.
    if (dp::IsDirectory(full)) return 0;
    std::string lin;
    if (Result r = Resolve(full, lin)) return r;
    return LBMapErrno(pf::HostCreateFolder(lin));
}

// Finds a free name and takes it in one step, by creating a file, creating a folder or renaming
// moveFrom to it. moveFrom goes before makeFolder when both are given. The host call itself
// decides whether the name is free; the index only saves attempts that are known to fail.
Result CDiskFile::UniqueName(const std::string& folder, bool makeFolder, const std::string* moveFrom,
                             std::string& leafOut) {
    leafOut.clear();
    std::string linFolder;
    if (Result r = Resolve(folder, linFolder)) return r;
    // The odometer from one random letter; names the folder is known to hold are passed over
    // without a try, through the index of its letter names.
    UniqueNameIndex& index = UniqueNames();
    std::int64_t start = UniqueNameIndex::Place(std::string(1, char('A' + UniqueRandom()() % 26)));
    bool turn = false;  // the other tasks had a turn during this search
    for (;;) {
        const std::int64_t place = index.FirstFree(linFolder, start);
        if (place >= UniqueNameIndex::End()) return kFileErrCannotMake;
        // The search is repeated from the same start after the idle call, since other tasks may
        // have changed the folder or the index in the meantime. The flag limits this to once, or
        // the loop would not get past the taken names.
        if (place != start && !turn) {
            // Passing over taken names gives the other tasks a turn first, as a collision does.
            LBCallIdleHook();
            turn = true;
            continue;
        }
        const std::string candidate = UniqueNameIndex::NameAt(place);
        std::string host = folder;
        // The joined host path is not used further; the join is there to refuse a name whose full
        // path would be too long.
        if (!dp::Join(host, candidate)) return kFileErrNameTooLong;
        // Capital letters are the same in every character set, and the index holds the folder's
        // names of any case: the candidate joins the folder's Linux path as it is, without a
        // look through the folder's listing for a name that differs only in case.
        const std::string lin = linFolder + (linFolder.empty() || linFolder.back() != '/' ? "/" : "") + candidate;
        int e;
        if (moveFrom) {
            e = pf::HostRename(*moveFrom, lin);
        } else if (makeFolder) {
            e = pf::HostCreateFolder(lin);
        } else {
            int fd;
            e = pf::HostOpen(lin, pf::kHostWrite, pf::kShareNone, pf::Disposition::CreateNew, &fd);
            if (e == 0) e = pf::HostClose(fd);
        }
        Result r = LBMapErrno(e);
        // The name is in use both when we just took it and when another entry holds it, so the
        // index learns it in either case.
        if (r == 0 || r == kFileErrExists) index.Taken(linFolder, place);
        if (r == 0) {
            leafOut = candidate;
            return 0;
        }
        // Only a collision is worth another name. Other errors would meet the next candidate too.
        if (r != kFileErrExists) return r;
        LBCallIdleHook();
        turn = true;
        start = place + 1;
    }
}

Result CDiskFile::CreateUnique(bool folder, StringPtr leafName) {
    if (leafName) leafName[0] = 0;
    // The object must name a folder and no leaf. It still does so afterwards: the new name is
    // returned through leafName and not stored here.
    if (leaf_[0] || !folder_[0]) return kFileErrBadName;
    std::string leaf;
    if (Result r = UniqueName(dp::NormaliseDriveRoot(folder_), folder, nullptr, leaf)) return r;
    if (leafName) ToPascal(leaf, leafName);
    return 0;
}

Result CDiskFile::CopyTo(CFile* dest) {
    if (!dest) return kFileErrBadArgument;
    std::string from, to, linFrom, linTo;
    char destFull[260];
    if (!StreamName(from)) return kFileErrNotFound;
    if (Result r = dest->GetFullNameC(destFull, sizeof destFull)) return r;
    to = destFull;
    // The destination's fork is added by hand, since its GetFullNameC gives the name without it.
    // Data can thus be copied from one fork to another.
    if (dest->GetFork() == 1) to += pf::kResourceForkSuffix;
    if (Result r = Resolve(from, linFrom)) return r;
    if (Result r = Resolve(to, linTo)) return r;
    Result r = LBMapErrno(pf::HostCopyFile(linFrom, linTo, true));
    CallIdleHook();
    return r;
}

Result CDiskFile::MoveFile(CFile* dest, StringPtr newName) {
    CallIdleHook();
    if (newName) newName[0] = 0;
    if (!dest) return kFileErrNotFound;
    if (IsOpen()) return kFileErrBusy;
    char fromHost[260], destFull[260];
    if (Result r = GetFullNameC(fromHost, sizeof fromHost)) return r;
    if (!fromHost[0]) return kFileErrNotFound;
    if (Result r = dest->GetFullNameC(destFull, sizeof destFull)) return r;
    std::string target = destFull;
    // The entry's own name: the leaf, or the last folder component for a folder.
    std::string own = leaf_;
    if (own.empty()) dp::Component(folder_, -1, own);
    // When the destination exists, the entry goes inside it under its own name: moving
    // "C:\A\X.TXT" to the folder "C:\B" gives "C:\B\X.TXT". A destination that does not exist is
    // taken as the complete new name.
    if (LBExists(target.c_str()) && !dp::Join(target, own)) return kFileErrNameTooLong;
    std::string linFrom;
    if (Result r = Resolve(fromHost, linFrom)) return r;
    bool movingFolder = !leaf_[0];
    std::string movedTo;
    if (!newName) {
        std::string linTo;
        if (Result r = Resolve(target, linTo)) return r;
        if (Result r = LBMapErrno(pf::HostRename(linFrom, linTo))) return r;
        movedTo = target;
    } else {
        std::string folder, leaf, unique;
        dp::SplitPath(target, folder, leaf);
        folder = dp::NormaliseDriveRoot(folder);
        // UniqueName does the move itself by renaming linFrom to the free name, so no other task
        // can take the name between choosing and moving. Only the folder of the target counts
        // here.
        if (Result r = UniqueName(folder, false, &linFrom, unique)) return r;
        ToPascal(unique, newName);
        movedTo = folder;
        // The result needs no check, because UniqueName has already made the same join and refused
        // a path that is too long.
        dp::Join(movedTo, unique);
    }
    std::string folder, leaf;
    if (movingFolder) {
        // A moved folder is named by the folder part alone, with an empty leaf.
        folder = movedTo;
    } else {
        dp::SplitPath(movedTo, folder, leaf);
    }
    SetFolderLeaf(folder, leaf);
    // Taken after SetFolderLeaf, so it records the leaf the file has after the move.
    std::memcpy(movedLeaf_, leaf_, sizeof movedLeaf_);
    return NameChanged();
}

Result CDiskFile::Rename(ConstStringPtr newName) {
    if (!newName || !newName[0]) return kFileErrSystem;
    std::string arg = FromPascal(newName);
    std::string target;
    // A name with a drive root is a complete path and may lead to another folder. Any other name
    // stays in the same place: "B.TXT" for "C:\X\A.TXT" gives "C:\X\B.TXT".
    if (HasDriveRoot(arg)) {
        target = arg;
    } else {
        target = folder_;
        if (!leaf_[0]) dp::StripLeaf(target);  // a folder is renamed within its parent
        target = dp::NormaliseDriveRoot(target);
        if (!dp::Join(target, arg)) return kFileErrNameTooLong;
    }
    char full[260];
    if (Result r = GetFullNameC(full, sizeof full)) return r;
    // Names that differ only in case count as equal, so such a rename succeeds without touching
    // the disk.
    if (pf::SameNameNoCase(target, full)) return 0;
    std::string folder, leaf;
    bool folderEntry = !leaf_[0];
    if (folderEntry) {
        folder = target;
    } else {
        dp::SplitPath(target, folder, leaf);
        if (leaf.size() > dp::kMaxLeaf) return kFileErrNameTooLong;
    }
    if (target.size() > dp::kMaxPath) return kFileErrNameTooLong;
    // The lengths have been checked by now, so a refused name leaves both the running search and
    // the object as they were.
    FindClose();
    std::string linFrom, linTo;
    if (Result r = Resolve(full, linFrom)) return r;
    if (Result r = Resolve(target, linTo)) return r;
    if (Result r = LBMapErrno(pf::HostRename(linFrom, linTo))) return r;
    // The object takes the new name only once the rename has succeeded.
    SetFolderLeaf(folder, leaf);
    return NameChanged();
}

Result CDiskFile::Delete() {
    // Without a leaf the object names a folder, which is left to DeleteFolder.
    if (!leaf_[0]) return kFileErrBadName;
    char full[260];
    std::string lin;
    if (Result r = GetFullNameC(full, sizeof full)) return r;
    if (Result r = Resolve(full, lin)) return r;
    return LBMapErrno(pf::HostDeleteFile(lin));
}

Result CDiskFile::DeleteFolder() {
    CallIdleHook();
    if (leaf_[0]) return kFileErrBadName;
    if (!folder_[0] || !dp::IsDirectory(folder_)) return kFileErrNotFolder;
    // Ends this object's own search, which may be running in the folder about to be removed.
    FindClose();
    std::string lin;
    if (Result r = Resolve(dp::NormaliseDriveRoot(folder_), lin)) return r;
    return LBMapErrno(pf::HostRemoveFolder(lin));
}

Result CDiskFile::Execute(const char* parameters) {
    char full[260];
    if (Result r = GetFullNameC(full, sizeof full)) return r;
    return LBExecute(full, parameters);
}

// ---- folder search ----

Result CDiskFile::FindEntry(Result r, LBFileInfo* info, char* name) {
    // Complete each entry with its Macintosh information; entries whose path is too long are skipped.
    while (r == 0) {
        std::string path = dp::NormaliseDriveRoot(folder_);
        bool fits = dp::Join(path, searchRec_.name);
        Result m = 0;
        if (info && fits) {
            *info = searchRec_;
            std::uint32_t len, type, creator;
            m = LBGetMacInfo(path.c_str(), &len, &type, &creator);
            info->rsrcLength = len;
            info->fileType = type;
            info->creator = creator;
        }
        // Only a path that is too long drops an entry. It is returned after other failures of
        // LBGetMacInfo.
        if (fits && m != kFileErrNameTooLong) {
            if (name) CopyC(searchRec_.name, name);
            return 0;
        }
        r = LBFindNext(&search_, &searchRec_);
    }
    // At the end or on an error both outputs are cleared, so no old entry remains in them.
    if (name) name[0] = 0;
    if (info) std::memset(info, 0, sizeof *info);
    return r;
}

Result CDiskFile::FindFirstC(LBFileInfo* info, char* name) {
    std::string pattern = dp::NormaliseDriveRoot(folder_);
    if (!dp::Join(pattern, "*.*")) return kFileErrNameTooLong;
    // The former search is closed before search_ is overwritten, or its handle would be lost. A
    // pattern that is too long returns earlier and leaves that search running.
    FindClose();
    return FindEntry(LBFindFirst(pattern.c_str(), &searchRec_, &search_), info, name);
}

Result CDiskFile::FindNextC(LBFileInfo* info, char* name) {
    // FindFirstC must have started a search before this call.
    if (search_ == kLBNoSearch) return kFileErrBadArgument;
    return FindEntry(LBFindNext(&search_, &searchRec_), info, name);
}

Result CDiskFile::FindFirst(LBFileInfo* info, StringPtr name) {
    char c[32];
    Result r = FindFirstC(info, c);
    // The result decides, not c: when FindFirstC returns before searching, c has not been filled.
    if (name) ToPascal(r == 0 ? c : "", name);
    return r;
}

Result CDiskFile::FindNext(LBFileInfo* info, StringPtr name) {
    char c[32];
    Result r = FindNextC(info, c);
    if (name) ToPascal(r == 0 ? c : "", name);
    return r;
}

Result CDiskFile::FindClose() {
    if (search_ != kLBNoSearch) LBFindClose(&search_);
    // Marks the search as ended, so calling this again does nothing; Reset and the destructor
    // depend on that.
    search_ = kLBNoSearch;
    return 0;
}

}  // namespace tw::foundation
