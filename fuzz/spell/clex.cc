// Compressed lexicons from hostile bytes: open, load every segment, look words up and walk them.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tw/spell/CompressedLexicon.h"

// Gives each input to the lexicon as an in-memory file, reached by its /proc path because Open
// takes a path. Lookup results are ignored, so only a crash or a sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int fd = memfd_create("clex", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // The descriptor is kept between inputs, so without truncation a shorter input would end in
    // the previous one's bytes.
    if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
    if (size && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    std::unique_ptr<tw::spell::CompressedLexicon> lex;
    if (tw::spell::CompressedLexicon::Open(path, "fuzz", size % 3 == 0 ? 0 : 4096, lex) != 0) return 0;
    lex->LoadAll();
    for (const char* w : {"a", "ab", "abc", "abcd", "ABCD", "house", "zz"}) {
        lex->Find(w, true);
        lex->Find(w, false);
    }
    std::size_t seen = 0;
    lex->Walk("abc", 3, [&](std::string_view w) { seen += w.size(); });
    return 0;
}
