/*
 * Maintains the tree of views: parent, sibling and first-child links, the active child and the
 * order in which tabbing visits siblings. Children are appended at the end, and Dispose takes a
 * subtree apart from the leaves up.
 */
#include "tw/framework/CView.h"

#include "tw/framework/CApp.h"

namespace tw::framework {

void AttachChildView(CView* view, std::int32_t id, CView* parent, CCommandHandler* next) {
    view->id_ = id;
    view->parent_ = parent;
    view->SetNextHandler(next);
    // Child links are cleared too, so a view must be attached before it gets children of its own.
    view->next_ = view->prev_ = view->firstChild_ = nullptr;
    view->active_ = 0;
    view->visible_ = view->enabled_ = 1;
    if (!parent || parent == view) {
        if (parent == view) view->parent_ = nullptr;
        return;
    }
    if (!parent->firstChild_) {
        parent->firstChild_ = view;
        return;
    }
    CView* last = parent->firstChild_;
    while (last->next_) last = last->next_;
    last->next_ = view;
    view->prev_ = last;
}

CView* CView::DeepestActive() {
    CView* v = this;
    while (v->activeChild_) v = v->activeChild_;
    return v;
}

// Each child unlinks itself from firstChild_ while it is disposed, which is what ends the loop.
void CView::Dispose() {
    while (firstChild_) firstChild_->Dispose();
    if (prev_) prev_->next_ = next_;
    else if (parent_ && parent_->firstChild_ == this) parent_->firstChild_ = next_;
    if (next_) next_->prev_ = prev_;
    next_ = prev_ = nullptr;
    // Commands must not go on to a view that is about to be destroyed.
    if (gCurrentHandler == this) gCurrentHandler = gApp;
    if (parent_ && parent_->activeChild_ == this) parent_->activeChild_ = nullptr;
    CCommandHandler::Dispose();
}

int CView::DoCommand(std::int32_t command) {
    if (command == 110) {
        if (!IsPane()) return 0;
        CView* v = this;
        for (;;) {
            // Wraps round to the first sibling: with panes A, B and C, tabbing from C tries A,
            // then B, and gives up on reaching C.
            v = v->next_ ? v->next_ : (parent_ ? parent_->firstChild_ : nullptr);
            if (!v || v == this) break;
            if (!v->IsPane()) return 0;
            if (v->tabStop_) {
                v->TakeFocus();
                return 1;
            }
        }
    }
    return CCommandHandler::DoCommand(command);
}

void CView::ActivateTree() {
    active_ = 1;
    for (CView* c = firstChild_; c; c = c->next_) c->ActivateTree();
}

void CView::DeactivateTree() {
    active_ = 0;
    for (CView* c = firstChild_; c; c = c->next_) c->DeactivateTree();
}

}  // namespace tw::framework
