#!/usr/bin/python3
"""Independent reader and writer of the organisation directory's files, for the tests.

  orgdir.py dump <dir-folder>                the entries (from the CID index), one line each,
                                             after checking that the four indexes agree
  orgdir.py index <po-folder>                checks the three "Index" files of a new directory
                                             against the FID tree; prints one line per index
  orgdir.py insert <dir-folder> <cid> <kind> <last> <first> <initials> <userid> [hidden]
                                             adds an entry to every index
  orgdir.py pages <dir-folder>               parses every page alone; prints the entry count
  orgdir.py fold <text>                      the folded key of a text (hex)
  orgdir.py serve                            runs commands as above, one a line on stdin (quoted
                                             as for the shell); each answer is a line
                                             "<status> <length>" and then the output's bytes

Written from the file layouts alone: "Index" is a u16 page count, a float version,
100 zero bytes and 22-byte page records (10-byte key, u16 volume, u32 file number,
u16 name number, 4 zero bytes); a page is packed entries back to back, each a u16
length, a 10-byte key, the 18-byte fixed part (index type in the high four bits of
byte 0, name-word number in those of byte 1), Pascal strings (whole last name,
first name, initials, user id; with bit 1 of byte 1 also two more texts) and the
length again. Little-endian throughout.

"Journal" in the directory's folder holds the writes the pages do not hold yet: records
of a u32 length, a u32 checksum (FNV-1a over the operations, its start value mixed with
the length) and the operations, each a byte 1 (insert: index, page, u16 length, the
packed entry, which goes after every entry whose key is not above its own) or 2 (remove:
index, page, 10-byte key, index type, name-word number, u32 CID); a record whose length
or checksum is wrong ends the journal. While "Pending" is there the pages it lists are
being swapped in and hold the journal already.
"""
import contextlib
import io
import os
import re
import shlex
import struct
import sys
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
INDEXES = ['NameIdx', 'UserIdx', 'CIDIdx']
SPLIT = ['    ', 'ARAN', 'BEAT', 'BOYC', 'CANA', 'CHIO', 'COST', 'DEMP', 'ECCL', 'FISH', 'GHOS', 'GUSE',
         'HODG', 'JAHS', 'KHAN', 'LARO', 'LOUV', 'MARQ', 'MELE', 'MPAM', 'OINA', 'PEPP', 'QUAL', 'RODR',
         'SCHM', 'SKIP', 'STUB', 'TIMB', 'VELL', 'WILK']
BLANKS = b' \t\r\n\xa0'


def load_map():
    text = open(os.path.join(HERE, '..', '..', 'resources', 'cmap.r')).read()
    data = bytes.fromhex(''.join(re.findall(r'\$"([0-9A-F ]+)"', text)).replace(' ', ''))
    assert len(data) == 256, 'character map length'
    return data


CMAP = load_map()


def fold(b):
    return bytes(CMAP[c] for c in b)


def text_key(b, skip_blanks):
    if skip_blanks:
        b = bytes(c for c in b if c not in BLANKS)
    return fold(b)[:10].ljust(10, b' ')


def cid_key(cid):
    return struct.pack('<I', cid) + bytes(6)


def words(b):
    out = []
    for w in re.split(rb'[ \t\r\n\xa0]+', b):
        if w:
            out.append(w[:23])
    return out


def index_file(d, name):
    return os.path.join(d, name, 'Index')


def read_index(po, name):
    data = open(index_file(po, name), 'rb').read()
    count, version = struct.unpack_from('<Hf', data, 0)
    assert 1 <= count <= 50 and len(data) == 106 + 22 * count, 'Index length'
    assert data[6:106] == bytes(100), 'Index reserved bytes'
    pages = []
    for i in range(count):
        key, vol, number, nname, zero = struct.unpack_from('<10sHIHI', data, 106 + 22 * i)
        assert zero == 0, 'page record reserved bytes'
        pages.append((key, vol, number, nname))
    return count, version, pages


