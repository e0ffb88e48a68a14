#!/usr/bin/python3
"""Independent reader and writer of the server's store files, for the tests.

  fidstore.py write <po-folder> <drive> <case>   writes MASTER.FID and VOLUME.FID
  fidstore.py dump <po-folder>                   prints the FID files, one line each
  fidstore.py syswrite <po-folder>               writes ConfMap, VTMap and Stats.Dir/Stats
  fidstore.py sysdump <po-folder>                prints them, checking the profile's checksum

Written from the file layouts alone: little-endian, 32-byte headers, 256-byte
volume records, 64-byte node records.
"""
import binascii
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
    # The post-office folder below a folder record without a name.
    'pounderbad': lambda: vhd2(3, 0xD003) + rec(0xD002, 0, '') + rec(0xD003, 0xD002, 'PPO', 0x20),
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


SCRAMBLE_KEY = 0x54574346


def scramble(data, key=SCRAMBLE_KEY):
    out = bytearray(data)
    state = key
    for i in range(len(out)):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] ^= (state >> 16) & 0xFF
    return bytes(out)


def checksum(record):
    body = bytearray(record)
    body[1072:1074] = b'\0\0'
    crc = binascii.crc_hqx(bytes(body), 0)
    return ((crc & 0xFF) << 8) | (crc >> 8)  # stored with its two bytes exchanged


def syswrite(folder):
    prof = bytearray(1194)
    struct.pack_into('<fI', prof, 0, 3.5, 1209600)
    struct.pack_into('<H', prof, 350, 1)         # running flag: the last run did not stop
    struct.pack_into('<I', prof, 998, 250000)
    struct.pack_into('<H', prof, 1050, 10)
    struct.pack_into('<H', prof, 1096, 4)
    prof[1101] = 0x60
    struct.pack_into('<H', prof, 1072, checksum(prof))
    with open(os.path.join(folder, 'ConfMap'), 'wb') as f:
        f.write(scramble(bytes(prof)))
    entries = [(b'System', 0x8001 - 0x10000, 0x64), (b'Archive', -32768, 0x04), (b'Old', -32768, 0x01)]
    vt = struct.pack('<h', len(entries))
    for label, vid, flags in entries:
        vt += struct.pack('<B31shB5s', len(label), label, vid, flags, b'\1\2\3\4\5')
    with open(os.path.join(folder, 'VTMap'), 'wb') as f:
        f.write(vt)
    os.makedirs(os.path.join(folder, 'Stats.Dir'), exist_ok=True)
    stats = bytearray(268)
    struct.pack_into('<IH', stats, 0, 3000000000, 7)
    struct.pack_into('<H', stats, 234, 41)
    with open(os.path.join(folder, 'Stats.Dir', 'Stats'), 'wb') as f:
        f.write(stats)


def sysdump(folder):
    lines = []
    with open(os.path.join(folder, 'ConfMap'), 'rb') as f:
        raw = f.read()
    assert len(raw) == 1194, 'profile length'
    prof = scramble(raw)
    stored, = struct.unpack_from('<H', prof, 1072)
    assert stored == checksum(prof), 'profile checksum'
    version, = struct.unpack_from('<f', prof, 0)
    lines.append('confmap %.1f %d %d %d %d %d %d %d %d' % (
        version, struct.unpack_from('<I', prof, 4)[0], struct.unpack_from('<I', prof, 998)[0],
        struct.unpack_from('<H', prof, 1096)[0], prof[1101], struct.unpack_from('<H', prof, 992)[0],
        struct.unpack_from('<H', prof, 350)[0], struct.unpack_from('<I', prof, 1068)[0], prof[331]))
    with open(os.path.join(folder, 'VTMap'), 'rb') as f:
        vt = f.read()
    count, = struct.unpack_from('<h', vt, 0)
    assert len(vt) == 2 + 40 * count, 'volume table length'
    lines.append('vtmap %d' % count)
    for i in range(count):
        n, label, vid, flags, reserved = struct.unpack_from('<B31shB5s', vt, 2 + 40 * i)
        lines.append('vol %d %d %s %s' % (vid, flags, reserved.hex(), label[:n].decode('cp1252')))
    with open(os.path.join(folder, 'Stats.Dir', 'Stats'), 'rb') as f:
        stats = f.read()
    assert len(stats) == 268, 'statistics length'
    t, one = struct.unpack_from('<IH', stats, 0)
    lines.append('stats %d %d %d' % (t, one, struct.unpack_from('<H', stats, 234)[0]))
    print('\n'.join(lines))


if __name__ == '__main__':
    if sys.argv[1] == 'write':
        write(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    elif sys.argv[1] == 'dump':
        dump(sys.argv[2])
    elif sys.argv[1] == 'syswrite':
        syswrite(sys.argv[2])
    elif sys.argv[1] == 'sysdump':
        sysdump(sys.argv[2])
