// The scripted client: commands read line by line act on server objects
// without windows, and what the objects hold is printed for a caller to check.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "tw/Types.h"

namespace tw::client {

class CTWApp;

// Runs the script's lines on the logged-in application, idling with `idle` (false: give up):
//   desktop                   the desktop the login opened becomes the current object
//   open OBJID [INDEX]        opens an object; it becomes the current one
//   open-item NAME            opens the current container's item of that name
//   wait                      waits until the current object's data is complete
//   show                      prints the current object ("item ...", "form ...", "field ...", "body ..."
//                             lines)
//   create NAME               creates a message in the current container; it becomes current
//   create-form FORM NAME     creates a form document of that form id there; it becomes current
//   body TEXT                 writes the body, styled by marks: *bold*, /italic/, #red# (after a
//                             reply's quotation)
//   to|cc|bcc NAME            addresses the current message to a user id
//   select START END          selects a range of the current message's body
//   reply sender|all|quote    replies to the current message (quote: the selection, or the
//                             whole body when none); the new message becomes current
//   forward                   forwards the current message; the new message becomes current
//   wait-mail NAME            waits until the current container lists an unread item of that name
//   open-new                  opens the item wait-mail found
//   chat NAME                 makes a private chat and joins it; it becomes current
//   invite USERID             invites a user to the current chat
//   wait-invitation           waits for an invitation to a chat; it becomes current
//   join                      joins the current invitation's chat; the chat becomes current
//   say TEXT                  says a line in the current chat
//   wait-say TEXT             waits until a member says that line ("heard MEMBER: TEXT")
//   upload PATH NAME          uploads a file into the current container
//   download NAME PATH        downloads the current container's item of that name
//   view FILE OUT.PNG         draws a picture through the viewer extensions into a PNG
//   field ID TYPE VALUE       saves a field of the form as its window does (TYPE: text, check,
//                             short, long, none, data) and waits for the server's answers
//   command N                 runs command N of the current message or form document and waits for its
//                             answer
//   select-item NAME          selects the current container's item of that name (with the others)
//   delete-selected [cancel]  Delete on the selected items, its question answered OK (or Cancel)
//   close                     closes the current object
//   (the lists' commands: ListScript.h)
// Each step prints one line saying how it ended. 0, or the first failure's code.
Result RunScript(CTWApp& app, const std::string& script, std::FILE* out, const std::function<bool()>& idle);

}  // namespace tw::client
