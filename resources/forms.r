# Form templates of documents. A form document loads the template of its form id: type 'TWuf'
# for ids 128 to 7999, 'TWft' for the others, form id 0 being a message ('TWuf' 141); when the
# program has none of that id it takes ('TWfs', id), then the plain document ('TWft' 95).
#
# Field ids of documents: 2 the status line, 3 the item number, 4 the author, 5 the date, 7 the
# subject, 8/9 To, 10/11 Cc, 29/30 Bcc, 12/13 attachments (label and rows), 14 the date's
# label, 8010 the object's name; 1000 and up are the fields of the server's own records.

# A message: the envelope above the body. Cc, Bcc and the attachments show once they hold rows.
form 'TWuf' 141 "Message" {
    title "Message"
    Bounds 0 0 440 150
    Attrs 0x800
    CStringField { ID 2 Bounds 4 2 340 18 Attrs 0x80 }
    CStringField { ID 3 Bounds 344 2 436 18 Attrs 0x80080 }
    CStringField { Bounds 4 22 60 38 Attrs 0x80 h "From:" }
    CStringField { ID 4 Bounds 62 22 250 38 Attrs 0x80 }
    CStringField { ID 14 Bounds 254 22 296 38 Attrs 0x80 h "Date:" }
    CStringField { ID 5 Bounds 298 22 436 38 Attrs 0x80 }
    CStringField { ID 8 Bounds 4 42 60 58 Attrs 0x80 h "To:" }
    CBoxArray { ID 9 Bounds 62 40 436 60 ChildType 17 Attrs 0x8800 vOffset 20 }
    CStringField { ID 10 Bounds 4 62 60 78 Attrs 0x180 h "Cc:" }
    CBoxArray { ID 11 Bounds 62 60 436 80 ChildType 17 Attrs 0x8900 vOffset 20 }
    CStringField { ID 29 Bounds 4 82 60 98 Attrs 0x180 h "Bcc:" }
    CBoxArray { ID 30 Bounds 62 80 436 100 ChildType 17 Attrs 0x8900 vOffset 20 }
    CStringField { Bounds 4 104 60 120 Attrs 0x80 h "Subject:" }
    CStringField { ID 7 Bounds 62 102 436 122 Attrs 0x8800 MaxChars 255 }
    CStringField { ID 12 Bounds 4 126 60 142 Attrs 0x180 h "Files:" }
    CBoxArray { ID 13 Bounds 62 124 436 144 ChildType 17 Attrs 0x900 vOffset 20 }
}

# The message envelope of narrow windows: one column, no Bcc.
form 'TWfs' 141 "Message" {
    title "Message"
    Bounds 0 0 300 110
    Attrs 0x800
    CStringField { ID 2 Bounds 4 2 296 18 Attrs 0x80 }
    CStringField { ID 4 Bounds 4 22 296 38 Attrs 0x80 }
    CStringField { ID 8 Bounds 4 42 40 58 Attrs 0x80 h "To:" }
    CBoxArray { ID 9 Bounds 42 40 296 60 ChildType 17 Attrs 0x8800 vOffset 20 }
    CStringField { ID 10 Bounds 4 62 40 78 Attrs 0x180 h "Cc:" }
    CBoxArray { ID 11 Bounds 42 60 296 80 ChildType 17 Attrs 0x8900 vOffset 20 }
    CStringField { ID 7 Bounds 4 84 296 104 Attrs 0x8800 MaxChars 255 }
}

# A document shown as its body alone (window styles 5 and 22 with no form of their own).
form 'TWft' 96 "Note" {
    title "Note"
    Bounds 0 0 300 24
    Attrs 0x800
    CStringField { ID 2 Bounds 4 2 296 18 Attrs 0x80 }
}

# The plain document: any form the program has no template for.
form 'TWft' 95 "Document" {
    title "Document"
    Bounds 0 0 360 72
    Attrs 0x800
    CStringField { ID 2 Bounds 4 2 356 18 Attrs 0x80 }
    CStringField { Bounds 4 24 70 40 Attrs 0x80 h "Name:" }
    CStringField { ID 8010 Bounds 72 22 356 42 Attrs 0x8800 MaxChars 23 }
    CStringField { ID 14 Bounds 4 48 70 64 Attrs 0x80 h "Date:" }
    CStringField { ID 5 Bounds 72 48 356 64 Attrs 0x80 }
}

# Registering a personal server with its main server: the user's name comes in field 1000
# ("last", "first last" or "first initials last"), then the settings document that reaches the
# main server and the user id and password there; OK sends it.
form 'TWft' 90 "Personal Server Registration" {
    title "Personal Server Registration"
    Bounds 0 0 360 168
    Attrs 0x800
    CStringField { ID 2 Bounds 4 2 356 18 Attrs 0x80 }
    CStringField { Bounds 4 26 100 42 Attrs 0x80 h "Your name:" }
    CStringField { ID 1000 Bounds 102 24 356 44 Attrs 0x8800 MaxChars 255 }
    CStringField { Bounds 4 50 100 66 Attrs 0x80 h "Settings:" }
    CStringField { ID 1001 Bounds 102 48 356 68 Attrs 0x8800 MaxChars 255 }
    CStringField { Bounds 4 74 100 90 Attrs 0x80 h "User id:" }
    CStringField { ID 1452 Bounds 102 72 356 92 Attrs 0x8800 MaxChars 15 }
    CStringField { Bounds 4 98 100 114 Attrs 0x80 h "Password:" }
    CStringField { ID 1453 Bounds 102 96 356 116 Attrs 0x8800 MaxChars 12 }
    CButton { ID 20 Bounds 266 136 356 160 Attrs 0x8800 h "OK" Cmd 4 }
}

