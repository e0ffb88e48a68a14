#!/usr/bin/python3
"""Reads a client preferences file on its own and prints what it holds as JSON.

  read_prefs.py FILE

The file is a resource file in the Macintosh layout (big-endian): a header of
four 32-bit words (data offset, map offset, data length, map length); the map
holds the type list (count - 1, then per type its code, count - 1 and the
offset of its references from the type list) and 12-byte references (id,
name offset, attributes, 24-bit data offset); each resource's data is a
32-bit length and the bytes.

Printed: 'TWps' 1 as a number, 'TWfl' 1 as x (high word) and y (low word),
and each 'TWtb' as its property 29 (position), property 31 (style) and the
element type and command (property 14) of each element in its root's list.
A toolbar stream is a run of records: a length byte (0: a 32-bit length
follows), an id byte (0: a 32-bit id follows), a type byte and the data;
numbers are big-endian; 251 opens a list, 252 closes it, 250 starts an
element with its type code, 255 ends the stream.
"""
import json
import struct
import sys


def resources(blob):
    data_off, map_off, _, _ = struct.unpack_from('>IIII', blob, 0)
    type_list = map_off + struct.unpack_from('>H', blob, map_off + 24)[0]
    name_list = map_off + struct.unpack_from('>H', blob, map_off + 26)[0]
    count = struct.unpack_from('>h', blob, type_list)[0] + 1
    out = {}
    for t in range(count):
        code, n, ref = struct.unpack_from('>4sHH', blob, type_list + 2 + 8 * t)
        for r in range(n + 1):
            rid, name_off, attr_off = struct.unpack_from('>hHI', blob, type_list + ref + 12 * r)
            at = data_off + (attr_off & 0xFFFFFF)
            length = struct.unpack_from('>I', blob, at)[0]
            name = None
            if name_off != 0xFFFF:
                k = name_list + name_off
                name = blob[k + 1:k + 1 + blob[k]].decode('mac_roman')
            out[(code.decode('mac_roman'), rid)] = (name, blob[at + 4:at + 4 + length])
    return out


def records(stream):
    at = 0
    while at < len(stream):
        length = stream[at]
        at += 1
        if length == 0:
            length = struct.unpack_from('>I', stream, at)[0]
            at += 4
        start = at
        ident = stream[at]
        at += 1
        if ident == 0:
            ident = struct.unpack_from('>I', stream, at)[0]
            at += 4
        kind = stream[at]
        at += 1
        data = stream[at:start + length]
        at = start + length
        yield ident, kind, data
        if ident == 255:
            return


def number(kind, data):
    if kind in (1,):
        return struct.unpack('>b', data)[0]
    if kind in (2, 4, 5):
        return struct.unpack('>h', data)[0]
    if kind in (3, 6, 11):
        return struct.unpack('>i', data)[0]
    raise ValueError('record type %d is not a number' % kind)


def toolbar(stream):
    out = {'position': None, 'style': None, 'elements': []}
    depth = 0
    for ident, kind, data in records(stream):
        if ident == 251:
            depth += 1
        elif ident == 252:
            depth -= 1
        elif depth == 0 and ident in (29, 31) and out['position' if ident == 29 else 'style'] is None:
            out['position' if ident == 29 else 'style'] = number(kind, data)
        elif depth == 1 and ident == 250:
            out['elements'].append([number(kind, data), 0])
        elif depth == 1 and ident == 14 and out['elements']:
            out['elements'][-1][1] = number(kind, data)
    return out


def main():
    with open(sys.argv[1], 'rb') as f:
        blob = f.read()
    found = resources(blob)
    result = {'toolbars': {}}
    for (code, rid), (name, data) in sorted(found.items()):
        if code == 'TWps' and rid == 1:
            result['flags'] = struct.unpack('>I', data)[0]
        elif code == 'TWfl' and rid == 1:
            word = struct.unpack('>I', data)[0]
            result['floating'] = [word >> 16, word & 0xFFFF]
        elif code == 'TWtb':
            result['toolbars'][str(rid)] = toolbar(data)
    print(json.dumps(result, sort_keys=True))


if __name__ == '__main__':
    main()
