# The server's own resources.

include "common.r"
include "cmap.r"

strings 161 {
    1 "Tarnwick Personal"
    2 "TWSPRA"
    3 "TWSPRA.INI"
    4 "TWSPRA.LOG"
}

# The default name of the post office (data root).
string 2701 "PPO"

# The administrator's account name.
string 2702 "ADMIN"

# The reserved folder name: a top folder of this name shows as the wastebasket.
string 2720 "Trash"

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

# Texts the server's parts name.
string 2703 "Tarnwick Personal"   # sender of non-delivery notices
string 2704 "Tarnwick Personal"   # sender of a gateway's notices
string 2723 "Receipt Office"
string 2724 "Batch Admin"
string 2725 "Address Book"          # the personal address-book folder
string 2729 "Offline Conferences"

# Names and subject prefixes.
entries 1090 {
    3 "MailBox"
    6 "Re: "
    8 "\r\nCommand-line logins are not enabled on this server.\r\n"
    9 "Fwd: "
    11 "Private Chat"
    12 "NDN: "
    15 "Receipt: "
    16 "Unsend: "
    17 "(Registering)"
}

# Default names of new objects, by kind.
entries 1100 {
    1 "New Conference"
    2 "New Folder"
    3 "New Item"
    4 "New Message"
    5 "New Text File"
    6 "Uploaded File"
    12 "New Form"
    14 "New Chat"
    22 "New Document"
}

# Object type names: type t is entry t + 1.
entries 1130 {
    1 "DeskTop"
    2 "Conference"
    3 "Folder"
    4 "ConfItem"
    5 "Message"
    6 "Text"
    7 "File"
    8 "Directory"
    9 "List Users"
    10 "Permissions"
    11 "External Folder"
    13 "Form"
    15 "Chat"
    18 "Form Doc"
    21 "Form"
    23 "Document"
    32 "Perm Stationery"
    33 "Temp Stationery"
}

# Session log event names: events 1-39, then 1001 and above as 1-20.
entries 1140 {
    7 "History"
    8 "MsgCreate"
    9 "MsgDelivery"
    10 "MsgDelete"
    11 "MsgReply"
    12 "MsgForward"
    13 "Resume"
    16 "ConfDelivery"
    17 "ConfItemDel"
    18 "ConfSubscribe"
    19 "ConfInfo"
    21 "ConfPermissions"
    23 "PrivateChat"
    24 "PublicChat"
    25 "WhosOnline"
    26 "Directory"
    27 "Approve"
    28 "GetInfo"
    31 "Password"
    33 "OpenDeskTop"
    34 "Control"
    35 "Search"
    36 "ApplyModel"
    37 "Gateway"
    38 "CarrierLoss"
    39 "CommLinkFail"
}
entries 1150 {
    1 "Login"
    2 "Logout"
    3 "Inactivity"
    4 "TimeLimit"
    5 "Upload"
    6 "Attach"
    7 "Download"
    8 "SaveAttach"
    9 "ConfCreate"
    10 "ConfDelete"
    11 "PermChange"
    12 "PermAddAccess"
    13 "PermDelAccess"
    14 "PermAddSubscribe"
    15 "PermDelSubscribe"
    16 "AddUser"
    17 "DeleteUser"
    18 "ChangeUser"
    19 "AutoReg"
    20 "Open"
}

# The administrator's work folders whose files the server reads at start-up (on the desktop).
strings 1230 {
    1 "Sync"
    2 "PrivGroups"
    3 "Gateways"
    4 "Stats"
    5 "CLUI"
    6 "Mail Lists"
}

# The two sync conferences.
strings 1200 {
    1 "_TW_DirSync"
    2 "_TW_SiteSync"
}

# Names of new personal address-book entries.
string 7105 "New Personal Address"
string 7106 "New Personal Mail List"
string 7088 "New Privilege Group"           # the names of new administrators' forms
string 7118 "New Mail List"                 # the name of a new mail list
string 7124 "New Privilege Group"
string 7126 "New Gateway"

# File-name extensions and their type and creator codes: u16 count, then 16-byte
# entries (type, creator, 4 unused bytes, the extension padded with blanks). None
# are preset.
resource 'IMAP' 128 { u16 0 }

# The console window's menu bar.
menu "MENUBAR" {
    popup "&File" {
        item "&Fast Quit" 10100
        separator
        item "E&xit\tAlt+F4" 1
    }
    popup "&Edit" {
        item "&Copy" 19
        item "&Paste" 20
        item "Select &All" 23
        item "&Mark" 136
        separator
        item "&Font" 70
    }
    popup "&Server" {
        item "&Collect Trash Now" 10102
        item "&Replicate Now" 10105
        item "&Sessions" 10106
        item "S&tatistics" 10107
        item "&Open Files" 10202
        item "&Memory" 10203
        item "Mi&nimize Console" 10108
    }
    popup "&Trace" {
        item "&Trace Connection Activity" 10210
        item "&Enable Replication Log" 10221
        item "Server &Debug" 10204
    }
    popup "&Priority" {
        item "&Low" 10238
        item "&Normal" 10240
        item "&High" 10241
    }
    popup "&Help" {
        item "&Contents" 252
        item "&About" 10
    }
}

