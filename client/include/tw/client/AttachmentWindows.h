// Attachments in the windowed client: a picture attachment opened in a window of its
// own, drawn by the viewer extension that takes it; other attachments saved where the
// user chooses; files attached to a message being written.
#pragma once

#include <cstdint>
#include <string>

#include "tw/Types.h"
#include "tw/forms/CPictPane.h"
#include "tw/platform/gfx/Surface.h"

namespace tw::client {

class CTWApp;
class CMessage;

// A picture attachment's window: the picture a viewer extension drew, shown in a picture pane.
class CPictureWindow : public forms::CPictPaneWindow {
public:
    // Makes and opens the window at (x, y) with the title, the picture at its own size inside a
    // margin; 0, or -1 when no window could be made.
    int OpenOn(platform::gfx::SurfacePtr picture, std::int32_t x, std::int32_t y, const std::string& title);
};

// Opens attachment n of the message: it is downloaded into a temporary file, then a picture
// opens in a picture window; anything no viewer extension shows is handed to the desktop's
// own viewer (the file stays for it) or saved where the user chooses, as the user answers.
// 0 once the download started, or the code that stopped it.
Result OpenAttachmentInWindow(CTWApp& app, CMessage& message, int n);

// Saves attachment n where the user chooses in the save dialog (downloaded there). 0 once the
// download started or when the user cancelled, 1020 for no attachment n, 1066 for one not
// complete, or the download's code.
Result SaveAttachmentAs(CTWApp& app, CMessage& message, int n);

// Saves the message's attachments from n on, one after the other, each where the user chooses in
// the save dialog (a cancelled one is left out). 0 once the first download started or when none
// is left, 1048 for a message without attachments, or the first refusal's code.
Result SaveAttachmentsFrom(CTWApp& app, CMessage& message, int n = 0);

// Attaches the file the user chooses to the message being written; 0 also when the user
// cancels, else AttachFile's code.
Result AttachChosenFile(CTWApp& app, CMessage& message);

}  // namespace tw::client
