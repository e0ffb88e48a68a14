"""The command-line port: a connection there is handed over as a command-line
peer. twscript logs in on it and on the GUI port alike; logging out of the
command-line session ends it without the logout reply (5) that the GUI
session gets.

  clui_e2e.py <twspra> <twpomake> <twscript> <scratch folder>
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from login_e2e import free_port, post_office, run  # noqa: E402



def main():
    clui = free_port()
    # The later setting of the command-line port in NetInfo opens it.
    home, s, _ = post_office(['ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "555-0001" ""'],
                             extra='TCPCLUIPORT %d\n' % clui)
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
    finally:
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('command-line port end to end: ok')


if __name__ == '__main__':
    main()
