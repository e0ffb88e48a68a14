"""The command-line port: a connection there is handed over as a command-line
peer. twscript logs in on it and on the GUI port alike; logging out of the
command-line session ends it without the logout reply (5) that the GUI
session gets. A command-line caller whose logins are refused stays on the line, and the
administrators' session list says how often it tried.

  clui_e2e.py <twspra> <twpomake> <twscript> <scratch folder>
"""
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peerlines  # noqa: E402
import twpeer  # noqa: E402
from login_e2e import LIMIT, SCRIPT, field, free_port, post_office, run  # noqa: E402

SESSION_LIST, SESSION_ENTRY = 8, 26


def session_entries(peer):
    """The session list's entries as the administrator's peer reads one round of it: (user
    name at 18, the text at 42) of each."""
    peer.request(7, struct.pack('>hhh', SESSION_LIST, 0, 0))
    _, data = peer.reply(7)
    result, obj = struct.unpack_from('>h', data, 0)[0], struct.unpack_from('>h', data, 4)[0]
    assert result == 0, result
    out = []
    while True:
        code, data = peer.reply()
        if struct.unpack_from('>h', data, 0)[0] != obj:
            continue
        if code == 24:
            return out
        if code == 8 and struct.unpack_from('>H', data, 2)[0] == SESSION_ENTRY:
            text = lambda at: data[at + 1:at + 1 + data[at]].decode('mac_roman')  # noqa: E731
            out.append((text(18), text(42)))



def main():
    clui = free_port()
    # The later setting of the command-line port in NetInfo opens it.
    home, s, made = post_office(['ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "555-0001" ""'],
                                extra='TCPCLUIPORT %d\n' % clui)
    caller = None
    try:
        # The GUI port: the logout reply comes.
        run(s, home, 'gui.tw', ['login anne Secret1 expect 0', 'logout expect 0', 'closed'])
        # The command-line port: the same login, and the session ends without a reply 5.
        out = run(s, home, 'clui.tw', ['login anne Secret1 expect 0', 'send 5', 'closed'],
                  line=(8, 'SERVER 127.0.0.1 MODEM 0 TCPREMPORT %d' % clui))
        assert 'reply 5' not in out, out
        # A command-line peer that waits for a logout reply waits in vain: the link closes.
        run(s, home, 'clui-wait.tw', ['login anne Secret1 expect 0', 'logout expect 0'], ok=False,
            line=(8, 'SERVER 127.0.0.1 MODEM 0 TCPREMPORT %d' % clui))
        # A caller on the command-line port whose logins are refused keeps the line; the
        # session list tells how often it tried.
        path = os.path.join(home, 'tries.tw')
        with open(path, 'w') as f:
            f.write('login anne Wrong1 expect 1003\nlogin anne Wrong2 expect 1003\nclosed\n')
        caller = subprocess.Popen([SCRIPT, '-t', str(int(LIMIT)), '-l', '8',
                                   'SERVER 127.0.0.1 MODEM 0 TCPREMPORT %d' % clui, path],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        peerlines.read_until(caller.stdout, 'rc 1003', LIMIT, 'the first refusal')
        peerlines.read_until(caller.stdout, 'rc 1003', LIMIT, 'the second refusal')
        admin = twpeer.Peer(s.port, limit=LIMIT)
        assert admin.login('ADMIN', field(made, 'Administrator password:', 'password:'))[0] == 0
        entries = session_entries(admin)
        assert ('', '2 tries') in entries, entries
        assert ('ADMIN', 'ADMIN') in entries, entries
        admin.sock.close()
    finally:
        if caller:
            caller.kill()
            caller.wait()
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('command-line port end to end: ok')


if __name__ == '__main__':
    main()
