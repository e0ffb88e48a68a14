"""Printing and Save As Text from the windows of the windowed client, on an X server of its own
(Xvfb), driven by xdotool, against the real server.

  windows_print_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

A fresh post office; the administrator's mailbox holds a message with a bold, italic and red body
(written by the scripted client). The windowed client logs in as the administrator with a script
that opens, one after the other once the test lets it go on, the users online, the directory,
the mailbox, the message, a chat with a line said in it and the users online once more; Help >
Contents opens the help window. Each window in front is printed with the main toolbar's Print
button into a PDF, which is read as a reader would see it: pdftotext's word boxes, no two words
of a line overlapping; text between 8 and 14 points (pdftohtml's font sizes); the message's
envelope labels each on a line of its own, left of their values; its bold and italic words in
bold and italic faces (pdffonts). Every page is rendered with pdftoppm and kept in the scratch
folder for review. The users online opened again after the prints shows its rows as the first
one did. Save As Text writes the desktop's rows and the message's envelope and body.
"""
import os
import re
import shutil
import subprocess
import sys

from clientlib import LIMIT, settings  # noqa: E402
from postoffice import admin_post_office  # noqa: E402
from windows_e2e import PRINT, TITLE, TITLE_COLOUR, WindowedClient, pixel  # noqa: E402

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
USERS = ['ADD network "erin" "Evans" "E" "Erin" "" "Pw123" "" "555-0005" ""']
# The first object window's first row, below its title bar (as list_windows_e2e finds it).
FIRST_ROW = (30, 22)
# Who prints, as the client tells the print (the logged-in user); the INI's name comes after it.
INI_BANNER = 'Somebody Else'


def run(*args):
    r = subprocess.run(list(args), capture_output=True, text=True, timeout=LIMIT)
    assert r.returncode == 0, '%s: %s' % (' '.join(args), r.stderr)
    return r.stdout


def word_boxes(pdf):
    """The words of each page: (x0, y0, x1, y1, text), from pdftotext's boxes."""
    pages, words = [], None
    for line in run('pdftotext', '-bbox', pdf, '-').splitlines():
        if '<page ' in line:
            words = []
            pages.append(words)
        m = re.search(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*)</word>', line)
        if m:
            words.append((float(m[1]), float(m[2]), float(m[3]), float(m[4]), m[5]))
    return pages


def lines_of(words):
    """The words grouped into lines: a word joins the line whose middle its box holds."""
    lines = []
    for w in sorted(words, key=lambda w: (w[1], w[0])):
        middle = (w[1] + w[3]) / 2
        for line in lines:
            if line[0][1] <= middle <= line[0][3]:
                line.append(w)
                break
        else:
            lines.append([w])
    return [sorted(line) for line in lines]


def check_pdf(pdf, name, expect):
    """The printed PDF as a reader sees it; its lines of words (pages one after the other)."""
    pages = word_boxes(pdf)
    assert pages, '%s: no pages' % name
    every = []
    for k, words in enumerate(pages, 1):
        lines = lines_of(words)
        for line in lines:
            for a, b in zip(line, line[1:]):
                assert b[0] >= a[2] - 0.5, '%s page %d: "%s" and "%s" overlap: %r' % (name, k, a[4], b[4], line)
        every += lines
    text = ' '.join(w[4] for line in every for w in line)
    for e in expect:
        assert e in text, '%s: "%s" is not printed: %s' % (name, e, text)
    # the text's sizes, as pdftohtml reads them
    xml = run('pdftohtml', '-xml', '-stdout', '-i', '-zoom', '1', pdf)
    sizes = {m[1]: float(m[2]) for m in re.finditer(r'<fontspec id="(\d+)" size="([\d.]+)"', xml)}
    used = {m[1] for m in re.finditer(r'<text [^>]*font="(\d+)"', xml)}
    for f in used:
        assert 8 <= sizes[f] <= 14, '%s: text of %s points' % (name, sizes[f])
    # the pages as images, for review
    run('pdftoppm', '-r', '60', '-png', pdf, os.path.join(SCRATCH, name))
    return every


