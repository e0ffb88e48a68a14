// The connection settings dialog: the settings document the client was
// started with, edited in a keyword form. It names the connection document
// (chosen from the "TWP" folder beside the program), the user id and the
// retries; OK saves the document and the client reads it again, so the next
// log-in uses what was saved.
#pragma once

#include <string>

#include "tw/Types.h"
#include "tw/foundation/CDiskFile.h"
#include "tw/forms/CKWForm.h"

namespace tw::client {

class CConnectionSettings : public forms::CKWForm {
public:
    static constexpr std::int16_t kFormId = 332;
    // Fields of the form.
    static constexpr std::int16_t kFieldConnVia = 1001, kFieldUserId = 1002, kFieldRetries = 1003,
                                  kFieldRetryDelay = 1004;

    // Opens the dialog on the settings document at a Linux path (one dialog at a time: an open one
    // comes to the front); 0 or the first failing step's code (shown to the user).
    static Result Open(const std::string& path);
    // The open dialog, or null.
    static CConnectionSettings* Current();

    ~CConnectionSettings() override;
    // 1: fills the connection documents' choices, then the fields from the text (a document named
    // that the folder does not hold stays a choice of its own); 0: saves, then the client reads its
    // settings again (from the file saved to, which Save As may have moved elsewhere).
    int TransferData(int direction) override;

private:
    foundation::CDiskFile file_;
};

}  // namespace tw::client
