"""Writes the client's sounds (run once: /usr/bin/python3 gen_sounds.py).

sounds/invite.wav: the invitation to a chat, two short rising tones, 11025 Hz, 8-bit mono.
sounds/newmail.wav: new mail, two short falling tones, 11025 Hz, 8-bit mono.
"""
import math
import os
import wave

RATE = 11025


def tone(freq, seconds, volume=0.5):
    n = int(RATE * seconds)
    fade = int(RATE * 0.01)
    out = bytearray()
    for i in range(n):
        env = min(1.0, i / fade, (n - i) / fade)
        out.append(128 + int(127 * volume * env * math.sin(2 * math.pi * freq * i / RATE)))
    return bytes(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with wave.open(os.path.join(here, 'sounds', 'invite.wav'), 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(RATE)
        w.writeframes(tone(660, 0.12) + tone(880, 0.18))
    with wave.open(os.path.join(here, 'sounds', 'newmail.wav'), 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(RATE)
        w.writeframes(tone(988, 0.1) + tone(784, 0.16))


if __name__ == '__main__':
    main()
