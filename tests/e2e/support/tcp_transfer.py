"""Moves a known number of bytes each way over one TCP connection, for tests only.

  tcp_transfer.py server ADDRESS PORT READY_FILE   accepts one connection, reads until the
      client half-closes, then sends the number of bytes that the client asked for.
  tcp_transfer.py client ADDRESS PORT UPLOAD DOWNLOAD   sends UPLOAD bytes, asks for DOWNLOAD
      bytes back and checks that exactly that many arrive.
Every wait is bounded, so a broken network fails the test instead of hanging it.
"""
import socket
import sys

TIMEOUT_SECONDS = 20


def serve(address, port, ready_file):
    with socket.socket(socket.AF_INET6 if ":" in address else socket.AF_INET, socket.SOCK_STREAM) as listener:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((address, port))
        listener.listen(1)
        listener.settimeout(TIMEOUT_SECONDS)
        open(ready_file, "w").close()
        connection, _ = listener.accept()
        with connection:
            connection.settimeout(TIMEOUT_SECONDS)
            header = b""
            while not header.endswith(b"\n"):
                chunk = connection.recv(1)
                if not chunk:
                    return 1
                header += chunk
            wanted = int(header)
            while connection.recv(65536):
                pass
            connection.sendall(b"d" * wanted)
    return 0


def fetch(address, port, upload, download):
    with socket.create_connection((address, port), timeout=TIMEOUT_SECONDS) as connection:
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
    sys.exit(fetch(address, port, int(sys.argv[4]), int(sys.argv[5])))
