// The text file: a disk file that reads and writes lines, with a chosen
// line end (CR LF at construction) and an optional read limit.
#pragma once

#include <cstdint>

#include "tw/foundation/CDiskFile.h"

namespace tw::foundation {

class CTextFile : public CDiskFile {
public:
    CTextFile();
    ~CTextFile() override;

    // 2.
    int GetKind() override;
    // Reads one line of at most *length bytes into buffer (room for *length + 1); *length gets
    // the line's length without its end. The position moves past the line and its end. 4107
    // (possibly with a last line) at the end of the file or the read limit; 4125 for a null
    // buffer or length, or a length outside 0-65535.
    Result ReadLine(char* buffer, std::int32_t* length) override;
    // Writes *length bytes and the line end; *length grows by the line end's length. 4125
    // without a length.
    Result WriteLine(const char* buffer, std::int32_t* length) override;
    // Reading stops at byte position limit; -1 for none; other negative values give 4118.
    Result SetReadLimit(std::int32_t limit) override;
    // The line end written after each line: up to 2 characters, else 4118.
    Result SetLineEnd(const char* lineEnd) override;
    // How many of the count bytes make up the first line: the bytes up to the first CR or LF,
    // and that end (CR, LF, CR LF or LF CR), whose bytes become 0.
    virtual std::int32_t SplitLine(char* buffer, std::int32_t count);

protected:
    char lineEnd_[3] = {'\r', '\n', 0};
    std::int32_t readLimit_ = -1;
};

// A new text file, or null when memory is short.
CTextFile* NewTextFile();

}  // namespace tw::foundation
