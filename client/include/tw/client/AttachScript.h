// The scripted client's commands on a message's attachments (see HeadlessScript.h for the rest):
//   attach PATH               uploads the file into the current message being written; "attached
//                             NAME" once the message lists it
//   save-attachment N PATH    downloads attachment N of the current message to PATH
//   open-attachment N PNG     downloads attachment N into a temporary file and draws it through
//                             the viewer extension that takes it into PNG: "picture W H"
//   delete-item NAME          deletes the current container's item of that name: "deleted NAME"
// A show of a message prints one "attachment N KB AVAILABLE NAME" line per attachment.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

#include "tw/Types.h"

namespace tw::client {

class CTWApp;
class CServerObject;
class CMessage;

// Runs verb with the rest of its line in words when it is one of the commands above: true, and
// *failure set to the step's failure (0 when it went through); false for any other verb.
bool RunAttachVerb(CTWApp& app, const std::string& verb, std::istringstream& words, CServerObject* current,
                   std::FILE* out, const std::function<bool()>& idle, Result* failure);

// Prints the message's attachment lines.
void ShowAttachments(const CMessage& message, std::FILE* out);

}  // namespace tw::client
