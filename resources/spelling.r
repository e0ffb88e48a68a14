# The spelling dialog of the styled editor and its texts.

# Texts of the spelling check.
strings 271 {
    1 "The spelling check found no unknown words."
    2 "The word cannot be added to your lexicon (error %d)."
    3 "Spelling"
}

# The unknown word in its context, the change-to field and the ranked suggestions; the
# buttons: Change 20, Change All 21, Ignore 22, Ignore All 23, Add 24, Cancel 2.
dialog 2710 {
    caption "Spelling" at 0 0 300 118 style 0x80C80000 font 8 "Sans"
    control 0xFFFF "STATIC" "Unknown word:" 6 6 82 10 0
    control 11 "STATIC" "" 90 6 136 20 0
    control 0xFFFF "STATIC" "Change &to:" 6 32 82 10 0
    control 3 "EDIT" "" 90 30 136 12 0x00800080
    control 0xFFFF "STATIC" "&Suggestions:" 6 48 82 10 0
    control 4 "LISTBOX" "" 90 48 136 64 0x00A00041
    control 20 "BUTTON" "&Change" 234 6 60 14 1
    control 21 "BUTTON" "Change A&ll" 234 24 60 14 0
    control 22 "BUTTON" "&Ignore" 234 42 60 14 0
    control 23 "BUTTON" "I&gnore All" 234 60 60 14 0
    control 24 "BUTTON" "&Add" 234 78 60 14 0
    control 2 "BUTTON" "Cancel" 234 98 60 14 0
}