# The personal server's connection to its main server.
form 'TWft' 89 "Personal Server Setup" {
    title "Personal Server Setup"
    Bounds 0 0 612 212
    Attrs 0x800
    CStringField { ID 2 Bounds 6 4 606 20 Attrs 0x80 }
    CStringField { Bounds 6 30 112 46 Attrs 0x80 h "Settings:" }
    CStringField { ID 1461 Bounds 116 28 396 48 Attrs 0x8800 MaxChars 255 }
    CStringField { Bounds 6 52 112 68 Attrs 0x80 h "Other settings:" }
    CStringField { ID 1462 Bounds 116 50 396 70 Attrs 0x8800 MaxChars 255 }
    CStringField { Bounds 6 74 112 90 Attrs 0x80 h "Log in as:" }
    CStringField { ID 1470 Bounds 116 72 296 92 Attrs 0x8800 MaxChars 15 }
    CStringField { Bounds 6 96 112 112 Attrs 0x80 h "Password:" }
    CStringField { ID 1471 Bounds 116 94 296 114 Attrs 0x8800 MaxChars 12 }
    CStringField { Bounds 6 118 112 134 Attrs 0x80 h "Send at:" }
    CNumeric { ID 1464 Bounds 116 116 206 136 Attrs 0x8800 }
    CStringField { Bounds 6 140 112 156 Attrs 0x80 h "Urgent at:" }
    CNumeric { ID 1465 Bounds 116 138 206 158 Attrs 0x8800 }
    CStringField { Bounds 6 162 112 178 Attrs 0x80 h "Retries:" }
    CNumeric { ID 1466 Bounds 116 160 206 180 Attrs 0x8800 }
    CStringField { Bounds 6 184 112 200 Attrs 0x80 h "Retry delay:" }
    CNumeric { ID 1467 Bounds 116 182 206 202 Attrs 0x8800 }
    CCheckBox { ID 1463 Bounds 416 30 596 46 Attrs 0x800 h "Run on schedule" }
    CCheckBox { ID 1468 Bounds 416 52 596 68 Attrs 0x800 h "Run at start" }
    CCheckBox { ID 1469 Bounds 416 74 596 90 Attrs 0x800 h "Run before shutdown" }
    CCheckBox { ID 1472 Bounds 416 96 596 112 Attrs 0x800 h "Registered" }
    CCheckBox { ID 1473 Bounds 416 118 596 134 Attrs 0x800 h "Route by name" }
}

# Name lists: a mail list (118), a personal address (105) and a personal mail list (106). The
# names are the rows of field 9.
form 'TWft' 118 "Mail List" {
    title "Mail List"
    Bounds 0 0 360 150
    Attrs 0x800
    CStringField { ID 2 Bounds 4 2 356 18 Attrs 0x80 }
    CStringField { Bounds 4 24 70 40 Attrs 0x80 h "Name:" }
    CStringField { ID 8010 Bounds 72 22 356 42 Attrs 0x8800 MaxChars 23 }
    CStringField { ID 8 Bounds 4 48 70 64 Attrs 0x80 h "Members:" }
    CBoxArray { ID 9 Bounds 72 46 356 146 ChildType 17 Attrs 0x8800 vOffset 20 }
}

form 'TWft' 105 "Personal Address" {
    title "Personal Address"
    Bounds 0 0 360 72
    Attrs 0x800
    CStringField { ID 2 Bounds 4 2 356 18 Attrs 0x80 }
    CStringField { Bounds 4 24 70 40 Attrs 0x80 h "Name:" }
    CStringField { ID 8010 Bounds 72 22 356 42 Attrs 0x8800 MaxChars 23 }
    CStringField { ID 8 Bounds 4 48 70 64 Attrs 0x80 h "Address:" }
    CBoxArray { ID 9 Bounds 72 46 356 66 ChildType 17 Attrs 0x8800 vOffset 20 }
}

form 'TWft' 106 "Personal Mail List" {
    title "Personal Mail List"
    Bounds 0 0 360 150
    Attrs 0x800
    CStringField { ID 2 Bounds 4 2 356 18 Attrs 0x80 }
    CStringField { Bounds 4 24 70 40 Attrs 0x80 h "Name:" }
    CStringField { ID 8010 Bounds 72 22 356 42 Attrs 0x8800 MaxChars 23 }
    CStringField { ID 8 Bounds 4 48 70 64 Attrs 0x80 h "Members:" }
    CBoxArray { ID 9 Bounds 72 46 356 146 ChildType 17 Attrs 0x8800 vOffset 20 }
}

# The forms of the server's own records: the user forms of each directory kind (125 people,
# 114, 108, 107, 94 and 115 the other kinds), registration (110, and 109 once registered),
# privilege groups (124, and 88 as older servers name it) and gateways (126). Their field ids
# are those of the server's field tables; a test holds the two together.
form 'TWft' 125 "User" {
    title "User"
    Bounds 0 0 612 356
    Attrs 0x800
    CStringField { ID 2 Bounds 6 4 606 20 Attrs 0x80 }
    CStringField { Bounds 6 30 112 46 Attrs 0x80 h "Last name:" }
    CStringField { ID 1001 Bounds 116 28 296 48 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 52 112 68 Attrs 0x80 h "First name:" }
    CStringField { ID 1002 Bounds 116 50 296 70 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 74 112 90 Attrs 0x80 h "Initials:" }
    CStringField { ID 1003 Bounds 116 72 296 92 Attrs 0x8800 MaxChars 3 }
    CStringField { Bounds 6 96 112 112 Attrs 0x80 h "User id:" }
    CStringField { ID 1004 Bounds 116 94 296 114 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 118 112 134 Attrs 0x80 h "Kind:" }
    CNumeric { ID 1005 Bounds 116 116 206 136 Attrs 0x8800 }
    CStringField { Bounds 6 140 112 156 Attrs 0x80 h "Number:" }
    CNumeric { ID 1006 Bounds 116 138 206 158 Attrs 0x8800 }
    CCheckBox { ID 1007 Bounds 116 162 296 178 Attrs 0x800 h "Administrator" }
    CStringField { Bounds 6 184 112 200 Attrs 0x80 h "Telephone:" }
    CStringField { ID 1101 Bounds 116 182 296 202 Attrs 0x8800 MaxChars 79 }
    CStringField { Bounds 6 206 112 222 Attrs 0x80 h "Fax:" }
    CStringField { ID 1102 Bounds 116 204 296 224 Attrs 0x8800 MaxChars 79 }
    CStringField { Bounds 306 30 412 46 Attrs 0x80 h "Address:" }
    CStringField { ID 1103 Bounds 416 28 596 48 Attrs 0x8800 MaxChars 249 }
    CStringField { Bounds 306 52 412 68 Attrs 0x80 h "Department:" }
    CStringField { ID 1104 Bounds 416 50 596 70 Attrs 0x8800 MaxChars 79 }
    CStringField { Bounds 306 74 412 90 Attrs 0x80 h "Password:" }
    CStringField { ID 1105 Bounds 416 72 596 92 Attrs 0x8800 MaxChars 12 }
    CStringField { Bounds 306 96 412 112 Attrs 0x80 h "Volume:" }
    CStringField { ID 1122 Bounds 416 96 596 112 Attrs 0x80 MaxChars 31 }
    CStringField { Bounds 306 118 412 134 Attrs 0x80 h "Flags:" }
    CNumeric { ID 1107 Bounds 416 116 506 136 Attrs 0x8800 }
    CStringField { Bounds 306 140 412 156 Attrs 0x80 h "Mail limit:" }
    CNumeric { ID 1108 Bounds 416 138 506 158 Attrs 0x8800 }
    CStringField { Bounds 306 162 412 178 Attrs 0x80 h "Storage limit:" }
    CNumeric { ID 1109 Bounds 416 160 506 180 Attrs 0x8800 }
    CStringField { Bounds 306 184 412 200 Attrs 0x80 h "Time limit:" }
    CNumeric { ID 1110 Bounds 416 182 506 202 Attrs 0x8800 }
    CStringField { Bounds 306 206 412 222 Attrs 0x80 h "Expiry:" }
    CNumeric { ID 1111 Bounds 416 204 506 224 Attrs 0x8800 }
    CStringField { Bounds 6 228 112 244 Attrs 0x80 h "Last login:" }
    CStringField { ID 1121 Bounds 116 228 296 244 Attrs 0x80 MaxChars 31 }
    CStringField { ID 8 Bounds 6 252 112 268 Attrs 0x80 h "Groups:" }
    CBoxArray { ID 9 Bounds 116 250 296 350 ChildType 17 Attrs 0x8800 vOffset 20 }
    CStringField { ID 10 Bounds 306 252 412 268 Attrs 0x80 h "Own groups:" }
    CBoxArray { ID 11 Bounds 416 250 596 350 ChildType 17 Attrs 0x8800 vOffset 20 }
}

