"""What the remote-access configuration's form asks of the remote-access gateway (request 57).

  remote_access_form_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>

Two fresh post offices on loopback: M, the main server, where pat has an account, and P, a
personal server registered with M as pat (form 90), whose remote-access gateway takes M's site
name ("SiteM") at its first run. P's administrator keeps a copy of the configuration (form 89,
the fields the server shows) in the mailbox. Request 57 on that item: action 2 starts the next
run now (1068, nothing opened; the console reports the forced run and its end); action 1, with no
run going, has nothing to finish (1020); action 3 starts the schedule over (1068); other actions
are 1017. The same form at M, which has no remote-access gateway, is 1081; a user who is no
administrator gets 1030. Every step waits for its script's end or the console's answer, at most
LIMIT seconds.
"""
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from gateway_e2e import script  # noqa: E402
from two_servers_e2e import SCRATCH, MAILBOX, Site, write_form  # noqa: E402
from personal_e2e import FORM_CONFIG, FORM_REGISTRATION, GATEWAY, HOST_GATEWAY, open_config, registration  # noqa: E402
from mail_e2e import list_box  # noqa: E402
from objects_e2e import items  # noqa: E402


def form_item(site, user, password, name):
    """The index of the item name in user's mailbox."""
    box = os.path.join(site.home, 'box-%s.bin' % user)
    script(site.server, site.home, 'box-%s.tw' % user, ['login %s %s expect 0' % (user, password)] + list_box(box) +
           ['logout expect 0', 'closed'])
    found = [i for i, item, _ in items(box) if item == name]
    assert len(found) == 1, items(box)
    return found[0]


def targets(site, user, password, index, asked):
    """user's request 57 on item index of the mailbox, for each (action, expected result)."""
    lines = ['login %s %s expect 0' % (user, password)]
    lines += ['call 57 w0=%d w2=%d b4=%d expect %d' % (MAILBOX, index, action, rc) for action, rc in asked]
    script(site.server, site.home, 'targets-%s.tw' % user, lines + ['logout expect 0', 'closed'])


def main():
    base = os.path.join(SCRATCH, 'remote-%d' % os.getpid())
    shutil.rmtree(base, ignore_errors=True)
    m = Site(base, 'M', 111, [('pat', 'pat1')])
    p = Site(base, 'P', 222, [('someone', 'some1')])
    to_m = p.settings(m, 'pat', 'pat1')
    try:
        m.start()
        p.start()
        write_form(p, 'ADMIN', p.admin, 'Register', registration(to_m, 'pat', 'pat1'), form=FORM_REGISTRATION)
        p.server.expect('Gateway %s start' % GATEWAY)
        ran = p.server.expect('Gateway %s completed.' % HOST_GATEWAY)
        assert 'Error' not in ran, ran

        # The administrator's copy of the configuration, as the server shows it: closing it
        # applies what it holds, which is what the server has already.
        shown = open_config(p, os.path.join(p.home, 'config.bin'))
        assert shown, 'the configuration showed no fields'
        fields = {number: struct.pack('>H', kind) + value for number, (kind, value) in shown.items()}
        write_form(p, 'ADMIN', p.admin, 'Remote', fields, form=FORM_CONFIG)
        remote = form_item(p, 'ADMIN', p.admin, 'Remote')

        # The next run now: done with nothing opened, and the gateway runs.
        targets(p, 'ADMIN', p.admin, remote, [(2, 1068)])
        p.server.expect('Gateway %s start (Forced)' % HOST_GATEWAY)
        ran = p.server.expect('Gateway %s completed.' % HOST_GATEWAY)
        assert 'Error' not in ran, ran
        # Nothing runs: nothing to finish. The schedule starts over; other actions are unknown.
        targets(p, 'ADMIN', p.admin, remote, [(1, 1020), (3, 1068), (0, 1017), (4, 1017)])
        listed = p.server.command('CMD 10237', 'routes')
        assert HOST_GATEWAY in listed and 'Doc' in listed, listed

        # Only administrators: a user's own copy is refused.
        write_form(p, 'someone', 'some1', 'Mine', fields, form=FORM_CONFIG, expect=None)
        targets(p, 'someone', 'some1', form_item(p, 'someone', 'some1', 'Mine'), [(2, 1030)])

        # The main server has no remote-access gateway.
        write_form(m, 'ADMIN', m.admin, 'Remote', {}, form=FORM_CONFIG, expect=None)
        targets(m, 'ADMIN', m.admin, form_item(m, 'ADMIN', m.admin, 'Remote'), [(2, 1081), (3, 1081)])
        assert 'start (Forced)' not in m.server.text(), m.server.text()[-3000:]
    finally:
        for site in (p, m):
            if site.server:
                site.server.quit()
    shutil.rmtree(base, ignore_errors=True)
    print('remote-access form actions: OK')


if __name__ == '__main__':
    main()
