// The scripted client's commands on the server's lists (see HeadlessScript.h for the rest):
//   who                       the users who have a session now
//   search QUERY              the directory's entries a name query finds
//   directory [groups] [kinds=MASK] [group=N] [second] [QUERY]
//                             the directory by name (all: *), or its privilege groups; MASK (hexadecimal)
//                             the kinds listed, N the privilege group whose members are listed,
//                             second the request's second form
//   sessions                  the session list (administrators)
//   acl NAME                  the access list of the current container's item of that name
//   acl-add USER RIGHTS       adds USER with the rights word (hexadecimal) to the current access list
//   acl-remove INDEX          removes entry INDEX of the current access list
//   history NAME              the history of the current container's message of that name
//   identity                  who the server says the session is: "identity NAME|INITIALS|LAST"
//   wait-file PATH            idles until the file exists (a caller paces the script)
// Each opened list becomes the current object and is printed when complete: "list TITLE N",
// then one "line TEXT" per entry.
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

// Runs verb with the rest of its line in words when it is one of the commands above: true, and
// *failure set to the step's failure (0 when it went through); false for any other verb.
// current and currentId are the script's current object.
bool RunListVerb(CTWApp& app, const std::string& verb, std::istringstream& words, CServerObject*& current,
                 std::int16_t& currentId, std::FILE* out, const std::function<bool()>& idle, Result* failure);

}  // namespace tw::client
