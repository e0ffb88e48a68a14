/*
 * Keeps actions in a doubly linked chain headed by a marker, with current_ on the last action
 * applied. AddAction drops the undone tail and appends, while UndoGroup and RedoGroup walk
 * current_ along the chain a group at a time. The undoer owns the actions it is given and deletes
 * them.
 */
#include "tw/styled/CUndoer.h"

namespace tw::styled {

CUndoer::CUndoer() { current_ = new CAction(kActionMarker, nullptr, this); }

CUndoer::~CUndoer() {
    CAction* first = current_;
    while (first && first->Prev()) first = first->Prev();
    while (first) {
        CAction* next = first->Next();
        delete first;
        first = next;
    }
}

void CUndoer::DisposeAfter(CAction* a) {
    CAction* n = a->Next();
    while (n) {
        CAction* next = n->Next();
        delete n;
        n = next;
    }
    a->SetNext(nullptr);
}

void CUndoer::AddAction(CAction* action) {
    DisposeAfter(current_);
    action->SetPrev(current_);
    current_->SetNext(action);
    current_ = action;
}

// A nonzero Boundary marks the last action of a group. With marker, a(0), b(1), c(0), d(1) and
// current_ at d, this undoes d and c, then stops at b.
bool CUndoer::UndoGroup() {
    if (!CanUndo()) return false;
    do {
        UndoAction(current_->Kind(), current_);
        current_ = current_->Prev();
    } while (current_->Kind() != kActionMarker && current_->Boundary() == 0);
    return true;
}

bool CUndoer::RedoGroup() {
    if (!CanRedo()) return false;
    do {
        // Steps before acting, the reverse of undo, because current_ itself is already applied.
        current_ = current_->Next();
        RedoAction(current_->Kind(), current_);
    } while (current_->Boundary() == 0 && current_->Next());
    return true;
}

std::int32_t CUndoer::PrevKind() const { return current_ && current_->Prev() ? current_->Prev()->Kind() : 0; }
std::int32_t CUndoer::NextKind() const { return current_ && current_->Next() ? current_->Next()->Kind() : 0; }

void CUndoer::Purge() {
    CAction* first = current_;
    while (first->Prev()) first = first->Prev();
    DisposeAfter(first);
    current_ = first;
}

}  // namespace tw::styled
