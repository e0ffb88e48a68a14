// Stored containers found by path: the components of a path are item names
// separated by ':', looked up from the system volume's root container; and
// new objects made in a container with their item record.
#pragma once

#include <string>

#include "tw/Types.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/StoredObject.h"

namespace tw::directory {

// An open object that is closed when it goes.
class OpenObject {
public:
    OpenObject() = default;
    OpenObject(const OpenObject&) = delete;
    OpenObject& operator=(const OpenObject&) = delete;
    ~OpenObject() { Close(); }
    // Closes the object (keeping its changes) when one is open.
    void Close();
    kernel::OCB* ocb = nullptr;
};

// The object specifier of the object an item record names.
kernel::ObjSpec ItemObjSpec(const kernel::ItemRec& rec);
// The live item named name (without regard to case) in the open container: 0, 1081 when none,
// or the read's code.
Result FindItemNamed(kernel::OCB& container, const std::string& name, kernel::ItemRec* out);
// Opens the container at path (an empty path is the root container). With item given, the last
// component is read instead of opened: *item = its record, *container = the container listing
// it. 0; 1081 when a component is missing (its name in *missing); 1014 when a component is no
// container; the store's code.
Result OpenStorePath(const std::string& path, OpenObject* container, kernel::ItemRec* item, std::string* missing);
// Creates an object of type in the open container with its item record (name, at most 29
// characters of text, numbers[0] the kind value, numbers[1] and [2] its place; a document gets
// formId; stored under fileName when given, else a new file name): 0 with *made (and *item when
// given), 4106 when fileName is taken, 1014 for a type that cannot be made, or the store's code.
Result CreateStoredObject(kernel::OCB& container, int type, const std::string& name, const std::string& text,
                          const long numbers[3], kernel::ObjSpec* made, std::uint16_t formId = 0,
                          ConstStringPtr fileName = nullptr, kernel::ItemRec* item = nullptr);

// Opens the desktop of a user (the item list "ENInfo" of the home folder), making it empty for
// a user who never logged in: 0, or the store's code.
Result OpenUserDesktop(std::int16_t volume, std::uint32_t home, OpenObject* desktop);
// Puts a link to the item's object into the open container: the object (when counted: a
// document) gains a reference and the container a copy of the item record. 0, 1018 for a count
// at its limit, or the store's code. *index (may be null) gets the link's item index.
Result LinkItem(kernel::OCB& container, kernel::ItemRec item, std::int32_t* placed = nullptr);

}  // namespace tw::directory
