// INI-style text read and edited in place: sections "[name]", lines of
// "keyword = value", comments ("#" to the end of the line, "/* ... */"), a
// backslash at the end of a line joining the next. Changes are made in the
// text itself, so comments, order and layout are kept, and the text is
// written back whole.
//
// A value is a number ("-", digits and points: "10.0.0.1" reads back
// whole), quoted data (escapes \b \f \n \r \t \xHH, a backslash before any
// other character gives that character), a bare word, or a bracketed text.
// The "=" must stand apart from the keyword: punctuation continues a
// keyword. Section and keyword names compare without regard to case; the
// first section of a name and the last keyword of a name in it win.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tw/Types.h"

namespace tw::foundation {

class CFile;

// Tokens of the text, as the lexer numbers them.
enum IniToken : int {
    kIniEnd = 0,
    kIniNumber = 1,
    kIniQuoted = 2,
    kIniSection = 3,
    kIniKeyword = 4,
    kIniLineBreak = 10,
};

class CIniFile {
public:
    CIniFile();
    // Frees the text the object read itself (Open); an attached handle stays the caller's.
    ~CIniFile();
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;

    // Attaches a text handle (the caller keeps it); 0, or 4105 for a null handle.
    Result SetTextHandle(LBHandle text);
    // Reads the whole file (the file object, else the host path) into a new handle; 0, 4105
    // when neither is given, 4108 when no file object can be made, or the file's code.
    Result Open(const char* path, CFile* file);
    // Writes the text back whole (to path, else to the file it was opened from) and disposes
    // of the handle; 0, or 4104 when writing fails (the text is then kept).
    Result WriteBack(const char* path);

    // The text handle (0 when none).
    LBHandle TextHandle() const { return text_; }
    // Line breaks met by the lexer so far.
    int LineCount() const { return lines_; }
    // With keyword text on, the text's unnamed part is read as a settings document is
    // (ScanKeywordPairs of KeyWords.h: the whole text, several pairs to a line, ";", "#" and "/"
    // comments), and strings are written in plain quotes, without escapes, as that reads them.
    void SetKeywordText(bool on) { keywordText_ = on; }
    bool KeywordText() const { return keywordText_; }

    // ---- used by the functions below ----
    struct Found {
        bool section = false;
        bool keyword = false;
        std::size_t sectionBody = 0;   // where the section's lines begin
        std::size_t lastLineEnd = 0;   // end of the section's last keyword line (or of its header)
        std::size_t keywordStart = 0;
        std::size_t valueStart = 0;
        std::size_t valueLength = 0;
        std::string value;
    };
    // Looks section/keyword up (a keyword without a value gets ' = ""' in the text); 0 or a memory error.
    Result Find(const char* section, const char* keyword, Found* found);
    // The keyword text's lookup (SetKeywordText).
    Result FindPair(const std::string& text, const char* keyword, Found* found);
    // Replaces count bytes at offset by text; 0 or a memory error (text unchanged).
    Result Replace(std::size_t offset, std::size_t count, const std::string& text);
    // Gives the found keyword, which has no value, an empty quoted one; 0 or a memory error.
    Result GiveEmptyValue(Found* found);
    // The whole text.
    std::string Text() const;

private:
    LBHandle text_ = 0;
    bool ownsText_ = false;
    CFile* file_ = nullptr;
    bool ownsFile_ = false;
    std::string lastSection_;
    std::size_t lastSectionBody_ = 0;
    bool haveLastSection_ = false;
    int lines_ = 0;
    bool keywordText_ = false;
};

// A section name of null or "" is the text's unnamed part (the lines before the first section).
// 0 and the value in dest (at most size - 1 characters); 1 when the section is missing, 2 when
// the keyword is missing in it (dest emptied).
int GetIniKWValue(CIniFile* ini, const char* section, const char* keyword, char* dest, std::size_t size);
// The value as an int, or def when missing.
int GetIniKWInt(CIniFile* ini, const char* section, const char* keyword, int def);
// The value as a decimal long, or def when missing.
long GetIniKWLong(CIniFile* ini, const char* section, const char* keyword, long def);
// The value, or def, copied into dest (at most size - 1 characters); returns the length copied.
int GetIniKWStr(CIniFile* ini, const char* section, const char* keyword, const char* def, char* dest,
                std::size_t size);
// Sets the value text as it is to stand in the file: replaced in place, added to the section's
// end, or in a new section at the end of the text; 0, 4125 (text unchanged) when the section,
// keyword or value holds CR, LF or NUL, or a memory error.
Result SetIniKWValue(CIniFile* ini, const char* section, const char* keyword, const char* value);
Result SetIniKWInt(CIniFile* ini, const char* section, const char* keyword, int value);
Result SetIniKWLong(CIniFile* ini, const char* section, const char* keyword, long value);
// The string in double quotes, backslashes, quotes and control characters escaped, so that
// it reads back as it was. In keyword text, in double quotes (single quotes when it holds a
// double one) without escapes; 4125 (text unchanged) when it holds both kinds of quote.
Result SetIniKWStr(CIniFile* ini, const char* section, const char* keyword, const char* value);
// The same for a Pascal string; 4125 (text unchanged) when it holds a NUL.
Result SetIniKWPStr(CIniFile* ini, const char* section, const char* keyword, ConstStringPtr value);
// Replaces the file's contents with the bytes as one step: a disk file gets them through a new file beside
// it that then takes its place whole, so that a failed write leaves the old contents; any other file is
// written over. 0, or the failing step's code (4125 for a negative length or missing bytes).
Result ReplaceFileText(CFile* file, const void* data, std::int32_t length);
// Removes the keyword's line (up to and with its line break); 0, also when it is missing.
Result DeleteIniKW(CIniFile* ini, const char* section, const char* keyword);

}  // namespace tw::foundation
