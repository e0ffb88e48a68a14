/*
 * Registers the factories that turn a connection kind number into its objects. Kinds 8, 9 and 15
 * get a device and a session from separate factories, so both switches must list them. Kinds 1, 5
 * and 6 get a link and session together and have no device here. The lambdas capture nothing, and
 * calling this again puts these factories back after a test has set its own.
 */
#include "tw/comm/Transports.h"

#include <new>

#include "tw/comm/CDLDgram.h"
#include "tw/comm/CSerPipe.h"
#include "tw/comm/CSessDgram.h"
#include "tw/comm/CSerWin.h"
#include "tw/comm/CSerWTCP.h"
#include "tw/comm/CSessPipe.h"
#include "tw/comm/CSessMdm.h"
#include "tw/comm/CSessWTCP.h"
#include "tw/comm/CTWP.h"

namespace tw::comm {

void InstallTransports() {
    SetDeviceFactory([](int kind, const LinkSettings&) -> std::unique_ptr<CSerIO> {
        switch (kind) {
            case 4:
            case 13:
            case 14:
                // A failed allocation gives null, the same result as an unknown kind.
                return std::unique_ptr<CSerIO>(new (std::nothrow) CSerWin);
            case 8:
            case 9:
                return std::unique_ptr<CSerIO>(new (std::nothrow) CSerWTCP);
            case 15:
                return std::unique_ptr<CSerIO>(new (std::nothrow) CSerPipe);
            default:
                return nullptr;
        }
    });
    SetLinkFactory([](int kind, std::unique_ptr<CDLink>& link, std::unique_ptr<CSessTWP>& session) {
        switch (kind) {
            case 1:
            case 6:
                link.reset(new (std::nothrow) CDLDDP);
                session.reset(new (std::nothrow) CSessDDP);
                // True means the kind is handled here, not that both allocations worked; either
                // pointer may be null.
                return true;
            case 5:
                link.reset(new (std::nothrow) CDLIPX);
                session.reset(new (std::nothrow) CSessIPX);
                return true;
            default:
                return false;
        }
    });
    SetSessionFactory([](int kind) -> std::unique_ptr<CSessTWP> {
        switch (kind) {
            case 8:
            case 9:
                return std::unique_ptr<CSessTWP>(new (std::nothrow) CSessWTCP);
            case 15:
                return std::unique_ptr<CSessTWP>(new (std::nothrow) CSessPipe);
            default:
                // Kinds 4, 13 and 14 end here too: they have a device above but no session from
                // this factory.
                return nullptr;
        }
    });
}

}  // namespace tw::comm
