// Renaming the item of a gateway's form: the gateway behind it takes the name through the mail
// transfer's renamer, which the server installs; the item keeps its name when the gateway's
// rename is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ObjectFixture.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/sessions/DirectoryItems.h"
#include "tw/sessions/ItemOps.h"

namespace tw::sessions::test {
namespace {

using tw::testing::ContainerBytes;

struct RenamerCall {
    std::string from, to;
};
std::vector<RenamerCall> gCalls;
Result gAnswer = 0;

std::string Text(ConstStringPtr p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

Result FakeRenamer(ConstStringPtr oldName, ConstStringPtr newName) {
    gCalls.push_back({Text(oldName), Text(newName)});
    return gAnswer;
}

class RenameTest : public ObjOpenTest {
protected:
    kernel::OCB* folder = nullptr;

    void SetUp() override {
        ObjOpenTest::SetUp();
        gCalls.clear();
        gAnswer = 0;
        SetGatewayRenamer(&FakeRenamer);
        DocImage form;
        form.h.formId = 126;
        // a gateway's form, and a form document whose stored file is gone
        folder = OpenFolderOf({{"Relay", form.Bytes(), kernel::kObjFormDoc}, {"Lost", {}, kernel::kObjFormDoc}});
        ASSERT_NE(folder, nullptr);
        store.files.erase(MemObjStore::Key{1, 201, "Lost"});
        Drain();
        folder->rightsWord |= kRightChange;
        s.privileges |= 0x80;  // an administrator
    }
    void TearDown() override {
        SetGatewayRenamer(nullptr);
        ObjOpenTest::TearDown();
    }
    std::string NameOf(int index) {
        kernel::ItemRec rec;
        std::uint32_t at = 0;
        EXPECT_EQ(kernel::ReadItemRec(*folder->ofr, index, &at, rec), 0);
        return Text(rec.name);
    }
    Result Rename(int index, const std::string& name) {
        PString p = {std::uint8_t(name.size())};
        std::memcpy(p + 1, name.data(), name.size());
        return ChangeItem(*folder, index, 1, 0, p);
    }
};

TEST_F(RenameTest, TheGatewayOfAFormTakesTheNewNameOrTheItemKeepsItsOwn) {
    struct Case {
        Result renamer;   // what the gateway table answers
        Result expected;  // what the rename answers
        bool renamed;     // whether the item took the name
    };
    const Case cases[] = {
        {0, 0, true},         // renamed with its gateway
        {1003, 0, true},      // no gateway defined by the form yet: the item alone
        {1080, 1080, false},  // another gateway has the name
        {1064, 1064, false},  // gateways are off
    };
    std::string name = "Relay";
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renamer);
        gCalls.clear();
        gAnswer = c.renamer;
        const std::string next = "Relay " + std::to_string(++round);
        EXPECT_EQ(Rename(0, next), c.expected);
        ASSERT_EQ(gCalls.size(), 1u);
        EXPECT_EQ(gCalls[0].from, name);
        EXPECT_EQ(gCalls[0].to, next);
        if (c.renamed) name = next;
        EXPECT_EQ(NameOf(0), name);
    }
}

TEST_F(RenameTest, OnlyAnAdministratorRenamesAGatewayAndWithoutTheMailTransferThereIsNone) {
    s.privileges &= 0x7F;
    EXPECT_EQ(Rename(0, "Other"), 1030);
    EXPECT_TRUE(gCalls.empty());
    s.privileges |= 0x80;
    SetGatewayRenamer(nullptr);
    EXPECT_EQ(Rename(0, "Other"), 1064);
    EXPECT_EQ(NameOf(0), "Relay");
}

TEST_F(RenameTest, AFormWhoseStoredFileCannotBeReadIsRenamedAlone) {
    EXPECT_EQ(Rename(1, "Found"), 0);
    EXPECT_EQ(NameOf(1), "Found");
    EXPECT_TRUE(gCalls.empty());
}

}  // namespace
}  // namespace tw::sessions::test
