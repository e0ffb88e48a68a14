# The client's own resources.

include "common.r"

strings 161 {
    1 "Tarnwick Client 3.5"
    2 "TWCLIENT"
    3 "TWCLIENT.INI"
    4 "TWCLIENT.LOG"
    5 "TWCLIENT.HLP"
}

# Texts the client's parts name.
strings 438 {
    1 "The value entered must be between %ld and %ld, inclusive!"
}

# Page headers of printed documents.
strings 266 {
    1 "Printed by: "
    2 "Page "
    3 " of "
    4 "Title: "
}
