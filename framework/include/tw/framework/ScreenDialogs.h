// Boxes and generic dialogs on the screen, through the window system. A box
// asked for while a crash or assertion report is up is shown by a fresh
// process of the program (started with fork and exec, which a signal handler
// may use), whose exit code is the answer.
#pragma once

#include <optional>
#include <string>

#include "tw/foundation/DialogProvider.h"
#include "tw/platform/ui/DialogTemplate.h"
#include "tw/platform/ui/UiTypes.h"

namespace tw::framework {

// The font chooser's (dialog -70) check that lists fixed-pitch families only (the console's).
inline constexpr int kFontChooserFixedPitchOnly = 11;

class ScreenDialogs : public foundation::DialogProvider {
public:
    // Notes the program's own file, for the boxes of a report.
    ScreenDialogs();
    int MessageBox(const std::string& title, const std::string& text, foundation::BoxButtons buttons,
                   foundation::BoxIcon icon) override;
    // Dialog resource id (type 5) with the items' texts and checks; the colour (-57) and font
    // (-70) choosers are dialogs of three fields and a list: the 16 custom colours (a colour
    // chosen with OK becomes the first), or the installed families (only the fixed-pitch ones
    // when check 11 is set). -1 when the dialog cannot be shown.
    int RunDialog(int resourceId, foundation::Dialog& dialog) override;
};

// The generic dialog showing now (RunDialog's); 0 when none.
tw::platform::ui::HWND CurrentGenericDialog();

// The dialog template of resource type 5 with that id from the resource chain; nothing when it is
// missing or malformed.
std::optional<tw::platform::ui::DialogTemplate> LoadDialogTemplate(int resourceId);

// In a process started for a box ("--tw-box title text buttons"): shows the box (on the
// display when one opens, else headless) and ends the process with the answer. Returns
// only when the arguments ask for no box.
void RunBoxProcessIfAsked(int argc, char** argv);

}  // namespace tw::framework
