# The client's own resources.

include "common.r"

strings 161 {
    1 "Tarnwick Client 3.5"
    2 "TWCLIENT"
    3 "TWCLIENT.INI"
    4 "TWCLIENT.LOG"
    5 "TWCLIENT.HLP"
}
