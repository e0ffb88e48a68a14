// Naming a disk file by random paths and leaf names: never a crash, never a
// name over its limits, never an invalid character in a cleaned leaf.
#include <cstdint>
#include <cstring>
#include <string>

#include "tw/foundation/CDiskFile.h"

using namespace tw::foundation;

#define CHECK(x) \
    do {         \
        if (!(x)) __builtin_trap(); \
    } while (0)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    std::size_t cut = in.find('\0');
    std::string path = in.substr(0, cut);
    std::string leaf = cut == std::string::npos ? std::string() : in.substr(cut + 1);
    leaf = leaf.substr(0, leaf.find('\0'));

    CDiskFile f;
    char full[260], buf[256];
    if (f.SetPathC(path.c_str()) == 0) {
        CHECK(f.GetFullNameC(full, sizeof full) == 0 || std::strlen(full) == 0);
        CHECK(std::strlen(full) <= 255 + 1 + 31);
        CHECK(f.GetLeafNameC(buf) == 0 && std::strlen(buf) <= 31);
        for (int level = -1; level < 6; ++level) f.GetFolderNameC(level, buf);
        char d[256], fo[256], n[256], e[256];
        f.SplitFullName(d, fo, n, e);
        if (f.SetLeafNameC(leaf.c_str(), true) == 0) {
            CHECK(f.GetLeafNameC(buf) == 0);
            CHECK(std::strlen(buf) <= 31);
            CHECK(std::strpbrk(buf, ":/\\<>|\"*?") == nullptr);
        }
        f.EnterFolderC(leaf.c_str());
        f.GoToParent();
        unsigned char p[256];
        f.GetFullName(p, 255);
    }
    return 0;
}
