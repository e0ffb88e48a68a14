/*
 * Finds the logged-in sessions that have a given container open or queued to be sent, one session
 * per call, with the position kept in the caller's ConferenceWalk between calls.
 */
#include "tw/sessions/ConferenceSessions.h"

#include <cstring>
#include <initializer_list>

#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"

namespace tw::sessions {

namespace {

// Compares the name as well as volume and number; the + 1 takes in the length byte, so names of
// different length never match.
bool SameContainer(const kernel::OCB& o, const kernel::ObjSpec& spec) {
    return o.ofr && o.ofr->spec.volume == spec.volume && o.ofr->spec.fileNumber == spec.fileNumber &&
           std::memcmp(o.ofr->spec.name, spec.name, std::size_t(spec.name[0]) + 1) == 0;
}

bool LoggedIn(const kernel::SessionRecord& s) {
    return s.state == kernel::kSessLoggedIn || s.state == kernel::kSessLogoutWarn;
}

}  // namespace

bool SessionHasConference(const kernel::SessionRecord& session, const kernel::ObjSpec& container) {
    // File number 0 matches every session, even one with nothing open.
    if (container.fileNumber == 0) return true;
    for (void* head : {session.openList, session.sendQueue})
        for (const auto* o = static_cast<const kernel::OCB*>(head); o; o = o->next)
            if (SameContainer(*o, container)) return true;
    return false;
}

kernel::SessionRecord* FindConferenceSessions(ConferenceWalk& walk, const kernel::ObjSpec& container) {
    walk.container = container;
    walk.next = 0;
    return NextConferenceSession(walk);
}

kernel::SessionRecord* NextConferenceSession(ConferenceWalk& walk) {
    while (walk.next < kernel::sessionCount) {
        // The position moves on before the checks, so a skipped or returned session is not met
        // again.
        kernel::SessionRecord* s = kernel::SessionAt(walk.next++).record;
        if (s && LoggedIn(*s) && SessionHasConference(*s, walk.container)) return s;
    }
    return nullptr;
}

}  // namespace tw::sessions
