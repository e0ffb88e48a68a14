#!/usr/bin/python3
"""Writes linebreaks.r: the Shift-JIS line-break tables of the client.

"ShiftJISLead" holds the characters after which a line may not end (opening
brackets and quotes), "ShiftJISTrail" those before which a line may not begin
(closing brackets, punctuation, small kana, iteration and length marks). Each
is a 16-bit count and the 16-bit codes (lead byte * 256 + trail byte), in the
little-endian order the tables are read in, sorted. The codes come from
Python's cp932 codec.

    /usr/bin/python3 gen_linebreaks.py > linebreaks.r
"""

NO_END = "‘“（〔［｛〈《「『【"
NO_BEGIN = ("、。，．・：；？！゛゜ヽヾゝゞ々ー’”）〕］｝〉》」』】"
            "ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ")


def table(chars):
    codes = sorted({int.from_bytes(c.encode("cp932"), "big") for c in chars})
    for c in codes:
        assert c > 0xFF, hex(c)
    data = len(codes).to_bytes(2, "little") + b"".join(c.to_bytes(2, "little") for c in codes)
    return " ".join(f"{b:02X}" for b in data)


print("# The Shift-JIS line-break tables, written by gen_linebreaks.py: do not edit.")
print('resource 10 1 "ShiftJISLead" { bytes $"%s" }' % table(NO_END))
print('resource 10 2 "ShiftJISTrail" { bytes $"%s" }' % table(NO_BEGIN))
