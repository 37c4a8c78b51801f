"""The server side shared by the tests' transfer scripts: one connection accepted and its header
line read, every wait bounded so that a broken network fails the test instead of hanging it."""
import socket


def accept_one(address, port, ready_file, timeout):
    """Listens on ADDRESS:PORT (IPv4 or IPv6), creates READY_FILE once listening, and returns the
    one connection accepted, with the timeout set on it."""
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    with socket.socket(family, socket.SOCK_STREAM) as listener:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((address, port))
        listener.listen(1)
        listener.settimeout(timeout)
        open(ready_file, "w").close()
        connection, _ = listener.accept()
    connection.settimeout(timeout)
    return connection


def read_header(connection):
    """The client's first line, read a byte at a time so that nothing after it is taken; None when
    the client closes before its end."""
    header = b""
    while not header.endswith(b"\n"):
        chunk = connection.recv(1)
        if not chunk:
            return None
        header += chunk
    return header
