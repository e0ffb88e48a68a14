// rezc: compiles resource sources into a resource container.
//
//   rezc [-o container] [--embed source.cc] [--depfile file] source...
//
// -o writes the container; --embed writes C++ that embeds it in a program;
// --depfile writes the files read, for the build to follow. Errors go to
// standard error as "file:line: message" and the exit status is 1.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Rezc.h"

namespace {

bool WriteFile(const std::string& path, const std::string& bytes) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out.write(bytes.data(), std::streamsize(bytes.size()))) return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

std::string Escape(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '$') out += '\\';
        out += c;
    }
    return out;
}

int Usage() {
    std::fprintf(stderr, "usage: rezc [-o container] [--embed source.cc] [--depfile file] source...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string output, embed, depfile;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "-o" || a == "--embed" || a == "--depfile") && i + 1 < argc) {
            (a == "-o" ? output : a == "--embed" ? embed : depfile) = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            return Usage();
        } else {
            sources.push_back(a);
        }
    }
    if (sources.empty() || (output.empty() && embed.empty())) return Usage();

    tw::rezc::Compiler compiler;
    for (const auto& s : sources) compiler.CompileFile(s);
    std::vector<std::uint8_t> bytes;
    if (compiler.Errors().empty() && compiler.Check()) compiler.Finish(&bytes);
    if (!compiler.Errors().empty()) {
        for (const auto& e : compiler.Errors()) std::fprintf(stderr, "%s\n", e.c_str());
        return 1;
    }
    bool ok = true;
    if (!output.empty()) ok &= WriteFile(output, std::string(bytes.begin(), bytes.end()));
    if (!embed.empty()) ok &= WriteFile(embed, tw::rezc::EmbedSource(bytes));
    if (!depfile.empty()) {
        std::string text = Escape(!embed.empty() ? embed : output) + ":";
        for (const auto& d : compiler.Dependencies()) text += " \\\n  " + Escape(d);
        ok &= WriteFile(depfile, text + "\n");
    }
    if (!ok) {
        std::fprintf(stderr, "rezc: cannot write the output\n");
        return 1;
    }
    return 0;
}
