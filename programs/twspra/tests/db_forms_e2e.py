"""A database form opened over TCP runs its query in the sample extension of
"DBEXT" and streams the result back, through the real server.

  db_forms_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <sample extension>

A user writes a form of a database form number into the mailbox with twscript:
its stored fields name the sample extension by its file name (field 4) and hold the query (field
1001 the text, 1002 the number of records). Opening the form's item opens a
database result, told as a form document (object type 17) of the form's number, on which the
client shows it; the sample's parts come back as data
replies in order: the title naming the site, the first record packed, then each
record's text and number; then the end of data, read by the independent peer. The title
names the user, which the sample asks the server for ('dbUI'). The server logs the query the sample ran.
A form naming an extension nobody loaded is refused with 1069. A form whose query asks for
a message result (status option 4) opens as itself, and bob finds the sample's records in his
mailbox as a message from anne; one that asks for no reply (option 8) opens as itself too and
sends nothing, and so does one whose result the extension keeps on its own list (option 32).
A form whose result is a file (option 2) opens as itself, and the file comes as a download of
its own ObjID: the download reply (22) names the file (type 35) with its length, its data fork
comes in numbered blocks, and its end of data ends it. Opening an item of a result that names a
record the extension listed by its unique id runs the form's query for that record, whose result
opens as a new object. A name put into a result's list, changed there and removed reaches the
extension each time. A form written by a client is kept as a database form's item (type 32,
icon 2011).
"""
import os
import shutil
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from login_e2e import LIMIT, Server, free_port, made_post_office, run  # noqa: E402
from mail_e2e import grant, stop  # noqa: E402
from objects_e2e import ObjectPeer, data_of, items, replies  # noqa: E402

SERVER, MAKER, SCRIPT, SCRATCH, EXTENSION = (os.path.abspath(a) for a in sys.argv[1:6])
DESKTOP = 10
MAILBOX = 11
RECORDS = 3
RESULT_TEXT, RESULT_NUMBER, TITLE, PACKED = 1100, 1101, 1900, 20


def field(fid, data):
    return struct.pack('>HH', fid, len(data)) + data


def form_fields(extension, text, count, options=0, to=''):
    """The stored field stream: field 4 a 58-byte record led by the extension's name, the query
    (with result options and the message's recipient when given)."""
    name = bytes([len(extension)]) + extension.encode()
    fields = field(4, name.ljust(58, b'\0')) + field(1001, text.encode()) + field(1002, struct.pack('>H', count))
    if options:
        fields += field(1003, struct.pack('>H', options)) + field(1004, to.encode())
    return fields


def write_form(home, name, subject, fields):
    with open(os.path.join(home, name + '.bin'), 'wb') as f:
        f.write(fields)
    return ['call 13 b0=17 s1=%s w26=$lib w28=1 w30=8001 expect 0 save f 4' % subject,
            'call 9 w0=$f w2=20 l6=0 w10=%d f12=%s:0:%d expect 0' % (len(fields), os.path.join(home, name + '.bin'),
                                                                      len(fields)),
            'call 12 w0=$f expect 0']


def mail_to(server, home, user, password, subject):
    """The text of the message named subject in user's mailbox, read as user's client reads it;
    waits, with a bound, for its delivery."""
    deadline = time.monotonic() + LIMIT
    box = os.path.join(home, user + '-box.bin')
    while True:
        if os.path.exists(box):
            os.remove(box)
        run(server, home, 'box.tw', ['login %s %s expect 0' % (user, password),
                                     'call 66 w0=%d w2=1 expect 0' % MAILBOX, 'collect %d %s' % (MAILBOX, box),
                                     'logout expect 0'])
        found = [i for i, name, _ in items(box) if name == subject]
        if found:
            break
        assert time.monotonic() < deadline, 'no %r for %s: %r' % (subject, user, items(box))
        time.sleep(0.2)
    path = os.path.join(home, user + '-mail.bin')
    run(server, home, 'read.tw', ['login %s %s expect 0' % (user, password),
                                  'call 7 w0=%d w2=%d expect 0 save M 4' % (MAILBOX, found[0]),
                                  'collect $M %s' % path, 'call 12 w0=$M expect 0', 'logout expect 0'])
    return data_of(replies(path), 6).decode('mac_roman')


