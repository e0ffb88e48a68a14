// A scratch installation home for the store fuzz targets: its post-office
// folder "PPO", made once per process.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tw/kernel/DataPath.h"
#include "tw/kernel/FidSystem.h"
#include "tw/kernel/Log.h"

namespace storefuzz {

inline const std::string& Home() {
    static const std::string home = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "twfuzz-XXXXXX").string();
        std::string h = mkdtemp(tmpl.data());
        setenv("TW_HOME", h.c_str(), 1);
        std::filesystem::create_directory(h + "/PPO");
        tw::kernel::SetMessageLookup([](int list, int index, char* out, std::size_t size) {
            std::snprintf(out, size, "%s", list == 0 && index == 2702 ? "PPO" : "");
        });
        tw::kernel::ResetDataPathCache();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::getenv("TW_HOME"), ec);
        });
        // Keep the fuzz run quiet: the log lines go nowhere.
        tw::kernel::SetConsoleSink([](const char*, void*) {}, nullptr);
        return h;
    }();
    return home;
}

inline std::string PostOffice() { return Home() + "/PPO"; }

inline void Put(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// The bytes of a file ("" when missing).
inline std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Little-endian helpers for building the fixed files.
inline void Put16(std::string& s, std::size_t at, std::uint16_t v) {
    s[at] = char(v);
    s[at + 1] = char(v >> 8);
}
inline void Put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + std::size_t(i)] = char(v >> (8 * i));
}

inline constexpr std::uint32_t kRef = 0x4D3C2B1A;

// A master file listing the primary volume on drive C with reference kRef.
inline std::string MasterFile() {
    std::string m(32 + 256, '\0');
    m.replace(0, 4, "MHdr");
    Put16(m, 8, 1);
    Put16(m, 10, 1);
    Put16(m, 12, 32);
    Put16(m, 14, 256);
    Put16(m, 16, 0x8001);
    m.replace(32, 4, "MVol");
    Put16(m, 36, 0x8001);
    Put16(m, 38, 2);
    Put32(m, 40, kRef);
    return m;
}

// A volume file holding the post-office folder.
inline std::string VolumeFile() {
    std::string v(32 + 64, '\0');
    v.replace(0, 4, "VHd2");
    Put16(v, 8, 32);
    Put16(v, 10, 64);
    Put16(v, 12, 0x8001);
    Put16(v, 14, 1);
    Put32(v, 16, kRef);
    Put32(v, 20, 0xD001);
    Put32(v, 28, 1);
    v.replace(32, 4, "VDir");
    Put32(v, 36, 0xD001);
    v.replace(48, 3, "PPO");
    Put32(v, 80, 0x20);
    return v;
}

inline void PutString(const std::string& path, const std::string& bytes) {
    Put(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Removes what a run may have left besides the folder itself.
inline void Clean() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(PostOffice(), ec)) std::filesystem::remove_all(e.path(), ec);
}

}  // namespace storefuzz
