"""Sends UDP datagrams from many source addresses of one host and has them echoed, for tests only.

  many_sources.py server ADDRESS PORT READY_FILE SECONDS   echoes every datagram back to its
      sender until SECONDS have passed without one.
  many_sources.py client SERVER4 SERVER6 PORT SOURCES_FILE ROUND   for each address of
      SOURCES_FILE (one a line), sends datagrams of a size of its own to the server of its family
      and waits for the echoes; the sizes differ by address and by ROUND, so that no two hosts'
      figures can stand in for each other.
Every wait is bounded, so a broken network fails the test instead of hanging it.
"""
import select
import socket
import sys
import time


def serve(address, port, ready_file, idle_seconds):
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    with socket.socket(family, socket.SOCK_DGRAM) as sock:
        sock.bind((address, port))
        open(ready_file, "w").close()
        while True:
            ready, _, _ = select.select([sock], [], [], idle_seconds)
            if not ready:
                return 0
            data, sender = sock.recvfrom(65536)
            sock.sendto(data, sender)


def send_all(server4, server6, port, sources_file, round_number):
    with open(sources_file) as listing:
        sources = [line.strip() for line in listing if line.strip()]
    missing = 0
    # One address at a time, its echoes awaited before the next: a burst from all of them would
    # overflow the server's receive buffer.
    for index, source in enumerate(sources):
        family = socket.AF_INET6 if ":" in source else socket.AF_INET
        server = server6 if family == socket.AF_INET6 else server4
        size = 200 + 7 * index + 31 * round_number
        count = 1 + index % 3
        with socket.socket(family, socket.SOCK_DGRAM) as sock:
            sock.bind((source, 0))
            for _ in range(count):
                sock.sendto(b"x" * size, (server, port))
            deadline = time.monotonic() + 5
            got = 0
            while got < count:
                left = deadline - time.monotonic()
                ready, _, _ = select.select([sock], [], [], max(0.0, left))
                if not ready:
                    break
                sock.recv(65536)
                got += 1
            missing += count - got
    if missing:
        print(f"many_sources.py: {missing} echoes did not come back", file=sys.stderr)
        return 1
    return 0


def main(argv):
    if len(argv) == 6 and argv[1] == "server":
        return serve(argv[2], int(argv[3]), argv[4], float(argv[5]))
    if len(argv) == 7 and argv[1] == "client":
        return send_all(argv[2], argv[3], int(argv[4]), argv[5], int(argv[6]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
