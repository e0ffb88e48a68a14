#!/usr/bin/python3
"""A Hayes-style modem between the server's serial line and a caller, driven by a test.

Makes two pseudo-terminals: the server's line ("LINE <path>") and the caller's
("CALLER <path>"), printed once ready. On the line, commands begin with AT and end
with CR (what comes before AT is ignored); each is echoed, printed as "CMD <command>" and answered OK, ATA with "CONNECT 38400"
("CONNECTED" printed), after which bytes pass both ways between the line and
the caller until the line sends "+++" at the end of a burst (OK, commands
again). The test writes "RING" to stdin to ring the line, and "DROP" to lose the
carrier of a call: the modem says "NO CARRIER" on the line and takes commands again;
"SAY <text>" says the text on the line while no call is up ("SAID" printed).
"""
import os
import select
import sys
import tty


def main():
    line, line_slave = os.openpty()
    caller, caller_slave = os.openpty()
    for fd in (line_slave, caller_slave):
        tty.setraw(fd)
    # The caller's side stays open here too: a caller that goes does not end the call.
    print('LINE ' + os.ttyname(line_slave), flush=True)
    print('CALLER ' + os.ttyname(caller_slave), flush=True)
    data_mode = False
    pending = b''

    def say(text):
        os.write(line, b'\r\n' + text.encode() + b'\r\n')

    while True:
        ready, _, _ = select.select([line, caller, sys.stdin], [], [], 120)
        if not ready:
            return
        if sys.stdin in ready:
            order = sys.stdin.readline().strip()
            if not order:
                return
            if order == 'RING':
                say('RING')
            if order.startswith('SAY ') and not data_mode:
                say(order[4:])
                print('SAID', flush=True)
            if order == 'DROP' and data_mode:
                data_mode = False
                say('NO CARRIER')
                print('DROPPED', flush=True)
        if caller in ready:
            chunk = os.read(caller, 4096)
            if data_mode:
                os.write(line, chunk)
        if line not in ready:
            continue
        chunk = os.read(line, 4096)
        if data_mode:
            if chunk.endswith(b'+++'):
                os.write(caller, chunk[:-3])
                data_mode = False
                say('OK')
            else:
                os.write(caller, chunk)
            continue
        pending += chunk
        while b'\r' in pending:
            command, pending = pending.split(b'\r', 1)
            # As a modem does, everything before the attention letters is ignored (the server's
            # last packets after the carrier went, say).
            at = command.upper().rfind(b'AT')
            if at < 0:
                continue
            command = command[at:].decode('latin-1').strip()
            os.write(line, command.encode('latin-1') + b'\r\n')
            print('CMD ' + command, flush=True)
            if command.upper().startswith('ATA'):
                say('CONNECT 38400')
                data_mode = True
                print('CONNECTED', flush=True)
            else:
                say('OK')
        if b'+++' in pending:
            pending = pending.replace(b'+++', b'')
            say('OK')


if __name__ == '__main__':
    main()