def query_parts(port, library, query, version, again=None):
    """anne's client of that version opens the query form's item: the result's parts (part id,
    index, data, end flag) until its end of data. again: the index of a form whose result
    re-uses the open one; then also the parts the same result object streams after it."""
    peer = ObjectPeer(port)
    assert peer.login('anne', 'Secret1', version=version)[0] == 0
    lib, _ = peer.open_item(DESKTOP, library)
    peer.items_of(lib)
    # The result is shown on the form it was asked with: told as a form document of its form.
    peer.request(63, struct.pack('>hh', lib, query))
    _, data = peer.reply(63)
    result, told, obj, _ = struct.unpack_from('>hHhh', data, 0)
    form_number, = struct.unpack_from('<H', data, 10)  # the link leaves the word as the host holds it
    assert (result, told, form_number) == (0, 17, 8001), (result, told, form_number)

    def parts_of(obj):
        out = []
        for t, i, data in peer.data_replies(obj):
            n, = struct.unpack_from('>H', data, 8)
            out.append((t, i, data[10:10 + (n & 0x7FFF)], bool(n & 0x8000)))
        return out

    def close(obj):
        peer.request(12, struct.pack('>hh', obj, 0))
        assert struct.unpack_from('>h', peer.reply(12)[1], 0)[0] == 0

    parts = parts_of(obj)
    if again is None:
        # A name put into the result's To list goes to the extension as a name record.
        name = bytearray(58)
        name[0] = 3
        name[1:4] = b'bob'
        name[50] = 1
        peer.request(10, struct.pack('>hhhIH', obj, 4, 2, 0, len(name) | 0x8000) + bytes(name))
        assert struct.unpack_from('>h', peer.reply(10)[1], 0)[0] == 0
        # Changed in place (update kind 4), then removed (delete kind 4): the extension is told.
        name[0] = 5
        name[1:6] = b'carol'
        peer.request(9, struct.pack('>hHh', obj, 4, 2) + bytes(16) + bytes(name))
        assert struct.unpack_from('>h', peer.reply(9)[1], 0)[0] == 0
        peer.request(11, struct.pack('>hHh', obj, 4, 2))
        assert struct.unpack_from('>h', peer.reply(11)[1], 0)[0] == 0
    else:
        form, told = peer.open_item(lib, again)
        assert form != obj, (told, form)
        parts = (parts, parts_of(obj))
        close(form)
    close(obj)
    peer.logout()
    assert peer.closed()
    return parts


def record_details(port, library, query, record):
    """anne opens the query's result, then its item record, which names a record the extension
    listed by its unique id: (the open's result, told type, form number, whether a new object
    came), the new result's parts, and the open's result for an index that names nothing."""
    peer = ObjectPeer(port)
    assert peer.login('anne', 'Secret1', version=2200)[0] == 0
    lib, _ = peer.open_item(DESKTOP, library)
    peer.items_of(lib)
    obj, _ = peer.open_item(lib, query)
    peer.data_replies(obj)
    peer.request(63, struct.pack('>hh', obj, record))
    _, data = peer.reply(63)
    result, told, detail, _ = struct.unpack_from('>hHhh', data, 0)
    form_number, = struct.unpack_from('<H', data, 10)
    parts = []
    if result == 0:
        for t, i, d in peer.data_replies(detail):
            n, = struct.unpack_from('>H', d, 8)
            parts.append((t, i, d[10:10 + (n & 0x7FFF)], bool(n & 0x8000)))
    peer.request(63, struct.pack('>hh', obj, 9))
    _, data = peer.reply(63)
    nothing, = struct.unpack_from('>h', data, 0)
    for o in (detail, obj) if result == 0 else (obj,):
        peer.request(12, struct.pack('>hh', o, 0))
        assert struct.unpack_from('>h', peer.reply(12)[1], 0)[0] == 0
    peer.logout()
    assert peer.closed()
    return (result, told, form_number, detail != obj), parts, nothing


def file_result(port, library, query):
    """anne opens the form whose result is a file: (the told type of the form, the download
    reply's object type, file name and data length, the blocks (fork, block number, bytes, last),
    the bytes of the data fork)."""
    peer = ObjectPeer(port)
    assert peer.login('anne', 'Secret1', version=2520)[0] == 0
    lib, _ = peer.open_item(DESKTOP, library)
    peer.items_of(lib)
    form, told = peer.open_item(lib, query)
    _, data = peer.reply(22)
    result, obj, kind = struct.unpack_from('>hhB', data, 0)
    assert result == 0 and obj not in (form, lib), (result, obj, form)
    name = data[8 + 10 + 1:8 + 10 + 1 + data[8 + 10]].decode('mac_roman')
    length, = struct.unpack_from('>I', data, 8 + 42)
    blocks = []
    for t, i, d in peer.data_replies(obj):
        n, = struct.unpack_from('>H', d, 8)
        blocks.append((t, i, d[10:10 + (n & 0x7FFF)], bool(n & 0x8000)))
    for o in (obj, form):
        peer.request(12, struct.pack('>hh', o, 0))
        assert struct.unpack_from('>h', peer.reply(12)[1], 0)[0] == 0
    peer.logout()
    assert peer.closed()
    return told, kind, name, length, blocks


