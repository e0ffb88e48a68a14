"""Renaming items that stand for more than themselves (update kind 1), through the real server over
TCP with the independent peer.

  rename_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

The administrator:
- renames a folder on the desktop: it keeps its icon; a folder renamed as the address book is the
  user's book from then on and shows the book's icon;
- makes the privilege group "Crew" through a group form, then renames the form's item to
  "Deck Crew": the group is found by the new name in an access list, no longer by the old one,
  and the form's own name field says the new name, so that closing the form again keeps it;
  renaming it to another group's name is refused with 1080 and changes nothing.
Renaming to the same name succeeds and changes nothing.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from login_e2e import LIMIT  # noqa: E402
from mail_e2e import stop  # noqa: E402
from postoffice import admin_post_office  # noqa: E402
from rights_e2e import FOLDER, FORM_DOCUMENT, RightsPeer, pstr, raw_fields  # noqa: E402

SERVER, MAKER, SCRIPT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
GROUP_FORM = 88
GROUP_NAME_FIELD = 1301
FOLDER_ICON, BOOK_ICON = 26093, 23014
NAME_IN_USE, UNKNOWN = 1080, 1003


def text_fields(replies):
    """The text fields of a form in data replies: {field id: text}; a text value is its wire
    type word, then a Pascal string."""
    return {f: v[3:3 + v[2]].decode('mac_roman') for f, v in raw_fields(replies).items()
            if len(v) >= 3 and len(v) >= 3 + v[2]}


class RenamePeer(RightsPeer):
    def items(self, container):
        """{name: (index, icon)} of an open container as the server lists it now."""
        self.request(66, struct.pack('>hh', container, 1))
        _, data = self.reply(66)
        assert struct.unpack_from('>h', data, 0)[0] == 0
        out = {}
        for t, i, d in self.data_replies(container):
            if t == 1:
                # the icon word of the wire item record at 11, as the server keeps it
                out[d[8 + 16:8 + 16 + d[8 + 15]].decode('mac_roman')] = (i, struct.unpack_from('<H', d, 8 + 11)[0])
        return out

    def group_field(self, index):
        """Opens the group form at desktop item index, reads its name field and closes it."""
        result, obj, _ = self.open(self.desktop, index)
        assert result == 0, result
        fields = text_fields(self.data_replies(obj))
        assert self.close(obj) == 0
        return fields.get(GROUP_NAME_FIELD)

    def make_group_form(self, name):
        """A group form named name on the desktop, its name field filled and closed, which
        applies it."""
        body = bytearray(32)
        body[0] = FORM_DOCUMENT
        body[1:1 + 25] = pstr(name, 25)
        struct.pack_into('>hhh', body, 26, self.desktop, 5, GROUP_FORM)
        result, data = self.result_of(13, bytes(body))
        assert result == 0, result
        form, = struct.unpack_from('>h', data, 4)
        value = name.encode('mac_roman')
        field = struct.pack('>HHH', GROUP_NAME_FIELD, 3 + len(value), 0) + bytes([len(value)]) + value
        result, _ = self.result_of(9, struct.pack('>hhhIH', form, 20, 0, 0, len(field)) + field)
        assert result == 0, result
        assert self.close(form) == 0

    def group_known(self, name):
        """Whether Club's access list takes the name (a user or a group): entered and taken out."""
        desk = {n: i for i, n, _ in self.list_items(self.desktop)}
        result, acl = self.open_list(self.desktop, desk['Club'])
        assert result == 0, result
        entered = self.enter(acl, 0, name, 0)
        if entered == 0:
            assert self.result_of(11, struct.pack('>hhh', acl, 29, 0))[0] == 0
        assert self.close(acl) == 0
        assert entered in (0, UNKNOWN), entered
        return entered == 0


def main():
    home, s, admin_password = admin_post_office(SCRATCH, MAKER, ['NEW "" Club "the club" Conference',
                                                                 'LINK User ADMIN Club'], 2)
    admin = None
    try:
        admin = RenamePeer(s.port, limit=LIMIT)
        admin.start('ADMIN', admin_password, 2200)

        # Folders: a plain rename keeps the icon; the address book's name brings its icon.
        for name in ('Drafts', 'Old'):
            assert admin.create(admin.desktop, FOLDER, name) == 0
        items = admin.items(admin.desktop)
        assert items['Old'][1] == FOLDER_ICON, items['Old']
        assert admin.rename(admin.desktop, items['Old'][0], 'Older') == 0
        assert admin.rename(admin.desktop, items['Drafts'][0], 'Address Book') == 0
        items = admin.items(admin.desktop)
        assert items['Older'][1] == FOLDER_ICON, items['Older']
        assert items['Address Book'][1] == BOOK_ICON, items['Address Book']

        # A group made through its form, renamed through the form's item.
        admin.make_group_form('Crew')
        assert admin.group_known('Crew')
        items = admin.items(admin.desktop)
        assert admin.rename(admin.desktop, items['Crew'][0], 'Crew') == 0
        assert admin.rename(admin.desktop, items['Crew'][0], 'Deck Crew') == 0
        assert admin.group_known('Deck Crew')
        assert not admin.group_known('Crew')
        items = admin.items(admin.desktop)
        assert admin.group_field(items['Deck Crew'][0]) == 'Deck Crew'
        assert admin.group_known('Deck Crew'), 'the form closed again renamed the group back'

        # Another group's name is taken.
        admin.make_group_form('Riggers')
        items = admin.items(admin.desktop)
        assert admin.rename(admin.desktop, items['Riggers'][0], 'Deck Crew') == NAME_IN_USE
        items = admin.items(admin.desktop)
        assert 'Riggers' in items and admin.group_known('Riggers') and admin.group_known('Deck Crew')

        assert admin.logout()[0] == 0
    finally:
        stop(s)
    print('rename end to end: ok')


if __name__ == '__main__':
    main()
