// Every text the client can show is in its resources: the alert codes its code names (its own
// constants and literals), the result codes the server's code gives, the string lists and
// strings its code asks for by number, and the status-bar help of every command of its menu
// bar. The sources are walked as they stand, so a new alert or menu command without its text
// fails here, not on a user's screen as "STR#list:index".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ClientResources.h"
#include "tw/foundation/Messages.h"

namespace tw::client {
namespace {

namespace fs = std::filesystem;

const fs::path kTop = fs::weakly_canonical(fs::path(TW_TEST_DATA) / ".." / ".." / "..");

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The sources (not the tests) under the folders, each with its text.
std::vector<std::pair<fs::path, std::string>> Sources(std::initializer_list<const char*> folders) {
    std::vector<std::pair<fs::path, std::string>> out;
    for (const char* folder : folders) {
        const fs::path root = kTop / folder;
        if (!fs::exists(root)) continue;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            const fs::path& p = e.path();
            if (!e.is_regular_file() || (p.extension() != ".cc" && p.extension() != ".h")) continue;
            if (fs::relative(p, kTop).string().find("tests/") != std::string::npos) continue;
            out.emplace_back(p, Read(p));
        }
    }
    return out;
}

// The client's side: its application, the framework, forms, styled text and the program.
const std::initializer_list<const char*> kClientFolders = {"client", "framework", "forms", "styled", "programs/twclient",
                                                           "foundation"};

// Named constants (kName = number) of the sources.
std::map<std::string, long> Constants(const std::vector<std::pair<fs::path, std::string>>& sources) {
    std::map<std::string, long> named;
    const std::regex def(R"(\b(k[A-Z]\w*)\s*=\s*(\d+)\b)");
    for (const auto& [path, text] : sources)
        for (std::sregex_iterator m(text.begin(), text.end(), def), end; m != end; ++m)
            named.emplace((*m)[1].str(), std::stol((*m)[2].str()));
    return named;
}

// A number or a named constant; -1 for a variable (its value comes at run time).
long Value(const std::string& token, const std::map<std::string, long>& named) {
    if (!token.empty() && std::isdigit(static_cast<unsigned char>(token[0]))) return std::stol(token);
    auto it = named.find(token);
    return it == named.end() ? -1 : it->second;
}

bool CodeHasText(long code) {
    PString s;
    foundation::GetMessageIndString(Result(code), s);
    return std::string(reinterpret_cast<const char*>(s + 1), s[0]).rfind("STR#", 0) != 0 && s[0] > 0;
}

bool StringThere(long list, long index) {
    char text[512];
    return foundation::GetIndCString(text, int(list), int(index), sizeof text) > 0;
}

class ClientStrings : public ::testing::Test {
protected:
    void SetUp() override { styled::test::UseClientResources(); }
    void TearDown() override {
        foundation::SetStringModule(nullptr);
        foundation::SetAppResFile(nullptr);
    }
};

TEST_F(ClientStrings, EveryAlertTheClientsCodeNamesHasItsText) {
    const auto sources = Sources(kClientFolders);
    ASSERT_GT(sources.size(), 100u) << kTop;
    const auto named = Constants(sources);
    const std::regex alert(R"((?:QueueAlert|GetMessageIndString|ShowAlert)\(\s*(\w+)\s*[,)])");
    std::set<long> codes;
    for (const auto& [path, text] : sources)
        for (std::sregex_iterator m(text.begin(), text.end(), alert), end; m != end; ++m) {
            const long v = Value((*m)[1].str(), named);
            if (v > 0) codes.insert(v);
        }
    EXPECT_GT(codes.size(), 10u);
    for (long code : codes) EXPECT_TRUE(CodeHasText(code)) << "alert " << code << " has no text";
}

TEST_F(ClientStrings, EveryResultTheServerGivesHasItsText) {
    // the results the server's code returns or sets, in the range of the server's own codes
    const auto sources = Sources({"sessions/src", "kernel/src", "directory/src", "mta/src", "comm/src"});
    ASSERT_GT(sources.size(), 20u);
    const std::regex given(R"((?:return|\br\s*=|result\s*=|rc\s*=)\s*(10\d\d)\s*;)");
    std::set<long> codes;
    for (const auto& [path, text] : sources)
        for (std::sregex_iterator m(text.begin(), text.end(), given), end; m != end; ++m)
            codes.insert(std::stol((*m)[1].str()));
    EXPECT_GT(codes.size(), 20u);
    for (long code : codes) EXPECT_TRUE(CodeHasText(code)) << "server result " << code << " has no text";
}

TEST_F(ClientStrings, EveryStringListTheClientsCodeAsksForIsThere) {
    const auto sources = Sources(kClientFolders);
    const auto named = Constants(sources);
    const std::regex asked(R"(GetInd(?:C|)String(?:Pascal|)\(\s*\w+\s*,\s*(\w+)\s*,\s*(\w+)\s*[,)])");
    int checked = 0;
    for (const auto& [path, text] : sources)
        for (std::sregex_iterator m(text.begin(), text.end(), asked), end; m != end; ++m) {
            const long list = Value((*m)[1].str(), named), index = Value((*m)[2].str(), named);
            if (list <= 0) continue;
            if (index > 0) {
                EXPECT_TRUE(StringThere(list, index)) << path.filename() << ": list " << list << " index " << index;
            } else {
                // an index that varies: the list has its first entry
                EXPECT_TRUE(StringThere(list, 1)) << path.filename() << ": list " << list;
            }
            ++checked;
        }
    EXPECT_GT(checked, 5);
}

TEST_F(ClientStrings, EveryMenuCommandHasItsHelpLine) {
    const std::string r = Read(kTop / "resources" / "twclient.r");
    const auto start = r.find("menu \"MENUBAR\"");
    ASSERT_NE(start, std::string::npos);
    const std::string bar = r.substr(start, r.find("\n}\n", start) - start);
    const std::regex item(R"re(item\s+"([^"]*)"\s+(\d+))re");
    int checked = 0;
    for (std::sregex_iterator m(bar.begin(), bar.end(), item), end; m != end; ++m) {
        const long id = std::stol((*m)[2].str()) + 22400;
        EXPECT_TRUE(StringThere(id / 16, id % 16 + 1)) << "\"" << (*m)[1].str() << "\" (" << id - 22400 << ")";
        ++checked;
    }
    EXPECT_GT(checked, 40);
}

}  // namespace
}  // namespace tw::client
