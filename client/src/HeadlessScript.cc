/*
 * Runs a line-based script against the client: each line is a verb with its arguments, and results
 * go to out as text lines. RunScript keeps a current object, which opening, creating, replying or
 * joining replaces and on which many later verbs act. Work that needs the server is started and
 * then waited for by calling idle until a flag or an object's state changes, so idle has to let
 * replies in, and false from it ends the wait with kRcReplyTimeout. A failed verb does not stop
 * the script; the first failure code is what RunScript returns.
 */
#include "tw/client/HeadlessScript.h"
#include "Fields.h"
#include "tw/client/ListScript.h"
#include "tw/client/AttachScript.h"

#include <cstring>
#include <memory>
#include <sstream>

#include "tw/client/CChat.h"
#include "tw/client/CFileList.h"
#include "tw/client/CFileTransfer.h"
#include "tw/client/PictureView.h"
#include "tw/platform/gfx/Png.h"
#include <fstream>
#include <iterator>
#include "tw/client/CMessage.h"
#include "tw/client/CSendReply.h"
#include "tw/client/CTWApp.h"
#include "tw/client/StyleData.h"
#include "tw/client/StyledBody.h"
#include "tw/foundation/Handles.h"
#include "tw/client/ClientCodes.h"
#include "tw/comm/CTWP.h"
#include "tw/comm/Charset.h"

