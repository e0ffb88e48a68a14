// One step of the undo chain: linked to the steps before and after it, owned
// by the undoer that performs it, and grouped with the step after it while
// its boundary flag is 0.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::framework {

class CUndoer;

// Action kinds: also their entry numbers in the menu texts (STR# 1100).
enum ActionKind : std::int32_t {
    kActionFirst = 1,  // the marker at the start of every chain
    kActionRedoText = 2,
    kActionClear = 3,
    kActionCut = 4,
    kActionPaste = 5,
    kActionTyping = 6,
    kActionFormatting = 7,
    kActionFormattingDel = 8,
    kActionStyleChange = 9,
    kActionStyleChangeDel = 10,
    kActionMove = 11,
    kActionDragDrop = 12,
    kActionReplace = 13,
};
// The string list of the Undo and Redo menu texts.
inline constexpr int kUndoStrings = 1100;

class CAction {
public:
    CAction(std::int32_t kind, CAction* previous, CUndoer* owner) : prev_(previous), owner_(owner), kind_(kind) {}
    virtual ~CAction() = default;
    CAction(const CAction&) = delete;
    CAction& operator=(const CAction&) = delete;

    // Undoes this action and, back to the group's first, the grouped ones before it.
    virtual void Undo();
    // Redoes this action and, on to the group's last, the grouped ones after it.
    virtual void Redo();
    virtual void SetPrev(CAction* action) { prev_ = action; }
    virtual void SetNext(CAction* action) { next_ = action; }
    virtual void SetBoundary(std::int32_t flag) { boundary_ = flag; }
    // The Pascal string number `kind` of STR# 1100 (empty when missing).
    virtual void GetMenuText(StringPtr text);
    virtual int Probe() { return 0; }

    CAction* Prev() const { return prev_; }
    CAction* Next() const { return next_; }
    CUndoer* Owner() const { return owner_; }
    std::int32_t Boundary() const { return boundary_; }
    std::int32_t Kind() const { return kind_; }

private:
    CAction* prev_;
    CAction* next_ = nullptr;
    CUndoer* owner_;
    std::int32_t boundary_ = 1;
    std::int32_t kind_;
};

}  // namespace tw::framework
