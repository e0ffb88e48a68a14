// The owner of an undo chain: a doubly linked chain of actions that starts
// with a first-action marker; the owner performs each reversal itself.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/framework/CAction.h"

namespace tw::framework {

class CUndoer {
public:
    // Starts the chain with the first-action marker as the current action.
    CUndoer();
    // Disposes of the whole chain.
    virtual ~CUndoer();
    CUndoer(const CUndoer&) = delete;
    CUndoer& operator=(const CUndoer&) = delete;

    // Takes an action built with the current action as its previous: the redo chain after
    // the current action is disposed of and the new action becomes current.
    virtual void AddAction(CAction* action);
    // Reverses one action.
    virtual void UndoAction(std::int32_t kind, CAction* action) = 0;
    // Performs one action again; by default the same as undoing it (actions toggle).
    virtual void RedoAction(std::int32_t kind, CAction* action) { UndoAction(kind, action); }

    // The current action's group undone (the current action stays; see MoveBack).
    void Undo();
    void MoveBack();
    // The next action's group redone (see MoveForward).
    void Redo();
    void MoveForward();
    bool CanUndo() const;
    bool CanRedo() const;
    // The menu text of the first following group end (the last action when none ends one);
    // the current action's own text with nothing after it.
    void GetRedoText(StringPtr text);
    void GetUndoText(StringPtr text);
    // The kind before or after the current action, 0 when there is none.
    std::int32_t PrevKind() const;
    std::int32_t NextKind() const;
    // Disposes of actions from the current one backwards down to the marker (all: the marker too,
    // leaving no current action). Actions after the current one are disposed of as well.
    void Purge(bool all);
    CAction* Current() const { return current_; }

private:
    CAction* current_ = nullptr;
};

}  // namespace tw::framework
