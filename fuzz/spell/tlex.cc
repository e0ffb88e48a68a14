// Text lexicons from hostile bytes: parse, then look up, change and write the image.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tw/spell/TextLexicon.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tw::spell::TextLexicon lex;
    if (lex.Parse(std::string_view(reinterpret_cast<const char*>(data), size), "loadLexFile") != 0) return 0;
    std::string_view replacement;
    lex.Find("word", false, &replacement);
    lex.Add("added", "replacement");
    lex.Delete("word");
    tw::spell::TextLexicon again;
    if (again.Parse(lex.Image(), "loadLexFile") != 0) __builtin_trap();  // what is written reads back
    return 0;
}
