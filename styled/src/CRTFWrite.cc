/*
 * Builds an RTF document from styled runs appended one after another. AppendRun writes the
 * settings that differ from the run before and then the escaped text into a growing handle, while
 * the fonts and colours it meets are gathered on the side. FinishString puts the header tables,
 * complete only once the runs are in, ahead of that body; Finish hands out the same document as a
 * handle.
 */
#include "tw/styled/CRTFWrite.h"

#include <cstdio>
#include <cstring>

#include "HandleBytes.h"
#include "tw/foundation/Handles.h"

namespace tw::styled {

namespace fd = tw::foundation;

namespace {

constexpr std::uint32_t kBodyStep = 4096;

std::uint32_t ColourOf(const StyleRec& s) { return s.r | (s.g << 8) | (s.b << 16); }

void AppendHex(std::string& out, unsigned char c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\'%02x", c);
    out += buf;
}

// A font name as RTF text: braces, backslashes, semicolons and bytes of 128 and above escaped.
std::string EscapeName(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c == '\\' || c == '{' || c == '}' || c == ';' || c >= 128 || c < 32) AppendHex(out, c);
        else out += char(c);
    }
    return out;
}

}  // namespace

CRTFWrite::CRTFWrite(const FontList& fonts) : fonts_(fonts) {
    body_ = fd::NewHandle(kBodyStep);
    capacity_ = body_ ? kBodyStep : 0;
    // Black takes the first place, so ColourIndex gives it 1.
    colours_.push_back(0);
    if (!body_) status_ = kErrRtfMemory;
}

CRTFWrite::~CRTFWrite() {
    if (body_) fd::DisposeHandle(&body_);
}

// Keeps 100 bytes free past the new end: with 3990 of 4096 used, 10 more would need 4100, and the
// handle grows to 8192. capacity_ is raised only after the resize worked.
Result CRTFWrite::Append(const char* p, std::size_t n) {
    if (status_) return status_;
    if (used_ + n + 100 > capacity_) {
        std::uint32_t want = capacity_ + kBodyStep;
        while (used_ + n + 100 > want) want += kBodyStep;
        if (fd::SetHandleSize(body_, want)) return kErrRtfMemory;
        capacity_ = want;
    }
    char* b = static_cast<char*>(HandleAddress(body_));
    if (!b) return kErrRtfMemory;
    std::memcpy(b + used_, p, n);
    used_ += std::uint32_t(n);
    return 0;
}

// The result is one more than the position, because the table FinishString writes opens with an
// empty entry that takes index 0.
std::int32_t CRTFWrite::ColourIndex(std::uint32_t rgb) {
    for (std::size_t i = 0; i < colours_.size(); ++i)
        if (colours_[i] == rgb) return std::int32_t(i + 1);
    colours_.push_back(rgb);
    return std::int32_t(colours_.size());
}

Result CRTFWrite::AppendRun(const char* text, std::int32_t length, const StyleRec& style) {
    if (status_) return status_;
    std::string out;
    char buf[32];
    if (style.Font != lastFont_) {
        std::string name;
        // A font the list cannot name gets no word, as nothing in the font table would define it.
        if (fonts_.NameOf(style.Font, name)) {
            documentFonts_.emplace(style.Font, name);
            std::snprintf(buf, sizeof buf, "\\f%d ", style.Font);
            out += buf;
        }
    }
    if (ColourOf(style) != lastColour_) {
        std::snprintf(buf, sizeof buf, "\\cf%d ", ColourIndex(ColourOf(style)));
        out += buf;
    }
    if (style.Size != lastSize_) {
        // RTF counts font sizes in half points, so size 12 is written as 24.
        std::snprintf(buf, sizeof buf, "\\fs%d ", style.Size * 2);
        out += buf;
    }
    // Only bits that flipped count: going from bold to bold italic writes \i, and from there back
    // to plain writes \b0\i0.
    std::uint16_t changed = std::uint16_t((style.Face ^ lastFace_) & 0xFF);
    if (changed) {
        static const std::pair<std::uint16_t, const char*> kFaces[] = {
            {kFaceOutline, "\\outl"}, {kFaceUnderline, "\\ul"}, {kFaceBold, "\\b"}, {kFaceItalic, "\\i"},
            {kFaceQuoted, "\\twqt"}};
        for (const auto& [bit, word] : kFaces)
            if (changed & bit) {
                out += word;
                if (!(style.Face & bit)) out += '0';
            }
        out += ' ';
    }
    for (std::int32_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += char(c);
        } else if (c == '\t') {
            // The space ends the control word; without it, letters that follow would be read as
            // part of its name.
            out += "\\tab ";
        } else if (c == '\r') {
            out += "\\par ";
        } else if (c == '\n' || c >= 128) {
            AppendHex(out, c);
        } else {
            out += char(c);
        }
    }
    if (Result rc = Append(out)) return rc;
    // Updated only once the text is in, so after a failed Append the next run is still compared
    // with the settings the body really ends in.
    lastFont_ = style.Font;
    lastFace_ = style.Face;
    lastSize_ = style.Size;
    lastColour_ = ColourOf(style);
    return 0;
}

std::string CRTFWrite::FinishString() const {
    if (status_) return {};
    std::string doc = "{\\rtf1\\ansi\\deff1{\\fonttbl";
    char buf[80];
    if (documentFonts_.empty()) {
        doc += "{\\f1\\froman\\fcharset0\\fprq2 Times New Roman;}}";
    } else {
        for (const auto& [n, name] : documentFonts_) {
            std::snprintf(buf, sizeof buf, "{\\f%2.2d\\fnil\\fcharset0\\fprq2 ", n);
            doc += buf + EscapeName(name) + ";}";
        }
        doc += "}";
    }
    doc += "{\\colortbl;";
    for (std::uint32_t c : colours_) {
        std::snprintf(buf, sizeof buf, "\\red%3.3d\\green%3.3d\\blue%3.3d;", c & 0xFF, (c >> 8) & 0xFF,
                      (c >> 16) & 0xFF);
        doc += buf;
    }
    doc += "}";
    doc += "{\\stylesheet{\\f1\\fs20\\snext0 Normal;}}";
    const char* b = static_cast<const char*>(HandleAddress(body_));
    if (!b) return {};
    doc.append(b, used_);
    doc += "}";
    return doc;
}

LBHandle CRTFWrite::Finish() const {
    std::string doc = FinishString();
    if (doc.empty()) return 0;
    LBHandle h = 0;
    // The closing zero byte is copied too. The handle is the caller's to dispose of, as nothing
    // here keeps it.
    if (fd::PtrToHand(doc.c_str(), &h, std::uint32_t(doc.size() + 1))) return 0;
    return h;
}

}  // namespace tw::styled
