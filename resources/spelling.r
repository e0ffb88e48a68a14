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
    caption "Spelling" at 0 0 290 118 style 0x80C80000 font 8 "Sans"
    control 0xFFFF "STATIC" "Not in the lexicon:" 6 6 66 10 0
    control 11 "STATIC" "" 74 6 144 20 0
    control 0xFFFF "STATIC" "Change &to:" 6 32 66 10 0
    control 3 "EDIT" "" 74 30 144 12 0x00800080
    control 0xFFFF "STATIC" "&Suggestions:" 6 48 66 10 0
    control 4 "LISTBOX" "" 74 48 144 64 0x00A00041
    control 20 "BUTTON" "&Change" 226 6 58 14 1
    control 21 "BUTTON" "Change A&ll" 226 24 58 14 0
    control 22 "BUTTON" "&Ignore" 226 42 58 14 0
    control 23 "BUTTON" "I&gnore All" 226 60 58 14 0
    control 24 "BUTTON" "&Add" 226 78 58 14 0
    control 2 "BUTTON" "Cancel" 226 98 58 14 0
}
