// The undo chain of an editor: a doubly linked chain of actions behind a
// first-action marker, grouped by boundary flags, performed by the owner.
#pragma once

#include <cstdint>

namespace tw::styled {

// Action kinds (also their menu text numbers).
enum ActionKind : std::int32_t {
    kActionMarker = 1,
    kActionClear = 3,
    kActionCut = 4,
    kActionPaste = 5,
    kActionTyping = 6,
    kActionStyleChange = 9,
    kActionReplace = 13,
};

class CUndoer;

class CAction {
public:
    CAction(std::int32_t kind, CAction* previous, CUndoer* owner) : kind_(kind), prev_(previous), owner_(owner) {}
    virtual ~CAction() = default;
    CAction(const CAction&) = delete;
    CAction& operator=(const CAction&) = delete;

    std::int32_t Kind() const { return kind_; }
    CAction* Prev() const { return prev_; }
    CAction* Next() const { return next_; }
    CUndoer* Owner() const { return owner_; }
    // 1 when this action ends its group, 0 when it is grouped with the action after it.
    int Boundary() const { return boundary_; }
    void SetBoundary(int flag) { boundary_ = flag; }
    void SetPrev(CAction* a) { prev_ = a; }
    void SetNext(CAction* a) { next_ = a; }

private:
    std::int32_t kind_;
    CAction* prev_;
    CAction* next_ = nullptr;
    CUndoer* owner_;
    int boundary_ = 1;
};

class CUndoer {
public:
    CUndoer();
    virtual ~CUndoer();
    CUndoer(const CUndoer&) = delete;
    CUndoer& operator=(const CUndoer&) = delete;

    // Makes `action` (built with Current() as its previous) current, disposing of the redo chain.
    virtual void AddAction(CAction* action);
    // The owner reverses one action.
    virtual void UndoAction(std::int32_t kind, CAction* action) = 0;
    // The owner performs one action again.
    virtual void RedoAction(std::int32_t kind, CAction* action) = 0;

    // Undoes the current action's group; false when there is nothing to undo.
    bool UndoGroup();
    // Redoes the next group; false when there is nothing to redo.
    bool RedoGroup();
    bool CanUndo() const { return current_ && current_->Prev() && current_->Kind() != kActionMarker; }
    bool CanRedo() const { return current_ && current_->Next(); }
    CAction* Current() const { return current_; }
    // The kind of the action before or after the current one, 0 when there is none.
    std::int32_t PrevKind() const;
    std::int32_t NextKind() const;
    // Disposes of every action but the marker.
    void Purge();

private:
    void DisposeAfter(CAction* a);
    CAction* current_ = nullptr;
};

}  // namespace tw::styled
