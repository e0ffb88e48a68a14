"""The help viewer of the windowed client on an X server of its own (Xvfb), driven by xdotool.

  windows_help_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

No server is needed: the client's settings name no user, so it starts with its Log In dialog,
which is cancelled. Help > Contents (Alt+H, C) opens the help window on the help file shipped
beside the program; Select All (Ctrl+A) and Edit > Copy put the window's text on the clipboard,
which xclip reads: the whole file. Help > Search for Help On... (Alt+H, S) shows the index of
the topics, sorted without regard to case; a double-click on a topic's line shows that topic
alone, read again through the clipboard. The screens are kept in the scratch folder.
"""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'twspra', 'tests'))
SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
sys.argv = sys.argv[:1] + [SERVER, MAKER, CLIENT, SCRATCH]
from windows_e2e import TITLE_COLOUR, WindowedClient, finished, pixel  # noqa: E402

HELP_FILE = os.path.join(os.path.dirname(CLIENT), 'TWCLIENT.HLP')


def topics(text):
    """The help file's topics by title: a line that starts with "# " begins one."""
    out, title = {}, None
    for line in text.split('\n'):
        if line.startswith('# '):
            title = line[2:].strip()
            out[title] = []
        if title:
            out[title].append(line)
    return {t: '\n'.join(lines).strip() for t, lines in out.items()}


def clean(text):
    return '\n'.join(line.rstrip() for line in text.replace('\r\n', '\n').replace('\r', '\n').split('\n')).strip()


def main():
    with open(HELP_FILE, encoding='cp1252') as f:
        shipped = f.read()
    by_title = topics(shipped)
    assert len(by_title) >= 3, by_title.keys()
    home = os.path.join(SCRATCH, 'home')
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    desk = None
    try:
        settings = os.path.join(home, 'nobody.tws')
        with open(settings, 'w') as f:
            f.write('/ no user: the Log In dialog asks\n')
        desk = WindowedClient(home, SCRATCH)
        run = desk.screen.run

        window = desk.found

        def clipboard():
            return clean(run('xclip', '-o', '-selection', 'clipboard'))

        def copied(what, expected):
            """Selects the help window's text, copies it, and waits for the clipboard to hold it."""
            def holds():
                desk.alive()
                run('xdotool', 'key', 'ctrl+a')
                run('xdotool', 'key', 'alt+e')
                run('xdotool', 'key', 'c')
                return clipboard() == expected or None
            try:
                desk.screen.wait(what, holds)
            except AssertionError:
                raise AssertionError('%s: the clipboard holds %r' % (what, clipboard()[:400]))

        desk.start(CLIENT, settings)
        login = desk.screen.wait('the Log In dialog', window('^Log In$'))
        run('xdotool', 'key', '--window', login, 'Escape')
        desk.screen.wait('the Log In dialog to close', lambda: window('^Log In$')() is None or None)
        frame = desk.screen.wait('the frame window', window('Tarnwick'))
        run('xdotool', 'windowfocus', '--sync', frame)

        # Help > Contents: the whole file.
        run('xdotool', 'key', 'alt+h')
        run('xdotool', 'key', 'c')
        copied('the whole help file on the clipboard', clean(shipped))
        desk.screen.save('help-contents.png')

        # Help > Search for Help On...: the index, its titles sorted.
        run('xdotool', 'key', 'alt+h')
        run('xdotool', 'key', 's')
        titles = sorted(by_title, key=str.lower)
        index = clean('Index: double-click a topic to show it.\n\n' + '\n'.join(titles))
        copied('the index on the clipboard', index)
        run('xdotool', 'key', 'ctrl+Home')  # the selection gone, the window at the top
        shot = desk.until(lambda screen: True, 'the index shown')
        desk.screen.save('help-index.png')

        # The help window's title bar (active: its colour) and the rows of text below it: the
        # index's heading, then a row for each title (the pane's frame lines, dark all across, are
        # no text). A double-click on the second title's row.
        top = next(y for y in range(60, 600) if pixel(shot, 300, y) == TITLE_COLOUR)
        bottom = next(y for y in range(top, 768) if pixel(shot, 300, y) != TITLE_COLOUR)
        ys, xs = range(bottom + 4, 740), range(20, 600)
        lines = {x for x in xs if sum(1 for y in ys if max(pixel(shot, x, y)) < 0x60) > len(ys) // 2}
        rows, inside = [], False
        for y in ys:
            dark = sum(1 for x in xs if x not in lines and max(pixel(shot, x, y)) < 0x60)
            ink = 0 < dark < 300
            if ink and not inside:
                rows.append([y, y])
            if ink:
                rows[-1][1] = y
            inside = ink
        assert len(rows) >= 1 + len(titles), rows
        pick = titles[1]
        y = (rows[2][0] + rows[2][1]) // 2
        desk.click((130, y), 2)
        copied('the topic "%s" on the clipboard' % pick, clean(by_title[pick]))
        run('xdotool', 'key', 'ctrl+Home')
        desk.until(lambda screen: True, 'the topic shown')
        desk.screen.save('help-topic.png')
    finally:
        if desk:
            desk.stop()
    finished(home, 'windows help e2e')


if __name__ == '__main__':
    main()
