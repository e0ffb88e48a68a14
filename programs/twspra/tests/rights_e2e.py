"""Access lists decide what each user may do, through the real server over TCP with the
independent peer.

  rights_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

BATCH adds five users, the conference "Club" with the folder "Notes", the document
"Memo" and one item "D-<user>" per user in it, links Club into every desktop and puts
bob into the privilege group "Remote Users". The administrator gives Club an access
list (anne all rights; dave 0; carl read, write and delete; the group "Remote Users"
read and create; the administrator 0; everyone else read) and Notes one (carl 0, erin
all rights); anne lists herself with rights 0 on her own mailbox. While one session
has a list open to change it, another (a client of version 2402) is told 1084 and may
only read it.

Then every user, in a session of its own, opens Club, the Memo and Notes, changes the
Memo's subject, creates a folder in Club and in Notes, renames its D-item and deletes
it; each answer is the one the rules give (a table of cases). The owner of a mailbox
keeps it whatever its list says; the administrator passes every list; an entry
decides before a group, a group before everyone; an object without a list of its own
has the rights of the one it was opened from. Afterwards Club holds exactly what the
answers say was done.

A user form (125) filled in and closed adds a user only for the administrator: anne makes
one on her own desktop and the new name cannot log in afterwards; the administrator's can.
A mail list holds its name in the directory until its item is deleted. Club's access list
lists as back links the desktops that link it, one less once erin takes it off hers; a link
left behind by carl's move of Club into a folder is taken out when checked. Club's access
list carries Club's settings as its form: what its writer changes there is in Club's header
when the list is opened again (anne, not the writer, is refused), and a list closed without a
change leaves settings made meanwhile as they are. The
administrator opens the model folder of "Remote Users" through a group's form and puts a
folder and two conferences into it: closed, they reach bob's desktop (the Club he has already
stays his). Once the conferences leave the model, the subscription it gave goes from bob's
desktop with its back link, and his own Club stays.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from login_e2e import LIMIT, Server, field, free_port, made_post_office  # noqa: E402
from mail_e2e import stop  # noqa: E402
from objects_e2e import ObjectPeer, pascal  # noqa: E402

SERVER, MAKER, SCRIPT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
PASSWORDS = {'anne': 'Secret1', 'bob': 'Secret2', 'carl': 'Secret3', 'dave': 'Secret4', 'erin': 'Secret5'}
USERS = list(PASSWORDS)
ACCESS_ENTRY = 29
FOLDER, DOCUMENT_SUBJECT = 2, 9
GROUP_FORM = 124
USER_FORM = 125
MAIL_LIST_FORM = 118
CONFERENCE = 1
NAME_IN_USE = 1033
FORM_DOCUMENT = 17
MADE_PASSWORD = 'Made42'
NOT_ALLOWED, READ_ONLY, NOT_ADMINISTRATOR, NO_SUCH_USER = 1030, 1067, 1029, 1003
NO_FIELD_MODE = 1089
# Field modes a login asks for (byte 35 of request 4).
PIECES, SINGLE, RESTRICTED = 1, 2, 8
# The fields of an access list's form (Club's settings) and their wire types.
LIFETIME, MAX_ITEMS, SIZE_LIMIT, LIMIT_ACTION, FLAG_NEW, FLAG_URGENT = range(1001, 1007)
WIRE_SHORT, WIRE_LONG = 6, 14
ATTRIBUTE_SET = 0x08  # a view or sort byte that carries a choice
SORT_REVERSED = 0x10  # a sort byte's order reversed

# Rights words: list and read (0x600), create (0x08), the write bits (0x31), delete (0x04),
# bit 16 (posting of any type).
ALL = 0x1DF7D
READ = 0x600
READ_CREATE = 0x608
READ_WRITE_DELETE = 0x625

# Access lists, in order: (name, rights); a group is named like a user.
CLUB_LIST = [('anne', ALL), ('dave', 0), ('carl', READ_WRITE_DELETE), ('Remote Users', READ_CREATE),
             ('ADMIN', 0), ('Everyone', READ)]
NOTES_LIST = [('carl', 0), ('erin', ALL)]

# What each answer is: user -> {step: result}. A step left out is not tried (the object it
# works on did not open). Steps: club (open), memo (open), subject (write the Memo), make
# (create a folder in Club), rename-own and delete-own (that folder, the user's own item),
# rename and delete (the user's D-item in Club, which BATCH added), notes (open),
# make-notes (create a folder in Notes), mailbox (open the own mailbox with its list of 0),
# make-mailbox (create a folder in it), group-form (create a privilege-group form on the
# desktop), user-form (close a filled-in user form that adds the user "made<user>").
OK = 0
EXPECTED = {
    # anne: listed with all rights; her own mailbox lists her with 0 and is hers all the same.
    'anne': {'group-form': NOT_ALLOWED, 'user-form': NOT_ADMINISTRATOR, 'club': OK, 'memo': OK, 'subject': OK, 'make': OK,
             'rename-own': OK, 'delete-own': OK, 'rename': OK, 'delete': OK,
             'notes': OK, 'make-notes': OK, 'mailbox': OK, 'make-mailbox': OK},
    # bob: by his group, read and create (so he may change and delete what he added himself);
    # Notes has nothing for him, so Club's rights hold.
    'bob': {'club': OK, 'memo': OK, 'subject': READ_ONLY, 'make': OK, 'rename-own': OK, 'delete-own': OK,
            'rename': NOT_ALLOWED,
            'delete': NOT_ALLOWED, 'notes': OK, 'make-notes': OK},
    # carl: by his entry, read, write and delete but no create; Notes lists him with 0.
    'carl': {'club': OK, 'memo': OK, 'subject': OK, 'make': NOT_ALLOWED, 'rename': OK, 'delete': OK,
             'notes': NOT_ALLOWED},
    # dave: listed with 0.
    'dave': {'club': NOT_ALLOWED},
    # the administrator: listed with 0, passes every list.
    'ADMIN': {'group-form': OK, 'user-form': OK, 'club': OK, 'memo': OK, 'subject': OK, 'make': OK,
              'rename-own': OK, 'delete-own': OK, 'rename': OK, 'delete': OK,
              'notes': OK, 'make-notes': OK},
    # erin: in no entry and no group of her own: everyone's read; all rights in Notes.
    'erin': {'club': OK, 'memo': OK, 'subject': READ_ONLY, 'make': NOT_ALLOWED, 'rename': NOT_ALLOWED,
             'delete': NOT_ALLOWED, 'notes': OK, 'make-notes': OK},
}


def pstr(text, size):
    b = text.encode('mac_roman')
    return (bytes([len(b)]) + b).ljust(size, b'\0')


class RightsPeer(ObjectPeer):
    """The independent peer as one user: requests with their answers' results."""

    def start(self, user, password, version, mode=0):
        result, data = self.login(user, password, version=version, mode=mode)
        assert result == 0, (user, result)
        self.desktop, = struct.unpack_from('>h', data, 2)
        return self.items_of(self.desktop)

    def result_of(self, code, body, answer=None):
        """Sends request code and waits for its answer (reply answer, else code): (result, data)."""
        self.request(code, body)
        _, data = self.reply(answer or code)
        return struct.unpack_from('>h', data, 0)[0], data

    def open(self, container, index):
        """Opens item index of container (request 7): (result, ObjID, flags at 30); the
        contents that follow an open are read to their end."""
        result, data = self.result_of(7, struct.pack('>hhh', container, index, 0))
        obj, = struct.unpack_from('>h', data, 4)
        if result != 0:
            return result, 0, 0
        return result, obj, struct.unpack_from('>I', data, 30)[0]

    def open_items(self, container, index):
        """Opens a container: (result, ObjID, {name: index})."""
        result, obj, _ = self.open(container, index)
        if result != 0:
            return result, 0, {}
        return result, obj, {name: i for i, name, _ in self.items_of(obj)}

    def open_document(self, container, index):
        result, obj, _ = self.open(container, index)
        if result == 0:
            self.data_replies(obj)
        return result, obj

    def create(self, container, type_, name, tag=5, form=0):
        body = bytearray(32)
        body[0] = type_
        body[1:1 + 25] = pstr(name, 25)
        struct.pack_into('>hhh', body, 26, container, tag, form)
        return self.result_of(13, bytes(body))[0]

    def make_user(self, login):
        """Creates a user form on the desktop, fills it in for a new network user login and
        closes it: the answer to the close."""
        body = bytearray(32)
        body[0] = FORM_DOCUMENT
        body[1:1 + 25] = pstr('Form-' + login, 25)
        struct.pack_into('>hhh', body, 26, self.desktop, 5, USER_FORM)
        result, data = self.result_of(13, bytes(body))
        assert result == 0, result
        form, = struct.unpack_from('>h', data, 4)

        def text(fid, value):
            return struct.pack('>HHH', fid, 3 + len(value), 0) + pstr(value, 1 + len(value))
        fields = (text(1001, login.title()) + text(1004, login) + struct.pack('>HHHH', 1005, 4, 6, 1) +
                  text(1105, MADE_PASSWORD))
        result, _ = self.result_of(9, struct.pack('>hhhIH', form, 20, 0, 0, len(fields)) + fields)
        assert result == 0, result
        return self.close(form)

    def rename(self, container, index, name):
        body = struct.pack('>hhhhI', container, 1, index, 0, 0).ljust(22, b'\0') + pstr(name, 24)
        return self.result_of(9, body)[0]

    def set_subject(self, document, subject):
        return self.result_of(9, struct.pack('>hhh', document, DOCUMENT_SUBJECT, 0) + pstr(subject, 82))[0]

    def delete(self, container, index):
        return self.result_of(11, struct.pack('>hhh', container, 1, index))[0]

    def close(self, obj):
        return self.result_of(12, struct.pack('>hh', obj, 0))[0]

    def open_list(self, container, index):
        """Opens the access list of item index (request 55): (result, ObjID); its entries are
        read to their end, the fields of its form kept in self.fields ({field id: number})."""
        result, data = self.result_of(55, struct.pack('>hhh', container, index, 0), answer=7)
        told, acl = struct.unpack_from('>Hh', data, 2)
        assert told == 11, (result, data[:8])
        replies = self.data_replies(acl)
        self.fields = fields_of(replies)
        # How the fields came: in pieces of the stream (20) or a field a reply (the field id).
        self.field_kinds = {'pieces' if kind == 20 else 'single' for kind, _, _ in replies
                            if kind == 20 or 1000 <= kind < 8000}
        return result, acl

    def set_field(self, acl, field, wire_type, value):
        """Sets a field of the access list's form (request 9, kind = the field id): the answer."""
        data = struct.pack('>HI' if wire_type == WIRE_LONG else '>Hh', wire_type, value)
        return self.result_of(9, struct.pack('>hHhhH', acl, field, 0, 0, len(data)) + data)[0]

    def container_settings(self, container, size_limit, action, options):
        """Sets an open container's size limit, limit action and option byte (request 9, kind
        17): the answer."""
        body = struct.pack('>hhhhIhBB', container, 17, 0, 0, size_limit, 0, options, action)
        return self.result_of(9, body)[0]

    def container_attributes(self, container, icon, view, sort):
        """Sets the icon, view and sort an open container is shown with (request 9, kind 17 of
        16 bytes, in the bytes the link leaves as they are: the view at 6 with 0x80, the
        attributes alone; the sort at 7; the icon in the word at 12, least significant byte
        first): the answer."""
        body = struct.pack('>hhh', container, 17, 0) + bytes([0x80 | view, sort]) + struct.pack('>I', 0) + \
            struct.pack('<H', icon) + struct.pack('>BB', 0, 0)
        return self.result_of(9, body)[0]

    def icons(self, container):
        """The open container listed anew (request 66): each item's icon (the wire item's word at
        11, least significant byte first as the server keeps it) by name."""
        self.request(66, struct.pack('>hh', container, 1))
        _, data = self.reply(66)
        assert struct.unpack_from('>h', data, 0)[0] == 0, data[:4]
        return {pascal(d, 8 + 15): struct.unpack_from('<H', d, 8 + 11)[0]
                for t, _, d in self.data_replies(container) if t == 1}

    def first_of(self, codes):
        """The next reply whose code is one of codes, skipping the server's notices: (code, data)."""
        while True:
            code, data = self.reply()
            if code in codes:
                return code, data

    def enter(self, acl, at, name, rights):
        return self.result_of(10, struct.pack('>hhhIh', acl, ACCESS_ENTRY, at, rights, 0) + pstr(name, 24))[0]

    def back_links(self, container, index):
        """The names the access list of item index lists as back links (replies 30): the users
        whose desktops hold a link to it."""
        result, data = self.result_of(55, struct.pack('>hhh', container, index, 0), answer=7)
        assert result == 0, result
        acl, = struct.unpack_from('>h', data, 4)
        names = []
        while True:
            code, data = self.reply()
            if code == 30:
                names.append(pascal(data, 16))
            elif code == 24 and struct.unpack_from('>h', data, 0)[0] == acl:
                break
        assert self.close(acl) == 0
        return names

    def check_back_link(self, container, index, link):
        """Asks the access list of item index to check its back link number link (request 11,
        data type 30): the answer."""
        result, data = self.result_of(55, struct.pack('>hhh', container, index, 0), answer=7)
        assert result == 0, result
        acl, = struct.unpack_from('>h', data, 4)
        self.data_replies(acl)
        # (Unlike an item's delete, the list's index goes most significant byte first.)
        result = self.result_of(11, struct.pack('>hhh', acl, 30, link))[0]
        assert self.close(acl) == 0
        return result

    def move(self, container, index, target):
        """Moves item index of container into the open container target (request 15)."""
        return self.result_of(15, struct.pack('>hhhh', container, index, target, 1))[0]

    def open_model(self):
        """Opens the model folder of "Remote Users" through its group's form on the desktop
        (request 57): its ObjID and {item name: index}."""
        form = {name: i for i, name, _ in self.list_items(self.desktop)}['Remote Users']
        self.request(57, struct.pack('>hhB', self.desktop, form, 0))
        _, data = self.first_of((57,))
        # The answer turns only its first two words: the ObjID at 4 comes as the host holds it.
        result, model = struct.unpack_from('>h', data, 0)[0], struct.unpack_from('<h', data, 4)[0]
        assert result == 0, result
        return model, {name: i for i, name, _ in self.items_of(model)}

    def give_list(self, container, index, entries):
        """Opens the access list of item index and enters entries in order."""
        result, acl = self.open_list(container, index)
        assert result == 0, result
        for at, (name, rights) in enumerate(entries):
            result = self.enter(acl, at, name, rights)
            assert result == 0, (name, result)
        assert self.close(acl) == 0