form 'TWft' 114 "Group" {
    title "Group"
    Bounds 0 0 612 356
    Attrs 0x800
    CStringField { ID 2 Bounds 6 4 606 20 Attrs 0x80 }
    CStringField { Bounds 6 30 112 46 Attrs 0x80 h "Last name:" }
    CStringField { ID 1001 Bounds 116 28 296 48 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 52 112 68 Attrs 0x80 h "First name:" }
    CStringField { ID 1002 Bounds 116 50 296 70 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 74 112 90 Attrs 0x80 h "Initials:" }
    CStringField { ID 1003 Bounds 116 72 296 92 Attrs 0x8800 MaxChars 3 }
    CStringField { Bounds 6 96 112 112 Attrs 0x80 h "User id:" }
    CStringField { ID 1004 Bounds 116 94 296 114 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 118 112 134 Attrs 0x80 h "Kind:" }
    CNumeric { ID 1005 Bounds 116 116 206 136 Attrs 0x8800 }
    CStringField { Bounds 6 140 112 156 Attrs 0x80 h "Number:" }
    CNumeric { ID 1006 Bounds 116 138 206 158 Attrs 0x8800 }
    CCheckBox { ID 1007 Bounds 116 162 296 178 Attrs 0x800 h "Administrator" }
    CStringField { Bounds 6 184 112 200 Attrs 0x80 h "Telephone:" }
    CStringField { ID 1101 Bounds 116 182 296 202 Attrs 0x8800 MaxChars 79 }
    CStringField { Bounds 6 206 112 222 Attrs 0x80 h "Fax:" }
    CStringField { ID 1102 Bounds 116 204 296 224 Attrs 0x8800 MaxChars 79 }
    CStringField { Bounds 306 30 412 46 Attrs 0x80 h "Address:" }
    CStringField { ID 1103 Bounds 416 28 596 48 Attrs 0x8800 MaxChars 249 }
    CStringField { Bounds 306 52 412 68 Attrs 0x80 h "Department:" }
    CStringField { ID 1104 Bounds 416 50 596 70 Attrs 0x8800 MaxChars 79 }
    CStringField { Bounds 306 74 412 90 Attrs 0x80 h "Password:" }
    CStringField { ID 1105 Bounds 416 72 596 92 Attrs 0x8800 MaxChars 12 }
    CStringField { Bounds 306 96 412 112 Attrs 0x80 h "Volume:" }
    CStringField { ID 1122 Bounds 416 96 596 112 Attrs 0x80 MaxChars 31 }
    CStringField { Bounds 306 118 412 134 Attrs 0x80 h "Flags:" }
    CNumeric { ID 1107 Bounds 416 116 506 136 Attrs 0x8800 }
    CStringField { Bounds 306 140 412 156 Attrs 0x80 h "Mail limit:" }
    CNumeric { ID 1108 Bounds 416 138 506 158 Attrs 0x8800 }
    CStringField { Bounds 306 162 412 178 Attrs 0x80 h "Storage limit:" }
    CNumeric { ID 1109 Bounds 416 160 506 180 Attrs 0x8800 }
    CStringField { Bounds 306 184 412 200 Attrs 0x80 h "Time limit:" }
    CNumeric { ID 1110 Bounds 416 182 506 202 Attrs 0x8800 }
    CStringField { Bounds 306 206 412 222 Attrs 0x80 h "Expiry:" }
    CNumeric { ID 1111 Bounds 416 204 506 224 Attrs 0x8800 }
    CStringField { Bounds 6 228 112 244 Attrs 0x80 h "Last login:" }
    CStringField { ID 1121 Bounds 116 228 296 244 Attrs 0x80 MaxChars 31 }
    CStringField { ID 8 Bounds 6 252 112 268 Attrs 0x80 h "Groups:" }
    CBoxArray { ID 9 Bounds 116 250 296 350 ChildType 17 Attrs 0x8800 vOffset 20 }
    CStringField { ID 10 Bounds 306 252 412 268 Attrs 0x80 h "Own groups:" }
    CBoxArray { ID 11 Bounds 416 250 596 350 ChildType 17 Attrs 0x8800 vOffset 20 }
}

