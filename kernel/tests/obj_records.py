#!/usr/bin/python3
"""Independent reader and writer of the store's fixed records.

  obj_records.py dump KIND FILE   prints name=value for every known field
  obj_records.py make KIND FILE   writes a record of sample values and prints them
"""
import struct
import sys

LAYOUTS = {
    "DirHeader": (966, [
        ("version", 0, "<h"), ("firstItem", 2, "<I"), ("formatVersion", 6, "<I"),
        ("objType", 10, "<H"), ("count1", 12, "<H"), ("count2", 14, "<H"), ("count3", 16, "<H"),
        ("aclCount", 20, "<H"), ("defaultFormId", 538, "<h"), ("autoAddress", 542, "<I"),
        ("flags559", 559, "<B")]),
    "DocHeader": (668, [
        ("version", 0, "<H"), ("formatVersion", 2, "<I"), ("itemIndex", 210, "<I"),
        ("count4", 214, "<H"), ("count5", 216, "<H"), ("count14", 218, "<H"), ("length6", 220, "<I"),
        ("count7", 224, "<H"), ("count21", 226, "<H"), ("formId", 228, "<H"), ("length20", 230, "<I"),
        ("siteOrMagic", 244, "<I"), ("itemIndex2", 248, "<I"), ("siteId", 252, "<I"),
        ("attachmentKB", 256, "<H"), ("count28", 258, "<H"), ("length32", 260, "<H"),
        ("count34", 264, "<H"), ("length35", 268, "<I")]),
    "FileObjHeader": (1024, [
        ("version", 0, "<H"), ("magic", 2, "<I"), ("fileState", 6, "<H"), ("info.fileType", 90, "<I"),
        ("info.creator", 94, "<I"), ("info.dataLength", 132, "<I"), ("info.rsrcLength", 136, "<I")]),
    "ItemRec": (184, [
        ("kind", 0, "<B"), ("value6", 6, "<I"), ("flags", 14, "<H"), ("value16", 16, "<I"),
        ("value20", 20, "<H"), ("size", 22, "<h"), ("objVolume", 98, "<h"), ("objFile", 100, "<I"),
        ("id", 136, "<I"), ("unreadBit", 140, "<H")]),
    "AttachmentRec": (474, [
        ("objType", 0, "<H"), ("flags", 15, "<B"), ("sizeKB", 22, "<h"), ("volume", 98, "<h"),
        ("fileNumber", 100, "<I"), ("fileState", 185, "<B")]),
    "UserProfile": (940, [
        ("hasTable", 644, "<I"), ("old854", 854, "<I"), ("value874", 874, "<I"), ("flags", 892, "<B"),
        ("blockCount", 938, "<H")]),
}


def sample(index, fmt):
    """A value that fills the field's width and differs per field."""
    size = struct.calcsize(fmt)
    value = 0
    for i in range(size):
        value |= ((0x11 * (index + 1) + 0x21 * i) & 0x7F) << (8 * i)
    if fmt[-1] in "hi" and index % 2:
        value = -value
    return value


def main():
    mode, kind, path = sys.argv[1:4]
    size, fields = LAYOUTS[kind]
    if mode == "dump":
        data = open(path, "rb").read()
        if len(data) != size:
            sys.exit("%s: %d bytes, not %d" % (kind, len(data), size))
        for name, offset, fmt in fields:
            print("%s=%d" % (name, struct.unpack_from(fmt, data, offset)[0]))
    elif mode == "make":
        data = bytearray(size)
        for index, (name, offset, fmt) in enumerate(fields):
            value = sample(index, fmt)
            struct.pack_into(fmt, data, offset, value)
            print("%s=%d" % (name, value))
        open(path, "wb").write(bytes(data))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
