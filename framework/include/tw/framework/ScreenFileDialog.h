// The file classes' "choose a file" calls on the screen: the window system's open
// and save dialogs, with host paths ("C:\dir\leaf") on the program's side.
#pragma once

#include <string>

#include "tw/foundation/FileDialog.h"

namespace tw::framework {

class ScreenFileDialog : public foundation::FileDialogProvider {
public:
    // Shows the open or save dialog owned by the active window; true with the chosen file as a
    // host path, false when the user cancelled. A file on no drive of the program is refused
    // in the dialog, which stays open.
    bool ChooseFile(const foundation::FileDialogRequest& request, std::string& hostPath) override;
};

}  // namespace tw::framework