form 'TWft' 108 "Service" {
    title "Service"
    Bounds 0 0 612 256
    Attrs 0x800
    CStringField { ID 2 Bounds 6 4 606 20 Attrs 0x80 }
    CStringField { Bounds 6 30 112 46 Attrs 0x80 h "Last name:" }
    CStringField { ID 1001 Bounds 116 28 296 48 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 52 112 68 Attrs 0x80 h "First name:" }
    CStringField { ID 1002 Bounds 116 50 296 70 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 74 112 90 Attrs 0x80 h "Initials:" }
    CStringField { ID 1003 Bounds 116 72 296 92 Attrs 0x8800 MaxChars 3 }
    CStringField { Bounds 6 96 112 112 Attrs 0x80 h "User id:" }
    CStringField { ID 1004 Bounds 116 94 296 114 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 118 112 134 Attrs 0x80 h "Kind:" }
    CNumeric { ID 1005 Bounds 116 116 206 136 Attrs 0x8800 }
    CStringField { Bounds 6 140 112 156 Attrs 0x80 h "Number:" }
    CNumeric { ID 1006 Bounds 116 138 206 158 Attrs 0x8800 }
    CCheckBox { ID 1007 Bounds 116 162 296 178 Attrs 0x800 h "Administrator" }
    CStringField { Bounds 6 184 112 200 Attrs 0x80 h "Telephone:" }
    CStringField { ID 1101 Bounds 116 182 296 202 Attrs 0x8800 MaxChars 79 }
    CStringField { Bounds 6 206 112 222 Attrs 0x80 h "Fax:" }
    CStringField { ID 1102 Bounds 116 204 296 224 Attrs 0x8800 MaxChars 79 }
    CStringField { Bounds 306 30 412 46 Attrs 0x80 h "Address:" }
    CStringField { ID 1103 Bounds 416 28 596 48 Attrs 0x8800 MaxChars 249 }
    CStringField { Bounds 306 52 412 68 Attrs 0x80 h "Department:" }
    CStringField { ID 1104 Bounds 416 50 596 70 Attrs 0x8800 MaxChars 79 }
    CStringField { Bounds 306 74 412 90 Attrs 0x80 h "Password:" }
    CStringField { ID 1105 Bounds 416 72 596 92 Attrs 0x8800 MaxChars 12 }
    CStringField { Bounds 306 96 412 112 Attrs 0x80 h "Volume:" }
    CStringField { ID 1122 Bounds 416 96 596 112 Attrs 0x80 MaxChars 31 }
    CStringField { Bounds 306 118 412 134 Attrs 0x80 h "Flags:" }
    CNumeric { ID 1107 Bounds 416 116 506 136 Attrs 0x8800 }
    CStringField { Bounds 306 140 412 156 Attrs 0x80 h "Mail limit:" }
    CNumeric { ID 1108 Bounds 416 138 506 158 Attrs 0x8800 }
    CStringField { Bounds 306 162 412 178 Attrs 0x80 h "Storage limit:" }
    CNumeric { ID 1109 Bounds 416 160 506 180 Attrs 0x8800 }
    CStringField { Bounds 306 184 412 200 Attrs 0x80 h "Time limit:" }
    CNumeric { ID 1110 Bounds 416 182 506 202 Attrs 0x8800 }
    CStringField { Bounds 306 206 412 222 Attrs 0x80 h "Expiry:" }
    CNumeric { ID 1111 Bounds 416 204 506 224 Attrs 0x8800 }
    CStringField { Bounds 6 228 112 244 Attrs 0x80 h "Last login:" }
    CStringField { ID 1121 Bounds 116 228 296 244 Attrs 0x80 MaxChars 31 }
}

form 'TWft' 107 "Resource" {
    title "Resource"
    Bounds 0 0 612 256
    Attrs 0x800
    CStringField { ID 2 Bounds 6 4 606 20 Attrs 0x80 }
    CStringField { Bounds 6 30 112 46 Attrs 0x80 h "Last name:" }
    CStringField { ID 1001 Bounds 116 28 296 48 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 52 112 68 Attrs 0x80 h "First name:" }
    CStringField { ID 1002 Bounds 116 50 296 70 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 74 112 90 Attrs 0x80 h "Initials:" }
    CStringField { ID 1003 Bounds 116 72 296 92 Attrs 0x8800 MaxChars 3 }
    CStringField { Bounds 6 96 112 112 Attrs 0x80 h "User id:" }
    CStringField { ID 1004 Bounds 116 94 296 114 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 118 112 134 Attrs 0x80 h "Kind:" }
    CNumeric { ID 1005 Bounds 116 116 206 136 Attrs 0x8800 }
    CStringField { Bounds 6 140 112 156 Attrs 0x80 h "Number:" }
    CNumeric { ID 1006 Bounds 116 138 206 158 Attrs 0x8800 }
    CCheckBox { ID 1007 Bounds 116 162 296 178 Attrs 0x800 h "Administrator" }
    CStringField { Bounds 6 184 112 200 Attrs 0x80 h "Telephone:" }
    CStringField { ID 1101 Bounds 116 182 296 202 Attrs 0x8800 MaxChars 79 }
    CStringField { Bounds 6 206 112 222 Attrs 0x80 h "Fax:" }
    CStringField { ID 1102 Bounds 116 204 296 224 Attrs 0x8800 MaxChars 79 }
    CStringField { Bounds 306 30 412 46 Attrs 0x80 h "Address:" }
    CStringField { ID 1103 Bounds 416 28 596 48 Attrs 0x8800 MaxChars 249 }
    CStringField { Bounds 306 52 412 68 Attrs 0x80 h "Department:" }
    CStringField { ID 1104 Bounds 416 50 596 70 Attrs 0x8800 MaxChars 79 }
    CStringField { Bounds 306 74 412 90 Attrs 0x80 h "Password:" }
    CStringField { ID 1105 Bounds 416 72 596 92 Attrs 0x8800 MaxChars 12 }
    CStringField { Bounds 306 96 412 112 Attrs 0x80 h "Volume:" }
    CStringField { ID 1122 Bounds 416 96 596 112 Attrs 0x80 MaxChars 31 }
    CStringField { Bounds 306 118 412 134 Attrs 0x80 h "Flags:" }
    CNumeric { ID 1107 Bounds 416 116 506 136 Attrs 0x8800 }
    CStringField { Bounds 306 140 412 156 Attrs 0x80 h "Mail limit:" }
    CNumeric { ID 1108 Bounds 416 138 506 158 Attrs 0x8800 }
    CStringField { Bounds 306 162 412 178 Attrs 0x80 h "Storage limit:" }
    CNumeric { ID 1109 Bounds 416 160 506 180 Attrs 0x8800 }
    CStringField { Bounds 306 184 412 200 Attrs 0x80 h "Time limit:" }
    CNumeric { ID 1110 Bounds 416 182 506 202 Attrs 0x8800 }
    CStringField { Bounds 306 206 412 222 Attrs 0x80 h "Expiry:" }
    CNumeric { ID 1111 Bounds 416 204 506 224 Attrs 0x8800 }
    CStringField { Bounds 6 228 112 244 Attrs 0x80 h "Last login:" }
    CStringField { ID 1121 Bounds 116 228 296 244 Attrs 0x80 MaxChars 31 }
}

