// The objects a session has open and the order their contents go to the client:
// ObjIDs, the send queue (the object opened last is sent first), and the
// background sender, which sends exactly one reply per background poll.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {
class SessionReplies;
struct OCB;
struct SessionRecord;
}  // namespace tw::kernel

namespace tw::sessions {

// Send states (the data type of the part being sent).
enum : std::int32_t {
    kSendEnvelope = 3,
    kSendData = 6,
    kSendCurrentItem = 27,
};

// Send flag: the object went into the queue at login; polls while it is sent do not count
// as the user's activity.
inline constexpr std::uint16_t kSendBeforeLogin = 0x40;

// Seconds between two sends of a desktop whose items changed.
inline constexpr std::uint32_t kDesktopRefresh = 60;

// Size of the data head of reply 8 (ObjID, data type, block number, 0, length).
inline constexpr int kDataHeadSize = 10;

// Sends length bytes of body as a reply of code on the current session's link without
// mapping a result (data replies begin with an ObjID): the send's result.
Result SendUnmapped(int code, const void* body, int length);

// The reply layer of the kernel's item senders: the current session's link.
kernel::SessionReplies& SessionLinkReplies();

// Whether objects of the type list item records (desktop, conferences, folders, volume folders).
bool HasItemRecords(int type);

// ObjIDs a session never hands out: 0 to 9 and the negatives name special objects, and
// 32765 is kept for the server's own use.
bool ReservedObjID(std::int32_t id);
// The next free ObjID of session s (counting up from 10, wrapping past 32767, skipping
// reserved and in-use values): 0 when every ObjID is in use.
std::uint16_t NextObjID(kernel::SessionRecord& s);

// The current session's OCB numbered objId, open list first; *inQueue (may be null) is 1
// when it is in the send queue. Null when none.
kernel::OCB* FindOCBByNumber(std::int32_t objId, int* inQueue);
// Resets the OCB's send state for its object type (first item record, envelope or data).
void ResetSendState(kernel::OCB& ocb);
// Gives the OCB the session's next ObjID and links it at the head of the send queue: 0, or
// 1002 when the session has no ObjID left.
Result QueueNewOCB(kernel::OCB& ocb);
// Moves the OCB to the head of the open list (from wherever it is).
void MoveToOpenList(kernel::OCB& ocb);

// Request 18 (body: ObjID): raises the OCB to the head of the list that holds it. Sends
// nothing on success, reply 18 with 1005 when there is no such object; the send's result.
Result SessSetTopPriority(const std::uint8_t* body);
// Request 66 (body: ObjID, direction 0 to the open list, 1 to the send queue): reply 66 with
// 0 or 1005; the send's result.
Result SessMoveOCB(const std::uint8_t* body);

// Request 12 (body: ObjID, keep flag): closes the object, writing back its changes unless a
// client from 1700 sets the keep flag; reply 12 with the result and the ObjID (1005 when there
// is no such object). The send's result.
Result SessCloseObject(const std::uint8_t* body);

// One step of the background sender for the current session: sends one reply for the head
// of the send queue. 0 with nothing to send, else the step's result (a failing step has
// finished the OCB).
Result SessBackgroundSend();
// Whether session s is logged in with an object at the head of its send queue whose parts go
// without waiting for anything (not a database result) and its link takes another reply at
// once: its polls may then run in the same turn.
bool SendQueueStreams(const kernel::SessionRecord& s);
// Sends the OCB's next data block (reply 8) of the part its send state names; *last is set
// on the last block (whose length carries bit 15). 0, 1017 for a state without data, or the
// read's or send's code.
Result SendObjectData(kernel::OCB& ocb, bool* last);
// The OCB has been sent completely: the end-of-data reply 24 for clients from 1675 (or with
// force), then the OCB moves to the head of the open list. The send's result. error: the code
// that cut the object's data short, told in the reply's fourth word (0: the data is whole).
Result SessOCBDone(kernel::OCB& ocb, bool force, Result error = 0);

// Sends the OCB anew every seconds (0: never), counted from now, and marks its session as
// having timed objects.
void SetOCBRefresh(kernel::OCB& ocb, std::uint32_t seconds);
// A folder whose items changed is looked at again on the refresh timer of the desktop: the
// session's other views of it learn the change. Nothing for other object types.
void OCBMarkChanged(kernel::OCB& ocb);
// For every open object of the current session whose interval has passed at now: a container
// whose item list reads as when it was sent only waits another interval; any other goes back
// to the send queue with its ObjID to be sent anew.
void RefreshTimedOCBs(std::uint32_t now);

}  // namespace tw::sessions
