#!/usr/bin/python3
"""A fake Hayes-style modem on a pseudo-terminal, for the modem tests.

Prints "PTY <path>" once the line is ready. Commands end with CR and are
echoed. The number dialled decides the call: 1 BUSY, 2 NO CARRIER, 3 ERROR,
4 NO DIALTONE; any other number is a loopback TCP port, reached with
"CONNECT 9600", the line then carrying data both ways until "+++" ending a
burst returns
to commands or the far end closes (NO CARRIER). --ring sends RING after the
first command; ATA then answers with "CONNECT 38400". --deaf ignores the
first command, so that the session must get the modem's attention first.
"""
import os
import select
import socket
import sys
import termios
import tty


def main():
    ring = "--ring" in sys.argv
    deaf = "--deaf" in sys.argv
    master, slave = os.openpty()
    tty.setraw(slave)
    path = os.ttyname(slave)
    print("PTY " + path, flush=True)
    remote = None
    data_mode = False
    rang = False
    commands = 0
    line = b""

    def say(text):
        os.write(master, b"\r\n" + text.encode() + b"\r\n")

    while True:
        fds = [master] + ([remote] if remote else [])
        ready, _, _ = select.select(fds, [], [], 60)
        if not ready:
            return
        if remote and remote in ready:
            try:
                chunk = remote.recv(4096)
            except OSError:
                chunk = b""
            if not chunk:
                remote.close()
                remote = None
                data_mode = False
                say("NO CARRIER")
            else:
                os.write(master, chunk)
        if master not in ready:
            continue
        try:
            chunk = os.read(master, 4096)
        except OSError:
            return
        if data_mode:
            # The escape ends a burst (the guard time follows it).
            if chunk.endswith(b"+++"):
                if chunk[:-3]:
                    remote.sendall(chunk[:-3])
                data_mode = False
                say("OK")
            else:
                remote.sendall(chunk)
            continue
        line += chunk
        while b"\r" in line:
            cmd, line = line.split(b"\r", 1)
            cmd = cmd.strip(b"\n").decode("latin-1")
            if not cmd:
                continue
            if deaf:
                deaf = False
                continue
            commands += 1
            if cmd != "+++":
                os.write(master, cmd.encode("latin-1") + b"\r\n")  # echo
            up = cmd.upper()
            if up.startswith("ATD"):
                number = up[3:].lstrip("TP").strip()
                if number == "1":
                    say("BUSY")
                elif number == "2":
                    say("NO CARRIER")
                elif number == "3":
                    say("ERROR")
                elif number == "4":
                    say("NO DIALTONE")
                else:
                    try:
                        remote = socket.create_connection(("127.0.0.1", int(number)))
                    except (OSError, ValueError):
                        say("NO CARRIER")
                        continue
                    say("CARRIER 9600")
                    say("CONNECT 9600")
                    data_mode = True
            elif up.startswith("ATA"):
                say("CONNECT 38400")
            elif up.startswith("ATH"):
                if remote:
                    remote.close()
                    remote = None
                say("OK")
            else:
                say("OK")
                if ring and not rang and commands == 2:
                    rang = True
                    say("RINGING")
                    say("RING")
        if b"+++" in line and not data_mode:
            line = line.replace(b"+++", b"")
            say("OK")


if __name__ == "__main__":
    main()
