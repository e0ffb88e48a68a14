/*
 * Prints to the server console the open objects and the send queue of each session that has
 * either. Both chains are linked through next, so one formatter turns either into text.
 */
#include "tw/sessions/OpenObjectsReport.h"

#include "tw/kernel/Log.h"
#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"

namespace tw::sessions {

std::string OpenObjectLines(void* head) {
    std::string out;
    for (const kernel::OCB* o = static_cast<const kernel::OCB*>(head); o; o = o->next) {
        // Stands in for the name when ofr is null, so the object still gets its line.
        static const unsigned char kNone[1] = {0};
        char line[96];
        kernel::FormatTextf(line, sizeof line, "  %5d %3d %3ld %#s\n", int(o->objID), int(o->objType),
                            long(o->sendState), o->ofr ? o->ofr->spec.name : kNone);
        out += line;
    }
    return out;
}

void PrintSessionObjects(const kernel::SessionRecord& s) {
    kernel::ConsolePrintf("Open OCBs [%d]:\n", int(s.number));
    kernel::ConsoleWrite(OpenObjectLines(s.openList).c_str());
    kernel::ConsolePrintf("Open OCB [%d] Queue:\n", int(s.number));
    kernel::ConsoleWrite(OpenObjectLines(s.sendQueue).c_str());
}

void PrintAllSessionObjects() {
    for (int i = 0; i < kernel::sessionCount; ++i) {
        const kernel::SessionRecord* s = kernel::SessionAt(i).record;
        // A slot may have no record; with just one list filled, both headings still print.
        if (s && (s->openList || s->sendQueue)) PrintSessionObjects(*s);
    }
}

}  // namespace tw::sessions
