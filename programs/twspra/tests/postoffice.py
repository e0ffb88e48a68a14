"""A fresh post office for the tests that need its administrator: made by the post-office
tool, its users added at the console of its server, which keeps running."""
import os

from login_e2e import Server, field, free_port, made_post_office


def admin_post_office(scratch, maker, users, sessions):
    """A post office in scratch (a folder of this process's own) with the batch lines users
    added, its server running on a free TCP port with that many network sessions:
    (home, server, the administrator's password). The caller quits the server."""
    home, made = made_post_office(scratch, maker)
    password = field(made, 'Administrator password:', 'password:')
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write('\n'.join(users) + '\n')
    server = Server(home, free_port(), sessions)
    try:
        server.expect('started.')
        server.expect('> ')
        server.command('BATCH users.txt', 'Batch Admin: Done.')
    except BaseException:
        server.quit()
        raise
    return home, server, password
