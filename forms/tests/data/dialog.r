# A dialog with one field of every kind the keyboard fills, for the form window tests.
form 'TWft' 7 "Connection" {
    title "Connection"
    font 3 "DejaVu Sans"
    Bounds 0 0 360 240
    Attrs 0x800
    CStringField { ID 1 Bounds 10 10 200 28 Attrs 0x800 h "news.example" MaxChars 40 }
    CNumeric { ID 2 Bounds 10 40 80 58 Attrs 0x800 Value 119 Min 1 Max 65535 Increment 1 }
    CNumeric { ID 3 Bounds 120 40 190 58 Attrs 0x800 Value 3600 Min 0 Max 86400 Multiplier 60 Increment 60 }
    CEnum { ID 4 Bounds 10 70 200 90 Attrs 0x800 hEnums "Modem;Network=3;-;Pipe" Value 3 }
    CDate { ID 5 Bounds 10 100 250 118 Attrs 0x800 Value 3000000000 }
    CPeriod { ID 6 Bounds 10 128 200 146 Attrs 0x800 Value 90061 }
    CCheckBox { ID 7 Bounds 10 156 200 172 Attrs 0x800 h "Remember password" }
    CCheckBox { ID 8 Bounds 10 176 120 192 Attrs 0x10800 h "Direct" Value 1 }
    CCheckBox { ID 9 Bounds 130 176 260 192 Attrs 0x10800 h "Gateway" }
    CButton { ID 10 Bounds 190 205 270 229 Attrs 0x800 h "Cancel" Cmd 101 }
    CButton { ID 11 Bounds 276 205 350 229 Attrs 0x8800 h "OK" Cmd 100 }
}

# A form to edit in form-editing mode: a text to move, an icon and a button to give icons, two pictures.
form 'TWft' 8 "Editing" {
    title "Editing"
    font 3 "DejaVu Sans"
    Bounds 0 0 360 240
    Attrs 0x800
    CStringField { ID 1 Bounds 10 10 200 28 Attrs 0x800 h "moved" MaxChars 40 }
    CIconField { ID 2 Bounds 10 40 42 72 Attrs 0x800 ResourceID 11009 }
    CButton { ID 3 Bounds 60 40 140 70 Attrs 0x800 h "Go" Cmd 101 ResourceID 11016 }
    CPictField { ID 4 Bounds 160 40 210 90 Attrs 0x800 hMacPicture $"000c 0000 0000 0010 0010 00ff" }
    CPictField { ID 5 Bounds 230 40 280 90 Attrs 0x800 ResourceID 1 }
}

# A form that answers the mouse and the keys: a protected text, an open one, a button that posts
# command 300, a choice.
form 'TWft' 9 "Responding" {
    title "Responding"
    font 3 "DejaVu Sans"
    Bounds 0 0 360 240
    Attrs 0x800
    CStringField { ID 1 Bounds 10 10 200 28 Attrs 0x200800 h "secret-text" MaxChars 40 }
    CStringField { ID 2 Bounds 10 40 200 58 Attrs 0x800 h "open-text" MaxChars 40 }
    CButton { ID 3 Bounds 10 80 110 104 Attrs 0x800 h "Press" Cmd 300 }
    CEnum { ID 4 Bounds 10 130 200 150 Attrs 0x800 hEnums "Modem;Network=3;-;Pipe" Value 3 }
}

# A form too short for its choice's list: the list drops down over the screen, whole.
form 'TWft' 10 "Short" {
    title "Short"
    font 3 "DejaVu Sans"
    Bounds 0 0 240 60
    Attrs 0x800
    CStringField { ID 1 Bounds 10 6 200 24 Attrs 0x800 h "short" MaxChars 40 }
    CEnum { ID 2 Bounds 10 32 200 52 Attrs 0x800 hEnums "Ant;Bee;Cat;Dog;Eel;Fox;Gnu;Hen" Value 0 }
}

# A name list above a text field: rows added to the list push the text down.
form 'TWft' 11 "Growing" {
    title "Growing"
    font 3 "DejaVu Sans"
    Bounds 0 0 240 120
    Attrs 0x800
    CBoxArray { ID 9 Bounds 10 10 200 30 ChildType 17 Attrs 0x8800 vOffset 20 }
    CStringField { ID 2 Bounds 10 34 200 52 Attrs 0x800 h "below" MaxChars 40 }
}
