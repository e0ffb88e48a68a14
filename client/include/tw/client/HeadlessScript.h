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
//   open OBJID [INDEX]        opens an object; it becomes the current one
//   wait                      waits until the current object's data is complete
//   show                      prints the current object ("item ...", "field ...", "body ..." lines)
//   field ID TYPE VALUE       sends a field update (TYPE: text, check, short, long, none, data)
//   command N                 runs message command N on the current object and waits for its answer
//   close                     closes the current object
// Each step prints one line saying how it ended. 0, or the first failure's code.
Result RunScript(CTWApp& app, const std::string& script, std::FILE* out, const std::function<bool()>& idle);

}  // namespace tw::client