namespace tw::client {

namespace {

// A request whose answer the script waits for (the request itself is deleted once answered).
class Watched : public COpenSendReply {
public:
    // With open true the answer is handled by COpenSendReply and may make an object, otherwise by
    // plain CSendReply. The given codes replace whatever reply codes the base constructor set.
    // made may be null when the caller wants no object.
    Watched(std::initializer_list<int> codes, bool open, CServerObject** made, Result* result, bool* answered,
            const std::uint8_t* itemInfo = nullptr)
        : COpenSendReply(itemInfo), open_(open), made_(made), result_(result), answered_(answered) {
        expected_ = codes;
    }
    bool Reply(CTWApp& app, int code, const std::uint8_t* body, int length) override {
        // The base runs first because replyResult_ and Made() are read from it afterwards. The
        // outcome is copied to the caller's variables, and answered_, the flag the wait loop in
        // request() watches, is set after them.
        bool done = open_ ? COpenSendReply::Reply(app, code, body, length) : CSendReply::Reply(app, code, body, length);
        *result_ = replyResult_;
        if (made_) *made_ = Made();
        *answered_ = true;
        return done;
    }
    void TimedOut(CTWApp&) override {
        *result_ = kRcReplyTimeout;
        *answered_ = true;
    }

private:
    bool open_;
    CServerObject** made_;
    Result* result_;
    bool* answered_;
};

// Keeps a value on one output line, so that a reader can split the output by lines. Each CR or LF
// becomes a space, so a CR LF pair gives two; other bytes below 0x20 are written as hex, so a tab
// gives \x09.
std::string Printable(const std::string& s) {
    std::string out;
    char hex[8];
    for (char c : s) {
        // The comparison below casts to an unsigned byte because char may be signed: 0xE9 must
        // count as 233 and pass through, not as a negative value below 0x20.
        if (c == '\r' || c == '\n') {
            out += ' ';
        } else if (std::uint8_t(c) < 0x20) {
            std::snprintf(hex, sizeof hex, "\\x%02X", std::uint8_t(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// Styled text from a line with marks: "*" bold, "/" italic and "#" red, each turned on and off,
// added at the end of the text.
void MarkedText(const std::string& line, styled::CStyledText& text) {
    // Span offsets count from the start of this line's plain text, and base moves them behind what
    // the text held before. For "a*b*c" the plain text is "abc" with spans 0-1 plain, 1-2 bold and
    // 2-3 plain; with 10 characters there already, the bold one is styled as 11-12.
    const std::int32_t base = text.nText();
    std::string plain;
    struct Span {
        std::int32_t start, end;
        std::uint16_t face;
        bool red;
    };
    std::vector<Span> spans;
    std::uint16_t face = 0;
    bool red = false;
    std::int32_t start = 0;
    // Ends the span that runs up to here with the style in force so far. It has to be called
    // before face or red changes, or the text before a mark would take the style after it. Two
    // marks in a row leave no characters between them and add no span.
    auto close = [&] {
        if (std::int32_t(plain.size()) > start) spans.push_back({start, std::int32_t(plain.size()), face, red});
        start = std::int32_t(plain.size());
    };
    for (char c : line) {
        if (c == '*' || c == '/' || c == '#') {
            close();
            // XOR makes the same mark switch the style on and off again, and leaves the other face
            // bits alone, so "*a/b*c/" gives a bold, b bold italic and c italic.
            if (c == '*') face ^= styled::kFaceBold;
            if (c == '/') face ^= styled::kFaceItalic;
            if (c == '#') red = !red;
        } else {
            plain += c;
        }
    }
    close();
    // The characters go in before the styles, since the ranges below refer to positions that exist
    // only after the insert.
    text.InsertTextAt(base, plain.data(), std::int32_t(plain.size()));
    for (const auto& sp : spans)
        text.SetStyleRange(base + sp.start, base + sp.end, styled::MakeStyle(1, sp.face, 12, sp.red ? 255 : 0, 0, 0), styled::kMaskAll);
}

// One "run START FACE SIZE R G B" line per run of the body.
void ShowRuns(const styled::CStyledText& body, std::FILE* out) {
    const styled::RunRec* runs = body.Runs();
    for (std::int32_t i = 0; i < body.nRuns(); ++i) {
        // A run that starts at or after the end of the text covers no characters, so it and the
        // runs after it are not printed. An empty body prints no run lines.
        if (runs[i].StartCh >= body.nText()) break;
        const styled::StyleRec& st = body.RunStyle(i);
        std::fprintf(out, "run %d %d %d %d %d %d\n", int(runs[i].StartCh), int(st.Face), int(st.Size), int(st.r), int(st.g),
                     int(st.b));
    }
}

// Writes what is known of an object now, without waiting; a script uses "wait" first if it needs
// the whole object. The object must not be null. Lists print their items and a count, form
// documents their fields, and messages add attachments and body after that.
void Show(CServerObject* o, std::FILE* out) {
    if (auto* list = dynamic_cast<CFileList*>(o)) {
        const FLItemStore& items = list->Items();
        for (std::size_t i = 0; i < items.Count(); ++i) {
            const FLItem& it = items.At(i);
            std::fprintf(out, "item %d %d %d %s|%s\n", int(it.Key()), int(it.Type()), (it.Local() & kLocalUnread) ? 1 : 0,
                         it.ServerName().c_str(), it.ServerText().c_str());
        }
        std::fprintf(out, "items %zu\n", items.Count());
        return;
    }
    auto* doc = dynamic_cast<CFormDoc*>(o);
    // Invitations are sent to the short form even if they also pass the cast to CFormDoc.
    if (!doc || dynamic_cast<CInviteChat*>(o)) {
        std::fprintf(out, "object %d type %d\n", int(o->Id()), int(o->ObjType()));
        return;
    }
    std::string type;
    std::int32_t id = 0;
    if (doc->Template(type, id)) std::fprintf(out, "form %d %s %d\n", int(doc->FormId()), type.c_str(), int(id));
    else std::fprintf(out, "form %d none\n", int(doc->FormId()));
    std::fprintf(out, "title %s\n", Printable(doc->Title()).c_str());
    std::fprintf(out, "state %#x\n", unsigned(doc->StateFlags()));
    std::fprintf(out, "author %s\n", doc->Author().c_str());
    std::fprintf(out, "date %u\n", unsigned(doc->Date()));
    std::fprintf(out, "options %d %d\n", int(doc->Options().first), int(doc->Options().second));
    // The list number is printed with each name, so that names from the four lists can be told
    // apart in the output.
    for (int list : {kDataNames1, kDataNames2, kDataNamesOwn, kDataNames3})
        for (const auto& n : doc->Names(list)) std::fprintf(out, "name %d %s\n", list, n.name.c_str());
    for (const auto& [key, d] : doc->Fields()) {
        if (d.isNumber)
            std::fprintf(out, "field %d %d %d %d\n", int(key.first), int(key.second), int(d.type), int(d.number));
        else
            std::fprintf(out, "field %d %d %d %s\n", int(key.first), int(key.second), int(d.type),
                         Printable(std::string(d.bytes.begin(), d.bytes.end())).c_str());
    }
    auto* m = dynamic_cast<CMessage*>(o);
    if (!m) return;
    std::fprintf(out, "attachments %zu\n", m->Attachments().size());
    ShowAttachments(*m, out);
    std::fprintf(out, "body %d %s\n", m->BodyStyled() ? 1 : 0, Printable(m->Body().Substring(0, m->Body().nText())).c_str());
    ShowRuns(m->Body(), out);
}

// Tells "wait" and the reply verbs whether an object has arrived in full. Invitations are tested
// before form documents because being Known() is already enough for them. Kinds not tested here,
// such as a chat, count as complete at once.
bool Complete(CServerObject* o) {
    if (auto* list = dynamic_cast<CFileList*>(o)) return list->ListComplete();
    if (auto* invitation = dynamic_cast<CInviteChat*>(o)) return invitation->Known() || invitation->Complete();
    if (auto* doc = dynamic_cast<CFormDoc*>(o)) return doc->Complete();
    return true;
}

}  // namespace

Result RunScript(CTWApp& app, const std::string& script, std::FILE* out, const std::function<bool()>& idle) {
    std::istringstream lines(script);
    std::string line;
    CServerObject* current = nullptr;
    // Kept beside the pointer so that live() can look the object up by its number and just compare
    // addresses. It never reads through current, which may point to an object that is gone. Code
    // that sets current to an object must set this too.
    std::int16_t currentId = 0;
    // Holds a key and not a position, so that "open-new" still finds the item after the list has
    // changed order.
    int newMail = -1;  // the key of the item wait-mail found
    Result first = 0;
    // Prints the failure and remembers its code only if no earlier verb failed, so later errors,
    // often results of the first, do not hide it.
    auto fail = [&](const char* what, Result r) {
        std::fprintf(out, "%s failed %d\n", what, int(r));
        if (!first) first = r;
    };
    // the current object, unless the server closed it meanwhile
    auto live = [&]() -> CServerObject* { return current && app.Objects().Find(currentId) == current ? current : nullptr; };
    // Sends one request and waits for its answer. The return value is the send error, the timeout
    // or the result in the reply; made is set only by a reply, so callers test both the result and
    // the pointer.
    auto request = [&](int code, std::vector<std::uint8_t> body, std::initializer_list<int> codes, bool open,
                       CServerObject** made, const std::uint8_t* itemInfo = nullptr) -> Result {
        Result result = 0;
        bool answered = false;
        // The length is taken before the resize, so only the real bytes count as the message while
        // the buffer handed over has the full kMaxMessage size.
        int length = int(body.size());
        body.resize(comm::kMaxMessage);
        auto watched = std::make_unique<Watched>(codes, open, made, &result, &answered, itemInfo);
        // The two words of an open body are the container and the item index, and the request is
        // told them so that it knows where the object was opened from.
        if (code == kMsgOpen) watched->SetOpenedFrom(detail::Word(body.data(), 0), detail::Word(body.data(), 2));
        if (Result r = app.SendRequest(code, body.data(), length, std::move(watched))) return r;
        while (!answered)
            if (!idle()) return kRcReplyTimeout;
        return result;
    };
    // Creates an object of the type (request 13: the name, the container and tag 1) and makes
    // it a live object; null with the code in *r.
    auto create = [&](std::uint8_t type, const std::string& name, std::size_t nameMax, std::int16_t container,
                      Result* r, int form = 0) -> CServerObject* {
        // Layout of the request: byte 0 the type, byte 1 the name length, the name from byte 2,
        // and three 16-bit words from byte 26. Those words end at byte 31, which gives the length
        // of 32 sent below.
        std::vector<std::uint8_t> body(comm::kMaxMessage, 0);
        body[0] = type;
        body[1] = std::uint8_t(std::min(name.size(), nameMax));
        // The name is converted byte by byte from the host character set to the one used on the
        // wire.
        for (int i = 0; i < body[1]; ++i) body[std::size_t(2 + i)] = comm::HostToWireChar(std::uint8_t(name[std::size_t(i)]));
        std::int16_t words3[3] = {container, 1, std::int16_t(form)};  // container, tag, form
        std::memcpy(body.data() + 26, words3, sizeof words3);
        struct Made {
            bool answered = false;
            Result result = 0;
            std::int16_t id = 0;
        };
        struct Created : CSendReply {
            std::shared_ptr<Made> made;
            explicit Created(std::shared_ptr<Made> m) : CSendReply({kMsgCreate}), made(std::move(m)) {}
            bool Reply(CTWApp& app, int code, const std::uint8_t* b, int length) override {
                CSendReply::Reply(app, code, b, length);
                made->result = replyResult_;
                // The new object's number is in bytes 4 and 5 of the reply. A shorter reply leaves
                // id at 0, which is refused further down.
                if (length >= 6) std::memcpy(&made->id, b + 4, 2);
                made->answered = true;
                return true;
            }
        };
        // Shared by the waiting code and the request, so an answer that comes after idle gave up
        // still writes to memory that exists.
        auto made = std::make_shared<Made>();
        *r = app.SendRequest(kMsgCreate, body.data(), 32, std::make_unique<Created>(made));
        while (*r == 0 && !made->answered)
            if (!idle()) *r = kRcReplyTimeout;
        // The server's result is taken only if sending and waiting went well, so it cannot cover
        // up a send error or a timeout.
        if (*r == 0) *r = made->result;
        // The reply to a create gives a number but makes no object here. This builds the record of
        // an open reply, with type at byte 2, number at byte 4 and form at byte 10, so that
        // CreateServerObject can make the object as if it had been opened.
        std::uint8_t record[kOpenReplySize] = {};
        record[2] = type;
        std::memcpy(record + 4, &made->id, 2);
        const std::int16_t formWord = std::int16_t(form);
        std::memcpy(record + 10, &formWord, 2);
        CServerObject* object =
            *r == 0 && made->id > 0 ? app.CreateServerObject(nullptr, 0, record, kOpenReplySize) : nullptr;
        // Covers a server success without a usable number as well as a record that made no object,
        // so a null return always comes with a code that is not 0.
        if (!object && *r == 0) *r = 1014;
        return object;
    };
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string verb;
        // Reading the verb skips leading blanks, so empty lines and indented "#" lines are passed
        // over too.
        if (!(words >> verb) || verb[0] == '#') continue;
        if (verb == "desktop") {
            current = app.Objects().Find(app.DesktopId());
            currentId = current ? current->Id() : 0;
            if (current) std::fprintf(out, "opened %d type %d\n", int(currentId), int(current->ObjType()));
            else fail("desktop", 1005);
        } else if (verb == "open-item" || verb == "open-new") {
            // an item of the current container, by its name, or the one wait-mail found
            std::string name;
            // Takes the rest of the line after the blanks, so names may hold spaces. The other
            // verbs that end in a name or a text read it the same way.
            std::getline(words >> std::ws, name);
            auto* list = dynamic_cast<CFileList*>(live());
            int position = -1;
            // Stops at the first match, so of two items with the same name the earlier one is
            // opened. If the current object is not a list, the loop does not run and the verb
            // fails with 1014.
            for (std::size_t i = 0; list && i < list->Items().Count() && position < 0; ++i)
                if (verb == "open-item" ? list->Items().At(i).ServerName() == name : list->Items().At(i).Key() == newMail)
                    position = int(i);
            if (position < 0) {
                fail(verb.c_str(), 1014);
                continue;
            }
            const FLItem& item = list->Items().At(std::size_t(position));
            std::vector<std::uint8_t> body(4);
            // The request names the item by container and key, not by its position in the list:
            // key 7 at position 0 of container 5 sends the words 5 and 7.
            std::int16_t w[2] = {currentId, std::int16_t(item.Key())};
            std::memcpy(body.data(), w, 4);
            CServerObject* made = nullptr;
            // The item's own bytes go along as the item information for the object that the reply
            // makes.
            Result r = request(kMsgOpen, body, {7, 63}, true, &made, item.bytes);
            if (r || !made) {
                fail("open-item", r ? r : 1014);
                continue;
            }
            current = made;
            currentId = made->Id();
            std::fprintf(out, "opened %d type %d\n", int(currentId), int(made->ObjType()));
        } else if (verb == "create" || verb == "create-form") {
            // a new message, or a form document of a form id, in the current container
            int form = 0;
            if (verb == "create-form") words >> form;
            std::string name;
            std::getline(words >> std::ws, name);
            Result r = 0;
            // The new object goes into the container that is current now. It then becomes current
            // itself, so a script has to go back to the container before it creates a second one
            // there. With at most 23 name bytes, the name ends at byte 24, before the words at 26.
            CServerObject* object = create(verb == "create" ? 4 : kObjTypeFormDoc, name, 23, currentId, &r, form);
            if (!object) {
                fail("create", r);
                continue;
            }
            // Set before any later verb works on the message; form documents skip it because the
            // cast gives null.
            if (auto* m = dynamic_cast<CMessage*>(object)) m->SetComposing(true);
            current = object;
            currentId = object->Id();
            std::fprintf(out, "created %d\n", int(currentId));
        } else if (verb == "body") {
            std::string line;
            std::getline(words >> std::ws, line);
            auto* m = dynamic_cast<CMessage*>(live());
            if (!m) {
                fail("body", 1005);
                continue;
            }
            // after what the body holds already (a reply's quotation)
            styled::CStyledText& text = m->EditBody();
            // The marks in the line become styles of the message's own text, so several "body"
            // lines build on each other.
            MarkedText(line, text);
            std::vector<framework::StyleRun> runs;
            std::vector<framework::StyleEntry> styles;
            CollectBodyStyles(text, runs, styles);
            std::vector<std::uint8_t> data;
            // The runs and styles are packed into a handle, copied into a plain byte vector and
            // the handle is disposed of here. A null handle leaves the data empty.
            LBHandle h = BuildCmpStyles(runs, styles);
            if (h) {
                data.resize(foundation::GetHandleSize(h));
                std::uint32_t cap = std::uint32_t(data.size());
                foundation::GetHandleData(h, data.data(), &cap);
                foundation::DisposeHandle(&h);
            }
            // The whole text is written, not just the added line. WriteBody may send several
            // inserts, so the loop waits until as many are answered as were sent, and only then is
            // InsertFailure() meaningful.
            Result r = m->WriteBody(text.Substring(0, text.nText()), data);
            while (r == 0 && m->InsertsAnswered() < m->InsertsSent())
                if (!idle()) r = kRcReplyTimeout;
            if (r == 0) r = m->InsertFailure();
            if (r) fail("body", r);
            else std::fprintf(out, "body written %d\n", int(text.nText()));
        } else if (verb == "upload" || verb == "download") {
            // upload PATH NAME into the current container; download NAME PATH of its items
            std::string a, b;
            // The first argument ends at a blank, the second takes the rest of the line. So the
            // path cannot hold spaces in an upload, and the item name cannot in a download.
            words >> a;
            std::getline(words >> std::ws, b);
            auto* list = dynamic_cast<CFileList*>(live());
            Result r = list ? 0 : 1005;
            if (r == 0 && verb == "upload") {
                r = app.Transfer().Upload(app, currentId, a, b);
            } else if (r == 0) {
                int index = -1;
                // A download needs the item's key, so the name is looked up in the list first; the
                // first match wins, and no match gives 1014.
                for (std::size_t i = 0; i < list->Items().Count() && index < 0; ++i)
                    if (list->Items().At(i).ServerName() == a) index = list->Items().At(i).Key();
                r = index < 0 ? 1014 : app.Transfer().Download(app, currentId, std::int16_t(index), b);
            }
            while (r == 0 && app.Transfer().Running())
                if (!idle()) r = kRcReplyTimeout;
            // Read only after Running() has turned false, since the start call reports just
            // whether the transfer began.
            if (r == 0) r = verb == "upload" ? app.Transfer().UploadResult() : app.Transfer().DownloadResult();
            if (r) fail(verb.c_str(), r);
            else std::fprintf(out, "%s done\n", verb.c_str());
        } else if (verb == "view") {
            // view FILE OUT.PNG: a picture drawn by the viewer extension that takes it
            std::string path, png;
            words >> path >> png;
            std::ifstream in(path, std::ios::binary);
            std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Reading through the buffer iterators does not set the stream's end flag, so the
            // stream still tests true after a normal read. 4105 therefore means that the file did
            // not open and no bytes were read.
            Result r = in || !data.empty() ? 0 : 4105;
            platform::gfx::SurfacePtr picture;
            if (r == 0 && app.Extensions()) picture = DrawPicture(*app.Extensions(), data, 500, &r);
            // When there is no picture, or the PNG cannot be written, and no code was set, 4 is
            // reported so that the failure is not lost.
            if (!picture || !platform::gfx::WritePng(*picture, png)) fail("view", r ? r : 4);
            else std::fprintf(out, "view %d %d\n", int(picture->Width()), int(picture->Height()));
        } else if (verb == "open") {
            int id = 0, index = 0;
            // A missing index stays 0, so "open 12" sends the words 12 and 0, the same body that
            // ListContainer sends for object 12.
            words >> id >> index;
            std::vector<std::uint8_t> body(4);
            std::int16_t w[2] = {std::int16_t(id), std::int16_t(index)};
            std::memcpy(body.data(), w, 4);
            CServerObject* made = nullptr;
            Result r = request(kMsgOpen, body, {7, 63}, true, &made);
            if (r || !made) {
                fail("open", r ? r : 1014);
                continue;
            }
            current = made;
            currentId = made->Id();
            std::fprintf(out, "opened %d type %d\n", int(currentId), int(made->ObjType()));
        } else if (verb == "wait") {
            // live() stands before Complete() in the loop because idle may let in a close, and
            // Complete() reads the object. An object closed during the wait is reported like a
            // timeout.
            bool gaveUp = false;
            while (live() && !Complete(current) && !gaveUp) gaveUp = !idle();
            if (!live() || gaveUp) fail("wait", kRcReplyTimeout);
            else std::fprintf(out, "complete\n");
        } else if (verb == "show") {
            if (live()) Show(current, out);
            else fail("show", 1005);
        } else if (verb == "field") {
            int fieldId = 0;
            std::string type, value;
            words >> fieldId >> type;
            std::getline(words >> std::ws, value);
            static const std::pair<const char*, std::int32_t> kTypes[] = {
                {"text", kFldText}, {"check", kFldCheck}, {"short", kFldShort}, {"long", kFldLong},
                {"none", kFldNone}, {"data", kFldData}};
            // Stays -2 when the type word is not in the table, and is passed on to SaveField as it
            // is.
            std::int32_t t = -2;
            for (const auto& [name, code] : kTypes)
                if (type == name) t = code;
            FieldValue v;
            // The value is filled in as text, number and bytes whatever the type. The number is
            // what strtol reads at the start: "12abc" gives 12 and "abc" gives 0.
            v.text = value;
            v.number = std::int32_t(std::strtol(value.c_str(), nullptr, 10));
            v.data.assign(value.begin(), value.end());
            // saved as a form's window saves it: the update, and a long text or data after it
            auto* doc = dynamic_cast<CFormDoc*>(live());
            Result r = doc ? doc->SaveField(fieldId, 0, t, v) : 1005;
            bool gaveUp = false;
            while (r == 0 && live() && doc->Saving() && !gaveUp) gaveUp = !idle();
            // Has to come before the next line: if the document was closed during the wait, r is
            // set here and doc is not touched again.
            if (r == 0 && (gaveUp || !live())) r = kRcReplyTimeout;
            // The update's own failure comes first; a failure of the data sent after it counts
            // only when the update went well.
            if (r == 0) r = doc->SaveFailure() ? doc->SaveFailure() : doc->FieldDataFailure();
            if (r) fail("field", r);
            else std::fprintf(out, "field %d written\n", fieldId);
        } else if (verb == "command") {
            int command = 0;
            words >> command;
            auto* doc = dynamic_cast<CFormDoc*>(live());
            if (!doc || !doc->DoCommand(command)) {
                fail("command", 1017);
                continue;
            }
            // Waits until no request of the whole application is pending, not just those of this
            // command. "done" therefore says that nothing is outstanding; the results of those
            // requests are not read here.
            bool gaveUp = false;
            while (app.Pending().Count() > 0 && !gaveUp) gaveUp = !idle();
            if (gaveUp) fail("command", kRcReplyTimeout);
            else std::fprintf(out, "command %d done\n", command);
        } else if (verb == "to" || verb == "cc" || verb == "bcc") {
            std::string name;
            std::getline(words >> std::ws, name);
            auto* m = dynamic_cast<CMessage*>(live());
            const int list = verb == "to" ? kDataNames1 : verb == "cc" ? kDataNames2 : kDataNamesOwn;
            // Success is judged by the list growing. With 2 names before and 3 after, the name was
            // added; with 2 after, LastNameResult() supplies the code.
            const std::size_t before = m ? m->Names(list).size() : 0;
            Result r = m ? m->AddName(list, name) : 1005;
            while (r == 0 && m->NamesPending() > 0)
                if (!idle()) r = kRcReplyTimeout;
            if (r == 0 && m->Names(list).size() == before) r = m->LastNameResult();
            if (r) fail(verb.c_str(), r);
            else std::fprintf(out, "%s %s\n", verb.c_str(), name.c_str());
        } else if (verb == "select") {
            int start = 0, end = 0;
            words >> start >> end;
            auto* m = dynamic_cast<CMessage*>(live());
            if (m) m->SetSelection(start, end);
            else fail("select", 1005);
        } else if (verb == "reply" || verb == "forward") {
            // reply sender|all|quote, forward: the new message becomes the current object
            std::string how;
            words >> how;
            auto* m = dynamic_cast<CMessage*>(live());
            struct Made {
                bool answered = false;
                Result result = 0;
                std::int16_t id = 0;
            };
            // Owned by both this branch and the callback, so the callback may run inside the start
            // call or after this branch has given up.
            auto made = std::make_shared<Made>();
            auto done = [made](Result r, std::int16_t id) { *made = Made{true, r, id}; };
            // Only "all" and "quote" are told apart; another word, or none, means a plain reply to
            // the sender.
            Result r = !m ? 1005
                       : verb == "forward" ? m->StartForward(done)
                       : how == "all"      ? m->StartReply(kReplyAll, false, done)
                                           : m->StartReply(kReplySender, how == "quote", done);
            while (r == 0 && !made->answered)
                if (!idle()) r = kRcReplyTimeout;
            if (r == 0) r = made->result;
            CServerObject* reply = r == 0 ? app.Objects().Find(made->id) : nullptr;
            // The new object arrives in parts, so it is looked up again by number after each idle.
            // If it disappears meanwhile, reply becomes null, the loop ends and 1005 is reported.
            while (r == 0 && reply && !Complete(reply)) {
                if (!idle()) r = kRcReplyTimeout;
                reply = app.Objects().Find(made->id);
            }
            if (r == 0 && !reply) r = 1005;
            if (r) {
                fail(verb.c_str(), r);
                continue;
            }
            current = reply;
            currentId = made->id;
            std::fprintf(out, "%s %d\n", verb == "forward" ? "forwarded" : "replied", int(currentId));
        } else if (verb == "wait-mail") {
            // an unread item of that name in the current container (a mailbox is listed again
            // after each new-mail notice)
            std::string name;
            std::getline(words >> std::ws, name);
            // Searches the list afresh on each call, because its result points into the item
            // store, which may be rebuilt while idle runs.
            auto has = [&]() -> const FLItem* {
                auto* list = dynamic_cast<CFileList*>(live());
                for (std::size_t i = 0; list && i < list->Items().Count(); ++i) {
                    const FLItem& item = list->Items().At(i);
                    if (item.ServerName() == name && (item.Local() & kLocalUnread)) return &item;
                }
                return nullptr;
            };
            bool gaveUp = false;
            while (live() && !has() && !gaveUp) gaveUp = !idle();
            // Looked up once more after the loop, with no idle before its last use, so the pointer
            // is still good when the key is read.
            const FLItem* item = has();
            if (!item) {
                fail("wait-mail", kRcReplyTimeout);
                continue;
            }
            newMail = item->Key();
            std::fprintf(out, "mail %s unread notices %d\n", name.c_str(), app.NewMailCount());
        } else if (verb == "chat") {
            // chat NAME: a private chat this user joins; it becomes the current object
            std::string name;
            std::getline(words >> std::ws, name);
            Result r = 0;
            // Container 0 is passed, so the chat does not depend on the current object.
            CServerObject* object = create(kObjTypeChat, name, 31, 0, &r);
            if (!object) {
                fail("chat", r);
                continue;
            }
            current = object;
            currentId = object->Id();
            std::fprintf(out, "chat %d\n", int(currentId));
        } else if (verb == "invite") {
            std::string name;
            std::getline(words >> std::ws, name);
            auto* chat = dynamic_cast<CChat*>(live());
            Result r = chat ? chat->Invite(name) : 1005;
            while (r == 0 && chat->InvitesPending() > 0)
                if (!idle()) r = kRcReplyTimeout;
            // The send result only tells that the invitation went out; the answer is read once no
            // invitation is pending.
            if (r == 0) r = chat->LastInviteResult();
            if (r) fail("invite", r);
            else std::fprintf(out, "invited %s\n", name.c_str());
        } else if (verb == "wait-invitation") {
            // an invitation to a chat: it becomes the current object
            CInviteChat* invitation = nullptr;
            bool gaveUp = false;
            while (!invitation && !gaveUp) {
                // ForEach goes on after a match, so the test for null in the callback keeps the
                // first known invitation.
                app.Objects().ForEach([&](CServerObject& o) {
                    auto* i = dynamic_cast<CInviteChat*>(&o);
                    if (i && i->Known() && !invitation) invitation = i;
                });
                // idle is called only when nothing was found, so an invitation that came before
                // this verb is taken without waiting.
                if (!invitation) gaveUp = !idle();
            }
            if (!invitation) {
                fail("wait-invitation", kRcReplyTimeout);
                continue;
            }
            current = invitation;
            currentId = invitation->Id();
            std::fprintf(out, "invitation from %s\n", invitation->Inviter().c_str());
        } else if (verb == "join") {
            // joins the current invitation's chat, which becomes the current object
            auto* invitation = dynamic_cast<CInviteChat*>(live());
            const std::int16_t invitationId = currentId;
            CChat* chat = nullptr;
            Result r = invitation ? invitation->Accept() : 1005;
            // Accept() only starts the joining. The chat appears later among the application's
            // objects, so they are searched between calls of idle.
            while (r == 0 && !chat) {
                app.Objects().ForEach([&](CServerObject& o) {
                    if (auto* c = dynamic_cast<CChat*>(&o)) chat = c;
                });
                if (!chat && !idle()) r = kRcReplyTimeout;
            }
            if (r) {
                fail("join", r);
                continue;
            }
            // the invitation has done its work
            std::uint8_t body[comm::kMaxMessage] = {};
            std::memcpy(body, &invitationId, 2);
            // Sent only after the chat exists, and not waited for: the verb succeeds whatever
            // becomes of this close.
            app.SendRequest(kMsgClose, body, 3, nullptr);
            current = chat;
            currentId = chat->Id();
            std::fprintf(out, "joined %d\n", int(currentId));
        } else if (verb == "say") {
            std::string text;
            std::getline(words >> std::ws, text);
            auto* chat = dynamic_cast<CChat*>(live());
            // Success prints nothing and waits for nothing; "wait-say" in a script shows that the
            // line came through.
            Result r = chat ? chat->Say(text) : 1005;
            if (r) fail("say", r);
        } else if (verb == "wait-say") {
            // a member's line of that text: "heard MEMBER: TEXT"
            std::string text;
            std::getline(words >> std::ws, text);
            const ChatLine* heard = nullptr;
            bool gaveUp = false;
            while (!heard && !gaveUp) {
                // The chat is fetched again on each pass, as idle may have closed it. The search
                // starts at the first line, so a text said before this verb also matches, but it
                // has to be equal in full.
                auto* chat = dynamic_cast<CChat*>(live());
                for (std::size_t i = 0; chat && i < chat->Lines().size() && !heard; ++i)
                    if (chat->Lines()[i].event == kChatSaid && chat->Lines()[i].text == text) heard = &chat->Lines()[i];
                // idle is not called once a line is found. That keeps heard pointing into the
                // chat's lines, and live() not null, for the output below.
                if (!heard) gaveUp = !idle();
            }
            if (!heard) fail("wait-say", kRcReplyTimeout);
            else std::fprintf(out, "heard %s: %s\n", static_cast<CChat*>(live())->Member(heard->member).c_str(),
                              heard->text.c_str());
        } else if (verb == "close") {
            if (!live()) {
                fail("close", 1005);
                continue;
            }
            std::uint8_t body[comm::kMaxMessage] = {};
            std::memcpy(body, &currentId, 2);
            Result r = app.SendRequest(kMsgClose, body, 3, nullptr);
            // The close counts as done when the object has left the table, so the next verb does
            // not meet it half closed.
            bool gaveUp = false;
            while (r == 0 && app.Objects().Find(currentId) && !gaveUp) gaveUp = !idle();
            // Cleared even when the close failed, so a script has to open something before it can
            // act on a current object again.
            current = nullptr;
            if (r || gaveUp) fail("close", r ? r : kRcReplyTimeout);
            else std::fprintf(out, "closed\n");
        } else if (Result attachFailure = 0; RunAttachVerb(app, verb, words, live(), out, idle, &attachFailure)) {
            // The helper returns true when the verb was one of its own and gives the failure
            // separately. The code goes straight into first, so no "failed" line is printed here.
            if (attachFailure && !first) first = attachFailure;
        } else if (Result listFailure = 0; RunListVerb(app, verb, words, current, currentId, out, idle, &listFailure)) {
            if (listFailure && !first) first = listFailure;
        } else {
            // Reached only when neither this chain nor the two helpers know the verb.
            fail(verb.c_str(), 1017);
        }
        // Sends the output on before the next verb, which may wait for a long time.
        std::fflush(out);
    }
    return first;
}

}  // namespace tw::client
