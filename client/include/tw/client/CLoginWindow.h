// The login dialog on screen: the user id (at most 15 characters) and the
// password (at most 12, shown masked), the connection's progress line, Log In
// and Cancel. Log In takes the two fields into the login state and starts the
// connection; Cancel stops an attempt under way, or closes the dialog. The
// dialog closes itself once the client is logged in.
#pragma once

#include <cstdint>
#include <string>

#include "tw/platform/ui/UiTypes.h"

namespace tw::client {

class CTWApp;

class CLoginWindow {
public:
    // Item ids of the dialog.
    enum : int { kUserId = 101, kPassword = 102, kProgress = 103 };

    explicit CLoginWindow(CTWApp& app) : app_(app) {}
    ~CLoginWindow();
    CLoginWindow(const CLoginWindow&) = delete;
    CLoginWindow& operator=(const CLoginWindow&) = delete;

    // Shows the dialog with the connection document's user id, the password field empty
    // and focused when the id is there; true when it is up (false without a window system).
    bool Show();
    bool Shown() const { return hwnd_ != 0; }
    void Close();
    // Keeps the progress line in step with the login state and closes the dialog once the
    // client is logged in; after an attempt that failed, selects the password.
    void Idle();
    // What Log In does with the fields: 0 with the connection started, 4118 when a field is
    // too long (the progress line says so), or StartLogin's code.
    std::int32_t LogIn(const std::string& userId, const std::string& password);

private:
    static std::intptr_t Proc(platform::ui::HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp);

    CTWApp& app_;
    platform::ui::HWND hwnd_ = 0;
    std::string shown_;
    bool attempted_ = false;       // a login was under way at the last look
    bool selectPassword_ = false;  // it ended without a session: the password is to be selected
};

}  // namespace tw::client
