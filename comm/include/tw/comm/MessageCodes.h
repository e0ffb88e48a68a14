// The message codes of the object protocol: the code of a request, of the reply that
// answers it, and of the messages the server sends on its own. The server, the client,
// the gateway client and the test tools all name them from here.
#pragma once

namespace tw::comm {

inline namespace codes {

enum : int {
    kMsgPoll = 0,              // the background poll; stream links never carry it
    kMsgLogin = 4,
    kMsgLogoff = 5,            // a request to log off, and the end of the session
    kMsgOpen = 7,
    kMsgData = 8,              // a data block of an open object
    kMsgUpdate = 9,
    kMsgInsertData = 10,
    kMsgDelete = 11,           // also the notice that an item was removed
    kMsgClose = 12,
    kMsgCreate = 13,
    kMsgUpload = 21,
    kMsgDownload = 22,
    kMsgEndOfData = 24,
    kMsgUploadRestart = 27,
    kMsgLogoffWarning = 38,
    kMsgNotice = 39,
    kMsgDownloadResume = 42,
    kMsgDownloadResume2 = 43,
    kMsgKeepAlive = 48,
    kMsgAutoRegister = 50,
    kMsgParameters = 51,
    kMsgControl = 53,
    kMsgNewMail = 54,
    kMsgCreateObject = 60,     // an object the server opened on its own
    kMsgOpenFailed = 62,
    kMsgOpenSpecial = 63,
    kMsgNotification = 67,
    kMsgAccessRecord = 29,     // a record of an open access list
    kMsgDirectorySearch = 30,  // also a back link of an open access list
    kMsgDirectoryList = 41,
    kMsgAccessList = 55,
    kMsgWhosOnline = 59,
    kMsgMoveObject = 66,       // an open object to the send queue or back
    // A gateway run's caller, its walk done, offers the line to the called server's own run
    // (reply 0: the called server's gateway client logs in on it now; any other result, as
    // an older server's 1011 for a code it does not know: the caller logs out).
    kMsgTurnaround = 71,
};

}  // namespace codes

}  // namespace tw::comm
