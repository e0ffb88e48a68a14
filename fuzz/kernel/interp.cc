// Feeds arbitrary lines to the command interpreter: the tokenizer, lookup with
// abbreviations and alias expansion (aliases defined by the input itself),
// with the symbol table checked after every line. RUN is replaced, so that
// no input opens a file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tw/kernel/CommandInterpreter.h"

using namespace tw::kernel;

namespace {

class Sink : public CliTerminal {
public:
    void Write(const char* text) override { written += std::strlen(text); }
    std::size_t written = 0;
};

int NoRun(Cli&, char*, std::int32_t) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Sink sink;
    Cli cli(&sink);
    CliInitCommands(cli);
    CliDefineSymbol(cli, "RUN", NoRun, "", kCliKindHidden);
    std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    int lines = 0;
    while (start <= input.size() && lines < 64) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        std::string line = input.substr(start, end - start);
        start = end + 1;
        ++lines;
        // The tokenizer alone, over a writable copy.
        std::string copy = line.c_str();
        char* rest = copy.data();
        for (int n = 0; n < 600 && *rest; ++n) CliNextWord(&rest);
        CliInteractiveLine(cli, line.c_str());
        if (cli.last >= kCliMaxSymbols) std::abort();
        for (int i = 1; i <= cli.last; ++i) {
            if (std::strcmp(cli.symbols[i - 1].name, cli.symbols[i].name) >= 0) std::abort();
        }
        if (cli.historyCount > cli.historyMax) std::abort();
        cli.stop = false;
    }
    return 0;
}
