// The client's form templates: each field of the server's own records has its
// field in the template the server names, and documents find their template.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tw/client/DocumentForms.h"
#include "tw/client/FormRules.h"
#include "tw/directory/FormTables.h"
#include "tw/forms/CFormModel.h"
#include "tw/forms/CGroup.h"
#include "tw/foundation/Messages.h"
#include "tw/mta/GatewayDefinition.h"
#include "tw/mta/PersonalServer.h"

namespace {

using tw::directory::FieldTableEntry;

struct Field {
    std::string cls;
};

// The template's fields (id -> class) at the form's top level.
std::map<int, Field> TemplateFields(const char* type, int id) {
    std::map<int, Field> out;
    tw::LBHandle h = tw::foundation::GetResource(
        std::uint32_t(std::uint8_t(type[0])) << 24 | std::uint32_t(std::uint8_t(type[1])) << 16 |
            std::uint32_t(std::uint8_t(type[2])) << 8 | std::uint8_t(type[3]),
        id);
    if (!h) return out;
    tw::forms::CFormModel model;
    EXPECT_EQ(model.IByHandle(h), 0) << type << " " << id;
    tw::foundation::ReleaseResource(h);
    tw::forms::ForEachChild(model.Root(), -1, 5, [](tw::forms::CBox* b, void* c) -> int {
        if (b->GetID() != 0) (*static_cast<std::map<int, Field>*>(c))[b->GetID()] = {b->GetPropertyTable().name};
        return 0;
    }, &out);
    return out;
}

class Templates : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tw::foundation::InstallAppResources()); }
};