def main():
    home, _ = made_post_office(SCRATCH, MAKER)
    po = os.path.join(home, 'PPO')
    os.makedirs(os.path.join(po, 'DBEXT'))
    shutil.copy(EXTENSION, os.path.join(po, 'DBEXT'))
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write('ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "" ""\n'
                'ADD network "bob" "Barlow" "B" "Bob" "" "b0b" "" "" ""\n'
                'NEW "" Library "" Conference\n'
                'LINK User anne Library\n')
    s = Server(home, free_port(), 4)
    try:
        s.expect('Loading DB extension')
        s.expect('started.')
        s.expect('> ')
        s.command('BATCH users.txt', 'Batch Admin: Done.')
    finally:
        stop(s)
    # anne gets the database right (bit 7 of her rights byte).
    grant(po, 'anne', 0x80)
    s = Server(home, free_port(), 4)
    try:
        s.expect('[DBAPI 2.0]')
        s.expect('started.')
        s.expect('> ')
        desk = os.path.join(home, 'desk.bin')
        run(s, home, 'desk.tw', ['login anne Secret1 expect 0', 'collect %d %s' % (DESKTOP, desk), 'logout expect 0',
                                 'closed'])
        library = [i for i, n, _ in items(desk) if n == 'Library']
        assert len(library) == 1, items(desk)
        open_library = ['call 7 w0=%d w2=%d expect 0 save lib 4' % (DESKTOP, library[0])]
        path = os.path.join(home, 'library.bin')
        run(s, home, 'write.tw', ['login anne Secret1 expect 0'] + open_library + ['collect $lib /dev/null'] +
            write_form(home, 'query', 'Query', form_fields('SampleDB.so', 'hello', RECORDS)) +
            write_form(home, 'nobody', 'Nobody', form_fields('NoSuchDB.so', 'x', 1)) +
            write_form(home, 'mail', 'Mailed', form_fields('SampleDB.so', 'tides', 2, 4, 'bob')) +
            write_form(home, 'quiet', 'Quiet', form_fields('SampleDB.so', 'calm', 2, 8)) +
            write_form(home, 'kept', 'Kept', form_fields('SampleDB.so', 'held', 2, 32)) +
            write_form(home, 'again', 'Again', form_fields('SampleDB.so', 'again', 2, 1)) +
            write_form(home, 'file', 'File', form_fields('SampleDB.so', 'ledger', 3, 2)) + ['logout expect 0', 'closed'])
        run(s, home, 'list.tw', ['login anne Secret1 expect 0'] + open_library + ['collect $lib %s' % path,
                                 'logout expect 0', 'closed'])
        index = {n: i for i, n, _ in items(path)}
        assert {'Query', 'Nobody', 'Mailed', 'Quiet', 'Kept', 'Again', 'File'} <= set(index), items(path)
        # The forms are kept as database forms: item type 32 with the icon 2011.
        kinds = {b[16:16 + b[15]].decode('mac_roman'): (b[0], struct.unpack_from('<H', b, 11)[0])
                 for t, _, _, b in replies(path) if t == 1}
        assert all(kinds[n] == (32, 2011) for n in ('Query', 'File')), kinds
        run(s, home, 'nobody.tw', ['login anne Secret1 expect 0'] + open_library +
            ['call 7 w0=$lib w2=%d expect 1069' % index['Nobody'], 'logout expect 0', 'closed'])
        # A message result, no reply and a result the extension keeps: each form opens as itself
        # (a form document, not a database result), and only the first mails bob.
        for name in ('Mailed', 'Quiet', 'Kept'):
            out = run(s, home, name + '.tw', ['login anne Secret1 expect 0'] + open_library +
                      ['call 7 w0=$lib w2=%d expect 0 save m 4' % index[name], 'call 12 w0=$m expect 0',
                       'logout expect 0', 'closed'])
        s.expect("SampleDB: query 'calm' for 2 records")
        s.expect("SampleDB: query 'held' for 2 records")
        text = mail_to(s, home, 'bob', 'b0b', 'Results for tides')
        assert text == 'tides #0\rtides #1\r', repr(text)
        names = [n for _, n, _ in items(os.path.join(home, 'bob-box.bin'))]
        assert names.count('Results for tides') == 1 and not [n for n in names if 'calm' in n], names
        # The independent peer opens the form and reads the result with its own decoding, as a
        # client before 2.520 and as one that unpacks every record.
        parts = {version: query_parts(s.port, library[0], index['Query'], version) for version in (2200, 2520)}
        for _ in parts:
            s.expect("SampleDB: query 'hello' for %d records" % RECORDS)
            s.expect("SampleDB: name 'bob' (")
            s.expect("SampleDB: name 'carol' (")
            s.expect('replaces 2')
            s.expect('SampleDB: name at 2 removed')
        # A form whose result re-uses the open one: the result object streams the new result.
        first, again = query_parts(s.port, library[0], index['Query'], 2200, index['Again'])
        s.expect("SampleDB: query 'again' for 2 records")
        s.expect('DB: Re-using Trans')
        # A record the result lists by its unique id opens as the result of the query for it.
        opened, details, nothing = record_details(s.port, library[0], index['Query'], 1)
        s.expect("SampleDB: query 'hello #1' for 1 records")
        # A file result.
        told, kind, name, length, blocks = file_result(s.port, library[0], index['File'])
        s.expect("SampleDB: query 'ledger' for 3 records")
    finally:
        stop(s)

    # The title; the first record's parts packed into one record (part 20, the record's index in
    # the reply's index: each part as the client's field-data reader takes it, its id and length
    # big-endian, then its data); each later record's parts one by one; the end flag on an empty
    # packed record.
    def record(k, text):
        return (PACKED, k, struct.pack('>HH', RESULT_TEXT, len(text)) + text +
                struct.pack('>HHI', RESULT_NUMBER, 4, 0 if text.endswith(b'detail') else k), False)

    want = [(TITLE, 0, None, True), record(0, b'hello #0')]
    for k in range(1, RECORDS):
        want += [(RESULT_TEXT, k, ('hello #%d' % k).encode(), True), (RESULT_NUMBER, k, struct.pack('>I', k), True)]
    want.append((PACKED, 0, b'', True))
    # A client from 2.520 on gets every record packed alike.
    packed = want[:1] + [record(k, ('hello #%d' % k).encode()) for k in range(RECORDS)] + [(PACKED, 0, b'', True)]
    for version, expected in ((2200, want), (2520, packed)):
        got = [(t, i, None if t == TITLE else d, end) for t, i, d, end in parts[version]]
        assert got == expected, (version, got)
        # The title names the site and, through the call-backs, the session's user.
        title = parts[version][0][2]
        assert title.startswith(b'Results of ') and title.endswith(b' for anne'), parts[version][0]
    # The result object shows the query's result, then the re-using form's in its place.
    assert [(t, i, None if t == TITLE else d, end) for t, i, d, end in first] == want, first
    want_again = [(TITLE, 0, None, True),
                  record(0, b'again #0'),
                  (RESULT_TEXT, 1, b'again #1', True), (RESULT_NUMBER, 1, struct.pack('>I', 1), True),
                  (PACKED, 0, b'', True)]
    assert [(t, i, None if t == TITLE else d, end) for t, i, d, end in again] == want_again, again
    # The record's details: a new result object on the same form, titled by the record, its
    # one record packed (a client before 2.520 gets the first record packed).
    assert opened == (0, 17, 8001, True), opened
    assert details == [(TITLE, 0, b'Details of hello #1', True),
                       record(0, b'hello #1 in detail'), (PACKED, 0, b'', True)], details
    assert nothing == 1068, nothing
    # The file: the form opens as a form document; the download is of a file with a header
    # (type 35, '#') named after the query; each record's line is a block of the data fork, the
    # last one marked, and the blocks add up to the length announced.
    lines = [('ledger #%d\r\n' % k).encode() for k in range(3)]
    assert told == 17, told
    assert (kind, name, length) == (ord('#'), 'ledger.txt', sum(map(len, lines))), (kind, name, length)
    assert blocks == [(12, k, line, k == 2) for k, line in enumerate(lines)], blocks
    shutil.rmtree(home, ignore_errors=True)
    print('database form end to end: ok')


if __name__ == '__main__':
    main()
