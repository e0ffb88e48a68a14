/*
 * Decodes a message's 64-byte attachment entries and starts the uploads and downloads that belong
 * to them. AttachFile and SaveAttachment check the message and the entry, then hand over to
 * app.Transfer(); the outcome comes later, through the transfer's state or the done callback.
 * AttachmentTempPath names a place for a download, and OpenPicture draws a file that is already
 * there.
 */
#include "tw/client/Attachments.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tw/client/CFileTransfer.h"
#include "tw/client/CMessage.h"
#include "tw/client/CTWApp.h"
#include "tw/client/ClientCodes.h"
#include "tw/client/PictureView.h"
#include "tw/comm/Charset.h"
#include "tw/comm/ObjectWire.h"

namespace tw::client {

namespace wire = comm::wire;

namespace {
// The wire offsets count from the start of the whole record; subtracting this turns them into
// indexes into one entry.
constexpr int kEntry = wire::kAttachmentEntryAt;

// Reads the low byte first: 0x34 followed by 0x12 gives 0x1234. The offset must not lie before
// kEntry.
std::uint16_t EntryWord(const std::array<std::uint8_t, 64>& e, int recordOffset) {
    const int at = recordOffset - kEntry;
    return std::uint16_t(e[std::size_t(at)] | (e[std::size_t(at) + 1] << 8));
}
}  // namespace

AttachmentInfo ReadAttachmentEntry(const std::array<std::uint8_t, 64>& entry) {
    AttachmentInfo info;
    info.type = EntryWord(entry, wire::kAttachmentType);
    info.sizeKB = std::int16_t(EntryWord(entry, wire::kAttachmentSizeKB));
    // A count byte, then the characters; a count of 40 is cut to 31.
    const std::size_t at = wire::kAttachmentName - kEntry;
    // The name is at most 31 characters and ends inside the entry (at 56 of its 64 bytes).
    const int n = std::min<int>(entry[at], 31);
    for (int i = 0; i < n; ++i) info.name.push_back(char(comm::WireToHostChar(entry[at + 1 + std::size_t(i)])));
    // a row the server never filled names nothing
    info.available = !(entry[wire::kAttachmentFlags - kEntry] & wire::kAttachmentUnavailable) && !info.name.empty();
    return info;
}

// Gives 1017 unless the message is being composed and unsent. The server is told only the last
// part of the path, so "/home/a/b.txt" goes as "b.txt"; a path ending in a slash has no name and
// gives kRcFileNotFound.
Result AttachFile(CTWApp& app, CMessage& message, const std::string& path) {
    if (!message.Composing() || message.Sent()) return 1017;
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return kRcFileNotFound;
    return app.Transfer().Upload(app, message.Id(), path, name);
}

// Refusals with 1020 (no such entry) or 1066 (not available) come back directly, without done
// being called.
Result SaveAttachment(CTWApp& app, CMessage& message, int n, const std::string& path,
                      std::function<void(Result)> done) {
    if (n < 0 || std::size_t(n) >= message.Attachments().size()) return 1020;
    if (!ReadAttachmentEntry(message.Attachments()[std::size_t(n)]).available) return 1066;
    return app.Transfer().Download(app, message.Id(), std::int16_t(n), path, std::move(done));
}

// Process id, message id and entry number keep downloads apart, as in
// "/tmp/tw-4711-12-0-notes.txt". Empty when n is out of range.
std::string AttachmentTempPath(const CMessage& message, int n) {
    if (n < 0 || std::size_t(n) >= message.Attachments().size()) return "";
    std::string name = ReadAttachmentEntry(message.Attachments()[std::size_t(n)]).name;
    // Only the name's own characters: nothing that leaves the folder.
    for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
    if (name.empty() || name == "." || name == "..") name = "attachment";
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/tw-" + std::to_string(::getpid()) + "-" +
           std::to_string(message.Id()) + "-" + std::to_string(n) + "-" + name;
}

platform::gfx::SurfacePtr OpenPicture(CTWApp& app, const std::string& path, Result* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = kRcFileNotFound;
        return nullptr;
    }
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!app.Extensions()) {
        *error = 2;
        return nullptr;
    }
    return DrawPicture(*app.Extensions(), data, 500, error);
}

}  // namespace tw::client
