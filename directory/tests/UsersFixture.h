// Fixture of the user tests: the directory fixture with the privilege groups
// loaded, fresh counters and services that record the session log, and a
// snapshot of the post office's files.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "DirFixture.h"
#include "tw/directory/PrivGroups.h"
#include "tw/directory/Users.h"

namespace tw::directory {

// Services of a test: a settable administrator level, logged-in users, and a folder step
// that can be failed.
class TestUserServices : public UserServices {
public:
    int AdminLevel() override { return level; }
    bool UserLoggedIn(std::uint32_t id) override { return id != 0 && id == loggedIn; }
    int LinkKind() override { return link; }
    bool FromServerAddress() override { return fromServer; }
    Result CreateUserFolders(std::int16_t volume, ConstStringPtr name, std::uint32_t* folder) override {
        if (failFolders) return failFolders;
        return UserServices::CreateUserFolders(volume, name, folder);
    }
    void EntryWritten(const ODEntry& entry, bool created) override {
        const std::uint32_t id = entry.cid;
        written.emplace_back(id, created);
    }
    int level = 5;
    std::uint32_t loggedIn = 0;
    std::vector<std::pair<std::uint32_t, bool>> written;  // the sessions' news: id, new
    int link = 2;
    bool fromServer = false;
    Result failFolders = 0;
};

class UsersTest : public DirTest {
protected:
    void SetUp() override {
        DirTest::SetUp();
        ASSERT_EQ(PrivGroupTableInit(0), 0);
        ASSERT_EQ(PrivGroupTableLoad(), 0);
        UserCountersNow() = UserCounters{};
        SetUserServices(&services);
    }
    void TearDown() override {
        SetUserServices(nullptr);
        DirTest::TearDown();
    }
    // Every file of the post office with its size.
    std::map<std::string, std::uintmax_t> Files() {
        std::map<std::string, std::uintmax_t> out;
        for (auto& e : std::filesystem::recursive_directory_iterator(po)) {
            std::string rel = std::filesystem::relative(e.path(), po).string();
            // The FID tables keep freed numbers; the folders of homes stay once made.
            const bool homes = rel == "UserDir" || rel == "U" || (rel.rfind("U/", 0) == 0 && rel.find('/', 2) == std::string::npos);
            if (rel.find(".FID") != std::string::npos || homes) continue;
            out[rel] = e.is_regular_file() ? e.file_size() : 0;
        }
        return out;
    }
    // The reference count (the first i16) of a stored object file; -99 when it cannot be read.
    static std::int16_t CountOf(std::int16_t volume, std::uint32_t folder, const char* name) {
        std::vector<std::uint8_t> b;
        if (ReadFileByName(volume, folder, name, &b) != 0 || b.size() < 2) return -99;
        std::int16_t c;
        std::memcpy(&c, b.data(), 2);
        return c;
    }
    static ODEntry User(const char* last, const char* first, const char* id, std::uint8_t kind = kODKindUser) {
        return Entry(kind, last, first, "", id);
    }
    TestUserServices services;
};

}  // namespace tw::directory
