// Gathers styled runs into an RTF body and wraps it in a complete document
// with a font table, a colour table and a one-entry style sheet. Output is
// 7-bit clean: line feeds and bytes of 128 and above are written as \'hh.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/styled/FontList.h"
#include "tw/styled/StyleRec.h"

namespace tw::styled {

// The writer could not get memory.
inline constexpr Result kErrRtfMemory = 4800;

class CRTFWrite {
public:
    explicit CRTFWrite(const FontList& fonts = SystemFontList());
    ~CRTFWrite();
    CRTFWrite(const CRTFWrite&) = delete;
    CRTFWrite& operator=(const CRTFWrite&) = delete;

    // 0, or kErrRtfMemory when the body could not be allocated at construction.
    Result Status() const { return status_; }
    // Appends text in style; 0, the construction status, or kErrRtfMemory when the body cannot grow.
    Result AppendRun(const char* text, std::int32_t length, const StyleRec& style);
    // A new handle holding the whole document and a closing zero byte; 0 when memory runs out.
    LBHandle Finish() const;
    // The whole document without the closing zero; empty when memory runs out.
    std::string FinishString() const;

private:
    Result Append(const char* p, std::size_t n);
    Result Append(const std::string& s) { return Append(s.data(), s.size()); }
    std::int32_t ColourIndex(std::uint32_t rgb);

    const FontList& fonts_;
    Result status_ = 0;
    LBHandle body_ = 0;
    std::uint32_t used_ = 0;
    std::uint32_t capacity_ = 0;
    std::vector<std::uint32_t> colours_;  // red, green, blue in the low three bytes
    std::map<std::int32_t, std::string> documentFonts_;
    std::int16_t lastFont_ = 255;
    std::uint16_t lastFace_ = 0;
    std::int16_t lastSize_ = -1;
    std::uint32_t lastColour_ = 0;
};

}  // namespace tw::styled
