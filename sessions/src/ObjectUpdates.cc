#include "tw/sessions/ObjectUpdates.h"

#include <algorithm>
#include <cstring>

#include "tw/directory/NameID.h"
#include "tw/kernel/ObjHeaders.h"
#include "tw/kernel/ObjTypes.h"
#include "tw/kernel/SessionRecord.h"
#include "tw/kernel/StoredObject.h"
#include "tw/sessions/DBObjects.h"
#include "tw/sessions/Dispatcher.h"
#include "tw/sessions/ItemOps.h"
#include "tw/sessions/ListRequests.h"
#include "tw/sessions/ObjectRequests.h"
#include "tw/sessions/UserPrefs.h"

namespace tw::sessions {

using kernel::currentSession;
using kernel::OCB;

namespace {

// The update that carries a window's placement: the rectangle's four words from 6.
constexpr int kUpdatePlacement = 17;
// A field update: its length at 8, its bytes from 10, at most this many.
constexpr int kFieldLengthAt = 8;
constexpr int kFieldDataAt = 10;
constexpr int kFieldMax = 402;
constexpr int kFirstFieldId = 1000;
// Where an update of a name in place carries the name record (past the words the link turns).
constexpr int kResultNameAt = 22;
constexpr int kLastFieldId = 7999;

bool IsFile(int type) { return type == kernel::kObjFile || type == kernel::kObjFile35; }

// A file's comment from the Pascal string at 6: kept in the header of a type-35 file, which
// is written back when the file closes.
Result SetFileComment(OCB& ocb, const std::uint8_t* body) {
    if (ocb.objType == kernel::kObjFile) return 1008;
    if (!ocb.ofr) return 1014;
    if (!(ocb.rightsWord & kernel::kRightWriteData)) return 1067;
    if (body[6] > kFileCommentMax) return 1020;
    PString comment = {0};
    BodyReader(body).HostText(6, kFileCommentMax + 1, comment);
    kernel::FileObjHeader& fh = kernel::FileHeaderOf(ocb.ofr);
    std::memset(fh.comment, 0, sizeof fh.comment);
    std::memcpy(fh.comment, comment, std::size_t(comment[0]) + 1);
    ocb.ofr->headerChanged = true;
    return 0;
}

// The session list's window: its rectangle is kept with the session and told again at the
// list's next open.
Result SetSessionListPlacement(const std::uint8_t* body) {
    if (!currentSession) return 1005;
    BodyReader in(body);
    std::int16_t rect[4];
    for (int i = 0; i < 4; ++i) rect[i] = in.Word(6 + 2 * i);
    if (rect[2] < rect[0] || rect[3] < rect[1]) return 1020;
    std::memcpy(currentSession->sessionListPlacement, rect, sizeof rect);
    return 0;
}

// A field update's length: -1 when it is longer than a field or than the body holds.
std::int32_t FieldLength(const std::uint8_t* body) {
    const std::int32_t n = std::uint16_t(BodyReader(body).Word(kFieldLengthAt));
    return n > kFieldMax || kFieldDataAt + n > kBodySize ? -1 : n;
}

}  // namespace

bool IsOtherUpdateTarget(const OCB& ocb) {
    return IsFile(ocb.objType) || ocb.objType == kObjSessionList || IsDBResult(ocb);
}

Result UpdateOtherObject(OCB& ocb, int kind, const std::uint8_t* body) {
    if (IsFile(ocb.objType)) return kind == kUpdateFileComment ? SetFileComment(ocb, body) : 1017;
    if (ocb.objType == kObjSessionList) return kind == kUpdatePlacement ? SetSessionListPlacement(body) : 1017;
    if (IsDBResult(ocb)) {
        // A name of one of the result's lists changed in place: the 58-byte record from 22.
        if (kind == 4 || kind == 5 || kind == 14 || kind == 34)
            return PutResultName(ocb, body + kResultNameAt, std::int32_t(sizeof(directory::NameID)),
                                 BodyReader(body).Word(4), true);
        if (kind < kFirstFieldId) return 1017;
        const std::int32_t n = FieldLength(body);
        if (n < 0) return 1020;
        return PutResultPart(ocb, kind, body + kFieldDataAt, n, BodyReader(body).Word(4), true);
    }
    return 1008;
}

Result InsertResultPart(OCB& ocb, int dataType, const std::uint8_t* body) {
    BodyReader in(body);
    // The length word's low 15 bits, its bit 15 on the last block; the bytes from 12.
    const std::uint16_t word = std::uint16_t(in.Word(10));
    const std::int32_t n = word & 0x7FFF;
    if (12 + n > kBodySize) return 1020;
    // A name put into one of the result's name lists goes to the extension as a name.
    if (dataType == 4 || dataType == 5 || dataType == 14 || dataType == 34)
        return PutResultName(ocb, body + 12, n, in.Word(4));
    if (dataType < kFirstFieldId) return 1017;
    return PutResultPart(ocb, dataType, body + 12, n, in.Word(4), (word & 0x8000) != 0);
}

Result UpdateUserPrefs(int kind, const std::uint8_t* body) {
    kernel::SessionRecord* s = currentSession;
    if (!s) return 1005;
    if (kind < kFirstFieldId || kind > kLastFieldId) return 1017;
    const std::int32_t n = FieldLength(body);
    if (n < 0) return 1020;
    kernel::ObjSpec spec = UserPrefsSpec(*s);
    OCB* ocb = nullptr;
    Result r = kernel::ObjOpenOrCreate(spec, &ocb, 3, 0, 0);
    if (r != 0) return r;
    // The user's own settings: the session writes them whatever the folder's rights say.
    ocb->rightsWord |= kernel::kRightWriteData;
    r = PutObjectData(*ocb, kind, 0, body + kFieldDataAt, n);
    Result closed = kernel::CloseObjDefault(ocb, kernel::kUnlinkNone);
    if (r == 0) r = closed;
    // The session works by what the object now holds.
    if (r == 0) r = GetUserPrefs();
    return r;
}

}  // namespace tw::sessions
