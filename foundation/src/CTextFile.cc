/*
 * Reads and writes text a line at a time. ReadLine takes a block through the read-ahead, cuts it
 * at the first line end with SplitLine and sets the position to the byte after that line end. The
 * read limit and the line end are kept in the object and steer later calls.
 */
#include "tw/foundation/CTextFile.h"

#include <cstring>
#include <new>

namespace tw::foundation {

CTextFile::CTextFile() = default;
CTextFile::~CTextFile() = default;

CTextFile* NewTextFile() { return new (std::nothrow) CTextFile(); }

int CTextFile::GetKind() { return kFileKindText; }

std::int32_t CTextFile::SplitLine(char* buffer, std::int32_t count) {
    std::int32_t i = 0;
    while (i < count && buffer[i] != '\r' && buffer[i] != '\n') ++i;
    if (i == count) return count;
    char first = buffer[i];
    buffer[i++] = 0;
    // A second byte joins the line end only if it differs from the first: "a\r\nb" returns 3,
    // while "a\n\nb" returns 2 and keeps the blank line.
    if (i < count && (buffer[i] == '\r' || buffer[i] == '\n') && buffer[i] != first) buffer[i++] = 0;
    return i;
}

Result CTextFile::ReadLine(char* buffer, std::int32_t* length) {
    std::int32_t p = Sense();
    if (!buffer || !length || *length < 0 || *length > 65535) return kFileErrBadArgument;
    std::int32_t n = *length;
    *length = 0;
    buffer[0] = 0;
    if (n == 0) return kFileErrEOF;
    if (!IsOpen()) return kFileErrNotOpen;
    if (p < 0) return kFileErrSeek;
    if (readLimit_ >= 0) {
        if (p >= readLimit_) return kFileErrEOF;
        // With limit 100 and position 90, a request for 20 bytes is cut to 10.
        if (std::int64_t(p) + n > readLimit_) n = readLimit_ - p;
    }
    // The bytes come through the read-ahead; what the caller sees is as if n bytes
    // were read at p and the position then set back to the end of the line.
    std::size_t got = 0;
    Result r = ReadAhead(buffer, std::size_t(n), &got);
    CallIdleHook();
    if (r != 0) {
        buffer[0] = 0;
        return r;
    }
    // A last line without a line end still delivers its text and length, together with the EOF
    // result.
    if (got < std::size_t(n)) r = kFileErrEOF;
    // Measured before SplitLine overwrites the line end with zeros.
    std::int32_t text = 0;
    while (text < std::int32_t(got) && buffer[text] != '\r' && buffer[text] != '\n') ++text;
    std::int32_t k = SplitLine(buffer, std::int32_t(got));
    // A full read puts this zero at buffer[n], so the caller's buffer needs one byte more than
    // *length.
    buffer[got] = 0;
    if (k < std::int32_t(got)) {
        if (!SeekAhead(std::int64_t(p) + k)) return kFileErrSeek;
        *length = text;
        return 0;
    }
    *length = text;
    return r;
}

Result CTextFile::WriteLine(const char* buffer, std::int32_t* length) {
    if (!length) return kFileErrBadArgument;
    if (Result r = Write(buffer, *length)) return r;
    std::int32_t endLength = std::int32_t(std::strlen(lineEnd_));
    if (Result r = Write(lineEnd_, endLength)) return r;
    *length += endLength;
    // The length handed back includes the line end, unlike the one from ReadLine.
    return 0;
}

Result CTextFile::SetReadLimit(std::int32_t limit) {
    if (limit < -1) return kFileErrBadName;
    readLimit_ = limit;
    return 0;
}

Result CTextFile::SetLineEnd(const char* lineEnd) {
    if (!lineEnd) lineEnd = "";
    std::size_t n = std::strlen(lineEnd);
    if (n > 2) return kFileErrBadName;
    std::memcpy(lineEnd_, lineEnd, n + 1);
    return 0;
}

}  // namespace tw::foundation
