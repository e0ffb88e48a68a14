// User accounts: create, update, remove, delete and auto-register.
#include "tw/directory/Users.h"

#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DirState.h"
#include "PageCodec.h"
#include "Store.h"
#include "tw/directory/BatchAdmin.h"
#include "tw/directory/ODRetrieval.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/RemoteStamp.h"
#include "tw/foundation/PStr.h"
#include "tw/directory/PrivGroups.h"
#include "tw/directory/RefCount.h"
#include "tw/directory/Rights.h"
#include "tw/directory/UserObjects.h"
#include "tw/foundation/FileErrors.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/Statistics.h"
#include "tw/kernel/Scramble.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/ServerHooks.h"
#include "tw/kernel/SessionNotices.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/SessionMemory.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/platform/Clock.h"

namespace tw::directory {

namespace {

UserServices gDefault;
UserServices* gServices = &gDefault;
UserCounters gCounters;

constexpr const char* kUsersFolder = "UserDir";
constexpr std::uint32_t kProfileVersion = 0x40600000;  // 3.5 as a float

std::string Str(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Removes blanks at both ends of a Pascal field and cuts it to max characters.
void Trim(unsigned char* p, int max) {
    foundation::PStrTrimSpaces(p);
    ODSetText(p, max, Str(p).c_str());
}

bool SameFolded(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    const std::uint8_t* map = CharMap();
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint8_t x = std::uint8_t(a[i]), y = std::uint8_t(b[i]);
        if (map ? map[x] != map[y] : std::toupper(x) != std::toupper(y)) return false;
    }
    return true;
}

// The reserved names: the system's own names and the receipt office.
bool ReservedName(const std::string& id) {
    static const int kReserved[] = {2703, 2704, 2705, 2723};
    for (int n : kReserved) {
        char text[64] = "";
        kernel::LookupMessage(0, n + 1, text, sizeof text);
        if (text[0] && SameFolded(id, text)) return true;
    }
    return false;
}

// The server's option of unique full names: 0x01 of the first option byte (system profile 1108).
constexpr std::size_t kSysProfOptionsA = 1108;
constexpr std::uint8_t kOptUniqueFullNames = 0x01;
constexpr std::uint8_t kOptAutoRegisterNotice = 0x20;

// Whether the record's full name (first and last name, folded) is another entry's, a route's
// name or a reserved name.
bool FullNameInUse(const ODEntry& record) {
    const std::string first = Str(record.firstName), last = Str(record.lastName);
    const std::string full = first.empty() ? last : first + " " + last;
    if (ReservedName(full)) return true;
    PString query;
    ODSetText(query, 60, full.c_str());
    ODRetrieval s;
    ODInitRetrieval(s);
    int status = 0;
    ODEntry hit;
    Result r = ODParseNameQuery(query, &status, &hit, s, kODFlagAllKinds);
    bool used = false;
    while (r == 0 && status != 0 && !used) {
        used = (SameFolded(Str(hit.lastName), last) && SameFolded(Str(hit.firstName), first)) ||
               (hit.kind == kODKindRoute && SameFolded(Str(hit.lastName), full));
        if (status == 1) break;
        r = ODRetrieveNext(s, &status, &hit);
    }
    ODAbortRetrieval(s);
    return used;
}

std::uint8_t* Bytes(kernel::UserProfile& p) { return reinterpret_cast<std::uint8_t*>(&p); }
const std::uint8_t* Bytes(const kernel::UserProfile& p) { return reinterpret_cast<const std::uint8_t*>(&p); }

// The partner sites hear of a changed entry with the next synchronisation. A partner's own
// names, which its synchronisation brings, ask for none: two sites would otherwise sync each
// other in turn for ever.
void ScheduleSync(const ODEntry& e) {
    if (e.kind != kODKindRemoteName) kernel::MailTransfer().MSScheduleNextSync();
}

bool IsAdminRequest(const ODEntry& record, const kernel::UserProfile& profile) {
    return (record.privileges & kPrivAdministrator) || (kernel::RecordGet32(Bytes(profile), kProfFlags) & kProfileAdministrator);
}

// The folder name of the volume's post-office folder (parent 0) or of parent, made when
// missing.
Result FolderMadeIfMissing(std::int16_t volume, std::uint32_t parent, const char* name, std::uint32_t* folder) {
    if (parent == 0) {
        parent = kernel::kFidPostOfficeNumber;
        if (volume > 0)
            if (Result r = kernel::FidQueryVolume(volume, &parent)) return r;
    }
    Result r = FileNumberOf(volume, parent, name, folder);
    if (r == foundation::kFileErrNotFound) r = MakeFolder(volume, parent, name, folder);
    return r;
}

void Log(int code, const char* format, const ODEntry& e) {
    if (!code || !Users().BatchLogging()) return;
    char line[256];
    kernel::FormatSessionLogText(line, sizeof line, format, Str(e.userId).c_str(), Str(e.lastName).c_str(),
                                 Str(e.firstName).c_str(), Str(e.initials).c_str(), long(e.cid));
    Users().WriteSessionLog(code, line);
}

}  // namespace

std::int16_t UserServices::DefaultVolume() {
    const kernel::VolumeTable* t = kernel::ServerVolumeTable();
    return t && t->count > 0 ? 1 : std::int16_t(kernel::kFidPrimaryVolume);
}

namespace {

// New homes live in numbered folders of the volume's "U", at most 70 to a folder.
constexpr const char* kHomesFolder = "U";
constexpr int kHomesPerFolder = 70;

// Whether the user's name can name a folder as it stands: printable ASCII without path
// separators, colons or a leading dot, at most 31 characters.
bool SafeLeaf(const std::string& name) {
    if (name.empty() || name.size() > 31 || name[0] == '.') return false;
    for (unsigned char c : name)
        if (c < 0x20 || c > 0x7E || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

// The live entries of a folder and the highest number among those named by a number.
void FolderCensus(std::int16_t volume, std::uint32_t folder, int* live, std::uint32_t* highest) {
    *live = 0;
    *highest = 0;
    kernel::FidNode* node = nullptr;
    if (kernel::FidGetNode(&node, DirVolumeId(volume), folder) != 0 || !node) return;
    for (kernel::FidNode* c = node->firstChild; c; c = c->nextSibling) {
        if (c->flags & kernel::kFidNodeDeleted) continue;
        ++*live;
        char* end = nullptr;
        unsigned long n = std::strtoul(c->name, &end, 10);
        if (end != c->name && *end == 0 && n < 0xFFFFFFFFul && n > *highest) *highest = std::uint32_t(n);
    }
}

// The home folder of name in numbered folder n of "U" (made when missing): 0, kFileErrExists
// when that folder is full or holds the name, or the store's code.
Result MakeHomeIn(std::int16_t volume, std::uint32_t homes, std::uint32_t n, const std::string& leaf,
                  std::uint32_t* folder) {
    char number[16];
    std::snprintf(number, sizeof number, "%u", n);
    std::uint32_t sub = 0;
    if (Result r = FolderMadeIfMissing(volume, homes, number, &sub)) return r;
    int live = 0;
    std::uint32_t highest = 0;
    FolderCensus(volume, sub, &live, &highest);
    if (live >= kHomesPerFolder || ChildFileNumber(volume, sub, leaf.c_str()) != 0) return foundation::kFileErrExists;
    return MakeFolder(volume, sub, leaf.c_str(), folder);
}

}  // namespace

Result UserServices::CreateUserFolders(std::int16_t volume, ConstStringPtr name, std::uint32_t* folder) {
    std::uint32_t homes = 0;
    Result r = FolderMadeIfMissing(volume, 0, kHomesFolder, &homes);
    if (r) return r;
    // The current numbered folder is the highest one; a full one, or one that already holds
    // the name, moves on to the next.
    int live = 0;
    std::uint32_t n = 0;
    FolderCensus(volume, homes, &live, &n);
    if (n == 0) n = 1;
    std::string leaf = name ? Str(name) : std::string();
    for (int tries = 0;; ++tries) {
        if (!SafeLeaf(leaf)) {
            // A name the store cannot take as it stands gets a drawn one.
            std::uint32_t draw = 0;
            if (getrandom(&draw, sizeof draw, 0) != sizeof draw) draw = platform::NowServerTime() + std::uint32_t(tries);
            char drawn[16];
            std::snprintf(drawn, sizeof drawn, "U%08X", draw);
            leaf = drawn;
        }
        r = MakeHomeIn(volume, homes, n, leaf, folder);
        if (r == foundation::kFileErrExists && tries < 64) {
            ++n;
            continue;
        }
        if (r) return r;
        std::uint32_t mailbox;
        r = MakeFolder(volume, *folder, "MailBox", &mailbox);
        if (r) DeleteUserFiles(volume, *folder);
        return r;
    }
}

std::uint32_t UserServices::Now() { return platform::NowServerTime(); }

int UserServices::AdminLevel() {
    Result ignored = 0;
    return kernel::CheckAdminRights(&ignored);
}

bool UserServices::UserLoggedIn(std::uint32_t userId) { return userId != 0 && kernel::FindSessionByUser(userId); }

int UserServices::LinkKind() {
    const kernel::SessionRecord* s = kernel::currentSession;
    return s ? int(s->lineKind) : kernel::kLineNetwork;
}

UserServices* SetUserServices(UserServices* services) {
    UserServices* old = gServices == &gDefault ? nullptr : gServices;
    gServices = services ? services : &gDefault;
    return old;
}
UserServices& Users() { return *gServices; }
UserCounters& UserCountersNow() { return gCounters; }

bool KindChangeAllowed(int from, int to) {
    if (from == to) return true;
    if (from >= 8 || to >= 8 || from < 0 || to < 0) return false;
    auto user = [](int k) { return k == 1 || k == 4 || k == 5; };
    switch (from) {
    case 0: return true;
    case 1: case 4: case 5: return user(to);
    case 2: return false;
    case 3: case 7: return to == 3 || to == 7;
    case 6: return to != 0;
    default: return false;
    }
}

void MakeUserPassword(unsigned char* password) {
    if (password[0]) return;
    std::uint32_t draw = 0;
    if (getrandom(&draw, sizeof draw, 0) != sizeof draw) draw = platform::NowServerTime() * 2654435761u;
    char a[32] = "", b[32] = "";
    kernel::LookupMessage(1120, int((draw >> 16) % 20) + 1, a, sizeof a);
    kernel::LookupMessage(1120, int((draw & 0xFFFF) % 20) + 1, b, sizeof b);
    std::string word = std::string(a) + b;
    ODSetText(password, kPasswordMax, word.c_str());
}

Result ReadUserProfile(std::int16_t volume, std::uint32_t folder, kernel::UserProfile* profile) {
    std::vector<std::uint8_t> bytes;
    if (Result r = ReadFileByName(volume, folder, kProfileName, &bytes)) return r;
    std::memset(profile, 0, sizeof *profile);
    std::memcpy(profile, bytes.data(), bytes.size() < sizeof *profile ? bytes.size() : sizeof *profile);
    if (profile->flags & kernel::kProfileScrambled)
        kernel::ScrambleBytes(profile->secret, sizeof profile->secret, kernel::kProfileScrambleKey);
    profile->flags &= std::uint8_t(~kernel::kProfileScrambled);
    return 0;
}

Result WriteUserProfile(std::int16_t volume, std::uint32_t folder, const kernel::UserProfile& profile) {
    kernel::UserProfile stored = profile;
    stored.flags |= kernel::kProfileScrambled | kernel::kProfileMoved854;
    kernel::ScrambleBytes(stored.secret, sizeof stored.secret, kernel::kProfileScrambleKey);
    std::vector<std::uint8_t> bytes(Bytes(stored), Bytes(stored) + sizeof stored);
    std::uint32_t number;
    return ReplaceFile(volume, folder, kProfileName, bytes, &number);
}

bool RebuildUserProfile(std::int16_t volume, std::uint32_t folder, const std::string& id) {
    std::vector<std::uint8_t> bytes;
    Result r = ReadFileByName(volume, folder, kProfileName, &bytes);
    if (r != 0 && r != foundation::kFileErrNotFound) return false;
    const std::uint32_t format = bytes.size() >= 4 ? kernel::RecordGet32(bytes.data(), 0) : 0;
    const char* fault = r != 0                                   ? "missing"
                        : bytes.empty()                          ? "empty"
                        : bytes.size() < kernel::kUserProfileOldSize ? "cut short"
                        : format != 0 && format != kProfileVersion ? "bad format word"
                                                                   : nullptr;
    if (!fault) return false;
    kernel::UserProfile profile{};
    std::uint8_t* p = Bytes(profile);
    if (!bytes.empty()) std::memcpy(p, bytes.data(), std::min(bytes.size(), sizeof profile));
    // The password is stored scrambled; a file cut before the flag that says so was written so.
    if (bytes.size() <= 892 || (profile.flags & kernel::kProfileScrambled))
        kernel::ScrambleBytes(profile.secret, sizeof profile.secret, kernel::kProfileScrambleKey);
    profile.flags &= std::uint8_t(~kernel::kProfileScrambled);
    const bool passwordKept = bytes.size() >= kProfPassword + kPasswordMax + 1 && profile.secret[0] >= 1 &&
                              profile.secret[0] <= kPasswordMax;
    if (!passwordKept) {
        std::memset(profile.secret, 0, sizeof profile.secret);
        MakeUserPassword(profile.secret);
    }
    kernel::RecordPut32(p, 0, kProfileVersion);
    if (kernel::RecordGet32(p, kProfCreated) == 0) kernel::RecordPut32(p, kProfCreated, Users().Now());
    profile.hasTable = 1;
    profile.blockCount = 0;
    std::string line = "Audit: User " + id + "'s profile was damaged (" + fault + ")";
    if (Result w = WriteUserProfile(volume, folder, profile)) {
        kernel::ErrorLog((line + " and could not be made again").c_str(), w);
        return false;
    }
    line += passwordKept ? ": made again, its password kept"
                         : ": made again with a new password, which an administrator sets for the user";
    kernel::ErrorLog(line.c_str(), 0);
    return true;
}

Result FindUserEntry(ConstStringPtr name, ODEntry* entry) {
    int status = 0;
    if (Result r = ODFindByName(name, &status, entry, kODFlagExtended)) return r;
    return status == 0 ? 1003 : 0;
}

namespace {

// A remote name (kind 8) or a route (kind 10) is reached through the gateway the multi-site
// route to its site runs through. One made without a stamp of its source (by a form or the
// console; batch lines and syncs stamp their own) takes that gateway and now as its time; a
// change of one that names no gateway takes the route's gateway as it runs now. A gateway once
// named stays: a sync's DELALL finds its names by it.
void TakeRouteAddress(ODEntry& e, bool change) {
    if (e.kind != kODKindRemoteName && e.kind != kODKindRoute) return;
    RemoteStamp stamp;
    const bool stamped = GetRemoteStamp(e, &stamp);
    if (!stamped) {
        if (change) return;
        stamp.gatewayId = std::uint16_t(e.homeVolume);
        stamp.site = e.link;
    }
    if (stamped && !change) return;
    BatchGateway via;
    if (stamp.site && stamp.gatewayId == 0 && stamp.gatewayNumber == 0 && BatchMultiSites().SiteRoute(stamp.site, &via)) {
        stamp.gatewayId = via.id;
        stamp.gatewayNumber = via.number;
    }
    if (stamp.time == 0) stamp.time = Users().Now();
    SetRemoteStamp(e, stamp);
}

// The remote name of the same address (site and number) that the directory holds under the
// same name: its id, or 0 when there is none.
std::uint32_t SameRemoteName(const ODEntry& record) {
    RemoteStamp want;
    GetRemoteStamp(record, &want);
    ODRetrieval search;
    ODInitRetrieval(search);
    ODEntry e = record;
    int status = 0;
    std::uint32_t cid = 0;
    // The search runs over the names that begin with this one.
    Result r = ODBeginNameSearch(&status, &e, search,
                                 kODFlagUserIdTemplate | kODFlagKind8 | kODFlagHidden | kODFlagExtended);
    while (r == 0 && status != 0) {
        RemoteStamp have;
        if (e.kind == kODKindRemoteName && SameFolded(Str(e.userId), Str(record.userId)) && GetRemoteStamp(e, &have) &&
            have.site == want.site && have.number == want.number) {
            cid = e.cid;
            break;
        }
        if (status == 1) break;
        r = ODRetrieveNext(search, &status, &e);
    }
    ODAbortRetrieval(search);
    return cid;
}

}  // namespace

namespace {
int gHomesInMaking = 0;
}  // namespace

bool UserHomeInMaking() { return gHomesInMaking > 0; }

Result CreateUser(ODEntry& record, kernel::UserProfile& profile, int logCode) {
    Trim(record.lastName, kODNameMax);
    Trim(record.firstName, kODNameMax);
    Trim(record.userId, kLoginNameMax);
    UserServices& svc = Users();
    if (svc.AdminLevel() != 1 && svc.AdminLevel() != 5 && IsAdminRequest(record, profile)) return 1029;
    if (Result r = ODValidateName(record)) return r;
    const std::uint32_t writeFlags = kODFlagExtended;
    std::uint32_t replaced = 0;
    if (!ODIsUserKind(record.kind)) {
        if (record.kind != kODKindRemoteName && record.kind != kODKindRoute && record.kind != kODKindGateway) {
            record.homeVolume = 0;
            record.link = 0;
        }
        TakeRouteAddress(record, false);
        // A remote name the directory holds already at the same address keeps its id: the new
        // entry takes the old one's place, so that what names it (a draft, a message waiting
        // for delivery, a list) still reaches it, and the name is never there twice.
        replaced = record.kind == kODKindRemoteName ? SameRemoteName(record) : 0;
        if (replaced) {
            record.cid = replaced;
            if (Result r = DelCR(replaced, nullptr, &record)) return r;
        } else if (Result r = ODWriteRecord(record, record.cid, writeFlags)) {
            return r;
        }
    } else {
        if (ReservedName(Str(record.userId))) return 1080;
        ODEntry old;
        int status = 0;
        if (Result r = ODFindByName(record.userId, &status, &old, 0)) return r;
        if (status != 0) return 1031;
        if ((kernel::ServerSysProfile().bytes[kSysProfOptionsA] & kOptUniqueFullNames) && FullNameInUse(record))
            return 1080;
        std::uint8_t* p = Bytes(profile);
        if (kernel::RecordGet32(p, 0) == 0) kernel::RecordPut32(p, 0, kProfileVersion);
        kernel::RecordPut32(p, kProfCreated, svc.Now());
        profile.hasTable = 1;
        MakeUserPassword(p + kProfPassword);
        if (record.privileges & kPrivAdministrator)
            kernel::RecordPut32(p, kProfFlags, kernel::RecordGet32(p, kProfFlags) | kProfileAdministrator);
        // The home and the profile first, the entry last: a failure leaves no entry behind.
        std::int16_t volume = svc.DefaultVolume();
        std::uint32_t folder = 0;
        // The audit leaves homes without an entry alone meanwhile.
        ++gHomesInMaking;
        struct Made {
            ~Made() { --gHomesInMaking; }
        } made;
        if (Result r = svc.CreateUserFolders(volume, record.userId, &folder)) return r;
        record.homeVolume = std::uint16_t(volume);
        record.link = folder;
        record.flags |= kODExtended;
        Result r = WriteUserProfile(volume, folder, profile);
        // The desktop, the mailbox and the unread marks come with the home: a first login or
        // delivery then finds them and adds nothing to the store's file tables. A post office being made hands out
        // no item ids yet: its first users get them at their first login.
        if (r == 0 && kernel::UniqueIdsStarted()) r = MakeUserObjects(volume, folder);
        if (r == 0) r = ODWriteRecord(record, 0, writeFlags);
        if (r != 0) {
            DeleteUserFiles(volume, folder);
            return r;
        }
    }
    svc.EntryWritten(record, replaced == 0);
    if (record.kind == kODKindRoute) kernel::MailTransfer().MSRoutesChanged();
    ScheduleSync(record);
    Log(logCode, "%s,%s,%s,%s,%ld", record);
    ++gCounters.created;
    kernel::StatAddServer(kernel::kStatUsersAdded, 1);
    // The volume's file tables changed: the system volume's (the directory), and a new
    // user's home volume when it is another.
    const std::int16_t system = kernel::SystemVolume();
    kernel::MarkVolumeChanged(system);
    if (ODIsUserKind(record.kind) && std::int16_t(record.homeVolume) != system) kernel::MarkVolumeChanged(record.homeVolume);
    return 0;
}

Result UpdateUser(const ODEntry& record, const kernel::UserProfile& profile) {
    UserServices& svc = Users();
    ODEntry old;
    int status = 0;
    if (Result r = ODFindByUserID(record.cid, &status, &old, kODFlagExtended)) return r;
    if (status == 0) return 1003;
    const bool full = svc.AdminLevel() == 1 || svc.AdminLevel() == 5;
    if (((old.privileges ^ record.privileges) & kPrivAdministrator) && !full) return 1029;
    if (!KindChangeAllowed(old.kind, record.kind)) return 1047;
    if (old.kind == kODKindGroup) return 0;
    ODEntry next = old;
    std::memcpy(next.lastName, record.lastName, sizeof next.lastName);
    std::memcpy(next.firstName, record.firstName, sizeof next.firstName);
    std::memcpy(next.initials, record.initials, sizeof next.initials);
    std::memcpy(next.userId, record.userId, sizeof next.userId);
    std::memcpy(next.attributes, record.attributes, sizeof next.attributes);
    std::memcpy(next.longText, record.longText, sizeof next.longText);
    next.kind = record.kind;
    if (full) next.privileges = std::uint8_t((next.privileges & ~kPrivAdministrator) | (record.privileges & kPrivAdministrator));
    Trim(next.lastName, kODNameMax);
    Trim(next.firstName, kODNameMax);
    Trim(next.userId, kLoginNameMax);
    if (ODIsUserKind(next.kind) && Str(next.userId) != Str(old.userId)) {
        ODEntry other;
        if (Result r = ODFindByName(next.userId, &status, &other, 0)) return r;
        if (status != 0 && other.cid != old.cid) return 1031;
        if (ReservedName(Str(next.userId))) return 1080;
    }
    if (Result r = ODValidateName(next)) return r;
    TakeRouteAddress(next, true);
    // The profile is written first; the entry is replaced with the new one written before the
    // old one goes. A failed entry write puts the old profile back.
    kernel::UserProfile before{};
    const bool user = ODIsUserKind(old.kind);
    bool profileChanged = false;
    if (user) {
        if (Result r = ReadUserProfile(std::int16_t(old.homeVolume), old.link, &before)) return r;
        kernel::UserProfile after = before;
        static const std::pair<std::size_t, std::size_t> kTexts[] = {
            {kProfPassword, 13}, {kProfTelephone, 80}, {kProfFax, 80}, {kProfAddress, 250}, {kProfField458, 80}, {kProfGroups, 102}};
        for (auto [at, size] : kTexts) std::memcpy(Bytes(after) + at, Bytes(profile) + at, size);
        for (std::size_t at : {std::size_t(852), std::size_t(858), std::size_t(866), std::size_t(870), std::size_t(874)}) {
            std::uint32_t v = kernel::RecordGet32(Bytes(profile), at);
            if (at == kProfFlags && !full)
                v = (v & ~kProfileAdministrator) | (kernel::RecordGet32(Bytes(before), at) & kProfileAdministrator);
            kernel::RecordPut32(Bytes(after), at, v);
        }
        // Written at once, also while the user is logged in: the user's sessions take the entry
        // again when they hear of it (below), and what a session writes into the profile itself
        // (its times) it reads first, so nothing of the change is lost.
        profileChanged = std::memcmp(&after, &before, sizeof after) != 0;
        if (profileChanged)
            if (Result r = WriteUserProfile(std::int16_t(old.homeVolume), old.link, after)) return r;
    }
    Result r = DelCR(old.cid, nullptr, &next);
    if (r != 0) {
        kernel::ErrorLog(("Error updating user " + Str(old.userId)).c_str(), r);
        if (profileChanged) WriteUserProfile(std::int16_t(old.homeVolume), old.link, before);
        return r;
    }
    svc.EntryWritten(next, false);
    if (old.kind == kODKindRoute || next.kind == kODKindRoute) kernel::MailTransfer().MSRoutesChanged();
    ScheduleSync(next);
    Log(1018, "%s,%s,%s,%s,%ld", next);
    return 0;
}

Result DeleteUser(std::int16_t volume, std::uint32_t folder, bool report, ConstStringPtr name) {
    Result r = DeleteUserFiles(volume, folder);
    if (r != 0 && report) {
        std::string line = "Could not delete user " + Str(name) + "'s files";
        kernel::ErrorLog(line.c_str(), r);
    }
    // What is left is tried again by the audit.
    if (r != 0 && r != foundation::kFileErrNotFound)
        if (Result a = AddDeletedUser(volume, folder, name); a && report)
            kernel::ErrorLog(("Failed to move userid " + Str(name) + " to DUL").c_str(), a);
    return r;
}

namespace {

constexpr const char* kDeletedUsersFile = "DelUsers";
constexpr const char* kDeletedUsersFolder = "DUL.Dir";
constexpr std::size_t kDeletedUserSize = 32;  // u32 folder, 4 reserved, Pascal name (23)

// The list file of folder `in` of the volume's post-office folder, without making anything:
// the folder holding it, 0 when there is none.
std::uint32_t ListFolderOf(std::int16_t volume, std::uint32_t po, const char* in, const char* sub) {
    std::uint32_t folder = ChildFileNumber(volume, po, in);
    if (folder != 0 && sub) folder = ChildFileNumber(volume, folder, sub);
    if (folder == 0 || ChildFileNumber(volume, folder, kDeletedUsersFile) == 0) return 0;
    return folder;
}

// Appends the entries of the list file in folder to *out, leaving out folders already listed:
// 0, 1050 for a damaged list, or the file code.
Result ReadListFile(std::int16_t volume, std::uint32_t folder, std::vector<DeletedUser>* out) {
    std::vector<std::uint8_t> bytes;
    // A list just moved away is no list.
    if (Result r = ReadFileByName(volume, folder, kDeletedUsersFile, &bytes))
        return r == foundation::kFileErrNotFound ? 0 : r;
    if (bytes.size() % kDeletedUserSize) return 1050;
    for (std::size_t at = 0; at < bytes.size(); at += kDeletedUserSize) {
        DeletedUser d;
        std::memcpy(&d.folder, bytes.data() + at, 4);
        const std::uint8_t* name = bytes.data() + at + 8;
        d.name.assign(reinterpret_cast<const char*>(name + 1), name[0] > kODUserIdMax ? kODUserIdMax : name[0]);
        const bool listed = std::any_of(out->begin(), out->end(), [&](const DeletedUser& x) { return x.folder == d.folder; });
        if (!listed) out->push_back(d);
    }
    return 0;
}

Result WriteDeletedUsers(std::int16_t volume, const std::vector<DeletedUser>& list) {
    std::uint32_t dul;
    if (Result r = OpenNamedSubfolder(volume, &dul)) return r;
    std::vector<std::uint8_t> bytes(list.size() * kDeletedUserSize, 0);
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::uint8_t* p = bytes.data() + i * kDeletedUserSize;
        std::memcpy(p, &list[i].folder, 4);
        ODSetText(p + 8, kODUserIdMax, list[i].name.c_str());
    }
    std::uint32_t number;
    if (Result r = ReplaceFile(volume, dul, kDeletedUsersFile, bytes, &number)) return r;
    // The list of an older post office ("DelUsers" of "UserDir") was read into this one
    // (every write follows a read), so it goes now that the new one is written.
    std::uint32_t po = kernel::kFidPostOfficeNumber;
    if (volume > 0 && kernel::FidQueryVolume(volume, &po) != 0) return 0;
    if (std::uint32_t old = ListFolderOf(volume, po, kUsersFolder, nullptr))
        if (Result r = DeleteFile(volume, old, kDeletedUsersFile))
            kernel::ErrorLog("Removing the old deleted-users list", r);
    return 0;
}

}  // namespace

Result OpenNamedSubfolder(std::int16_t volume, std::uint32_t* folder) {
    std::uint32_t homes = 0;
    if (Result r = FolderMadeIfMissing(volume, 0, kHomesFolder, &homes)) return r;
    return FolderMadeIfMissing(volume, homes, kDeletedUsersFolder, folder);
}

Result ReadDeletedUsers(std::int16_t volume, std::vector<DeletedUser>* out) {
    out->clear();
    std::uint32_t po = kernel::kFidPostOfficeNumber;
    if (volume > 0)
        if (Result r = kernel::FidQueryVolume(volume, &po)) return r;
    // A volume without homes, or without deleted ones, has no list. The list lives in "DUL.Dir"
    // of "U"; an older post office's, in "UserDir", is read too until the next write moves it.
    if (std::uint32_t dul = ListFolderOf(volume, po, kHomesFolder, kDeletedUsersFolder))
        if (Result r = ReadListFile(volume, dul, out)) return r;
    if (std::uint32_t old = ListFolderOf(volume, po, kUsersFolder, nullptr))
        if (Result r = ReadListFile(volume, old, out)) return r;
    return 0;
}

Result AddDeletedUser(std::int16_t volume, std::uint32_t folder, ConstStringPtr name) {
    std::vector<DeletedUser> list;
    if (Result r = ReadDeletedUsers(volume, &list)) return r;
    for (const DeletedUser& d : list)
        if (d.folder == folder) return 0;
    list.push_back(DeletedUser{folder, Str(name)});
    return WriteDeletedUsers(volume, list);
}

Result AuditDeletedUsers(std::int16_t volume) {
    std::vector<DeletedUser> list;
    if (Result r = ReadDeletedUsers(volume, &list)) return r;
    if (list.empty()) return 0;
    std::vector<DeletedUser> left;
    for (const DeletedUser& d : list) {
        Result r = DeleteUserFiles(volume, d.folder);
        if (r == 0 || r == foundation::kFileErrNotFound) continue;
        kernel::ErrorLog(("Auditting old user " + d.name).c_str(), r);
        left.push_back(d);
    }
    if (left.size() == list.size()) return 0;
    return WriteDeletedUsers(volume, left);
}

Result RemoveUser(std::uint32_t cid, ConstStringPtr name) {
    UserServices& svc = Users();
    if (svc.AdminLevel() == 0) return 1029;
    ODEntry e;
    int status = 0;
    Result r = cid ? ODFindByUserID(cid, &status, &e, kODFlagExtended) : ODFindByName(name, &status, &e, kODFlagExtended);
    if (r) return r;
    if (status == 0) return 1003;
    if (ODIsUserKind(e.kind) && svc.UserLoggedIn(e.cid)) return 1021;
    char admin[64] = "";
    kernel::LookupMessage(0, 2703, admin, sizeof admin);
    if (admin[0] && SameFolded(Str(e.userId), admin)) return 1030;
    // The entry goes first: a user without an entry cannot log in while its files go.
    if (Result d = ODDelete(e.cid, nullptr)) {
        kernel::ErrorLog(("Error deleting '" + Str(e.userId) + "' from OrgDir").c_str(), d);
        return d;
    }
    if (ODIsUserKind(e.kind) && e.link) DeleteUser(std::int16_t(e.homeVolume), e.link, true, e.userId);
    if (e.kind == kODKindRoute) kernel::MailTransfer().MSRoutesChanged();
    ScheduleSync(e);
    Log(1017, "%s,%s,%s,%s,%ld", e);
    ++gCounters.deleted;
    kernel::StatAddServer(kernel::kStatUsersDeleted, 1);
    return 0;
}

namespace {

// Tells the administrator of a new auto-registered user, in a message from that user: who it
// is, the user id and password it got, and the address, telephone and fax it gave. A failure
// is logged; the registration stands.
void SendAutoRegisterNotice(const ODEntry& record, const kernel::UserProfile& profile) {
    const std::string first = Str(record.firstName), last = Str(record.lastName);
    const std::string full = first.empty() ? last : first + " " + last;
    char prefix[64] = "", format[256] = "";
    // Single strings are items of list 0, one past their number.
    kernel::LookupMessage(0, 2718 + 1, prefix, sizeof prefix);
    kernel::LookupMessage(0, 2719 + 1, format, sizeof format);
    const std::string subject = prefix + full.substr(0, 23);
    PString name;
    ODSetText(name, 79, full.c_str());
    char text[1200] = "";
    const std::uint8_t* p = Bytes(profile);
    kernel::FormatTextf(text, sizeof text, format, name, record.userId, p + kProfPassword, p + kProfAddress,
                        p + kProfTelephone, p + kProfFax);
    if (Result r = kernel::MailTransfer().MTASendNotice(record.cid, subject.c_str(), text))
        kernel::ErrorLog(("Auto-register notice for " + Str(record.userId)).c_str(), r);
}

}  // namespace

Result AutoRegisterUser(ODEntry& record, kernel::UserProfile& profile) {
    // A system closed to new users registers nobody, whichever way the registration came.
    if (kernel::SystemClosedToUsers()) return 1053;
    int group = BuiltInGroupIndex(kGroupEveryone);
    record.attributes[0] = group >= 0 ? 1 : 0;
    record.attributes[1] = std::uint8_t(group >= 0 ? group : 0);
    if (record.lastName[0] == 0) return 1028;
    if (record.userId[0] == 0) {
        std::string id;
        if (record.firstName[0]) id += char(record.firstName[1]);
        id += Str(record.lastName);
        ODSetText(record.userId, kODUserIdMax, id.c_str());
    }
    MakeUserPassword(Bytes(profile) + kProfPassword);
    // A network user, unless the connection comes from the server's own address.
    record.kind = Users().LinkKind() == 2 && !Users().FromServerAddress() ? kODKindUser : kODKindTelecom;
    std::string base = Str(record.userId).substr(0, 14);
    Result r = 0;
    for (int attempt = 1; attempt <= 4; ++attempt) {
        if (attempt > 1) {
            std::string id = base + std::to_string(attempt);
            ODSetText(record.userId, kODUserIdMax, id.c_str());
        }
        ODEntry e = record;
        kernel::UserProfile p = profile;
        r = CreateUser(e, p, Users().BatchLogging() ? 1019 : 0);
        if (r == 0) {
            record = e;
            profile = p;
            break;
        }
        if (r != 1031) break;
    }
    if (r != 0) {
        kernel::ErrorLog(("Auto-register user " + Str(record.userId)).c_str(), r);
        return r;
    }
    ++gCounters.autoRegistered;
    kernel::StatAddServer(kernel::kStatAutoregisters, 1);
    if (kernel::ServerSysProfile().bytes[kSysProfOptionsA] & kOptAutoRegisterNotice) SendAutoRegisterNotice(record, profile);
    return 0;
}

}  // namespace tw::directory
