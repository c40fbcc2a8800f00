#!/usr/bin/python3
# Stands in for the proxy core: records how it was run (the descriptors it
# was given beyond the standard three among it; run by descriptor, as
# /dev/fd/<n>, that one apart), writes one line to its
# error log, then listens on the configured API address and at every
# inbound's port (and exits when one is taken, as the core does) until it is
# told to stop. "xray.mode" beside it picks another behaviour: "exit3" (fails
# at once), "silent" (never listens) or "spawn" (once listening, leaves two
# processes that keep its sockets: one in a session of its own, one forked
# twice out of it). SIGUSR1 closes the inbounds' listeners.
import json, os, resource, signal, socket, stat, sys, time


def open_descriptors():
    # Looked at one by one, so that the look opens none of its own.
    limit = min(resource.getrlimit(resource.RLIMIT_NOFILE)[0], 65536)
    found = []
    for fd in range(3, limit):
        try:
            os.fstat(fd)
        except OSError:
            continue
        found.append(fd)
    return found


# Run by descriptor, the script is /dev/fd/<n>; the link leads to the file.
program_fd = int(__file__[len("/dev/fd/"):]) if __file__.startswith("/dev/fd/") else None
inherited = [fd for fd in open_descriptors() if fd != program_fd]
here = os.path.dirname(os.path.realpath(__file__))
mode_file = os.path.join(here, "xray.mode")
mode = open(mode_file).read().strip() if os.path.exists(mode_file) else "listen"

config_path = sys.argv[3]
st = os.stat(config_path)
config = json.load(open(config_path))
record = {
    "args": sys.argv[1:],
    "pid": os.getpid(),
    "uid": os.getuid(),
    "file_mode": stat.S_IMODE(st.st_mode),
    "file_uid": st.st_uid,
    "pgid_is_pid": os.getpgid(0) == os.getpid(),
    "inherited_fds": inherited,
    "program": os.path.realpath(__file__),
    "config": config,
}
with open(os.path.join(here, "xray-record.json"), "w") as f:
    json.dump(record, f)
try:
    with open(config["log"]["error"], "a") as log:
        log.write("fake core started uid=%d\n" % os.getuid())
except OSError:
    pass

if mode == "exit3":
    sys.exit(3)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
if mode == "silent":
    while True:
        time.sleep(1)


def listen(host, port):
    server = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((host, int(port)))
    server.listen(8)
    return server


def linger():
    while True:
        time.sleep(1)


host, port = config["api"]["listen"].rsplit(":", 1)
api = listen(host.strip("[]"), port)
inbounds = [listen(i.get("listen", "127.0.0.1"), i["port"]) for i in config.get("inbounds", []) if "port" in i]
signal.signal(signal.SIGUSR1, lambda *_: [s.close() for s in inbounds])
if mode == "spawn":
    if os.fork() == 0:
        os.setsid()
        linger()
    if os.fork() == 0:
        os.setsid()
        if os.fork() == 0:
            linger()
        os._exit(0)
while True:
    conn, _ = api.accept()
    conn.close()
