"""Reads and writes the conference SysID table file "SysIDTab" from its layout:
a little-endian 16-bit count n, then n entries of 14 bytes (volume int16,
conference id uint32, highest SysID uint32, 4 bytes kept).

  sysidtab.py read FILE           prints one line "volume id highest" per used entry
  sysidtab.py write FILE V,I,H... writes the entries given (V 0: a free entry)
"""
import struct
import sys

ENTRY = struct.Struct('<hII4s')


def read(path):
    data = open(path, 'rb').read()
    (n,) = struct.unpack_from('<H', data, 0)
    assert len(data) == 2 + n * ENTRY.size, 'length %d for %d entries' % (len(data), n)
    for i in range(n):
        volume, conf, highest, extra = ENTRY.unpack_from(data, 2 + i * ENTRY.size)
        if volume:
            print(volume, conf, highest, extra.hex())


def write(path, entries):
    out = struct.pack('<H', len(entries))
    for e in entries:
        v, i, h = (int(x) for x in e.split(','))
        out += ENTRY.pack(v, i, h, b'\0\0\0\0')
    open(path, 'wb').write(out)


if __name__ == '__main__':
    if sys.argv[1] == 'read':
        read(sys.argv[2])
    else:
        write(sys.argv[2], sys.argv[3:])
