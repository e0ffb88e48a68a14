#include "tw/sessions/UserUnread.h"

#include "tw/directory/ODEntry.h"
#include "tw/directory/OrgDir.h"
#include "tw/directory/Users.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SessionMemory.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/SysIDTable.h"

namespace tw::sessions {

Result UserProfileLoad(std::uint32_t userId, UserMarks* out) {
    *out = UserMarks{};
    out->userId = userId;
    if (!directory::ODIsOpen()) return 1003;
    int status = 0;
    directory::ODEntry e{};
    if (Result r = directory::ODFindByUserID(userId, &status, &e, 0)) return r;
    if (status == 0 || !directory::ODIsUserKind(e.kind)) return 1003;
    out->folder.volume = std::int16_t(e.homeVolume);
    out->folder.fileNumber = e.link;
    if (Result r = directory::ReadUserProfile(out->folder.volume, out->folder.fileNumber, &out->profile)) {
        kernel::ErrorLog("User profile missing or damaged", r);
        return 1003;
    }
    for (int i = 0; i < kernel::sessionCount; ++i) {
        kernel::SessionRecord* s = kernel::SessionAt(i).record;
        if (s && s->state >= kernel::kSessLoggedIn && s->userId == userId && LoadedSessionUnread(*s))
            out->sessions.push_back(s);
    }
    if (!out->sessions.empty()) return 0;
    out->loadedHere = true;
    // A damaged table is reported and starts empty, as a session's would.
    LoadStoredUnread(out->folder, &out->stored);
    return 0;
}

namespace {

Result Apply(UnreadTable& marks, int mode, std::int16_t volume, std::uint32_t confId, std::uint32_t sysId, int slot) {
    if (mode == kUnreadReset) {
        // Whatever the container holds was given its SysID before now; the conference table may
        // lag behind an item added without it, and does not count a mailbox at all.
        std::int64_t highest = SysIDTable::Server().Lookup2(volume, confId);
        const std::uint32_t next = kernel::PeekUniqueID();
        if (next != 0xFFFFFFFFu && next != 0 && std::int64_t(next) - 1 > highest) highest = next - 1;
        return marks.Reset(volume, confId, std::uint32_t(highest < 0 ? 0 : highest));
    }
    // A user without an entry for the conference sees all its items unread already.
    (void)sysId;
    Result r = marks.MarkUnread(volume, confId, slot);
    return r == 1019 ? 0 : r;
}

}  // namespace

Result UserUnreadUpdate(int mode, std::uint32_t userId, std::int16_t volume, std::uint32_t confId,
                        std::uint32_t sysId, int slot) {
    if (mode != kUnreadReset && mode != kUnreadMarkOne) return 1020;
    UserMarks marks;
    if (Result r = UserProfileLoad(userId, &marks)) return r;
    if (marks.loadedHere) {
        if (Result r = Apply(marks.stored, mode, volume, confId, sysId, slot)) return r;
        return SaveStoredUnread(marks.folder, marks.stored);
    }
    Result result = 0;
    for (kernel::SessionRecord* s : marks.sessions) {
        Result r = Apply(SessionUnread(*s), mode, volume, confId, sysId, slot);
        if (r == 0) r = SaveSessionUnread(*s);
        if (r != 0 && result == 0) result = r;
    }
    return result;
}

}  // namespace tw::sessions
