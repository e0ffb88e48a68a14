/*
 * Finds unused letter-only names in a folder by treating names as numbers. Place maps A to 0, Z to
 * 25 and AA to 26, and NameAt goes back. The taken places of a folder are kept as sorted runs, so
 * FirstFree can step over a whole run at once. Current rereads a folder when its modification time
 * differs from the stored stamp, and Taken adds a single name without a reread.
 */
#include "UniqueNameIndex.h"

#include <iterator>

#include "tw/platform/HostFiles.h"

namespace tw::foundation {

namespace pf = tw::platform;

namespace {

// Folders remembered at once; more forget them all (each is read again when next used).
constexpr std::size_t kMaxFolders = 256;

// The place of the first name of n letters: 26 + 26^2 + ... + 26^(n-1).
constexpr std::int64_t FirstOfLength(int n) {
    // Length 1 gives 0, length 2 gives 26 and length 3 gives 26 + 676 = 702.
    std::int64_t first = 0, power = 1;
    for (int k = 1; k < n; ++k) {
        power *= 26;
        first += power;
    }
    return first;
}

}  // namespace

// Case is ignored. "AB" is 26 + 1 = 27; a name with a digit, a point or too many letters gives -1,
// and Current skips it.
std::int64_t UniqueNameIndex::Place(std::string_view name) {
    if (name.empty() || name.size() > std::size_t(kMaxLetters)) return -1;
    std::int64_t value = 0;
    for (char c : name) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') return -1;
        value = value * 26 + (c - 'A');
    }
    return FirstOfLength(int(name.size())) + value;
}

// Expects a place from 0 up to but not including End(). For 27 the length is 2 and the rest 1,
// which gives "AB".
std::string UniqueNameIndex::NameAt(std::int64_t place) {
    int n = 1;
    while (n < kMaxLetters && place >= FirstOfLength(n + 1)) ++n;
    std::int64_t value = place - FirstOfLength(n);
    std::string name(std::size_t(n), 'A');
    for (int i = n - 1; i >= 0; --i) {
        name[std::size_t(i)] = char('A' + value % 26);
        value /= 26;
    }
    return name;
}

std::int64_t UniqueNameIndex::End() { return FirstOfLength(kMaxLetters + 1); }

bool UniqueNameIndex::Stamp(const std::string& folder, std::int64_t* sec, std::int64_t* nsec) {
    pf::HostStatInfo info;
    if (pf::HostStat(folder, &info) != 0 || !info.folder) return false;
    *sec = info.modified.tv_sec;
    *nsec = info.modified.tv_nsec;
    return true;
}

// Runs map a first place to a last one, inclusive, and neither overlap nor touch. Marking 4
// between 0-3 and 5-7 leaves the one run 0-7.
void UniqueNameIndex::Mark(Folder& f, std::int64_t place) {
    auto next = f.runs.upper_bound(place);
    if (next != f.runs.begin()) {
        auto prev = std::prev(next);
        if (prev->second >= place) return;  // taken already
        if (prev->second == place - 1) {
            prev->second = place;
            if (next != f.runs.end() && next->first == place + 1) {
                prev->second = next->second;
                f.runs.erase(next);
            }
            return;
        }
    }
    if (next != f.runs.end() && next->first == place + 1) {
        std::int64_t last = next->second;
        // A map key cannot be changed, so the following run is replaced by one that starts a place
        // earlier.
        f.runs.erase(next);
        f.runs.emplace(place, last);
        return;
    }
    f.runs.emplace(place, place);
}

UniqueNameIndex::Folder& UniqueNameIndex::Current(const std::string& folder) {
    // Clearing invalidates references returned by earlier calls.
    if (folders_.size() >= kMaxFolders && !folders_.count(folder)) folders_.clear();
    Folder& f = folders_[folder];
    std::int64_t sec = -1, nsec = -1;
    if (!Stamp(folder, &sec, &nsec)) {
        f = Folder{};
        return f;
    }
    if (sec == f.stampSec && nsec == f.stampNsec) return f;
    f = Folder{};
    pf::HostFolderReader reader;
    if (reader.Open(folder) == 0) {
        pf::HostDirEntry e;
        while (reader.Next(&e) == 0) {
            std::int64_t place = Place(e.name);
            if (place >= 0) Mark(f, place);
        }
    }
    // This stamp was taken before the listing, so a later change to the folder's time, even during
    // the reading, causes a reread.
    f.stampSec = sec;
    f.stampNsec = nsec;
    return f;
}

std::int64_t UniqueNameIndex::FirstFree(const std::string& folder, std::int64_t start) {
    Folder& f = Current(folder);
    auto next = f.runs.upper_bound(start);
    if (next != f.runs.begin()) {
        auto run = std::prev(next);
        // Runs do not touch, so the place after this one is free.
        if (run->second >= start) start = run->second + 1;
    }
    // End() tells the caller that no name is left.
    return start < End() ? start : End();
}

void UniqueNameIndex::Taken(const std::string& folder, std::int64_t place) {
    auto it = folders_.find(folder);
    if (it == folders_.end() || it->second.stampSec < 0) return;  // read whole when next used
    Mark(it->second, place);
    // Stamped anew so that the caller's own new file does not force a reread; call this after
    // creating it.
    if (!Stamp(folder, &it->second.stampSec, &it->second.stampNsec)) it->second = Folder{};
}

UniqueNameIndex& UniqueNames() {
    static UniqueNameIndex index;
    return index;
}

}  // namespace tw::foundation
