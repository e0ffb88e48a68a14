/*
 * Connects sessions to the user directory: it turns a directory entry and the stored profile it
 * links to into a login account, and writes account changes back. A lookup records the volume and
 * file of the profile in the account, and saving times, changing the password and opening the
 * desktop later rely on those values, so the account must come from a successful user lookup.
 * Rights for users and guests alike come from one rights builder, fed with the platform of the
 * current session. Registration goes the other way, building an entry and a profile from the
 * request's strings.
 */
#include "tw/sessions/DirectoryAccounts.h"

#include <cstring>

#include "tw/directory/ODEntry.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/PrivGroups.h"
#include "tw/directory/Rights.h"
#include "tw/directory/UserObjects.h"
#include "tw/directory/Users.h"
#include "tw/kernel/ItemInit.h"
#include "tw/kernel/ItemSend.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/kernel/SysFiles.h"
#include "tw/kernel/UserProfile.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/RegistrationForm.h"

namespace tw::sessions {

namespace {

// Gives the byte view that the kProf offsets index into, for fields reached by position instead of
// by member.
std::uint8_t* Bytes(kernel::UserProfile& p) { return reinterpret_cast<std::uint8_t*>(&p); }

// Bit of the profile's flag byte (892, beside the store's own bits 0x02 and 0x04): the desktop's
// mailbox item got the mailbox icon once.
constexpr std::uint8_t kProfileMailboxIcon = 0x08;

// The size goes in as the buffer's capacity and is checked afterwards as the length obtained.
// Clearing the profile first makes whatever a shorter stored profile lacks read as zero; one below
// the old size is refused with 1019.
Result ReadProfile(std::int16_t volume, std::uint32_t folder, kernel::UserProfile* profile) {
    std::size_t size = sizeof *profile;
    std::memset(profile, 0, sizeof *profile);
    Result r = kernel::SaveUserProfile(volume, folder, true, profile, nullptr, &size, false);
    if (r == 0 && size < kernel::kUserProfileOldSize) r = 1019;
    return r;
}

}  // namespace

Result DirectoryAccounts::FindUser(ConstStringPtr name, LoginAccount* out) {
    if (!directory::ODIsOpen()) return 1003;
    directory::ODEntry entry;
    if (Result r = directory::FindUserEntry(name, &entry)) return r;
    *out = LoginAccount{};
    out->kind = entry.kind;
    // Success does not mean a user was found: for other kinds only the kind is filled in and the
    // rest keeps its defaults, so callers must look at the kind.
    if (!directory::ODIsUserKind(entry.kind)) return 0;
    out->userId = entry.cid;
    out->homeVolume = std::int16_t(entry.homeVolume);
    // Byte 0 is the length and the text follows. A stored length of 30 is cut to 23, which bounds
    // the copy below.
    std::uint8_t n = entry.userId[0] > 23 ? 23 : entry.userId[0];
    out->name[0] = n;
    std::memcpy(out->name + 1, entry.userId + 1, n);
    out->profileVolume = std::int16_t(entry.homeVolume);
    out->profileFile = entry.link;
    kernel::UserProfile profile;
    // Whatever the read error was, the caller sees 1003, the same result as for a closed
    // directory.
    if (ReadProfile(out->profileVolume, out->profileFile, &profile) != 0) {
        kernel::ErrorLog("User profile missing or damaged", 1003);
        return 1003;
    }
    std::uint8_t pw = profile.secret[0] > directory::kPasswordMax ? directory::kPasswordMax : profile.secret[0];
    out->password[0] = pw;
    std::memcpy(out->password + 1, profile.secret + 1, pw);
    // The rights of the user's groups for the kind of client logging in, and its own.
    const kernel::SessionRecord* s = kernel::currentSession;
    directory::RightsBlock rights;
    std::uint8_t members[directory::kMemberListSize];
    if (Result r = directory::BuildUserRights(rights, &profile, entry, entry.attributes, s ? s->platform : 1, false,
                                              members))
        return r;
    // Copies as many bytes as the account's rights field holds, starting at word4, so the two
    // layouts must stay in step.
    std::memcpy(out->rights, &rights.word4, sizeof out->rights);
    const std::uint8_t* b = Bytes(profile);
    // Either source is enough: the privilege bit in the directory entry or the flag in the
    // profile.
    out->administrator = (entry.privileges & directory::kPrivAdministrator) ||
                         (kernel::RecordGet32(b, directory::kProfFlags) & directory::kProfileAdministrator);
    // Zero and negative limits both become 0; a plain cast would turn -1 into 4294967295.
    out->dailyAllowance = rights.limit10 > 0 ? std::uint32_t(rights.limit10) : 0;
    out->idleTimeout = rights.limit18;
    out->lastLogin = kernel::RecordGet32(b, directory::kProfLastLogin);
    out->afterLastLogin = kernel::RecordGet32(b, directory::kProfAfterLogin);
    out->usedToday = kernel::RecordGet32(b, directory::kProfUsedToday);
    out->totalConnect = kernel::RecordGet32(b, directory::kProfConnected);
    out->mailboxIconSet = (profile.flags & kProfileMailboxIcon) != 0;
    return 0;
}

Result DirectoryAccounts::SaveAccount(const LoginAccount& account) {
    // Read again and only the times change: the rest of the profile may have been edited
    // meanwhile, and its unread table after it stays as it is.
    kernel::UserProfile profile;
    if (Result r = ReadProfile(account.profileVolume, account.profileFile, &profile)) return r;
    std::uint8_t* b = Bytes(profile);
    kernel::RecordPut32(b, directory::kProfLastLogin, account.lastLogin);
    kernel::RecordPut32(b, directory::kProfUsedToday, account.usedToday);
    kernel::RecordPut32(b, directory::kProfConnected, account.totalConnect);
    // The bit is only ever added here; a false value in the account leaves a stored bit alone.
    if (account.mailboxIconSet) profile.flags |= kProfileMailboxIcon;
    // The times are bookkeeping: their sync may come a little later.
    return kernel::WriteProfileBytes(account.profileVolume, account.profileFile, profile, true);
}

Result DirectoryAccounts::ChangePassword(const LoginAccount& account, ConstStringPtr password) {
    kernel::UserProfile profile;
    if (Result r = ReadProfile(account.profileVolume, account.profileFile, &profile)) return r;
    const std::uint8_t n = password[0] > directory::kPasswordMax ? std::uint8_t(directory::kPasswordMax) : password[0];
    // The whole field is cleared first, so a shorter password leaves no tail of a longer one in
    // the stored profile.
    std::memset(profile.secret, 0, sizeof profile.secret);
    profile.secret[0] = n;
    std::memcpy(profile.secret + 1, password + 1, n);
    return kernel::WriteProfileBytes(account.profileVolume, account.profileFile, profile);
}

// The caller sets the kind beforehand, as the rights are built from an otherwise empty entry with
// no profile. If building fails, the guest's rights and allowance stay as they were.
void DirectoryAccounts::GuestAccount(LoginAccount* guest) {
    directory::ODEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.kind = guest->kind;
    const kernel::SessionRecord* s = kernel::currentSession;
    directory::RightsBlock rights;
    std::uint8_t members[directory::kMemberListSize];
    if (directory::BuildUserRights(rights, nullptr, entry, nullptr, s ? s->platform : 1, false, members) != 0) return;
    std::memcpy(guest->rights, &rights.word4, sizeof guest->rights);
    guest->dailyAllowance = rights.limit10 > 0 ? std::uint32_t(rights.limit10) : 0;
}

Result DirectoryAccounts::AutoRegister(const Registration& request, Registration* registered) {
    if (!directory::ODIsOpen()) return 1003;
    directory::ODEntry entry;
    std::memset(&entry, 0, sizeof entry);
    kernel::UserProfile profile{};
    // The maximum excludes the length byte, so a destination needs one byte more: a 255-character
    // address is cut to 249 and fills 250 bytes.
    auto copy = [](unsigned char* to, ConstStringPtr from, int max) {
        const int n = from[0] < max ? from[0] : max;
        to[0] = std::uint8_t(n);
        std::memcpy(to + 1, from + 1, std::size_t(n));
    };
    copy(entry.userId, request.userId, directory::kLoginNameMax);
    copy(entry.firstName, request.firstName, directory::kODNameMax);
    copy(entry.lastName, request.lastName, directory::kODNameMax);
    copy(entry.initials, request.initials, directory::kODInitialsMax);
    copy(Bytes(profile) + directory::kProfAddress, request.address, 249);
    copy(Bytes(profile) + directory::kProfTelephone, request.telephone, 79);
    copy(Bytes(profile) + directory::kProfFax, request.fax, 79);
    copy(Bytes(profile) + directory::kProfPassword, request.password, directory::kPasswordMax);
    if (Result r = directory::AutoRegisterUser(entry, profile)) return r;
    MarkRegisteredMailbox(entry);
    // The reply is taken from the entry and profile as they stand after registration, not from the
    // request, so it shows the names as clipped. On failure it is left untouched.
    copy(registered->userId, entry.userId, directory::kLoginNameMax);
    copy(registered->password, Bytes(profile) + directory::kProfPassword, directory::kPasswordMax);
    return 0;
}

// The profile's file identifies the user's containers on the home volume, which the lookup also
// stores as the profile's volume. A failure is logged here and still returned.
Result DirectoryAccounts::OpenDesktop(const LoginAccount& account, kernel::OCB** desktop, kernel::OCB** mailbox) {
    Result r = directory::OpenUserContainers(account.homeVolume, account.profileFile, desktop, mailbox);
    if (r != 0) kernel::ErrorLog("User mailbox cannot be opened", r);
    return r;
}

}  // namespace tw::sessions