def page_path(d, name, i, nname):
    return os.path.join(d, name, 'PD%d' % (i // 6), str(nname))


def parse_page(data):
    at = 0
    out = []
    while at < len(data):
        assert len(data) - at >= 32, 'entry head past the page'
        n, = struct.unpack_from('<H', data, at)
        assert 32 <= n <= 32767 and at + n <= len(data), 'entry length'
        assert struct.unpack_from('<H', data, at + n - 2)[0] == n, 'trailing length'
        key = data[at + 2:at + 12]
        fixed = data[at + 12:at + 30]
        assert fixed[14:18] == bytes(4), 'fixed part reserved bytes'
        p = at + 30
        texts = []
        for _ in range(6 if fixed[1] & 2 else 4):
            ln = data[p]
            assert p + 1 + ln <= at + n - 2, 'text past the entry'
            texts.append(data[p + 1:p + 1 + ln])
            p += 1 + ln
        assert p == at + n - 2, 'entry size'
        out.append({'key': key, 'type': fixed[0] >> 4, 'word': fixed[1] >> 4, 'hidden': fixed[1] & 1,
                    'kind': fixed[2], 'cid': struct.unpack_from('<I', fixed, 10)[0], 'last': texts[0],
                    'first': texts[1], 'initials': texts[2], 'userid': texts[3], 'at': at,
                    'raw': data[at:at + n]})
        at += n
    keys = [e['key'] for e in out]
    assert keys == sorted(keys), 'keys out of order'
    return out


def checksum(b):
    h = (2166136261 ^ len(b)) & 0xFFFFFFFF
    for c in b:
        h = ((h ^ c) * 16777619) & 0xFFFFFFFF
    return h


def journal_ops(d):
    """The operations of the journal's whole records, oldest first."""
    path = os.path.join(d, 'Journal')
    if not os.path.exists(path) or os.path.exists(os.path.join(d, 'Pending')):
        return []
    data = open(path, 'rb').read()
    ops, at = [], 0
    while len(data) - at >= 8:
        n, cs = struct.unpack_from('<II', data, at)
        body = data[at + 8:at + 8 + n]
        if len(body) != n or checksum(body) != cs:
            break
        p = 0
        while p < n:
            op, idx, page = body[p], body[p + 1], body[p + 2]
            p += 3
            if op == 1:
                ln, = struct.unpack_from('<H', body, p)
                ops.append(('insert', idx, page, body[p + 2:p + 2 + ln]))
                p += 2 + ln
            else:
                assert op == 2, 'journal operation %d' % op
                key, t, w = body[p:p + 10], body[p + 10], body[p + 11]
                cid, = struct.unpack_from('<I', body, p + 12)
                ops.append(('remove', idx, page, key, t, w, cid))
                p += 16
        at += 8 + n
    return ops


def page_images(po):
    """{(index number, page number): the page's bytes}, the journal applied."""
    out = {}
    for x, name in enumerate(INDEXES):
        count, version, pages = read_index(po, name)
        for i, (key, vol, number, nname) in enumerate(pages):
            out[(x, i)] = open(page_path(po, name, i, nname), 'rb').read()
    for op in journal_ops(po):
        data = out[(op[1], op[2])]
        entries = parse_page(data)
        if op[0] == 'insert':
            packed = op[3]
            at = next((e['at'] for e in entries if e['key'] > packed[2:12]), len(data))
            data = data[:at] + packed + data[at:]
        else:
            key, t, w, cid = op[3:]
            for e in entries:
                if e['key'] == key and e['type'] == t and (t != 0 or e['word'] == w) and e['cid'] == cid:
                    n, = struct.unpack_from('<H', data, e['at'])
                    data = data[:e['at']] + data[e['at'] + n:]
                    break
        out[(op[1], op[2])] = data
    return out


def read_all(po):
    result = {}
    images = page_images(po)
    for x, name in enumerate(INDEXES):
        count, version, pages = read_index(po, name)
        entries = []
        for i, (key, vol, number, nname) in enumerate(pages):
            for e in parse_page(images[(x, i)]):
                e['page'] = i
                entries.append(e)
        result[name] = (pages, entries)
    return result


def expected_items(e):
    """The index entries an entry must have: (index, type, key, word)."""
    items = []
    ws = [w for w in words(e['last']) if text_key(w, True) > b' ' * 10]
    for i, w in enumerate(ws):
        items.append(('NameIdx', 0, text_key(w, True), 0 if len(ws) == 1 else i + 1))
    if text_key(e['first'], True) > b' ' * 10:
        items.append(('NameIdx', 1, text_key(e['first'], True), 0))
    if e['userid']:
        items.append(('UserIdx', 2, text_key(e['userid'], False), 0))
    items.append(('CIDIdx', 3, cid_key(e['cid']), 0))
    return items


def page_for(pages, key, cid_index):
    if cid_index:
        cid = struct.unpack_from('<I', key)[0]
        return [i for i, p in enumerate(pages) if p[0] == cid_key(cid % 30)][0]
    best = 0
    for i, p in enumerate(pages):
        if p[0] <= key:
            best = i
    return best


def check(po):
    data = read_all(po)
    ids = data['CIDIdx'][1]
    by_cid = {}
    for e in ids:
        assert e['type'] == 3, 'CID index entry type'
        assert e['cid'] not in by_cid, 'CID %d twice' % e['cid']
        by_cid[e['cid']] = e
    want = set()
    for e in ids:
        for item in expected_items(e):
            want.add(item + (e['cid'],))
    have = set()
    for name in ('NameIdx', 'UserIdx', 'CIDIdx'):
        pages, entries = data[name]
        for e in entries:
            item = (name, e['type'], e['key'], e['word'], e['cid'])
            assert item not in have, 'index entry twice: %r' % (item,)
            have.add(item)
            assert e['page'] == page_for(pages, e['key'], name == 'CIDIdx'), 'entry on the wrong page'
            whole = by_cid.get(e['cid'])
            assert whole is not None, 'index entry without a CID entry: %r' % (item,)
            for f in ('last', 'first', 'initials', 'userid', 'kind', 'hidden'):
                assert e[f] == whole[f], 'index entries disagree on %s' % f
    assert want == have, 'indexes disagree: missing %r extra %r' % (sorted(want - have), sorted(have - want))
    return ids


def dump(po):
    ids = check(po)
    for e in sorted(ids, key=lambda e: e['cid']):
        print('%d %d %d %s|%s|%s|%s' % (e['cid'], e['kind'], e['hidden'], e['userid'].decode('cp1252'),
                                        e['last'].decode('cp1252'), e['first'].decode('cp1252'),
                                        e['initials'].decode('cp1252')))


def fid_numbers(po):
    """Paths of every live node of the primary volume's FID file."""
    data = open(os.path.join(po, 'VOLUME.FID'), 'rb').read()
    nodes = {}
    for off in range(32, len(data), 64):
        m, number, parent, zero, name, flags = struct.unpack_from('<4sIII32sI', data, off)
        if not flags & 1:
            nodes[number] = (parent, name.split(b'\0')[0].decode('cp1252'))
    paths = {}
    for number in nodes:
        parts, n = [], number
        while n in nodes and len(parts) < 64:
            parts.append(nodes[n][1])
            n = nodes[n][0]
        paths[number] = '/'.join(reversed(parts))
    return paths


def index(po):
    paths = fid_numbers(po)
    d = os.path.join(po, 'OrgDir')
    for x, name in enumerate(INDEXES):
        raw = open(index_file(d, name), 'rb').read()
        count, version, pages = read_index(d, name)
        assert len(raw) == 766 and count == 30, 'a new Index is 766 bytes with 30 pages'
        assert abs(version - 2.7) < 1e-6 and raw[2:6] == struct.pack('<f', 2.7), 'version 2.7'
        for i, (key, vol, number, nname) in enumerate(pages):
            want = cid_key(i) if name == 'CIDIdx' else text_key(SPLIT[i].encode(), False)
            assert key == want, 'page %d key' % i
            assert nname == i % 6, 'page %d name number' % i
            assert vol == 0x8001, 'page %d volume' % i
            assert paths.get(number, '').endswith('/OrgDir/%s/PD%d/%d' % (name, i // 6, i % 6)), \
                'page %d file number %d is %r' % (i, number, paths.get(number))
            assert os.path.getsize(page_path(d, name, i, nname)) == 0, 'new pages are empty'
        print('%s %d %.1f' % (name, count, version))


def pack(e, itype, key, word):
    fixed = bytearray(18)
    fixed[0] = itype << 4
    fixed[1] = (word << 4) | (1 if e['hidden'] else 0)
    fixed[2] = e['kind']
    struct.pack_into('<I', fixed, 10, e['cid'])
    body = b''
    for t in (e['last'], e['first'], e['initials'], e['userid']):
        body += bytes([len(t)]) + t
    n = 2 + 10 + 18 + len(body) + 2
    return struct.pack('<H', n) + key + bytes(fixed) + body + struct.pack('<H', n)


def insert(po, cid, kind, last, first, initials, userid, hidden):
    e = {'cid': cid, 'kind': kind, 'last': last, 'first': first.replace(b' ', b''),
         'initials': initials, 'userid': userid, 'hidden': hidden}
    for name, itype, key, word in expected_items(e):
        count, version, pages = read_index(po, name)
        i = page_for(pages, key, name == 'CIDIdx')
        path = page_path(po, name, i, pages[i][3])
        data = open(path, 'rb').read()
        at = len(data)
        for x in parse_page(data):
            if x['key'] > key:
                at = x['at']
                break
        data = data[:at] + pack(e, itype, key, word) + data[at:]
        with open(path, 'wb') as f:
            f.write(data)


def arg(s):
    return s.encode('cp1252')


def command(argv):
    """Runs one command (the arguments after the script's name); prints what it finds."""
    if argv[0] == 'dump':
        dump(argv[1])
    elif argv[0] == 'index':
        index(argv[1])
    elif argv[0] == 'insert':
        insert(argv[1], int(argv[2]), int(argv[3]), arg(argv[4]), arg(argv[5]),
               arg(argv[6]), arg(argv[7]), len(argv) > 8 and argv[8] == 'hidden')
    elif argv[0] == 'pages':
        print(sum(len(read_all(argv[1])[name][1]) for name in INDEXES))
    elif argv[0] == 'fold':
        print(text_key(arg(argv[1]), False).hex())
    else:
        sys.exit('unknown command')


def run(argv, errors):
    """One command as the command line runs it: its exit status. Damage found is printed; other
    failures are told on errors."""
    try:
        command(argv)
    except AssertionError as e:
        print('damaged: %s' % e)
        return 1
    except SystemExit as e:
        if isinstance(e.code, str):
            print(e.code, file=errors)
            return 1
        return e.code or 0
    except Exception:
        traceback.print_exc(file=errors)
        return 1
    return 0


def serve():
    """Commands one a line until stdin ends, each answered with its status and output, so that a
    test runs many without starting Python for each."""
    out = sys.stdout.buffer
    for line in sys.stdin:
        text = io.StringIO()
        with contextlib.redirect_stdout(text):
            status = run(shlex.split(line), text)
        data = text.getvalue().encode(sys.stdout.encoding, sys.stdout.errors)
        out.write(b'%d %d\n' % (status, len(data)) + data)
        out.flush()


if __name__ == '__main__':
    if sys.argv[1:2] == ['serve']:
        serve()
    else:
        sys.exit(run(sys.argv[1:], sys.stderr))