def main():
    home, s, admin_password = admin_post_office(SCRATCH, MAKER, USERS, 4)
    desk = None
    try:
        tws = settings(home, 'admin', s.port, user='ADMIN', password=admin_password)
        env = dict(os.environ, TW_HOME=home, HOME=home)
        with open(os.path.join(home, 'TWCLIENT.INI'), 'w') as f:
            f.write('[TWSetup]\nPrintBannerName=%s\n' % INI_BANNER)
        note = os.path.join(home, 'note.txt')
        with open(note, 'w') as f:
            f.write('desktop\nopen-item MailBox\nwait\ncreate Styled note\nbody plain *bold* /italic/ #red# end\n')
        r = subprocess.run([CLIENT, '--headless', tws, '--script', note], capture_output=True, text=True,
                           timeout=LIMIT * 3, cwd=home, env=env)
        assert r.returncode == 0 and 'body written' in r.stdout, r.stdout + r.stderr

        steps = ['who', 'directory', 'desktop\nopen-item MailBox\nwait', 'open-item Styled note\nwait',
                 'chat Team', 'say hello from the chat', 'who']
        go = [os.path.join(home, 'go%d' % k) for k in range(len(steps))]
        lines = ['desktop', 'wait']
        for k, step in enumerate(steps):
            lines += ['wait-file ' + go[k], step]
        script = os.path.join(home, 'windows.txt')
        with open(script, 'w') as f:
            f.write('\n'.join(lines) + '\n')

        desk = WindowedClient(home, SCRATCH)
        desk.env['HOME'] = home  # where the print dialog offers to write its PDF
        desk.start(CLIENT, tws, '--script', script)
        screens = desk.screen
        printed = os.path.join(home, 'print.pdf')
        prints = []

        def dark(screen, x0, y0, width=430, height=250):
            n = 0
            for y in range(height):
                row = screen[((y0 + y) * 1024 + x0) * 3:((y0 + y) * 1024 + x0 + width) * 3]
                n += sum(1 for i in range(0, len(row) - 2, 3) if max(row[i], row[i + 1], row[i + 2]) < 0x60)
            return n

        def rows_of(k):
            return TITLE[0] - 20 + 30 * k, TITLE[1] + 15 + 30 * k

        def shown(k, name):
            """The screen once the k-th window shows its rows."""
            desk.window(k, name)
            return desk.until(lambda screen: dark(screen, *rows_of(k)) > 50, 'the rows of the %s window' % name)

        def go_on(k):
            open(go[k], 'w').close()

        def print_front(name, expect):
            """Prints the window in front through the toolbar's Print and its dialog; the PDF's lines."""
            if os.path.exists(printed):
                os.remove(printed)
            desk.click(PRINT)
            box = screens.wait('the print dialog for the %s' % name, desk.found('^Print$'))
            desk.xdo('windowfocus', '--sync', box, 'key', 'Return')

            def done():
                desk.alive()
                if not os.path.exists(printed) or desk.windows('^Printing$'):
                    return None
                r = subprocess.run(['pdftotext', printed, '-'], capture_output=True, text=True, timeout=LIMIT)
                return r.returncode == 0 and all(e in ' '.join(r.stdout.split()) for e in expect) or None
            screens.wait('the %s printed with %s' % (name, expect), done)
            pdf = os.path.join(SCRATCH, name + '.pdf')
            shutil.move(printed, pdf)
            # read after the windows are done with: the script waits for the next step meanwhile
            prints.append((pdf, name, expect))

        def save_as_text(name):
            """File > Save As Text into a file of the home; the path."""
            path = os.path.join(home, name + '.txt')
            desk.xdo('key', 'alt+f')
            desk.xdo('key', 't')
            box = screens.wait('the save dialog of Save As Text', desk.found("^Save the window's text as$"))
            desk.xdo('windowfocus', '--sync', box, 'type', '--delay', '20', path)
            desk.xdo('key', 'Return')
            return path

        def saved(path, expect):
            def holds():
                desk.alive()
                if not os.path.exists(path):
                    return None
                with open(path, 'rb') as f:
                    data = f.read().decode('cp1252')
                return data if all(e in data for e in expect) else None
            return screens.wait('%s holding %s' % (os.path.basename(path), expect), holds)

        # The desktop: its rows, printed and saved as text; the banner names who is logged in.
        shown(0, 'desktop')
        print_front('desktop', ['MailBox', 'Title:'])
        text = saved(save_as_text('desktop'), ['MailBox'])
        assert re.search(r'\d+ Files?', text), text

        # The users online and the directory: their rows on paper.
        go_on(0)
        first = shown(1, 'users online')
        before = dark(first, *rows_of(1))
        print_front('users-online', ['Administrator'])
        go_on(1)
        shown(2, 'directory')
        print_front('directory', ['Evans'])

        # The mailbox and the message: the envelope's labels left of their values, each on a line
        # of its own; the body's styles in faces of their own.
        go_on(2)
        shown(3, 'mailbox')
        print_front('mailbox', ['Styled note'])
        go_on(3)
        desk.window(4, 'message')
        print_front('message', ['plain bold italic red end', 'Subject'])
        saved(save_as_text('message'), ['plain bold italic red end', 'Subject'])

        # A chat: the line said in it on paper.
        go_on(4)
        desk.until(lambda screen: pixel(screen, TITLE[0] + 20, TITLE[1] + 20) == TITLE_COLOUR, 'the chat window')
        go_on(5)
        print_front('chat', ['hello from the chat'])

        # The users online again: its rows as the first time, not in a size left by a print.
        go_on(6)

        def front(screen):
            """The staggered place (after the message's) whose title bar is active, or None."""
            return next((k for k in range(5, 9) if pixel(screen, TITLE[0] + 30 * k, TITLE[1] + 30 * k) == TITLE_COLOUR),
                        None)
        again = desk.until(lambda screen: front(screen) is not None and dark(screen, *rows_of(front(screen))) > 50,
                           'the rows of the users online opened again')
        after = dark(again, *rows_of(front(again)))
        assert abs(after - before) <= before // 5, 'the rows drew %d dark pixels, before the prints %d' % (after, before)
        screens.save('users-online-again.png')

        # Help > Contents: the help text on paper.
        desk.xdo('key', 'alt+h')
        desk.xdo('key', 'c')
        # its title bar, active, where no other window's is
        desk.until(lambda screen: pixel(screen, 300, TITLE[1]) == TITLE_COLOUR, 'the help window')
        with open(os.path.join(os.path.dirname(CLIENT), 'TWCLIENT.HLP'), encoding='cp1252') as f:
            topic = next(line[2:].strip() for line in f if line.startswith('# '))
        print_front('help', ['Help - TWCLIENT.HLP', topic])

        # The pages as a reader sees them.
        read = {name: check_pdf(pdf, name, expect) for pdf, name, expect in prints}
        # the banner names who is logged in, before the name the INI gives
        assert any('Printed' in line[0][4] and INI_BANNER not in ' '.join(w[4] for w in line) for line in read['desktop'])
        # the message's envelope labels each on a line of its own, left of their values; its body's
        # styles in faces of their own
        labels = {}
        for line in read['message']:
            for i, w in enumerate(line):
                if w[4] in ('From:', 'To:', 'Subject:') and w[4] not in labels:
                    labels[w[4]] = (line, i)
        assert len(labels) == 3, labels
        assert len({round(line[0][1]) for line, _ in labels.values()}) == 3, 'labels share a line: %r' % labels
        line, i = labels['Subject:']
        assert i == 0 and ' '.join(w[4] for w in line[1:]) == 'Styled note', line
        fonts = run('pdffonts', os.path.join(SCRATCH, 'message.pdf'))
        assert 'Bold' in fonts and ('Oblique' in fonts or 'Italic' in fonts), fonts
    finally:
        if desk:
            desk.stop()
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('windows print e2e: ok')


if __name__ == '__main__':
    main()
