// Data other programs put on the clipboard, under each target we read, and our own
// bitmaps offered outward: nothing crashes, file lists come back well formed, text ends
// with its one zero.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tw/platform/ui/ClipboardConvert.h"
#include "tw/platform/ui/UiTypes.h"

using namespace tw::platform::ui;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    if (auto text = ImportClipboardData(CF_TEXT, "UTF8_STRING", bytes)) {
        if (text->empty() || text->back() != 0 || std::count(text->begin(), text->end(), 0) != 1) std::abort();
    }
    ImportClipboardData(CF_TEXT, "STRING", bytes);
    if (auto list = ImportClipboardData(CF_HDROP, "text/uri-list", bytes)) {
        if (list->size() < 2 || (*list)[list->size() - 1] != 0 || (*list)[list->size() - 2] != 0) std::abort();
    }
    ImportClipboardData(CF_DIB, "image/png", bytes);
    ExportClipboardData(CF_DIB, "", bytes);
    ExportClipboardData(CF_HDROP, "", bytes);
    return 0;
}
