/*
 * Decides who answers a request to choose a file: the installed provider or, without one, a
 * fallback that takes its answer from the environment. A scripted provider replays queued answers
 * and records each request.
 */
#include "tw/foundation/FileDialog.h"

#include <cstdlib>

#include "tw/platform/HostPath.h"

namespace tw::foundation {
namespace {

class HeadlessFileDialog : public FileDialogProvider {
public:
    bool ChooseFile(const FileDialogRequest&, std::string& hostPath) override {
        const char* answer = std::getenv("TW_CHOOSE_FILE");
        // An unset or empty variable counts as cancelling.
        if (!answer || !*answer) return false;
        // A leading "/" marks a Linux path, which must be converted; anything else is taken as a
        // host path already.
        if (answer[0] == '/') return tw::platform::HostPathFromLinux(answer, hostPath);
        hostPath = answer;
        return true;
    }
};

FileDialogProvider* gProvider = nullptr;
FileDialogResources gResources;

}  // namespace

// Returns the previous provider so that a caller can put it back. Ownership stays with the caller.
FileDialogProvider* SetFileDialogProvider(FileDialogProvider* provider) {
    FileDialogProvider* old = gProvider;
    gProvider = provider;
    return old;
}

FileDialogProvider& CurrentFileDialogProvider() {
    static HeadlessFileDialog headless;
    return gProvider ? *gProvider : headless;
}

bool ScriptedFileDialog::ChooseFile(const FileDialogRequest& request, std::string& hostPath) {
    requests.push_back(request);
    if (answers.empty()) return false;
    hostPath = answers.front();
    answers.pop_front();
    // An empty queued answer is used up and acts as a cancel.
    return !hostPath.empty();
}

void SetFileDialogResources(const FileDialogResources& resources) { gResources = resources; }
const FileDialogResources& GetFileDialogResources() { return gResources; }

}  // namespace tw::foundation
