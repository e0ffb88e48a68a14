/*
 * Gives callers file, folder and drive information in fixed records, with dates in seconds since
 * 1904 and errors as Result codes. Paths in drive-letter form are resolved to Linux paths by the
 * platform layer, whose errno values pass through LBMapErrno. LBFindFirst is the centre of the
 * lookups: LBStat runs it for one entry, and the existence, folder, date and full-information
 * calls build on LBStat. Type, creator and resource length come from sidecar files named by adding
 * a suffix to the path. The idle hook, path limit and 1904 epoch are kept in one process-wide
 * state, and open searches in one table indexed by handle.
 */
#include "tw/foundation/LBFile.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FileSupport.h"
#include "tw/platform/Drives.h"
#include "tw/platform/Home.h"
#include "tw/platform/HostFiles.h"
#include "tw/platform/HostPath.h"
#include "tw/platform/NameCodec.h"

namespace tw::foundation {

namespace pf = tw::platform;

namespace {

constexpr std::uint32_t kUnixToMac = 2082844800u;          // seconds from 1904 to 1970
constexpr std::uint64_t kFileTimeUnixOffset = 11644473600ull;  // seconds from 1601 to 1970
constexpr std::size_t kStreamPathLimit = 271;

// Settings shared by the whole process. A pathLimit of 0 means no limit, and macEpoch holds a
// value only once epochMade is set.
struct Process {
    std::uint32_t idleContext = 0;
    LBIdleHook idleHook = nullptr;
    std::uint32_t pathLimit = 0;
    std::uint64_t macEpoch = 0;
    bool epochMade = false;
};

// A local static is built on first use, so this also works when called during the start-up of
// other static objects.
Process& State() {
    static Process p;
    return p;
}

// Days from 1970-01-01 to a Gregorian date (any month/day arithmetic carries over).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, so the leap day falls last and
    // the year starts on 1 March. For 1904-01-01 the year becomes 1903 and the result is -24107.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 first to round down to
    // the right 400-year era.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// Windows-style pattern match without regard to case: "*" any run, "?" one character;
// "*.*" and "*" match every name.
bool Matches(std::string_view pat, std::string_view name) {
    if (pat == "*.*" || pat == "*") return true;
    std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pat.size() && pat[p] == '*') {
            // Remember the latest star and let it match nothing at first. Only this one needs
            // retrying, since an earlier star gains nothing by taking more.
            starP = p++;
            starN = n;
        } else if (p < pat.size() &&
                   (pat[p] == '?' || pf::FoldNameChar(static_cast<unsigned char>(pat[p])) ==
                                         pf::FoldNameChar(static_cast<unsigned char>(name[n])))) {
            ++p, ++n;
        } else if (starP != std::string_view::npos) {
            // On a mismatch the star takes one more character and matching restarts just after it.
            // With "*.txt" and "a.b.txt" the first dot fails at "b", and the star grows until it
            // covers "a.b".
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pat.size() && (pat[p] == '*' || (pat[p] == '.' && p + 1 == pat.size()))) ++p;
    return p == pat.size();
}

// Clears the whole record first, so the resource length, type and creator stay zero until
// LBGetFileInfo fills them. Sizes beyond 32 bits are reported as 0xFFFFFFFF.
void FillRecord(const std::string& name, const pf::HostStatInfo& st, LBFileInfo* info) {
    std::memset(info, 0, sizeof *info);
    std::uint32_t attr = 0;
    if (st.folder) attr |= kLBAttrFolder;
    if (st.readOnly) attr |= kLBAttrReadOnly;
    if (st.hidden) attr |= kLBAttrHidden;
    info->attributes = attr;
    info->modDate = LBUnixTimeToMacSeconds(st.modified);
    info->createDate = LBUnixTimeToMacSeconds(st.created);
    info->dataLength = st.size >= 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(st.size);
    // Names of 32 characters or more have no short form here: they stay empty.
    if (name.size() < sizeof info->name && name.find('?') == std::string::npos)
        std::memcpy(info->name, name.c_str(), name.size() + 1);
}

// One open search. The table holds it through a pointer, so a reference to it stays valid when the
// table grows.
struct Search {
    pf::HostFolderReader reader;
    std::string pattern;
    bool single = false;  // a pattern without wildcards: one entry, already given
};

std::vector<std::unique_ptr<Search>>& Searches() {
    static std::vector<std::unique_ptr<Search>> v;
    return v;
}

// Turns a handle, which is an index into the table, into its search; gives null for an index out
// of range or an ended search.
Search* SearchOf(LBSearchHandle h) {
    auto& v = Searches();
    if (h < 0 || std::size_t(h) >= v.size()) return nullptr;
    return v[std::size_t(h)].get();
}

// Takes the first free slot before growing the table. A handle value can therefore come back for a
// different search, and callers must drop a handle once its search has ended.
LBSearchHandle NewSearch() {
    auto& v = Searches();
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (!v[i]) {
            v[i] = std::make_unique<Search>();
            return LBSearchHandle(i);
        }
    }
    v.push_back(std::make_unique<Search>());
    return LBSearchHandle(v.size() - 1);
}

