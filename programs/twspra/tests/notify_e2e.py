"""The notify table of the real server, told by a notification client over the emulated IPX.

  notify_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

The test's own client speaks the service packets of the connection service on a UDP
socket of its own (an IPX address of the emulation): it finds the server's listener
by its advertised name and registers for bob (notice packet 56, bob's name). The
console's notify table lists the entry. anne sends bob a message over TCP: the
client receives message 54 with -2, the item's name and record. bob logs in and out
without reading it: the client receives 67 with -3. A second client that registers for
bob then is told at once that mail waits (54 with -1). A packet with a wrong check
value registers nobody.
"""
import os
import select
import shutil
import socket
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from login_e2e import LIMIT, MAKER, Server, free_port, made_post_office, run  # noqa: E402
from mail_e2e import add_users, compose, homes, name_id, stop  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
USERS = ['ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "" ""',
         'ADD network "bob" "Brook" "B" "Bob" "" "Secret2" "" "" ""']
IPX_NODE = bytes([0, 0, 0x7F, 0, 0, 1])
SERVICE_TYPE = 0x9422
NOTICE, NEW_MAIL, SESSION_ENDED = 56, 54, 67


def service_packet(identifier, code, data, bad_check=False):
    """A service packet: identifier (least significant byte first), 0, code, check value, length, data."""
    p = bytearray(struct.pack('<HBBHB', identifier, 0, code, 0, len(data)) + data)
    check = sum(b for i, b in enumerate(p) if i not in (4, 5)) & 0xFFFF
    if bad_check:
        check ^= 0x0101
    p[4], p[5] = check >> 8, check & 0xFF
    return bytes(p)


class NotifyClient:
    """A notification client on the emulated IPX: a UDP socket whose port is its IPX socket."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(('127.0.0.1', 0))
        self.port = self.sock.getsockname()[1]
        key = ('sap:%04X:%s' % (SERVICE_TYPE, 'Tarnwick')).upper()  # no site name: the default
        entry = os.path.join(os.environ['TW_NAMEDIR'], key.encode().hex())
        words = open(entry).read().split()
        self.server = int(words[8])  # the listener's IPX socket, its UDP port

    def send(self, packet):
        head = struct.pack('>HHBBI6sHI6sH', 0xFFFF, 30 + len(packet), 0, 4, 1, IPX_NODE, self.server, 1, IPX_NODE,
                           self.port)
        self.sock.sendto(head + packet, ('127.0.0.1', self.server))

    def receive(self, what):
        """The next service packet (identifier, code, data); fails loudly after LIMIT seconds."""
        ready, _, _ = select.select([self.sock], [], [], LIMIT)
        if not ready:
            raise AssertionError('the notification client never received %s' % what)
        datagram = self.sock.recv(2048)
        packet = datagram[30:]
        identifier, _, code, _, n = struct.unpack('<HBBHB', packet[:7])
        return identifier, code, packet[7:7 + n]


def notify_entries(s):
    """The entries the console's notify table dump lists."""
    out = s.command('CMD 10233', '> ')
    return [line for line in out.splitlines() if ' t=' in line]


def main():
    os.environ['TW_NAMEDIR'] = os.path.join(SCRATCH, 'names-%d' % os.getpid())
    shutil.rmtree(os.environ['TW_NAMEDIR'], ignore_errors=True)
    os.makedirs(os.environ['TW_NAMEDIR'])
    home, _ = made_post_office(SCRATCH, MAKER)
    po = os.path.join(home, 'PPO')
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write('\n'.join(USERS) + '\n')
    add_users(home, 'users.txt', 2)
    bob = homes(po)['bob'][0]
    to_bob = os.path.join(home, 'to-bob.bin')
    with open(to_bob, 'wb') as f:
        f.write(name_id('bob', bob))
    body = os.path.join(home, 'body.bin')
    with open(body, 'wb') as f:
        f.write(b'y' * 300)

    s = Server(home, free_port(), 2, extra='IPX 1\n')
    try:
        s.expect('IPX Protocol Module')
        s.expect('> ')
        client = NotifyClient()
        # A connection request: the reply names the session link's address and the
        # parameters it takes from the request (options, packet and window size), with
        # the server's version, its seed and the request's 16-bit value.
        request = bytearray(20)
        request[0] = 1  # the request's form
        struct.pack_into('>BBHH', request, 8, 0x40, 0, 512, 4)
        request[18:20] = b'\x12\x34'
        client.send(service_packet(9, 51, bytes(request)))
        identifier, code, data = client.receive('the connect reply')
        assert (identifier, code, len(data)) == (9, 51, 22), (identifier, code, data)
        assert data[:2] == b'\0\0', data
        options, packet, window, version = struct.unpack_from('>HHHH', data, 8)
        assert (options & 0xFF, version) == (0x40, 3500), data
        assert 0 < packet <= 512 and 0 < window <= 4, (packet, window)
        assert data[20:22] == b'\x12\x34', data
        # A packet whose check value is wrong counts as none.
        client.send(service_packet(7, NOTICE, b'\x03bob', bad_check=True))
        client.send(service_packet(7, NOTICE, b'\x03bob'))
        deadline = time.monotonic() + LIMIT
        while not notify_entries(s):
            if time.monotonic() > deadline:
                raise AssertionError('bob\'s client never entered the notify table:\n%s' % s.text()[-3000:])
        entries = notify_entries(s)
        assert len(entries) == 1, entries
        # The same client registering again keeps its one entry.
        client.send(service_packet(7, NOTICE, b'\x03bob'))
        run(s, home, 'anne.tw', ['login anne Secret1 expect 0'] + compose('m', 'Lines', [to_bob], body, 300) +
            ['logout expect 0'])
        identifier, code, data = client.receive('the new-mail message')
        assert (identifier, code, len(data)) == (7, NEW_MAIL, 98), (identifier, code, data)
        assert struct.unpack('>hh', data[:4]) == (-2, 0), data[:4]
        assert data[4:5 + data[4]] == b'\x05Lines', data[4:30]
        assert data[33] & 0x80, 'the new item is not marked unread: %r' % data[28:43]
        assert len(notify_entries(s)) == 1, notify_entries(s)
        # bob logs in and out without reading it: his client hears that the session ended.
        run(s, home, 'bob.tw', ['login bob Secret2 expect 0', 'logout expect 0'])
        identifier, code, data = client.receive('the session-end message')
        assert (identifier, code, len(data)) == (7, SESSION_ENDED, 98), (identifier, code, data)
        assert struct.unpack('>h', data[:2]) == (-3,) and not any(data[2:]), data
        # A new client of bob's, with his mail still unread, hears of it when it registers.
        second = NotifyClient()
        second.send(service_packet(9, NOTICE, b'\x03bob'))
        identifier, code, data = second.receive('the unread-mail message')
        assert (identifier, code, len(data)) == (9, NEW_MAIL, 98), (identifier, code, data)
        assert struct.unpack('>h', data[:2]) == (-1,) and not any(data[2:]), data
        assert len(notify_entries(s)) == 2, notify_entries(s)
    finally:
        stop(s)
    shutil.rmtree(home, ignore_errors=True)
    shutil.rmtree(os.environ['TW_NAMEDIR'], ignore_errors=True)
    print('the notify table over the emulated IPX: ok')


if __name__ == '__main__':
    main()
