/*
 * Keeps the undo history as a doubly linked list of actions that starts with a kActionFirst entry.
 * current_ is the latest action still done; what follows it can be redone. Undo and Redo pass the
 * actions of a group to their owners but do not shift current_ themselves, which MoveBack and
 * MoveForward do one action at a time.
 */
#include "tw/framework/CUndoer.h"

#include "tw/foundation/Messages.h"

namespace tw::framework {

// Groups are walked in a loop, not by recursion, so a group of any length is safe.
void CAction::Undo() {
    // A nonzero boundary_ marks the last action of a group. With A(1), B(0), C(1), undoing from C
    // handles C and B and stops at A; redoing from B handles B and C.
    for (CAction* a = this;;) {
        a->owner_->UndoAction(a->kind_, a);
        // prev_ is read after the owner's call, so the action must outlive it.
        CAction* before = a->prev_;
        if (!before || before->boundary_ != 0) break;
        a = before;
    }
}

void CAction::Redo() {
    for (CAction* a = this;;) {
        a->owner_->RedoAction(a->kind_, a);
        if (!a->next_ || a->boundary_ != 0) break;
        a = a->next_;
    }
}

void CAction::GetMenuText(StringPtr text) {
    if (!text) return;
    text[0] = 0;
    foundation::GetIndString(text, kUndoStrings, kind_);
}

CUndoer::CUndoer() { current_ = new CAction(kActionFirst, nullptr, this); }

CUndoer::~CUndoer() { Purge(true); }

// Takes ownership and frees what could be redone. The action must arrive with Prev() set, since
// nothing here links it backwards.
void CUndoer::AddAction(CAction* action) {
    if (!action) return;
    if (current_) {
        CAction* a = current_->Next();
        while (a) {
            CAction* next = a->Next();
            delete a;
            a = next;
        }
        current_->SetNext(nullptr);
    }
    if (action->Prev()) action->Prev()->SetNext(action);
    action->SetNext(nullptr);
    current_ = action;
}

void CUndoer::Undo() {
    if (CanUndo()) current_->Undo();
}

void CUndoer::MoveBack() {
    if (current_ && current_->Kind() != kActionFirst && current_->Prev()) current_ = current_->Prev();
}

void CUndoer::Redo() {
    if (current_ && current_->Next()) current_->Next()->Redo();
}

void CUndoer::MoveForward() {
    if (current_ && current_->Next()) current_ = current_->Next();
}

bool CUndoer::CanUndo() const { return current_ && current_->Prev() && current_->Kind() != kActionFirst; }
bool CUndoer::CanRedo() const { return current_ && current_->Next(); }

// Gives the text of the last action in the next group, the one GetUndoText uses once current_ has
// got there.
void CUndoer::GetRedoText(StringPtr text) {
    if (!text) return;
    text[0] = 0;
    if (!current_) return;
    CAction* a = current_->Next();
    if (!a) {
        current_->GetMenuText(text);
        return;
    }
    while (a->Boundary() == 0 && a->Next()) a = a->Next();
    a->GetMenuText(text);
}

void CUndoer::GetUndoText(StringPtr text) {
    if (!text) return;
    text[0] = 0;
    if (current_) current_->GetMenuText(text);
}

std::int32_t CUndoer::PrevKind() const { return current_ && current_->Prev() ? current_->Prev()->Kind() : 0; }
std::int32_t CUndoer::NextKind() const { return current_ && current_->Next() ? current_->Next()->Kind() : 0; }

// With all false the kActionFirst entry survives, so the history can be used again.
void CUndoer::Purge(bool all) {
    if (!current_) return;
    // what could be redone goes first: it hangs off the current action
    for (CAction* a = current_->Next(); a;) {
        CAction* next = a->Next();
        delete a;
        a = next;
    }
    current_->SetNext(nullptr);
    while (current_ && (all || current_->Kind() != kActionFirst)) {
        CAction* before = current_->Prev();
        delete current_;
        current_ = before;
        if (current_) current_->SetNext(nullptr);
    }
}

}  // namespace tw::framework
