"""A message with a picture attached, from one user to another through the real server.

  attach_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

anne writes bob a message with plain, bold, italic and red text and a GIF made by ImageMagick
attached; bob reads the same text and styles, saves the attachment byte for byte, and the
picture the viewer extension draws when he opens it equals ImageMagick's decoding of the GIF.
A file anne uploads to the conference "Shared", on both users' desktops, reaches bob byte for
byte. bob forwards the message to carol, the picture with it. Once every user deleted the
messages, the audit frees their attachments. Bad attachments are
refused with their codes; a link cut while anne attaches a file ends
in an alert, never a hang.
"""
import os
import shutil
import subprocess
import time

from clientlib import LIMIT  # noqa: E402
from send_e2e import MAILBOX, NAMES, STYLED, Client, cut_link, post_office, run  # noqa: E402


def ppm(path):
    """The picture as ImageMagick decodes it, flattened on white, as PPM bytes."""
    return subprocess.run(['convert', path, '-background', 'white', '-layers', 'flatten', '-alpha', 'off', 'ppm:-'],
                          check=True, capture_output=True, timeout=LIMIT).stdout


def message(out, after):
    """The show of a message printed after the line starting with `after`: (author, body, runs,
    [(index, kb, available, name)] of its attachments)."""
    at = next(i for i, line in enumerate(out) if line.startswith(after))
    at = next(i for i in range(at, len(out)) if out[i].startswith('author '))
    lines = []
    for line in out[at:]:
        if line.split(' ')[0] not in ('author', 'date', 'options', 'name', 'field', 'attachments', 'attachment',
                                      'body', 'run'):
            break
        lines.append(line)
    body = next(line for line in lines if line.startswith('body '))[len('body x '):]
    runs = [tuple(int(w) for w in line.split()[1:]) for line in lines if line.startswith('run ')]
    attached = []
    for line in lines:
        if line.startswith('attachment '):
            _, index, kb, available, name = line.split(' ', 4)
            attached.append((int(index), int(kb), int(available), name))
    return lines[0][len('author '):], body, runs, attached


def stored(home, data):
    """The files of the post office's store that hold data."""
    found = []
    for folder, _, files in os.walk(os.path.join(home, 'PPO')):
        for name in files:
            try:
                with open(os.path.join(folder, name), 'rb') as f:
                    if data in f.read():
                        found.append(os.path.join(folder, name))
            except FileNotFoundError:
                pass  # the server's audit removed it while we looked
    return found


def picture(home, name, size):
    """A palette GIF made by ImageMagick: a red square and a blue disc on white."""
    path = os.path.join(home, name)
    subprocess.run(['convert', '-size', size, 'xc:white', '-fill', 'red', '-draw', 'rectangle 3,3 12,12',
                    '-fill', 'blue', '-draw', 'circle 22,9 25,9', '-type', 'Palette', path], check=True, timeout=LIMIT)
    return path


