/*
 * Wraps one engine session together with its main, user, ignore-all and change-all lexicons. Open
 * must succeed before words are added, and a failure part way closes the session again. The ignore
 * and change lists are created with a null path, next to the lexicons that come from files.
 */
#include "tw/spell/SpellSession.h"

#include "tw/spell/Engine.h"

namespace tw::spell {

SpellSession::~SpellSession() { Close(); }

int SpellSession::Open(const std::string& mainLexicon, const std::string& userLexicon) {
    Close();
    session_ = SPE_OpenSession();
    if (session_ < 0) return session_;
    int rc = main_ = SPE_OpenLex(session_, mainLexicon.c_str(), 0);
    if (rc >= 0 && !userLexicon.empty()) {
        std::int16_t user = SPE_OpenLex(session_, userLexicon.c_str(), 0);
        // Only a missing file is made anew; a damaged one is left for the user to see.
        if (user == kErrFileOpen) user = SPE_CreateLex(session_, userLexicon.c_str(), kLexAccept, 1033);
        rc = user_ = user;
    }
    if (rc >= 0) rc = ignoreAll_ = SPE_CreateLex(session_, nullptr, kLexAccept, 1033);
    if (rc >= 0) rc = changeAll_ = SPE_CreateLex(session_, nullptr, kLexChangeAlways, 1033);
    // An id may hold a negative error code at this point; Close sets it back to -1.
    if (rc < 0) Close();
    return rc < 0 ? rc : 0;
}

void SpellSession::Close() {
    if (session_ >= 0) SPE_CloseSession(session_);
    session_ = main_ = user_ = ignoreAll_ = changeAll_ = -1;
}

int SpellSession::IgnoreAll(const std::string& word) { return SPE_AddToLex(session_, ignoreAll_, word.c_str(), nullptr); }

int SpellSession::ChangeAll(const std::string& word, const std::string& replacement) {
    return SPE_AddToLex(session_, changeAll_, word.c_str(), replacement.c_str());
}

int SpellSession::AddToUser(const std::string& word) {
    // Open leaves user_ at the -1 set by Close when it gets no user path.
    if (user_ < 0) return kErrReadOnly;
    return SPE_AddToLex(session_, user_, word.c_str(), nullptr);
}

}  // namespace tw::spell