form 'TWft' 94 "Address" {
    title "Address"
    Bounds 0 0 612 256
    Attrs 0x800
    CStringField { ID 2 Bounds 6 4 606 20 Attrs 0x80 }
    CStringField { Bounds 6 30 112 46 Attrs 0x80 h "Last name:" }
    CStringField { ID 1001 Bounds 116 28 296 48 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 52 112 68 Attrs 0x80 h "First name:" }
    CStringField { ID 1002 Bounds 116 50 296 70 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 74 112 90 Attrs 0x80 h "Initials:" }
    CStringField { ID 1003 Bounds 116 72 296 92 Attrs 0x8800 MaxChars 3 }
    CStringField { Bounds 6 96 112 112 Attrs 0x80 h "User id:" }
    CStringField { ID 1004 Bounds 116 94 296 114 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 118 112 134 Attrs 0x80 h "Kind:" }
    CNumeric { ID 1005 Bounds 116 116 206 136 Attrs 0x8800 }
    CStringField { Bounds 6 140 112 156 Attrs 0x80 h "Number:" }
    CNumeric { ID 1006 Bounds 116 138 206 158 Attrs 0x8800 }
    CCheckBox { ID 1007 Bounds 116 162 296 178 Attrs 0x800 h "Administrator" }
    CStringField { Bounds 6 184 112 200 Attrs 0x80 h "Telephone:" }
    CStringField { ID 1101 Bounds 116 182 296 202 Attrs 0x8800 MaxChars 79 }
    CStringField { Bounds 6 206 112 222 Attrs 0x80 h "Fax:" }
    CStringField { ID 1102 Bounds 116 204 296 224 Attrs 0x8800 MaxChars 79 }
    CStringField { Bounds 306 30 412 46 Attrs 0x80 h "Address:" }
    CStringField { ID 1103 Bounds 416 28 596 48 Attrs 0x8800 MaxChars 249 }
    CStringField { Bounds 306 52 412 68 Attrs 0x80 h "Department:" }
    CStringField { ID 1104 Bounds 416 50 596 70 Attrs 0x8800 MaxChars 79 }
    CStringField { Bounds 306 74 412 90 Attrs 0x80 h "Password:" }
    CStringField { ID 1105 Bounds 416 72 596 92 Attrs 0x8800 MaxChars 12 }
    CStringField { Bounds 306 96 412 112 Attrs 0x80 h "Volume:" }
    CStringField { ID 1122 Bounds 416 96 596 112 Attrs 0x80 MaxChars 31 }
    CStringField { Bounds 306 118 412 134 Attrs 0x80 h "Flags:" }
    CNumeric { ID 1107 Bounds 416 116 506 136 Attrs 0x8800 }
    CStringField { Bounds 306 140 412 156 Attrs 0x80 h "Mail limit:" }
    CNumeric { ID 1108 Bounds 416 138 506 158 Attrs 0x8800 }
    CStringField { Bounds 306 162 412 178 Attrs 0x80 h "Storage limit:" }
    CNumeric { ID 1109 Bounds 416 160 506 180 Attrs 0x8800 }
    CStringField { Bounds 306 184 412 200 Attrs 0x80 h "Time limit:" }
    CNumeric { ID 1110 Bounds 416 182 506 202 Attrs 0x8800 }
    CStringField { Bounds 306 206 412 222 Attrs 0x80 h "Expiry:" }
    CNumeric { ID 1111 Bounds 416 204 506 224 Attrs 0x8800 }
    CStringField { Bounds 6 228 112 244 Attrs 0x80 h "Last login:" }
    CStringField { ID 1121 Bounds 116 228 296 244 Attrs 0x80 MaxChars 31 }
}

form 'TWft' 115 "Directory Entry" {
    title "Directory Entry"
    Bounds 0 0 612 256
    Attrs 0x800
    CStringField { ID 2 Bounds 6 4 606 20 Attrs 0x80 }
    CStringField { Bounds 6 30 112 46 Attrs 0x80 h "Last name:" }
    CStringField { ID 1001 Bounds 116 28 296 48 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 52 112 68 Attrs 0x80 h "First name:" }
    CStringField { ID 1002 Bounds 116 50 296 70 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 74 112 90 Attrs 0x80 h "Initials:" }
    CStringField { ID 1003 Bounds 116 72 296 92 Attrs 0x8800 MaxChars 3 }
    CStringField { Bounds 6 96 112 112 Attrs 0x80 h "User id:" }
    CStringField { ID 1004 Bounds 116 94 296 114 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 118 112 134 Attrs 0x80 h "Kind:" }
    CNumeric { ID 1005 Bounds 116 116 206 136 Attrs 0x8800 }
    CStringField { Bounds 6 140 112 156 Attrs 0x80 h "Number:" }
    CNumeric { ID 1006 Bounds 116 138 206 158 Attrs 0x8800 }
    CCheckBox { ID 1007 Bounds 116 162 296 178 Attrs 0x800 h "Administrator" }
    CStringField { Bounds 6 184 112 200 Attrs 0x80 h "Telephone:" }
    CStringField { ID 1101 Bounds 116 182 296 202 Attrs 0x8800 MaxChars 79 }
    CStringField { Bounds 6 206 112 222 Attrs 0x80 h "Fax:" }
    CStringField { ID 1102 Bounds 116 204 296 224 Attrs 0x8800 MaxChars 79 }
    CStringField { Bounds 306 30 412 46 Attrs 0x80 h "Address:" }
    CStringField { ID 1103 Bounds 416 28 596 48 Attrs 0x8800 MaxChars 249 }
    CStringField { Bounds 306 52 412 68 Attrs 0x80 h "Department:" }
    CStringField { ID 1104 Bounds 416 50 596 70 Attrs 0x8800 MaxChars 79 }
    CStringField { Bounds 306 74 412 90 Attrs 0x80 h "Password:" }
    CStringField { ID 1105 Bounds 416 72 596 92 Attrs 0x8800 MaxChars 12 }
    CStringField { Bounds 306 96 412 112 Attrs 0x80 h "Volume:" }
    CStringField { ID 1122 Bounds 416 96 596 112 Attrs 0x80 MaxChars 31 }
    CStringField { Bounds 306 118 412 134 Attrs 0x80 h "Flags:" }
    CNumeric { ID 1107 Bounds 416 116 506 136 Attrs 0x8800 }
    CStringField { Bounds 306 140 412 156 Attrs 0x80 h "Mail limit:" }
    CNumeric { ID 1108 Bounds 416 138 506 158 Attrs 0x8800 }
    CStringField { Bounds 306 162 412 178 Attrs 0x80 h "Storage limit:" }
    CNumeric { ID 1109 Bounds 416 160 506 180 Attrs 0x8800 }
    CStringField { Bounds 306 184 412 200 Attrs 0x80 h "Time limit:" }
    CNumeric { ID 1110 Bounds 416 182 506 202 Attrs 0x8800 }
    CStringField { Bounds 306 206 412 222 Attrs 0x80 h "Expiry:" }
    CNumeric { ID 1111 Bounds 416 204 506 224 Attrs 0x8800 }
    CStringField { Bounds 6 228 112 244 Attrs 0x80 h "Last login:" }
    CStringField { ID 1121 Bounds 116 228 296 244 Attrs 0x80 MaxChars 31 }
}

