# A dialog holding every kind of field, as the form dialog and its tests use it.
form 'TWft' 1 "Every field" {
    number 1
    divider 0
    title "Every field"
    font 3 "DejaVu Sans"
    Bounds 0 0 420 400
    Attrs 0x800

    CTitledBox { ID 1 Bounds 8 4 412 150 h "Connection" Attrs 0x800 }
    CStringField { ID 2 Bounds 20 24 200 42 Attrs 0x800 h "news.example" MaxChars 63 }
    CFloatRightString { ID 3 Bounds 210 24 300 42 Attrs 0x800 h "right" }
    CNumeric { ID 4 Bounds 20 50 100 68 Attrs 0x800 Value 119 Min 1 Max 65535 Increment 1 }
    CNumeric { ID 5 Bounds 110 50 200 68 Attrs 0x800 Value 3600 Min 0 Max 86400 Multiplier 60
               hSprintfFmt "%ld min" }
    CEnum { ID 6 Bounds 20 76 200 96 Attrs 0x800 hEnums "Modem;Network=3;-;Pipe" Value 3 }
    CDate { ID 7 Bounds 210 50 400 68 Attrs 0x800 Value 3000000000 }
    CPeriod { ID 8 Bounds 210 76 400 94 Attrs 0x800 Value 90061 }
    CGauge { ID 9 Bounds 20 104 200 118 Attrs 0x800 Value 40 }
    CCheckBox { ID 10 Bounds 20 160 200 176 Attrs 0x800 h "Remember password" Value 1 }
    CCheckBox { ID 11 Bounds 20 180 200 196 Attrs 0x10800 h "Direct" Value 1 }
    CCheckBox { ID 12 Bounds 210 180 400 196 Attrs 0x10800 h "Through a gateway" }
    CStringWithIcon { ID 13 Bounds 20 204 200 222 Attrs 0x800 h "With an icon" ResourceID 128 }
    CIconField { ID 14 Bounds 210 204 242 236 ResourceID 128 }
    CSmallIconField { ID 15 Bounds 250 204 266 220 ResourceID 9120 }
    CPictField { ID 16 Bounds 280 204 330 240 Attrs 0x800
                 hMacPicture $"000c 0000 0000 0010 0010 00ff" }
    CResField { ID 17 Bounds 340 204 372 236 ResourceID 1 }
    CLineField { ID 18 Bounds 20 244 400 245 }
    CRectField { ID 19 Bounds 20 250 400 251 }
    CRoundRectField { ID 20 Bounds 20 256 120 276 }
    COvalField { ID 21 Bounds 130 256 230 276 }
    CBoxArray { ID 22 Bounds 20 284 200 344 ChildType 17 Attrs 0x800 vOffset 20 hEnums "A;B"
        CStringField { h "first row" }
        CStringField { h "second row" } }
    CFixedList { ID 23 Bounds 210 284 400 344 ChildType 20 Attrs 0x800
        CLongField { Value 1 } }
    CGroup { ID 24 Bounds 20 350 200 372 Attrs 0x800
        CVariableDataField { ID 1 h "bytes" } COwnerDraw { ID 2 } CField { ID 3 } CBox { ID 4 } CBlobField { ID 5 } }
    CLongField { ID 25 Bounds 210 350 300 368 Attrs 0x800 Value -7 }
    CButton { ID 26 Bounds 250 372 330 396 Attrs 0x800 h "Cancel" Cmd 101 }
    CButton { ID 27 Bounds 336 372 412 396 Attrs 0x8800 h "OK" Cmd 100 }
}
