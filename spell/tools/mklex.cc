// Builds a compressed lexicon from a UTF-8 word list:
//   tw_mklex <word list> <target lexicon> [maker line]
#include <cstdio>
#include <string>
#include <vector>

#include "tw/spell/LexBuilder.h"
#include "tw/spell/WordList.h"

// Reads the whole list first, then passes its words to the builder between the init and end calls.
// Exit status 2 means missing arguments, 1 an unreadable list or a failed build.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <word list> <target lexicon> [maker line]\n", argv[0]);
        return 2;
    }
    std::vector<std::string> words;
    std::size_t skipped = 0;
    if (!tw::spell::ReadUtf8WordList(argv[1], words, &skipped)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    tw::spell::LexBuilder builder;
    int rc = builder.LexSqInit(argv[2], argc > 3 ? argv[3] : "Tarnwick main lexicon");
    // The first nonzero rc ends the loop and skips LexSqEnd, so the message below shows the code
    // of the step that failed.
    for (std::size_t i = 0; rc == 0 && i < words.size(); ++i) rc = builder.AddWord(words[i]);
    if (rc == 0) rc = builder.LexSqEnd();
    if (rc != 0) {
        std::fprintf(stderr, "%s: building %s failed (%d)\n", argv[0], argv[2], rc);
        return 1;
    }
    std::printf("%s: %zu words, %zu left out\n", argv[2], words.size(), skipped);
    return 0;
}
