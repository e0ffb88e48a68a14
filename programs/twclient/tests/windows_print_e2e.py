"""Printing and Save As Text from the windows of the windowed client, on an X server of its own
(Xvfb), driven by xdotool, against the real server.

  windows_print_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

A fresh post office; the administrator's mailbox holds a message with a bold, italic and red body
and 45 more (written by the scripted client), more than a page holds. The windowed client logs in
as the administrator with a script that opens, one after the other once the test lets it go on,
the users online, the directory, the mailbox, the message, a chat with a line said in it and the
users online once more; the mailbox's first message's history (Server > History), the help
window (Help > Contents), the session list (Administration > Sessions) and a new message written
with bold and italic words (Message > New Message) are opened from the menus. Each window in front
is printed with the main toolbar's Print button into a PDF, which is read as a reader would see
it: pdftotext's word boxes, every word inside the page's margins and no two words of a line
overlapping; text between 8 and 14 points (pdftohtml's font sizes); the envelope labels of the
message and of the new one each on a line of its own, left of their values; their bold and italic
words in bold and italic faces (pdffonts); the desktop's and the mailbox's every column and their
counts strip on paper; the mailbox, as a list and as icons, over several pages, each item once and
none cut by a page's end (the INI's margins make the pages short).
Every page is rendered with pdftoppm and kept in the scratch folder for review. The users online
opened again after the prints shows its rows as the first one did. Save As Text writes the
desktop's rows and the message's envelope and body.
"""
import os
import re
import shutil
import subprocess
import sys

from clientlib import LIMIT, settings  # noqa: E402
from postoffice import admin_post_office  # noqa: E402
from windows_e2e import FIRST_ROW, PRINT, TITLE, TITLE_COLOUR, WindowedClient, pixel  # noqa: E402

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
USERS = ['ADD network "erin" "Evans" "E" "Erin" "" "Pw123" "" "555-0005" ""']
# Who prints, as the client tells the print (the logged-in user); the INI's name comes after it.
INI_BANNER = 'Somebody Else'
# The page's margins in points: left, top, right, bottom (the INI's: pages short enough for the
# mailbox's icons to take two, and ending where they would cut through a row of its list if rows
# were not kept whole).
MARGINS = (54, 160, 36, 50)
# The Message menu and its New Message item; the new message's title bar, where it opens.
MESSAGE_MENU = (186, 41)
NEW_MESSAGE_ITEM = (233, 245)
NEW_TITLE = (600, TITLE[1] + 21)
DRAFT = 'Draft plan'
# Messages enough for the mailbox to print over more than one page.
NOTES = ['Note %02d' % k for k in range(1, 46)]


def run(*args):
    r = subprocess.run(list(args), capture_output=True, text=True, timeout=LIMIT)
    assert r.returncode == 0, '%s: %s' % (' '.join(args), r.stderr)
    return r.stdout


def word_boxes(pdf):
    """The pages: their width and height and words (x0, y0, x1, y1, text), from pdftotext's boxes."""
    pages, words = [], None
    for line in run('pdftotext', '-bbox', pdf, '-').splitlines():
        m = re.search(r'<page width="([\d.]+)" height="([\d.]+)"', line)
        if m:
            words = []
            pages.append((float(m[1]), float(m[2]), words))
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


def page_ink(pdf, page, x0, y0, x1, y1):
    """The dark points of a box of a page (in points from its top-left), rendered at 72 dpi."""
    out = subprocess.run(['pdftoppm', '-gray', '-r', '72', '-f', str(page), '-l', str(page), pdf],
                         capture_output=True, timeout=LIMIT, check=True).stdout
    magic, width, height, _, pixels = out.split(maxsplit=4)
    assert magic == b'P5', magic
    width = int(width)
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if pixels[y * width + x] < 0x80)


