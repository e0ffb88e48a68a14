// The login dialog's state: the user id and password typed, the progress line
// and the retry countdown the connection shows in it, and whether it is open.
// The window that shows it reads this state; headless runs read it directly.
#pragma once

#include <string>
#include <vector>

namespace tw::client {

class CLogin {
public:
    static constexpr std::size_t kMaxUserId = 15;
    static constexpr std::size_t kMaxPassword = 12;

    // Sets the user id and password; false (nothing changed) when one is too long.
    bool SetCredentials(const std::string& userId, const std::string& password);
    const std::string& UserId() const { return userId_; }
    const std::string& Password() const { return password_; }

    // The progress line; every change is kept in History().
    void ShowProgress(const std::string& text);
    const std::string& Progress() const { return progress_; }
    const std::vector<std::string>& History() const { return history_; }

    bool IsOpen() const { return open_; }
    void Open() { open_ = true; cancelled_ = false; }
    void Close() { open_ = false; }
    // The user pressed Cancel: the connection attempt stops at the next poll.
    void Cancel() { cancelled_ = true; }
    bool Cancelled() const { return cancelled_; }

private:
    std::string userId_, password_;
    std::string progress_;
    std::vector<std::string> history_;
    bool open_ = false;
    bool cancelled_ = false;
};

}  // namespace tw::client