form 'TWft' 110 "Registration" {
    title "Registration"
    Bounds 0 0 612 244
    Attrs 0x800
    CStringField { ID 2 Bounds 6 4 606 20 Attrs 0x80 }
    CStringField { Bounds 6 30 112 46 Attrs 0x80 h "Last name:" }
    CStringField { ID 1001 Bounds 116 28 296 48 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 52 112 68 Attrs 0x80 h "First name:" }
    CStringField { ID 1002 Bounds 116 50 296 70 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 74 112 90 Attrs 0x80 h "Initials:" }
    CStringField { ID 1003 Bounds 116 72 296 92 Attrs 0x8800 MaxChars 3 }
    CStringField { Bounds 6 96 112 112 Attrs 0x80 h "User id:" }
    CStringField { ID 1004 Bounds 116 94 296 114 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 118 112 134 Attrs 0x80 h "Address:" }
    CStringField { ID 1201 Bounds 116 116 296 136 Attrs 0x8800 MaxChars 81 }
    CStringField { ID 1202 Bounds 116 138 296 158 Attrs 0x8800 MaxChars 81 }
    CStringField { ID 1203 Bounds 116 160 296 180 Attrs 0x8800 MaxChars 81 }
    CStringField { Bounds 6 184 112 200 Attrs 0x80 h "Phone:" }
    CStringField { ID 1204 Bounds 116 182 296 202 Attrs 0x8800 MaxChars 51 }
    CStringField { ID 1205 Bounds 416 28 596 48 Attrs 0x8800 MaxChars 51 }
    CStringField { ID 1206 Bounds 416 50 596 70 Attrs 0x8800 MaxChars 51 }
    CStringField { Bounds 306 74 412 90 Attrs 0x80 h "Password:" }
    CStringField { ID 1207 Bounds 416 72 596 92 Attrs 0x8800 MaxChars 12 }
    CStringField { Bounds 306 96 412 112 Attrs 0x80 h "Telephone:" }
    CStringField { ID 1208 Bounds 416 94 596 114 Attrs 0x8800 MaxChars 79 }
    CStringField { Bounds 306 118 412 134 Attrs 0x80 h "Fax:" }
    CStringField { ID 1209 Bounds 416 116 596 136 Attrs 0x8800 MaxChars 79 }
    CStringField { Bounds 306 140 412 156 Attrs 0x80 h "Telephone:" }
    CStringField { ID 1101 Bounds 416 138 596 158 Attrs 0x8800 MaxChars 79 }
    CStringField { Bounds 306 162 412 178 Attrs 0x80 h "Fax:" }
    CStringField { ID 1102 Bounds 416 160 596 180 Attrs 0x8800 MaxChars 79 }
    CStringField { Bounds 306 184 412 200 Attrs 0x80 h "Address:" }
    CStringField { ID 1103 Bounds 416 182 596 202 Attrs 0x8800 MaxChars 249 }
    CButton { ID 20 Bounds 516 212 606 236 Attrs 0x8800 h "Register" Cmd 101 }
}

form 'TWft' 109 "Registered" {
    title "Registered"
    Bounds 0 0 312 124
    Attrs 0x800
    CStringField { ID 2 Bounds 6 4 306 20 Attrs 0x80 }
    CStringField { Bounds 6 30 112 46 Attrs 0x80 h "Last name:" }
    CStringField { ID 1001 Bounds 116 28 296 48 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 52 112 68 Attrs 0x80 h "First name:" }
    CStringField { ID 1002 Bounds 116 50 296 70 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 74 112 90 Attrs 0x80 h "Initials:" }
    CStringField { ID 1003 Bounds 116 72 296 92 Attrs 0x8800 MaxChars 3 }
    CStringField { Bounds 6 96 112 112 Attrs 0x80 h "User id:" }
    CStringField { ID 1004 Bounds 116 94 296 114 Attrs 0x8800 MaxChars 23 }
}

form 'TWft' 124 "Privilege Group" {
    title "Privilege Group"
    Bounds 0 0 312 234
    Attrs 0x800
    CStringField { ID 2 Bounds 6 4 306 20 Attrs 0x80 }
    CStringField { Bounds 6 30 112 46 Attrs 0x80 h "Index:" }
    CNumeric { ID 1300 Bounds 116 28 206 48 Attrs 0x8800 }
    CStringField { Bounds 6 52 112 68 Attrs 0x80 h "Name:" }
    CStringField { ID 1301 Bounds 116 50 296 70 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 74 112 90 Attrs 0x80 h "Rights:" }
    CNumeric { ID 1302 Bounds 116 72 206 92 Attrs 0x8800 }
    CStringField { Bounds 6 96 112 112 Attrs 0x80 h "More rights:" }
    CNumeric { ID 1303 Bounds 116 94 206 114 Attrs 0x8800 }
    CStringField { Bounds 6 118 112 134 Attrs 0x80 h "Mail limit:" }
    CNumeric { ID 1304 Bounds 116 116 206 136 Attrs 0x8800 }
    CStringField { Bounds 6 140 112 156 Attrs 0x80 h "Storage limit:" }
    CNumeric { ID 1305 Bounds 116 138 206 158 Attrs 0x8800 }
    CStringField { Bounds 6 162 112 178 Attrs 0x80 h "Time limit:" }
    CNumeric { ID 1306 Bounds 116 160 206 180 Attrs 0x8800 }
    CStringField { Bounds 6 184 112 200 Attrs 0x80 h "Rights removed:" }
    CNumeric { ID 1307 Bounds 116 182 206 202 Attrs 0x8800 }
    CStringField { Bounds 6 206 112 222 Attrs 0x80 h "Session limit:" }
    CNumeric { ID 1308 Bounds 116 204 206 224 Attrs 0x8800 }
}

