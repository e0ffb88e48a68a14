// The memory of messages taken from gateway partners: the digest a message is known by, and
// the file the memory is kept in across a restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tw/mta/GatewaySeen.h"

namespace tw::mta {
namespace {

// Checks how a message is turned into a key and how a set of such keys survives a restart.
// GWSeenDigest takes a message's parts one after another and then gives the key for a partner's
// site. The tests put keys into GWSeenMessages and append a GWSeenLine to a string for each
// change; loading that string into a second memory must give the same Text() as the first.
GWSeenKey KeyOf(std::uint32_t site, const std::vector<std::pair<int, std::string>>& parts) {
    GWSeenDigest d;
    for (const auto& [type, bytes] : parts)
        d.Add(type, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return d.Key(site);
}

TEST(GWSeenDigest, PartsInOtherPiecesGiveTheSameKeyOtherContentAnother) {
    const GWSeenKey whole = KeyOf(7, {{9, "subject"}, {6, "the body text"}});
    // The last case runs together to the same bytes as the whole message, "subjectthe body text",
    // so the key has to depend on where one part ends and the next begins, not just on the bytes.
    const struct {
        const char* what;
        std::vector<std::pair<int, std::string>> parts;
        std::uint32_t site;
        bool same;
    } cases[] = {
        {"the same parts in other pieces", {{9, "sub"}, {9, "ject"}, {6, "the body"}, {6, " text"}}, 7, true},
        {"another partner", {{9, "subject"}, {6, "the body text"}}, 8, false},
        {"a byte more", {{9, "subject"}, {6, "the body text."}}, 7, false},
        {"the same bytes in another part", {{9, "subject"}, {32, "the body text"}}, 7, false},
        {"a part's end moved", {{9, "subjec"}, {6, "tthe body text"}}, 7, false},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyOf(c.site, c.parts) == whole, c.same) << c.what;
}

TEST(GWSeenMessages, TheFileReadsBackWhatWasRememberedAndForgotten) {
    GWSeenMessages seen;
    std::string file;
    std::vector<GWSeenKey> keys;
    for (std::uint32_t i = 0; i < 5; ++i) keys.push_back(KeyOf(100 + i, {{6, std::string(i + 1, 'x')}}));
    for (const GWSeenKey& k : keys) {
        ASSERT_TRUE(seen.Add(k));
        file += GWSeenLine(k);
    }
    EXPECT_FALSE(seen.Add(keys[0])) << "known already";
    ASSERT_TRUE(seen.Remove(keys[1]));
    // Forgetting adds a line and leaves the earlier one in place, so the file holds six lines for
    // four remembered keys, and Load has to apply them in order.
    file += GWSeenLine(keys[1], true);
    EXPECT_FALSE(seen.Remove(keys[1]));

    GWSeenMessages restarted;
    restarted.Load(file);
    EXPECT_EQ(restarted.Text(), seen.Text());
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(restarted.Contains(keys[i]), i != 1) << i;

    // A torn last line (a crash while it was written) and damaged lines are left out.
    const std::string line = GWSeenLine(keys[0]);
    // Site 100 is written as 00000064, eight digits after "SEEN ", so substr(13) keeps everything
    // behind that field. The sign and lower-case rows keep the width of eight and can only be
    // caught by their characters. A count of 4 is the five keys less the forgotten one.
    const struct {
        const char* what;
        std::string text;
        std::size_t count;
    } damaged[] = {
        {"a torn last line", file + line.substr(0, 20), 4},
        {"a line without its end", line.substr(0, line.size() - 1), 0},
        {"an unknown word", "SEEM" + line.substr(4), 0},
        {"a sign", "SEEN +0000064" + line.substr(13), 0},
        {"lower-case digits", "SEEN 0000006f" + line.substr(13), 0},
        {"a field too long", "SEEN 000000064" + line.substr(13), 0},
        {"an empty line among good ones", "\n" + file, 4},
        {"text after the length", line.substr(0, line.size() - 1) + " x\n", 0},
    };
    for (const auto& d : damaged) {
        GWSeenMessages m;
        m.Load(d.text);
        EXPECT_EQ(m.Count(), d.count) << d.what;
    }
}

TEST(GWSeenMessages, TheOldestAreForgottenAtTheBound) {
    GWSeenMessages seen;
    std::string file;
    // Ten keys too many push out numbers 0 to 9, so 9 is the last one forgotten and 10 the oldest
    // one kept.
    const std::size_t total = kGWSeenMax + 10;
    for (std::size_t i = 0; i < total; ++i) {
        GWSeenKey k{1, i, i};
        seen.Add(k);
        file += GWSeenLine(k);
    }
    EXPECT_EQ(seen.Count(), kGWSeenMax);
    EXPECT_FALSE(seen.Contains(GWSeenKey{1, 9, 9}));
    EXPECT_TRUE(seen.Contains(GWSeenKey{1, 10, 10}));
    EXPECT_TRUE(seen.Contains(GWSeenKey{1, total - 1, total - 1}));
    GWSeenMessages restarted;
    // The string still holds a line for every key, including the ten dropped ones, so Load must
    // keep to the bound itself to end with the same text.
    restarted.Load(file);
    EXPECT_EQ(restarted.Text(), seen.Text());
}

}  // namespace
}  // namespace tw::mta
