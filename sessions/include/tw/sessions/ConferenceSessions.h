// Which sessions have a conference: a logged-in session has a conference (or any
// container) while an object of it is open in the session, listed or still being
// sent. Telling sessions of a change in a container goes to these only.
#pragma once

#include "tw/kernel/ObjSpec.h"

namespace tw::kernel {
struct SessionRecord;
}

namespace tw::sessions {

// Whether the session has the container open (its open list or its send queue hold an
// object of that volume, file number and name). A container of file number 0 names none and
// every session has it.
bool SessionHasConference(const kernel::SessionRecord& session, const kernel::ObjSpec& container);

// A walk over the logged-in sessions (state 6 or more) that have a container:
//   ConferenceWalk walk;
//   for (auto* s = FindConferenceSessions(walk, spec); s; s = NextConferenceSession(walk)) ...
struct ConferenceWalk {
    kernel::ObjSpec container{};
    int next = 0;  // the session table's index to look at next
};
// Starts the walk: the first session that has the container, or null.
kernel::SessionRecord* FindConferenceSessions(ConferenceWalk& walk, const kernel::ObjSpec& container);
// The next one, or null at the end.
kernel::SessionRecord* NextConferenceSession(ConferenceWalk& walk);

}  // namespace tw::sessions
