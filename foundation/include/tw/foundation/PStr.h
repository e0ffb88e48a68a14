// Pascal and C string operations, conversions between the two, and raw memory moves.
//
// A Pascal string (tw::PString) is a length byte followed by up to 255
// characters, no terminator; a buffer for one is 256 bytes. A C string ends
// with a zero byte; a maximum length of a C string counts characters without
// the terminator, so its buffer needs max + 1 bytes. Characters are single
// bytes; "upper case" maps a-z to A-Z and leaves every other byte alone.
// Nothing here allocates: all results go in place or into the caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tw/Types.h"

namespace tw::foundation {

// ---- C strings ----

// Copies at most max characters of src, always terminating dst (max + 1 bytes); returns dst.
char* StrNCopy(char* dst, const char* src, std::size_t max);
// Appends src so that dst holds at most max characters, always terminated; returns dst.
char* StrNCat(char* dst, const char* src, std::size_t max);
// First occurrence of pattern in text (compared in upper case unless caseSensitive); a pointer into text, or null.
const char* StrFind(const char* text, const char* pattern, bool caseSensitive);
inline char* StrFind(char* text, const char* pattern, bool caseSensitive) {
    return const_cast<char*>(StrFind(static_cast<const char*>(text), pattern, caseSensitive));
}
// Orders a and b as strcmp does (negative, 0, positive), on upper-case characters unless caseSensitive.
int StrCompare(const char* a, const char* b, bool caseSensitive);
// 1 when text starts with prefix, else 0.
int StrBeginsWith(const char* text, const char* prefix, bool caseSensitive);
// 1 when a and b hold the same characters, else 0.
int StrEquals(const char* a, const char* b, bool caseSensitive);
// Word n (from 0) of text, every blank ending a word, in a static buffer the next call overwrites; empty past the last word (words longer than 255 characters are cut).
const char* GetNthWord(int n, const char* text);

// ---- Pascal strings ----

// Copies src (length byte and characters) to dst; returns the address just past src's last character.
ConstStringPtr PStrCopy(StringPtr dst, ConstStringPtr src);
// Copies src, or its first max characters when it is longer.
void PStrNCopy(StringPtr dst, ConstStringPtr src, int max);
// Appends src; past 255 characters, keeps all of src and the first 255 - len(src) characters of dst.
void PStrCat(StringPtr dst, ConstStringPtr src);
// Appends at most max - len(dst) characters of src; a dst longer than max is cut to max.
void PStrNCat(StringPtr dst, ConstStringPtr src, int max);
// 1 when a and b have the same length and characters, else 0.
int PStrEqual(ConstStringPtr a, ConstStringPtr b);
// -1, 0 or 1 comparing upper-case characters; a string that is a prefix of the other is the lesser.
int PStrCompareNoCase(ConstStringPtr a, ConstStringPtr b);
// Same as PStrCompareNoCase.
int IUCompString(ConstStringPtr a, ConstStringPtr b);
// Maps a-z to A-Z in place.
void PStrUpper(StringPtr s);
// Removes every blank (0x20) in place.
void PStrStripBlanks(StringPtr s);
// Strips the trailing blanks (0x20), then the leading ones, in place (names of the directory).
void PStrTrimSpaces(StringPtr s);
// Removes count characters from position (from 1; below 1 counts as 1), stopping at the end.
void PStrDelete(StringPtr s, int position, int count);
// Inserts c after position characters (below 0 counts as 0); nothing when position is past the end or s holds 255 characters.
void PStrInsertChar(StringPtr s, int position, unsigned char c);
// Inserts src after position characters (below 0 counts as 0), at most up to max characters in all; returns the new length (unchanged when position is past the end).
int PStrInsert(StringPtr dst, int position, ConstStringPtr src, int max);
// Replaces each character of s found in from (first place i) by character i of to (left alone when to is shorter).
void PStrTranslate(StringPtr s, ConstStringPtr from, ConstStringPtr to);
// Zeroes the bytes of a bufferSize-byte buffer after the last character of s.
void PStrClearTail(StringPtr s, int bufferSize);
// Sets dst from count bytes, at most max (and 255); a negative count is an assertion failure and gives "".
void PStrFromBytes(StringPtr dst, const void* bytes, int count, int max);
// Replaces ^1, ^2, ^3 by p1, p2, p3 (null counts as ""); a caret before any other character gives that character; cut to max (at most 255) characters.
void PStrParamSubst(StringPtr s, int max, ConstStringPtr p1, ConstStringPtr p2, ConstStringPtr p3);

// ---- Conversions ----

// Turns the C string in s into a Pascal string in the same buffer; past 255 characters an assertion failure and the first 255. Returns s.
StringPtr CtoPstr(char* s);
// Turns the Pascal string in s into a C string in the same buffer; returns s.
char* PtoCstr(StringPtr s);
// Sets dst from at most 255 characters of the C string src.
void CToPStrCopy(StringPtr dst, const char* src);
// Sets dst from at most max (and 255) characters of the C string src.
void CToPStrNCopy(StringPtr dst, const char* src, int max);
// Copies the Pascal string src into the C string dst (len + 1 bytes).
void PToCStrCopy(char* dst, ConstStringPtr src);
// Copies at most max characters of src into the C string dst (max + 1 bytes).
void PToCStrNCopy(char* dst, ConstStringPtr src, int max);
// Decimal text of n as a Pascal string.
void NumToString(std::int32_t n, StringPtr dst);
// Decimal value of s as strtol reads it (leading blanks, sign, digits up to the first other character; clamped to 32 bits; 0 without digits).
void StringToNum(ConstStringPtr s, std::int32_t* n);

// ---- Memory ----

// Sets count bytes at p to value.
void FillMem(void* p, std::uint16_t count, std::uint8_t value);
// Zeroes count bytes at p.
void ZeroMem(void* p, std::size_t count);
// Copies count bytes from src to dst; the areas may overlap.
void BlockMove(const void* src, void* dst, std::size_t count);
// Copies count bytes one by one from src to dst, from the end when dst lies above src.
void BlockMoveBytes(const void* src, void* dst, std::size_t count);

}  // namespace tw::foundation
