// The dialog provider behind the file classes' "choose a file" calls. The
// window framework installs the on-screen one; without it a headless provider
// answers from the setting TW_CHOOSE_FILE (a host or Linux path; unset or
// empty means the user cancelled). Tests install a ScriptedFileDialog.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace tw::foundation {

struct FileDialogRequest {
    bool save = false;             // the save dialog, else the open dialog
    std::string title;             // empty: the dialog's own title
    std::string initialName;       // at most 254 characters
    std::string initialFolder;     // host path
    std::string filter;            // pairs "text\0pattern\0", as the descriptor gives them
    std::string customFilter;
    std::uint32_t filterIndex = 0;
    std::string defaultExtension;
    bool fileMustExist = false;
    bool pathMustExist = false;
    std::uint32_t options = 0;     // the descriptor's own option bits, when it came from one
};

class FileDialogProvider {
public:
    virtual ~FileDialogProvider() = default;
    // Shows the dialog; true with the chosen host path, false when the user cancelled.
    virtual bool ChooseFile(const FileDialogRequest& request, std::string& hostPath) = 0;
};

// Installs provider (null: the headless default); returns the one it replaced.
FileDialogProvider* SetFileDialogProvider(FileDialogProvider* provider);
// The provider in force.
FileDialogProvider& CurrentFileDialogProvider();

// A provider that answers from a list, in order (an empty answer or an empty list cancels),
// and keeps every request it was shown.
class ScriptedFileDialog : public FileDialogProvider {
public:
    std::deque<std::string> answers;
    std::vector<FileDialogRequest> requests;
    bool ChooseFile(const FileDialogRequest& request, std::string& hostPath) override;
};

// Where dialog descriptors ('DLcd' resources) and their strings come from; the resource
// chain installs these. Each returns false when there is no such resource.
struct FileDialogResources {
    bool (*loadDescriptor)(std::int16_t id, std::vector<std::uint8_t>& bytes) = nullptr;
    bool (*loadString)(std::int16_t id, std::string& text) = nullptr;
};
void SetFileDialogResources(const FileDialogResources& resources);
const FileDialogResources& GetFileDialogResources();

}  // namespace tw::foundation
