// A command handler in a tree of views: parent, ordered children and the
// child that last had the focus.
#pragma once

#include <cstdint>

#include "tw/framework/CCommandHandler.h"
#include "tw/framework/Rects.h"

namespace tw::framework {

class CStream;

// Where CopyText writes: the text of a view, run by run.
class TextSink {
public:
    virtual ~TextSink() = default;
    virtual void Write(const char* text, std::int32_t length) = 0;
};

class CView : public CCommandHandler {
public:
    CView() = default;
    ~CView() override = default;

    // Disposes the children, unlinks the view, clears its parent's active child, then disposes it.
    void Dispose() override;
    // Command 110 moves the focus to the next pane sibling with a tab stop; others go to the base.
    int DoCommand(std::int32_t command) override;

    virtual int IsVisible() { return 1; }
    virtual void InvalidateAll() {}
    virtual void InvalRect(const Rect& r) {}
    virtual int TakeFocus() { return 0; }
    virtual void CopyText(int flags, TextSink* sink) {}
    virtual int Query() { return 0; }
    virtual int IsPane() { return 0; }
    virtual void Hook() {}
    virtual void GetMouse(Point& p) {}
    virtual void ActivateTree();
    virtual void DeactivateTree();
    virtual void FollowParentResize(std::int32_t dx, std::int32_t dy) {}
    virtual void AdjustScrollBars() {}
    virtual void Deactivate() {}
    virtual void Activate() {}
    virtual int DragTrack(int phase, int flags, std::int32_t x, std::int32_t y, void* parcel) { return 0; }
    virtual void LocalToGlobal(Point& p) = 0;
    virtual void GlobalToLocal(Point& p) = 0;

    CView* Parent() const { return parent_; }
    CView* FirstChild() const { return firstChild_; }
    CView* NextSibling() const { return next_; }
    CView* ActiveChild() const { return activeChild_; }
    void SetActiveChild(CView* v) { activeChild_ = v; }
    std::int32_t Id() const { return id_; }
    bool Active() const { return active_ != 0; }
    bool Enabled() const { return enabled_ != 0; }
    bool TabStop() const { return tabStop_ != 0; }
    void SetTabStop(bool on) { tabStop_ = on ? 1 : 0; }
    // The deepest view along the active-child chain from this one.
    CView* DeepestActive();

    // Sets the id, parent and next handler, clears links and the active flag, marks the view
    // visible and enabled and appends it to the parent's children.
    friend void AttachChildView(CView* view, std::int32_t id, CView* parent, CCommandHandler* next);

protected:
    CView* parent_ = nullptr;
    CView* next_ = nullptr;
    CView* prev_ = nullptr;
    CView* firstChild_ = nullptr;
    std::int32_t id_ = 0;
    std::int32_t active_ = 0;
    std::int32_t visible_ = 0;
    std::int32_t enabled_ = 0;
    std::int32_t tabStop_ = 0;
    CView* activeChild_ = nullptr;
};

void AttachChildView(CView* view, std::int32_t id, CView* parent, CCommandHandler* next);

}  // namespace tw::framework