form 'TWft' 88 "Privilege Group of Older Servers" {
    title "Privilege Group"
    Bounds 0 0 312 234
    Attrs 0x800
    CStringField { ID 2 Bounds 6 4 306 20 Attrs 0x80 }
    CStringField { Bounds 6 30 112 46 Attrs 0x80 h "Index:" }
    CNumeric { ID 1300 Bounds 116 28 206 48 Attrs 0x8800 }
    CStringField { Bounds 6 52 112 68 Attrs 0x80 h "Name:" }
    CStringField { ID 1301 Bounds 116 50 296 70 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 74 112 90 Attrs 0x80 h "Rights:" }
    CNumeric { ID 1302 Bounds 116 72 206 92 Attrs 0x8800 }
    CStringField { Bounds 6 96 112 112 Attrs 0x80 h "More rights:" }
    CNumeric { ID 1303 Bounds 116 94 206 114 Attrs 0x8800 }
    CStringField { Bounds 6 118 112 134 Attrs 0x80 h "Mail limit:" }
    CNumeric { ID 1304 Bounds 116 116 206 136 Attrs 0x8800 }
    CStringField { Bounds 6 140 112 156 Attrs 0x80 h "Storage limit:" }
    CNumeric { ID 1305 Bounds 116 138 206 158 Attrs 0x8800 }
    CStringField { Bounds 6 162 112 178 Attrs 0x80 h "Time limit:" }
    CNumeric { ID 1306 Bounds 116 160 206 180 Attrs 0x8800 }
    CStringField { Bounds 6 184 112 200 Attrs 0x80 h "Rights removed:" }
    CNumeric { ID 1307 Bounds 116 182 206 202 Attrs 0x8800 }
    CStringField { Bounds 6 206 112 222 Attrs 0x80 h "Session limit:" }
    CNumeric { ID 1308 Bounds 116 204 206 224 Attrs 0x8800 }
}

form 'TWft' 126 "Gateway" {
    title "Gateway"
    Bounds 0 0 612 476
    Attrs 0x800
    CStringField { ID 2 Bounds 6 4 606 20 Attrs 0x80 }
    CStringField { Bounds 6 30 112 46 Attrs 0x80 h "Name:" }
    CStringField { ID 1401 Bounds 116 28 296 48 Attrs 0x8800 MaxChars 23 }
    CStringField { Bounds 6 52 112 68 Attrs 0x80 h "Log in as:" }
    CStringField { ID 1402 Bounds 116 50 296 70 Attrs 0x8800 MaxChars 15 }
    CStringField { Bounds 6 74 112 90 Attrs 0x80 h "Password:" }
    CStringField { ID 1403 Bounds 116 72 296 92 Attrs 0x8800 MaxChars 12 }
    CStringField { Bounds 6 96 112 112 Attrs 0x80 h "Account:" }
    CStringField { ID 1404 Bounds 116 94 296 114 Attrs 0x8800 MaxChars 15 }
    CStringField { Bounds 6 118 112 134 Attrs 0x80 h "Settings:" }
    CStringField { ID 1405 Bounds 116 116 296 136 Attrs 0x8800 MaxChars 255 }
    CStringField { Bounds 6 140 112 156 Attrs 0x80 h "Other settings:" }
    CStringField { ID 1406 Bounds 116 138 296 158 Attrs 0x8800 MaxChars 255 }
    CStringField { Bounds 6 162 112 178 Attrs 0x80 h "Session:" }
    CNumeric { ID 1407 Bounds 116 160 206 180 Attrs 0x8800 }
    CStringField { Bounds 6 184 112 200 Attrs 0x80 h "Connection:" }
    CNumeric { ID 1408 Bounds 116 182 206 202 Attrs 0x8800 }
    CStringField { Bounds 6 206 112 222 Attrs 0x80 h "Send at:" }
    CNumeric { ID 1409 Bounds 116 204 206 224 Attrs 0x8800 }
    CStringField { Bounds 6 228 112 244 Attrs 0x80 h "Urgent at:" }
    CNumeric { ID 1410 Bounds 116 226 206 246 Attrs 0x8800 }
    CStringField { Bounds 6 250 112 266 Attrs 0x80 h "Options:" }
    CNumeric { ID 1411 Bounds 116 248 206 268 Attrs 0x8800 }
    CStringField { Bounds 6 272 112 288 Attrs 0x80 h "More options:" }
    CNumeric { ID 1412 Bounds 116 270 206 290 Attrs 0x8800 }
    CStringField { Bounds 6 294 112 310 Attrs 0x80 h "Retries:" }
    CNumeric { ID 1413 Bounds 116 292 206 312 Attrs 0x8800 }
    CStringField { Bounds 6 316 112 332 Attrs 0x80 h "Remote limit:" }
    CNumeric { ID 1414 Bounds 116 314 206 334 Attrs 0x8800 }
    CStringField { Bounds 6 338 112 354 Attrs 0x80 h "Retry delay:" }
    CNumeric { ID 1415 Bounds 116 336 206 356 Attrs 0x8800 }
    CStringField { Bounds 6 360 112 376 Attrs 0x80 h "Pass mode:" }
    CNumeric { ID 1416 Bounds 116 358 206 378 Attrs 0x8800 }
    CStringField { Bounds 6 382 112 398 Attrs 0x80 h "Every:" }
    CNumeric { ID 1417 Bounds 116 380 206 400 Attrs 0x8800 }
    CStringField { Bounds 6 404 112 420 Attrs 0x80 h "Unit:" }
    CNumeric { ID 1418 Bounds 116 402 206 422 Attrs 0x8800 }
    CStringField { Bounds 6 426 112 442 Attrs 0x80 h "Switch 1000:" }
    CNumeric { ID 1419 Bounds 116 424 206 444 Attrs 0x8800 }
    CStringField { Bounds 6 448 112 464 Attrs 0x80 h "Switch 4000:" }
    CNumeric { ID 1420 Bounds 116 446 206 466 Attrs 0x8800 }
    CCheckBox { ID 1421 Bounds 416 30 596 46 Attrs 0x800 h "Run at start" }
    CCheckBox { ID 1422 Bounds 416 52 596 68 Attrs 0x800 h "Run before shutdown" }
    CCheckBox { ID 1423 Bounds 416 74 596 90 Attrs 0x800 h "Run now" }
    CStringField { Bounds 306 96 412 112 Attrs 0x80 h "Download limit:" }
    CNumeric { ID 1424 Bounds 416 94 506 114 Attrs 0x8800 }
    CStringField { Bounds 306 118 412 134 Attrs 0x80 h "Site id:" }
    CNumeric { ID 1425 Bounds 416 116 506 136 Attrs 0x8800 }
    CStringField { Bounds 306 140 412 156 Attrs 0x80 h "Window 1:" }
    CNumeric { ID 1431 Bounds 416 138 506 158 Attrs 0x8800 }
    CStringField { Bounds 306 162 412 178 Attrs 0x80 h "Window 1 day:" }
    CNumeric { ID 1432 Bounds 416 160 506 180 Attrs 0x8800 }
    CStringField { Bounds 306 184 412 200 Attrs 0x80 h "Window 1 from hour:" }
    CNumeric { ID 1433 Bounds 416 182 506 202 Attrs 0x8800 }
    CStringField { Bounds 306 206 412 222 Attrs 0x80 h "Window 1 from minute:" }
    CNumeric { ID 1434 Bounds 416 204 506 224 Attrs 0x8800 }
    CStringField { Bounds 306 228 412 244 Attrs 0x80 h "Window 1 to hour:" }
    CNumeric { ID 1435 Bounds 416 226 506 246 Attrs 0x8800 }
    CStringField { Bounds 306 250 412 266 Attrs 0x80 h "Window 1 to minute:" }
    CNumeric { ID 1436 Bounds 416 248 506 268 Attrs 0x8800 }
    CStringField { Bounds 306 272 412 288 Attrs 0x80 h "Window 1 runs:" }
    CNumeric { ID 1437 Bounds 416 270 506 290 Attrs 0x8800 }
    CStringField { Bounds 306 294 412 310 Attrs 0x80 h "Window 2:" }
    CNumeric { ID 1441 Bounds 416 292 506 312 Attrs 0x8800 }
    CStringField { Bounds 306 316 412 332 Attrs 0x80 h "Window 2 day:" }
    CNumeric { ID 1442 Bounds 416 314 506 334 Attrs 0x8800 }
    CStringField { Bounds 306 338 412 354 Attrs 0x80 h "Window 2 from hour:" }
    CNumeric { ID 1443 Bounds 416 336 506 356 Attrs 0x8800 }
    CStringField { Bounds 306 360 412 376 Attrs 0x80 h "Window 2 from minute:" }
    CNumeric { ID 1444 Bounds 416 358 506 378 Attrs 0x8800 }
    CStringField { Bounds 306 382 412 398 Attrs 0x80 h "Window 2 to hour:" }
    CNumeric { ID 1445 Bounds 416 380 506 400 Attrs 0x8800 }
    CStringField { Bounds 306 404 412 420 Attrs 0x80 h "Window 2 to minute:" }
    CNumeric { ID 1446 Bounds 416 402 506 422 Attrs 0x8800 }
    CStringField { Bounds 306 426 412 442 Attrs 0x80 h "Window 2 runs:" }
    CNumeric { ID 1447 Bounds 416 424 506 444 Attrs 0x8800 }
    CStringField { Bounds 306 448 412 464 Attrs 0x80 h "Database:" }
    CStringField { ID 1426 Bounds 416 446 596 466 Attrs 0x8800 MaxChars 31 }
}

