// The root box that ties a form's tree to the pane that shows it.
#pragma once

#include "tw/forms/CGroup.h"

namespace tw::forms {

// What the tree needs of the window that shows it (the form pane).
class FormPane {
public:
    virtual ~FormPane() = default;
    // Marks an area of the form (form coordinates) for redrawing.
    virtual void InvalidateFormRect(const Rect& area) = 0;
    // 2 while every box is shown (the form editor), else 0.
    virtual int DisplayMode() const { return 0; }
    // The form's contents changed size.
    virtual void ContentResized(const Rect& bounds) {}
    // Brackets drawing straight into the pane (Redraw); the port is the pane's between them.
    virtual void BeginDrawing() {}
    virtual void EndDrawing() {}
    // A field reports a command to the form's command handler (251: a field's value changed).
    virtual void FieldCommand(CBox* field, std::int32_t command) {}
    // A field's value was written by its id: an editor open on it shows the new value.
    virtual void FieldDataChanged(CBox* field) {}
    // A button without a command was pressed.
    virtual void ButtonPressed(CBox* button) {}
    // A button's command goes to the application.
    virtual void PostCommand(std::int32_t command) {}
    // Draws an owner-drawn field at r; the placeholder text "\tOwnerDraw" unless the form draws its own.
    virtual void DrawOwnerDraw(const Rect& r);
    // One step of following the mouse while its button is down: with wait, first waits for the mouse to
    // change or the next tick (the connection served meanwhile); then the pointer in form coordinates.
    // 1 while the button is down, 0 once it is up, -1 when the pane went meanwhile (nothing to touch).
    virtual int FollowMouse(bool wait, std::int32_t* x, std::int32_t* y) { return 0; }
    // Puts what was drawn into the pane on the screen now (a press shown while a loop runs).
    virtual void ShowNow() {}
};

class CPaneBox : public CGroup {
public:
    // Paints the whole tree into the current port.
    void Paint();
    void DrawBackground(const Rect& r) override;
    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kPaneBox); }
    // Stores the pane; Attrs 0x80, id 0, empty bounds; active by the flag.
    void Attach(FormPane* pane, bool active);
    FormPane* GetPane() const override { return pane_; }
    // As a group, then tells the pane of the new size.
    void FitToChildren(std::int32_t xLimit, std::int32_t dx, std::int32_t yLimit, std::int32_t dy) override;

private:
    FormPane* pane_ = nullptr;
};

}  // namespace tw::forms
