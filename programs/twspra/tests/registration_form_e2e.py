"""The registration form closed by a session makes a user, through the real server.

  registration_form_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

A user writes a registration form (110) into the mailbox with twscript: last and first name,
an address line and a telephone. Closing it registers a new user, and the server answers the
session unasked with form 109 (reply 60) whose fields name the new user: its user id made from
the names and the password it was given, with which the new user then logs in. A second form
without a last name is refused with 1028 at its close and answered with form 110 again, its
first name as asked; the session writes the last name into that form and closes it: the user
is made and form 109 comes.
While the system takes no new users (the administrator's Disable), a form closed even by the
administrator is refused with 1053 and comes back as form 110 as asked, and nobody is made: once
enabled, closing that form again makes the user under the id its names give, not a numbered one.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from login_e2e import run  # noqa: E402
from objects_e2e import form_fields as fields  # noqa: E402
from postoffice import admin_post_office  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
USERS = ['ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "" ""']
MAILBOX = 11
REGISTRATION, REGISTERED = 110, 109
LAST, FIRST, USER_ID = 1001, 1002, 1004
PASSWORD, ADDRESS_LINE, TELEPHONE = 1105, 1201, 1208
WIRE_TEXT = 0
DISABLE, ENABLE = 6, 7


def text(value):
    return struct.pack('>HB', WIRE_TEXT, len(value)) + value.encode('mac_roman')


def stream(values):
    """A stored field stream: each field's id and length, then its wire value."""
    out = b''
    for fid, value in values.items():
        out += struct.pack('>HH', fid, len(value)) + value
    return out


def write_form(home, name, values):
    """Lines that make a registration form in the mailbox, write its fields and close it."""
    data = stream(values)
    path = os.path.join(home, name + '.bin')
    with open(path, 'wb') as f:
        f.write(data)
    return ['call 13 b0=17 s1=%s w26=%d w28=1 w30=%d expect 0 save %s 4' % (name, MAILBOX, REGISTRATION, name),
            'call 9 w0=$%s w2=20 l6=0 w10=%d f12=%s:0:%d expect 0' % (name, len(data), path, len(data))]


def answer(home, var, form, leaf):
    """Lines that wait for the server's form, collect its fields into leaf and close it."""
    return ['await 60 w10=%d save %s 4' % (form, var), 'collect $%s %s' % (var, os.path.join(home, leaf))]


def text_of(f, fid):
    wire, value = f[fid]
    assert wire == WIRE_TEXT, (fid, wire)
    return value[1:1 + value[0]].decode('mac_roman')


def main():
    home, s, admin = admin_post_office(SCRATCH, os.path.abspath(sys.argv[2]), USERS, 4)
    try:
        lines = ['login anne Secret1 expect 0'] + write_form(home, 'reg1', {
            LAST: text('Newbury'), FIRST: text('Nell'), ADDRESS_LINE: text('1 High Street'),
            TELEPHONE: text('555-0199')})
        lines += ['call 12 w0=$reg1 expect 0'] + answer(home, 'R', REGISTERED, 'made.bin')
        lines += ['call 12 w0=$R expect 0', 'logout expect 0']
        run(s, home, 'register.tw', lines)
        made = fields(os.path.join(home, 'made.bin'))
        user, password = text_of(made, USER_ID), text_of(made, PASSWORD)
        assert user == 'NNewbury' and text_of(made, LAST) == 'Newbury' and len(password) >= 2, made
        run(s, home, 'newbury.tw', ['login %s %s expect 0' % (user, password), 'logout expect 0'])

        # Refused: the form comes back to be mended, and the mended form registers.
        lines = ['login anne Secret1 expect 0'] + write_form(home, 'reg2', {FIRST: text('Olga')})
        lines += ['call 12 w0=$reg2 expect 1028'] + answer(home, 'B', REGISTRATION, 'back.bin')
        last = os.path.join(home, 'last.bin')
        with open(last, 'wb') as f:
            f.write(text('Oakley'))
        lines += ['call 9 w0=$B w2=%d w8=%d f10=%s:0:%d expect 0' % (LAST, len(text('Oakley')), last,
                                                                        len(text('Oakley'))),
                  'call 12 w0=$B expect 0'] + answer(home, 'M', REGISTERED, 'mended.bin')
        lines += ['call 12 w0=$M expect 0', 'logout expect 0']
        run(s, home, 'mend.tw', lines)
        back = fields(os.path.join(home, 'back.bin'))
        assert text_of(back, FIRST) == 'Olga' and text_of(back, LAST) == '', back
        mended = fields(os.path.join(home, 'mended.bin'))
        assert text_of(mended, USER_ID) == 'OOakley', mended
        run(s, home, 'oakley.tw', ['login OOakley %s expect 0' % text_of(mended, PASSWORD), 'logout expect 0'])

        # Closed to new users: refused and sent back; enabled again, the same form registers.
        lines = ['login ADMIN %s expect 0' % admin, 'control %d expect 0' % DISABLE] + write_form(
            home, 'reg3', {LAST: text('Price'), FIRST: text('Pia')})
        lines += ['call 12 w0=$reg3 expect 1053'] + answer(home, 'C', REGISTRATION, 'closed.bin')
        lines += ['control %d expect 0' % ENABLE, 'call 12 w0=$C expect 0'] + answer(home, 'P', REGISTERED, 'price.bin')
        lines += ['call 12 w0=$P expect 0', 'logout expect 0']
        run(s, home, 'closed.tw', lines)
        closed = fields(os.path.join(home, 'closed.bin'))
        assert (text_of(closed, LAST), text_of(closed, FIRST)) == ('Price', 'Pia'), closed
        price = fields(os.path.join(home, 'price.bin'))
        assert text_of(price, USER_ID) == 'PPrice', price
        run(s, home, 'price.tw', ['login PPrice %s expect 0' % text_of(price, PASSWORD), 'logout expect 0'])
    finally:
        s.quit()
    print('registration form e2e: OK')


if __name__ == '__main__':
    main()
