// Resolving random host paths: never a crash, never a path outside the drive's
// folder, never a "." or ".." left in it, and names survive the trip through UTF-8.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tw/platform/Drives.h"
#include "tw/platform/HostPath.h"
#include "tw/platform/NameCodec.h"

using namespace tw::platform;

// Feeds the input to the name codec and to the path resolver, once behind the drive prefix with
// its result checked, once bare for crashes alone. Root supplies the folder that both the drive
// and the checks use.
#define CHECK(x) \
    do {         \
        if (!(x)) __builtin_trap(); \
    } while (0)

namespace {

const std::string& Root() {
    static const std::string root = [] {
        std::string t = (std::filesystem::temp_directory_path() / "twfuzz-XXXXXX").string();
        std::string made = mkdtemp(t.data());
        std::filesystem::create_directories(made + "/Dir/Sub");
        std::ofstream(made + "/Dir/File.txt") << "x";
        std::ofstream(made + "/caf\xc3\xa9") << "x";
        // Drive 3 is D, counting from A as 0, which the D: prefix below relies on.
        SetDriveRoot(3, made);
        return made;
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& root = Root();
    std::string host(reinterpret_cast<const char*>(data), size);

    std::string back;
    CHECK(NameFromUtf8(NameToUtf8(host), back) && back == host);

    std::string lin;
    if (ResolveHostPath("D:\\" + host, lin) == 0) {
        CHECK(lin.compare(0, root.size(), root) == 0);
        // The prefix match alone would accept a sibling: with root /t/a, the path /t/ab also
        // begins with it.
        CHECK(lin.size() == root.size() || lin[root.size()] == '/');
        CHECK(lin.find("/../") == std::string::npos && lin.find("/./") == std::string::npos);
        // A trailing /.. has no slash after it, so the search above misses it.
        CHECK(lin.size() < 3 || lin.compare(lin.size() - 3, 3, "/..") != 0);
        std::string again;
        if (HostPathFromLinux(lin, again)) CHECK(again.size() >= 2 && again[1] == ':');
    }
    ResolveHostPath(host, lin);
    return 0;
}
