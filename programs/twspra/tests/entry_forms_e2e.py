"""Every entry of the directory has its form, through the real server over TCP with the
independent peer.

  entry_forms_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

A fresh post office with bob, a route to the site FarSite, a remote name reached by that route,
a mail list and an alias, all added by batch administration. The administrator opens each
entry's form (request 57), the mail list's and the alias's from the directory list, the route's
and the remote name's from a form document of the desktop naming the entry: the form of its kind
(107 the route, 108 the remote name, 94 the mail list, 115 the alias) filled from the entry, the
route's and the remote name's with their address (the site's id and name, the remote number).
Each form with a new last name, closed, renames its entry, of the same kind and id: the
directory lists the new names, the route list the route's, and the route's and the remote
name's forms show the new name with the address kept. bob, who is no administrator, may open
none of the listed ones (1030). Every answer is waited for at most LIMIT seconds.
"""
import os
import re
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from login_e2e import MAKER, Server, field, free_port, made_post_office  # noqa: E402
from lists_e2e import peer_directory  # noqa: E402
from rights_e2e import raw_fields, session  # noqa: E402
from user_form_e2e import form_target, set_fields, set_text, text_of  # noqa: E402
from rights_e2e import FORM_DOCUMENT, WIRE_LONG  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
LAST_NAME, KIND, NUMBER = 1001, 1005, 1006
SITE, SITE_NAME, REMOTE_NUMBER = 1131, 1132, 1134
NOT_ALLOWED = 1030
# (batch line, the entry's name, its kind, its form, its address: site id, site name, number)
ENTRIES = [
    ('ADD Route "FarSite" 77 2', 'FarSite', 10, 107, (77, 'FarSite', 2)),
    ('ADD remote "Ray" "R" "Remy" "" FarSite 12', 'Ray', 8, 108, (77, 'FarSite', 12)),
    ('ADD ML "" "Readers" "" "" ""', 'Readers', 12, 94, None),
    ('ADD Alias "" "Nickname" "" "" ""', 'Nickname', 13, 115, None),
]


def number_of(value):
    """A number's wire value: its type word, then the value, most significant byte first."""
    return struct.unpack_from('>I', value, 2)[0] if len(value) >= 6 else struct.unpack_from('>H', value, 2)[0]


def listed(peer):
    """The directory as the peer lists it: {name: (index, kind, id)}, and the list's ObjID."""
    obj, entries = peer_directory(peer)
    return obj, {last or user: (index, kind, ident) for index, kind, ident, user, last in entries}


def stored_form(admin, name, form, ident):
    """A form document of that form number on the administrator's desktop naming the entry of id
    ident (field 1006): its index on the desktop."""
    assert admin.create(admin.desktop, FORM_DOCUMENT, name, form=form) == 0
    index = {n: i for i, n, _ in admin.list_items(admin.desktop)}[name]
    result, obj, _ = admin.open(admin.desktop, index)
    assert result == 0, result
    admin.data_replies(obj)
    set_fields(admin, obj, struct.pack('>HHHI', NUMBER, 6, WIRE_LONG, ident))
    assert admin.close(obj) == 0
    return index


def check_form(admin, obj, index, name, kind, ident, form, address):
    """Opens the form of the entry at index of obj (request 57) and checks it: the form of the
    kind filled from the entry; then writes the new last name into it and closes it."""
    result, form_obj, _ = form_target(admin, obj, index)
    assert result == 0, (name, result)
    fields = raw_fields(admin.data_replies(form_obj))
    assert text_of(fields[LAST_NAME]) == name, (name, fields)
    assert number_of(fields[KIND]) == kind and number_of(fields[NUMBER]) == ident, (name, fields)
    if address:
        shown = (number_of(fields[SITE]), text_of(fields[SITE_NAME]), number_of(fields[REMOTE_NUMBER]))
        assert shown == address, (name, shown)
    set_text(admin, form_obj, LAST_NAME, name + 'X')
    result = admin.close(form_obj)
    assert result == 0, (name, result)


def main():
    home, made = made_post_office(SCRATCH, MAKER)
    admin_password = field(made, 'Administrator password:', 'password:')
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write('ADD network "bob" "Barlow" "B" "Bob" "" "Secret2" "" "" ""\n')
        f.write(''.join(line + '\n' for line, _, _, _, _ in ENTRIES))
    s = Server(home, free_port(), 4)
    try:
        s.expect('started.')
        s.expect('> ')
        out = s.command('BATCH users.txt', 'Batch Admin: Done.')
        assert 'Error' not in out and 'not found' not in out, out

        admin, _ = session(s.port, 'ADMIN', admin_password)
        obj, entries = listed(admin)
        # The directory list shows the mail list and the alias; the route and the remote name
        # took the ids between bob's and the mail list's, in the order they were added.
        ids = dict(zip(('FarSite', 'Ray'), range(entries['Barlow'][2] + 1, entries['Readers'][2])))
        assert len(ids) == 2 and entries['Readers'][2] - entries['Barlow'][2] == 3, entries
        desk = {}
        # The route's last: the remote name's form names the site by the route's name.
        for _, name, kind, form, address in reversed(ENTRIES):
            if name in ids:
                # Named by a form document of the desktop.
                desk[name] = stored_form(admin, name, form, ids[name])
                check_form(admin, admin.desktop, desk[name], name, kind, ids[name], form, address)
            else:
                assert entries[name][1] == kind, (name, entries)
                check_form(admin, obj, entries[name][0], name, kind, entries[name][2], form, address)
        assert admin.close(obj) == 0
        # Each entry renamed, of the same kind and id; the route and the remote name keep their
        # address.
        obj, after = listed(admin)
        for _, name, kind, form, address in ENTRIES:
            if name in ids:
                result, form_obj, _ = form_target(admin, admin.desktop, desk[name])
                assert result == 0, (name, result)
                fields = raw_fields(admin.data_replies(form_obj))
                assert admin.close(form_obj) == 0
                assert text_of(fields[LAST_NAME]) == name + 'X' and number_of(fields[KIND]) == kind, (name, fields)
                shown = (number_of(fields[SITE]), text_of(fields[SITE_NAME]), number_of(fields[REMOTE_NUMBER]))
                assert shown == (address[0], 'FarSiteX', address[2]), (name, shown)
            else:
                assert name not in after and after.get(name + 'X', (0, 0, 0))[1:] == entries[name][1:], (name, after)
        assert admin.close(obj) == 0
        assert admin.logout()[0] == 0
        admin.sock.close()
        routes = s.command('CMD 10237', 'Next demand sync at: ')
        assert re.search(r'FarSiteX\s+77\s+2\s', routes), routes

        peer, _ = session(s.port, 'bob', 'Secret2')
        obj, entries = listed(peer)
        for _, name, _, _, _ in ENTRIES:
            if name not in ids:
                assert form_target(peer, obj, entries[name + 'X'][0])[0] == NOT_ALLOWED, name
        assert peer.logout()[0] == 0
        peer.sock.close()
    finally:
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('entry forms e2e: OK')


if __name__ == '__main__':
    main()
