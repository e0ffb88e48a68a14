// The pane that shows and edits one form: the tree of a CFormModel in a
// child window, one active field, at most one field editor open over it,
// focus moves by Tab, Return and the arrows, clicks, the default button and
// the by-id interface the rest of the program reads and writes values with.
#pragma once
#include <cstdint>

#include "tw/Types.h"
#include "tw/forms/CFormModel.h"
#include "tw/framework/CEditor.h"
#include "tw/framework/CPane.h"

namespace tw::forms {

// Kinds of field events.
namespace fieldevent {
inline constexpr std::int16_t kFocusByKey = 0, kActivatedByMouse = 1, kFormActivated = 2, kSelectedByProgram = 3,
                              kFormDeactivated = 4, kMouseDown = 5, kDoubleClick = 6, kKey = 7;
}

#pragma pack(push, 1)
// What a form tells its FieldEvent hook (16 bytes).
struct FieldEventRecord {
    std::int16_t kind;
    std::int16_t mouseX, mouseY;
    std::int16_t character, keyCode;
    std::int16_t modifiers;  // 1 Shift, 2 Ctrl
    std::uint32_t ticks;     // 16 ms each
};
#pragma pack(pop)
TW_ASSERT_SIZE(FieldEventRecord, 16);

class CForm : public framework::CPane, public FormPane {
public:
    CForm();
    ~CForm() override;
    // Destroys the field editor, then the tree, then the window.
    void Dispose() override;

    // Makes the pane (id, r in the parent's content coordinates) and builds the form (type, id) of the
    // resource chain into it; 0, -1 for a missing or unreadable resource or a pane that cannot be made.
    Result LoadFromResource(std::int32_t paneId, const Rect& r, framework::CView* parent,
                            framework::CCommandHandler* next, std::uint32_t type, std::int16_t id, bool makeEditable);
    // As LoadFromResource from a form resource's bytes.
    Result LoadFromBytes(std::int32_t paneId, const Rect& r, framework::CView* parent,
                         framework::CCommandHandler* next, const void* bytes, std::uint32_t length);
    // Builds the form again, over the pane it has, from a form resource's bytes or a property stream
    // (the editor closed, no field active); results as CFormModel::IByBytes.
    Result Rebuild(const void* bytes, std::uint32_t length);
    CFormModel& Model() { return model_; }
    CPaneBox* GetRootBox() const { return model_.Root(); }

    // The window side.
    int DoCommand(std::int32_t command) override;
    int Idle() override { return 100; }
    void UpdateMenus() override;
    void Undo() override;
    // Open the editor on the active field, select all of it, then cut or paste there.
    void Cut() override;
    void Paste() override;
    int DoKey(std::uint8_t character, std::uint8_t keyCode) override;
    void Activate() override;
    void Deactivate() override;
    void Draw(const Rect& clip) override;
    void MouseDown(std::int32_t x, std::int32_t y) override;
    void AdjustCursor(std::int32_t x, std::int32_t y) override;
    void GetFocusRect(Rect& r) override;
    void GetContentRect(Rect& r) override;
    // Prints the band rect of the form, ended above the first box it would cut, without the 3-D look; the
    // band's bottom, with *moreOut -1 when the form ends within it.
    std::int32_t PrintPage(const Rect& rect, bool draw, std::int32_t* moreOut) override;

    // What the tree asks of its pane.
    void InvalidateFormRect(const Rect& area) override;
    int DisplayMode() const override { return mode_; }
    void ContentResized(const Rect& bounds) override;
    void BeginDrawing() override { PushDC(); }
    void EndDrawing() override { PopDC(); }
    void FieldCommand(CBox* field, std::int32_t command) override;
    void FieldDataChanged(CBox* field) override;
    void PostCommand(std::int32_t command) override;
    int FollowMouse(bool wait, std::int32_t* x, std::int32_t* y) override;
    void ShowNow() override;

    // Hooks of the forms built on this one.
    // 1 accepts the field's value, 0 keeps the editor open; 1 here.
    virtual int ValidateField(CBox* field) { return 1; }
    // Posts the double-click command (when one is set) and answers 1; 0 when there is none.
    virtual int FieldDoubleClicked(std::int32_t x, std::int32_t y, CBox* field);
    virtual void FieldEvent(CBox* field, const FieldEventRecord& event) {}
    // A press on field that moved, with the button still down. In form-editing mode (display mode 2) the
    // field follows the mouse as an outline and moves where the button is released; otherwise a picture
    // field's picture is dragged out as a copy. 1 when the field was dragged, else 0.
    virtual int DragField(CBox* field);
    // Takes a picture dropped on a picture field that may be edited (or any in form-editing mode); 1 copied,
    // 0 refused.
    int DragTrack(int phase, int flags, std::int32_t x, std::int32_t y, void* parcel) override;

