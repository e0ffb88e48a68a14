# The server's own resources.

include "common.r"

strings 161 {
    1 "Tarnwick Personal"
    2 "TWSPRA"
    3 "TWSPRA.INI"
    4 "TWSPRA.LOG"
}

# The default name of the post office (data root).
string 2701 "PPO"

# Start-up alerts.
strings 1220 {
    1 "The Tarnwick server does not have enough memory to start. Increase the application memory size using the Finder Get Info Command, or reduce the number of configured sessions."
    2 "The server's files are in use. Check to see if another server or install utility is running, or reboot the computer."
    3 "Tarnwick has not been installed on this drive. Make sure that the server application is on the same drive as the Tarnwick PostOffice. Please use the Install utility to install Tarnwick."
    4 "An important server file is missing. Check that Tarnwick has been installed correctly."
    5 "The Tarnwick server could not initialize. "
    6 "No ports or network sessions have been configured. Use the Tarnwick Install utility to configure Modem ports and network sessions."
    7 "This version of the Tarnwick server is not compatible with the Tarnwick Post Office files. Please use the latest version of the Tarnwick Server."
    10 "This Post Office must be upgraded to Version 2.4 format, using  Tarnwick Tools and the 2.4 Upgrade file."
    12 "The server could not open your User Directory. Use Tools to rebuild the User Directory or restore it from a backup."
    13 "The server has detected an incompatible Post Office format. Use the Tarnwick Tools to convert the Post Office to the current format."
}
