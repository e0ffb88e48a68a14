/*
 * Builds a right-click popup out of pieces of an existing menu bar and shows it. Init must come
 * first, because it creates the popup and remembers the bar; the enable calls then append copies
 * of single commands or whole submenus, in call order. Track shows the result and hands back what
 * was picked. The bar is borrowed, while the popup is destroyed with this object.
 */
#include "tw/framework/CRightMouseMenuBar.h"

#include <functional>

#include "tw/foundation/Debug.h"
#include "tw/platform/ui/Menu.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {

using ui::Menu;

namespace {
// Copies recursively, since each item holds its submenu by unique_ptr and the bar must keep its
// own.
std::unique_ptr<Menu> CopyMenu(const Menu& m) {
    auto out = std::make_unique<Menu>(true);
    for (std::size_t i = 0; i < m.Count(); ++i) {
        const Menu::Item& it = m.At(i);
        if (it.flags & ui::MF_OWNERDRAW) foundation::DebugPrintf("OWNERDRAW\n");
        out->Insert(out->Count(), it.flags, it.id, it.text, it.sub ? CopyMenu(*it.sub) : nullptr, it.data);
    }
    return out;
}
}  // namespace

CRightMouseMenuBar::~CRightMouseMenuBar() {
    if (popup_) ui::WindowSystem::Get().DestroyMenu(popup_);
}

int CRightMouseMenuBar::Init(CMenuBar* bar) {
    from_ = bar;
    popup_ = ui::WindowSystem::Get().CreatePopupMenu();
    return popup_ ? 0 : 6001;
}

// Returns 0 only when there is no popup; an unknown, untitled or already present command gives 1
// and adds nothing.
int CRightMouseMenuBar::EnableCommand(std::uint32_t command) {
    if (!popup_) return 0;
    if (command == 0) {
        popup_->Insert(popup_->Count(), ui::MF_SEPARATOR, 0, "");
        return 1;
    }
    if (popup_->FindCommand(command, nullptr)) return 1;
    ui::Menu::Item* it = (from_ && from_->Menu()) ? from_->Menu()->Lookup(command, 0) : nullptr;
    if (!it || it->text.empty()) return 1;
    // Greyed and disabled bits are dropped, so a command the bar shows greyed can still be picked
    // here; the other flags carry over.
    popup_->Insert(popup_->Count(), it->flags & ~std::uint32_t(ui::MF_GRAYED | ui::MF_DISABLED), command, it->text);
    return 1;
}

void CRightMouseMenuBar::EnableCommandMenu(std::uint32_t command) {
    foundation::DebugPrintf("EnablePeers Cmd:%ld\n", long(command));
    if (!popup_ || !from_ || !from_->Menu()) return;
    ui::Menu* holder = from_->Menu()->FindCommand(command, nullptr);
    if (!holder || popup_->FindCommand(command, nullptr)) return;
    // The holder's title is the text of the item that owns it.
    std::function<const ui::Menu::Item*(ui::Menu&)> owner = [&](ui::Menu& m) -> const ui::Menu::Item* {
        for (std::size_t i = 0; i < m.Count(); ++i) {
            const ui::Menu::Item& it = m.At(i);
            if (it.sub.get() == holder) return &it;
            if (it.sub)
                if (const ui::Menu::Item* f = owner(*it.sub)) return f;
        }
        return nullptr;
    };
    const ui::Menu::Item* title = owner(*from_->Menu());
    // When the command sits directly in the bar's top menu no item owns the holder, and the title
    // stays empty.
    popup_->Insert(popup_->Count(), ui::MF_POPUP, 0, title ? title->text : "", CopyMenu(*holder));
}

int CRightMouseMenuBar::Track(std::int32_t x, std::int32_t y, ui::HWND owner) {
    if (!popup_ || popup_->Count() == 0) return 0;
    return ui::WindowSystem::Get().TrackPopupMenu(popup_, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON, {x, y}, owner);
}

}  // namespace tw::framework
