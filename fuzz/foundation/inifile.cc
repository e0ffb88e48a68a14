// Reads arbitrary text as INI text: lookups, changes and deletions never fail
// unsafely, and a string set in a section reads back exactly as it was given.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tw/foundation/Handles.h"
#include "tw/foundation/IniFile.h"

using namespace tw::foundation;

namespace {

std::string Value(CIniFile& ini, const char* section, const char* keyword, int* rc) {
    char buf[1200];
    *rc = GetIniKWValue(&ini, section, keyword, buf, sizeof buf);
    return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The names a fuzzed text may use: the first words of its lines.
    const char* names[] = {"S", "s", "Key", "key", "A", "[", "x=1"};
    {
        tw::LBHandle h = 0;
        if (PtrToHand(text.data(), &h, std::uint32_t(text.size())) != 0) return 0;
        CIniFile ini;
        ini.SetTextHandle(h);
        int rc;
        for (const char* s : names)
            for (const char* k : names) Value(ini, s, k, &rc);
        SetIniKWValue(&ini, "S", "Key", "10.0.0.1");
        SetIniKWStr(&ini, "A", "key", text.c_str());
        DeleteIniKW(&ini, "s", "KEY");
        GetIniKWInt(&ini, "A", "x", 0);
        DisposeHandle(&h);
    }
    // Any C string survives a round trip through a section of its own.
    {
        const std::string value(text.c_str());
        tw::LBHandle h = 0;
        const std::string start = "[Other]\r\nKey = 1\r\n[S]\r\n";
        if (PtrToHand(start.data(), &h, std::uint32_t(start.size())) != 0) return 0;
        CIniFile ini;
        ini.SetTextHandle(h);
        if (SetIniKWStr(&ini, "S", "Key", value.c_str()) != 0) std::abort();
        int rc;
        if (Value(ini, "S", "Key", &rc) != value.substr(0, 1199) || rc != 0) std::abort();
        if (Value(ini, "Other", "Key", &rc) != "1") std::abort();
        if (SetIniKWStr(&ini, "S", "Key", "") != 0 || Value(ini, "S", "Key", &rc) != "" || rc != 0) std::abort();
        DisposeHandle(&h);
    }
    return 0;
}
