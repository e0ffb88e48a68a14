/*
 * Loads the directory's route entries into one shared in-memory table, which is then used to find
 * the gateway that carries mail for a remote site. LoadRoutes fills the table; until it has run,
 * partner names and the route list find no routes there. The list also shows the next sync times
 * held by the sync schedule. The remaining functions keep the volumes file: the writer stores
 * mounted volume ids by position, and the reader brings them back for a directory sync.
 */
#include "tw/mta/ServerRoutes.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "tw/directory/OrgDir.h"
#include "tw/directory/RemoteStamp.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/OpenFile.h"
#include "tw/kernel/VolumeTable.h"
#include "tw/mta/GatewayServer.h"
#include "tw/mta/GatewayTable.h"
#include "tw/mta/SiteSync.h"
#include "tw/sessions/ServerTime.h"
#include "tw/sessions/SysIDTable.h"

namespace tw::mta {

namespace {

// The first byte holds the length: the bytes 3, 'A', 'B', 'C' give "ABC".
std::string Text(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// A sync time of the route list: its date and time of day, "none" for 0.
std::string SyncTimeText(std::uint32_t when) {
    if (when == 0) return "none";
    sessions::CalendarFields f{};
    sessions::MacSecondsToDate(when, &f);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", f.year, f.month, f.day, f.hour, f.minute);
    return text;
}

}  // namespace

MSRouteTable& ServerRoutes() {
    static MSRouteTable table;
    return table;
}

// Rebuilds from empty, so a route deleted from the directory drops out of the table. A failure
// midway leaves the routes read so far.
Result LoadRoutes(MSRouteTable& table) {
    if (kernel::DebugLevel() >= 5) kernel::DBPrint("Routes ");
    table.Clear();
    directory::ODRetrieval search;
    directory::ODInitRetrieval(search);
    int status = 0;
    directory::ODEntry e{};
    // The extended form is asked for because a route's stamp, read below, sits in the entry's
    // attribute text.
    Result r = directory::ODBeginNameSearch(&status, &e, search,
                                            directory::kODFlagKind10 | directory::kODFlagHidden |
                                                directory::kODFlagExtended);
    while (r == 0 && status != 0) {
        directory::RemoteStamp stamp;
        if (e.kind == directory::kODKindRoute && MSRouteGetAddress(e, &stamp)) {
            MSRoute route;
            route.siteName = Text(e.lastName);
            route.siteId = stamp.site;
            route.hops = std::int32_t(stamp.number);
            // The entry: the gateway's id stands in its home-volume field.
            route.volume = e.homeVolume;
            route.id = e.cid;
            route.link = stamp.gatewayNumber;
            const char* word = table.Update(route);
            if (*word && kernel::DebugLevel() >= 5) kernel::DBPrint("MS: %s route %s\n", word, route.siteName.c_str());
        }
        // Status 1 marks the last entry: it has been handled above, and no further one is fetched.
        if (status == 1) break;
        r = directory::ODRetrieveNext(search, &status, &e);
    }
    directory::ODAbortRetrieval(search);
    if (r) kernel::ErrorLog("Loading routes. Check User Directory.", r);
    return r;
}

// Returns false, with both outputs untouched, unless the directory holds the name as a remote name
// or route. A name that no gateway carries still returns true, with carried set to false.
bool MSPartnerName(const directory::NameID& name, std::uint32_t accountUserId, std::string* text, bool* carried) {
    if (name.kind != directory::kODKindRemoteName && name.kind != directory::kODKindRoute) return false;
    directory::ODEntry record{};
    int status = 0;
    if (!directory::ODIsOpen() ||
        directory::ODFindByUserID(name.id, &status, &record, directory::kODFlagExtended) != 0 || status == 0)
        return false;
    if (record.kind != directory::kODKindRemoteName && record.kind != directory::kODKindRoute) return false;
    GatewayTable& table = ServerGateways().Table();
    std::string site;
    const GatewayRecord* via = table.At(MSRouteCarrier(table, ServerRoutes(), record, &site));
    *carried = via && via->accountUserId == accountUserId;
    *text = std::string(reinterpret_cast<const char*>(name.name + 1), std::min<int>(name.name[0], 39));
    // With site "Oslo", "Ann Lee" becomes "Ann Lee,Oslo". A name that already holds a comma stays
    // as it is, and so does a route. The 39-byte cut comes before this, so the result can be
    // longer.
    if (record.kind == directory::kODKindRemoteName && !site.empty() && text->find(',') == std::string::npos)
        *text += "," + site;
    return true;
}

std::string RouteListText() {
    std::string text;
    GatewayTable& gateways = ServerGateways().Table();
    // Each route names the gateway it runs through (nothing when none here carries it).
    auto carrier = [&gateways](const MSRoute& route) {
        const GatewayRecord* g = gateways.At(MSRouteGateway(gateways, route));
        return g ? g->name : std::string();
    };
    for (const std::string& line : ServerRoutes().List(carrier)) text += line;
    const MSSchedule& schedule = ServerSyncSchedule();
    text += "Next full sync at: " + SyncTimeText(schedule.NextFull()) + ".\n";
    text += "Next demand sync at: " + SyncTimeText(schedule.NextDemand()) + ".\n";
    return text;
}

Result ReadVolumesFile(std::int16_t volume, std::uint32_t folder, int count, std::vector<std::uint32_t>* values) {
    values->clear();
    std::unique_ptr<kernel::OFRFile> file;
    Result r = sessions::OpenFidSystemFile(volume, folder, kVolumesFile, false, &file);
    std::uint32_t length = 0;
    if (r == 0) r = file->GetLength(&length);
    if (r == 0) {
        // Only whole values count, and no more than the caller asked for: 22 bytes with a count of
        // 4 hold five values, of which four are read.
        std::size_t n = std::min<std::size_t>(length / 4, std::size_t(count > 0 ? count : 0));
        values->resize(n);
        if (n) r = file->ReadAt(0, values->data(), std::uint32_t(n * 4));
    }
    if (r) {
        values->clear();
        kernel::ErrorLog("Volumes file", r);
    }
    return r;
}

// The position is the volume number, so slot 0 stays kVolumeNone and an unmounted volume keeps its
// place. With three volumes and the second unmounted, the result is none, id, none, id.
std::vector<std::uint32_t> VolumeListValues() {
    const kernel::VolumeTable* table = kernel::ServerVolumeTable();
    const int count = table ? table->count : 0;
    std::vector<std::uint32_t> values(std::size_t(count) + 1, kVolumeNone);
    for (int n = 1; n <= count; ++n) {
        std::int16_t id = kernel::GetVolumeRef(n);
        // Going through 16 bits stops sign extension: an id of -2 is stored as 65534, not
        // 4294967294.
        if (id != kernel::kVolumeNotMounted) values[std::size_t(n)] = std::uint16_t(id);
    }
    return values;
}

Result WriteVolumesFile(std::int16_t volume, std::uint32_t folder) {
    const std::vector<std::uint32_t> values = VolumeListValues();
    const std::uint32_t bytes = std::uint32_t(values.size() * sizeof(std::uint32_t));
    std::unique_ptr<kernel::OFRFile> file;
    Result r = sessions::OpenFidSystemFile(volume, folder, kVolumesFile, true, &file);
    if (r == 0) r = file->WriteAt(0, values.data(), bytes);
    // Cuts off what a longer earlier list left behind; the reader works out the number of values
    // from the file's length.
    if (r == 0) r = file->SetLength(bytes);
    if (r == 0) r = file->Flush();
    if (r) kernel::ErrorLog("Volumes file", r);
    return r;
}

}  // namespace tw::mta
