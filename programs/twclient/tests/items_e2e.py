"""Deleting mail from the mailbox through the real server, with the scripted client.

  items_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

anne writes bob three notes. bob selects the second in his mailbox and deletes it with Delete,
the question answered OK: the server removes it, and the third note, listed after it, still
opens with its own text in the same session. Opened again, the mailbox lists the first and the
third note and each opens with its text. bob opens the first note and deletes it with the
message's own Delete: the mailbox then lists the third note alone.
"""
import sys

from send_e2e import MAILBOX, post_office, run, shown  # noqa: E402

NOTES = [('Note one', 'the first text'), ('Note two', 'the second text'), ('Note three', 'the third text')]


def listed(out, after):
    """The names of the items the first "show" of a container printed after the line starting
    with `after`."""
    at = next(i for i, line in enumerate(out) if line.startswith(after))
    names = []
    for line in out[at + 1:]:
        if line.startswith('items '):
            return names
        if line.startswith('item '):
            names.append(line.split(' ', 4)[4].split('|')[0])
    raise AssertionError('no item list after %r:\n%s' % (after, '\n'.join(out)))


def body(out, after):
    return shown(out, after)[2]


def main():
    home, s, port = post_office()
    try:
        for subject, text in NOTES:
            run(home, 'anne', port, MAILBOX + ['create ' + subject, 'to bob', 'body ' + text, 'command 152', 'close'])

        # Delete on the second note; the third, after it on the server, opens as itself
        out = run(home, 'bob', port, MAILBOX + ['wait-mail Note three', 'show', 'select-item Note two',
                                                'delete-selected cancel', 'show', 'delete-selected', 'show',
                                                'open-item Note three', 'wait', 'show'], ok=False)
        assert listed(out, 'complete') == ['Note one', 'Note two', 'Note three'], out
        # Cancel keeps the note; OK deletes it
        assert [line for line in out if ' failed ' in line] == ['delete-selected failed 1014'], out
        assert listed(out, 'delete-selected failed') == ['Note one', 'Note two', 'Note three'], out
        assert 'deleted 1' in out, out
        assert listed(out, 'deleted 1') == ['Note one', 'Note three'], out
        assert body(out, 'deleted 1') == 'the third text', out

        # the mailbox opened again: the note is gone, the others open with their texts
        for subject, text in (NOTES[2], NOTES[0]):
            out = run(home, 'bob', port, MAILBOX + ['show', 'open-item ' + subject, 'wait', 'show'])
            assert listed(out, 'complete') == ['Note one', 'Note three'], out
            assert body(out, 'complete') == text, out

        # Delete from the opened note: the server tells the message it may be deleted (0x04 of its
        # state), deletes its item on the command, and the note is gone from the mailbox
        out = run(home, 'bob', port, MAILBOX + ['open-item Note one', 'wait', 'show', 'command 144', 'close'])
        state = next(int(line.split()[1], 16) for line in out if line.startswith('state '))
        assert state & 0x04, out
        assert 'command 144 done' in out and 'closed' in out, out
        out = run(home, 'bob', port, MAILBOX + ['show'])
        assert listed(out, 'complete') == ['Note three'], out
    finally:
        s.quit()
    return 0


if __name__ == '__main__':
    sys.exit(main())
