#include "tw/sessions/DirectoryAccounts.h"

#include <cstring>

#include "tw/directory/ODEntry.h"
#include "tw/directory/OrgDir.h"
#include "tw/kernel/Log.h"

namespace tw::sessions {

Result DirectoryAccounts::FindUser(ConstStringPtr name, LoginAccount* out) {
    if (!directory::ODIsOpen()) return 1003;
    directory::ODEntry entry;
    int status = 0;
    if (Result r = directory::ODFindByName(name, &status, &entry, 0)) return r;
    if (status == 0) return 1003;
    *out = LoginAccount{};
    out->kind = entry.kind;
    if (!directory::ODIsUserKind(entry.kind)) return 0;
    out->userId = entry.cid;
    out->homeVolume = std::int16_t(entry.homeVolume);
    std::memcpy(out->name, entry.userId, std::size_t(entry.userId[0] > 23 ? 23 : entry.userId[0]) + 1);
    out->name[0] = std::uint8_t(entry.userId[0] > 23 ? 23 : entry.userId[0]);
    // The password, the rights and the times live in the user's profile, which the
    // directory does not place yet: without it nobody logs in.
    kernel::ErrorLog("User profile missing or damaged", 0);
    return 1003;
}

Result DirectoryAccounts::SaveAccount(const LoginAccount&) { return 1003; }

}  // namespace tw::sessions
