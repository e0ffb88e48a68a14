// The one-line editor that renames an item of a list in place: it lies over the item's label,
// grows with the text typed into it, and hands the text to its owner on Return or takes nothing
// on Escape.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tw/framework/CEditPane.h"

namespace tw::client {

class CStretchyEditor : public framework::CEditPane {
public:
    // done hears the text on Return (commit) or nothing on Escape (cancel); twice hears a second
    // press within the double-click time of the editor's making (the second click of a double
    // click that made it). Either is called once; the owner then disposes of the editor.
    struct Owner {
        std::function<void(bool commit, const std::string& text)> done;
        std::function<void()> twice;
    };
    CStretchyEditor(Owner owner, std::int32_t minWidth, std::int32_t maxWidth)
        : owner_(std::move(owner)), minWidth_(minWidth), maxWidth_(maxWidth) {}

    // Makes the control in rect of parent with the text, all of it selected, and the focus.
    // 0, or -1 when no control could be made.
    int Begin(std::int32_t id, const framework::Rect& rect, framework::CView* parent,
              framework::CCommandHandler* next, const std::string& text, std::int32_t limit);
    // Return commits, Escape cancels; other keys edit, and the editor grows or shrinks to its text.
    int DoKey(std::uint8_t character, std::uint8_t virtualKey) override;
    std::intptr_t WindowProc(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) override;
    // The text typed so far.
    std::string Text();
    // Ends the editing: the owner hears done(commit, text) unless it has heard already.
    void Finish(bool commit);
    bool Finished() const { return finished_; }

private:
    // The width for the text: its width and a margin, within the editor's least and most.
    void Stretch();

    Owner owner_;
    std::int32_t minWidth_, maxWidth_;
    std::uint32_t madeTicks_ = 0;
    bool finished_ = false;
};

}  // namespace tw::client
