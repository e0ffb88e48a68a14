/*
 * Runs the script verbs that delete or select items of the current container and that attach, save
 * or open attachments of the current message, printing the outcome to a FILE. Server work is
 * started and then waited for by calling idle until the awaited state changes; idle returning
 * false ends the wait with kRcReplyTimeout. Since idling can let objects disappear, the delete
 * verbs remember the container's id and look it up again before touching the pointer.
 */
#include "tw/client/AttachScript.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "tw/client/Attachments.h"
#include "tw/client/CFileList.h"
#include "tw/client/CFileTransfer.h"
#include "tw/client/CMessage.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ClientCodes.h"
#include "tw/comm/MessageCodes.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/platform/gfx/Png.h"

#include <cstring>

namespace tw::client {

namespace {

// Idles while file transfer runs: the transfer's result, or the time-out's.
Result AwaitTransfer(CTWApp& app, const std::function<bool()>& idle, bool upload) {
    // On a time-out the transfer is not stopped here and its own result is not read.
    while (app.Transfer().Running())
        if (!idle()) return kRcReplyTimeout;
    return upload ? app.Transfer().UploadResult() : app.Transfer().DownloadResult();
}

// Request 11 of kind 1 (delete an item) for item key of the container; its answer comes to the
// container, which drops the item when the server removed it: the answer's result, or the
// time-out's code.
Result DeleteItem(CTWApp& app, CFileList& list, std::int16_t key, const std::function<bool()>& idle) {
    // Taken before the first idle, because afterwards the list may be gone and must not be asked
    // for its id.
    const std::int16_t id = list.Id();
    Result r = list.DeleteKey(std::uint16_t(key));
    // The lookup has to stay ahead of DeletePending: it proves that the pointer still names a live
    // container. A container that went away ends the loop with r still 0.
    while (r == 0 && app.Objects().Find(id) == &list && list.DeletePending(std::uint16_t(key)))
        if (!idle()) r = kRcReplyTimeout;
    if (r == 0 && app.Objects().Find(id) == &list) r = list.LastDeleteResult();
    return r;
}

}  // namespace

// The printed index counts from 0 and is the number save-attachment and open-attachment take. An
// available 12 KB entry at the front prints as "attachment 0 12 1 notes.txt".
void ShowAttachments(const CMessage& message, std::FILE* out) {
    const auto& all = message.Attachments();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const AttachmentInfo a = ReadAttachmentEntry(all[i]);
        std::fprintf(out, "attachment %zu %d %d %s\n", i, int(a.sizeKB), a.available ? 1 : 0, a.name.c_str());
    }
}

