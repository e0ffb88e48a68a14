"""A client whose login goes unanswered gives up after 1801 ticks: the headless
client logs in to the real server through a relay that passes the parameter
exchange and then holds everything the server sends; the server answers the
login, the relay keeps the answer, and the client reports the time-out (4037)
no sooner than 1801 ticks (of 16 ms) after it sent the login.

  login_timeout_e2e.py <twspra> <twpomake> <twclient> <scratch folder>
"""
import os
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'twspra', 'tests'))
sys.path.insert(0, HERE)
from login_e2e import LIMIT, post_office  # noqa: E402
from client_e2e import read_line, settings_file  # noqa: E402

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
TIMEOUT_TICKS = 1801
TICK = 0.016     # seconds: the system's ticks are the millisecond count shifted right by 4
FRAME_HEAD = 8   # two marks, sequence, message type, check word, length (big-endian)


class HoldingRelay:
    """One connection from the client to the server: the client's bytes all go on; of the
    server's, the first frame (the parameter answer) goes back and the rest is held."""

    def __init__(self, server_port):
        self.listener = socket.socket()
        self.listener.bind(('127.0.0.1', 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.server_port = server_port
        self.held = 0
        self.client_frames = []   # arrival time of each chunk the client sent
        self.sizes = []
        self.done = threading.Event()
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        client, _ = self.listener.accept()
        server = socket.create_connection(('127.0.0.1', self.server_port))
        threading.Thread(target=self.from_client, args=(client, server), daemon=True).start()
        buffer = b''
        passed = False
        while True:
            data = server.recv(65536)
            if not data:
                break
            if passed:
                self.held += len(data)
                continue
            buffer += data
            if len(buffer) >= FRAME_HEAD:
                length, = struct.unpack_from('>H', buffer, 6)
                if len(buffer) >= FRAME_HEAD + length:
                    client.sendall(buffer[:FRAME_HEAD + length])
                    self.held += len(buffer) - FRAME_HEAD - length
                    passed = True
        self.done.set()

    def from_client(self, client, server):
        while True:
            try:
                data = client.recv(65536)
            except OSError:
                data = b''
            if not data:
                server.close()
                return
            self.client_frames.append(time.monotonic())
            self.sizes.append(len(data))
            server.sendall(data)


def main():
    home, s, _ = post_office(['ADD network "erin" "Evans" "E" "Erin" "" "Pw123" "" "555-0005" ""'])
    try:
        relay = HoldingRelay(s.port)
        path = settings_file(home, 'held', relay.port, 'erin', 'Pw123')
        c = subprocess.Popen([CLIENT, '--headless', path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True, cwd=home, env=dict(os.environ, TW_HOME=home))
        try:
            # The client's time-out is the event awaited: read_line's cap is well above it.
            line = read_line(c, 'login failed')
            ended = time.monotonic()
        finally:
            out, _ = c.communicate(timeout=LIMIT * 2)
        assert line.strip() == 'login failed 4037', line + out
        # The parameter request, then the login: the time-out counts from the login's sending.
        assert len(relay.client_frames) >= 2, relay.client_frames
        waited = ended - relay.client_frames[1]
        assert waited >= TIMEOUT_TICKS * TICK - 0.05, (waited, relay.sizes)
        assert relay.held > 0, 'the server never answered the login'
    finally:
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('login time-out end to end: ok')


if __name__ == '__main__':
    main()
