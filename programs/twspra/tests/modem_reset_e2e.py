"""A modem line described by a file of the system volume, and the modems reset.

  modem_reset_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

The post office's "Ports" folder holds a session file whose line names a modem
description (MNAME) of the "Modems" folder; the description's commands differ from
the built-in ones, so the modem (modem_answer.py) sees that the server set it up
from the file. A caller is refused once with a wrong password and stays on the
line; the administrator sends the control request ResetModems over TCP: the
server hangs up the caller that has not logged in and sets the modem up again
with the described commands. A caller then logs in over the same line; the session
log's login line names the line a serial one at the modem's speed.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from login_e2e import LIMIT, SCRIPT, Server, field, free_port, post_office, run  # noqa: E402
from modem_line_e2e import Modem, call  # noqa: E402
from session_log_e2e import daily_names, log_lines, settings_record  # noqa: E402
import peerlines  # noqa: E402

DESCRIPTION = '\n'.join([
    '// A modem whose commands no built-in modem sends.',
    'MDMATT "+++"',
    'MDMRESET "ATZ7\\r"',
    'MDMINIT "AT&F7 E0 V1 Q0\\r"',
    'MDMHUP "ATH0\\r"',
    'MDMANS "ATA\\r"',
    'MDMOPT ""',
    ''])


def described_set_up(modem):
    """Waits until the server has reset and initialised the modem with the described commands."""
    modem.wait('CMD ATZ7')
    modem.wait('CMD AT&F7 E0 V1 Q0')


def main():
    home, s, made = post_office(['ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "555-0001" ""'])
    s.quit()
    admin_password = field(made, 'Administrator password:', 'password:')
    os.makedirs(os.path.join(home, 'PPO', 'Modems'), exist_ok=True)
    with open(os.path.join(home, 'PPO', 'Modems', 'TESTMDM.MDM'), 'w') as f:
        f.write(DESCRIPTION)

    # The session log keeps the logins (event 1001).
    with open(os.path.join(home, 'PPO', 'Server', 'SessLog'), 'wb') as f:
        f.write(settings_record('SESSION.LOG', 1, ';', (1001,)))
    names = daily_names()
    modem = Modem()
    with open(os.path.join(home, 'PPO', 'Ports', 'MODEM1.SES'), 'w') as f:
        f.write('SESSID 1 PORT "%s" CONNTYPE 4 MODEM 1 MNAME "TESTMDM" CONFIG 38400\n' % modem.line)
    s = Server(home, free_port(), 2)
    caller = None
    try:
        s.expect('Session 1: %s' % modem.line)
        s.expect('started.')
        described_set_up(modem)
        assert 'CMD ATZ' not in modem.seen, modem.seen

        # A caller refused once stays on the line, not logged in.
        modem.order('RING')
        modem.wait('CONNECTED')
        script = os.path.join(home, 'held.tw')
        with open(script, 'w') as f:
            f.write('login anne Guess9 expect 1003\nwait 48\n')
        caller = subprocess.Popen([SCRIPT, '-t', str(int(LIMIT)), '-l', '4',
                                   'PORT "%s" MODEM 0 CONFIG 38400' % modem.caller, script],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        peerlines.read_until(caller.stdout, 'reply 4 rc 1003', LIMIT, 'the caller to be refused')

        # ResetModems: the line that waits for a login is hung up and its modem set up anew.
        out = run(s, home, 'reset.tw', ['login ADMIN %s expect 0' % admin_password, 'control 9 expect 0',
                                        'logout expect 0'])
        assert 'reply 53 rc 0' in out, out
        s.expect('Line reset: hanging up')
        # The server takes the modem back from the call and sets it up again (this modem tells
        # its caller nothing of that: the caller goes).
        described_set_up(modem)
        caller.kill()
        caller.wait()
        caller = None

        # The line serves the next caller.
        modem.order('RING')
        modem.wait('CONNECTED')
        out = call(s, home, 'after.tw', ['login anne Secret1 expect 0', 'logout expect 0'], modem)
        assert 'client 1: reply 5 rc 0' in out, out
        described_set_up(modem)
    finally:
        if caller:
            caller.kill()
            caller.wait()
        s.quit()
        modem.stop()
    # Interface, platform, line kind, session number, speed, client version, protocol, peer.
    logins = [line.split(';') for line in log_lines(os.path.join(home, 'PPO'), names) if ';Login;' in line]
    serial = [f for f in logins if f[2] == 'anne']
    assert len(serial) == 1 and serial[0][6] == 'Serial' and serial[0][8] == '38400', logins
    shutil.rmtree(home, ignore_errors=True)
    print('a described modem and the modems reset: ok')


if __name__ == '__main__':
    main()