def main():
    home, s, port = post_office()
    try:
        # a conference on both desktops: the folder both users reach
        with open(os.path.join(home, 'shared.txt'), 'w') as f:
            f.write('NEW "" Shared "files for all" Conference\nLINK User anne Shared\nLINK User bob Shared\n')
        s.command('BATCH shared.txt', 'Batch Admin: Done.')
        gif = picture(home, 'sketch.gif', '40x30')
        with open(gif, 'rb') as f:
            gif_bytes = f.read()

        # bob waits in his mailbox; anne writes to him with the picture attached
        bob = Client(home, 'bob', port, MAILBOX + ['wait-mail With a picture', 'open-new', 'wait', 'show',
                                                   'save-attachment 0 %s' % os.path.join(home, 'saved.gif'),
                                                   'open-attachment 0 %s' % os.path.join(home, 'opened.png'),
                                                   'save-attachment 1 %s' % os.path.join(home, 'none.gif'),
                                                   'close'])
        bob.expect('complete')
        out = run(home, 'anne', port, MAILBOX + ['create With a picture', 'to bob',
                                                 'body plain *bold* /italic/ #red# end', 'attach %s' % gif, 'show',
                                                 'command 152', 'close'])
        assert 'attached sketch.gif' in out, out
        _, _, _, attached = message(out, 'attached ')
        kb = (len(gif_bytes) + 1023) // 1024  # the file's own kilobytes, rounded up
        assert attached == [(0, kb, 1, 'sketch.gif')], attached

        out = bob.finish()
        failed = [line for line in out if ' failed ' in line]
        assert failed == ['save-attachment failed 1020'], '\n'.join(out)
        author, body, runs, attached = message(out, 'mail With a picture')
        assert author == NAMES['anne'] and body == 'plain bold italic red end' and runs == STYLED, (author, body, runs)
        assert attached == [(0, kb, 1, 'sketch.gif')], attached
        assert 'saved 0' in out and 'picture 40 30' in out, out
        with open(os.path.join(home, 'saved.gif'), 'rb') as f:
            assert f.read() == gif_bytes, 'the attachment came back changed'
        assert ppm(os.path.join(home, 'opened.png')) == ppm(gif), 'the picture is drawn unlike ImageMagick'
        assert not [n for n in os.listdir(home) if '.part' in n], 'a temporary download was left behind'

        # a file anne uploads to the shared conference reaches bob byte for byte
        notes = os.path.join(home, 'notes.bin')
        with open(notes, 'wb') as f:
            f.write(os.urandom(70000))
        run(home, 'anne', port, ['desktop', 'open-item Shared', 'wait', 'upload %s notes.bin' % notes])
        back = os.path.join(home, 'notes-back.bin')
        run(home, 'bob', port, ['desktop', 'open-item Shared', 'wait', 'download notes.bin %s' % back])
        with open(notes, 'rb') as a, open(back, 'rb') as b:
            assert a.read() == b.read(), 'the shared file came back changed'

        # bob forwards it to carol: the picture goes with it
        # (he has read it: it is no longer new)
        run(home, 'bob', port, MAILBOX + ['open-item With a picture', 'wait', 'forward', 'to carol',
                                          'command 152', 'close'])
        carol_copy = os.path.join(home, 'carol.gif')
        out = run(home, 'carol', port, MAILBOX + ['wait-mail Fwd: With a picture', 'open-new', 'wait', 'show',
                                                  'save-attachment 0 %s' % carol_copy])
        author, body, runs, attached = message(out, 'mail Fwd: With a picture')
        assert body == 'plain bold italic red end' and runs == STYLED and attached == [(0, kb, 1, 'sketch.gif')], out
        with open(carol_copy, 'rb') as f:
            assert f.read() == gif_bytes, 'the forwarded attachment came back changed'

        # a received message takes no attachment; a sent one neither
        out = run(home, 'bob', port, MAILBOX + ['open-item With a picture', 'wait', 'attach %s' % gif], ok=False)
        assert 'attach failed 1017' in out, out

        # deleting the messages frees their attachments: once every user deleted the items, the
        # audit drops the messages and with them the stored files
        assert stored(home, gif_bytes), 'the attachment is not in the store'
        # (bob's forward is a message of his own, delivered to carol)
        for user, subject in (('anne', 'With a picture'), ('bob', 'With a picture'), ('bob', 'Fwd: With a picture'),
                              ('carol', 'Fwd: With a picture')):
            run(home, user, port, MAILBOX + ['delete-item ' + subject])
        assert stored(home, gif_bytes), 'the attachment went before the audit'
        os.write(s.fd, b'CMD 10102\r')
        deadline = time.monotonic() + LIMIT
        while stored(home, gif_bytes):
            assert time.monotonic() < deadline, 'the audit left the attachment of a deleted message'
            time.sleep(0.05)

        # the link cut while anne attaches a large file: an alert, never a hang
        big = os.path.join(home, 'big.bin')
        with open(big, 'wb') as f:
            f.write(os.urandom(1 << 23))
        out = cut_link(home, port, ['create Cut short', 'to bob', 'attach %s' % big, 'wait-mail Never'], 'to bob')
        assert [line for line in out if line.startswith(('attach failed', 'wait-mail failed'))], out
    finally:
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('attach e2e: ok')


if __name__ == '__main__':
    main()
