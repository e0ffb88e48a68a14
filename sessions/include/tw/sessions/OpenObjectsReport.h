// The open objects of the sessions on the server's console: each session's
// open list and send queue, one line per object (its ObjID, object type, send
// state and name), after the kernel's table of open files.
#pragma once

#include <string>

namespace tw::kernel {
struct SessionRecord;
}

namespace tw::sessions {

// The lines of one list of open objects (head: the first OCB): "  ObjID type state name".
std::string OpenObjectLines(void* head);
// Prints session s's open list and send queue under their headings ("Open OCBs [n]:",
// "Open OCB [n] Queue:").
void PrintSessionObjects(const kernel::SessionRecord& s);
// Prints the open objects of every session that has any.
void PrintAllSessionObjects();

}  // namespace tw::sessions