    // Every selected box is deselected; an open editor is invalidated.
    void DeselectAll();
    // Opens the editor on the active field and selects its text, unless the field is a choice, an icon or a
    // number (those open on a key or a click).
    void EditActiveField();
    // Opens the field editor over the active field when the field has one and may be edited.
    void CreateEdit();
    // Makes box the active field (nothing when it is already), closing an open editor; sends the event.
    void SetActiveField(CBox* box, std::int16_t eventKind);
    CBox* ActiveField() const { return model_.ActiveField(); }
    // Moves the default-button mark to the button id; with remember it is also the home button.
    void SetDefaultButton(std::int16_t id, bool remember);
    std::int16_t DefaultButton() const { return defaultButton_; }
    // Presses the default button when it is shown; false when there is none.
    bool PressDefaultButton();
    // Commits the open editor and answers 0.
    int EndFieldEdit();
    // Stores the open editor into its field: 1 when stored (or none open), 0 when the editor or the form's
    // ValidateField refused (the editor stays open).
    int CommitFieldEdit();
    // Closes the editor without storing.
    void CloseFieldEditor();
    framework::CEditor* Editor() const { return editor_; }

    // 0 normal; any other mode is not editable; 2 shows hidden boxes and edits everything.
    void SetMode(std::int32_t mode);
    std::int32_t GetMode() const { return mode_; }
    // The root's active switch and the form's own editable flag.
    void SetEditable(bool on);
    bool Editable() const { return editable_; }
    // The open editor's modified flag, else the form's own.
    bool IsModified() const;
    void SetModified(bool on) { modified_ = on; }
    void SetDoubleClickCommand(std::int32_t command) { doubleClickCommand_ = command; }

    // Values by id; each redraws what it changes and refreshes an editor open on it.
    // The field's 32-bit value (with set: writes it first); 0x80000000 for a missing field.
    std::int32_t FieldLong(std::int16_t id, std::int32_t value, bool set);
    // The field's text as a Pascal string of at most max characters (with set: writes it); false when missing.
    bool FieldPString(std::int16_t id, StringPtr text, int max, bool set);
    // Sets the element's data; its SetData result, 0 when there is none.
    std::int32_t SetFieldData(std::int16_t id, std::int32_t index, const void* data, std::int32_t length);
    // Appends (index -1) or inserts a row holding text into group id; 0, -1 or -2 as SetOrAddFieldData.
    Result AddListRow(std::int16_t id, ConstStringPtr text, std::int32_t index);
    // Removes a row (closing an editor open on it); 0 or -1.
    Result RemoveListRow(std::int16_t id, std::int32_t index);
    // SetActiveField (event 3) on the element, then EditActiveField; false when there is none.
    bool SelectField(std::int16_t id, std::int32_t index);
    // Selects the first field that may become active; false when there is none.
    bool SelectFirstField();
    std::int32_t LastKeyCharacter() const { return lastChar_; }
    // Forgets the box the pointer was last over in any form, so that the next hover shows its help again.
    static void ForgetHelpBox();

protected:
    // The event record of the last input, of that kind.
    FieldEventRecord MakeEvent(std::int16_t kind) const;
    void SendEvent(CBox* field, std::int16_t kind);
    // Draws or removes the active field's focus mark.
    void SetFocusMark(bool on);
    // The mark back on when the form has the focus.
    void RestoreFocusMark();
    void MoveFocus(bool tab, bool backward, int keyCode, bool keepSelection);
    void SelectEditorText();
    // After a press on box: when the mouse moves with the button down, DragField.
    void DragIfMoved(CBox* box);
    // Opens the editor of the field just pressed with its text selected; a drop-down list follows the press.
    // False when the list took the press over (or the form went): nothing more of the press is done.
    bool OpenedOnPress();
    int MoveField(CBox* field);
    // The picture field at a point of the pane that takes a dropped picture; null when none.
    CBox* PictureDropTarget(std::int32_t x, std::int32_t y);

    CFormModel model_;
    framework::CEditor* editor_ = nullptr;
    std::int32_t mode_ = 0;
    std::int16_t defaultButton_ = 0;
    std::int16_t homeButton_ = 0;
    bool focusMark_ = false;
    bool editable_ = true;
    bool modified_ = false;
    bool closingEditor_ = false;
    std::int32_t lastX_ = 0, lastY_ = 0;
    std::int32_t lastChar_ = 0, lastKey_ = 0;
    std::int32_t doubleClickCommand_ = 0;
    CBox* lastPressed_ = nullptr;
    std::uint32_t lastPressTicks_ = 0;
};

}  // namespace tw::forms
