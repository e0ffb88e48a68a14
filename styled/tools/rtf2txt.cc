// tw_rtf2txt FILE: reads an RTF file into a styled text store and writes its
// plain text to standard output (paragraph ends as line feeds). Exit status 1
// when the file cannot be read, 2 when the document was truncated.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tw/styled/CStyledText.h"
#include "tw/styled/RtfReader.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tw_rtf2txt FILE\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tw_rtf2txt: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string rtf((std::istreambuf_iterator<char>(in)), {});
    tw::styled::CStyledText store;
    tw::styled::RtfReader reader;
    std::string pending;
    tw::styled::StyleRec pendingStyle;
    auto flush = [&] {
        if (!pending.empty())
            store.InsertTextWithStyle(store.nText(), pending.data(), std::int32_t(pending.size()), pendingStyle);
        pending.clear();
    };
    store.BeginInsertStyle(0);
    bool complete = reader.Read(rtf.data(), rtf.size(), [&](const char* p, std::int32_t n, const tw::styled::StyleRec& s) {
        if (tw::styled::CompareStyles(s, pendingStyle) != 0) {
            flush();
            pendingStyle = s;
        }
        pending.append(p, n);
    });
    flush();
    store.EndInsertStyle();
    std::string text(store.Text(), store.nText());
    for (char& c : text)
        if (c == '\r') c = '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    return complete ? 0 : 2;
}
