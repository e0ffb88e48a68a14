"""Downloading a file through the real server with twscript, over TCP and over
the local pipe, beside socat copying the same bytes over TCP, in the same run.

  download_vs_socat.py <twspra> <twpomake> <twscript> <scratch folder> [megabytes]

The file (10 MB unless told) is uploaded once; each download is one twscript
run that logs in, downloads it and logs out, less a run that only logs in and
out on the same line; the client asks for 512-byte packets (TWPLKPSZ). socat
sends the file from one process to another over a loopback TCP connection. Each
figure is the best of three runs. Prints the bytes per second of each and the
ratios of the downloads to socat.

What bounds the download: one data reply of at most 512 bytes per poll (the
link's largest adaptive packet), so every block costs a pass through the
dispatcher, the packet's scrambling and check, and its share of a send; a
session task polls at most 8 times a turn (its window) before the other tasks
run, and the blocks of a turn leave the socket together.

Measured on the shared 8-core build machine under a load of 17: 10 MB at 133
MB/s over TCP and 97 MB/s over the pipe, socat 256 MB/s: ratios 0.52 and 0.38
(before the streaming turn, the read-ahead and 512-byte packets: 0.05 and 0.03).
The pipe then woke its peer on every write, and its reader woke the writer on
every read while the ring was half full: some 4,000 wake-up datagrams for 10 MB
where TCP needs none. Now a side is woken only when it waits (a reader that
found too few bytes, a writer whose bytes did not fit), and a download's turn
wakes the reader once: under loads of 13 to 16 the pipe runs at the speed of TCP
(pipe/TCP 0.75 before), ratios to socat 0.33-0.40 for both while socat itself
ranged from 250 to 390 MB/s; under loads above 30 every figure halves.

strace -c then showed the server calling recv twice a block, each time finding the
socket empty (41,777 failed calls for 10 MB), and two sends a turn (the turn's first
block left on its own before the gathering began); twscript copied the file over and
over as its buffer grew; a stream link took a packet in three rounds (header, body,
delivery), so a reader polled between them; and a pipe reader woke a writer waiting for
room after every packet it took, so a full ring went in packet-sized wake-ups. Now a
gathering turn asks an empty socket once, runs 64
rounds, a packet arrives in one round, twscript reserves the announced length, and the
pipe's writer is woken once half the ring is free. Under loads of 27-28 (socat itself
at 52-64 MB/s, its runs including two process starts): TCP 45-94 MB/s, ratio
0.78-1.47; pipe 28-61 MB/s, ratio 0.49-1.16 (before: TCP 30-35 MB/s and pipe 9-19 MB/s
under the same load).

Those changes first came with two faults, both of a packet taken in one round: a
server read a caller's login, sent as soon as the parameters were answered, before the
answered settings applied (out of sequence, the line dropped: 1027 at the login), and
a client that idled between its receives held several messages when the server closed
the line and got only the first before the failure (1027 at the logout). Both are
mended in the link; the packet in one round is not kept (with it TWCLIENT's chat lost
a member record), so a stream link takes a packet in three rounds again. The final
state, under loads of 47-48 (socat itself at 43-80 MB/s): TCP 43-53 MB/s, ratios 1.25
and 0.54; pipe 29 MB/s, ratios 0.69 and 0.36. Measured beside the full test suite
(loads of 50-55) with the packet in one round, the figures ranged from 0.21 to 0.84
(TCP) and 0.08 to 0.46 (pipe): under such loads they say little; rerun on a quiet
machine.

Profiled on the pipe (/usr/bin/time, strace -c and callgrind on each side): what bounded the
download was twscript itself, not the server or the pipe. It kept the whole download in memory
reserved at the start and paid a page fault for every fresh page (on the build machine some 80
ms for 10 MB, a quarter of the download) before writing it out in one piece; the server spent a
quarter of the client's CPU time, and the client hardly ever waited for it. twscript now writes
the blocks to a file beside the target as they come, through one reused buffer, and puts it in
place at the end. On the pipe itself, a writer short of room moved part of a packet into the
ring, so the reader found half a packet, kept looking for the rest without sleeping and had to
be woken for it, and a reader that ran dry during a gathering turn slept until the turn's end;
now a packet goes in whole once it fits, and a waiting reader is woken once an eighth of the
ring is in. Measured in one session: before, under loads of 13-21, ratios TCP 0.44-1.60 and
pipe 0.44-0.58; after, under loads of 12-13 (socat at 55-81 MB/s) TCP 1.32-2.84, pipe
1.54-5.01, and beside the full test suite (loads of 19-22, socat at 28-54 MB/s) TCP 0.97-3.30,
pipe 1.25-4.79.
"""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'programs', 'twspra', 'tests'))
from login_e2e import LIMIT, Server, free_port, made_post_office  # noqa: E402
import serverenv  # noqa: E402  (on the path through login_e2e)

