"""Moves a known number of bytes both ways at once over one TCP connection, at a steady pace,
for tests only.

  steady_transfer.py server ADDRESS PORT READY_FILE   accepts one connection, reads the client's
      header line ("BYTES SECONDS"), then sends BYTES paced over SECONDS while it reads what the
      client sends until the client half-closes.
  steady_transfer.py client ADDRESS PORT BYTES SECONDS [SOURCE]   sends the header, then does the
      same; from the address SOURCE when given.
Each end checks that exactly BYTES arrived after the header. Every wait is bounded, so a broken
network fails the test instead of hanging it.
"""
import socket
import sys
import threading
import time

from transfer_server import accept_one, read_header

TIMEOUT_SECONDS = 60
CHUNK = 4096


def send_paced(connection, total, seconds):
    started = time.monotonic()
    sent = 0
    while sent < total:
        size = min(CHUNK, total - sent)
        connection.sendall(b"x" * size)
        sent += size
        delay = started + seconds * sent / total - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    connection.shutdown(socket.SHUT_WR)


def both_ways(connection, total, seconds):
    sender = threading.Thread(target=send_paced, args=(connection, total, seconds))
    sender.start()
    received = 0
    while True:
        chunk = connection.recv(65536)
        if not chunk:
            break
        received += len(chunk)
    sender.join()
    if received != total:
        print("received %d bytes, wanted %d" % (received, total), file=sys.stderr)
        return 1
    return 0


def serve(address, port, ready_file):
    with accept_one(address, port, ready_file, TIMEOUT_SECONDS) as connection:
        header = read_header(connection)
        if header is None:
            return 1
        total, seconds = header.split()
        return both_ways(connection, int(total), float(seconds))


def fetch(address, port, total, seconds, source=None):
    bound = (source, 0) if source else None
    with socket.create_connection((address, port), timeout=TIMEOUT_SECONDS,
                                  source_address=bound) as connection:
        connection.sendall(b"%d %f\n" % (total, seconds))
        return both_ways(connection, total, seconds)


if __name__ == "__main__":
    mode, address, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if mode == "server":
        sys.exit(serve(address, port, sys.argv[4]))
    source = sys.argv[6] if len(sys.argv) > 6 else None
    sys.exit(fetch(address, port, int(sys.argv[4]), float(sys.argv[5]), source))
