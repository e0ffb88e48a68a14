"""What the client's end-to-end tests share: a post office with one user and its server,
and the settings file that logs the user in."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'twspra', 'tests'))
from login_e2e import LIMIT, Server, free_port, made_post_office  # noqa: E402,F401

USER, PASSWORD = 'erin', 'Pw123'


def post_office(scratch, maker, admin_password=None):
    """A fresh post office in scratch with the user added (and the administrator's password when
    given), and its server running on a free TCP port: (home, server, port). The caller quits
    the server."""
    password = ['--admin-password', admin_password] if admin_password else []
    home, _ = made_post_office(scratch, maker, maker_args=password)
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write('ADD network "%s" "Evans" "E" "Erin" "" "%s" "" "555-0005" ""\n' % (USER, PASSWORD))
    server, port = start_server(home, 4)
    try:
        server.command('BATCH users.txt', 'Batch Admin: Done.')
    except BaseException:
        server.quit()
        raise
    return home, server, port


def start_server(home, sessions):
    """The server of the post office in home on a free TCP port, once it prompts at its console:
    (server, port). The caller quits the server."""
    port = free_port()
    server = Server(home, port, sessions)
    try:
        server.expect('started.')
        server.expect('> ')
    except BaseException:
        server.quit()
        raise
    return server, port


def relay(port):
    """A socat relay to the server's TCP port, for one connection: (process, its port)."""
    relay_port = free_port()
    process = subprocess.Popen(['socat', 'TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr' % relay_port,
                                'TCP:127.0.0.1:%d' % port], stderr=subprocess.DEVNULL)
    return process, relay_port


def settings(home, name, port, extra='', user=USER, password=PASSWORD):
    """A settings file naming a connection document to port (with extra keys) that logs user
    in; its path."""
    with open(os.path.join(home, name + '.twp'), 'w') as f:
        f.write('CONNTYPE 8\nSERVER 127.0.0.1 TCPREMPORT %d MODEM 0\n%s' % (port, extra))
    path = os.path.join(home, name + '.tws')
    with open(path, 'w') as f:
        f.write('CONNVIA "%s.twp"\nUSERID "%s"\nPASSWORD "%s"\n' % (name, user, password))
    return path
