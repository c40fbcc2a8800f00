#!/usr/bin/python3
# on_a_terminal.py PROGRAM [ARGS...]: runs PROGRAM as a login shell's command
# runs, on a new pseudo-terminal that is its controlling terminal and its
# standard streams, copies what it writes there to this standard output, and
# passes SIGTERM on to it. Ends with its exit code.
import os, pty, signal, sys

pid, terminal = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
signal.signal(signal.SIGTERM, lambda *_: os.kill(pid, signal.SIGTERM))
while True:
    try:
        data = os.read(terminal, 4096)
    except InterruptedError:
        continue
    except OSError:
        break
    if not data:
        break
    os.write(1, data)
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status))
