// Attachments in the windowed client: a picture attachment opened in a window of its
// own (CCXViewWindow), drawn by the viewer extension that takes it; other attachments
// saved where the user chooses; files attached to a message being written.
#pragma once

#include <cstdint>
#include <string>

#include "tw/Types.h"

namespace tw::client {

class CTWApp;
class CMessage;

// Asks where a file named name goes (the save dialog, which asks before replacing a file); the
// Linux path, or "" when the user cancelled.
std::string AskWhereToSave(const std::string& name);

// Opens attachment n of the message: it is downloaded into a temporary file, then a picture
// opens in a viewer window that keeps the extension's instance while it is open; anything no
// viewer extension shows is handed to the desktop's own viewer (the file stays for it) or saved
// where the user chooses, as the user answers.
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
