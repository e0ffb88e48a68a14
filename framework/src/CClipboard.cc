/*
 * Carries the content of a CScrap to and from the system clipboard. PutScrap exports into a handle
 * and places the bytes under the matching format, with plain text beside it. GetScrap picks a kind
 * that the clipboard offers and imports it, going through a temporary scrap from the factory when
 * the kinds differ. Both rely on TypeToFormat, where 0 means that a type has no clipboard format.
 */
#include "tw/framework/CClipboard.h"

#include <algorithm>
#include <cstring>

#include "tw/framework/CParcel.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {

namespace ui = tw::platform::ui;

namespace {
int gLive = 0;
CClipboard::ScrapFactory& Factory() {
    // Built on first use, so a factory can be set even during static initialisation. It is empty
    // until then, and GetScrap tests for that.
    static CClipboard::ScrapFactory f;
    return f;
}
ui::WindowSystem& Ws() { return ui::WindowSystem::Get(); }
}  // namespace

void CClipboard::SetScrapFactory(ScrapFactory factory) { Factory() = std::move(factory); }
int CClipboard::LiveCount() { return gLive; }

CClipboard::CClipboard(ui::HWND owner) : owner_(owner) {
    ++gLive;
    rtfFormat_ = Ws().RegisterClipboardFormat("Rich Text Format");
}

CClipboard::~CClipboard() { --gLive; }

std::uint32_t CClipboard::TypeToFormat(std::uint32_t type) const {
    switch (type) {
        case kParcelText:
        case kParcelSystemText: return ui::CF_TEXT;
        case kParcelBitmap: return ui::CF_DIB;
        case kParcelRTF: return rtfFormat_;
        default: return 0;
    }
}

std::uint32_t CClipboard::FormatToType(std::uint32_t format) const {
    if (format == ui::CF_TEXT) return kParcelSystemText;
    if (format == ui::CF_DIB || format == ui::CF_BITMAP) return kParcelBitmap;
    // The test for a nonzero format keeps an rtfFormat_ of 0 from matching a format of 0.
    if (format == rtfFormat_ && format) return kParcelRTF;
    return kParcelNone;
}

std::uint32_t CClipboard::GetScrapKind() {
    // RTF is asked for first because PutScrap places text beside it, and the text alone would lose
    // the styling. A bitmap is not reported here.
    if (Ws().IsClipboardFormatAvailable(rtfFormat_)) return kParcelRTF;
    if (Ws().IsClipboardFormatAvailable(ui::CF_TEXT)) return kParcelText;
    return kParcelNone;
}

bool CClipboard::HasType(std::uint32_t type) {
    std::uint32_t f = TypeToFormat(type);
    return f != 0 && Ws().IsClipboardFormatAvailable(f);
}

std::optional<std::vector<std::uint8_t>> HandleToGlobal(LBHandle handle) {
    if (!handle) return std::nullopt;
    std::vector<std::uint8_t> out(foundation::GetHandleSize(handle));
    std::uint32_t cap = std::uint32_t(out.size());
    if (foundation::GetHandleData(handle, out.data(), &cap) != 0) return std::nullopt;
    out.resize(cap);
    return out;
}

// The caller owns the returned handle and must dispose of it. No block or a failed copy gives 0.
LBHandle GlobalToHandle(const std::optional<std::vector<std::uint8_t>>& block) {
    if (!block) return 0;
    auto end = std::find(block->begin(), block->end(), std::uint8_t(0));
    LBHandle h = 0;
    if (foundation::PtrToHand(block->data(), &h, std::uint32_t(end - block->begin())) != 0) return 0;
    return h;
}

Result CClipboard::PutScrap(CScrap* scrap) {
    if (!scrap) return kClipboardExportFailed;
    // Allocated before the clipboard is opened and emptied, so a failure here leaves the old
    // content in place.
    LBHandle h = foundation::NewHandle(0);
    if (!h) return kClipboardExportFailed;
    auto& ws = Ws();
    if (!ws.OpenClipboard(owner_)) {
        foundation::DisposeHandle(&h);
        return kClipboardBusy;
    }
    ws.EmptyClipboard();
    Result result = 0;
    std::uint32_t type = scrap->GetKind();
    std::uint32_t format = TypeToFormat(type);
    if (scrap->Export(h, type) == 0) {
        if (format)
            if (auto block = HandleToGlobal(h)) ws.SetClipboardData(format, std::move(*block));
    } else if (format) {
        // A kind without a clipboard format may fail here without failing the call, since the text
        // below can still stand for it.
        result = kClipboardExportFailed;
    }
    if (type != kParcelText) {
        // plain text always goes along
        if (scrap->Export(h, kParcelSystemText) == 0) {
            if (auto block = HandleToGlobal(h)) ws.SetClipboardData(ui::CF_TEXT, std::move(*block));
        } else {
            // The call then reports failure even though the scrap's own format may already be on
            // the clipboard.
            result = kClipboardExportFailed;
        }
    }
    ws.CloseClipboard();
    foundation::DisposeHandle(&h);
    return result;
}

int CClipboard::GetScrap(CScrap* scrap) {
    if (!scrap) return 0;
    std::uint32_t type = scrap->GetKind();
    if (!HasType(type)) type = GetScrapKind();
    if (type == kParcelNone) return 0;
    CScrap* work = scrap;
    CScrap* temp = nullptr;
    if (type != scrap->GetKind()) {
        // The temporary scrap belongs to this function. It takes the import, and the caller's
        // scrap is changed through CopyFrom only once that has worked.
        if (!Factory() || !(temp = Factory()(type))) return 0;
        work = temp;
    }
    auto& ws = Ws();
    LBHandle h = GlobalToHandle(ws.GetClipboardData(TypeToFormat(type)));
    bool ok = h && work->Import(h, type) == 0;
    // Reached only with the scrap's own kind, as GetScrapKind yields just RTF or text. A bitmap
    // that fails to import, for instance, is tried again as text.
    if (!ok && type != kParcelRTF && type != kParcelText) {
        if (h) foundation::DisposeHandle(&h);
        h = GlobalToHandle(ws.GetClipboardData(ui::CF_TEXT));
        ok = h && work->Import(h, kParcelText) == 0;
    }
    if (h) foundation::DisposeHandle(&h);
    if (ok && temp) scrap->CopyFrom(temp);
    delete temp;
    return ok ? 1 : 0;
}

}  // namespace tw::framework