// Returns false, with *failure untouched, for a verb it does not know, so the caller can try it
// elsewhere. For its own verbs it returns true even when they fail, and *failure holds 0 or the
// code; failure must not be null. A null current, or one of the wrong class, gives 1005.
bool RunAttachVerb(CTWApp& app, const std::string& verb, std::istringstream& words, CServerObject* current,
                   std::FILE* out, const std::function<bool()>& idle, Result* failure) {
    if (verb == "delete-item") {
        std::string name;
        // Takes the rest of the line, so "delete-item My Notes" looks for "My Notes"; trailing
        // blanks count as part of the name.
        std::getline(words >> std::ws, name);
        auto* list = dynamic_cast<CFileList*>(current);
        int key = -1;
        // Stops at the first match, so of several items with the same name the first is taken; -1
        // means none was found.
        for (std::size_t i = 0; list && i < list->Items().Count() && key < 0; ++i)
            if (list->Items().At(i).ServerName() == name) key = list->Items().At(i).Key();
        Result r = !list ? 1005 : key < 0 ? 1014 : DeleteItem(app, *list, std::int16_t(key), idle);
        *failure = r;
        if (r) std::fprintf(out, "delete-item failed %d\n", int(r));
        else std::fprintf(out, "deleted %s\n", name.c_str());
        return true;
    }
    if (verb == "select-item") {
        // adds the current container's item of that name to the selection
        std::string name;
        std::getline(words >> std::ws, name);
        auto* list = dynamic_cast<CFileList*>(current);
        int position = -1;
        // Keeps the position, not the key as delete-item does, because Select works by index.
        for (std::size_t i = 0; list && i < list->Items().Count() && position < 0; ++i)
            if (list->Items().At(i).ServerName() == name) position = int(i);
        *failure = !list ? 1005 : position < 0 ? 1014 : 0;
        if (*failure) {
            std::fprintf(out, "select-item failed %d\n", int(*failure));
        } else {
            list->Items().Select(std::size_t(position), true);
            std::fprintf(out, "selected %s\n", name.c_str());
        }
        return true;
    }
    if (verb == "delete-selected") {
        // Delete on the selected items, as the menu runs it (the question answered by the
        // script's dialogs); waits for every answer
        std::string answer;
        // A missing word leaves answer empty, which counts as OK. The answer must be queued before
        // DeleteSelected asks its question.
        words >> answer;
        // the question is answered as the script says (OK unless "cancel")
        if (auto* scripted = dynamic_cast<foundation::ScriptedDialogs*>(&foundation::CurrentDialogProvider()))
            scripted->Push(answer == "cancel" ? foundation::kIdCancel : foundation::kIdOk);
        auto* list = dynamic_cast<CFileList*>(current);
        // The keys are collected before the request goes out, since the answers remove items and
        // shift the positions of the others.
        std::vector<std::uint16_t> keys;
        for (std::size_t i = 0; list && i < list->Items().Count(); ++i)
            if (list->Items().At(i).Local() & kLocalSelected) keys.push_back(list->Items().At(i).Key());
        const std::int16_t id = list ? list->Id() : 0;
        const int sent = list ? list->DeleteSelected() : 0;
        Result r = !list ? 1005 : sent < 0 ? 1014 : 0;
        // True while at least one key is unanswered: with keys 3 and 7 sent and only 3 answered it
        // still returns true. It uses list, so call it only after the lookup by id.
        auto waiting = [&] {
            for (auto k : keys)
                if (list->DeletePending(k)) return true;
            return false;
        };
        while (r == 0 && app.Objects().Find(id) == list && waiting())
            if (!idle()) r = kRcReplyTimeout;
        if (r == 0 && app.Objects().Find(id) == list) r = list->LastDeleteResult();
        *failure = r;
        if (r) std::fprintf(out, "delete-selected failed %d\n", int(r));
        else std::fprintf(out, "deleted %d\n", sent);
        return true;
    }
    // The three remaining verbs work on a message, not on a container.
    if (verb != "attach" && verb != "save-attachment" && verb != "open-attachment") return false;
    auto* m = dynamic_cast<CMessage*>(current);
    // Each later step that uses *m runs only while r is 0, so the 1005 set here also guards the
    // null pointer.
    Result r = m ? 0 : 1005;
    auto report = [&](Result code) {
        *failure = code;
        if (code) std::fprintf(out, "%s failed %d\n", verb.c_str(), int(code));
    };
    if (verb == "attach") {
        std::string path;
        std::getline(words >> std::ws, path);
        // The new record is recognised by this count changing, for example from 2 to 3.
        const std::size_t before = m ? m->Attachments().size() : 0;
        if (r == 0) r = AttachFile(app, *m, path);
        if (r == 0) r = AwaitTransfer(app, idle, true);
        // the server sends the new record after the upload's answer
        while (r == 0 && m->Attachments().size() == before)
            if (!idle()) r = kRcReplyTimeout;
        report(r);
        if (r == 0)
            std::fprintf(out, "attached %s\n", ReadAttachmentEntry(m->Attachments().back()).name.c_str());
        return true;
    }
    int n = -1;
    std::string path;
    // A missing number leaves n at -1, which is refused below with 1020. Unlike in attach, the
    // path ends at the first blank.
    words >> n >> path;
    // save-attachment downloads straight to path; open-attachment downloads to a temporary file,
    // and path receives the PNG made from it.
    const std::string into = verb == "save-attachment" ? path : (m ? AttachmentTempPath(*m, n) : "");
    if (r == 0) r = SaveAttachment(app, *m, n, into);
    if (r == 0) r = AwaitTransfer(app, idle, false);
    if (r == 0 && verb == "save-attachment") {
        std::fprintf(out, "saved %d\n", n);
    } else if (r == 0) {
        platform::gfx::SurfacePtr picture = OpenPicture(app, into, &r);
        // The file can go at once, whether or not a picture came, because OpenPicture reads it
        // whole into memory.
        std::remove(into.c_str());
        if (picture && !platform::gfx::WritePng(*picture, path)) r = 4;
        if (picture && r == 0) std::fprintf(out, "picture %d %d\n", int(picture->Width()), int(picture->Height()));
    }
    report(r);
    return true;
}

}  // namespace tw::client
