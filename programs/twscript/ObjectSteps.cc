/*
 * Turns the words of a script's object commands into message bodies and tests replies against the
 * same description. Parsing keeps fields as text; numbers and $variables are resolved only when a
 * body is built or a reply is compared, so a value saved from one reply can feed a later step. The
 * caller owns the variable map and the body buffers, which must span the full message size.
 */
#include "ObjectSteps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tw/comm/CTWP.h"

namespace twscript {

namespace {

constexpr int kBody = tw::comm::kMaxMessage;

// Base 0 lets a literal be decimal, hex or octal: 0x10 gives 16, 010 gives 8. An unknown $name
// fails instead of counting as zero.
bool Value(const std::string& text, const Vars& vars, long* out) {
    if (!text.empty() && text[0] == '$') {
        auto it = vars.find(text.substr(1));
        if (it == vars.end()) return false;
        *out = it->second;
        return true;
    }
    char* end = nullptr;
    *out = std::strtol(text.c_str(), &end, 0);
    // Empty text needs its own test, because strtol leaves end on the terminator there too.
    return end && *end == 0 && !text.empty();
}

}  // namespace

bool IsObjectVerb(const std::string& verb) {
    return verb == "call" || verb == "collect" || verb == "post" || verb == "await";
}

// Outputs are written as the words are read, so they may be partly filled after false. Offsets and
// values inside fields are not checked until the body is built.
bool ParseObjectStep(const std::string& verb, std::vector<std::string> words, ObjectStep& step, int* code,
                     bool* checkResult, int* expect) {
    if (verb == "collect") {
        if (words.size() != 2) return false;
        step.objId = words[0];
        step.file = words[1];
        *code = 24;
        return true;
    }
    if (words.empty()) return false;
    *code = std::atoi(words[0].c_str());
    // atoi gives 0 for a word that is no number, so the lower bound refuses that as well.
    if (*code < 1 || *code > 127) return false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "expect" && i + 1 < words.size()) {
            *checkResult = true;
            *expect = std::atoi(words[++i].c_str());
        } else if (words[i] == "busy" && i + 1 < words.size()) {
            step.busy = std::atoi(words[++i].c_str());
        } else if (words[i] == "save" && i + 2 < words.size()) {
            step.save = words[++i];
            step.saveOffset = std::atoi(words[++i].c_str());
        } else if (words[i].size() > 2 && std::strchr("wlbsf", words[i][0]) && words[i].find('=') != std::string::npos) {
            step.fields.push_back(words[i]);
        } else {
            return false;
        }
    }
    return true;
}

// Writes only the bytes its fields name, so the caller prepares the rest; on false, earlier fields
// are already in place. For w4=0x10, bytes 4 and 5 become 10 00.
bool BuildObjectBody(const ObjectStep& step, const Vars& vars, std::uint8_t* body, std::string* error) {
    for (const std::string& f : step.fields) {
        std::size_t eq = f.find('=');
        int at = std::atoi(f.substr(1, eq - 1).c_str());
        std::string v = f.substr(eq + 1);
        long n = 0;
        // The sign is tested before the cast: offset -1 with size 2 would wrap round to 1 and
        // pass.
        auto fits = [&](std::size_t size) { return at >= 0 && std::size_t(at) + size <= std::size_t(kBody); };
        switch (f[0]) {
            case 'w':
            case 'l':
            case 'b': {
                std::size_t size = f[0] == 'w' ? 2 : f[0] == 'l' ? 4 : 1;
                if (!Value(v, vars, &n) || !fits(size)) return *error = "bad field " + f, false;
                std::uint32_t u = std::uint32_t(n);
                std::memcpy(body + at, &u, size);  // the host is little-endian: the low bytes
                break;
            }
            case 's': {
                for (char& c : v)
                    if (c == '_') c = ' ';
                // The length must fit its single leading byte; a_b takes four bytes: 3, a, space,
                // b.
                if (v.size() > 255 || !fits(v.size() + 1)) return *error = "bad string " + f, false;
                body[at] = std::uint8_t(v.size());
                std::memcpy(body + at + 1, v.data(), v.size());
                break;
            }
            case 'f': {
                // Splitting from the right lets the path contain colons: a:b:100:50 takes 50 bytes
                // from offset 100 of a:b.
                std::size_t c1 = v.rfind(':');
                std::size_t c0 = c1 == std::string::npos ? c1 : v.rfind(':', c1 - 1);
                if (c0 == std::string::npos) return *error = "bad file field " + f, false;
                long start = std::atol(v.substr(c0 + 1, c1 - c0 - 1).c_str());
                long count = std::atol(v.substr(c1 + 1).c_str());
                std::ifstream in(v.substr(0, c0), std::ios::binary);
                if (!in || start < 0 || count < 0 || !fits(std::size_t(count)))
                    return *error = "cannot take " + f, false;
                in.seekg(start);
                in.read(reinterpret_cast<char*>(body + at), count);
                if (in.gcount() != count) return *error = "short file for " + f, false;
                break;
            }
            default:
                return *error = "bad field " + f, false;
        }
    }
    return true;
}

// True means the collection has ended, which takes code 24 for the wanted object. A code 8 reply
// adds its data to the file and still returns false, as replies for other objects do.
bool CollectReply(const ObjectStep& step, const Vars& vars, int code, const std::uint8_t* body) {
    long id = 0;
    if (!Value(step.objId, vars, &id)) return false;
    std::uint16_t obj;
    std::memcpy(&obj, body, 2);
    if (obj != std::uint16_t(id)) return false;
    if (code == 24) return true;
    if (code != 8) return false;
    // Append mode joins successive replies, and also keeps whatever the file held before.
    if (std::FILE* f = std::fopen(step.file.c_str(), "ab")) {
        std::fwrite(body + 2, 1, kBody - 2, f);
        std::fclose(f);
    }
    return false;
}

// Bytes outside the step's fields are ignored, so a step without fields matches any reply.
bool MatchReply(const ObjectStep& step, const Vars& vars, const std::uint8_t* body) {
    std::uint8_t want[kBody] = {};
    std::string error;
    if (!BuildObjectBody(step, vars, want, &error)) return false;
    for (const std::string& f : step.fields) {
        int at = std::atoi(f.substr(1, f.find('=') - 1).c_str());
        std::size_t size = f[0] == 'w' ? 2 : f[0] == 'l' ? 4 : f[0] == 'b' ? 1 : std::size_t(want[at]) + 1;
        if (std::memcmp(body + at, want + at, size) != 0) return false;
    }
    return true;
}

// The word is read as signed, so FE FF is stored as -2; CollectReply casts back to 16 unsigned
// bits, so such an id still matches.
void SaveFromReply(const ObjectStep& step, Vars& vars, const std::uint8_t* body) {
    if (step.save.empty() || step.saveOffset < 0 || step.saveOffset + 2 > kBody) return;
    std::int16_t w;
    std::memcpy(&w, body + step.saveOffset, 2);
    vars[step.save] = w;
}

}  // namespace twscript