// Frees the search but keeps its slot, because removing it would shift the handles of the searches
// after it.
void EndSearch(LBSearchHandle h) {
    if (SearchOf(h)) Searches()[std::size_t(h)].reset();
}

// Reads entries of a search until one matches its pattern.
Result NextMatch(Search& s, LBFileInfo* info) {
    pf::HostDirEntry e;
    for (;;) {
        int rc = s.reader.Next(&e);
        if (rc == ENOENT) return kFileErrEOF;
        if (rc != 0) return LBMapErrno(rc);
        if (e.name.size() >= sizeof info->name) continue;  // no short name to show
        if (!Matches(s.pattern, e.name)) continue;
        FillRecord(e.name, e.info, info);
        return 0;
    }
}

std::string Suffixed(const char* path, std::string_view suffix) {
    return std::string(path) + std::string(suffix);
}

}  // namespace

void LBFileSetHooks(std::uint32_t context, LBIdleHook hook) {
    State().idleContext = context;
    State().idleHook = hook;
}

LBIdleHook LBGetIdleHook(std::uint32_t* context) {
    if (context) *context = State().idleContext;
    return State().idleHook;
}

void LBCallIdleHook() {
    if (State().idleHook) State().idleHook(State().idleContext);
}

// Builds the program's Linux path and converts it to host form. The size counts the terminating
// null, and buf is emptied first so that later failures leave an empty string.
Result LBAppRelName(char* buf, std::size_t size) {
    if (!buf || size == 0) return kFileErrNameTooLong;
    buf[0] = 0;
    // the program's name in the application's folder (which a test may place elsewhere)
    const std::string leaf = pf::ExecutableLeaf();
    if (leaf.empty()) return kFileErrNotFound;
    const std::string folder = pf::ApplicationFolder();
    // The root folder already ends in a slash, so adding another would give "//name".
    const std::string exe = (folder == "/" ? folder : folder + "/") + leaf;
    std::string host;
    if (!pf::HostPathFromLinux(exe, host)) return kFileErrNotFound;
    if (host.size() + 1 > size) return kFileErrNameTooLong;
    std::memcpy(buf, host.c_str(), host.size() + 1);
    return 0;
}

