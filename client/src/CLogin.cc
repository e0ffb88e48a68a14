/*
 * Holds the login's credentials, taking both or neither, and its progress texts, where a text
 * equal to the current one is dropped.
 */
#include "tw/client/CLogin.h"

namespace tw::client {

bool CLogin::SetCredentials(const std::string& userId, const std::string& password) {
    if (userId.size() > kMaxUserId || password.size() > kMaxPassword) return false;
    userId_ = userId;
    password_ = password;
    return true;
}

void CLogin::ShowProgress(const std::string& text) {
    if (text == progress_) return;
    progress_ = text;
    history_.push_back(text);
}

}  // namespace tw::client
