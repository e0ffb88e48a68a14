// A few thousand entries named from the word lists, looked up by user id,
// CID, first name, last-name word and name query, against SQLite's answers
// on the same entries (sqlite_oracle.py).
#include <iconv.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "DirFixture.h"

namespace tw::directory {
namespace {

using Cids = std::vector<std::uint32_t>;

// UTF-8 to Windows-1252 as a Pascal string.
std::string Host(const std::string& utf8) {
    // The buffer can't run short, since a character takes at least one byte in UTF-8 and just one
    // in Windows-1252. Byte 0 is kept for the length. For a two-byte "é", out starts with 3 bytes,
    // iconv leaves 1 of the 2 offered, and the resize to 2 gives out[0] = 1.
    iconv_t cd = iconv_open("CP1252", "UTF-8");
    std::string out(utf8.size() + 1, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* dst = out.data() + 1;
    std::size_t outLeft = out.size() - 1;
    iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    out[0] = char(out.size() - 1);
    return out;
}

std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> parts;
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, sep)) parts.push_back(part);
    // getline yields no part after a final separator, so the empty last field is added here:
    // "a|b|" gives "a", "b" and "". The field counts checked below depend on it when a line ends
    // in an empty field.
    if (!line.empty() && line.back() == sep) parts.emplace_back();
    return parts;
}

class DifferentialTest : public DirTest {
protected:
    // Every hit of a search started by start, in the order found.
    template <typename Start>
    Cids Walk(Start start) {
        ODRetrieval s;
        ODInitRetrieval(s);
        int status = 0;
        ODEntry out;
        Cids hits;
        Result r = start(s, &status, &out);
        // Status 0 means no hit and 1 the last hit; after another value the search has to be asked
        // again. An error also ends the loop, and the check after it reports that.
        while (r == 0 && status != 0) {
            hits.push_back(+out.cid);
            if (status == 1) break;
            r = ODRetrieveNext(s, &status, &out);
        }
        EXPECT_EQ(r, 0);
        ODAbortRetrieval(s);
        return hits;
    }
    Cids Index(int type, const std::string& text, bool exact) {
        return Walk([&](ODRetrieval& s, int* status, ODEntry* out) {
            const std::string p = Host(text);
            if (type == kODUserId) PCopy(s.templ.userId, U(p), kODUserIdMax);
            if (type == kODFirstName) PCopy(s.templ.firstName, U(p), kODNameMax);
            if (type == kODLastName) PCopy(s.templ.lastName, U(p), kODNameMax);
            return ODFindFirst(type, s, status, out, false, exact, 0, false);
        });
    }
};

TEST_F(DifferentialTest, LookUpsGiveTheHitsSQLiteGives) {
    const std::string names = std::string(TW_TEST_DATA) + "/names.txt";
    std::ifstream in(names);
    std::string line;
    int written = 0;
    while (std::getline(in, line)) {
        auto f = Split(line, '|');
        ASSERT_EQ(f.size(), 6u) << line;
        ODEntry e{};
        e.kind = std::uint8_t(std::stoi(f[1]));
        PCopy(e.lastName, U(Host(f[2])), kODNameMax);
        PCopy(e.firstName, U(Host(f[3])), kODNameMax);
        PCopy(e.initials, U(Host(f[4])), kODInitialsMax);
        PCopy(e.userId, U(Host(f[5])), kODUserIdMax);
        ASSERT_EQ(ODWriteRecord(e, std::uint32_t(std::stoul(f[0])), 0), 0) << line;
        ++written;
    }
    // A names file that can't be opened simply yields no lines, so this count is what makes the
    // test fail then.
    ASSERT_GT(written, 3000);
    const std::string answers = Reader("../sqlite_oracle.py " + names);
    OpenDir();  // the look-ups read the pages afresh
    int compared = 0;
    for (const std::string& row : Split(answers, '\n')) {
        if (row.empty()) continue;
        auto f = Split(row, '\t');
        ASSERT_EQ(f.size(), 3u) << row;
        Cids want;
        // An answer without hits has an empty third field, which splits into nothing and leaves
        // want empty. The given order is kept, so the answers must list CIDs ascending to match
        // the sorted hits.
        for (const std::string& c : Split(f[2], ','))
            if (!c.empty()) want.push_back(std::uint32_t(std::stoul(c)));
        const std::string& kind = f[0];
        const std::string& q = f[1];
        Cids got;
        // An index can hold one entry under several keys, so repeated hits are dropped before
        // comparing. For a name query they stay in, and a repeat fails the test.
        bool asSet = true;
        if (kind == "uid") got = Index(kODUserId, q, true);
        else if (kind == "uidp") got = Index(kODUserId, q, false);
        else if (kind == "first") got = Index(kODFirstName, q, true);
        else if (kind == "firstp") got = Index(kODFirstName, q, false);
        else if (kind == "lastw") got = Index(kODLastName, q, true);
        else if (kind == "cid") {
            int status = 0;
            ODEntry out;
            ASSERT_EQ(ODFindByUserID(std::uint32_t(std::stoul(q)), &status, &out, 0), 0);
            if (status) got.push_back(+out.cid);
        } else {
            // Rows of any other kind are name queries. Query takes the text without the length
            // byte that Host puts in front.
            got = Query(Host(q).substr(1));
            asSet = false;  // every entry once
        }
        std::sort(got.begin(), got.end());
        if (asSet) got.erase(std::unique(got.begin(), got.end()), got.end());
        EXPECT_EQ(got, want) << kind << " '" << q << "'";
        ++compared;
    }
    EXPECT_GT(compared, 1500);
}

}  // namespace
}  // namespace tw::directory
