// The identity the server tells the client (ObjID -3, data type 20) and how the client shows it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FieldRuns.h"
#include "tw/client/UserIdentity.h"

namespace tw::client {
namespace {

using testing::Entry;
using testing::TextDatum;

std::vector<std::uint8_t> Fields(const std::vector<std::vector<std::uint8_t>>& entries) { return testing::Run(entries); }

// A data reply of the identity as the link delivers it: the head (ObjID -3, 20, 0, 0) and the
// length word with the last-block bit in host order, then the run.
std::vector<std::uint8_t> IdentityReply(const std::vector<std::uint8_t>& run, std::int16_t obj = -3,
                                        std::int16_t part = 20) {
    std::vector<std::uint8_t> body(10, 0);
    // The length shares its word with the last-block bit, so a run must stay below 0x8000 bytes:
    // 40 bytes give 0x8028. The five words fill exactly the 10 bytes reserved in front of the run.
    const std::int16_t head[5] = {obj, part, 0, 0, std::int16_t(run.size() | 0x8000)};
    std::memcpy(body.data(), head, sizeof head);
    body.insert(body.end(), run.begin(), run.end());
    return body;
}

TEST(UserIdentityTest, TakesTheFieldsAndShowsNameInitialsAndLastName) {
    struct Case {
        const char* what;
        std::string name, initials, last;
        const char* shown;
    } cases[] = {
        {"all three", "erin", "E", "Evans", "erin (E. Evans)"},
        {"two initials", "al", "JR", "Smith", "al (J. R. Smith)"},
        {"no initials", "bob", "", "Brown", "bob (Brown)"},
        {"no directory entry", "carol", "", "", "carol"},
    };
    for (const Case& c : cases) {
        UserIdentity id;
        EXPECT_EQ(id.Shown(), "") << c.what;
        // Field 1004 is the name, 1003 the initials and 1001 the last name. Each initial gets its
        // own period, so "JR" shows as "J. R."; when initials and last name are both empty, the
        // parentheses go as well.
        auto body = IdentityReply(Fields({Entry(1004, TextDatum(c.name)), Entry(1003, TextDatum(c.initials)),
                                       Entry(1001, TextDatum(c.last))}));
        ASSERT_TRUE(id.Take(body.data(), int(body.size()))) << c.what;
        EXPECT_TRUE(id.known) << c.what;
        EXPECT_EQ(id.name, c.name) << c.what;
        EXPECT_EQ(id.Shown(), c.shown) << c.what;
    }
}

TEST(UserIdentityTest, AnotherReplyOrADamagedOneChangesNothing) {
    UserIdentity id;
    auto good = IdentityReply(Fields({Entry(1004, TextDatum("erin")), Entry(1001, TextDatum("Evans"))}));
    ASSERT_TRUE(id.Take(good.data(), int(good.size())));
    const auto run = Fields({Entry(1004, TextDatum("mallory"))});
    auto other = IdentityReply(run, 12);
    auto part = IdentityReply(run, -3, 21);
    auto cut = IdentityReply(run);
    // The length word still promises the full run, so the body now ends three bytes before its
    // stated length.
    cut.resize(cut.size() - 3);
    // A well-formed run without field 1004 is refused as well: a last name alone makes no
    // identity.
    auto empty = IdentityReply(Fields({Entry(1001, TextDatum("Nobody"))}));
    for (auto* body : {&other, &part, &cut, &empty}) EXPECT_FALSE(id.Take(body->data(), int(body->size())));
    // One object takes all four replies, so this also catches a partial change: storing the last
    // name before missing the name would show "erin (Nobody)".
    EXPECT_EQ(id.Shown(), "erin (Evans)");
}

}  // namespace
}  // namespace tw::client
