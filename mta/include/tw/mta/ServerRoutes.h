// The running server's multi-site routes: the route table rebuilt from the
// directory's route entries (kind 10, each stamped with its site id and hop
// count), the console's route list, and the table the gateway runs resolve
// "user,site" names through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tw/Types.h"
#include "tw/mta/MultiSite.h"

namespace tw::mta {

// The server's route table.
MSRouteTable& ServerRoutes();
// LoadRoutes: rebuilds table from every route entry of the directory (a site served by one of
// the server's gateways is skipped by the table): 0, or the directory's code (logged "Loading
// routes. Check User Directory.").
Result LoadRoutes(MSRouteTable& table);
// The console's route list of the server's table.
std::string RouteListText();
// A remote name or route of a message (name: its recipient entry) as the partner whose gateway
// logs in as the user accountUserId reads it: true with *text, the entry's name with the site
// the carrying gateway names ("name,site"; a name that holds a site already stays as it is),
// and *carried, whether that partner's gateway is the one carrying the site; false when the
// entry is no remote name or route of the directory.
bool MSPartnerName(const directory::NameID& name, std::uint32_t accountUserId, std::string* text, bool* carried);

// The volume list beside the system tables (in the folder of "SysIDTab").
inline constexpr const char* kVolumesFile = "VOLUMES";
// Reads the volume list: a 32-bit value per volume, volume i's at byte 4 * i, for volumes 0 to
// count - 1 (a shorter file gives fewer; a torn last value is left out). 0 with *values, or the
// file's code (logged "Volumes file").
Result ReadVolumesFile(std::int16_t volume, std::uint32_t folder, int count, std::vector<std::uint32_t>* values);
// The value the list gives a volume number that names no mounted volume.
inline constexpr std::uint32_t kVolumeNone = 1;
// The list's values for the server's volume table: for each number from 0 to the table's count,
// the FID id of the mounted volume of that number, else kVolumeNone.
std::vector<std::uint32_t> VolumeListValues();
// Writes the volume list (VolumeListValues) beside the system tables: 0, or the file's code
// (logged "Volumes file").
Result WriteVolumesFile(std::int16_t volume, std::uint32_t folder);

}  // namespace tw::mta
