// Moves text scraps to and from the system clipboard. Styled and RTF text
// always travel with a plain-text companion; pasting takes the best kind the
// clipboard offers, through a scrap of that kind when the caller's differs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "tw/Types.h"
#include "tw/foundation/Handles.h"
#include "tw/framework/CScrap.h"
#include "tw/platform/ui/UiTypes.h"

namespace tw::framework {

class CClipboard {
public:
    // Registers "Rich Text Format" for the owner window.
    explicit CClipboard(platform::ui::HWND owner);
    ~CClipboard();
    CClipboard(const CClipboard&) = delete;
    CClipboard& operator=(const CClipboard&) = delete;

    // The clipboard format of a data type (0 none) and back (kParcelNone for none).
    std::uint32_t TypeToFormat(std::uint32_t type) const;
    std::uint32_t FormatToType(std::uint32_t format) const;
    // kParcelRTF when RTF is offered, else kParcelText for text, else kParcelNone.
    std::uint32_t GetScrapKind();
    bool HasType(std::uint32_t type);
    // Puts the scrap in its own kind and, unless plain, as plain text too. 0, or the failure
    // (the clipboard could not be opened, or the scrap could not be written).
    Result PutScrap(CScrap* scrap);
    // 1 when the scrap received the clipboard's data, else 0.
    int GetScrap(CScrap* scrap);
    std::uint32_t RtfFormat() const { return rtfFormat_; }

    // The scrap made for a kind the caller's scrap does not hold (set by the text editor).
    using ScrapFactory = std::function<CScrap*(std::uint32_t kind)>;
    static void SetScrapFactory(ScrapFactory factory);
    // The live clipboard objects.
    static int LiveCount();

private:
    std::uint32_t rtfFormat_ = 0;
    platform::ui::HWND owner_ = 0;
};

// A copy of a handle's data as a block; nothing when the handle is null.
std::optional<std::vector<std::uint8_t>> HandleToGlobal(LBHandle handle);
// A new handle with a block's bytes up to its first zero (or its end); 0 for nothing.
LBHandle GlobalToHandle(const std::optional<std::vector<std::uint8_t>>& block);

// Failures of the clipboard.
inline constexpr Result kClipboardBusy = 6007;
inline constexpr Result kClipboardExportFailed = 6008;

}  // namespace tw::framework
