"""Reads a user's unread table from its layout: a 252-byte head (entry count
uint16, index of the entry found last uint16), then 256-byte entries (volume
int16, conference id uint32, highest SysID seen uint32, 56 little-endian 32-bit
words of unread bits, bit k of word w being slot 32w + k, 22 zero bytes).

  unread.py FILE   prints "volume id highest slot,slot,..." per entry
"""
import struct
import sys

data = open(sys.argv[1], 'rb').read()
count, _cached = struct.unpack_from('<HH', data, 0)
assert len(data) == 252 + 256 * count, 'size %d for %d entries' % (len(data), count)
for i in range(count):
    at = 252 + 256 * i
    volume, conf, highest = struct.unpack_from('<hII', data, at)
    words = struct.unpack_from('<56I', data, at + 10)
    assert data[at + 234:at + 256] == bytes(22), 'entry %d tail not zero' % i
    slots = [32 * w + k for w in range(56) for k in range(32) if words[w] >> k & 1]
    print(volume, conf, highest, ','.join(map(str, slots)) or '-')
