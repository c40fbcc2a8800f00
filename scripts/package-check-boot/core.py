#!/usr/bin/python3
"""Stands in for the proxy core in the booted root (the package ships none).

Run by the worker as `xray run -c CONFIG` under the caller's uid, it listens
on the configuration's API address and on every inbound that has a port (the
worker answers a start only once the core holds them all), until it is told
to stop. With "package_check": "escape" in the configuration it first
starts a process in a session of its own, out of the core's process group,
and writes that process's pid to its output (the core's log): only the end
of the core's cgroup ends it.
"""
import json
import os
import selectors
import signal
import socket
import sys
import time

config = json.load(open(sys.argv[sys.argv.index("-c") + 1]))
if config.get("package_check") == "escape":
    if os.fork() == 0:
        os.setsid()
        if os.fork() == 0:
            print(f"escaped pid {os.getpid()}", flush=True)
            while True:
                time.sleep(60)
        os._exit(0)
    os.wait()
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
addresses = [tuple(config["api"]["listen"].rsplit(":", 1))]
addresses += [(i.get("listen", "127.0.0.1"), i["port"]) for i in config.get("inbounds", []) if "port" in i]
listening = selectors.DefaultSelector()
for host, port in addresses:
    server = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((host, int(port)))
    server.listen(8)
    listening.register(server, selectors.EVENT_READ)
while True:
    for key, _ in listening.select():
        connection, _ = key.fileobj.accept()
        connection.close()
