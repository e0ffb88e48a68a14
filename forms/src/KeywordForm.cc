/*
 * Moves values between form fields and the keywords of a settings text, and fills fields with
 * lists of file names. A CKWDocument takes over a text handle, which ini_ then edits, while a
 * null-terminated table of KWEntry lists pairs keywords with field ids. After Init or
 * InitFromFile, TransferData(1) copies keywords into fields, and TransferData(0) copies fields
 * back and saves. The document strips the text's terminating zero on entry and puts it back on
 * Release.
 */
#include "tw/forms/KeywordForm.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "tw/foundation/CDiskFile.h"
#include "tw/foundation/CFile.h"
#include "tw/foundation/Handles.h"
#include "tw/forms/CFormModel.h"
#include "tw/forms/CStringField.h"

namespace tw::forms {

using namespace tw::foundation;

// The handle grows to length + 1 before the read to leave room for a zero, then is trimmed: 5
// bytes without a final zero end as 6, while 5 bytes already ending in zero stay 5. Init relies on
// this, since it removes exactly one byte.
Result ReadFileIntoHandle(CFile* file, LBHandle h) {
    if (!file) return 4105;
    Result rc = file->Open(fsRead, kShareWrite);
    if (rc != 0) return rc;
    const std::int32_t length = file->Seek(0, kSeekEnd);
    if (length < 0 || file->Seek(0, kSeekStart) != 0) {
        file->Close(0);
        return file->GetLastResult() ? file->GetLastResult() : 4107;
    }
    if (SetHandleSize(h, std::uint32_t(length) + 1) != 0) {
        file->Close(0);
        return 4108;
    }
    HandleState st;
    auto* p = static_cast<std::uint8_t*>(HLock(h, &st));
    if (!p) {
        file->Close(0);
        return 4108;
    }
    std::int32_t got = length;
    rc = length ? file->Read(p, &got) : 0;
    if (rc == 0 && got != length) rc = 4107;
    const bool endsInZero = got > 0 && p[got - 1] == 0;
    if (!endsInZero) p[got] = 0;
    HUnlock(h, st);
    file->Close(rc == 0 ? 1 : 0);
    if (rc == 0) SetHandleSize(h, std::uint32_t(endsInZero ? got : got + 1));
    return rc;
}

// A null file counts as success, so a document without one can still go through TransferData(0),
// its changes staying in memory.
Result SaveHandleToFile(CFile* file, LBHandle h) {
    if (!file) return 0;
    HandleState st;
    const void* p = HLock(h, &st);
    if (!p) return 6001;
    // the file is replaced whole: a save that fails leaves the text that was there
    const Result rc = ReplaceFileText(file, p, std::int32_t(GetHandleSize(h)));
    HUnlock(h, st);
    return rc;
}

// The extension is compared without regard to case, and entries sort by byte value: for ext txt,
// the names b.txt and C.TXT give "C.TXT;b.txt;". With addNone " - =-1" follows, an entry that
// FieldValue reads back as empty.
std::string FileChoices(const std::vector<std::string>& names, std::string_view ext, bool addNone) {
    std::string want(ext);
    for (char& c : want) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::vector<std::string> entries;
    for (const std::string& name : names) {
        // A semicolon ends an entry and = introduces its value, so a name holding either would be
        // split into wrong choices.
        if (name.find_first_of(";=") != std::string::npos) continue;
        const std::size_t dot = name.rfind('.');
        std::string base = dot == std::string::npos ? name : name.substr(0, dot);
        const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
        std::string e = ext;
        for (char& c : e) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (e != want) continue;
        // the name as the folder holds it: names are told apart by case here, so a name changed in
        // case would name no file
        std::string entry = base + "." + ext + ";";
        if (entry.size() > 40) continue;
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const auto& e : entries) out += e;
    if (addNone) out += " - =-1";
    return out;
}

// A missing field or folder is not an error. Result 4107 marks the end of the names and becomes 0;
// another failure is returned, but the names found before it are still offered.
Result ListFilesIntoField(CFormModel& form, CFile* folder, std::int16_t fieldId, std::string_view ext, bool addNone) {
    CBox* field = form.FindBox(fieldId, 0);
    if (!field || !folder) return 0;
    std::vector<std::string> names;
    LBFileInfo info;
    char name[260];
    Result rc;
    for (rc = folder->FindFirstC(&info, name); rc == 0; rc = folder->FindNextC(&info, name)) names.push_back(name);
    folder->FindClose();
    if (rc == 4107) rc = 0;
    const std::string list = FileChoices(names, ext, addNone);
    if (!list.empty()) field->AddExtraData(key::kChoices, list.data(), std::uint32_t(list.size()));
    return rc;
}

Result ListFolderIntoField(CFormModel& form, std::int16_t fieldId, const char* folderName, std::string_view ext,
                           bool addNone) {
    std::unique_ptr<CDiskFile> folder(new (std::nothrow) CDiskFile());
    if (!folder) return 4108;
    Result rc = folder->IAppRelative();
    if (rc == 0 && folderName && *folderName) rc = folder->EnterFolderC(folderName);
    if (rc != 0) return rc;
    return ListFilesIntoField(form, folder.get(), fieldId, ext, addNone);
}

// On entry *text must be null or a NewPtr block, because it is disposed of before the other
// checks; on failure it is left null. limit counts the terminating zero: 20000 bytes with limit
// 10000 give 9999 bytes of text in a block of 10000.
Result ReadFileIntoPtr(CFile* file, char** text, std::int32_t limit) {
    if (!text) return 4105;
    DisposePtr(*text);
    *text = nullptr;
    if (!file || limit < 1) return 4105;
    Result rc = file->Open(fsRead, kShareWrite);
    if (rc != 0) return rc;
    const std::int32_t length = file->Seek(0, kSeekEnd);
    if (length < 0 || file->Seek(0, kSeekStart) != 0) {
        rc = file->GetLastResult() ? file->GetLastResult() : 4107;
        file->Close(0);
        return rc;
    }
    // a longer file is read as its first limit - 1 bytes
    const std::int32_t want = std::min(length, limit - 1);
    auto* block = static_cast<char*>(NewPtr(std::uint32_t(want) + 1));
    if (!block) {
        file->Close(0);
        return 4108;
    }
    std::int32_t got = want;
    rc = want ? file->Read(block, &got) : 0;
    if (rc == 0 && got != want) rc = 4107;
    file->Close(rc == 0 ? 1 : 0);
    if (rc != 0) {
        DisposePtr(block);
        return rc;
    }
    block[want] = 0;
    *text = block;
    return 0;
}

// Reads at most 9999 bytes. The search starts in location's folder, or at the application's when
// location is null, and folderName is entered from there. A failure leaves *text null, so old text
// is not mistaken for the new file's.
Result ReadTextFile(char** text, const char* fileName, const char* folderName, CFile* location) {
    if (!text) return 4105;
    std::unique_ptr<CDiskFile> file(new (std::nothrow) CDiskFile());
    if (!file) {
        DisposePtr(*text);
        *text = nullptr;
        return 4108;
    }
    // a name is one leaf: a separator in it would reach outside the folder
    auto leaf = [](const char* n) {
        return !std::strpbrk(n, "\\/:") && std::strcmp(n, ".") != 0 && std::strcmp(n, "..") != 0;
    };
    const bool oneLeaf = fileName && *fileName && leaf(fileName) && (!folderName || leaf(folderName));
    Result rc = !oneLeaf ? kFileErrBadArgument : location ? file->CopySpecFrom(location) : file->IAppRelative();
    // The copied spec still carries location's own leaf; it is emptied so that EnterFolderC starts
    // from the folder holding it.
    if (rc == 0 && location) rc = file->SetLeafNameC("", false);  // the location's folder
    if (rc == 0 && folderName && *folderName) rc = file->EnterFolderC(folderName);
    if (rc == 0) rc = file->SetLeafNameC(fileName ? fileName : "", false);
    if (rc != 0) {
        DisposePtr(*text);
        *text = nullptr;
        return rc;
    }
    return ReadFileIntoPtr(file.get(), text, 10000);
}

// Release zeroes text_, so a text handed out is not disposed of here.
CKWDocument::~CKWDocument() { DisposeHandle(&text_); }

// On success the document owns the handle and *text becomes 0; on failure the caller keeps it. The
// last byte is dropped unseen, so the text must end in a zero, as ReadFileIntoHandle leaves it.
// section is cut to 64 characters.
Result CKWDocument::Init(LBHandle* text, const KWEntry* const* table, const char* section) {
    if (!text || !*text) return 4105;
    table_ = table;
    section_ = section ? std::string(section).substr(0, 64) : std::string();
    const std::uint32_t n = GetHandleSize(*text);
    if (n > 0) SetHandleSize(*text, n - 1);  // the terminating zero
    const Result rc = ini_.SetTextHandle(*text);
    if (rc != 0) return rc;
    // a text without sections is a settings or connection document: read as the client reads it
    ini_.SetKeywordText(section_.empty());
    text_ = *text;
    *text = 0;
    attached_ = true;
    return 0;
}

// file is kept for the save in TransferData but not owned, so it must outlive the last transfer.
Result CKWDocument::InitFromFile(CFile* file, const KWEntry* const* table, const char* section) {
    LBHandle h = NewHandle(0);
    if (!h) return 6001;
    Result rc = ReadFileIntoHandle(file, h);
    if (rc == 0) rc = Init(&h, table, section);
    if (rc == 0) file_ = file;
    // After a successful Init h is 0, so only a handle that was not taken over is freed.
    DisposeHandle(&h);
    return rc;
}

// The caller becomes the owner. The handle held by ini_ is preferred because it carries the edits.
LBHandle CKWDocument::Release() {
    LBHandle h = ini_.TextHandle() ? ini_.TextHandle() : text_;
    if (!h) return 0;
    text_ = 0;
    const char zero = 0;
    PtrAndHand(&zero, h, 1);
    return h;
}

std::string CKWDocument::Text() const {
    std::string s(GetHandleSize(text_), '\0');
    std::uint32_t n = std::uint32_t(s.size());
    if (n) GetHandleData(text_, s.data(), &n);
    s.resize(n);
    return s;
}

bool CKWDocument::KeywordValue(const char* keyword, std::string* value) {
    char buf[256];
    if (GetIniKWValue(&ini_, section_.empty() ? nullptr : section_.c_str(), keyword, buf, sizeof buf) != 0) return false;
    if (value) *value = buf;
    return true;
}

// Returns whether the field is empty: -1 or 0x80000000 for a number, no text or " - " for a
// string. value points to 2 bytes for kKWShort, 4 for kKWLong, and otherwise to a Pascal string
// with room for 255 characters.
bool CKWDocument::FieldValue(CFormModel& form, std::int16_t id, std::int16_t kind, void* value, bool set) {
    if (kind == kKWShort || kind == kKWLong) {
        std::int32_t v = 0;
        if (kind == kKWShort) {
            std::int16_t s;
            std::memcpy(&s, value, 2);
            v = s;
        } else {
            std::memcpy(&v, value, 4);
        }
        const std::int32_t r = form.FieldLong(id, v, set);
        if (!set) {
            if (kind == kKWShort) {
                const std::int16_t s = std::int16_t(r);
                std::memcpy(value, &s, 2);
            } else {
                std::memcpy(value, &r, 4);
            }
        }
        return r == std::int32_t(0x80000000u) || r == -1;
    }
    auto* p = static_cast<unsigned char*>(value);
    if (!form.FieldPString(id, p, 255, set)) return true;
    // Cuts the string at an embedded zero: length 5 holding a, b, 0, c, d becomes length 2.
    const void* zero = std::memchr(p + 1, 0, p[0]);
    if (zero) p[0] = std::uint8_t(static_cast<const unsigned char*>(zero) - (p + 1));
    return p[0] == 0 || (p[0] == 3 && std::memcmp(p + 1, " - ", 3) == 0);
}

// Direction 1 fills the form and always succeeds, since a missing keyword just leaves its field
// alone. Other directions write the fields into the text, and only 0 then saves it, provided no
// step failed. rc keeps the first failure, which *failed receives.
bool CKWDocument::TransferData(CFormModel& form, int direction, Result* failed) {
    const char* section = section_.empty() ? nullptr : section_.c_str();
    Result rc = 0;
    // a list in which a step failed is gone through to its end; the lists after it are not
    for (const KWEntry* const* list = table_; list && *list && rc == 0; ++list) {
        for (const KWEntry* e = *list; e->keyword[0]; ++e) {
            if (e->fieldId <= 0) continue;
            char kw[12];
            std::memcpy(kw, e->keyword, 11);
            kw[11] = 0;
            if (direction == 1) {
                char buf[256];
                if (GetIniKWValue(&ini_, section, kw, buf, sizeof buf) != 0) continue;
                if (e->kind == kKWShort) {
                    std::int16_t v = std::int16_t(std::strtol(buf, nullptr, 10));
                    FieldValue(form, e->fieldId, e->kind, &v, true);
                } else if (e->kind == kKWLong) {
                    std::int32_t v = std::int32_t(std::strtol(buf, nullptr, 10));
                    FieldValue(form, e->fieldId, e->kind, &v, true);
                } else {
                    PString p;
                    p[0] = std::uint8_t(std::min<std::size_t>(std::strlen(buf), 255));
                    std::memcpy(p + 1, buf, p[0]);
                    FieldValue(form, e->fieldId, e->kind, p, true);
                }
                continue;
            }
            PString p{};
            std::int32_t v = 0;
            void* where = e->kind == kKWString ? static_cast<void*>(p) : static_cast<void*>(&v);
            Result step;
            // An empty field removes its keyword instead of storing -1 or " - ".
            if (FieldValue(form, e->fieldId, e->kind, where, false)) {
                step = DeleteIniKW(&ini_, section, kw);
            } else if (e->kind == kKWShort) {
                std::int16_t s;
                // FieldValue wrote 2 bytes at the start of v, so they are copied out the same way;
                // narrowing v as a number would depend on byte order.
                std::memcpy(&s, &v, 2);
                step = SetIniKWInt(&ini_, section, kw, s);
            } else if (e->kind == kKWLong) {
                step = SetIniKWLong(&ini_, section, kw, v);
            } else {
                step = SetIniKWPStr(&ini_, section, kw, p);
            }
            if (rc == 0) rc = step;
        }
    }
    if (direction == 0 && rc == 0) {
        text_ = ini_.TextHandle();
        rc = SaveHandleToFile(file_, text_);
    }
    if (failed) *failed = rc;
    return rc == 0;
}

}  // namespace tw::forms