def raw_fields(replies):
    """The fields of a form in data replies: {field id: wire value}. A client before 2441
    gets one field a reply (the head's data type is the field id), a later one the stored
    stream (data type 20) in pieces."""
    values, stream = {}, b''
    for kind, _, data in replies:
        length = struct.unpack_from('>H', data, 8)[0] & 0x7FFF
        if kind == 20:
            stream += data[10:10 + length]
        elif 1000 <= kind < 8000:
            values[kind] = data[10:10 + length]
    while len(stream) >= 4:
        fid, length = struct.unpack_from('>HH', stream, 0)
        values[fid] = stream[4:4 + length]
        stream = stream[4 + length:]
    return values


def fields_of(replies):
    """The numbers of a form's fields in data replies: {field id: value}. A value is its wire
    type, then the number: 4 bytes for a long, else 2."""
    return {f: struct.unpack_from('>I' if len(v) == 6 else '>h', v, 2)[0] for f, v in raw_fields(replies).items()}


def session(port, user, password, version=2200, mode=0):
    peer = RightsPeer(port, limit=LIMIT)
    return peer, {name: i for i, name, _ in peer.start(user, password, version, mode)}


def try_user(port, user, password):
    """Every step as user: {step: result}."""
    got = {}
    peer, desk = session(port, user, password)
    try:
        # A privilege-group form is the administrators' to make.
        if user in ('anne', 'ADMIN'):
            got['group-form'] = peer.create(peer.desktop, 17, 'Group', form=GROUP_FORM)
            got['user-form'] = peer.make_user('made' + user.lower())
        if 'MailBox' in desk and user == 'anne':
            got['mailbox'], box, _ = peer.open_items(peer.desktop, desk['MailBox'])
            if got['mailbox'] == 0:
                got['make-mailbox'] = peer.create(box, FOLDER, 'Kept')
        got['club'], club, items = peer.open_items(peer.desktop, desk['Club'])
        if got['club'] != 0:
            return got
        got['memo'], memo = peer.open_document(club, items['Memo'])
        if got['memo'] == 0:
            got['subject'] = peer.set_subject(memo, 'Seen by %s' % user)
            peer.close(memo)
        got['make'] = peer.create(club, FOLDER, 'New-%s' % user)
        if got['make'] == OK:
            # What a user added is the user's own: renamed and deleted with the create right.
            own = {name: i for i, name, _ in peer.list_items(club)}['New-%s' % user]
            got['rename-own'] = peer.rename(club, own, 'Own-%s' % user)
            got['delete-own'] = peer.delete(club, own)
        got['rename'] = peer.rename(club, items['D-%s' % user], 'W-%s' % user)
        got['delete'] = peer.delete(club, items['D-%s' % user])
        got['notes'], notes, _ = peer.open_items(club, items['Notes'])
        if got['notes'] == 0:
            got['make-notes'] = peer.create(notes, FOLDER, 'N-%s' % user)
        return got
    finally:
        assert peer.logout()[0] == 0
        peer.sock.close()


