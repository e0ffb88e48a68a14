#!/usr/bin/python3
"""Independent reader of a container file ("ENInfo") and of a folder's disk use.

  container_check.py container FILE   prints the container: its counts, access list, slots in
                                      use and one line per item
  container_check.py du FOLDER        prints "bytes files" of the regular files under FOLDER

A container: the 966-byte header (little-endian: version i16 at 0, first item u32 at 2,
object type u16 at 10, messages u16 at 12, containers u16 at 14, deleted messages u16 at
18, access-list count u16 at 20, slot bitmap of 56 u32 words at 22, item lifetime u32 at
246, maximum items u16 at 250), 16-byte access-list entries
(user id u32, rights u32, 4 bytes, flags u8, group u8, 2 bytes), then 184-byte item records
(type u16 at 0, date u32 at 6, expiry u32 at 10, flags u16 at 14, size i16 at 22, name
Pascal at 24, text Pascal at 56, volume i16 at 98, file u32 at 100, object name Pascal at
104, slot u16 at 140).
"""
import os
import struct
import sys


def pascal(data, offset, limit):
    n = min(data[offset], limit)
    return data[offset + 1:offset + 1 + n].decode('cp1252')


def container(path):
    data = open(path, 'rb').read()
    version, first = struct.unpack_from('<hI', data, 0)
    obj_type, documents, containers = struct.unpack_from('<HHH', data, 10)
    deleted, acl_count = struct.unpack_from('<HH', data, 18)
    bitmap = list(struct.unpack_from('<56I', data, 22))
    lifetime, max_items = struct.unpack_from('<IH', data, 246)
    acl = []
    for i in range(acl_count):
        user, rights, _, flags, group = struct.unpack_from('<II4sBB', data, 966 + 16 * i)
        acl.append([user, rights, flags, group])
    items = []
    for i in range(documents + containers):
        at = first + 184 * i
        rec = data[at:at + 184]
        if len(rec) < 184:
            sys.exit('item %d runs past the end of the file' % i)
        kind, date, expiry, flags, size = struct.unpack_from('<HxxxxIIHxxxxxxh', rec, 0)
        volume, number = struct.unpack_from('<hI', rec, 98)
        slot, = struct.unpack_from('<H', rec, 140)
        items.append({'type': kind, 'date': date, 'expiry': expiry, 'flags': flags, 'size': size,
                      'name': pascal(rec, 24, 31), 'text': pascal(rec, 56, 41), 'volume': volume,
                      'file': number, 'object': pascal(rec, 104, 31), 'slot': slot, 'origin': rec[158]})
    return {'length': len(data), 'version': version, 'firstItem': first, 'type': obj_type,
            'containers': containers, 'documents': documents, 'deleted': deleted,
            'lifetime': lifetime, 'maxItems': max_items,
            'bitmap': bitmap, 'acl': acl, 'items': items,
            'exact': len(data) == first + 184 * (containers + documents) and first == 966 + 16 * acl_count}


def disk_use(folder):
    total = files = 0
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            if os.path.isfile(path) and not os.path.islink(path):
                total += os.path.getsize(path)
                files += 1
    return total, files


def main():
    mode, path = sys.argv[1:3]
    if mode == 'container':
        c = container(path)
        print('exact=%d containers=%d documents=%d deleted=%d' % (
            c['exact'], c['containers'], c['documents'], c['deleted']))
        print('acl=' + ','.join('%d:%d:%d' % (a[0], a[2], a[3]) for a in c['acl']))
        slots = [32 * w + k for w, word in enumerate(c['bitmap']) for k in range(32) if word >> k & 1]
        print('slots=' + ','.join(str(s) for s in slots))
        for item in c['items']:
            print('%s %d %d %d' % (item['name'], item['type'], item['flags'], item['slot']))
    elif mode == 'du':
        print('%d %d' % disk_use(path))
    else:
        sys.exit('unknown mode ' + mode)


if __name__ == '__main__':
    main()
