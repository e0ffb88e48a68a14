#!/usr/bin/python3
"""Reads the records a fake client kept of a database result stream and prints one
line per record. The file holds, for each record, a big-endian u32 size then the
record: u16 kind (8), u32 object id, u16 part id, u16 index, u16 0, u16 length with the
end flag in bit 15, then the data. Kind 0xFFFF with an object id marks the end of data.

Usage: reply8.py FILE PACKET_LIMIT
Lines: "part <id> <index> <end> <hex>" for a part sent at once, "pack <first id>
<index> <end> <hex of the parts' data>" for a packed record (part id 20: entries of a
big-endian part id and length, then the data), "end <object id>".
Exits 1 when a record is malformed or larger than the packet limit allows for packing."""
import struct
import sys

data = open(sys.argv[1], 'rb').read()
limit = int(sys.argv[2])
at = 0
while at < len(data):
    (size,) = struct.unpack_from('>I', data, at)
    at += 4
    rec = data[at:at + size]
    at += size
    if len(rec) != size:
        sys.exit('short record')
    (kind,) = struct.unpack_from('>H', rec, 0)
    if kind == 0xFFFF:
        print('end %d' % struct.unpack_from('>I', rec, 2))
        continue
    if kind != 8 or size < 14:
        sys.exit('bad record kind %d size %d' % (kind, size))
    obj, part, index, zero, lw = struct.unpack_from('>IHHHH', rec, 2)
    length, end = lw & 0x7FFF, lw >> 15
    body = rec[14:]
    if zero != 0 or length != len(body):
        sys.exit('bad record header: zero %d length %d of %d' % (zero, length, len(body)))
    if part == 20:
        if length > 540 or length + 14 > max(limit, 14 + 8 + 4):
            sys.exit('packed record of %d bytes past the limit %d' % (length, limit))
        if length == 0:
            print('pack - - %d ' % end)
            continue
        ids, parts, at_part = [], b'', 0
        while at_part < length:
            if length - at_part < 4:
                sys.exit('packed entry cut short')
            pid, plen = struct.unpack_from('>HH', body, at_part)
            if length - at_part - 4 < plen:
                sys.exit('packed part %d of %d bytes runs past the record' % (pid, plen))
            ids.append(pid)
            parts += body[at_part + 4:at_part + 4 + plen]
            at_part += 4 + plen
        print('pack %d %d %d %s' % (ids[0], index, end, parts.hex()))
    else:
        print('part %d %d %d %s' % (part, index, end, body.hex()))
