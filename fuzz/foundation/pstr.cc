// Drives the string operations with arbitrary text and arguments, in buffers
// of exactly the documented sizes (so any overrun is caught), and checks the
// results against simple std::string models.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tw/foundation/PStr.h"

using namespace tw::foundation;

namespace {

// Draws an operation number, two signed arguments and three texts from the input, runs one group
// of string routines and compares each result with a std::string model, aborting on a mismatch.
// Input moves its own pointer forward, so the order of the draws decides what an input means. Once
// the bytes run out, draws give 0 or empty text, so short inputs still run. Texts are cut to 255
// bytes before they become Pascal strings, which keeps models and buffers equal at the start.
struct Input {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    // Doubling a signed byte reaches negative arguments as well as ones near the 255 limit: 0x80
    // gives -256, 0x7F gives 254.
    int small() { return int(std::int8_t(byte())) * 2; }  // -256..254
    std::string text() {
        std::size_t len = byte();
        if (len > n) len = n;
        std::string s(reinterpret_cast<const char*>(p), len);
        p += len;
        n -= len;
        return s;
    }
};

void Check(bool ok) {
    if (!ok) std::abort();
}

// A 256-byte heap buffer holding a Pascal string.
std::unique_ptr<unsigned char[]> Pascal(const std::string& s) {
    std::unique_ptr<unsigned char[]> b(new unsigned char[256]());
    std::size_t len = s.size() > 255 ? 255 : s.size();
    b[0] = static_cast<unsigned char>(len);
    std::memcpy(b.get() + 1, s.data(), len);
    return b;
}
std::string Str(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

std::string Cut(const std::string& s) { return s.size() > 255 ? s.substr(0, 255) : s; }
std::string NoNul(std::string s) { return s.substr(0, s.find('\0')); }
// Only ASCII letters change, so the checks expect the routines to leave bytes above 127 alone.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}
int Bound(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    int op = in.byte() % 10;
    int a = in.small(), b = in.small();
    std::string x = Cut(in.text()), y = Cut(in.text()), z = Cut(in.text());
    auto px = Pascal(x), py = Pascal(y), pz = Pascal(z);

    switch (op) {
    case 0: {  // concatenation
        PStrCat(px.get(), py.get());
        // When the sum is too long, the first text gives way and the second stays whole: 200 and
        // 100 bytes give 155 of x, then all of y. PStrNCat below instead cuts the end of the
        // joined text.
        std::string want = x.size() + y.size() > 255 ? x.substr(0, 255 - y.size()) + y : x + y;
        Check(Str(px.get()) == want);
        auto q = Pascal(x);
        PStrNCat(q.get(), py.get(), a);
        int max = Bound(a);
        Check(Str(q.get()) == (x.substr(0, std::size_t(max)) + y).substr(0, std::size_t(max)));
        break;
    }
    case 1: {  // insertion and deletion
        int len = PStrInsert(px.get(), a, py.get(), b);
        std::size_t pos = std::size_t(a < 0 ? 0 : a);
        std::string want = x;
        if (pos <= x.size()) {
            // b limits the whole result, not the inserted part: with 10 bytes in x and b = 12, two
            // bytes of y go in.
            int room = Bound(b) - int(x.size());
            if (room >= 1) want.insert(pos, y.substr(0, std::size_t(room)));
        }
        Check(Str(px.get()) == want && len == int(want.size()));
        PStrDelete(py.get(), a, b);
        // Deletion counts positions from 1, insertion from 0. With a = 4 and b = 2, "abcdef"
        // becomes "abcf".
        std::size_t from = std::size_t(a < 1 ? 1 : a) - 1;
        std::string d = y;
        if (from < y.size() && b > 0) d.erase(from, std::size_t(b));
        Check(Str(py.get()) == d);
        PStrInsertChar(pz.get(), b, 'c');
        std::size_t at = std::size_t(b < 0 ? 0 : b);
        std::string zc = z;
        if (at <= z.size() && z.size() < 255) zc.insert(at, 1, 'c');
        Check(Str(pz.get()) == zc);
        break;
    }
    case 2: {  // substitution
        PStrParamSubst(px.get(), a, py.get(), pz.get(), nullptr);
        std::string want;
        for (std::size_t i = 0; i < x.size(); ++i) {
            // A caret at the very end stays as it is. Elsewhere it takes the next character with
            // it: ^3 gives nothing because its argument is null, and ^^ gives one caret.
            // Substituted text is not scanned again, as the loop walks x only.
            if (x[i] != '^' || i + 1 == x.size()) {
                want += x[i];
                continue;
            }
            char c = x[++i];
            want += c == '1' ? y : c == '2' ? z : c == '3' ? std::string() : std::string(1, c);
        }
        Check(Str(px.get()) == want.substr(0, std::size_t(Bound(a))));
        break;
    }
    case 3: {  // searching C strings
        std::string t = NoNul(x), pat = NoNul(y);
        bool cs = a & 1;
        const char* hit = StrFind(t.c_str(), pat.c_str(), cs);
        std::size_t want = cs ? t.find(pat) : Upper(t).find(Upper(pat));
        Check(want == std::string::npos ? hit == nullptr : hit == t.c_str() + want);
        Check(StrEquals(t.c_str(), pat.c_str(), cs) == ((cs ? t : Upper(t)) == (cs ? pat : Upper(pat))));
        Check(StrBeginsWith(t.c_str(), pat.c_str(), cs) == (want == 0));
        int order = StrCompare(t.c_str(), pat.c_str(), false);
        int want2 = Upper(t).compare(Upper(pat));
        // Only the sign of the order is compared, not its size.
        Check((order < 0) == (want2 < 0) && (order == 0) == (want2 == 0));
        break;
    }
    case 4: {  // bounded C copies into buffers of exactly max + 1 bytes
        std::string src = NoNul(y), start = NoNul(x);
        std::size_t max = std::size_t(Bound(a));
        std::unique_ptr<char[]> buf(new char[max + 1]);
        StrNCopy(buf.get(), start.c_str(), max);
        Check(buf.get() == start.substr(0, max));
        StrNCat(buf.get(), src.c_str(), max);
        // max bounds the total length, so 8 bytes already there and a max of 10 leave room for 2
        // more.
        Check(buf.get() == (start.substr(0, max) + src).substr(0, max));
        break;
    }
    case 5: {  // words
        std::string t = NoNul(x);
        std::string word = GetNthWord(a, t.c_str());
        std::string want;
        if (a >= 0) {
            std::size_t pos = 0;
            int k = 0;
            // Each single space ends a word, so two in a row enclose an empty one: in "a  b", word
            // 2 is "b" and word 1 is empty.
            for (; k < a && pos != std::string::npos; ++k) {
                pos = t.find(' ', pos);
                if (pos != std::string::npos) ++pos;
            }
            if (pos != std::string::npos) want = t.substr(pos, t.find(' ', pos) - pos);
        }
        Check(word == want.substr(0, 255));
        break;
    }
    case 6: {  // conversions in place and copied, into exact-size buffers
        std::string c = NoNul(x);
        // One extra byte serves either form, as the length byte or as the terminator.
        std::unique_ptr<char[]> buf(new char[c.size() + 1]);
        std::memcpy(buf.get(), c.c_str(), c.size() + 1);
        unsigned char* p = CtoPstr(buf.get());
        Check(Str(p) == c);
        Check(PtoCstr(p) == c);
        int max = Bound(a);
        std::unique_ptr<char[]> out(new char[std::size_t(max) + 1]);
        PToCStrNCopy(out.get(), px.get(), max);
        // Built with an explicit length because x may hold zero bytes, which would end a C string
        // early.
        Check(std::string(out.get(), std::min<std::size_t>(x.size(), std::size_t(max))) ==
              x.substr(0, std::size_t(max)));
        CToPStrNCopy(py.get(), c.c_str(), max);
        Check(Str(py.get()) == c.substr(0, std::size_t(max)));
        break;
    }
    case 7: {  // numbers
        std::int32_t n = 0;
        StringToNum(px.get(), &n);
        std::string c = NoNul(x);
        long want = std::strtol(c.c_str(), nullptr, 10);
        // Numbers out of range are expected to stop at the 32-bit limits, not wrap.
        if (want > INT32_MAX) want = INT32_MAX;
        if (want < INT32_MIN) want = INT32_MIN;
        // Characters after a nul are invisible to strtol, not to StringToNum.
        if (c.size() == x.size()) Check(n == want);
        NumToString(n, py.get());
        std::int32_t back = 0;
        StringToNum(py.get(), &back);
        Check(back == n);
        break;
    }
    case 8: {  // comparison, translation, blanks, case
        int order = PStrCompareNoCase(px.get(), py.get());
        int want = Upper(x).compare(Upper(y));
        Check(order == (want < 0 ? -1 : want > 0 ? 1 : 0));
        Check(PStrEqual(px.get(), py.get()) == (x == y));
        // Must run before the calls below change pz and py in place.
        PStrTranslate(px.get(), py.get(), pz.get());
        std::string t = x;
        for (char& ch : t) {
            // The first match in y decides, and a character with no partner in z stays: with y
            // "abc" and z "xy", "cab" becomes "cxy".
            std::size_t i = y.find(ch);
            if (i != std::string::npos && i < z.size()) ch = z[i];
        }
        Check(Str(px.get()) == t);
        PStrStripBlanks(pz.get());
        std::string s = z;
        s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
        Check(Str(pz.get()) == s);
        PStrUpper(py.get());
        Check(Str(py.get()) == Upper(y));
        break;
    }
    case 9: {  // copies and byte moves
        PStrNCopy(px.get(), py.get(), a);
        Check(Str(px.get()) == y.substr(0, std::size_t(Bound(a))));
        PStrFromBytes(pz.get(), x.data(), int(x.size()), b);
        Check(Str(pz.get()) == x.substr(0, std::size_t(Bound(b))));
        std::string m = x + y;
        std::string ref = m;
        std::size_t len = m.size();
        // Taking the offsets modulo len + 1 allows the end itself and works for empty text. The
        // count is measured from the further offset, so both ranges stay inside: length 10, from 3
        // and to 5 move 5 bytes, which overlap.
        std::size_t from = std::size_t(Bound(a)) % (len + 1), to = std::size_t(Bound(b)) % (len + 1);
        std::size_t count = len - std::max(from, to);
        // The source comes first here, the reverse of memmove.
        BlockMoveBytes(m.data() + from, m.data() + to, count);
        std::memmove(ref.data() + to, ref.data() + from, count);
        Check(m == ref);
        break;
    }
    }
    return 0;
}
