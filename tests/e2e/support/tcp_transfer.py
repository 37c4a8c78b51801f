"""Moves a known number of bytes each way over one TCP connection, for tests only.

  tcp_transfer.py server ADDRESS PORT READY_FILE   accepts one connection, reads until the
      client half-closes, then sends the number of bytes that the client asked for.
  tcp_transfer.py client ADDRESS PORT UPLOAD DOWNLOAD [SOURCE]   sends UPLOAD bytes, asks for
      DOWNLOAD bytes back and checks that exactly that many arrive; from the local address SOURCE
      when given, else from the one the kernel chooses.
Every wait is bounded, so a broken network fails the test instead of hanging it.
"""
import socket
import sys

from transfer_server import accept_one, read_header

TIMEOUT_SECONDS = 20


def serve(address, port, ready_file):
    with accept_one(address, port, ready_file, TIMEOUT_SECONDS) as connection:
        header = read_header(connection)
        if header is None:
            return 1
        wanted = int(header)
        while connection.recv(65536):
            pass
        connection.sendall(b"d" * wanted)
    return 0


def fetch(address, port, upload, download, source=None):
    bound = (source, 0) if source else None
    with socket.create_connection(
        (address, port), timeout=TIMEOUT_SECONDS, source_address=bound
    ) as connection:
        connection.sendall(b"%d\n" % download)
        connection.sendall(b"u" * upload)
        connection.shutdown(socket.SHUT_WR)
        received = 0
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                break
            received += len(chunk)
    if received != download:
        print("received %d bytes, wanted %d" % (received, download), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    mode, address, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if mode == "server":
        sys.exit(serve(address, port, sys.argv[4]))
    source = sys.argv[6] if len(sys.argv) > 6 else None
    sys.exit(fetch(address, port, int(sys.argv[4]), int(sys.argv[5]), source))