def main():
    home, made = made_post_office(SCRATCH, MAKER)
    passwords = dict(PASSWORDS, ADMIN=field(made, 'Administrator password:', 'password:'))
    setup = ['ADD network "%s" "%s" "X" "%s" "" "%s" "" "" ""' % (u, u.title(), u.title(), p)
             for u, p in PASSWORDS.items()]
    setup += ['PGADD bob "Remote Users"',
              'NEW "" Club "the club" Conference',
              'NEW Club Notes "" Folder',
              'NEW Club Memo "" Document']
    setup += ['NEW Club D-%s "" Folder' % u for u in USERS + ['ADMIN']]
    setup += ['LINK User %s Club' % u for u in USERS + ['ADMIN']]
    with open(os.path.join(home, 'setup.txt'), 'w') as f:
        f.write('\n'.join(setup) + '\n')

    s = Server(home, free_port(), 8)
    try:
        s.expect('started.')
        s.expect('> ')
        out = s.command('BATCH setup.txt', 'Batch Admin: Done.')
        assert 'failed' not in out and 'Error' not in out and 'No such' not in out, out
        assert "PGAdd: User 'bob' updated." in out, out

        # The administrator gives Club and Notes their lists; anne lists herself with 0.
        admin, desk = session(s.port, 'ADMIN', passwords['ADMIN'])
        admin.give_list(admin.desktop, desk['Club'], CLUB_LIST)
        result, club, items = admin.open_items(admin.desktop, desk['Club'])
        assert result == 0, result
        admin.give_list(club, items['Notes'], NOTES_LIST)

        # One writer at a time: while the administrator has Club's list open, anne (a client
        # that hears it) is told 1084 and may only read it; once it is closed she may change it.
        result, held = admin.open_list(admin.desktop, desk['Club'])
        assert result == 0, result
        # Asked again, the session is told the list it has open (reply 62); an item that is not
        # there is refused by the request's own reply.
        admin.request(55, struct.pack('>hhh', admin.desktop, desk['Club'], 0))
        code, data = admin.first_of((7, 55, 62))
        assert (code,) + struct.unpack_from('>hh', data, 0) == (62, 1702, held), (code, data[:6])
        admin.request(55, struct.pack('>hhh', admin.desktop, 999, 0))
        code, data = admin.first_of((7, 55, 62))
        assert (code, struct.unpack_from('>h', data, 0)[0]) == (55, 1020), (code, data[:6])
        anne, anne_desk = session(s.port, 'anne', passwords['anne'], version=2402)
        result, acl = anne.open_list(anne.desktop, anne_desk['Club'])
        assert result == 1084, result
        assert anne.enter(acl, 9, 'erin', READ) == NOT_ALLOWED
        assert anne.set_field(acl, SIZE_LIMIT, WIRE_LONG, 1) == NOT_ALLOWED
        assert anne.close(acl) == 0
        assert admin.close(held) == 0
        result, acl = anne.open_list(anne.desktop, anne_desk['Club'])
        assert result == 0, result
        assert anne.close(acl) == 0
        assert anne.logout()[0] == 0
        anne.sock.close()
        admin.close(club)
        assert admin.logout()[0] == 0
        admin.sock.close()
        anne, desk = session(s.port, 'anne', passwords['anne'])
        anne.give_list(anne.desktop, desk['MailBox'], [('anne', 0)])
        assert anne.logout()[0] == 0
        anne.sock.close()

        got = {user: try_user(s.port, user, passwords[user]) for user in EXPECTED}
        wrong = {u: (got[u], EXPECTED[u]) for u in EXPECTED if got[u] != EXPECTED[u]}
        assert not wrong, 'answers differ (got, expected):\n' + '\n'.join(
            '%s: %s\n  %s' % (u, g, e) for u, (g, e) in wrong.items()) + '\n' + s.text()[-3000:]

        # Club holds what the answers made: refused steps left nothing behind.
        admin, desk = session(s.port, 'ADMIN', passwords['ADMIN'])
        _, club, items = admin.open_items(admin.desktop, desk['Club'])
        want = {'Notes', 'Memo'}
        for user, steps in EXPECTED.items():
            if steps.get('make') == OK and steps.get('delete-own') != OK:
                want.add(('Own-%s' if steps.get('rename-own') == OK else 'New-%s') % user)
            if steps.get('delete') != OK:
                want.add(('W-%s' if steps.get('rename') == OK else 'D-%s') % user)
        assert set(items) == want, (sorted(items), sorted(want))
        assert admin.logout()[0] == 0
        admin.sock.close()

        # A mail list's name is a directory name: a conference cannot take it while the list
        # lives, and can once the list's item is deleted.
        admin, desk = session(s.port, 'ADMIN', passwords['ADMIN'])
        assert admin.create(admin.desktop, FORM_DOCUMENT, '', form=MAIL_LIST_FORM) == 0
        made = {name: i for i, name, _ in admin.list_items(admin.desktop)}['New Mail List']
        assert admin.rename(admin.desktop, made, 'Friends') == 0
        assert admin.create(admin.desktop, CONFERENCE, 'Friends') == NAME_IN_USE
        assert admin.delete(admin.desktop, made) == 0
        assert admin.create(admin.desktop, CONFERENCE, 'Friends') == 0
        assert admin.logout()[0] == 0
        admin.sock.close()

        # Club lists the desktops that link it; erin takes it off hers, and it lists one less.
        admin, desk = session(s.port, 'ADMIN', passwords['ADMIN'])
        before = admin.back_links(admin.desktop, desk['Club'])
        assert len(before) == len(USERS) + 1, before
        erin, erin_desk = session(s.port, 'erin', passwords['erin'])
        assert erin.delete(erin.desktop, erin_desk['Club']) == 0
        assert erin.logout()[0] == 0
        erin.sock.close()
        after = admin.back_links(admin.desktop, desk['Club'])
        assert len(after) == len(USERS) and set(before) - set(after), (before, after)
        # carl moves Club off his desktop into a folder there: the back link stays behind, names
        # a desktop item that is gone, and a check takes it out; a link that holds stays.
        carl, carl_desk = session(s.port, 'carl', passwords['carl'])
        assert carl.create(carl.desktop, FOLDER, 'Moved') == 0
        carl_desk = {name: i for i, name, _ in carl.list_items(carl.desktop)}
        result, moved, _ = carl.open(carl.desktop, carl_desk['Moved'])
        assert result == 0, result
        assert carl.result_of(15, struct.pack('>hhhh', carl.desktop, carl_desk['Club'], moved, 1))[0] == 0
        assert carl.logout()[0] == 0
        carl.sock.close()
        stale = [i for i, name in enumerate(after) if 'carl' in name.lower()]
        assert len(stale) == 1, after
        for index, left in ((0, after), (stale[0], [n for n in after if 'carl' not in n.lower()])):
            checked = admin.check_back_link(admin.desktop, desk["Club"], index)
            assert checked == 0, (index, checked)
            assert admin.back_links(admin.desktop, desk['Club']) == left, (index, left)
        assert admin.logout()[0] == 0
        admin.sock.close()

        # An access list's form carries its container's settings: what the list's writer changes
        # lands in Club's header when the list is closed, and is there when it is opened again
        # (by a client of 2441, which gets the fields in pieces, not one by one).
        admin, desk = session(s.port, 'ADMIN', passwords['ADMIN'])
        result, acl = admin.open_list(admin.desktop, desk['Club'])
        assert result == 0, result
        unset = {LIFETIME: 0, MAX_ITEMS: 0, SIZE_LIMIT: 0, LIMIT_ACTION: 0, FLAG_NEW: 0, FLAG_URGENT: 0}
        assert admin.fields == unset, admin.fields
        for fid, wire_type, value in ((SIZE_LIMIT, WIRE_LONG, 64), (LIMIT_ACTION, WIRE_SHORT, 2),
                                      (FLAG_NEW, WIRE_SHORT, 1), (LIFETIME, WIRE_LONG, 86400 * 40)):
            assert admin.set_field(acl, fid, wire_type, value) == 0, fid
        # Not a field of the form (nor an entry's kind 18 or 29): refused, nothing stored.
        assert admin.set_field(acl, 19, WIRE_SHORT, 1) == 1017
        assert admin.close(acl) == 0
        assert admin.logout()[0] == 0
        admin.sock.close()
        changed = {**unset, SIZE_LIMIT: 64, LIMIT_ACTION: 2, FLAG_NEW: 1, LIFETIME: 86400 * 40}
        admin, desk = session(s.port, 'ADMIN', passwords['ADMIN'], version=2441)
        result, acl = admin.open_list(admin.desktop, desk['Club'])
        assert (result, admin.fields) == (0, changed), (result, admin.fields)
        # A list closed without a change leaves the header alone: Club's settings changed
        # meanwhile (request 9, kind 17, on Club itself) stay as they were set.
        result, club, _ = admin.open_items(admin.desktop, desk['Club'])
        assert result == 0, result
        assert admin.container_settings(club, 128, 3, 0x40) == 0
        assert admin.close(acl) == 0
        assert admin.close(club) == 0
        result, acl = admin.open_list(admin.desktop, desk['Club'])
        settled = {**changed, SIZE_LIMIT: 128, LIMIT_ACTION: 3, FLAG_NEW: 0, FLAG_URGENT: 1}
        assert (result, admin.fields) == (0, settled), (result, admin.fields)
        assert admin.close(acl) == 0
        # How a client shows Club (kind 17 with the view and sort alone): the view and the sort
        # come back with Club's next open (words at 18 and 20), the icon is its item's on the
        # desktop; a view byte with bits above its flag is refused; the settings stay.
        result, club, _ = admin.open_items(admin.desktop, desk['Club'])
        assert result == 0, result
        icon = admin.icons(admin.desktop)['Club']
        assert admin.container_attributes(club, 0, ATTRIBUTE_SET | 1, ATTRIBUTE_SET | 5) == 0
        assert admin.icons(admin.desktop)['Club'] == icon
        assert admin.container_attributes(club, 4711, 0x10, 0) == 1020
        assert admin.icons(admin.desktop)['Club'] == icon
        assert admin.container_attributes(club, 4711, 0, ATTRIBUTE_SET | 0x20 | 2) == 1020
        assert admin.container_attributes(club, 4711, 0, ATTRIBUTE_SET | SORT_REVERSED | 2) == 0
        assert admin.close(club) == 0
        assert admin.icons(admin.desktop)['Club'] == 4711
        result, data = admin.result_of(7, struct.pack('>hhh', admin.desktop, desk['Club'], 0))
        assert result == 0, result
        club, = struct.unpack_from('>h', data, 4)
        assert struct.unpack_from('>hh', data, 18) == (ATTRIBUTE_SET | 1, ATTRIBUTE_SET | SORT_REVERSED | 2), data[18:22]
        admin.items_of(club)
        assert admin.close(club) == 0
        result, acl = admin.open_list(admin.desktop, desk['Club'])
        assert (result, admin.fields) == (0, settled), (result, admin.fields)
        assert admin.close(acl) == 0
        assert admin.logout()[0] == 0
        admin.sock.close()

        # The field mode a login asks for: how the fields come (by version, unless the mode says
        # otherwise), and mode 8 only for a user with the right (the administrator; not bob).
        for user, version, mode, answer, came in (('ADMIN', 2200, 0, OK, {'single'}),
                                                  ('ADMIN', 2200, PIECES, OK, {'pieces'}),
                                                  ('ADMIN', 2441, SINGLE, OK, {'single'}),
                                                  ('ADMIN', 2441, RESTRICTED, OK, {'pieces'}),
                                                  ('ADMIN', 2099, PIECES, OK, {'single'}),
                                                  ('bob', 2441, RESTRICTED | PIECES, NO_FIELD_MODE, None),
                                                  ('bob', 2441, PIECES, OK, None)):
            peer = RightsPeer(s.port, limit=LIMIT)
            result, data = peer.login(user, passwords[user], version=version, mode=mode)
            assert result == answer, (user, version, mode, result)
            if result == 0 and came:
                peer.desktop, = struct.unpack_from('>h', data, 2)
                desk = {name: i for i, name, _ in peer.items_of(peer.desktop)}
                result, acl = peer.open_list(peer.desktop, desk['Club'])
                assert (result, peer.field_kinds, peer.fields) == (0, came, settled), (version, mode, result)
                assert peer.close(acl) == 0
            if result == 0:
                assert peer.logout()[0] == 0
            peer.sock.close()

        # A group's form opens the group's model folder; what is put there reaches the desktops
        # of the group's users once it is closed.
        admin, desk = session(s.port, 'ADMIN', passwords['ADMIN'])
        assert admin.create(admin.desktop, FORM_DOCUMENT, 'Remote Users', form=GROUP_FORM) == 0
        model, _ = admin.open_model()
        assert admin.create(model, FOLDER, 'Handbook') == 0
        # Two conferences go into the model too: "Lounge", new, and Club, which bob has already.
        assert admin.create(admin.desktop, CONFERENCE, 'Lounge') == 0
        desk = {name: i for i, name, _ in admin.list_items(admin.desktop)}
        for name in ('Lounge', 'Club'):
            assert admin.move(admin.desktop, desk[name], model) == 0, name
        assert admin.close(model) == 0
        s.expect("Modelling 'bob' Item 'Lounge'")
        bob, bob_desk = session(s.port, 'bob', passwords['bob'])
        assert {'Handbook', 'Lounge', 'Club'} <= set(bob_desk), sorted(bob_desk)
        assert bob.logout()[0] == 0
        bob.sock.close()
        # Both leave the model: the subscription it gave goes with its back link; the Club bob
        # had of his own stays.
        model, held = admin.open_model()
        for name in ('Lounge', 'Club'):
            assert admin.move(model, held[name], admin.desktop) == 0, name
        assert admin.close(model) == 0
        s.expect("Model: Remove subscription 'bob' Item 'Lounge'")
        bob, bob_desk = session(s.port, 'bob', passwords['bob'])
        assert 'Lounge' not in bob_desk and {'Handbook', 'Club'} <= set(bob_desk), sorted(bob_desk)
        assert bob.logout()[0] == 0
        bob.sock.close()
        desk = {name: i for i, name, _ in admin.list_items(admin.desktop)}
        links = admin.back_links(admin.desktop, desk['Lounge'])
        assert not [n for n in links if 'bob' in n.lower()], links
        assert 'Model: Remove subscription' not in s.text().replace(
            "Model: Remove subscription 'bob' Item 'Lounge'", ''), s.text()[-3000:]
        assert admin.logout()[0] == 0
        admin.sock.close()

        # Only the administrator's user form added a user.
        for user, made in (('ADMIN', OK), ('anne', NO_SUCH_USER)):
            peer = RightsPeer(s.port, limit=LIMIT)
            result, _ = peer.login('made' + user.lower(), MADE_PASSWORD)
            assert result == made, (user, result)
            if result == 0:
                assert peer.logout()[0] == 0
            peer.sock.close()
    finally:
        stop(s)
    print('rights: ok')


if __name__ == '__main__':
    main()
