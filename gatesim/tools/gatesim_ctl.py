#!/usr/bin/env python3
"""Sends control commands to a running gatesim and prints the answers.

usage: gatesim_ctl.py [--port 11388] command [command ...]
e.g.   gatesim_ctl.py list "send all 0512 0000" "force 0202 0003"
"""
import socket
import sys


def main():
    args = sys.argv[1:]
    port = 11388
    if len(args) >= 2 and args[0] == "--port":
        port = int(args[1])
        args = args[2:]
    if not args:
        print(__doc__.strip())
        return 2
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(("\n".join(args) + "\nquit\n").encode("cp950"))
        data = b""
        while b"OK bye" not in data:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    text = data.decode("cp950", errors="replace").split("\n", 1)[-1]
    text = text.replace("OK bye\n", "")
    sys.stdout.write(text)
    return 1 if "\nERR" in "\n" + text else 0


if __name__ == "__main__":
    sys.exit(main())
