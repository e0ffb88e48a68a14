// The file side of keyword forms: a document of "keyword = value" text whose
// keywords a table ties to the fields of a form. The text is read whole,
// edited in place (lines the table does not name are kept) and saved by
// replacing the file whole. A document without sections is edited in its
// unnamed part. The form dialog that shows it is built on the window
// system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tw/Types.h"
#include "tw/foundation/IniFile.h"

namespace tw::foundation {
class CFile;
}

namespace tw::forms {

class CFormModel;

// Value kinds of a keyword.
inline constexpr std::int16_t kKWShort = 0, kKWLong = 1, kKWString = 2;

#pragma pack(push, 1)
// One keyword of a table (20 bytes); a list ends at an entry whose keyword is empty.
struct KWEntry {
    char keyword[12];      // at most 11 characters
    std::int16_t kind;     // kKWShort, kKWLong or kKWString
    std::int32_t docValue; // the document code's own
    std::int16_t fieldId;  // 0 or less: no field
};
#pragma pack(pop)
TW_ASSERT_SIZE(KWEntry, 20);

// Reads the whole file into h, ended by one zero byte (a text whose last byte is already 0 keeps
// its length); 0, 4108 when h cannot take the size, or the file's code.
Result ReadFileIntoHandle(foundation::CFile* file, LBHandle h);

// Replaces the file's contents with h's bytes in one step (ReplaceFileText); 0 without a file, 6001 for an
// unlockable handle, or the first failing step's code (the old contents then kept).
Result SaveHandleToFile(foundation::CFile* file, LBHandle h);

// A choice list of the names whose extension (any case) is ext: "base.ext;" each as the name is written,
// sorted, at most
// 40 characters an entry; names that the choice syntax cannot hold (";" or "=") are left out.
// With addNone the entry " - " with the value -1 ends the list.
std::string FileChoices(const std::vector<std::string>& names, std::string_view ext, bool addNone);

// Fills the choice list of field fieldId with the files of folder (a file object on the folder) whose
// extension is ext (FileChoices); 0 also when the field is missing (nothing done), else the
// enumeration's code.
Result ListFilesIntoField(CFormModel& form, foundation::CFile* folder, std::int16_t fieldId, std::string_view ext,
                          bool addNone);

// Fills field fieldId with the files of the folder folderName in the application's folder whose extension
// is ext (ListFilesIntoField); 4108 when no file object can be made, else as ListFilesIntoField.
Result ListFolderIntoField(CFormModel& form, std::int16_t fieldId, const char* folderName, std::string_view ext,
                           bool addNone);

// Reads at most limit - 1 bytes of the file (all of a shorter file) into a new block (NewPtr) one
// byte longer, ended by a zero byte, into *text; the block *text held before is freed first. On any
// failure *text is null. 0, 4108 for no memory, or the file's code.
Result ReadFileIntoPtr(foundation::CFile* file, char** text, std::int32_t limit);

// Reads the text file fileName of the folder folderName (none: no folder) into *text (ReadFileIntoPtr,
// at most 9,999 bytes): the folder lies in location's folder when a file object is given, else in the
// application's folder. 4108 when no file object can be made, else ReadFileIntoPtr's code.
Result ReadTextFile(char** text, const char* fileName, const char* folderName, foundation::CFile* location);

class CKWDocument {
public:
    CKWDocument() = default;
    // Detaches the text from the parser; the text handle is freed.
    ~CKWDocument();
    CKWDocument(const CKWDocument&) = delete;
    CKWDocument& operator=(const CKWDocument&) = delete;

    // Takes over *text (a zero-terminated text; the terminator is dropped and *text cleared) with the
    // table (lists ended by a null pointer) and section (at most 64 characters, empty: none); 0 or the
    // parser's code (then *text stays the caller's).
    Result Init(LBHandle* text, const KWEntry* const* table, const char* section);
    // The file the document saves to (not owned; null: the text lives only in memory).
    void SetFile(foundation::CFile* file) { file_ = file; }
    // Gives the text back, zero-terminated again, and lets go of it; 0 when the document holds none.
    LBHandle Release();
    // As Init from the whole of a file, which the document keeps for saving (not owned).
    Result InitFromFile(foundation::CFile* file, const KWEntry* const* table, const char* section);
    // Direction 1: text into form; 0: form into text, then saves to the file. True when nothing failed;
    // *failed (when given) gets the failing code.
    bool TransferData(CFormModel& form, int direction, Result* failed = nullptr);
    // Moves one value between a field and a variable (a 16- or 32-bit number, or a Pascal string of 256
    // bytes); true when the value counts as empty (no field, -1, no characters or " - ").
    static bool FieldValue(CFormModel& form, std::int16_t id, std::int16_t kind, void* value, bool set);
    // The text as it stands.
    std::string Text() const;
    // The value of keyword in the document's section as the text holds it; false when it is absent.
    bool KeywordValue(const char* keyword, std::string* value);

private:
    foundation::CIniFile ini_;
    LBHandle text_ = 0;
    const KWEntry* const* table_ = nullptr;
    std::string section_;
    foundation::CFile* file_ = nullptr;
    bool attached_ = false;
};

}  // namespace tw::forms
