// The in-process link of the session fuzz targets: a server end for the session
// and a client end the input drives.
#pragma once

#include <memory>

#include "tw/comm/CTWP.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/Chat.h"
#include "tw/sessions/SendQueue.h"

namespace tw::fuzzing {

// Joins a fresh pair of protocol objects; false when the link cannot be made.
inline bool JoinLink(std::unique_ptr<comm::CTWP>& server, std::unique_ptr<comm::CTWP>& client) {
    comm::LinkSettings none;
    if (comm::CreateTWPConnection(server, 0, none, {}, 0) || comm::CreateTWPConnection(client, 0, none, {}, 0))
        return false;
    if (comm::JoinInProcess(*server, *client, 2500)) return false;
    std::int32_t flags = 0;
    server->Poll(flags, nullptr);
    client->Poll(flags, nullptr);
    return true;
}

// Lets the session take what the client sent, then drains its replies; stops when the
// session lets go of its link (link is the session's own field).
template <typename Dispatch>
void Rounds(comm::CTWP& client, void* const& link, Dispatch dispatch) {
    for (int round = 0; round < 4 && link; ++round) {
        client.Idle();
        dispatch();
        std::uint8_t reply[comm::kMaxMessage];
        int type = 0;
        bool packed = false;
        while (client.Receive(type, reply, packed) == 0 && type != 0) {
        }
    }
}

// Opens the folder (1, 100, "F") for the current session and queues it to be sent: null
// when it cannot be opened.
inline kernel::OCB* OpenQueuedFolder() {
    kernel::ObjSpec spec{};
    spec.volume = 1;
    spec.fileNumber = 100;
    spec.name[0] = 1;
    spec.name[1] = 'F';
    spec.kind = kernel::kObjFolder;
    kernel::OCB* ocb = nullptr;
    if (kernel::ObjOpen(spec, &ocb, 3, 0, 0) != 0) return nullptr;
    sessions::QueueNewOCB(*ocb);
    return ocb;
}

// Closes every object of the session, taking out of its list one that refuses; the session's
// chat memberships end with it (the record does not outlive the input).
inline void CloseAll(kernel::SessionRecord& s) {
    sessions::ChatSessionEnds(s);
    for (void** head : {&s.openList, &s.sendQueue})
        while (auto* o = static_cast<kernel::OCB*>(*head)) {
            kernel::CloseObj(o, o->list, 0, 0);
            if (*head == o) kernel::UnlinkSessionOCB(o);
        }
}

}  // namespace tw::fuzzing
