"""A user's form as the administrator opens it shows the account as it is now, through the
real server over TCP with the independent peer.

  user_form_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

A fresh post office with bob. The administrator finds bob's number in the directory list,
makes a user form on the desktop naming him (field 1006) and asks the form for bob's
profile (request 57, action 0). bob has never logged in: the form's "Last login:" field
(1121) says "Never". bob logs in and out; asked again, the form shows the date and time of
that login, which lies between the moments before and after it.

While bob is logged in (with the directory list open) and may not change his password (1030),
bob opens his own form from that list to look at (its flags word says so, his password shows)
and may not open the administrator's. The administrator (whose form's flags word is the whole
0x75764) sets a new password in bob's form, gives him that right and closes the form;
filled again, the form does not show the password typed.
bob's session takes his entry again (his own entry comes again in his list): the password he
logged in with no longer changes his password (1035), the one the administrator set does, and
the next login takes the one bob chose. Every answer is
waited for at most LIMIT seconds.
"""
import datetime
import os
import re
import shutil
import struct
import sys

os.environ['TZ'] = 'UTC'
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from login_e2e import MAKER, Server, field, free_port, made_post_office  # noqa: E402
from lists_e2e import peer_directory, peer_entries_after  # noqa: E402
from rights_e2e import FORM_DOCUMENT, USER_FORM, raw_fields, session  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
LAST_LOGIN = 1121
USER_NUMBER = 1006
PASSWORD = 1105
FLAGS = 1107  # the user's own rights word: bit 6 the right to change the password
CHANGE_OWN_PASSWORD = 0x40
NOT_ALLOWED = 1030
CHANGE_PASSWORD = 33
WRONG_PASSWORD = 1035
WIRE_LONG = 14
PROFILE = 0  # request 57's action: the user's profile, filled in as it is now
# The flags word of a user's form: editable, for the full administrator; to look at only.
EDITABLE_FOR_FULL_ADMINISTRATOR = 0x75764
LOOK_ONLY = 0x35700
WRITE_DATA = 0x20
SHOWN = re.compile(r'^(\d{1,2})/(\d{1,2})/(\d{2}) (\d{1,2}):(\d{2}):(\d{2}) ([AP])M$')


def shown_time(text):
    """A date and time as the server writes them ("12/15/26 09:31:00 AM")."""
    m = SHOWN.match(text)
    assert m, text
    month, day, year, hour, minute, second = (int(g) for g in m.groups()[:6])
    hour = hour % 12 + (12 if m.group(7) == 'P' else 0)
    return datetime.datetime(2000 + year, month, day, hour, minute, second)


def form_target(peer, obj, index):
    """Request 57 for the form of item (or entry) index of the open object obj: the result,
    the form's ObjID and its flags word."""
    peer.request(57, struct.pack('>hhB', obj, index, PROFILE))
    _, data = peer.first_of((57,))
    # The answer turns only its first two words: the ObjID at 4 and the flags word at 30 come
    # as the host holds them.
    return (struct.unpack_from('>h', data, 0)[0], struct.unpack_from('<h', data, 4)[0],
            struct.unpack_from('<I', data, 30)[0])


def open_profile(admin, form_index):
    """Asks the user form at form_index of the desktop for its user's profile: the form's
    ObjID and its fields ({field id: wire value})."""
    result, obj, flags = form_target(admin, admin.desktop, form_index)
    assert result == 0, result
    # the whole flags word of an editable user form for the full administrator
    assert flags == EDITABLE_FOR_FULL_ADMINISTRATOR, hex(flags)
    return obj, raw_fields(admin.data_replies(obj))


def set_fields(peer, obj, fields):
    """Writes a new form's fields (request 9, data type 20, from its start)."""
    result, _ = peer.result_of(9, struct.pack('>hhhIH', obj, 20, 0, 0, len(fields)) + fields)
    assert result == 0, result


def set_text(peer, obj, fid, text):
    """Changes one text field of an open form (request 9, the field id as the kind): type
    word 0, then the text as a Pascal string."""
    b = text.encode('mac_roman')
    data = struct.pack('>H', 0) + bytes([len(b)]) + b
    result, _ = peer.result_of(9, struct.pack('>hHhhH', obj, fid, 0, 0, len(data)) + data)
    assert result == 0, result


def set_long(peer, obj, fid, value):
    """Changes one number field of an open form: wire type 14, then the 32-bit value."""
    data = struct.pack('>HI', WIRE_LONG, value)
    result, _ = peer.result_of(9, struct.pack('>hHhhH', obj, fid, 0, 0, len(data)) + data)
    assert result == 0, result