// Every field id of the server's range (1000-7999) in a template is one the server's tables
// convert, as an element of its kind (text in a string field, numbers and bits in number fields
// or check boxes); where the form is the record's own, every field of the tables is there.
TEST_F(Templates, FieldIdsAgreeWithTheServersTables) {
    using namespace tw::directory;
    const std::vector<const FieldTableEntry*> user = {DirRecordFields(), ProfileFields(), UserFormInfoFields()};
    const struct {
        int form;
        std::vector<const FieldTableEntry*> tables;
        bool whole;
    } cases[] = {
        {125, user, true}, {114, user, true}, {108, user, true}, {107, user, true}, {94, user, true},
        {115, user, true},
        {kFormRegistration, {DirRecordFields(), RegistrationFields(), ProfileFields()}, false},
        {kFormRegistered, {DirRecordFields()}, false},
        {kFormPrivGroup, {PrivGroupFields()}, true},
        {kFormPrivGroupOld, {PrivGroupFields()}, true},
        {tw::mta::kFormGateway, {tw::mta::GatewayDefinitionFields()}, true},
        {tw::mta::kFormPersonalRegistration, {tw::mta::PersonalRegistrationFields()}, true},
        {tw::mta::kFormPersonalConfig, {tw::mta::PersonalConfigFields()}, true},
        {kFormSystemProfile, {SystemProfileFields(), SystemProfileExtraFields()}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        // each server form is below 128, so a 'TWft'
        ASSERT_STREQ(tw::client::TemplateTypeFor(c.form), "TWft");
        const auto fields = TemplateFields("TWft", c.form);
        ASSERT_FALSE(fields.empty());
        std::map<int, const FieldTableEntry*> table;
        for (const FieldTableEntry* t : c.tables)
            for (; t->recordType; ++t) table.emplace(t->fieldId, t);
        int inRange = 0;
        for (const auto& [id, f] : fields) {
            if (id < 1000 || id > 7999) continue;
            ++inRange;
            auto it = table.find(id);
            ASSERT_NE(it, table.end()) << "field " << id << " is in no table of the server";
            // Counted text (a list shown only) is text too.
            const bool text = it->second->recordType == kFieldText || it->second->recordType == kFieldCounted;
            if (text) EXPECT_EQ(f.cls, "CStringField") << id;
            else EXPECT_TRUE(f.cls == "CNumeric" || f.cls == "CCheckBox" || f.cls == "CEnum") << id << " " << f.cls;
        }
        EXPECT_GT(inRange, 0);
        if (c.whole) {
            for (const auto& [id, entry] : table) EXPECT_TRUE(fields.count(id)) << "the form lacks field " << id;
        }
    }
}

// A message's envelope and the name lists hold the fields the documents fill.
TEST_F(Templates, DocumentTemplatesHoldTheirFields) {
    const struct {
        const char* type;
        int id;
        std::vector<int> ids;
    } cases[] = {
        {"TWuf", 141, {2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 29, 30}},
        {"TWfs", 141, {2, 7, 9, 11}},
        {"TWft", 96, {2}},
        {"TWft", 95, {2, 5, 8010}},
        {"TWft", 90, {1000}},
        // a person's and a group account's form: the privilege groups, lists 4 and 5
        {"TWft", 125, {8, 9, 10, 11}},
        {"TWft", 114, {8, 9, 10, 11}},
        {"TWft", 118, {8010, 9}},
        {"TWft", 105, {8010, 9}},
        {"TWft", 106, {8010, 9}},
    };
    for (const auto& c : cases) {
        const auto fields = TemplateFields(c.type, c.id);
        for (int id : c.ids) EXPECT_TRUE(fields.count(id)) << c.type << " " << c.id << " lacks " << id;
    }
    EXPECT_EQ(TemplateFields("TWuf", 141)[9].cls, "CBoxArray");
}

// The template a document loads, by form id and window style, with the fallbacks.
TEST_F(Templates, DocumentsFindTheirTemplate) {
    const struct {
        int form, style;
        const char* type;
        int id;
    } cases[] = {
        {0, 0, "TWuf", 141},      // a message
        {0, 5, "TWft", 96},       // styles 5 and 22 without a form of their own
        {0, 22, "TWft", 96},
        {0, 11, "TWuf", 141},
        {141, 0, "TWuf", 141},
        {125, 0, "TWft", 125},    // the server's forms
        {126, 3, "TWft", 126},
        {118, 0, "TWft", 118},
        {200, 0, "TWft", 95},     // a form the program does not have
        {8001, 0, "TWft", 95},
    };
    for (const auto& c : cases) {
        std::string type;
        std::int32_t id = 0;
        ASSERT_TRUE(tw::client::FindDocumentTemplate(c.form, c.style, type, id)) << c.form;
        EXPECT_EQ(type, c.type) << c.form << " style " << c.style;
        EXPECT_EQ(id, c.id) << c.form << " style " << c.style;
    }
    EXPECT_FALSE(tw::client::HasFormTemplate("TWuf", 200));
    EXPECT_FALSE(tw::client::HasFormTemplate("TWx", 141));
}

// The texts documents, menus and lists take from the resources.
TEST_F(Templates, DocumentTexts) {
    using namespace tw::client;
    const struct {
        std::uint8_t object, header;
        int type;
        const char* expected;
    } status[] = {
        {0x08, 0x00, 4, "Unsent Message"},        // being written
        {0x28, 0x00, 4, "Message"},               // sent
        {0x28, 0x20, 4, "Urgent Message"},        // priority 1
        {0x08, 0x40, 4, "Unsent Bulk Message"},   // priority 2, unsent
        {0x00, 0x00, 3, "Notes Item"},            // a conference item names itself
        {0x00, 0x00, 17, "Form Document"},
        {0x00, 0x00, 26, "Gateway"},              // past the first list of kinds
    };
    for (const auto& s : status)
        EXPECT_EQ(DocumentStatusLine(s.object, s.header, s.type, "Notes"), s.expected) << int(s.object) << " " << int(s.header);
    EXPECT_EQ(DocumentTitle(14, "Team"), "Chat: Team");
    EXPECT_EQ(DocumentTitle(4, "Lunch"), "Lunch");
    EXPECT_EQ(ConfirmQuestion(0x99, 10), "Do you really want to reply to 10 items?");
    EXPECT_EQ(ConfirmQuestion(0xa3, 12), "Do you really want to get history for 12 items?");
    EXPECT_EQ(ConfirmQuestion(0x90, 12), "");  // Delete asks its own
    // the Message menu's texts that change with the window's state
    struct MenuText {
        int list, index;
        const char* text;
    } menuTexts[] = {
        {kStringsBcc, BccMenuIndex(false), "Show &Bcc"},  {kStringsBcc, BccMenuIndex(true), "Hide &Bcc"},
        {kStringsAttachment, 3, "&Save Attachment..."}, {kStringsAttachment, 4, "Sa&ve Attachment"},
        {kStringsAttachment, 6, "&View Attachment"},
    };
    for (const MenuText& m : menuTexts) {
        char text[256];
        EXPECT_EQ(tw::foundation::GetIndCString(text, m.list, m.index, sizeof text), 1) << m.text;
        EXPECT_STREQ(text, m.text);
    }
    EXPECT_EQ(SummaryText(1, 2, 0), "1 File  2 Folders");
    EXPECT_EQ(SummaryText(3, 1, 4), "3 Files  1 Folder  4 Hidden");
    tw::PString s;
    for (tw::Result code : {151, 4038, 4051, 4052, 4058, 6001}) {
        tw::foundation::GetMessageIndString(code, s);
        EXPECT_NE(std::string(reinterpret_cast<const char*>(s + 1), s[0]).rfind("STR#", 0), 0u) << code;
    }
}

}  // namespace
