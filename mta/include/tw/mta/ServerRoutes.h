// The running server's multi-site routes: the route table rebuilt from the
// directory's route entries (kind 10, each stamped with its site id and hop
// count), the console's route list, and the table the gateway runs resolve
// "user,site" names through.
#pragma once

#include <string>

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

}  // namespace tw::mta
