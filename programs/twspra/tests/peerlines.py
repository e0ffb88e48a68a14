"""A peer program's output read line by line with a cap: the pipe's descriptor is read directly
(so that no line waits in a file object's buffer where select cannot see it), and a wait for the
next line never blocks past its deadline."""
import os
import select
import subprocess
import time


def next_line(stream, deadline):
    """The next line the peer writes to stream (a pipe of subprocess, text or bytes, as the stream
    is opened), with its newline; an empty one at the end of the output. Raises TimeoutError when
    the monotonic deadline passes first."""
    state = getattr(stream, 'peer_lines', None)
    if state is None:
        state = stream.peer_lines = {'buffer': b'', 'ended': False}
    while b'\n' not in state['buffer'] and not state['ended']:
        ready, _, _ = select.select([stream.fileno()], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            raise TimeoutError('no line came in time')
        chunk = os.read(stream.fileno(), 65536)
        state['buffer'] += chunk
        state['ended'] = not chunk
    at = state['buffer'].find(b'\n') + 1 or len(state['buffer'])
    line, state['buffer'] = state['buffer'][:at], state['buffer'][at:]
    return line.decode(errors='replace') if hasattr(stream, 'encoding') else line


def read_until(stream, text, limit, what):
    """The lines read until one holds text (all of them, that one last). Fails loudly, naming what
    it waited for and the lines read, when the output ends or limit seconds pass first."""
    deadline = time.monotonic() + limit
    lines = []

    def read():
        return ''.join(x if isinstance(x, str) else x.decode(errors='replace') for x in lines)
    while True:
        try:
            line = next_line(stream, deadline)
        except TimeoutError:
            raise AssertionError('waited %d s for %s; read:\n%s' % (limit, what, read())) from None
        if not line:
            raise AssertionError('the output ended before %s; read:\n%s' % (what, read()))
        lines.append(line)
        if text in line:
            return lines


def rest(stream, limit):
    """Everything the peer writes from here to the end of its output (lines read ahead by
    next_line first). Fails loudly when the output has not ended within limit seconds."""
    deadline = time.monotonic() + limit
    lines = []
    while True:
        try:
            line = next_line(stream, deadline)
        except TimeoutError:
            raise AssertionError('the output did not end within %d s' % limit) from None
        if not line:
            return (line[:0]).join(lines)
        lines.append(line)


def stop(proc, limit, what):
    """Ends a peer process with SIGTERM and waits for it; past limit seconds it is killed and the
    test fails loudly, naming what it was."""
    proc.terminate()
    try:
        return proc.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise AssertionError('%s did not end within %d s of SIGTERM' % (what, limit)) from None
