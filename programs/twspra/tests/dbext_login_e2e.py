"""The database extensions hear of logins through the real server.

  dbext_login_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <LoginDB extension>

A database extension that asks to be told of logins (LoginDB: it writes a line to
"logins.txt" in the server's folder each time) lies in the post office's "DBEXT"
folder. anne logs in and out twice over TCP and fails once with a wrong password:
the extension is told of the two logins only.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from login_e2e import Server, free_port, post_office, run  # noqa: E402

EXTENSION = os.path.abspath(sys.argv[5])


def main():
    home, s, _ = post_office(['ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "555-0001" ""'])
    s.quit()
    os.makedirs(os.path.join(home, 'PPO', 'DBEXT'))
    shutil.copy(EXTENSION, os.path.join(home, 'PPO', 'DBEXT'))
    logins = os.path.join(home, 'logins.txt')
    s = Server(home, free_port(), 2)
    try:
        s.expect('Loading DB extension: %s' % os.path.basename(EXTENSION))
        s.expect('started.')
        assert not os.path.exists(logins), 'a login was told before anyone logged in'
        for n in range(2):
            run(s, home, 'good.tw', ['login anne Secret1 expect 0', 'logout expect 0'])
            run(s, home, 'bad.tw', ['login anne Guess9 expect 1003', 'closed'])
        with open(logins) as f:
            told = f.read().splitlines()
        assert told == ['login', 'login'], told
    finally:
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('the database extensions hear of logins: ok')


if __name__ == '__main__':
    main()
