"""The environment of a server that a test starts, so that tests running at once, in this
tree or in another on the machine, never meet on the machine-wide things a server takes:
its local pipe (TW_PIPENUM, pipe 0 unless set), the name directory of the emulated
AppleTalk and IPX (TW_NAMEDIR, one per user unless set) and its TCP ports.

    home, made = serverenv.made_post_office(scratch, maker)
    env = serverenv.server_env(home)
    port = serverenv.free_port()

Each call gives a pipe number of its own, made from this process's id, which no other
living process uses. A test that talks to its server through the pipe or the emulated
networks sets TW_PIPENUM or TW_NAMEDIR in its own environment first, for its clients too;
those are kept. The C++ benchmarks that start a server number theirs the same way
(testsupport/include/tw/testsupport/ServerEnv.h).
"""
import atexit
import itertools
import os
import random
import shutil
import socket
import subprocess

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


def made_post_office(scratch, maker, maker_args=(), name='home', limit=60.0):
    """A new post office, made by the post-office tool maker in a folder of this process under
    scratch, emptied first: (its folder, what the tool wrote). The tool may take limit seconds."""
    home = os.path.join(scratch, '%s-%d' % (name, os.getpid()))
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    made = subprocess.run([maker, home] + list(maker_args), check=True, stdout=subprocess.PIPE, text=True,
                          timeout=limit).stdout
    own_port(home)
    return home, made


def own_port(home, po='PPO'):
    """Gives the post office in home a TCP port of this process's own: a new post office's
    server listens on ports 3000 and 3003, which servers of other tests would take too, and a
    server that can open no port at all refuses to start. A NetInfo the test writes later
    replaces it."""
    with open(os.path.join(home, po, 'NetInfo'), 'a') as f:
        f.write('TCPGUIPORT %d\nTCPCLUIPORT 0\n' % free_port())


_claims = []  # the claims on this process's ports, held until it ends


def _port_range():
    """The ports to choose from: below the system's range for the local ends of outgoing
    connections, so that no connection of any program takes one as its own end meanwhile
    (above it when the range starts too low)."""
    try:
        with open('/proc/sys/net/ipv4/ip_local_port_range') as f:
            low, high = (int(v) for v in f.read().split())
    except (OSError, ValueError):
        low, high = 32768, 60999
    if low > 11000:
        return 10000, low - 1
    if high < 64535:
        return high + 1, 65535
    return 1024, 65535


def free_port():
    """A loopback TCP port that nobody listens on, claimed for the life of this process: a
    port found free and then let go could be found free by another test at once, and the
    second server to start would find it taken. The claim is an abstract local socket named
    after the port, which the system drops when the process ends; the C++ tests claim theirs
    the same way (testsupport/include/tw/testsupport/FreePort.h). Raises when none is free."""
    low, high = _port_range()
    for _ in range(2000):
        port = random.randint(low, high)
        claim = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            claim.bind('\0tw-test-port-%d' % port)
        except OSError:
            claim.close()
            continue
        with socket.socket() as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind(('127.0.0.1', port))
            except OSError:
                claim.close()
                continue
        _claims.append(claim)
        return port
    raise AssertionError('no free loopback port from %d to %d' % (low, high))
