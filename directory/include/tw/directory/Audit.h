// The nightly audit: every container of the store is checked and repaired
// (records, access list, counters, slot bitmap, length), expired and deleted
// items leave their folders and lose their reference, users whose account has
// expired are deleted, deleted privilege groups leave the users' lists, and a
// tab-separated report gives each user's and each volume's disk use.
//
// Every count and offset read from a container is bounded by its file: a
// damaged container is repaired from what the file holds, never read past.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/directory/ODEntry.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjSpec.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/UserProfile.h"
#include "tw/kernel/VolumeTable.h"

namespace tw::directory {

// Item slots of a container: one bit each in the header's 56-word slot bitmap.
inline constexpr int kAuditSlots = 1792;
// The file of a container's header, access list and item records.
inline constexpr const char* kContainerInfoName = "ENInfo";
// Item record fields the audit reads besides those of ItemRec.
inline constexpr std::size_t kItemExpiryOffset = 10;  // u32: 0 none, 1 relative, else absolute
inline constexpr std::uint16_t kItemFlagHidden = 0x0001;
// Bit 4 of the second flags byte, where the sessions mark a deleted item (bit 4 of the first
// byte is another hidden bit, kept like bit 0).
inline constexpr std::uint16_t kItemFlagDeleted = 0x1000;
// Kinds a folder passes to what it holds: a user's mailbox and a conference.
inline constexpr int kAuditKindMailbox = 24;
inline constexpr int kAuditKindConference = 1;

// What the audit takes from the system profile.
struct AuditSettings {
    std::uint32_t mailboxLifetime = 0;     // seconds; 0: mailbox items never expire by age
    std::uint32_t conferenceLifetime = 0;  // seconds; 0: other items never expire by age
    std::uint16_t userExpiryDays = 0;      // 0: accounts never expire
    std::size_t lastLoginOffset = 0;       // the profile's last-login time (u32); 0: creation time
};

// Disk use of one area (a user or a volume).
struct AuditArea {
    bool counting = true;
    std::uint64_t fileBytes = 0;  // stored files met by the walk
    std::uint32_t files = 0;
    std::uint64_t itemBytes = 0;  // items the folders list (their sizes in kilobytes)
    std::uint32_t items = 0;
};

// Where a container lies and what its parent passes on.
struct ContainerAuditContext {
    std::uint32_t now = 0;             // the audit time
    std::uint32_t parentLifetime = 0;  // seconds; 0: the default lifetimes
    int parentKind = 0;
    bool mailbox = false;              // the folder is a user's "MailBox"
    std::int16_t volume = 0;           // for the log lines
    std::uint32_t folder = 0;
};

// An object a dropped item referred to.
struct ReleasedObject {
    kernel::ObjSpec spec{};
    bool container = false;
};

// What auditing one container image found.
struct ContainerAudit {
    bool changed = false;
    std::vector<std::uint8_t> bytes;  // the repaired image, when changed
    std::vector<ReleasedObject> released;  // objects of deleted and expired items
    std::uint32_t lifetime = 0;       // what the container passes on
    int kind = 0;
    std::uint64_t itemBytes = 0;      // the items kept
    std::uint32_t items = 0;
    std::set<std::int16_t> volumes;   // volume numbers the kept items refer to
    std::uint32_t dropped = 0, expired = 0;
    bool conference = false;          // a conference (or mailbox): header type 1
    std::uint32_t newestId = 0;       // the highest SysID of the documents kept (0: none)
};

// Audits a container's bytes (header, access list, item records) without touching the store:
// bad records (type above 35, volume negative or from 1000 to 31999, object name over 23,
// slot past the bitmap) and deleted, expired and surplus items are dropped, access-list
// entries of deleted groups removed, names cut, counters, bitmap and length rebuilt. 0, 4107
// for an image shorter than its header, 1048 for a dead container.
Result AuditContainerImage(const std::vector<std::uint8_t>& bytes, const ContainerAuditContext& context,
                           ContainerAudit* out);

// One audit run: the time it runs at, what it found, what it counted.
class Audit {
public:
    Audit(std::uint32_t now, const AuditSettings& settings);

    // Audits the container of folder (its "ENInfo") with the lifetime and kind of its parent:
    // drops bad, deleted and expired records (the last two lose their object's reference),
    // purges access-list entries of deleted groups, repairs counters, bitmap and length.
    // Returns 0 (also when repaired), 4105 when the folder holds no container, or the code
    // that kept a damaged or busy container as it was.
    Result Container(std::int16_t volume, std::uint32_t folder, bool mailbox, std::uint32_t parentLifetime,
                     int parentKind, std::uint32_t* lifetimeOut = nullptr, int* kindOut = nullptr);
    // Audits every container of the folder tree and counts its files into area: 0, -1 when the
    // tree is deeper than the walk goes, or the walk's code (the audit is then stopped).
    Result Tree(std::int16_t volume, std::uint32_t folder, bool mailboxes);

    AuditArea area;
    // Set when a walk failed: volumes are then not purged.
    bool stopped = false;
    // Volume numbers an item or a user refers to.
    std::set<std::int16_t> referenced;
    // Records dropped, containers repaired, items expired (for the report and the tests).
    std::uint32_t dropped = 0, repaired = 0, expired = 0;

private:
    std::uint32_t now_;
    AuditSettings settings_;
    int sinceYield_ = 0;
};

// True when the user's account has expired: expiry configured, not an administrator nor a
// gateway account, and its last login (else its creation) more than that many days before now.
bool UserHasExpired(const ODEntry& entry, const kernel::UserProfile& profile, const AuditSettings& settings,
                    std::uint32_t now);

// The report's line of an area: "name\tvolume\tKB\tfiles\tbytes\titems<flags>\n" ("N/A" for the
// two item fields when counting was off; flags: a tab and the letters, when there are any).
std::string AuditReportLine(const std::string& name, const std::string& volume, const AuditArea& area,
                            const std::string& flags);

// The volume-table numbers the audit purges from the FID system: entries in use (a label),
// neither writable nor online, not the system volume, mounted, and referenced by no user or
// item; none at all when the audit was stopped by a failed walk.
std::vector<int> VolumesToPurge(const kernel::VolumeTable& table, const std::set<std::int16_t>& referenced,
                                bool stopped, int systemVolume);

// The nightly audit of the open directory and the store: conferences of every usable volume
// (their "C" container), every user (profile switch: profile and group audits, expiry), the
// report written to reportPath (a host path; empty: none). Returns 0; failures are logged and
// the audit goes on.
Result NightlyAudit(bool profiles, const AuditSettings& settings, std::uint32_t now, const char* reportPath);

// Where the system profile keeps the audit's settings: the mailbox items' lifetime (u32
// seconds, 14 days in a new profile), the other items' lifetime (u32 seconds; start-up puts
// the mailbox lifetime there when it is 0) and the days after its last login a user account
// expires (u16, 0 never).
inline constexpr std::size_t kSysProfMailboxLifetime = 4;
inline constexpr std::size_t kSysProfItemLifetime = 1116;
inline constexpr std::size_t kSysProfUserExpiryDays = 1162;

// The audit's settings as the system profile holds them (the users' last login from their
// profile); never fails.
AuditSettings ProfileAuditSettings(const kernel::SysProfile& profile);

}  // namespace tw::directory
