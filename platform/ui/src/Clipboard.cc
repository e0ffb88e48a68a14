// The clipboard: data by format, registered format names, and the targets
// other programs see on a display. Text goes out as UTF8_STRING and STRING,
// "Rich Text Format" as text/rtf, bitmaps as image/png, file lists as
// text/uri-list, registered formats under their own names; what another
// program offers comes back the same ways.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "WsImpl.h"
#include "tw/platform/NameCodec.h"
#include "tw/platform/gfx/Dib.h"
#include "tw/platform/gfx/Png.h"
#include "tw/platform/ui/ClipboardConvert.h"
#include "tw/platform/ui/Display.h"

namespace tw::platform::ui {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The cast to unsigned char is needed because tolower is undefined for negative values, and a
// Windows-1252 letter above 0x7F is negative where char is signed.
std::string LowerCase(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A buffer without a zero is taken whole, so the result never reads past the data.
std::string UpToZero(const Bytes& b) {
    auto end = std::find(b.begin(), b.end(), std::uint8_t(0));
    return std::string(b.begin(), end);
}

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// UTF-8 text from another program in Windows-1252; what it cannot hold becomes "?".
std::string FromUtf8(const std::string& utf8) {
    std::string out;
    // The whole string is tried first; the loop below runs only when that conversion fails.
    if (NameFromUtf8(utf8, out)) return out;
    // Character by character: what Windows-1252 cannot hold becomes "?".
    out.clear();
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto c = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 14, so three;
        // 0xF0 >> 3 is 30, so four. A stray byte such as 0x80 counts as one, so the loop always
        // advances.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        std::string one;
        // The length test comes first so that a sequence cut off at the end is not converted. It
        // yields a single "?", and i then passes the end and stops the loop.
        if (i + len <= utf8.size() && NameFromUtf8(utf8.substr(i, len), one)) out += one;
        else out += '?';
        i += len;
    }
    return out;
}

std::string PercentEncode(const std::string& utf8) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : utf8) {
        // The slash stays as it is so that the path keeps its parts; a space becomes %20.
        if (std::isalnum(c) || std::strchr("/-._~", c)) out += char(c);
        else out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

std::string PercentDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must be present and valid, since stoi would throw on anything else. A "%"
        // that starts no such pair, as in "100%", is copied unchanged.
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            // Together with the loop's own increment this steps over the three characters of the
            // escape.
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

// A file list (paths, each ended by a zero, then a zero) as text/uri-list, and back.
std::string FileListToUriList(const Bytes& list) {
    std::string out;
    std::size_t i = 0;
    while (i < list.size() && list[i]) {
        auto end = std::find(list.begin() + std::ptrdiff_t(i), list.end(), std::uint8_t(0));
        std::string path(list.begin() + std::ptrdiff_t(i), end);
        out += "file://" + PercentEncode(NameToUtf8(path)) + "\r\n";
        // When the last path has no zero, end is list.end(), so i becomes size + 1 and the loop
        // ends.
        i = std::size_t(end - list.begin()) + 1;
    }
    return out;
}

// The reverse of FileListToUriList. Lines may end in CR LF or LF alone, and lines that yield no
// path are passed over without failing the rest.
Bytes UriListToFileList(const std::string& uris) {
    Bytes out;
    std::size_t pos = 0;
    while (pos < uris.size()) {
        std::size_t end = uris.find('\n', pos);
        std::string line = uris.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? uris.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#' || line.rfind("file://", 0) != 0) continue;
        std::string path = line.substr(7);
        if (!path.empty() && path[0] != '/') path = path.substr(std::min(path.size(), path.find('/')));  // file://host/...
        std::string host;
        // Escapes are decoded before the character conversion, because one UTF-8 character may be
        // spread over several of them. A path that cannot be converted is left out whole; it gets
        // no "?" as text does, since that would name a different file.
        if (!NameFromUtf8(PercentDecode(path), host) || host.empty()) continue;
        out.insert(out.end(), host.begin(), host.end());
        out.push_back(0);
    }
    // The closing zero is added only after at least one path, so a list without usable files stays
    // empty and ImportClipboardData can report it as no data.
    if (!out.empty()) out.push_back(0);
    return out;
}

namespace {

// What other programs see of one format.
std::vector<std::pair<std::string, Bytes>> TargetsOf(std::uint32_t format, const std::string& name, const Bytes& data) {
    // The names offered here and those ImportTargets asks for must stay in step, or data put out
    // by one instance of this code could not be read by another.
    std::vector<std::pair<std::string, Bytes>> out;
    if (format == CF_TEXT || format == CF_OEMTEXT) {
        std::string text = UpToZero(data);
        Bytes utf8 = ToBytes(NameToUtf8(text));
        out.push_back({"UTF8_STRING", utf8});
        out.push_back({"text/plain;charset=utf-8", utf8});
        out.push_back({"STRING", ToBytes(text)});
        out.push_back({"TEXT", ToBytes(text)});
    } else if (format == CF_DIB || format == CF_BITMAP) {
        // A bitmap that cannot be decoded or encoded adds no target, so image/png is never
        // announced without data behind it.
        if (auto s = gfx::PackedDibToSurface(data)) {
            Bytes png = gfx::EncodePng(*s);
            if (!png.empty()) out.push_back({"image/png", std::move(png)});
        }
    } else if (format == CF_HDROP) {
        out.push_back({"text/uri-list", ToBytes(FileListToUriList(data))});
    } else if (LowerCase(name) == "rich text format") {
        Bytes rtf = ToBytes(UpToZero(data));
        out.push_back({"text/rtf", rtf});
        out.push_back({"application/rtf", rtf});
        // The registered name is offered too, in the spelling it was registered with;
        // ImportTargets tries that name first.
        out.push_back({name, rtf});
    } else if (!name.empty()) {
        out.push_back({name, data});
    }
    return out;
}

}  // namespace

// The order is a preference: GetClipboardData takes the first target that can be read and
// converted. UTF8_STRING therefore comes before STRING, and a format with no name and no rule here
// gives an empty list.
std::vector<std::string> ImportTargets(std::uint32_t format, const std::string& name) {
    if (format == CF_TEXT || format == CF_OEMTEXT) return {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT"};
    if (format == CF_DIB || format == CF_BITMAP) return {"image/png"};
    if (format == CF_HDROP) return {"text/uri-list"};
    if (LowerCase(name) == "rich text format") return {name, "text/rtf", "application/rtf"};
    if (!name.empty()) return {name};
    return {};
}

namespace {
std::vector<std::string> SourcesOf(WindowSystem& ws, std::uint32_t format) {
    return ImportTargets(format, ws.GetClipboardFormatName(format));
}

// What other programs are offered of data in formats: each target once, the first format's.
template <typename Formats>
std::vector<std::pair<std::string, Bytes>> OfferOf(WindowSystem& ws, const Formats& data) {
    // Formats can share targets: CF_TEXT and CF_OEMTEXT both yield UTF8_STRING. The one met first
    // in the iteration order of data wins, and later ones are dropped.
    std::vector<std::pair<std::string, Bytes>> offer;
    for (const auto& [format, bytes] : data)
        for (auto& t : TargetsOf(format, ws.GetClipboardFormatName(format), bytes))
            if (std::none_of(offer.begin(), offer.end(), [&](const auto& x) { return x.first == t.first; }))
                offer.push_back(std::move(t));
    return offer;
}
}  // namespace

// Turns bytes read under target into the form stored for format. An empty optional means the bytes
// were unusable, and GetClipboardData then goes on to the next target.
std::optional<Bytes> ImportClipboardData(std::uint32_t format, const std::string& target, Bytes data) {
    if (format == CF_TEXT || format == CF_OEMTEXT) {
        std::string text(data.begin(), std::find(data.begin(), data.end(), std::uint8_t(0)));
        // STRING and TEXT are taken as Windows-1252 already, matching how TargetsOf writes them;
        // the other text targets hold UTF-8.
        if (target != "STRING" && target != "TEXT") text = FromUtf8(text);
        text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
        Bytes out = ToBytes(text);
        // Stored text ends in exactly one zero, so empty input gives a single zero byte and still
        // counts as data.
        out.push_back(0);
        return out;
    }
    if (format == CF_DIB || format == CF_BITMAP) {
        auto s = gfx::DecodePng(data.data(), data.size());
        if (!s) return std::nullopt;
        return gfx::SurfaceToPackedDib(*s);
    }
    if (format == CF_HDROP) {
        Bytes list = UriListToFileList(std::string(data.begin(), data.end()));
        if (list.empty()) return std::nullopt;
        return list;
    }
    return data;
}

std::vector<std::pair<std::string, Bytes>> ExportClipboardData(std::uint32_t format, const std::string& name,
                                                                const Bytes& data) {
    return TargetsOf(format, name, data);
}

// The number is the index in formatNames plus kFirstRegisteredFormat, so entries must not be
// removed or reordered, or numbers already handed out would change meaning. Names match without
// regard to case and keep their first spelling. Zero means failure.
std::uint32_t WindowSystem::RegisterClipboardFormat(const std::string& name) {
    if (name.empty()) return 0;
    auto& names = d_->formatNames;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (LowerCase(names[i]) == LowerCase(name)) return kFirstRegisteredFormat + std::uint32_t(i);
    // The limit is tested after the search, so names already registered are still found when the
    // table is full.
    if (names.size() >= 0x3FFF) return 0;
    names.push_back(name);
    return kFirstRegisteredFormat + std::uint32_t(names.size() - 1);
}

std::string WindowSystem::GetClipboardFormatName(std::uint32_t format) const {
    // The first test must come before the subtraction, which is unsigned and would wrap for
    // smaller formats.
    if (format < kFirstRegisteredFormat || format - kFirstRegisteredFormat >= d_->formatNames.size()) return {};
    return d_->formatNames[format - kFirstRegisteredFormat];
}

// Opening does not nest: a second call fails until CloseClipboard. The window handle is ignored.
bool WindowSystem::OpenClipboard(HWND) {
    if (d_->clipOpen) return false;
    d_->clipOpen = true;
    d_->clipChanged = false;
    return true;
}

bool WindowSystem::CloseClipboard() {
    if (!d_->clipOpen) return false;
    d_->clipOpen = false;
    // The offer goes out once, at closing, so several SetClipboardData calls reach other programs
    // together. Opening and closing without a change offers nothing and leaves another program's
    // clipboard alone.
    if (d_->clipChanged && display_) {
        display_->OfferClipboard(OfferOf(*this, d_->clip));
    }
    d_->clipChanged = false;
    return true;
}

bool WindowSystem::EmptyClipboard() {
    if (!d_->clipOpen) return false;
    d_->clip.clear();
    d_->clipChanged = true;
    return true;
}

bool WindowSystem::SetClipboardData(std::uint32_t format, std::vector<std::uint8_t> data) {
    // Format 0 is what RegisterClipboardFormat returns on failure, so it is refused here.
    if (!d_->clipOpen || format == 0) return false;
    d_->clip[format] = std::move(data);
    d_->clipChanged = true;
    return true;
}

std::optional<std::vector<std::uint8_t>> WindowSystem::GetClipboardData(std::uint32_t format) {
    // another program may have taken the clipboard since we put ours
    if (display_ && !d_->clip.empty() && !display_->OwnsClipboard()) d_->clip.clear();
    // A clip that is still filled here is our own, and it alone answers: a missing format gives
    // nothing, without asking the display. With no display the clip is the only store.
    if (!display_ || !d_->clip.empty()) {
        auto own = d_->clip.find(format);
        if (own != d_->clip.end()) return own->second;
        return std::nullopt;
    }
    // each target in turn: an owner refuses those it does not have
    for (const auto& target : SourcesOf(*this, format)) {
        if (auto data = display_->ReadClipboard(target))
            if (auto converted = ImportClipboardData(format, target, std::move(*data))) return converted;
    }
    return std::nullopt;
}

// Follows the same ownership rule as GetClipboardData. For another program's clipboard only target
// names are compared, so true does not promise that the data will convert.
bool WindowSystem::IsClipboardFormatAvailable(std::uint32_t format) {
    if (display_ && !d_->clip.empty() && !display_->OwnsClipboard()) d_->clip.clear();
    if (!display_ || !d_->clip.empty()) return d_->clip.count(format) != 0;
    auto names = display_->ClipboardTargets();
    for (const auto& target : SourcesOf(*this, format))
        if (std::find(names.begin(), names.end(), target) != names.end()) return true;
    return false;
}

void WindowSystem::SetClipboardText(const std::string& text) {
    // A caller who already has the clipboard open keeps it open, and the offer then waits for that
    // caller's CloseClipboard.
    bool wasOpen = d_->clipOpen;
    if (!wasOpen) OpenClipboard(0);
    EmptyClipboard();
    Bytes data = ToBytes(text);
    data.push_back(0);
    SetClipboardData(CF_TEXT, std::move(data));
    if (!wasOpen) CloseClipboard();
}

std::string WindowSystem::GetClipboardText() {
    auto data = GetClipboardData(CF_TEXT);
    // Our own clip is searched by exact format, so text stored only as CF_OEMTEXT needs this
    // second try.
    if (!data) data = GetClipboardData(CF_OEMTEXT);
    return data ? UpToZero(*data) : std::string();
}

// ---- drags between programs ----

std::uint32_t WindowSystem::DragOutside(Point at, const std::vector<std::pair<std::uint32_t, Bytes>>& data,
                                        std::uint32_t allowed) {
    // A drag offers its data under the same target names as the clipboard. Without a display the
    // result is 0.
    return display_ ? display_->DragOutside(at, OfferOf(*this, data), allowed) : 0;
}

bool WindowSystem::ForeignTargetAt(Point at) { return display_ && display_->ForeignTargetAt(at); }

std::uint32_t WindowSystem::DropOutside(Point at) { return display_ ? display_->DropOutside(at) : 0; }

void WindowSystem::LeaveOutside() {
    if (display_) display_->LeaveOutside();
}

}  // namespace tw::platform::ui
