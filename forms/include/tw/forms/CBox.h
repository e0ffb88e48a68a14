// A box of a form's layout tree: a rectangle with an id, attribute bits, a
// font and a parent, relative to the parent's top-left corner. Every field is
// a box; groups hold children.
#pragma once

#include <cstdint>

#include "tw/forms/CExtraData.h"
#include "tw/forms/CPropertyRoot.h"
#include "tw/framework/Rects.h"

namespace tw::forms {

using framework::Rect;

class CGroup;
class FormPane;

// Attribute bits of every box.
namespace attr {
inline constexpr std::uint32_t kNeverActive = 0x80, kHidden = 0x100, kSelectable = 0x200, kArray = 0x400,
                               kActive = 0x800, kDoubleClickOpens = 0x1000, kSelected = 0x2000,
                               kNoRefit = 0x4000, kFramed = 0x8000, kRadio = 0x10000, kFilled = 0x20000,
                               kMultiLine = 0x40000, kFitRight = 0x80000, kFitLeft = 0x100000,
                               kProtected = 0x200000, kCentred = 0x1000000, kEditableMark = 0x4000000,
                               kNoBackground = 0x08000000, kPressed = 0x20000000, kNoShadow = 0x40000000,
                               kMarked = 0x80000000;
}  // namespace attr

class CBox : public CPropertyRoot {
public:
    CBox() = default;
    // Destroys the extra data.
    ~CBox() override;

    // A new empty element of that type code; null outside 10 to 38 or without memory.
    static CBox* CreateByType(int typeCode);

    const ClassDef& GetPropertyTable() const override { return *FindClass(code::kBox); }

    // Sets Attrs, ID and Bounds, and Font 0.
    virtual void Init(std::uint32_t attrs, std::int16_t id, const Rect& bounds);
    // Draws the box into the current port at r (its form bounds); a plain box draws nothing.
    virtual void Draw(const Rect& r) {}
    // Paints the box's background at r: the selection colour, the 3-D face or the window.
    virtual void DrawBackground(const Rect& r);
    // Sizes *bounds to the box's content in the current port's fonts; 0 when the box has no content size.
    virtual int FitToText(Rect* bounds) { return 0; }
    // Selects a selectable box, or toggles it on a toggling click.
    virtual void Click(bool toggling);
    // 0; nonzero when the box handled a double click.
    virtual int DoubleClick(std::int32_t x, std::int32_t y) { return 0; }
    // In a selectable box: space toggles the selection, "1" selects, "0" deselects.
    virtual void KeyDown(int character, int keyCode);
    // Replaces the value from bytes; the length taken, or -1 (text) / 0 (numbers) when refused.
    virtual std::int32_t SetData(const void* data, std::int32_t length) { return 0; }
    // Copies the value into buffer (size bytes); the bytes copied, never more than size.
    virtual std::int32_t GetData(void* buffer, std::int32_t size) { return 0; }
    // Property id and data type of the value (both 0 for a plain box).
    virtual void GetDataProperty(std::uint32_t* id, std::uint32_t* type) const { *id = 0, *type = 0; }
    virtual std::int32_t GetLong() { return 0; }
    virtual void SetLong(std::int32_t value) {}
    // The value from text (length bytes); what SetData answers.
    virtual std::int32_t SetText(const char* text, std::int32_t length) { return 0; }
    // The value as text into buffer (size bytes, zero-terminated when there is room); its length.
    virtual std::int32_t GetText(char* buffer, std::int32_t size) { return 0; }
    // Stores a copy of the bytes as extra data of that key (fields take some keys as settings);
    // 0 or the copy's error.
    virtual Result AddExtraData(std::int32_t key, const void* data, std::uint32_t length);
    // The first extra data of that key, or null.
    virtual COtherExtraData* FindExtraData(std::int32_t key) const;
    // Bytes of the value.
    virtual std::int32_t GetDataSize() { return 0; }
    virtual void SetBounds(const Rect& bounds) { bounds_ = bounds; }
    // Asks the pane to redraw the box's area; nothing without a pane.
    virtual void Invalidate();
    // Redraws the box at once (a box without its own background is invalidated instead); nothing without
    // a pane or when hidden outside display mode 2.
    void Redraw();
    // The focus mark: a dotted exclusive-or frame 2 pixels outside the box's form bounds; a second call
    // removes it.
    virtual void Dim();
    // Shows r pressed (on) or released: the box inverts it.
    virtual void Hilite(const Rect& r, bool on);
    CGroup* GetParent() const { return parent_; }
    void SetParent(CGroup* parent) { parent_ = parent; }
    // The pane that shows the tree, or null.
    virtual FormPane* GetPane() const;
    virtual bool IsGroup() const { return false; }
    // Shifts the box by dx when its left lies right of xLimit and by dy when its top lies below yLimit.
    virtual void MoveBy(std::int32_t xLimit, std::int32_t dx, std::int32_t yLimit, std::int32_t dy);
    // The box's own handling of a command while it is the active field: 1 when taken (done or refused), 0 to
    // pass it on to the field's editor and the form.
    virtual int DoCommand(std::int32_t command) { return 0; }
    // Enables (or disables) the box's own commands in the menu bar while it is the active field.
    virtual void UpdateCommands() {}
    // Follows the mouse while its button is down, shown pressed (Hilite) while over the box; true when
    // released over it. False at once without a pane (an assertion).
    virtual bool TrackMouse();
    // True when Attrs bit 11 is set in the box and every ancestor.
    bool IsActive() const;
    void SetSelected(bool on);
    bool IsSelected() const { return attrs_ & attr::kSelected; }
    void SetActive(bool on);
    void SetVisible(bool on);

    std::int16_t GetID() const { return id_; }
    void SetID(std::int16_t id) { id_ = id; }
    const Rect& GetBounds() const { return bounds_; }
    // Bounds in form coordinates.
    Rect GetFormBounds() const;
    std::uint32_t GetFlags() const { return attrs_; }
    void SetFlags(std::uint32_t flags) { attrs_ = flags; }
    std::int16_t GetFont() const { return font_; }
    std::int16_t GetFontSize() const { return fontSize_; }
    // The display mode of the pane (2 shows every box), 0 without one.
    int DisplayMode() const;

protected:
    void* PropertyPlace(std::uint32_t id) override;

    std::int16_t id_ = 0;
    Rect bounds_{};
    std::uint32_t attrs_ = 0;
    std::int16_t font_ = 0;
    std::int16_t fontSize_ = 0;
    CExtraData* extra_ = nullptr;
    CGroup* parent_ = nullptr;
};

// The program-wide switch that is on while a form is being built from its resource.
bool FormLoading();
void SetFormLoading(bool on);

}  // namespace tw::forms
