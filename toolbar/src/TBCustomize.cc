/*
 * Runs the toolbar customisation dialog: fields for button set, style and position, a hint line,
 * and a palette that shows the chosen set as a toolbar. There is one dialog at a time, tracked by
 * gDialog. Init turns customisation mode on, and Close, Abandon and the destructor each turn it
 * off. A new style or position goes straight to toolbar 1 through the application; the palette
 * follows the style but not the position.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "tw/foundation/Assert.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/Messages.h"
#include "tw/forms/CLongField.h"
#include "tw/forms/CStringField.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/toolbar/TBCustomizeDlg.h"
#include "tw/toolbar/TBCustomizeForm.h"
#include "tw/toolbar/ToolBarApp.h"
#include "tw/toolbar/ToolBarEntry.h"
#include "tw/toolbar/ToolBarForm.h"

namespace tw::toolbar {

using framework::Rect;

namespace {
TBCustomizeDlg* gDialog = nullptr;
// -1 until an enumeration finds a set. It outlives the dialog, so the next opening shows the last
// choice again.
std::int16_t gSelectedSet = -1;

struct SetList {
    std::string text;
    std::vector<std::int32_t> ids;
};

// Adds one choice in the form name=id; to the list, for example Buttons 103=103; for a set without
// a name. Ids below 101 are not offered as sets, and an id already listed is passed over.
int ListSet(std::uint32_t, std::int32_t id, ConstStringPtr name, void* context) {
    auto& list = *static_cast<SetList*>(context);
    if (id < 101 || std::find(list.ids.begin(), list.ids.end(), id) != list.ids.end()) return 0;
    list.ids.push_back(id);
    const std::string n = name && name[0] ? std::string(reinterpret_cast<const char*>(name + 1), name[0])
                                          : "Buttons " + std::to_string(id);
    list.text += n + "=" + std::to_string(id) + ";";
    if (gSelectedSet < 0) gSelectedSet = std::int16_t(id);
    return 0;
}
}  // namespace

std::int16_t SelectedButtonSet() { return gSelectedSet; }

// ---- the form ----

void TBCustomizeForm::Dispose() {
    // The palette is opened inside this form, so it goes first, while the form still stands.
    if (palette_) {
        ToolBarForm* p = palette_;
        palette_ = nullptr;
        p->Dispose();
    }
    CForm::Dispose();
}

// Runs after IFormDialog has succeeded, because the fields must exist before they can be filled.
void TBCustomizeForm::Init() {
    SetList sets;
    foundation::EnumResources(kToolBarType, ListSet, &sets);
    if (forms::CBox* field = model_.FindField(kSets)) {
        field->AddExtraData(forms::key::kChoices, sets.text.data(), std::uint32_t(sets.text.size()));
        field->SetLong(gSelectedSet);
        field->Invalidate();
    }
    int style = 0, position = 0;
    // An open toolbar's present state counts more than its stored settings, so the application is
    // asked first.
    if (ToolBarApp* app = TheToolBarApp()) app->GetToolBarDock(1, &style, &position);
    else ReadToolBarSettings(1, &style, &position);
    // 5 and 6 mean that the resource does not say. Neither is a value that the fields accept, so
    // both become 0.
    style_ = style == 5 ? 0 : style;
    position_ = position == 6 ? 0 : position;
    FieldLong(kStyle, style_, true);
    FieldLong(kPosition, position_, true);
    if (forms::CBox* box = model_.FindField(kFrame)) {
        const Rect frame = box->GetFormBounds();
        // Inset by 2 on each side and by 12 more at the top: a frame from 10,10 to 210,110 gives a
        // palette from 12,24 to 208,108.
        Rect r{frame.left + 2, frame.top + 2 + 12, frame.right - 2, frame.bottom - 2};
        ShowPalette(&r);
    }
}

// Builds the palette anew for the selected set. Null bounds reuse the rectangle of an earlier
// call, so the first call must pass one. With no set selected the old palette goes and none
// replaces it.
void TBCustomizeForm::ShowPalette(const Rect* bounds) {
    if (!bounds && !palette_ && paletteRect_.IsEmpty()) {
        foundation::AssertFailed("(pBounds != NULL) || (pButtonList != NULL)", "TBCUSTOM", __LINE__);
        return;
    }
    if (bounds) paletteRect_ = *bounds;
    if (palette_) {
        ToolBarForm* old = palette_;
        palette_ = nullptr;
        old->Dispose();
    }
    if (gSelectedSet < 0) return;
    auto* p = new ToolBarForm(nullptr, kPalette);
    if (p->Open(gSelectedSet, paletteRect_, this) != 0) {
        p->Dispose();
        return;
    }
    p->SetButtonStyle(style_);
    p->SetEditable(false);
    // Stored only once the form has opened; a failed one is disposed of above and palette_ stays
    // null.
    palette_ = p;
    tw::platform::ui::WindowSystem::Get().ShowWindow(p->Hwnd(), tw::platform::ui::SW_SHOW);
    p->InvalidateAll();
}

// Values out of range or equal to the current ones are ignored, so that confirming a field again
// does not rebuild the toolbar.
int TBCustomizeForm::FieldChanged(forms::CBox* field) {
    if (!field) return 1;
    const std::int32_t v = field->GetLong();
    ToolBarApp* app = TheToolBarApp();
    switch (field->GetID()) {
        case kSets:
            if (v >= 101 && v != gSelectedSet) {
                gSelectedSet = std::int16_t(v);
                ShowPalette(nullptr);
            }
            break;
        case kStyle:
            if (v >= 0 && v <= 4 && v != style_) {
                style_ = v;
                if (palette_) palette_->SetButtonStyle(style_);
                if (app) app->PlaceToolBar(1, style_, position_);
            }
            break;
        case kPosition:
            // The range ends at floating (4): the palette position (5) and the keep value (6)
            // cannot be chosen here.
            if (v >= 0 && v <= 4 && v != position_) {
                position_ = v;
                if (app) app->PlaceToolBar(1, style_, position_);
            }
            break;
        default:
            break;
    }
    return 1;
}

void TBCustomizeForm::SetHint(ConstStringPtr text) {
    // Zeroed, so that a null text clears the hint.
    PString t{};
    if (text) std::memcpy(t, text, std::size_t(text[0]) + 1);
    FieldPString(kHint, t, 255, true);
}

// ---- the dialog ----

TBCustomizeDlg* TBCustomizeDlg::Current() { return gDialog; }

void TBCustomizeDlg::OpenCustomizeDialog() {
    if (gDialog) {
        tw::platform::ui::WindowSystem::Get().SetActiveWindow(gDialog->Hwnd());
        return;
    }
    auto* d = new TBCustomizeDlg();
    d->Init();
}

void TBCustomizeDlg::SetHint(ConstStringPtr text) {
    if (gDialog && gDialog->CustomizeForm()) gDialog->CustomizeForm()->SetHint(text);
}

TBCustomizeForm* TBCustomizeDlg::CustomizeForm() const { return static_cast<TBCustomizeForm*>(theForm_); }

// The mode and gDialog are set before the form is built, so that code running meanwhile already
// sees them. After a failed IFormDialog this object is gone, and no member may be touched on that
// path.
Result TBCustomizeDlg::Init() {
    SetCustomizeMode(true);
    gDialog = this;
    SetForm(new TBCustomizeForm());
    const Result rc = IFormDialog(kFormId);  // on failure the dialog has disposed of itself
    if (rc != 0) return rc;
    CustomizeForm()->Init();
    return 0;
}

void TBCustomizeDlg::Abandon() {
    SetCustomizeMode(false);
    if (gDialog == this) gDialog = nullptr;
}

TBCustomizeDlg::~TBCustomizeDlg() {
    SetCustomizeMode(false);
    // The compare keeps this destructor from clearing the pointer of another dialog.
    if (gDialog == this) gDialog = nullptr;
}

int TBCustomizeDlg::DoCommand(std::int32_t command) {
    switch (command) {
        // Taken without effect: 650 would close the toolbar that is being customised.
        case 650: return 1;
        case 4: Close(); return 1;
        default: return CFormDialog::DoCommand(command);
    }
}

void TBCustomizeDlg::UpdateMenus() {
    CFormDialog::UpdateMenus();
    if (framework::gMenuBar) {
        framework::gMenuBar->EnableCommand(650);
        framework::gMenuBar->EnableCommand(651);
    }
}

void TBCustomizeDlg::Close() {
    // 0 stands for all open toolbars.
    if (ToolBarApp* app = TheToolBarApp()) app->SaveToolBars(0);
    SetCustomizeMode(false);
    CFormDialog::Close();
}

}  // namespace tw::toolbar
