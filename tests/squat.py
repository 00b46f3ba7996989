#!/usr/bin/env python3
"""Helpers for singleinstance.sh on the abstract one-copy socket names.
  squat.py NAME answer|silent   listen on NAME; answer "ok" to anything, or accept and say nothing
  squat.py probe NAMES...       for the first name (or socket path) whose listener is this user: send an overlong
                                request, then stay idle on a second connection; print how long
                                each took to be cut off, in ms ("never" past 10 s)"""
import os, socket, struct, sys, time

def listen(name, mode):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind("\0" + name)
    s.listen(64)
    held = []
    while True:
        c, _ = s.accept()
        held.append(c)
        if mode == "answer":
            try:
                c.sendall(b"ok\n")
            except OSError:
                pass  # the peer left at once: it checked who listens

def cut_after(c, data):
    c.settimeout(10)
    start = time.monotonic()
    try:
        if data:
            c.sendall(data)
        while c.recv(4096):
            pass
    except (socket.timeout, ConnectionResetError, BrokenPipeError):
        if time.monotonic() - start >= 10:
            return "never"
    return str(int((time.monotonic() - start) * 1000))

def probe(names):
    for name in names:
        c = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        address = name if name.startswith("/") else "\0" + name
        try:
            c.connect(address)
        except OSError:
            continue
        uid = struct.unpack("3i", c.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))[1]
        if uid != os.getuid():
            continue
        long_request = cut_after(c, b"x" * (1 << 20))
        idle = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        idle.connect(address)
        print(name, long_request, cut_after(idle, b""))
        return
    print("none")

if sys.argv[1] == "probe":
    probe(sys.argv[2:])
else:
    listen(sys.argv[1], sys.argv[2])
