/*
 * Ties parcel types to clipboard formats and describes parcel items for file transfer. A private
 * type travels as a registered format whose name is a fixed prefix and the type in decimal, so the
 * number can be read back from the name alone. The window system holds the registrations; the only
 * state kept here is one shared set of standard format numbers. The descriptor builder asks the
 * parcel for each item's file record and lays the entries out in a flat byte block.
 */
#include "tw/framework/TransferFormats.h"

#include <unistd.h>

#include <cstring>

#include "tw/framework/CParcel.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {

namespace ui = tw::platform::ui;

namespace {
constexpr const char* kPrivatePrefix = "Tarnwick Data Format:";
}

const TransferFormats& RegisterTransferFormats() {
    // Callers all get a reference to this one object, which each call fills again.
    static TransferFormats f;
    auto& ws = ui::WindowSystem::Get();
    // the window system forgets names when it is reset: ask each time, the numbers stay
    f.rtf = ws.RegisterClipboardFormat("Rich Text Format");
    f.fileContents = ws.RegisterClipboardFormat("FileContents");
    f.fileGroup = ws.RegisterClipboardFormat("FileGroupDescriptor");
    f.parcelDescriptor = ws.RegisterClipboardFormat("Tarnwick Parcel Descriptor");
    return f;
}

std::uint32_t RegisterPrivateFormat(std::uint32_t type) {
    return ui::WindowSystem::Get().RegisterClipboardFormat(kPrivatePrefix + std::to_string(type));
}

// Undoes RegisterPrivateFormat: the prefix followed by "42" gives 42. A name without the prefix,
// without digits or with any other character after it gives kParcelNone.
std::uint32_t PrivateNameToType(const std::string& name) {
    std::size_t n = std::strlen(kPrivatePrefix);
    if (name.size() > 99 || name.compare(0, n, kPrivatePrefix) != 0) return kParcelNone;
    std::string digits = name.substr(n);
    // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum, so the range test
    // after the loop is reliable.
    if (digits.empty() || digits.size() > 10) return kParcelNone;
    std::uint64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return kParcelNone;
        v = v * 10 + std::uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFu) return kParcelNone;
    return std::uint32_t(v);
}

std::uint32_t PrivateFormatToType(std::uint32_t format) {
    return PrivateNameToType(ui::WindowSystem::Get().GetClipboardFormatName(format));
}

std::string FormatName(std::uint32_t format) {
    static const char* standard[] = {"\"Wildcard Advise\"", "CF_TEXT", "CF_BITMAP", "CF_METAFILEPICT", "CF_SYLK",
                                     "CF_DIF", "CF_TIFF", "CF_OEMTEXT", "CF_DIB", "CF_PALETTE", "CF_PENDATA",
                                     "CF_RIFF", "CF_WAVE", "CF_UNICODETEXT", "CF_ENHMETAFILE", "CF_HDROP"};
    // The table is indexed by format number and has exactly 16 entries, so this bound must change
    // with it.
    if (format < 16) return standard[format];
    std::string name = ui::WindowSystem::Get().GetClipboardFormatName(format);
    if (!name.empty()) return name;
    char buf[16];
    // The width of 8 includes the prefix: 0xC001 comes out as 0X00C001.
    std::snprintf(buf, sizeof buf, "%#08lX", static_cast<unsigned long>(format));
    return buf;
}

std::uint32_t ProgramInstance() { return std::uint32_t(getpid()); }

// The block starts with a 4-byte count, and item i has its entry at 4 + i * kFileDescriptorSize. A
// parcel without items gives an empty vector, not a block with a zero count.
std::vector<std::uint8_t> BuildFileGroupDescriptor(CParcel& parcel) {
    std::int32_t count = parcel.GetCount();
    if (count < 1) return {};
    std::vector<std::uint8_t> out(4 + std::size_t(count) * kFileDescriptorSize, 0);
    // One handle serves all the items, each GetData call filling it anew, and is disposed of after
    // the loop.
    LBHandle h = foundation::NewHandle(0);
    std::uint32_t filled = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        FileInfoRecord rec;
        std::uint32_t cap = sizeof rec;
        if (!h || parcel.GetData(i, h, kParcelFileInfo) != 0 || foundation::GetHandleSize(h) < sizeof rec ||
            foundation::GetHandleData(h, &rec, &cap) != 0)
            continue;  // left zero in place
        std::uint8_t* e = &out[4 + std::size_t(i) * kFileDescriptorSize];
        std::uint32_t flags = 2, size = 32, point = 16;
        std::memcpy(e, &flags, 4);
        std::memcpy(e + 20, &size, 4);  // sizel
        std::memcpy(e + 24, &size, 4);
        std::memcpy(e + 28, &point, 4);  // pointl
        std::memcpy(e + 32, &point, 4);
        std::string name = FileInfoName(rec);
        // The vector was zeroed at the start, so stopping at 259 bytes leaves a zero after the
        // longest name.
        std::memcpy(e + 72, name.data(), std::min<std::size_t>(name.size(), 259));
        ++filled;
    }
    if (h) foundation::DisposeHandle(&h);
    std::memcpy(out.data(), &filled, 4);
    return out;
}

}  // namespace tw::framework
