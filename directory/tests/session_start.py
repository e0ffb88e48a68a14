#!/usr/bin/python3
"""Reads a session start record as the client receives it and checks it.

  session_start.py <file> <unix time> <expected fields as name=value ...>

Written from the record's layout: u16 0, u16 2, u16 4 (full administrator),
u32 6 (previous login), u32 10, u32 14 (seconds allowed), u16 20 (13), u16 22
(3500), u16 24 (flags, byte 25 bits 3-7 the connection kind), i16 26 (zone in
quarter hours), u32 28 (rights), u32 42 (server id), Pascal string at 46. On
the wire the fields of reply kind 4 travel big-endian (w0 w2 w4 l6 l10 l14 w18
w20 w22 w32 l34 l38 l42); the others keep the host's little-endian order. The
zone is checked against this process's own time zone (TZ) at the given time.
"""
import struct
import sys
import time

data = open(sys.argv[1], 'rb').read()
assert len(data) == 70, len(data)
unix = int(sys.argv[2])
want = dict(a.split('=', 1) for a in sys.argv[3:])
got = {
    'admin': struct.unpack_from('>H', data, 4)[0],
    'previous': struct.unpack_from('>I', data, 6)[0],
    'after': struct.unpack_from('>I', data, 10)[0],
    'allowed': struct.unpack_from('>I', data, 14)[0],
    'ui': struct.unpack_from('>H', data, 20)[0],
    'version': struct.unpack_from('>H', data, 22)[0],
    'flags': struct.unpack_from('<H', data, 24)[0],
    'kind': data[25] >> 3,
    'zone': struct.unpack_from('<h', data, 26)[0],
    'rights': struct.unpack_from('<I', data, 28)[0],
    'server': struct.unpack_from('>I', data, 42)[0],
    'site': data[47:47 + data[46]].decode('mac_roman'),
}
assert struct.unpack_from('>HH', data, 0) == (0, 0)
time.tzset()
offset = time.localtime(unix).tm_gmtoff
want['zone'] = str(int(offset / 900))
for k, v in want.items():
    assert str(got[k]) == v, '%s: got %r, want %r' % (k, got[k], v)
print('ok', got['zone'])
