// The server's typed system folders: folders of the system volume's top folder
// whose item carries a folder type (the item's link value), where the server keeps
// objects of its own: the gateways' definitions (type 6) and the conferences that
// gateway mail creates (type 5). The server makes the missing ones at start-up.
#pragma once

#include <cstdint>
#include <string>

#include "tw/Types.h"
#include "tw/directory/StorePaths.h"
#include "tw/kernel/ItemRec.h"
#include "tw/kernel/ObjSpec.h"

namespace tw::mta {

inline constexpr std::uint32_t kTypedFolderConferences = 5;
inline constexpr std::uint32_t kTypedFolderGateways = 6;
// The access an opened typed folder gets.
inline constexpr std::uint32_t kTypedFolderAccess = 393197;

// OpenTypedFolder: opens the folder of that type, found among the items of the system volume's
// top folder: 0; 1081 when there is none ("Typed folder missing" in the debug output); the
// store's code.
Result OpenTypedFolder(std::uint32_t type, directory::OpenObject* folder);

// CreateInTypedFolder: creates the object name of kind (kindValue its item's kind value, form
// its form for a document) in the opened folder with its item: 0 with *made (and *item when
// given); 1080 when the folder already holds an item of that name; the store's code.
Result CreateInTypedFolder(kernel::OCB& folder, int kind, std::uint16_t kindValue, std::uint16_t form,
                           const std::string& name, kernel::ObjSpec* made, kernel::ItemRec* item = nullptr);

// Gives the item of the open folder that names the object spec the name newName (at most 31
// characters): 0 with *item (may be null); 1081 when the folder has no such item; the store's code.
Result RenameTypedItem(kernel::OCB& folder, const kernel::ObjSpec& spec, const std::string& newName,
                       kernel::ItemRec* item);

// Makes each typed folder that is missing in the top folder ("Conferences", "Gateways"): 0, or
// the first failure's code (logged "Typed folder not made").
Result MakeTypedFolders();

}  // namespace tw::mta
