#!/usr/bin/python3
# Writes a table as LibreOffice's dBASE driver does: a POSIX write lock on the whole file while
# the table is open, a new record written past the header's count, the count raised only later.
# usage: libreoffice_like.py TABLE.dbf STEP [STEP...]
#   lock              takes the lock (fcntl, F_SETLKW)
#   write KEY NAME    writes a live record past the records the header counts
#   count             raises the header's count to the whole records the file holds
#   unlock            lets the lock go
#   sleep SECONDS
#   wait              writes "ready" to standard output and reads a line from standard input
import fcntl
import os
import struct
import sys
import time


def layout(f):
    f.seek(0)
    head = f.read(32)
    count, header_length, record_length = struct.unpack("<IHH", head[4:12])
    fields = []
    f.seek(32)
    while True:
        d = f.read(32)
        if not d or d[0] == 0x0D:
            break
        fields.append((d[:11].split(b"\0")[0].decode("ascii").upper(), d[16]))
    return count, header_length, record_length, fields


def main():
    f = open(sys.argv[1], "r+b")
    steps = sys.argv[2:]
    while steps:
        step = steps.pop(0)
        if step == "lock":
            fcntl.lockf(f, fcntl.LOCK_EX)
        elif step == "unlock":
            fcntl.lockf(f, fcntl.LOCK_UN)
        elif step == "write":
            key, name = steps.pop(0), steps.pop(0)
            count, header_length, record_length, fields = layout(f)
            size = os.fstat(f.fileno()).st_size
            whole = (size - header_length) // record_length
            record = b" "
            for field, width in fields:
                value = {"BANDKEY": key, "BANDNAME": name}.get(field, "")
                record += value.encode("cp1252").ljust(width, b" ")[:width]
            f.seek(header_length + max(count, whole) * record_length)
            f.write(record + b"\x1a")
            f.flush()
        elif step == "count":
            count, header_length, record_length, fields = layout(f)
            size = os.fstat(f.fileno()).st_size
            f.seek(4)
            f.write(struct.pack("<I", (size - header_length) // record_length))
            f.flush()
        elif step == "sleep":
            time.sleep(float(steps.pop(0)))
        elif step == "wait":
            print("ready", flush=True)
            sys.stdin.readline()
        else:
            raise SystemExit("unknown step " + step)
    f.close()


main()