int LBGetAppDrive() {
    char path[PATH_MAX];
    if (LBAppRelName(path, sizeof path) != 0) return -1;
    unsigned char c = static_cast<unsigned char>(path[0]);
    // Setting bit 0x20 folds ASCII capitals to small letters: 'C' (0x43) becomes 'c' (0x63), and
    // the result is 2. A path that starts with no letter gives -1.
    if (!((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return -1;
    return (c | 0x20) - 'a';
}

bool LBExists(const char* path) {
    LBFileInfo info;
    return LBStat(path, &info) == 0;
}

bool LBIsFolder(const char* path) {
    LBFileInfo info;
    return LBStat(path, &info) == 0 && (info.attributes & kLBAttrFolder);
}

// Returns 0 when the lookup fails, which is also the value of a date before 1904.
std::uint32_t LBGetModDate(const char* path) {
    LBFileInfo info;
    return LBStat(path, &info) == 0 ? info.modDate : 0;
}

// Runs a search for its first entry and closes it at once, so no handle is left open. LBFindFirst
// reports a missing entry as kFileErrEOF, which is turned back into kFileErrNotFound here. A path
// with a wildcard in its last part gives the first match.
Result LBStat(const char* path, LBFileInfo* info) {
    if (!info) return kFileErrBadArgument;
    if (!path) return kFileErrNotFound;
    LBSearchHandle h = kLBNoSearch;
    Result r = LBFindFirst(path, info, &h);
    if (h != kLBNoSearch) LBFindClose(&h);
    return r == kFileErrEOF ? kFileErrNotFound : r;
}

Result LBGetFileInfo(const char* path, LBFileInfo* info) {
    if (!info) return kFileErrBadArgument;
    std::memset(info, 0, sizeof *info);
    if (Result r = LBStat(path, info)) return r;
    std::uint32_t len, type, creator;
    // LBGetMacInfo sets all three values even when it fails, so they can be copied before its
    // result is checked. On such a failure the record still holds what LBStat found.
    Result r = LBGetMacInfo(path, &len, &type, &creator);
    info->rsrcLength = len;
    info->fileType = type;
    info->creator = creator;
    return r;
}

// Takes a Pascal string path and returns the name as a Pascal string too.
Result LBGetFileInfoP(ConstStringPtr path, LBFileInfo* info) {
    if (!info) return kFileErrBadArgument;
    if (!path) return kFileErrNotFound;
    std::string c(reinterpret_cast<const char*>(path + 1), path[0]);
    Result r = LBGetFileInfo(c.c_str(), info);
    std::size_t n = std::strlen(info->name);
    // Shift the name up by one to make room for the length byte. FillRecord stores only names that
    // leave space for a null, so the shifted text still fits. After a failed lookup the name is
    // empty and its length is 0.
    std::memmove(info->name + 1, info->name, n);
    info->name[0] = char(n);
    return r;
}

// A missing sidecar is normal for a plain file, so kFileErrNotFound from either step becomes
// success with zero values. Any other error from the first step skips the second and leaves the
// length at 0.
Result LBGetMacInfo(const char* path, std::uint32_t* rsrcLength, std::uint32_t* type, std::uint32_t* creator) {
    std::uint32_t t = 0, c = 0, len = 0;
    Result r = LBGetTypeCreator(path, &t, &c);
    if (r == kFileErrNotFound) r = 0;
    if (r == 0) {
        r = LBGetResourceForkSize(path, &len);
        if (r == kFileErrNotFound) r = 0;
    }
    if (type) *type = t;
    if (creator) *creator = c;
    if (rsrcLength) *rsrcLength = len;
    return r;
}

// Reads the two codes from bytes 16 to 23 of the information sidecar. A sidecar too short to hold
// them counts as not found.
Result LBGetTypeCreator(const char* path, std::uint32_t* type, std::uint32_t* creator) {
    if (type) *type = 0;
    if (creator) *creator = 0;
    if (!path) return kFileErrNotFound;
    std::string host = Suffixed(path, pf::kFinderInfoSuffix);
    // The limit applies to the path with the suffix added, not to the path alone.
    if (host.size() > kStreamPathLimit) return kFileErrNameTooLong;
    std::string lin;
    if (pf::ResolveHostPath(host, lin) != 0) return kFileErrNotFound;
    int fd;
    if (pf::HostOpen(lin, pf::kHostRead, pf::kShareAll, pf::Disposition::OpenExisting, &fd) != 0)
        return kFileErrNotFound;
    unsigned char b[8];
    std::size_t got = 0;
    std::int64_t pos;
    Result r = 0;
    if (pf::HostSeek(fd, 16, SEEK_SET, &pos) != 0 || pf::HostRead(fd, b, 8, &got) != 0 || got != 8)
        r = kFileErrNotFound;
    pf::HostClose(fd);
    if (r) return r;
    // The codes are stored with the high byte first: the bytes 'T', 'E', 'X', 'T' give 0x54455854.
    if (type) *type = (std::uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    if (creator) *creator = (std::uint32_t(b[4]) << 24) | (b[5] << 16) | (b[6] << 8) | b[7];
    return 0;
}

// Updates the codes in an existing information sidecar, or creates one if there is none and a code
// is not zero. Zero codes are still written when the sidecar exists, which clears the old ones.
Result LBSetTypeCreator(const char* path, std::uint32_t type, std::uint32_t creator) {
    if (!path) return kFileErrNotFound;
    std::string host = Suffixed(path, pf::kFinderInfoSuffix);
    if (host.size() > kStreamPathLimit) return kFileErrNameTooLong;
    std::string lin;
    if (int e = pf::ResolveHostPath(host, lin)) return LBMapErrno(e);
    int fd;
    int e = pf::HostOpen(lin, pf::kHostRead | pf::kHostWrite, pf::kShareReadOnly,
                         pf::Disposition::OpenExisting, &fd);
    bool made = false;
    if (e == ENOENT) {
        if (type == 0 && creator == 0) return 0;  // nothing to keep
        std::string main;
        pf::HostStatInfo st;
        // The main file must exist before a sidecar is created, or the new sidecar would belong to
        // nothing.
        if (pf::ResolveHostPath(path, main) != 0 || pf::HostStat(main, &st) != 0) return kFileErrNotFound;
        e = pf::HostOpen(lin, pf::kHostRead | pf::kHostWrite, pf::kShareReadOnly, pf::Disposition::CreateNew, &fd);
        made = true;
    }
    if (e) return LBMapErrno(e);
    unsigned char rec[60] = {};
    std::size_t n = 0;
    std::int64_t pos;
    if (made) {
        // A new information record: signature "AFP\0", version 1.0, the rest zero.
        std::memcpy(rec, "AFP\0\0\1\0\0", 8);
        n = sizeof rec;
    } else {
        e = pf::HostRead(fd, rec, sizeof rec, &n);
        // A short record is extended to 24 bytes, the end of the creator code; the added bytes are
        // zero because rec started out cleared.
        if (n < 24) n = 24;
    }
    // The type goes to bytes 16 to 19 and the creator to 20 to 23, high byte first, with shifts of
    // 24, 16, 8 and 0. Other bytes that were read keep their values.
    const std::uint32_t words[2] = {type, creator};
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k) rec[16 + 4 * i + k] = std::uint8_t(words[i] >> (24 - 8 * k));
    std::size_t put = 0;
    // Reading moved the file position, so go back to the start before writing. Data beyond the 60
    // bytes of rec is left untouched in the file.
    if (!e) e = pf::HostSeek(fd, 0, SEEK_SET, &pos);
    if (!e) e = pf::HostWrite(fd, rec, n, &put);
    pf::HostClose(fd);
    return LBMapErrno(e);
}

// Finds the length by seeking to the end of the resource sidecar, and caps it at 0xFFFFFFFF. A
// path that is too long is reported as not found, unlike in LBGetTypeCreator.
Result LBGetResourceForkSize(const char* path, std::uint32_t* length) {
    if (length) *length = 0;
    if (!path) return kFileErrNotFound;
    std::string host = Suffixed(path, pf::kResourceForkSuffix);
    if (host.size() > kStreamPathLimit) return kFileErrNotFound;
    std::string lin;
    if (pf::ResolveHostPath(host, lin) != 0) return kFileErrNotFound;
    int fd;
    if (pf::HostOpen(lin, pf::kHostRead, pf::kShareAll, pf::Disposition::OpenExisting, &fd) != 0)
        return kFileErrNotFound;
    std::int64_t end = 0;
    Result r = pf::HostSeek(fd, 0, SEEK_END, &end) == 0 ? 0 : kFileErrSeek;
    pf::HostClose(fd);
    if (r == 0 && length) *length = end >= 0xFFFFFFFFll ? 0xFFFFFFFFu : std::uint32_t(end);
    return r;
}

// Starts a search and returns its first entry. On success the caller owns the handle and must end
// it with LBFindClose or by running LBFindNext to its end. On failure the handle stays kLBNoSearch
// and the slot is released.
Result LBFindFirst(const char* pattern, LBFileInfo* info, LBSearchHandle* search) {
    if (search) *search = kLBNoSearch;
    if (!pattern || !info || !search) return kFileErrBadArgument;
    std::memset(info, 0, sizeof *info);
    // The limit counts the characters of the pattern as passed in, before it is resolved; 0
    // switches the check off.
    std::uint32_t limit = State().pathLimit;
    if (limit && std::strlen(pattern) > limit) {
        FileDebugPrint("*** Warning: Access to folder contents denied due to path limit override. ***\n");
        FileDebugPrint("*** Path is: %s\n", pattern);
        return kFileErrNameTooLong;
    }
    std::string_view p = pattern;
    std::size_t cut = p.find_last_of("\\/");
    std::size_t colon = (p.size() >= 2 && p[1] == ':') ? 2 : 0;
    // The leaf starts after the last separator, or after the drive colon if there is none.
    // "C:\dir\*.txt" splits into "C:\dir\" and "*.txt", and "C:*.txt" into "C:" and "*.txt".
    std::size_t leafAt = cut == std::string_view::npos ? colon : std::max(cut + 1, colon);
    std::string_view leaf = p.substr(leafAt);
    Result r;
    LBSearchHandle h = NewSearch();
    Search& s = *SearchOf(h);
    if (!HasWildcard(leaf)) {
        // One entry: resolve it and report it under its name as stored.
        std::string lin;
        pf::HostStatInfo st;
        // The whole path is resolved here, and the sidecar test below hides sidecars from direct
        // lookup by reporting them as missing.
        int e = pf::ResolveHostPath(p, lin);
        if (e == 0) e = pf::HostStat(lin, &st);
        // A bare drive root or a folder path ending in "\" names the folder itself.
        if (e == 0 && ((leaf.empty() && !st.folder) || pf::IsSidecarName(leaf))) e = ENOENT;
        if (e == 0) {
            std::string name;
            std::size_t slash = lin.rfind('/');
            // A name that cannot be converted is left empty, but the entry is still reported as
            // found.
            if (leaf.empty() || !pf::NameFromUtf8(lin.substr(slash + 1), name)) name.clear();
            FillRecord(name, st, info);
            s.single = true;
            *search = h;
            return 0;
        }
        r = LBMapErrno(e);
    } else {
        std::string folder(p.substr(0, leafAt));
        // A pattern without a folder part searches the current folder.
        if (folder.empty()) folder = ".";
        s.pattern = std::string(leaf);
        std::string lin;
        int e = pf::ResolveHostPath(folder, lin);
        if (e == 0) e = s.reader.Open(lin);
        r = e ? LBMapErrno(e) : NextMatch(s, info);
        if (r == 0) {
            *search = h;
            return 0;
        }
    }
    EndSearch(h);
    std::memset(info, 0, sizeof *info);
    // A missing folder and a folder without a match look the same to the caller: both give
    // kFileErrEOF.
    return r == kFileErrNotFound ? kFileErrEOF : r;
}

// Any failure, the normal end included, clears the record, ends the search and resets the handle.
// A loop that runs until an error thus has nothing to close, while one that stops early must call
// LBFindClose. A search without wildcards ends at the first call.
Result LBFindNext(LBSearchHandle* search, LBFileInfo* info) {
    if (!search || !info) return kFileErrBadArgument;
    Search* s = SearchOf(*search);
    if (!s) return kFileErrBadArgument;
    Result r = s->single ? kFileErrEOF : NextMatch(*s, info);
    if (r != 0) {
        std::memset(info, 0, sizeof *info);
        EndSearch(*search);
        *search = kLBNoSearch;
        if (r == kFileErrNotFound) r = kFileErrEOF;
    }
    return r;
}

Result LBFindClose(LBSearchHandle* search) {
    if (!search || !SearchOf(*search)) return kFileErrBadArgument;
    EndSearch(*search);
    *search = kLBNoSearch;
    return 0;
}

// Index 0 is "A:" and 25 is "Z:". The buffer needs three characters; a null one only checks the
// range.
Result LBDriveName(int index, char* out) {
    if (index < 0 || index > 25) return kFileErrBadName;
    if (out) {
        out[0] = char('A' + index);
        out[1] = ':';
        out[2] = 0;
    }
    return 0;
}

// Counts drives from C, leaving out A and B: 0 gives drive 2 and 23 gives drive 25 (Z). Larger
// numbers give kFileErrEOF, so a caller can count upward until then.
Result LBIndexToDrive(int n, std::uint16_t* drive) {
    if (!drive || n < 0) return kFileErrBadArgument;
    if (n > 23) return kFileErrEOF;
    *drive = std::uint16_t(n + 2);
    return 0;
}

std::uint32_t LBGetDriveType(int index) {
    const pf::DriveEntry* d = pf::GetDrive(index);
    return d ? std::uint32_t(d->kind) : 0u;
}

// A drive entry whose kind is 0 counts as absent, just like one that is not there.
bool LBDriveExists(int index) { return LBGetDriveType(index) != 0; }

// Gives the root of a remote drive up to its first space; other kinds give kFileErrBadDrive. The
// caller's buffer must hold 172 bytes, all of which are cleared first.
Result LBGetDriveDesc(int index, char* out) {
    if (!out) return kFileErrBadArgument;
    std::memset(out, 0, 172);
    const pf::DriveEntry* d = pf::GetDrive(index);
    if (!d || d->kind != pf::kDriveRemote) return kFileErrBadDrive;
    std::string name;
    if (!pf::NameFromUtf8(d->root, name)) return kFileErrSystem;
    if (name.size() > 171) return kFileErrEOF;
    name = name.substr(0, name.find(' '));
    std::memcpy(out, name.c_str(), name.size() + 1);
    return 0;
}

// Both results are zeroed before any check, so callers can read them even after a failure.
Result LBGetDriveSpace(int index, std::uint32_t* freeKB, std::uint32_t* totalKB) {
    if (freeKB) *freeKB = 0;
    if (totalKB) *totalKB = 0;
    if (index < 0 || index > 25) return kFileErrNotFound;
    std::uint64_t freeBytes = 0, totalBytes = 0;
    if (pf::GetDriveSpace(index, &freeBytes, &totalBytes) != 0) return kFileErrNotFound;
    if (freeKB) *freeKB = FileKB(freeBytes, false);
    if (totalKB) *totalKB = FileKB(totalBytes, true);
    return 0;
}

// Fills only the fields chosen by the request bits; the rest stay zero. The drive number is set
// even when the drive does not exist.
Result LBGetDriveInfo(int index, std::uint32_t request, LBDriveInfo* info) {
    if (!info) return kFileErrBadArgument;
    std::memset(info, 0, sizeof *info);
    info->drive = std::uint16_t(index);
    const pf::DriveEntry* d = pf::GetDrive(index);
    if (!d) return kFileErrBadDrive;
    std::string label = d->label;
    // Only the first dot is removed, so "MYDISKLA.BEL" becomes "MYDISKLABEL".
    if (std::size_t dot = label.find('.'); dot != std::string::npos) label.erase(dot, 1);
    // The length must fit in the single length byte of the Pascal string.
    if (label.size() > 255) label.resize(255);
    std::string desc;
    if (d->kind == pf::kDriveRemote) {
        char remote[172];
        // A remote drive whose description fails ends the call here, before any requested field is
        // filled, even if the description was not asked for.
        if (Result r = LBGetDriveDesc(index, remote)) return r;
        desc = remote;
    } else if (!label.empty()) {
        desc = "[" + label + "]";
    }
    if (desc.size() > 171) desc.resize(171);
    if (request & kLBDriveName) {
        info->name[0] = 2;
        LBDriveName(index, reinterpret_cast<char*>(info->name + 1));
        info->name[3] = 0;
    }
    if (request & kLBDriveLabel) {
        info->label[0] = std::uint8_t(label.size());
        std::memcpy(info->label + 1, label.data(), label.size());
    }
    if (request & kLBDriveDesc) {
        info->desc[0] = std::uint8_t(desc.size());
        std::memcpy(info->desc + 1, desc.data(), desc.size());
    }
    if (request & kLBDriveKind) info->kind = d->kind;
    if (request & kLBDriveSerial) info->serial = d->serial;
    // Both dates are worked out from the volume serial, read as a packed DOS date and time. A
    // serial that makes no valid past date gives 0.
    if (request & kLBDriveCreateDate) info->createDate = LBDosTimeToMacSeconds(d->serial);
    if (request & kLBDriveModDate) info->modDate = LBDosTimeToMacSeconds(d->serial);
    if (request & kLBDriveSpace) {
        std::uint32_t freeKB, totalKB;
        Result r = LBGetDriveSpace(index, &freeKB, &totalKB);
        info->freeKB = r ? 0 : freeKB;
        info->totalKB = r ? 0 : totalKB;
        // Space comes last, so the other requested fields are already filled when its error is
        // returned.
        if (r) return r;
    }
    return 0;
}

Result LBExecute(const char* path, const char* parameters) {
    if (!path) return kFileErrNotFound;
    std::string lin;
    if (int e = pf::ResolveHostPath(path, lin)) return LBMapErrno(e);
    return LBMapErrno(pf::HostExecute(lin, parameters ? parameters : "", nullptr));
}

// Sorts Win32 error numbers into the Result codes used here, for example 2 (file not found) to
// kFileErrNotFound and 32 (sharing violation) to kFileErrAccess. The tests run in order and the
// first match decides, so a number added to a later group has no effect if an earlier one holds
// it. Numbers in no group become kFileErrSystem.
Result LBMapWin32Error(std::uint16_t e) {
    auto in = [e](std::initializer_list<int> list) {
        for (int v : list)
            if (v == e) return true;
        return false;
    };
    auto range = [e](int lo, int hi) { return e >= lo && e <= hi; };
    if (e == 0) return 0;
    if (in({1, 6, 7, 9, 10, 13, 87, 114, 117, 118, 124, 130, 151, 153, 173, 174, 180, 186, 208, 209, 215,
            254, 255, 266, 267}) ||
        range(157, 160))
        return kFileErrBadArgument;
    if (in({2, 3, 51, 55, 67, 123, 136, 137, 161, 187, 203}) || range(125, 128)) return kFileErrNotFound;
    if (in({4, 36, 84, 89, 100, 103, 106, 113, 147, 152, 155, 164, 214, 277, 298})) return kFileErrNoResources;
    if (in({5, 12, 16, 32, 33, 65, 86, 101, 102, 104, 108, 121, 148, 149, 150, 162, 167, 170, 207, 210, 212,
            998}) ||
        range(133, 135) || range(138, 146))
        return kFileErrAccess;
    if (in({8, 14})) return kFileErrNoMemory;
    if (in({11, 129, 182}) || range(188, 202)) return kFileErrBadFormat;
    if (e == 15) return kFileErrBadDrive;
    if (e == 17) return kFileErrNotSameDevice;
    if (in({18, 38, 259})) return kFileErrEOF;
    if (e == 19) return kFileErrWriteProtected;
    if (in({20, 21, 22, 23, 24, 26, 27, 30, 31, 107})) return kFileErrMedia;
    if (in({25, 131, 132})) return kFileErrSeek;
    if (in({28, 29, 39, 112})) return kFileErrDiskFull;
    if (in({50, 119, 120})) return kFileErrNotSupported;
    if (in({52, 80, 85, 183})) return kFileErrExists;
    if (in({53, 54, 66, 68, 69, 70, 71, 72, 88}) || range(56, 64)) return kFileErrNetwork;
    if (e == 82) return kFileErrCannotMake;
    if (e == 110) return kFileErrOpenFailed;
    if (in({111, 122, 154, 206, 275})) return kFileErrNameTooLong;
    return kFileErrSystem;
}

// Zero maps to zero, so callers can pass a platform result straight through. On Linux EWOULDBLOCK
// equals EAGAIN and EOPNOTSUPP equals ENOTSUP; adding either would repeat a case label and fail to
// compile.
Result LBMapErrno(int e) {
    switch (e) {
        case 0: return 0;
        case ENOENT: case ENOTDIR: case ELOOP: return kFileErrNotFound;
        case EEXIST: return kFileErrExists;
        case EACCES: case EPERM: case EISDIR: case ETXTBSY: case ENOTEMPTY: return kFileErrAccess;
        case EROFS: return kFileErrWriteProtected;
        case EBUSY: return kFileErrBusy;
        case ENAMETOOLONG: return kFileErrNameTooLong;
        case EMFILE: case ENFILE: case ENOBUFS: case EAGAIN: case EMLINK: return kFileErrNoResources;
        case ENOMEM: return kFileErrNoMemory;
        case ENOSPC: case EDQUOT: case EFBIG: return kFileErrDiskFull;
        case EIO: case ENOMEDIUM: case EMEDIUMTYPE: return kFileErrMedia;
        case ENXIO: case ENODEV: return kFileErrBadDrive;
        case EXDEV: return kFileErrNotSameDevice;
        case EINVAL: case EBADF: case EFAULT: return kFileErrBadArgument;
        case ESPIPE: case EOVERFLOW: return kFileErrSeek;
        case ENOTSUP: case ENOSYS: case ENOTTY: return kFileErrNotSupported;
        case ENETDOWN: case ENETUNREACH: case ENETRESET: case ECONNRESET: case ECONNABORTED:
        case ETIMEDOUT: case EHOSTUNREACH: case EHOSTDOWN: case ESTALE: case ENOLINK: case ECOMM:
        case EREMOTEIO:
            return kFileErrNetwork;
        default: return kFileErrSystem;
    }
}

// Reads the limit and stores it for LBFindFirst, which applies no limit until this has run. Zero
// or less means none, 1 to 127 are raised to 220, and larger values stand: 100 gives 220, 300
// gives 300.
std::uint32_t LBGetNTPathLimit() {
    int v = FileProfileInt("TWSERVER.INI", "Debug", "NTPathLimit", 0);
    std::uint32_t limit = v <= 0 ? 0 : v < 128 ? 220 : std::uint32_t(v);
    State().pathLimit = limit;
    return limit;
}

std::uint32_t LBPathLimit() { return State().pathLimit; }

// Expresses the start of 1904 in file time, units of 100 ns since 1601. That is -2082844800
// seconds from 1970 plus 11644473600, or 9561628800 seconds, times 10,000,000.
void LBInitMacEpoch() {
    long long unix1904 = DaysFromCivil(1904, 1, 1) * 86400LL;
    State().macEpoch = std::uint64_t(unix1904 + (long long)kFileTimeUnixOffset) * 10000000ull;
    State().epochMade = true;
}

std::uint64_t LBMacEpoch() {
    if (!State().epochMade) LBInitMacEpoch();
    return State().macEpoch;
}

// Dates before 1904 give 0 and dates too late for 32 bits give 0xFFFFFFFF. Part seconds are
// dropped: 25,000,000 units after the epoch give 2.
std::uint32_t LBFileTimeToMacSeconds(std::uint64_t fileTime) {
    std::uint64_t epoch = LBMacEpoch();
    if (fileTime < epoch) return 0;
    // Division by 10,000,000 through its reciprocal: the top of the 128-bit product.
    unsigned __int128 prod = static_cast<unsigned __int128>(fileTime - epoch) * 0xD6BF94D5E57A42BDull;
    // The multiplier is 2^87 / 10,000,000 rounded up, so shifting the product right by 87 bits
    // leaves the whole seconds.
    std::uint64_t q = static_cast<std::uint64_t>(prod >> (64 + 23));
    return q > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(q);
}

void LBMacSecondsToFileTime(std::uint32_t seconds, std::uint64_t* fileTime) {
    if (fileTime) *fileTime = std::uint64_t(seconds) * 10000000ull + LBMacEpoch();
}

// Takes the fields as they are, with no time zone. Zero means an invalid field or a date outside
// the 32-bit range, and is also the result for the first second of 1970.
std::uint32_t DateToUnixSeconds(int year, int month, int day, int hour, int minute, int second) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60) return 0;
    if (month < 1 || month > 12 || day < 1) return 0;
    int most = month == 2 ? 29 : kDays[month - 1];  // 29 February passes in any year
    if (day > most) return 0;
    long long s = DaysFromCivil(year, unsigned(month), unsigned(day)) * 86400LL + hour * 3600 + minute * 60 + second;
    return (s < 0 || s > 0xFFFFFFFFLL) ? 0 : std::uint32_t(s);
}

// Unpacks a DOS date and time: from the top, 7 bits of years since 1980, 4 of month, 5 of day, 5
// of hour, 6 of minute and 5 of seconds in steps of two. 0x28210000 is midnight on 1 January 2000.
// Zero, invalid and future dates give 0.
std::uint32_t LBDosTimeToMacSeconds(std::uint32_t dos) {
    if (dos == 0) return 0;
    int year = int(dos >> 25) + 1980, month = int((dos >> 21) & 15), day = int((dos >> 16) & 31);
    int hour = int((dos >> 11) & 31), minute = int((dos >> 5) & 63), second = int(dos & 31) * 2;
    std::uint32_t unix = DateToUnixSeconds(year, month, day, hour, minute, second);
    if (unix == 0) return 0;
    // Added in 64 bits, because a late date plus the offset can pass 32 bits and would wrap to an
    // early one.
    std::uint64_t mac = std::uint64_t(unix) + kUnixToMac;
    return mac > FileNowMacSeconds() ? 0 : std::uint32_t(mac);
}

// Goes through file time so that the limits of LBFileTimeToMacSeconds apply here too. The first
// test catches times before 1601, which would wrap when made unsigned.
std::uint32_t LBUnixTimeToMacSeconds(const struct timespec& t) {
    long long s = static_cast<long long>(t.tv_sec) + static_cast<long long>(kFileTimeUnixOffset);
    if (s < 0) return 0;
    std::uint64_t ft = std::uint64_t(s) * 10000000ull + std::uint64_t(t.tv_nsec) / 100;
    return LBFileTimeToMacSeconds(ft);
}

struct timespec LBMacSecondsToUnixTime(std::uint32_t seconds) {
    struct timespec t {};
    // The subtraction is signed, so times before 1970 come out negative: 0 gives -2082844800.
    t.tv_sec = static_cast<time_t>(static_cast<long long>(seconds) - kUnixToMac);
    return t;
}

}  // namespace tw::foundation
