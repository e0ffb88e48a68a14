// What the editor asks of the spelling user interface; the spelling step provides it.
#pragma once

#include <cstdint>

namespace tw::styled {

class CStyledEditor;

class SpellingService {
public:
    virtual ~SpellingService() = default;
    // True when a lexicon is loaded and checking can run.
    virtual bool Available() const = 0;
    // Opens the spelling dialog on the editor; it drives the editor's spelling slots.
    virtual void CheckSpelling(CStyledEditor& editor) = 0;
    // An automatic check that started with `argument` has ended.
    virtual void AutoCheckFinished(CStyledEditor& editor, std::int32_t argument) {}
};

}  // namespace tw::styled
