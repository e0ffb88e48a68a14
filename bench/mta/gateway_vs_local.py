"""One on-demand gateway run of queued messages beside local delivery of the same
messages, on two real servers in the same run.

  gateway_vs_local.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>
                      [messages]

Sites A and B as in the two-server test (fresh post offices, B's gateway "SiteA"
logs in at A as toB). For each body size (2 KB and 200 KB; TW_GW_SIZES, bytes
separated by blanks, chooses others) and `messages` messages (1,000 unless given):
- local: a user at A sends the messages to bob at A, 50 a session, each batch
  delivered before the next goes (the server's queue holds 100); timed from the
  first send until bob's mailbox lists them all;
- gateway: another user sends the same messages through toB's mailbox, where they wait
  for B; then "Replicate Now" at B starts one run, timed from the command until
  bob at B lists them all (a run that a queue running low stopped is started
  again, inside the time, and counted);
- delayed: the same again, from a third sender to bob2 at B, with B's line to A
  through a relay that hands every piece on 50 ms later in each direction (a
  Python delay line: this machine's kernel has no netem queueing discipline).
Each phase has its own sender and recipient: a mailbox holds at most 1,792
items, and a sender's mailbox keeps what it sent.
Prints, per size, messages per second of each and the ratios to local.

Measured on the shared 8-core build machine under the other helpers' load, 1,000
messages a size in one run of the benchmark, each gateway phase one run
(messages/s: local, gateway, delayed gateway; ratios gateway / local and
delayed / local):
  2 KB:   34.4 / 24.4 / 2.4 (0.71, 0.07)
  200 KB:  6.6 / 11.2 / 2.0 (1.70, 0.30)
The local side includes the client's writing of each message (500-byte pieces)
and its waits for each batch; the gateway side starts with the messages already
queued at A. Under the machine's changing load the same sizes have measured
15 to 40 msg/s (2 KB) and 4 to 23 msg/s (200 KB) on either side in other runs,
so the ratios say more about the size than about the gateway.
The delayed run pays several round trips a message (open, item, parts, close,
confirmation), so small messages move at the line's latency, not its speed:
2.4 msg/s is 0.42 s a message, about four round trips of 100 ms.
"""
import os
import queue
import shutil
import socket
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'mta', 'tests', 'e2e'))
from two_servers_e2e import Site, definition, listed, send_many, settle, wait_listed, write_form  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
MESSAGES = int(sys.argv[7]) if len(sys.argv) > 7 else 1000
SIZES = [int(s) for s in os.environ.get('TW_GW_SIZES', '2048 204800').split()]
# The delay the relay adds to each direction (seconds).
DELAY = 0.05


class DelayRelay:
    """A TCP relay on a port of its own to 127.0.0.1:to_port that hands on every piece it reads
    DELAY seconds later, in order, each direction on its own (a line with that much latency,
    not a slower one)."""

    def __init__(self, to_port):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(('127.0.0.1', 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.to_port = to_port
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                near, _ = self.listener.accept()
            except OSError:
                return
            far = socket.create_connection(('127.0.0.1', self.to_port))
            for a, b in ((near, far), (far, near)):
                pieces = queue.Queue()
                threading.Thread(target=self.read, args=(a, pieces), daemon=True).start()
                threading.Thread(target=self.write, args=(b, pieces), daemon=True).start()

    @staticmethod
    def read(sock, pieces):
        while True:
            try:
                data = sock.recv(65536)
            except OSError:
                data = b''
            pieces.put((time.monotonic() + DELAY, data))
            if not data:
                return

    @staticmethod
    def write(sock, pieces):
        while True:
            due, data = pieces.get()
            # The line's latency: each piece leaves when its delay has passed.
            time.sleep(max(0.0, due - time.monotonic()))
            try:
                if not data:
                    sock.shutdown(socket.SHUT_WR)
                    return
                sock.sendall(data)
            except OSError:
                return

    def close(self):
        self.listener.close()


def carry(b, tag, to_user, password):
    """One "Replicate Now" at B, timed until to_user at B lists every message of tag (a run the
    queue stopped early is followed by the next): (seconds, runs)."""
    runs = [0]

    def run_again():
        # A run the queue stopped early left the rest with A: start the next.
        settle(b)
        if len(listed(b, to_user, password, tag)) < MESSAGES:
            b.replicate('SiteA')
            runs[0] += 1

    began = time.monotonic()
    b.replicate('SiteA')
    runs[0] += 1
    wait_listed(b, to_user, password, tag, MESSAGES, run_again)
    return time.monotonic() - began, runs[0]


# Each phase has a sender of its own at A and a recipient of its own: a mailbox holds at most
# 1,792 items, and a sender's mailbox keeps each message it sent.
PHASES = {'L': ('local', 'bob'), 'G': ('far', 'bob'), 'D': ('far2', 'bob2')}


def measure(base, size):
    """One size on a fresh pair of sites: (local messages/s, gateway messages/s, runs, gateway
    through the delaying relay messages/s, its runs)."""
    a = Site(base, 'A', 111, [('bob', 'b0b'), ('toB', 'pwb'), ('local', 'pw'), ('far', 'pw'), ('far2', 'pw')])
    b = Site(base, 'B', 222, [('bob', 'b0b'), ('bob2', 'b0b'), ('toA', 'pwa')])
    to_a = b.settings(a, 'toB', 'pwb')
    try:
        a.start()
        b.start()
        write_form(b, 'ADMIN', b.admin, 'SiteA', definition('SiteA', 'toA', to_a))
        sender, to = PHASES['L']
        began = time.monotonic()
        send_many(a, sender, to, to, MESSAGES, size, 'L', 'b0b')
        local = time.monotonic() - began

        sender, to = PHASES['G']
        send_many(a, sender, to, 'toB', MESSAGES, size, 'G', 'pwb')
        carried, runs = carry(b, 'G', to, 'b0b')

        # The same again with B's line to A through the relay.
        sender, to = PHASES['D']
        send_many(a, sender, to, 'toB', MESSAGES, size, 'D', 'pwb')
        relay = DelayRelay(a.port)
        with open(os.path.join(b.home, 'TWP', 'toA.twp'), 'w') as f:
            f.write('SERVER 127.0.0.1 MODEM 0 TCPREMPORT %d\r\n' % relay.port)
        try:
            delayed, delayed_runs = carry(b, 'D', to, 'b0b')
        finally:
            relay.close()
        return MESSAGES / local, MESSAGES / carried, runs, MESSAGES / delayed, delayed_runs
    finally:
        for site in (a, b):
            site.stop()


def main():
    results = []
    for size in SIZES:
        base = os.path.join(SCRATCH, 'bench-%d-%d' % (os.getpid(), size))
        shutil.rmtree(base, ignore_errors=True)
        results.append((size,) + measure(base, size))
        shutil.rmtree(base, ignore_errors=True)
    for size, local, carried, runs, delayed, delayed_runs in results:
        print('%7d bytes x %d: local %.1f msg/s, gateway %.1f msg/s in %d run(s), ratio %.2f; '
              'through %d ms: %.1f msg/s in %d run(s), ratio %.2f' %
              (size, MESSAGES, local, carried, runs, carried / local, DELAY * 1000, delayed, delayed_runs,
               delayed / local))


if __name__ == '__main__':
    main()