SERVER, MAKER, SCRIPT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
MEGABYTES = float(sys.argv[5]) if len(sys.argv) > 5 else 10
# The mailbox a login opens beside the desktop (ObjID 10).
MAILBOX = 11
SIZE = int(MEGABYTES * 1024 * 1024)
SOCAT = '/usr/bin/socat'
ROUNDS = 3


def twscript(home, name, lines, where):
    path = os.path.join(home, name)
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    said = []
    for attempt in range(3):
        start = time.monotonic()
        r = subprocess.run([SCRIPT, '-t', '600'] + where + [path], capture_output=True, text=True, timeout=700)
        took = time.monotonic() - start
        if r.returncode == 0:
            return took
        said.append('attempt %d after %.1f s: %s' % (attempt + 1, took, r.stdout[-1000:]))
        # A pipe caller that comes while the server's pipe session is still setting up again
        # for the next caller finds no server end (at the connection or at the login); a real
        # client retries, so does this one.
        if 'FAILED at step 1 (login): line error' not in r.stdout and 'FAILED to connect: 1044' not in r.stdout:
            break
    raise AssertionError('twscript %s over %s, exit %d:\n%s' % (name, ' '.join(where), r.returncode, '\n'.join(said)))


def socat_copy(source, target):
    port = free_port()
    start = time.monotonic()
    receiver = subprocess.Popen([SOCAT, '-u', 'TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr' % port,
                                 'CREATE:%s' % target], stderr=subprocess.PIPE)
    # The sender retries until the receiver listens.
    sender = subprocess.run([SOCAT, '-u', 'OPEN:%s' % source, 'TCP:127.0.0.1:%d,retry=200,interval=0.01' % port],
                            timeout=LIMIT)
    receiver.wait(timeout=LIMIT)
    took = time.monotonic() - start
    assert sender.returncode == 0 and receiver.returncode == 0, 'socat failed'
    return took


def main():
    pipe = serverenv.pipe_number()
    os.environ['TW_PIPENUM'] = str(pipe)
    home, _ = made_post_office(SCRATCH, MAKER)
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write('ADD network "reader" "Reader" "R" "Rita" "" "pw" "" "" ""\n')
    source = os.path.join(home, 'big.bin')
    with open(source, 'wb') as f:
        f.write(os.urandom(SIZE))
    s = Server(home, free_port(), 4)
    failure = None
    try:
        s.expect('started.')
        s.expect('> ')
        s.command('BATCH users.txt', 'Batch Admin: Done.')
        # The client asks for the largest packets the link adapts to (TWPLKPSZ).
        tcp = ['-l', '8', 'SERVER 127.0.0.1 MODEM 0 TCPREMPORT %d TWPLKPSZ 512' % s.port]
        piped = ['-l', '15', 'PIPENUM %d ORIG 1 MODEM 0 TWPLKPSZ 512' % pipe]
        twscript(home, 'up.tw', ['login reader pw expect 0', 'upload %d %s expect 0' % (MAILBOX, source), 'logout expect 0'], tcp)
        rates = {}
        for name, where in (('tcp', tcp), ('pipe', piped)):
            target = os.path.join(home, 'down-%s.bin' % name)
            # The best of three runs: the machine's other load only ever slows a run down.
            empty = min(twscript(home, 'empty.tw', ['login reader pw expect 0', 'logout expect 0'], where)
                        for _ in range(ROUNDS))
            whole = min(twscript(home, 'down.tw', ['login reader pw expect 0',
                                                   'download %d 0 %s expect 0' % (MAILBOX, target),
                                                   'logout expect 0'], where) for _ in range(ROUNDS))
            with open(source, 'rb') as a, open(target, 'rb') as b:
                assert a.read() == b.read(), name + ': the download differs from the file'
            rates[name] = SIZE / max(whole - empty, 1e-6)
    except AssertionError as e:
        failure = e
    finally:
        s.quit()
    if failure:
        raise AssertionError('%s\nthe server wrote last:\n%s' % (failure, s.text()[-4000:]))
    copy = min(socat_copy(source, os.path.join(home, 'socat.bin')) for _ in range(ROUNDS))
    assert os.path.getsize(os.path.join(home, 'socat.bin')) == SIZE
    socat = SIZE / max(copy, 1e-6)
    mb = 1024.0 * 1024.0
    print('download of %.1f MB: TCP %.1f MB/s, pipe %.1f MB/s; socat over TCP %.1f MB/s; '
          'ratios TCP %.2f, pipe %.2f' % (SIZE / mb, rates['tcp'] / mb, rates['pipe'] / mb, socat / mb,
                                          rates['tcp'] / socat, rates['pipe'] / socat))
    shutil.rmtree(home, ignore_errors=True)


if __name__ == '__main__':
    main()
