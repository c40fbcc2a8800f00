#!/usr/bin/python3
"""Sends one request to the service's worker and prints its reply.

worker_request.py JSON [SECONDS]: the request is framed as the worker reads
it (a u32 little-endian byte count, then that many bytes of UTF-8 JSON),
over the worker's socket, as whoever runs this. Exits 0 with the reply on
standard output, 1 when the socket cannot be reached or gives no whole reply
within SECONDS (default 90: a first connect may start the service).
"""
import socket
import struct
import sys

SOCKET = "/run/talpex/TalpexService"


def read_exactly(connection, count):
    data = b""
    while len(data) < count:
        chunk = connection.recv(count - len(data))
        if not chunk:
            raise ConnectionError("the worker closed the connection")
        data += chunk
    return data


def main():
    request = sys.argv[1].encode()
    limit = float(sys.argv[2]) if len(sys.argv) > 2 else 90.0
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
            connection.settimeout(limit)
            connection.connect(SOCKET)
            connection.sendall(struct.pack("<I", len(request)) + request)
            (length,) = struct.unpack("<I", read_exactly(connection, 4))
            print(read_exactly(connection, length).decode())
    except (OSError, ConnectionError) as error:
        print(f"no reply from {SOCKET}: {error}", file=sys.stderr)
        sys.exit(1)


main()
