"""The scripted client writes document fields and options through the real server.

  documents_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

A fresh post office with one user; the server runs in a pseudo-terminal on a free TCP
port. The headless client runs scripts of object commands: it writes a field of every
type (texts of every length from 1 to 9 characters among them) into the user's
preferences form, closes it, opens it again and reads every field back; texts of 200 to 2,000
characters and a data field written into a form document come back whole, opened again twice; it sets the
priority, sensitivity and receipt options of a message and reads them back from the
envelope the server sends on the next opening (less the receipt the user may not ask for); and it opens the system's documents.
"""
import os
import shutil
import subprocess
import sys
import time

from clientlib import LIMIT, post_office, relay, settings as settings_file  # noqa: E402
import peerlines  # noqa: E402

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])

# Fixed objects of every session: the user's preferences form and the resume message.
PREFERENCES, RESUME = 6, 1


def write_script(home, port, lines, extra=''):
    """The settings file and script for a run of the client; their paths."""
    settings = settings_file(home, 'doc', port, extra)
    script = os.path.join(home, 'script.txt')
    with open(script, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    return settings, script


def run_script(home, port, lines):
    """Runs the headless client on a script; its output lines."""
    settings, script = write_script(home, port, lines)
    r = subprocess.run([CLIENT, '--headless', settings, '--script', script], capture_output=True, text=True,
                       timeout=LIMIT * 3, cwd=home, env=dict(os.environ, TW_HOME=home))
    out = r.stdout + r.stderr
    assert r.returncode == 0, 'client exit %d:\n%s' % (r.returncode, out)
    assert ' failed ' not in out, out
    return out.splitlines()


def ppm(path, *options):
    """The picture as ImageMagick's PPM on a white background."""
    return subprocess.run(['convert', path] + list(options) + ['-background', 'white', '-layers', 'flatten',
                                                              '-alpha', 'off', 'ppm:-'],
                          check=True, capture_output=True, timeout=LIMIT).stdout


def fields_read(lines):
    """{field id: (type, value)} from the "field ID ROW TYPE VALUE" lines of a show."""
    got = {}
    for line in lines:
        words = line.split(' ', 4)
        if words[0] == 'field' and len(words) >= 4 and words[2] == '0':
            got[int(words[1])] = (int(words[3]), words[4] if len(words) > 4 else '')
    return got


def unwrapped(lines, width=80):
    """The client's lines as written: the console breaks a line at its width."""
    out = []
    for line in lines:
        if out and len(out[-1]) % width == 0 and out[-1]:
            out[-1] += line
        else:
            out.append(line)
    return out


def main():
    home, s, port = post_office(SCRATCH, MAKER)
    try:
        # every field type, and texts of odd and even lengths (the value follows the
        # update's head as the object stores it)
        written = {1001 + n: ('text', 'abcdefghi'[:n + 1]) for n in range(9)}
        written.update({1020: ('text', 'Hello there'), 1021: ('check', '1'), 1022: ('short', '-5'),
                        1023: ('long', '70000'), 1024: ('none', '')})
        expect = {fid: ({'text': 0, 'check': 6, 'short': 7, 'long': 14, 'none': 110}[t], v)
                  for fid, (t, v) in written.items()}
        lines = ['open %d' % PREFERENCES, 'wait']
        lines += ['field %d %s %s' % (fid, t, v) for fid, (t, v) in sorted(written.items())]
        lines += ['close', 'open %d' % PREFERENCES, 'wait', 'show', 'close']
        out = run_script(home, port, lines)
        got = fields_read(out)
        for fid, want in expect.items():
            assert got.get(fid) == want, 'field %d: wrote %r, read %r\n%s' % (fid, want, got.get(fid), '\n'.join(out))

        # texts about the longest an update carries, and past it (the text follows the update as
        # the field's data), come back whole from a form document, opened again twice
        longs = {1100 + i: ''.join(chr(ord('a') + k % 26) for k in range(n))
                 for i, n in enumerate((200, 228, 229, 240, 255, 256, 2000))}
        lines = ['desktop', 'create-form 90 Long texts']
        lines += ['field %d text %s' % (fid, text) for fid, text in sorted(longs.items())]
        # a data field (a picture's type) of more than a piece's bytes, saved after its update
        data = 'GIF89a' + ''.join(chr(ord('A') + k % 26) for k in range(1200))
        lines.append('field 1200 data ' + data)
        lines += ['close'] + ['desktop', 'open-item Long texts', 'wait', 'show', 'close'] * 2
        out = unwrapped(run_script(home, port, lines))
        shows = [i for i, line in enumerate(out) if line == 'complete']
        assert len(shows) == 2, '\n'.join(out)
        for at, end in zip(shows, shows[1:] + [len(out)]):
            got = fields_read(out[at:end])
            for fid, text in longs.items():
                assert got.get(fid) == (0, text), 'field %d of %d characters read back as %r' % (
                    fid, len(text), got.get(fid))
            assert got.get(1200) == (101, data), 'the data field read back as %r' % (got.get(1200),)

        # options: Urgent, Private, receipt on read, suppress non-delivery notice; a user without
        # the right to ask for receipts has the server clear the receipt bit
        out = run_script(home, port, ['open %d' % RESUME, 'wait', 'command 301', 'command 310', 'command 316',
                                      'command 322', 'close', 'open %d' % RESUME, 'wait', 'show'])
        options = [line for line in out if line.startswith('options ')]
        want = 'options %d %d' % ((1 << 5) | (2 << 2), 0x10)
        assert options == [want], 'options: %r, wanted %r\n%s' % (options, want, '\n'.join(out))

        # the system's documents open and end their data
        out = run_script(home, port, ['open 5', 'wait', 'close', 'open 7', 'wait', 'close'])
        assert out.count('complete') == 2, '\n'.join(out)

        # the desktop and the mailbox; a styled message written and read back
        out = run_script(home, port, ['desktop', 'wait', 'show', 'open-item MailBox', 'wait',
                                      'create Styled note', 'body plain *bold* /italic/ #red# end', 'close',
                                      'desktop', 'open-item MailBox', 'wait', 'show', 'open-item Styled note', 'wait',
                                      'show'])
        assert any(line.startswith('item ') and line.endswith(' MailBox|') for line in out), '\n'.join(out)
        assert 'body 1 plain bold italic red end' in out, '\n'.join(out)
        runs = [tuple(int(w) for w in line.split()[1:]) for line in out if line.startswith('run ')]
        # (start, face, size, red, green, blue): plain, bold, plain, italic, plain, red, plain
        assert runs == [(0, 0, 12, 0, 0, 0), (6, 1, 12, 0, 0, 0), (10, 0, 12, 0, 0, 0), (11, 2, 12, 0, 0, 0),
                        (17, 0, 12, 0, 0, 0), (18, 0, 12, 255, 0, 0), (21, 0, 12, 0, 0, 0)], runs

        # pictures up and down, drawn by the extensions
        lines = ['desktop', 'open-item MailBox', 'wait']
        pictures = {}
        for name, size in (('pic.gif', '40x30'), ('pic.bmp', '33x17')):
            path = os.path.join(home, name)
            subprocess.run(['convert', '-size', size, 'xc:white', '-fill', 'red', '-draw', 'rectangle 3,3 12,12',
                            '-fill', 'blue', '-draw', 'circle 22,9 25,9', '-type', 'TrueColor' if name.endswith('bmp')
                            else 'Palette', path], check=True, timeout=LIMIT)
            pictures[name] = path
            lines.append('upload %s %s' % (path, name))
        lines += ['close', 'desktop', 'open-item MailBox', 'wait']
        for name in pictures:
            lines += ['download %s %s' % (name, os.path.join(home, 'back-' + name)),
                      'view %s %s' % (os.path.join(home, 'back-' + name), os.path.join(home, name + '.png'))]
        out = run_script(home, port, lines)
        for name, path in pictures.items():
            with open(path, 'rb') as a, open(os.path.join(home, 'back-' + name), 'rb') as b:
                assert a.read() == b.read(), name + ' came back changed'
            assert ppm(os.path.join(home, name + '.png')) == ppm(path), name + ' drawn unlike ImageMagick'

        # the link cut under a script: the upload after it fails with the link's code, or the
        # session ends with its alert
        cutter, relay_port = relay(port)
        big = os.path.join(home, 'big.bin')
        with open(big, 'wb') as f:
            f.write(os.urandom(1 << 22))
        try:
            # the relay takes one connection; until it listens the client retries
            settings, script = write_script(home, relay_port, ['desktop', 'open-item MailBox', 'wait',
                                                               'upload %s big.bin' % big, 'show'],
                                            'RETRIES 50 RETRYDELAY 1\n')
            c = subprocess.Popen([CLIENT, '--headless', settings, '--script', script], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True, cwd=home, env=dict(os.environ, TW_HOME=home))
            seen = []
            deadline = time.monotonic() + LIMIT
            while 'complete' not in seen:
                try:
                    line = peerlines.next_line(c.stdout, deadline)
                except TimeoutError:
                    line = ''
                if not line:
                    c.kill()
                    raise AssertionError('waited for the mailbox through the relay: %r' % seen)
                seen.append(line.strip())
        finally:
            cutter.kill()
            cutter.wait()
        out = peerlines.rest(c.stdout, LIMIT * 2)
        c.wait(timeout=LIMIT)
        # the upload meets the cut link first or the session's end does: either way a code is told
        told = [line for line in out.splitlines()
                if (line.startswith('upload failed ') or line.startswith('session ended')) and not line.endswith(' 0')]
        assert c.returncode == 0 and told and 'upload done' not in out, out
    finally:
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('documents e2e: ok')


if __name__ == '__main__':
    main()
