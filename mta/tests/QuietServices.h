// Gateway services for tests whose gateways never run: no session is free, starting
// one succeeds without doing anything, and nothing is logged or told.
#pragma once

#include <string>

#include "tw/mta/GatewayTable.h"

namespace tw::mta {

class QuietServices : public GatewayServices {
public:
    int FindSession(const GatewayRecord&) override { return -1; }
    Result StartSession(int, int) override { return 0; }
    void LogError(const std::string&, Result) override {}
    void Debug(const std::string&) override {}
    void NotifyAdmin(int, int, Result) override {}
};

}  // namespace tw::mta
