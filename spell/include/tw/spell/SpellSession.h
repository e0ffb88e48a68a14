// The lexicons a user's spelling check works with, in one engine session:
// the main compressed lexicon, the user's own text lexicon (accept; created
// when missing, so words added to it are found after a restart), and two
// lexicons that live as long as the session: "ignore all" (accept) and
// "change all" (change always). The editor's spelling commands check
// blocks and ask for suggestions through session().
#pragma once

#include <cstdint>
#include <string>

namespace tw::spell {

class SpellSession {
public:
    SpellSession() = default;
    ~SpellSession();
    SpellSession(const SpellSession&) = delete;
    SpellSession& operator=(const SpellSession&) = delete;

    // Opens the session and its lexicons (userLexicon may be empty: no user lexicon); 0, or the engine's error.
    int Open(const std::string& mainLexicon, const std::string& userLexicon);
    // Closes everything; the user lexicon is already saved.
    void Close();

    // Accepts word for the rest of the session; 0 or the engine's error.
    int IgnoreAll(const std::string& word);
    // Replaces word by replacement wherever it is met for the rest of the session; 0 or the engine's error.
    int ChangeAll(const std::string& word, const std::string& replacement);
    // Adds word to the user's lexicon (saved at once); 0, -9 when there is none, or the engine's error.
    int AddToUser(const std::string& word);

    std::int16_t session() const { return session_; }
    std::int16_t userLexicon() const { return user_; }

private:
    std::int16_t session_ = -1;
    std::int16_t main_ = -1;
    std::int16_t user_ = -1;
    std::int16_t ignoreAll_ = -1;
    std::int16_t changeAll_ = -1;
};

}  // namespace tw::spell
