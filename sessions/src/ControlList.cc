/*
 * Keeps a bounded list of control messages per session, keyed by the session record's address, and
 * notes work for the task code after each successful append.
 */
#include "tw/sessions/ControlList.h"

#include <cstring>
#include <unordered_map>

#include "tw/kernel/ServerMain.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/Task.h"

namespace tw::sessions {

namespace {
std::unordered_map<const kernel::SessionRecord*, ControlList>& Lists() {
    static std::unordered_map<const kernel::SessionRecord*, ControlList> lists;
    return lists;
}
}  // namespace

Result ControlList::Append(const ControlMessage& m) {
    if (list_.size() >= kControlListLimit) return 1018;
    list_.push_back(m);
    return 0;
}

ControlList& ControlListOf(kernel::SessionRecord& s) {
    // The first use creates an empty list; unordered_map never moves its elements when it
    // rehashes, so the pointer put in the record survives later insertions.
    ControlList& list = Lists()[&s];
    s.controlList = &list;
    return list;
}

Result QueueControl(kernel::SessionRecord& s, int kind, const char* text, int flag) {
    ControlMessage m;
    m.kind = std::int16_t(kind);
    m.flag = std::int16_t(flag);
    if (text) std::strncpy(reinterpret_cast<char*>(m.data), text, kNoticeTextSize - 1);
    Result r = ControlListOf(s).Append(m);
    if (r == 0) kernel::TaskNoteWork();
    return r;
}

int QueueControlAll(int kind, const char* text, int flag) {
    int queued = 0;
    for (int i = 0; i < kernel::sessionCount; ++i) {
        // A full list (1018) doesn't stop the loop: with three records, one of them full, the
        // result is 2.
        if (kernel::SessionRecord* s = kernel::SessionAt(i).record)
            if (QueueControl(*s, kind, text, flag) == 0) ++queued;
    }
    return queued;
}

}  // namespace tw::sessions