# The texts the console sends to every session: a message of up to 100 characters
# (command 10103) and a server notice of up to 15 (command 10104), each in item 3. Item 19312
# is owner-drawn: the dialog shows bitmap 19312 there.
dialog 19310 {
    caption "Broadcast Message" at 0 0 280 48 style 0x80C80000 font 8 "Sans"
    control 19312 "STATIC" "" 6 6 20 20 0x0D
    control 0xFFFF "STATIC" "&Message:" 32 8 40 10 0
    control 3 "EDIT" "" 76 6 198 12 0x00800080
    control 1 "BUTTON" "OK" 162 28 54 14 1
    control 2 "BUTTON" "Cancel" 220 28 54 14 0
}
dialog 19311 {
    caption "Server Notice" at 0 0 200 48 style 0x80C80000 font 8 "Sans"
    control 19312 "STATIC" "" 6 6 20 20 0x0D
    control 0xFFFF "STATIC" "&Notice:" 32 8 40 10 0
    control 3 "EDIT" "" 76 6 118 12 0x00800080
    control 1 "BUTTON" "OK" 82 28 54 14 1
    control 2 "BUTTON" "Cancel" 140 28 54 14 0
}
bitmap 19312 "pictures/19312.bmp"

# Notices to the administrator: the subject, then the text, which takes the result code and
# its message. A full disk's notice is list 1266, as 1260 holds the privilege groups' names.
strings 1250 {
    1 "Connection Failure Report"
    2 "A gateway could not reach its partner."
    3 "Result: %d %#s"
}
strings 1266 {
    1 "Local disk is full"
    2 "A gateway run stopped: the volume its mail goes to is short of disk space."
    3 "Result: %d %#s"
}
strings 1270 {
    1 "TW Personal Setup failed"
    2 "The registration with the main server failed."
    3 "Result: %d %#s"
}
strings 1280 {
    1 "Replication Failure Report"
    2 "A gateway run failed."
    3 "Result: %d %#s"
}
strings 1290 {
    1 "TW Personal Setup Incomplete"
    2 "The settings document of the registration could not be read."
    3 "Result: %d %#s"
}

# The built-in privilege groups of the organisation directory.
strings 1260 {
    1 "Everyone"
    2 "Network Users"
    3 "Telecom Users"
    4 "Remote Users"
    5 "Connection Kind 1"
    6 "Connection Kind 2"
    7 "Connection Kind 3"
    8 "Connection Kind 4"
    9 "Connection Kind 8"
}

# User accounts: the system's name, the system profile form, auto-registration notices.
string 2705 "Tarnwick Personal"
string 2716 "System Profile"
string 2718 "Auto: "
string 2719 "%#s auto-registered.\r\rUserID: %#s\rPassword: %#s\r\r%#s\rTEL:%#s\rFAX:%#s"

# The words of generated passwords.
entries 1120 {
    1 "audit"
    2 "cabin"
    3 "drive"
    4 "fresh"
    5 "hoary"
    6 "julep"
    7 "lists"
    8 "nodal"
    9 "prune"
    10 "rigid"
    11 "seals"
    12 "cloak"
    13 "amber"
    14 "brisk"
    15 "dwell"
    16 "flint"
    17 "grove"
    18 "maple"
    19 "quilt"
    20 "ledge"
}

# Mail transfer: the non-delivery notice, the delivery reasons (code - 2000) and receipts.
entries 1030 {
    1 "Sorry. Your message could not be delivered:\r\r"
    2 "Sorry. Your message could not be delivered to:\r\r"
    3 "It is damaged."
    4 "Message undeliverable."
    5 "Bad recipient list."
    6 "Message could not be sent on the remote system."
    7 "Parts of the message were lost during transmission."
    8 "Unable to create a message addressed to this name on the remote system."
    9 "Message contained no valid addresses."
    10 "[Note: NDN routed to administrator]"
    11 "Message received with same SiteID as this site. This may indicate a routing loop. Message was addressed to:\r\r"
    12 "\rRoute taken by message:\r\r"
    13 "Sorry, your message could not be deleted from the following recipients:\r\r"
}
entries 1040 {
    1 "No FAX gateway installed"
    2 "Gateway not installed"
    3 "Unknown address type"
    4 "You do not have send access"
    5 "Too many recipients"
    6 "Mailbox has been deleted. Try re-entering the address."
    7 "Lookup failed on remote system"
    8 "The name was not found at the remote site. Check that the name has been entered correctly."
    9 "Multiple names were found at the remote site. Please be more specific."
    10 "Mail lists were nested too deeply."
    11 "Unable to route the message to the specified site. The forwarding server has no route defined for that site."
    12 "Message has been moved, deleted or routed."
    14 "Message was rejected because it was too large."
    15 "Mailbox or Conference is full."
    16 "The recipient has already read the message."
}
# A line whose set-up has failed 50 times in a row: the notice to the administrator.
strings 1170 {
    1 "Modem line failure"
    2 "A modem line could not be set up 50 times in a row. "
    3 "Check the modem and its cable."
}
strings 1180 {
    1 "Serial line failure"
    2 "A direct serial line could not be set up 50 times in a row. "
    3 "Check the port and its cable."
}
# Why a line's set-up failed: entry code + 1 for the failure code its link reports.
strings 1210 {
    1 "The line is idle"
    2 "The line is closing"
    3 "The line is connecting"
    4 "The session is starting"
    5 "The modem does not respond"
    6 "The modem is being reset"
    7 "The modem is being initialised"
    8 "The modem is dialling"
    9 "No answer came"
    10 "The modem is answering"
    11 "The line is busy"
    12 "There is no dial tone"
    13 "The connection was refused"
    14 "The peer hung up"
}
strings 1190 {
    1 "Message was read by %#s on %#s %#s."
    2 "Message was delivered to %#s on %#s %#s. "
    3 "Message was routed to %#s on %#s %#s."
    4 "Message was rejected by %#s on %#s %#s."
}
