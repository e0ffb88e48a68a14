/*
 * Asks the user before items are deleted or changed and sends the delete requests. DeleteOpened
 * ties the parts together: it checks that the opened object may be deleted, asks, and then deletes
 * through the parent's list if that is open or by a direct request if not.
 */
#include "tw/client/ItemCommands.h"

#include <cstring>

#include "tw/client/CFileList.h"
#include "tw/client/CTWApp.h"
#include "tw/client/DocumentForms.h"
#include "tw/client/ItemStore.h"
#include "tw/comm/CTWP.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Messages.h"

namespace tw::client {

namespace {

constexpr const char* kBoxTitle = "Tarnwick";

// The commands that ask before they run on many items.
constexpr std::int32_t kConfirmedCommands[] = {0, 0x8f, 0x98, 0x9b, 0x99, 0x9c, 0x9d, 0x9e, 0x9a, 0xa3};

}  // namespace

bool AskConfirm(const char* verb, int count) {
    std::string question;
    for (std::int32_t command : kConfirmedCommands) {
        const char* v = FLItemStore::ConfirmVerb(command);
        // The command is found by comparing verbs. A null or unlisted verb leaves the question
        // empty, and the caller may go on without asking.
        if (verb && v && std::strcmp(v, verb) == 0) question = ConfirmQuestion(command, count);
    }
    if (question.empty()) return true;  // a command that asks nothing
    return foundation::ShowMessageBox(kBoxTitle, question, foundation::BoxButtons::kOkCancel,
                                      foundation::BoxIcon::kQuestion) == foundation::kIdOk;
}

bool AskDelete() {
    PString text;
    foundation::GetMessageIndString(kAlertDelete, text);
    // The first byte of the string is its length and the characters follow it.
    const std::string question(reinterpret_cast<const char*>(text + 1), text[0]);
    return foundation::ShowMessageBox(kBoxTitle, question, foundation::BoxButtons::kOkCancel,
                                      foundation::BoxIcon::kQuestion) == foundation::kIdOk;
}

Result SendDeleteRequest(CTWApp& app, std::int16_t container, std::int16_t index) {
    std::uint8_t body[comm::kMaxMessage] = {};
    const std::int16_t words[3] = {container, 1, index};
    std::memcpy(body, words, sizeof words);
    return app.SendRequest(kMsgDelete, body, 6, nullptr);
}

bool CanDeleteOpened(const CServerObject& object) {
    // Index 0 is a valid item, but parent 0 is not a container to delete from.
    return (object.StateFlags() & kStateCanDelete) && object.ParentId() > 0 && object.ItemIndex() >= 0;
}

Result DeleteOpened(CTWApp& app, const CServerObject& object) {
    // These checks come before the question, so the user is not asked about a delete that cannot
    // be sent. Cancelling gives -1.
    if (!CanDeleteOpened(object)) return 1017;
    if (app.State() != kStateLoggedIn) return kRcOffline;
    if (!AskDelete()) return -1;
    if (auto* list = dynamic_cast<CFileList*>(app.Objects().Find(object.ParentId())))
        return list->DeleteKey(std::uint16_t(object.ItemIndex()));
    return SendDeleteRequest(app, object.ParentId(), object.ItemIndex());
}

}  // namespace tw::client
