"""Lists a Macintosh resource file through the fontTools resource reader:
one line per resource, "TYPE(hex) id attributes name(hex) data(hex)", in
the file's type and reference order; "error <text>" when it cannot be read."""
import sys

from fontTools.misc.macRes import ResourceReader


def main(path):
    try:
        reader = ResourceReader(path)
    except Exception as e:  # the reader's own complaint
        print("error", type(e).__name__, e)
        return
    print("types", len(reader.types))
    for tag in reader.types:
        code = tag.encode("mac_roman").hex() if isinstance(tag, str) else bytes(tag).hex()
        for res in reader[tag]:
            name = (res.name or "").encode("mac_roman").hex() or "-"
            print(code, res.id, res.attr, name, res.data.hex() or "-")


if __name__ == "__main__":
    main(sys.argv[1])
