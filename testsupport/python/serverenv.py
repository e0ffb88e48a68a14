"""The environment of a server that a test starts, so that tests running at once, in this
tree or in another on the machine, never meet on the machine-wide things a server takes:
its local pipe (TW_PIPENUM, pipe 0 unless set) and the name directory of the emulated
AppleTalk and IPX (TW_NAMEDIR, one per user unless set).

    env = serverenv.server_env(home)

Each call gives a pipe number of its own, made from this process's id, which no other
living process uses. A test that talks to its server through the pipe or the emulated
networks sets TW_PIPENUM or TW_NAMEDIR in its own environment first, for its clients too;
those are kept. The C++ benchmarks that start a server number theirs the same way
(testsupport/include/tw/testsupport/ServerEnv.h).
"""
import atexit
import itertools
import os

PIPE_BASE = 1 << 20
PIPES_PER_PROCESS = 64
_next = itertools.count()


_issued = set()


def _remove_pipe_blocks():
    """A server that was killed, as the crash tests do, leaves its pipe's shared block
    behind; a number is made from this process's id, which a later process may get again,
    so the blocks of the pipes this process handed out go when it ends (a server must
    therefore get its number here, not in a child forked to run it)."""
    for number in _issued:
        try:
            os.unlink('/dev/shm/Tarnwick-Pipe-%d' % number)
        except OSError:
            pass


atexit.register(_remove_pipe_blocks)


def pipe_number():
    """A pipe number of this process's own range (pids stay below 2**22, so the number
    stays below 2**31)."""
    number = PIPE_BASE + os.getpid() * PIPES_PER_PROCESS + next(_next) % PIPES_PER_PROCESS
    _issued.add(number)
    return number


def server_env(home, base=None, **extra):
    """The environment for a server on the post office in home: base (default os.environ)
    with TW_HOME, a pipe of its own and a name directory in home, unless base names them;
    then extra."""
    env = dict(os.environ if base is None else base)
    env['TW_HOME'] = home
    if not env.get('TW_PIPENUM'):
        env['TW_PIPENUM'] = str(pipe_number())
    if not env.get('TW_NAMEDIR'):
        env['TW_NAMEDIR'] = os.path.join(home, 'names')
    env.update(extra)
    return env
