// A user's profile and unread marks for the server's own work on them (a partner's gateway
// account subscribed to a sync conference, a manual sync request): the marks the user's
// running sessions hold when there are any, so that a session's end does not write older
// marks over the change, else the marks stored in the user's folder.
#pragma once

#include <cstdint>
#include <vector>

#include "tw/Types.h"
#include "tw/kernel/ObjSpec.h"
#include "tw/kernel/UserProfile.h"
#include "tw/sessions/UnreadTable.h"

namespace tw::kernel {
struct SessionRecord;
}

namespace tw::sessions {

struct UserMarks {
    std::uint32_t userId = 0;
    kernel::ObjSpec folder{};                      // the user's folder (no name)
    kernel::UserProfile profile{};                 // as stored
    bool loadedHere = false;                       // no session holds marks: stored is the copy
    std::vector<kernel::SessionRecord*> sessions;  // the user's logged-in sessions holding marks
    UnreadTable stored;                            // the stored marks when loadedHere
};

// UserProfileLoad: the profile of the user with that id and where the marks to change are: the
// logged-in sessions of the user that hold marks, else a copy read from the user's folder
// (loadedHere). 0; 1003 when the directory names no user of that id or the profile cannot be
// read; the directory's code.
Result UserProfileLoad(std::uint32_t userId, UserMarks* out);

enum UserUnreadMode : int {
    kUnreadReset = 0,   // everything of the conference up to now reads as read
    kUnreadMarkOne = 1  // the item in the slot reads as unread
};
// UserUnreadUpdate: mode 0 resets the user's entry for the conference (volume, confId): the
// highest SysID seen becomes the conference table's, or for a container the table does not
// count (a mailbox) every SysID given out so far; mode 1 marks the item (sysId, slot) unread (a
// user who never visited the conference sees it unread already). The marks are saved: every
// holding session's, or the stored copy. 0, 1020 for another mode, 1025 when the table has no
// room, UserProfileLoad's code or the file's.
Result UserUnreadUpdate(int mode, std::uint32_t userId, std::int16_t volume, std::uint32_t confId,
                        std::uint32_t sysId, int slot);

}  // namespace tw::sessions
