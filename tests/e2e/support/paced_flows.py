"""Bounded TCP transfers from a chosen source address, paced over a few seconds, for tests only.

  paced_flows.py serve PORT READY_FILE ADDRESS...   accepts connections on every ADDRESS until
      killed (at most 120 s); each sends "DOWNLOAD SECONDS\\n" and its upload, half-closes, and
      gets DOWNLOAD bytes back spread over SECONDS.
  paced_flows.py send SOURCE DESTINATION PORT UPLOAD DOWNLOAD SECONDS   sends UPLOAD bytes from
      SOURCE spread over SECONDS, then checks that exactly DOWNLOAD bytes come back.
Every wait is bounded, so a broken network fails the test instead of hanging it.
"""
import socket
import sys
import threading
import time

CHUNKS = 20


def paced(connection, total, seconds, byte):
    step = max(1, total // CHUNKS)
    sent = 0
    while sent < total:
        part = min(step, total - sent)
        connection.sendall(byte * part)
        sent += part
        time.sleep(seconds / CHUNKS)


def handle(connection):
    with connection:
        connection.settimeout(30)
        header = b""
        while not header.endswith(b"\n"):
            piece = connection.recv(1)
            if not piece:
                return
            header += piece
        download, seconds = header.split()
        while connection.recv(65536):
            pass
        paced(connection, int(download), float(seconds), b"d")


def serve(port, ready_file, addresses):
    listeners = []
    for address in addresses:
        family = socket.AF_INET6 if ":" in address else socket.AF_INET
        listener = socket.socket(family, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((address, port))
        listener.listen(16)
        listeners.append(listener)
    open(ready_file, "w").close()

    def accept(listener):
        while True:
            connection, _ = listener.accept()
            threading.Thread(target=handle, args=(connection,), daemon=True).start()

    for listener in listeners:
        threading.Thread(target=accept, args=(listener,), daemon=True).start()
    time.sleep(120)
    return 0


def send(source, destination, port, upload, download, seconds):
    family = socket.AF_INET6 if ":" in destination else socket.AF_INET
    with socket.socket(family, socket.SOCK_STREAM) as connection:
        connection.settimeout(30)
        connection.bind((source, 0))
        connection.connect((destination, port))
        connection.sendall(b"%d %s\n" % (download, seconds.encode()))
        paced(connection, upload, float(seconds), b"u")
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
    if sys.argv[1] == "serve":
        sys.exit(serve(int(sys.argv[2]), sys.argv[3], sys.argv[4:]))
    sys.exit(send(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6]),
                  sys.argv[7]))
