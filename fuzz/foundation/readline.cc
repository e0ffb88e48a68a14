// Line reading over random bytes with random buffer sizes and read limits:
// never a crash, and every answer within its bounds.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tw/foundation/CTextFile.h"
#include "tw/platform/Drives.h"

using namespace tw::foundation;

namespace {

// The first call makes the scratch directory and maps drive 3 to it, so the path D:\F.TXT opened
// below lands there; later runs reuse both.
const std::string& Folder() {
    static const std::string folder = [] {
        std::string t = (std::filesystem::temp_directory_path() / "twfuzz-XXXXXX").string();
        std::string made = mkdtemp(t.data());
        tw::platform::SetDriveRoot(3, made);
        return made;
    }();
    return folder;
}

#define CHECK(x) \
    do {         \
        if (!(x)) __builtin_trap(); \
    } while (0)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& folder = Folder();
    if (size < 4) return 0;
    // The first bytes choose the sizes and the limit; the rest is the file.
    std::uint8_t sizes[3] = {data[0], data[1], data[2]};
    // Values 0 to 15 mean no limit (-1); 16 to 255 give limits of 64 to 1020 in steps of 4.
    std::int32_t limit = data[3] < 16 ? -1 : std::int32_t(data[3]) * 4;
    data += 4;
    size -= 4;

    // SplitLine straight over the bytes.
    CTextFile t;
    std::vector<char> copy(data, data + size);
    std::int32_t k = t.SplitLine(copy.data(), std::int32_t(copy.size()));
    CHECK(k >= 0 && k <= std::int32_t(size));

    { std::ofstream(folder + "/f.txt", std::ios::binary).write(reinterpret_cast<const char*>(data), long(size)); }
    CHECK(t.SetPathC("D:\\F.TXT") == 0);
    CHECK(t.Open(fsRead, 0) == 0);
    t.SetReadLimit(limit);
    // The limit counts only when it is below the file size: limit 64 gives 64 for 100 bytes, but
    // 10 for 10 bytes.
    std::int32_t end = limit >= 0 ? std::min<std::int32_t>(limit, std::int32_t(size)) : std::int32_t(size);
    std::int32_t last = 0;
    for (int step = 0; step < 100000; ++step) {
        std::int32_t n = sizes[step % 3];
        // The extra byte is room for the terminator, and the 'Z' fill means a zero found at len
        // was written by ReadLine.
        std::vector<char> buf(std::size_t(n) + 1, 'Z');
        std::int32_t len = n;
        tw::Result r = t.ReadLine(buf.data(), &len);
        std::int32_t pos = t.Sense();
        CHECK(len >= 0 && len <= n && buf[std::size_t(len)] == 0);
        CHECK(pos >= last && pos <= std::int32_t(size));
        // With n of 0, EOF ends the loop only at the end position; otherwise the next size gets
        // its turn.
        if (r == kFileErrEOF && (n > 0 || pos >= end)) break;
        CHECK(r == 0 || r == kFileErrEOF);
        // Even an empty line must move the position, or reading would never finish.
        if (n > 0 && r == 0) CHECK(pos > last);
        if (n == 0 && sizes[0] == 0 && sizes[1] == 0 && sizes[2] == 0) break;
        last = pos;
    }
    t.Close(0);
    return 0;
}
