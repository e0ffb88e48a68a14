/*
 * Reports a failed assertion to the debug output and in a dialog, then ends the process, breaks
 * into the debugger or returns, as the answer says. A depth counter is raised while the dialog is
 * up, so other code can ask through ReportDepth whether a report is showing.
 */
#include "tw/foundation/Assert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tw/foundation/Debug.h"
#include "tw/foundation/DialogProvider.h"

namespace tw::foundation {

namespace {
int gReportDepth = 0;
}

int ReportDepth() { return gReportDepth; }
void RaiseReportDepth() { ++gReportDepth; }
void LowerReportDepth() {
    if (gReportDepth > 0) --gReportDepth;
}

const char* SourceName(const char* path) {
    if (!path) return "";
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void AssertFailed(const char* expression, const char* source, int line) {
    char head[1024];
    std::snprintf(head, sizeof head, "Assertion failed: %s, file %s, line %d\n", expression ? expression : "",
                  source ? source : "", line);
    // Logged before the dialog, so the text is out even if the dialog does not return.
    DebugPrintf("%s", head);
    std::string text = head;
    text += "\n\nDo you want to exit the application now? Press cancel for the debugger.";

    RaiseReportDepth();
    int answer = ShowMessageBox("Assertion Failure", text, BoxButtons::kYesNoCancel, BoxIcon::kStop);
    LowerReportDepth();

    DebugOutput(text.c_str());
    DebugOutput("\n");
    if (answer == kIdYes) {
        DebugPrintf("*** User abort ***\n");
        // _Exit skips the normal stream flushing.
        std::fflush(nullptr);
        std::_Exit(3);
    }
    if (answer == kIdCancel) DebugBreak();
}

}  // namespace tw::foundation
