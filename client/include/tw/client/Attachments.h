// A message's attachments on the client: what an attachment entry says, attaching a
// file to a message being written (an upload into the message), saving an attachment
// (a download into a temporary file, renamed when complete) and opening one (a picture
// drawn in place by the viewer extension that takes it).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/platform/gfx/Surface.h"

namespace tw::client {

class CTWApp;
class CMessage;

// What the 64-byte attachment entry of a message says.
struct AttachmentInfo {
    std::uint16_t type = 0;
    std::string name;       // host characters
    std::int32_t sizeKB = 0;
    bool available = false;  // complete on the server (a row never filled is not)
};

// Message commands of attachments.
enum : std::int32_t { kCmdAttachFile = 160, kCmdViewAttachment = 161 };

// The entry's fields (every entry has its 64 bytes, so nothing can be read past it).
AttachmentInfo ReadAttachmentEntry(const std::array<std::uint8_t, 64>& entry);

// Starts uploading the file at the Linux path into the open message as a new attachment named
// after the path's last part; the message lists it once the server has it all. 0, 1010 offline,
// 1017 for a message not being written or already sent, 4118 for a name of more than 31
// characters, or file transfer's code.
Result AttachFile(CTWApp& app, CMessage& message, const std::string& path);

// Starts downloading attachment n of the message into the Linux path (a temporary file beside
// it until every byte is there); done hears the download's result when it ends. 0, 1020 for no attachment n, 1066 for one not complete, 1010
// offline, or file transfer's code.
Result SaveAttachment(CTWApp& app, CMessage& message, int n, const std::string& path,
                      std::function<void(Result)> done = {});

// A temporary path for opening attachment n (in the system's temporary folder, unique to
// this process), or "" when no attachment n.
std::string AttachmentTempPath(const CMessage& message, int n);

// The picture in the file at the Linux path drawn by the viewer extension that takes it; null
// when there is none (*error: 4105 no file, 2 no extension takes it, or the drawing's code).
platform::gfx::SurfacePtr OpenPicture(CTWApp& app, const std::string& path, Result* error);

}  // namespace tw::client
