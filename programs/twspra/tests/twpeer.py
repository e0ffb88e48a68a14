"""An independent client of the server's wire protocol over TCP, written from the
protocol's description: stream framing, the word-sum check, scrambling, the
session-parameters exchange (message 51), login (4), keep-alive echo (48) and
logout (5).

The three constants of the scrambling generator are this project's choice
(docs/ARCHITECTURE.md, "Wire constants").
"""
import socket
import struct
import time

FIXED_SEED = 0x7477E3A1      # both ends scramble the parameter exchange from it
MULTIPLIER = 69069
INCREMENT = 0x3C6EF35F
FRAME_ID = 0xEA              # protocol 2: 8-byte header, 16-bit length
MAX_DATA = 532


def word_sum(data):
    """The folded 32-bit word sum: big-endian words, the last one padded with zeros;
    the two 16-bit halves of the sum added."""
    padded = data + b'\0' * (-len(data) % 4)
    total = sum(struct.unpack('>%dI' % (len(padded) // 4), padded)) & 0xFFFFFFFF
    return ((total >> 16) + (total & 0xFFFF)) & 0xFFFF


class Scrambler:
    """XORs data with the keystream of one direction: the 32-bit state byte-reversed
    from the host's little-endian order (so its most significant byte first), four
    bytes at a time, the state stepping after every word (a partial one too)."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def apply(self, data):
        out = bytearray(data)
        for i in range(0, len(out), 4):
            key = struct.pack('>I', self.state)
            for k in range(min(4, len(out) - i)):
                out[i + k] ^= key[k]
            self.state = (self.state * MULTIPLIER + INCREMENT) & 0xFFFFFFFF
        return bytes(out)


class LinkError(Exception):
    pass


class Peer:
    def __init__(self, port, host='127.0.0.1', window=8, packet=512, encrypt=True, limit=30.0):
        self.sock = socket.create_connection((host, port), timeout=limit)
        self.limit = limit
        self.window = window
        self.tx_seq = 0
        self.rx_seq = 0
        self.modulus = (254 // window) * window  # the largest multiple of the window below 255
        self.tx = Scrambler(FIXED_SEED)
        self.rx = Scrambler(FIXED_SEED)
        self.buffer = b''
        self.link_value = 0x13572468
        self.answer = self.exchange(window, packet, encrypt)

    # Framing.
    def send_frame(self, cm, data):
        if len(data) > MAX_DATA:
            raise ValueError('message too long')
        data = self.tx.apply(data) if self.tx else data
        header = bytearray(struct.pack('>BBBBHH', FRAME_ID, FRAME_ID, self.tx_seq, cm, 0, len(data)))
        struct.pack_into('>H', header, 4, word_sum(bytes(header) + data))
        self.sock.sendall(bytes(header) + data)
        self.tx_seq = (self.tx_seq + 1) % self.modulus

    def read_exact(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise LinkError('closed by the server')
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def receive_frame(self):
        header = self.read_exact(8)
        ident, ident2, sq, cm, ck, length = struct.unpack('>BBBBHH', header)
        if ident != FRAME_ID or ident2 != FRAME_ID or length > MAX_DATA:
            raise LinkError('bad header %r' % header)
        data = self.read_exact(length)
        zeroed = header[:4] + b'\0\0' + header[6:]
        if word_sum(zeroed + data) != ck:
            raise LinkError('bad check')
        if sq != self.rx_seq:
            raise LinkError('out of sequence: %d, expected %d' % (sq, self.rx_seq))
        self.rx_seq = (self.rx_seq + 1) % self.modulus
        if self.rx:
            data = self.rx.apply(data)
        return cm, data

    # The session-parameters exchange.
    def exchange(self, window, packet, encrypt):
        options = 0x40 | (0x80 if encrypt else 0)
        request = bytearray(20)
        request[8] = options
        struct.pack_into('>HHIH', request, 10, packet, window, self.link_value, 0)
        self.send_frame(51, bytes(request))
        cm, data = self.receive_frame()
        if cm != 51 or len(data) != 22:
            raise LinkError('no parameters answer: %d, %d bytes' % (cm, len(data)))
        result, = struct.unpack_from('>h', data, 0)
        answer = {
            'result': result,
            'options': data[8],
            'packet': struct.unpack_from('>H', data, 10)[0],
            'window': struct.unpack_from('>H', data, 12)[0],
            'version': struct.unpack_from('>H', data, 14)[0],
            'seed': struct.unpack_from('>I', data, 16)[0],
            'start': struct.unpack_from('>H', data, 20)[0],
        }
        # Applying restarts the numbering; the scrambling follows the answer's Enc bit.
        self.window = answer['window']
        self.modulus = (254 // self.window) * self.window
        self.tx_seq = self.rx_seq = 0
        if answer['options'] & 0x80:
            self.tx = Scrambler(self.link_value)
            self.rx = Scrambler(answer['seed'])
        else:
            self.tx = self.rx = None
        return answer

    # Messages of the object protocol: requests go laid out, replies come packed.
    def request(self, code, body=b''):
        self.send_frame(code, body)

    def reply(self, code=None):
        """The next reply (code, body), skipping others until code when given."""
        deadline = time.monotonic() + self.limit
        while time.monotonic() < deadline:
            cm, data = self.receive_frame()
            if not cm & 0x80:
                raise LinkError('a reply without the packed bit: %d' % cm)
            cm &= 0x7F
            if code is None or cm == code:
                return cm, data
        raise LinkError('no reply %r' % code)

    def login(self, user, password, ui=13, version=2200, flags=0x20, mode=0):
        """Logs in (request 4; mode: the field-mode byte at 35): (result, the reply's body)."""
        body = bytearray(36)
        u, p = user.encode('mac_roman'), password.encode('mac_roman')
        body[0] = len(u)
        body[1:1 + len(u)] = u
        body[16] = len(p)
        body[17:17 + len(p)] = p
        struct.pack_into('>hhBB', body, 30, ui, version, flags, mode)
        self.request(4, bytes(body))
        code, data = self.reply(4)
        result, = struct.unpack_from('>h', data, 0)
        return result, data

    def logout(self):
        self.request(5)
        code, data = self.reply(5)
        return struct.unpack_from('>hIIi', data, 0)

    def closed(self):
        """True once the server has ended the connection (waits for it)."""
        try:
            while True:
                self.receive_frame()
        except (LinkError, ConnectionResetError):
            return True

    def close(self):
        self.sock.close()