def check_pdf(pdf, name, expect):
    """The printed PDF as a reader sees it; its lines of words (pages one after the other)."""
    pages = word_boxes(pdf)
    assert pages, '%s: no pages' % name
    every = []
    for k, (width, height, words) in enumerate(pages, 1):
        # every word on paper whole, inside the margins (54 points left, 36 elsewhere)
        for w in words:
            assert w[0] >= MARGINS[0] - 1 and w[1] >= MARGINS[1] - 1 and w[2] <= width - MARGINS[2] + 1 and \
                w[3] <= height - MARGINS[3] + 1, '%s page %d: "%s" lies outside the margins: %r' % (name, k, w[4], w)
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
            f.write('[TWSetup]\nPrintBannerName=%s\nPrintTMargin=%d\nPrintBMargin=%d\n' % (INI_BANNER, MARGINS[1], MARGINS[3]))
        note = os.path.join(home, 'note.txt')
        with open(note, 'w') as f:
            f.write('desktop\nopen-item MailBox\nwait\ncreate Styled note\nbody plain *bold* /italic/ #red# end\n')
            for n in NOTES:
                f.write('desktop\nopen-item MailBox\nwait\ncreate %s\n' % n)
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

        def front(screen):
            """The staggered place (after the message's) whose title bar is active, or None."""
            return next((k for k in range(6, 12) if pixel(screen, TITLE[0] + 30 * k, TITLE[1] + 30 * k) == TITLE_COLOUR),
                        None)

        def front_rows(what):
            """The screen once the window in front, at a staggered place after the message's, shows its rows."""
            return desk.until(lambda screen: front(screen) is not None and dark(screen, *rows_of(front(screen))) > 50,
                              'the rows of the %s' % what)

        def settled(place, what):
            """The dark points of the rows of the window at place(screen) once two screens running show
            the same (its first row framed as it takes the keys)."""
            last = [None]

            def same(screen):
                k = place(screen)
                n = dark(screen, *rows_of(k)) if k is not None else None
                was, last[0] = last[0], n
                return n is not None and n == was
            desk.until(same, 'the rows of %s drawn' % what)
            return last[0]

        def go_on(k):
            open(go[k], 'w').close()

        def print_once(name):
            """Prints the window in front through the toolbar's Print and its dialog; the PDF's text."""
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
                return ' '.join(r.stdout.split()) if r.returncode == 0 else None
            return screens.wait('the %s printed' % name, done)

        def print_front(name, expect):
            """Prints the window in front until the PDF holds what is expected (a window printed while
            what it shows is on its way, a chat's line, is printed again once it shows it)."""
            def holds():
                text = print_once(name)
                return all(e in text for e in expect) or None
            screens.wait('the %s printed with %s' % (name, expect), holds)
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
        print_front('desktop', ['MailBox', 'Title:', 'Status', '1 File'])
        text = saved(save_as_text('desktop'), ['MailBox'])
        assert re.search(r'\d+ Files?', text), text

        # The users online and the directory: their rows on paper.
        go_on(0)
        shown(1, 'users online')
        before = settled(lambda screen: 1, 'the users online')
        print_front('users-online', ['Administrator'])
        go_on(1)
        shown(2, 'directory')
        print_front('directory', ['Evans'])

        # The mailbox and the message: the envelope's labels left of their values, each on a line
        # of its own; the body's styles in faces of their own.
        go_on(2)
        shown(3, 'mailbox')
        print_front('mailbox', ['Styled note', 'Status'] + NOTES)
        # as icons (View > as Icons), and back to the list
        desk.xdo('key', 'alt+v')
        desk.xdo('key', 'i')
        print_front('mailbox-icons', ['%d Files' % (len(NOTES) + 1)])
        desk.xdo('key', 'alt+v')
        desk.xdo('key', 'l')
        shown(3, 'mailbox')
        # the history of its first message (Server > History), a list window of its own
        desk.click((FIRST_ROW[0] + 90, FIRST_ROW[1] + 90))
        desk.xdo('key', 'alt+s')
        desk.xdo('key', 'h')
        shown(4, 'history')
        print_front('history', ['created'])
        go_on(3)
        desk.window(5, 'message')
        print_front('message', ['plain bold italic red end', 'Subject'])
        saved(save_as_text('message'), ['plain bold italic red end', 'Subject'])

        # A chat: the line said in it on paper.
        go_on(4)
        desk.until(lambda screen: pixel(screen, TITLE[0] + 20, TITLE[1] + 20) == TITLE_COLOUR, 'the chat window')
        go_on(5)
        print_front('chat', ['hello from the chat'])

        # The users online again: its rows as the first time, not in a size left by a print.
        go_on(6)

        front_rows('the users online opened again')
        after = settled(front, 'the users online opened again')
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

        # Administration > Sessions: the session list on paper.
        desk.xdo('key', 'alt+a')
        desk.xdo('key', 's')
        front_rows('session list')
        print_front('sessions', ['ADMIN'])

        # Message > New Message: a message being written, its body in bold and italic runs.
        desk.click(MESSAGE_MENU)
        desk.click(NEW_MESSAGE_ITEM)
        desk.until(lambda screen: pixel(screen, *NEW_TITLE) == TITLE_COLOUR, 'the new message')
        desk.xdo('type', '--delay', '30', 'erin')
        desk.xdo('key', 'Tab', 'Tab')
        desk.xdo('type', '--delay', '30', DRAFT)
        desk.xdo('key', 'Tab')
        desk.xdo('type', '--delay', '30', 'draft ')
        desk.xdo('key', 'ctrl+b')
        desk.xdo('type', '--delay', '30', 'strong')
        desk.xdo('key', 'ctrl+b', 'ctrl+i')
        desk.xdo('type', '--delay', '30', ' leaning')
        desk.xdo('key', 'ctrl+i')
        desk.xdo('type', '--delay', '30', ' tail')
        print_front('compose', ['draft strong leaning tail', DRAFT])
        screens.save('compose-screen.png')

        # The pages as a reader sees them.
        read = {name: check_pdf(pdf, name, expect) for pdf, name, expect in prints}
        # the banner names who is logged in, before the name the INI gives
        assert any('Printed' in line[0][4] and INI_BANNER not in ' '.join(w[4] for w in line) for line in read['desktop'])
        # the envelope's labels each on a line of its own, left of their values; the body's styles
        # in faces of their own: of the message read and of the one being written
        for name, names, subject in (('message', ('From:', 'To:', 'Subject:'), 'Styled note'),
                                     ('compose', ('To:', 'Subject:'), DRAFT)):
            labels = {}
            for line in read[name]:
                for i, w in enumerate(line):
                    if w[4] in names and w[4] not in labels:
                        labels[w[4]] = (line, i)
            assert len(labels) == len(names), '%s: %r' % (name, labels)
            assert len({round(line[0][1]) for line, _ in labels.values()}) == len(names), \
                '%s: labels share a line: %r' % (name, labels)
            line, i = labels['Subject:']
            assert i == 0 and ' '.join(w[4] for w in line[1:]) == subject, line
            fonts = run('pdffonts', os.path.join(SCRATCH, name + '.pdf'))
            assert 'Bold' in fonts and ('Oblique' in fonts or 'Italic' in fonts), '%s: %s' % (name, fonts)
        # the mailbox over more than one page, as a list and as icons, each item once and whole on
        # one of them (by its subject, as an icon by its label): nothing drawn is cut by a page's
        # end (no ink on its last two points)
        for name, counts in (('mailbox', {note: 1 for note in NOTES}), ('mailbox-icons', {'To': len(NOTES) + 1})):
            pdf = os.path.join(SCRATCH, name + '.pdf')
            pages = len(word_boxes(pdf))
            assert pages >= 2, '%s printed on %d page' % (name, pages)
            for k in range(1, pages):
                ink = page_ink(pdf, k, MARGINS[0], 792 - MARGINS[3] - 2, 612 - MARGINS[2], 792 - MARGINS[3])
                assert ink == 0, '%s page %d: an item is cut at the end of the page (%d dark points)' % (name, k, ink)
            text = ' %s ' % ' '.join(w[4] for line in read[name] for w in line)
            for words, times in counts.items():
                found = len(re.findall(r'(?<= )%s(?= )' % re.escape(words), text))
                assert found == times, '%s: "%s" printed %d times' % (name, words, found)
    finally:
        if desk:
            desk.stop()
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('windows print e2e: ok')


if __name__ == '__main__':
    main()