# The system profile, as the full administrator edits it: the running profile's settings, the
# server's version, the default volume, the closed switch and the writable volumes ("label=n"
# separated by ";", shown only). Closing it writes the profile.
form 'TWft' 122 "System Profile" {
    title "System Profile"
    Bounds 0 0 612 256
    Attrs 0x800
    CStringField { ID 2 Bounds 6 4 606 20 Attrs 0x80 }
    CStringField { Bounds 6 30 112 46 Attrs 0x80 h "Save at hour:" }
    CNumeric { ID 1501 Bounds 116 28 206 48 Attrs 0x8800 }
    CStringField { Bounds 6 52 112 68 Attrs 0x80 h "Mail kept:" }
    CNumeric { ID 1502 Bounds 116 50 206 70 Attrs 0x8800 }
    CStringField { Bounds 6 74 112 90 Attrs 0x80 h "Items kept:" }
    CNumeric { ID 1503 Bounds 116 72 206 92 Attrs 0x8800 }
    CStringField { Bounds 6 96 112 112 Attrs 0x80 h "Unused for days:" }
    CNumeric { ID 1504 Bounds 116 94 206 114 Attrs 0x8800 }
    CStringField { Bounds 6 118 112 134 Attrs 0x80 h "Least free space:" }
    CNumeric { ID 1505 Bounds 116 116 206 136 Attrs 0x8800 }
    CStringField { Bounds 6 140 112 156 Attrs 0x80 h "Time warning:" }
    CNumeric { ID 1506 Bounds 116 138 206 158 Attrs 0x8800 }
    CStringField { Bounds 6 162 112 178 Attrs 0x80 h "Trace options:" }
    CNumeric { ID 1507 Bounds 116 160 206 180 Attrs 0x8800 }
    CStringField { Bounds 6 184 112 200 Attrs 0x80 h "Line traces:" }
    CNumeric { ID 1508 Bounds 116 182 206 202 Attrs 0x8800 }
    CStringField { Bounds 6 206 112 222 Attrs 0x80 h "Priority:" }
    CNumeric { ID 1509 Bounds 116 204 206 224 Attrs 0x8800 }
    CStringField { Bounds 306 30 412 46 Attrs 0x80 h "Connections:" }
    CNumeric { ID 1510 Bounds 416 28 506 48 Attrs 0x8800 }
    CStringField { Bounds 306 140 412 156 Attrs 0x80 h "Registration:" }
    CNumeric { ID 1511 Bounds 416 138 506 158 Attrs 0x8800 }
    CStringField { Bounds 306 52 412 68 Attrs 0x80 h "Version:" }
    CStringField { ID 1541 Bounds 416 52 596 68 Attrs 0x80 }
    CStringField { Bounds 306 74 412 90 Attrs 0x80 h "Default volume:" }
    CNumeric { ID 1542 Bounds 416 72 506 92 Attrs 0x8800 }
    CCheckBox { ID 1543 Bounds 416 96 596 112 Attrs 0x800 h "Closed" }
    CStringField { Bounds 306 162 412 178 Attrs 0x80 h "Volumes:" }
    CStringField { ID 1544 Bounds 416 162 596 250 Attrs 0x80 }
}