def change_password(peer, old, new):
    """Request 33: the answer's result."""
    def pstr(t):
        return (bytes([len(t)]) + t.encode('mac_roman')).ljust(13, b'\0')
    return peer.result_of(CHANGE_PASSWORD, pstr(old) + pstr(new))[0]


def text_of(value):
    """A text's wire value: its type word, then the text as a Pascal string."""
    return value[3:3 + value[2]].decode('mac_roman')


def last_login_shown(admin, form_index):
    """The text of the "Last login:" field of the user form at form_index, filled in now."""
    obj, fields = open_profile(admin, form_index)
    assert admin.close(obj) == 0
    return text_of(fields[LAST_LOGIN])


def main():
    home, made = made_post_office(SCRATCH, MAKER)
    admin_password = field(made, 'Administrator password:', 'password:')
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write('ADD network "bob" "Barlow" "B" "Bob" "" "Secret2" "" "" ""\n')
    s = Server(home, free_port(), 4)
    try:
        s.expect('started.')
        s.expect('> ')
        out = s.command('BATCH users.txt', 'Batch Admin: Done.')
        assert "Add: Added '" in out, out

        admin, _ = session(s.port, 'ADMIN', admin_password)
        obj, entries = peer_directory(admin)
        assert admin.close(obj) == 0
        bob = [ident for _, _, ident, user, _ in entries if user == 'bob']
        assert len(bob) == 1, entries
        # A user form on the desktop naming bob by his number.
        assert admin.create(admin.desktop, FORM_DOCUMENT, 'Bob', form=USER_FORM) == 0
        form = {name: i for i, name, _ in admin.list_items(admin.desktop)}['Bob']
        result, form_obj, _ = admin.open(admin.desktop, form)
        assert result == 0, result
        admin.data_replies(form_obj)
        set_fields(admin, form_obj, struct.pack('>HHHI', USER_NUMBER, 6, WIRE_LONG, bob[0]))
        result = admin.close(form_obj)
        assert result == 0, result

        assert last_login_shown(admin, form) == 'Never'

        before = datetime.datetime.utcnow().replace(microsecond=0)
        peer, _ = session(s.port, 'bob', 'Secret2')
        after = datetime.datetime.utcnow()
        assert peer.logout()[0] == 0
        peer.sock.close()

        shown = shown_time(last_login_shown(admin, form))
        assert before <= shown <= after, (before, shown, after)

        # bob logged in, his directory list open, may not change his password; the
        # administrator resets it and gives him the right to change it.
        peer, _ = session(s.port, 'bob', 'Secret2', version=2500)
        listed, entries = peer_directory(peer)
        # From his directory list bob opens his own form to look at, with his password; another
        # entry's form is not his to open.
        at = {user: index for index, _, _, user, _ in entries}
        result, obj, flags = form_target(peer, listed, at['bob'])
        assert result == 0, result
        assert flags == LOOK_ONLY and not flags & WRITE_DATA, hex(flags)
        fields = raw_fields(peer.data_replies(obj))
        assert text_of(fields[PASSWORD]) == 'Secret2', fields[PASSWORD]
        assert peer.close(obj) == 0
        assert form_target(peer, listed, at['ADMIN'])[0] == NOT_ALLOWED
        result = change_password(peer, 'Secret2', 'Early3')
        assert result == NOT_ALLOWED, result
        obj, fields = open_profile(admin, form)
        flags, = struct.unpack_from('>I', fields[FLAGS], 2)
        set_text(admin, obj, PASSWORD, 'Reset9')
        set_long(admin, obj, FLAGS, flags | CHANGE_OWN_PASSWORD)
        result = admin.close(obj)
        assert result == 0, result
        # The form filled again for a viewer the password is not shown to (a client before
        # 2496) holds none: not the one the administrator typed.
        obj, fields = open_profile(admin, form)
        assert admin.close(obj) == 0
        assert text_of(fields[PASSWORD]) == '', fields[PASSWORD]
        # His session has taken his entry again once his own entry comes again in his list.
        again = peer_entries_after(peer, listed, 1)
        assert again[0][3] == 'bob', again
        result = change_password(peer, 'Secret2', 'Undone1')
        assert result == WRONG_PASSWORD, result
        result = change_password(peer, 'Reset9', 'Later7')
        assert result == 0, result
        assert peer.logout()[0] == 0
        peer.sock.close()
        peer, _ = session(s.port, 'bob', 'Later7')
        assert peer.logout()[0] == 0
        peer.sock.close()
        assert admin.logout()[0] == 0
        admin.sock.close()
    finally:
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('a user form shows the last login, or Never: ok')


if __name__ == '__main__':
    main()
