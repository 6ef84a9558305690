#!/usr/bin/env python3
"""Sends control commands to a running gatesim and prints the answers.

usage: gatesim_ctl.py [--port 11388] [--secret-file FILE] command [command ...]
e.g.   gatesim_ctl.py --secret-file build/run/gatesim.secret list "send all 0512 0000"

The control port obeys only a client that presents the secret gatesim wrote at start-up (the
path is on its ready line: the log's path with ".secret" for its extension, or without a log
$XDG_RUNTIME_DIR/gatesim-<port>.secret, else $HOME/gatesim-<port>.secret). --secret-file, else
$GATESIM_SECRET_FILE, else that default path for the port.
"""
import os
import socket
import sys


def default_secret_file(port):
    base = os.environ.get("XDG_RUNTIME_DIR") or os.environ.get("HOME") or "."
    return os.path.join(base, "gatesim-%d.secret" % port)


def main():
    args = sys.argv[1:]
    port = 11388
    secret_file = os.environ.get("GATESIM_SECRET_FILE")
    while len(args) >= 2 and args[0] in ("--port", "--secret-file"):
        if args[0] == "--port":
            port = int(args[1])
        else:
            secret_file = args[1]
        args = args[2:]
    if not args:
        print(__doc__.strip())
        return 2
    secret_file = secret_file or default_secret_file(port)
    try:
        with open(secret_file, encoding="ascii") as f:
            secret = f.readline().strip()
    except OSError as e:
        print("cannot read the control secret %s: %s" % (secret_file, e.strerror), file=sys.stderr)
        return 2
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall((secret + "\n" + "\n".join(args) + "\nquit\n").encode("cp950"))
        data = b""
        while b"OK bye" not in data:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    if data.startswith(b"ERR refused"):
        sys.stdout.write(data.decode("ascii", errors="replace"))
        return 1
    text = data.decode("cp950", errors="replace").split("\n", 1)[-1]
    text = text.replace("OK bye\n", "")
    sys.stdout.write(text)
    return 1 if "\nERR" in "\n" + text else 0


if __name__ == "__main__":
    sys.exit(main())
