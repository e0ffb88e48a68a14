// User accounts: creating, updating, removing and deleting a user with its
// directory entry, home folder and profile; auto-registration; generated
// passwords; the counters of the statistics report.
//
// A user's home is a folder of its volume (the entry's home volume and link);
// its profile "ENProf" (the 940-byte UserProfile) lies in it. The entry of a
// user kind is written with its extended texts: the privilege-group list is
// its attribute text (count byte, group indexes), the fifth field of a batch
// ADD its long text.
//
// Results: 1003 entry not found; 1021 user logged in; 1028 empty last name;
// 1029 not allowed for this session; 1030 not allowed; 1031 name in use; 1047
// kind change refused; 1080 name refused (reserved); the directory's and the
// files' codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/directory/ODEntry.h"
#include "tw/kernel/UserProfile.h"

namespace tw::directory {

// Profile offsets read and written here.
inline constexpr std::size_t kProfTelephone = 18;   // Pascal, 79
inline constexpr std::size_t kProfFax = 98;         // Pascal, 79
inline constexpr std::size_t kProfAddress = 208;    // Pascal, 249: the path of batch lines
inline constexpr std::size_t kProfField458 = 458;   // Pascal, 79
inline constexpr std::size_t kProfPassword = 608;   // Pascal, 12
inline constexpr std::size_t kProfCreated = 640;    // u32 server time
inline constexpr std::size_t kProfGroups = 646;     // 102: the user's own privilege groups (count, indexes)
inline constexpr std::size_t kProfFlags = 852;      // u32: bit 31 administrator
inline constexpr std::size_t kProfOwnRights = 848;  // 44: the user's own rights block (flags at its 4)
// The profile's file in the user's home folder.
inline constexpr const char* kProfileName = "ENProf";
// Kept by login and session end.
inline constexpr std::size_t kProfLastLogin = 896;  // u32 server time of the last login
inline constexpr std::size_t kProfAfterLogin = 900; // u32 handed to the client with the last login, unchanged
inline constexpr std::size_t kProfUsedToday = 904;  // u32 seconds connected on the last login's day
inline constexpr std::size_t kProfConnected = 908;  // u32 seconds connected in all
inline constexpr int kPasswordMax = 12;
inline constexpr int kLoginNameMax = 15;

// What the user operations need of the running server. The default works on the FID store of
// the current process and answers for the running session (kernel::currentSession): its
// administrator level, the logged-in users and its line; with no session running it answers as
// the server's own work (administrator level 5).
class UserServices {
public:
    virtual ~UserServices() = default;
    // The volume new users live on (a volume-table number, or a FID volume id as a negative number).
    virtual std::int16_t DefaultVolume();
    // Makes the home folder of a new user named name (and its mailbox folder) in the current
    // numbered folder of the volume's "U", moving to the next one when it is full (70 homes)
    // or holds the name; a name no folder can carry gets a drawn one. 0 with *folder, or the
    // store's code.
    virtual Result CreateUserFolders(std::int16_t volume, ConstStringPtr name, std::uint32_t* folder);
    // The administrator level of the session: 1 full administrator, 3 administrator rights,
    // 0 none, 5 the server's own work (no session running).
    virtual int AdminLevel();
    // True while a session of that user is logged in.
    virtual bool UserLoggedIn(std::uint32_t userId);
    // The link kind of the current session (2 for network links; 2 with no session running).
    virtual int LinkKind();
    // True when the current session's connection comes from the server's own address.
    virtual bool FromServerAddress() { return false; }
    // True when batch operations are written to the session log.
    virtual bool BatchLogging() { return false; }
    // Writes one session log line with its code.
    virtual void WriteSessionLog(int code, const char* text) {}
    // The current server time.
    virtual std::uint32_t Now();
    // Tells the running sessions of an entry just written: a new one (created) or a changed
    // one; the sessions that list the directory show it, a session of that user takes it.
    virtual void EntryWritten(const ODEntry& entry, bool created) {}
};

// Installs the services (null: the default); returns the previous ones.
UserServices* SetUserServices(UserServices* services);
UserServices& Users();

struct UserCounters {
    std::uint32_t created = 0;
    std::uint32_t deleted = 0;
    std::uint32_t autoRegistered = 0;
};
UserCounters& UserCountersNow();
// Whether an account is being made (its home is there and its entry not yet written).
bool UserHomeInMaking();

// True when an update may change a user of kind from into kind to (kinds 8 and above only
// to themselves).
bool KindChangeAllowed(int from, int to);

// Fills an empty password field (Pascal, 12) with two words of list 1120 drawn from the
// system's random source; a set password is kept.
void MakeUserPassword(unsigned char* password);

// Creates the entry and, for a user kind, its home folder, profile, desktop and mailbox
// (UserObjects.h). Written first and deleted after: on any failure nothing of the new user
// remains. logCode 0 writes no log line.
Result CreateUser(ODEntry& record, kernel::UserProfile& profile, int logCode);
// Applies a changed record and profile to the user of record.cid (found by its CID): names,
// initial, kind (through KindChangeAllowed), groups and the profile's text and number fields.
// The new entry is written before the old one goes; the profile is replaced whole.
Result UpdateUser(const ODEntry& record, const kernel::UserProfile& profile);
// Deletes the user found by CID (when not 0) or by user id text: its files, then its entry.
Result RemoveUser(std::uint32_t cid, ConstStringPtr name);
// Deletes the home folder tree of a user; with report, each failure is logged with the name. A
// tree that is not wholly deleted goes to the volume's deleted-users list.
Result DeleteUser(std::int16_t volume, std::uint32_t folder, bool report, ConstStringPtr name);
// The deleted-users list of a volume (file "DelUsers" in the folder "DUL.Dir" of its "U"; an
// older post office's in its "UserDir" is still read, and moves with the next write): the home
// folders of deleted users whose files could not all be deleted, retried by the audit.
struct DeletedUser {
    std::uint32_t folder = 0;
    std::string name;  // the user id text, for the log
};
// The folder "DUL.Dir" of the volume's "U" that holds the list, both made when missing: 0 with
// *folder, or the store's code.
Result OpenNamedSubfolder(std::int16_t volume, std::uint32_t* folder);
// Adds a home folder to the volume's list: 0 or the file code.
Result AddDeletedUser(std::int16_t volume, std::uint32_t folder, ConstStringPtr name);
// The volume's list (empty when there is none): 0 or the file code (1050 damaged).
Result ReadDeletedUsers(std::int16_t volume, std::vector<DeletedUser>* out);
// Deletes each listed folder tree again: one deleted or gone leaves the list, one that still
// fails stays ("Auditting old user"). 0 or the list's file code.
Result AuditDeletedUsers(std::int16_t volume);
// Creates a user from a registration: default group, user id text made from the names when
// empty, generated password when empty; a taken name is retried with 2, 3 and 4 appended.
// 1053 while the system is closed to new users (nothing made), else CreateUser's codes.
Result AutoRegisterUser(ODEntry& record, kernel::UserProfile& profile);

// Reads or writes the profile of a home folder: 0 or the file code (4105 missing).
Result ReadUserProfile(std::int16_t volume, std::uint32_t folder, kernel::UserProfile* profile);
Result WriteUserProfile(std::int16_t volume, std::uint32_t folder, const kernel::UserProfile& profile);
// Makes the profile of the user folder again when it is missing, shorter than a profile or of
// no known format word (one of format word 0 is of another format and stays): what was read
// is kept, the format word, the creation time and the unread table start again, and a password
// that was not read is a new one. Logged naming the user (id) and whether the password was
// kept. Whether it was made again.
bool RebuildUserProfile(std::int16_t volume, std::uint32_t folder, const std::string& id);
// Finds the entry of a user id text (Pascal) with its extended texts: 0, 1003 when none.
Result FindUserEntry(ConstStringPtr name, ODEntry* entry);

}  // namespace tw::directory
