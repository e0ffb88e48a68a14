// The directory's part of the server: installs the kernel's directory hooks
// (opening the user directory, the privilege-group table) and the directory
// side of the object services.
#pragma once

#include <string>

#include "tw/Types.h"
#include "tw/kernel/StoredObject.h"

namespace tw::directory {

// The directory side of the object services; the sessions subsystem derives its own from it.
class DirectoryObjectServices : public kernel::ObjectServices {
public:
    // True when the container is a privilege group's model object.
    bool IsPrivilegeGroup(kernel::OCB& container) override;
    // True for a folder named as the address book ("Address Book").
    bool IsAddressBook(kernel::OCB& container) override;
    // A new unique id in eight hex digits.
    bool NameListFileName(StringPtr name) override;
    // The conference entry of userId: its name, and its folder (home volume, link as folder).
    bool FindConference(std::uint32_t userId, kernel::ObjSpec* folder, StringPtr name) override;
    // ODDelete of the entry: 0 or the directory's code.
    Result DeleteDirectoryEntry(std::uint32_t userId) override;
    // The current session's user's entry (zero when there is none), cut to size.
    void CreatorEntry(std::uint8_t* dest, std::size_t size) override;
    // ObjDecRefCount of the file: 0, or the code that kept it.
    Result DropFileReference(const kernel::ObjSpec& spec) override;
    // A closing form document of the directory's forms (user, registration, privilege group)
    // is remembered for FormProcessor: *form = its form number.
    Result CloseProcessor(kernel::OCB& ocb, int unlinkFrom, bool* skip, bool* keepOpen, int* form) override;
    // Applies the closed form: ProcessUserForm, ProcessRegistrationForm or ProcessPrivGroupForm.
    Result FormProcessor(kernel::OCB& ocb, int form) override;
    // The rights of the user in the object: SetOCBRights.
    void OpenRights(kernel::OCB& ocb, const kernel::OCB* parent) override;
};

// A processor of another subsystem's form, run on the stored document after it closed: 0 or
// its failure.
using FormFileProcessor = Result (*)(const kernel::ObjSpec& spec);
// Registers (null: removes) the processor of form documents of that form number.
void SetFormFileProcessor(int form, FormFileProcessor processor);

// Installs the directory hooks and the directory's object services for the server.
void InstallDirectory();
// Takes them out again (the kernel's stand-ins answer).
void RemoveDirectory();

// The "OrgDir" system folder's number on the system volume; 0 and the file code when missing.
Result FindOrgDirFolder(std::int16_t volume, std::uint32_t* folder);
// Creates the directory of a new post office (volume: a FID volume id as a negative number, or
// a volume-table number): "OrgDir", the built-in privilege groups and the administrator's entry
// (user id: string 2702, the administrator's name) with its home, mailbox and profile, whose
// password is adminPassword (at most 12 characters; null or empty: two words made up, handed
// out in *madePassword when given), with ids from the system profile's counter, which is
// stored back. 0 or the first failure.
Result CreateOrgDirectory(std::int16_t volume, std::uint32_t rootFolder, const char* adminPassword = nullptr,
                          std::string* madePassword = nullptr);

}  // namespace tw::directory
