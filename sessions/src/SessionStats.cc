/*
 * Adds counts to a session's statistics group; the command-line flag outranks the line kind, so a
 * command-line peer on a network line counts as kStatCLUI.
 */
#include "tw/sessions/SessionStats.h"

#include "tw/kernel/SessionRecord.h"

namespace tw::sessions {

int StatGroupOf(const kernel::SessionRecord& s) {
    if (s.cluiFlag) return kernel::kStatCLUI;
    return s.lineKind == kernel::kLineNetwork ? kernel::kStatNetwork : kernel::kStatTelecom;
}

void StatCount(const kernel::SessionRecord& s, kernel::StatCounter counter, std::uint32_t n) {
    kernel::StatAdd(StatGroupOf(s), counter, n);
}

}  // namespace tw::sessions
