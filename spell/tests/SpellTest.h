// Shared pieces of the spell engine tests: a session that is closed again,
// the trace lines of a test, and text lexicons made from word lists.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tw/spell/Engine.h"
#include "tw/spell/Trace.h"

namespace tw::spell::testing {

// Collects the trace lines (without their time) while it lives.
class TraceLines {
public:
    TraceLines() {
        EnableTrace();
        SetTraceSink([this](std::string_view line) { lines_.emplace_back(line.substr(9)); });
    }
    ~TraceLines() { SetTraceSink({}); }
    const std::vector<std::string>& lines() const { return lines_; }
    std::string last() const { return lines_.empty() ? "<none>" : lines_.back(); }
    void clear() { lines_.clear(); }

private:
    std::vector<std::string> lines_;
};

// One open session, closed with everything in it at the end of the test.
class Session {
public:
    Session() : id_(SPE_OpenSession()) { EXPECT_GE(id_, 0); }
    ~Session() {
        if (id_ >= 0) SPE_CloseSession(id_);
    }
    std::int16_t id() const { return id_; }
    operator std::int16_t() const { return id_; }

    // A temporary text lexicon of the given type with "word" or "word:replacement" entries.
    std::int16_t Lexicon(std::int16_t type, std::initializer_list<const char*> entries) const {
        std::int16_t lex = SPE_CreateLex(id_, nullptr, type, 1033);
        EXPECT_GE(lex, 0);
        for (std::string e : entries) {
            std::size_t colon = e.find(':');
            std::string word = e.substr(0, colon);
            std::string repl = colon == std::string::npos ? "" : e.substr(colon + 1);
            EXPECT_EQ(SPE_AddToLex(id_, lex, word.c_str(), repl.empty() ? nullptr : repl.c_str()), 0) << e;
        }
        return lex;
    }

private:
    std::int16_t id_;
};

}  // namespace tw::spell::testing
