// Parses arbitrary text against a keyword table whose fields fill a record
// exactly, with and without unescaping and through a callback; checks that
// escaping and unescaping give back any text without backslashes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tw/foundation/KeyWords.h"

using namespace tw::foundation;

namespace {
const KeyWord kTable[] = {
    {"A", kKeyInt16, 0, 0, 1},
    {"B", kKeyInt32, 2, 0, 2},
    {"S", kKeyPString, 6, 3, 3},
    {"LONGSTRING", kKeyPString, 10, 255, 0},
    {"HUGE", kKeyPString, 266, 1000, 4},
    {"X", 9, 0, 0, 5},
    {"", 0, 0, 0, 0},
};
constexpr std::size_t kRecordSize = 266 + 256;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // The parser reads C strings: the text ends at its first zero byte.
    auto* record = static_cast<unsigned char*>(std::malloc(kRecordSize));
    ParseKeywordText(text.c_str(), kTable, record, false);
    ParseKeywordText(text.c_str(), kTable, record, true);
    ParseKeywordText(text.c_str(), kTable, record, true,
                     [](std::int16_t id, std::int16_t, tw::ConstStringPtr) {
                         if (id == 0) __builtin_trap();  // rows with id 0 are passed over
                     });
    std::free(record);

    const std::string plain = text.substr(0, std::min<std::size_t>(std::strlen(text.c_str()), 200));
    if (plain.find('\\') == std::string::npos) {
        char escaped[401], back[401];
        EscapeString(escaped, plain.c_str(), 400);
        UnescapeString(back, escaped, 400);
        if (plain != back) __builtin_trap();
    }
    return 0;
}
