#!/usr/bin/python3
"""Independent reader and writer of the server's store files, for the tests.

  fidstore.py write <po-folder> <drive> <case>   writes MASTER.FID and VOLUME.FID
  fidstore.py dump <po-folder>                   prints the FID files, one line each

Written from the file layouts alone: little-endian, 32-byte headers, 256-byte
volume records, 64-byte node records.
"""
import os
import struct
import sys

ROOT = 0xD000
REF = 0x4D3C2B1A


def master(drive, version=1, records=None):
    head = struct.pack('<4sIHHHHH14x', b'MHdr', 0, 1, version, 32, 256, 0x8001)
    if records is None:
        records = [(0x8001, drive, REF, 0x1234, b'', b'')]
    body = b''
    for vid, drv, ref, serial, label, mapping in records:
        body += struct.pack('<4sHHIII32s172s32x', b'MVol', vid, drv, ref, serial, 0, label, mapping)
    return head + body


def vhd2(count, last, flags=1, vid=0x8001, ref=REF):
    return struct.pack('<4sIHHHHIIII', b'VHd2', 0, 32, 64, vid, flags, ref, last, 0, count)


def vhdr(count, last, vid=0x8001, ref=REF):
    # The older header: u32 at 4, record size at 10, id at 12, reference at 16,
    # last number at 20, u16 count at 24.
    return struct.pack('<4sIHHHHIIH6x', b'VHdr', 0, 0, 64, vid, 0, ref, last, count)


def rec(number, parent, name, flags=0):
    return struct.pack('<4sIII32sI12x', b'VDir', number, parent, 0, name.encode('cp1252'), flags)


def po(number=0xD001):
    return rec(number, 0, 'PPO', 0x20)


CASES = {
    # An older header, a deleted record and a tree three deep.
    'golden': lambda: vhdr(5, 0xD006) + po() + rec(0xD002, 0xD001, 'Server') + rec(0xD003, 0xD001, 'U')
    + rec(0xD004, 0xD003, 'C') + rec(0xD005, 0xD001, 'gone', 1) + rec(0xD006, 0xD004, 'Data.txt'),
    'dangling': lambda: vhd2(3, 0xD003) + po() + rec(0xD002, 0xD001, 'A') + rec(0xD003, 0xD0FF, 'orphan'),
    'cycle': lambda: vhd2(4, 0xD004) + po() + rec(0xD002, 0xD003, 'A') + rec(0xD003, 0xD004, 'B')
    + rec(0xD004, 0xD002, 'C'),
    'selfparent': lambda: vhd2(2, 0xD002) + po() + rec(0xD002, 0xD002, 'A'),
    'truncated': lambda: vhd2(2, 0xD002) + po() + rec(0xD002, 0xD001, 'A')[:40],
    'badmagic': lambda: vhd2(2, 0xD002) + po() + b'XDir' + rec(0xD002, 0xD001, 'A')[4:],
    'dupnumber': lambda: vhd2(3, 0xD002) + po() + rec(0xD002, 0xD001, 'A') + rec(0xD002, 0xD001, 'B'),
    'count': lambda: vhd2(7, 0xD002) + po() + rec(0xD002, 0xD001, 'A'),
    'emptyname': lambda: vhd2(3, 0xD003) + po() + rec(0xD002, 0xD001, '') + rec(0xD003, 0xD002, 'under'),
    'lastnumber': lambda: vhd2(2, 0xD001) + po() + rec(0xD0F0, 0xD001, 'A'),
    'noponode': lambda: vhd2(1, 0xD002) + rec(0xD002, 0, 'Other'),
    'badref': lambda: vhd2(1, 0xD001, ref=REF + 1) + po(),
    'recsize': lambda: vhd2(1, 0xD001)[:10] + struct.pack('<H', 80) + vhd2(1, 0xD001)[12:] + po(),
}


def write(folder, drive, case):
    os.makedirs(folder, exist_ok=True)
    m = master(drive, version=2 if case == 'version2' else 1)
    with open(os.path.join(folder, 'MASTER.FID'), 'wb') as f:
        f.write(m)
    body = CASES.get(case, CASES['golden'])()
    with open(os.path.join(folder, 'VOLUME.FID'), 'wb') as f:
        f.write(body)


def dump(folder):
    """One line per header and record: "master", "mvol", "volume", "rec"; a name comes last."""
    lines = []
    with open(os.path.join(folder, 'MASTER.FID'), 'rb') as f:
        data = f.read()
    magic, zero, one, version, hsize, rsize, last = struct.unpack_from('<4sIHHHHH', data, 0)
    assert magic == b'MHdr' and zero == 0 and hsize == 32 and rsize == 256, 'master header'
    assert (len(data) - 32) % 256 == 0, 'master length'
    assert data[18:32] == bytes(14), 'master header tail'
    lines.append('master %d %d %d' % (version, last, (len(data) - 32) // 256))
    for off in range(32, len(data), 256):
        m, vid, drv, ref, serial, flags, label, mapping = struct.unpack_from('<4sHHIII32s172s', data, off)
        assert m == b'MVol' and data[off + 224:off + 256] == bytes(32), 'volume record'
        lines.append('mvol %d %d %d %d %d %s|%s' % (vid, drv, ref, serial, flags,
                     label.split(b'\0')[0].decode('cp1252'), mapping.split(b'\0')[0].decode('cp1252')))
    with open(os.path.join(folder, 'VOLUME.FID'), 'rb') as f:
        data = f.read()
    magic, zero, hsize, rsize, vid, flags, ref, lastnum, z, count = struct.unpack_from('<4sIHHHHIIII', data, 0)
    assert magic == b'VHd2' and zero == 0 and hsize == 32 and rsize == 64 and z == 0, 'volume header'
    assert (len(data) - 32) % 64 == 0, 'volume length'
    recs = []
    for off in range(32, len(data), 64):
        m, number, parent, zero, name, rflags = struct.unpack_from('<4sIII32sI', data, off)
        assert m == b'VDir' and zero == 0 and data[off + 52:off + 64] == bytes(12), 'node record'
        recs.append('rec %d %d %d %s' % (number, parent, rflags, name.split(b'\0')[0].decode('cp1252')))
    live = sum(1 for r in recs if not int(r.split()[3]) & 1)
    lines.append('volume %d %d %d %d %d %d %d' % (vid, flags, ref, lastnum, count, len(recs), live))
    lines.extend(recs)
    print('\n'.join(lines))


if __name__ == '__main__':
    if sys.argv[1] == 'write':
        write(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    elif sys.argv[1] == 'dump':
        dump(sys.argv[2])
