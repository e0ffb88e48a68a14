// Requests on the items of a session's containers that change where an item is: an item
// moved from one open container into another (15), a conference put on the user's desktop
// (29). Both work for the current session; bodies as tw/comm/ObjectWire.h gives them.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {
struct OCB;
struct ObjSpec;
struct ItemRec;
}  // namespace tw::kernel

namespace tw::sessions {

// Request 15: moves or copies the item (source ObjID, index) into the target container; reply
// 15 with the result, the target and the new index, then the new item's record. 1005 for an
// unknown item or container, 1017 for an unknown operation, 1021 for a move within one
// container, 1071 into itself, 1030 without the right to add to the target or to remove from
// the source; a copy: 1014 for a container, 1001 without a copier, or the copier's code. The
// send's result.
Result SessMoveItem(const std::uint8_t* body);

// Makes a copy of the item (its object source) in the target container: 0 with *placed the new
// item's index, or a code with nothing left behind. The mail layer, which knows a message's
// parts, installs it.
using ItemCopier = Result (*)(kernel::OCB& target, const kernel::ObjSpec& source, const kernel::ItemRec& item,
                              std::int32_t* placed);
void SetItemCopier(ItemCopier copier);
// Request 29 (body ObjID, index): puts the conference item on the user's desktop; reply 29
// with the result, then the new desktop item's record. 1030 for a gateway account, 1032 for an
// item that is no conference or one the desktop already has, 1019 without a desktop. The
// send's result.
Result SessSubscribe(const std::uint8_t* body);
// Places an item that refers to an object on the session user's desktop, linked (it does not
// own the object), at the desktop grid's next place; the object's back links list the desktop;
// then DesktopItemAdded with notify. 0 with *placed, 1030 when the object's volume is not in
// use, 1019 without an open desktop, 1032 when the desktop lists the object already, or the
// item's add code.
Result AddItemToUserDesktop(const kernel::ItemRec& item, std::int32_t* placed);
// What follows an item put on the desktop of user userId (open as desktop, the item at index):
// when the user is the account of a gateway and the item a conference without flag bit 4, the
// account's marks of the conference are cleared (logged "Unable to clear GW conf flags" when
// that fails; the item stays); with notify the other sessions that show the desktop are sent
// the item.
void DesktopItemAdded(std::uint32_t userId, kernel::OCB& desktop, std::int32_t index, bool notify);
// Marks everything the conference (volume, folder) holds now as seen by user userId: in the
// live marks of the user's session (written back), else in the marks stored in the user's home. 0; 1003 when
// the directory has no such user; or the marks' or the file's code.
Result ClearGatewayConferenceMarks(std::uint32_t userId, std::int16_t volume, std::uint32_t conference);

}  // namespace tw::sessions
