// The open and save file dialogs: a modal dialog of our own window system with
// the folder shown, a list of its folders ("name/", "../" for the one above)
// and files, a name field, and Open/Save, Cancel and Up buttons. The name field
// takes a name, a path (absolute, relative to the folder shown, "~/..." or a
// host path "C:\dir\leaf"), a folder to go into, or a pattern ("*.gif") that
// filters the list. Linux names (UTF-8) show in the window system's
// characters; a name those cannot write is not listed. Hidden names
// (starting with ".") and the sibling files of resource forks are not listed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tw/platform/ui/UiTypes.h"

namespace tw::platform::ui {

// Option bits (the values dialog descriptors carry). The chosen file's folder must always
// exist: the dialog makes none.
inline constexpr std::uint32_t OFN_OVERWRITEPROMPT = 0x2;
inline constexpr std::uint32_t OFN_FILEMUSTEXIST = 0x1000;

struct OpenFileName {
    HWND owner = 0;
    std::string title;              // empty: "Open" or "Save As"
    std::string folder;             // the Linux folder shown first; empty or missing: the folder of
                                    // the file last chosen, else the working folder
    std::string fileName;           // in: the initial name (window system characters; a pattern
                                    // filters instead); out: the chosen Linux path (UTF-8)
    // The filters: description and patterns separated by ";" ("*.gif;*.GIF"); none: every file.
    std::vector<std::pair<std::string, std::string>> filters;
    std::size_t filterIndex = 1;    // 1-based; out of range: the first
    std::string defaultExtension;   // added to a saved name that has none ("gif")
    std::uint32_t flags = 0;        // OFN_* bits
    // A further check of the chosen Linux path: empty accepts it, else the text the dialog
    // shows before it lets the user choose again.
    std::function<std::string(const std::string& path)> check;
};

// Runs the open dialog modally; true with ofn.fileName set to the chosen path, false when the
// user cancelled (or nobody answers headless).
bool GetOpenFileName(OpenFileName& ofn);
// The save dialog; the same answers. With OFN_OVERWRITEPROMPT an existing file is replaced
// only once the user says yes.
bool GetSaveFileName(OpenFileName& ofn);

// Splits a filter string of pairs "text\0pattern\0" (as descriptors and the foundation give
// it; "|" also separates) into its pairs; an unpaired text is dropped.
std::vector<std::pair<std::string, std::string>> ParseFileFilter(const std::string& filter);

}  // namespace tw::platform::ui
