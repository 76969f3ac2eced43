#!/usr/bin/python3
# Another dBASE program writing a table with Debian's python3-dbf, as a user's tools would.
# usage: other_dbf_program.py TABLE.dbf OP [OP...]
#   rename KEY NAME   sets BANDNAME of the record whose BANDKEY is KEY, in place
#   delete KEY        marks that record deleted
#   pack              drops the deleted records, moving the others down
#   append KEY NAME   appends a record
#   undelete KEY      marks the deleted record whose BANDKEY is KEY live again
#   appendmany N PREFIX SECONDS
#                     appends N records (keys PREFIX0001, ...) one at a time, SECONDS apart, the
#                     table opened again for each, after writing "go" to standard output
#   swapfields A B    writes the table anew with fields A and B in each other's place, as a
#                     tool that rebuilds the file does (a new file renamed over the old)
import os
import struct
import sys
import time

import dbf


def find(table, key):
    for record in table:
        if record.bandkey.strip() == key and not dbf.is_deleted(record):
            return record
    raise SystemExit("no record " + key)


def find_deleted(table, key):
    for record in table:
        if record.bandkey.strip() == key and dbf.is_deleted(record):
            return record
    raise SystemExit("no deleted record " + key)


def swap_fields(path, a, b):
    data = open(path, "rb").read()
    count, header_length, record_length = struct.unpack("<IHH", data[4:12])
    descriptors, spans, offset = [], [], 1
    at = 32
    while data[at] != 0x0D:
        d = data[at:at + 32]
        descriptors.append(d)
        spans.append((offset, d[16]))
        offset += d[16]
        at += 32
    names = [d[:11].split(b"\0")[0].decode("ascii").upper() for d in descriptors]
    i, j = names.index(a.upper()), names.index(b.upper())
    order = list(range(len(descriptors)))
    order[i], order[j] = order[j], order[i]
    out = bytearray(data[:32])
    for k in order:
        out += descriptors[k]
    out += data[at:header_length]
    for r in range(count):
        record = data[header_length + r * record_length:header_length + (r + 1) * record_length]
        out += record[:1]
        for k in order:
            start, width = spans[k]
            out += record[start:start + width]
    out += b"\x1a"
    with open(path + ".new", "wb") as f:
        f.write(out)
    os.rename(path + ".new", path)


def main():
    if sys.argv[2] == "swapfields":
        swap_fields(sys.argv[1], sys.argv[3], sys.argv[4])
        return
    table = dbf.Table(sys.argv[1])
    table.open(mode=dbf.READ_WRITE)
    args = sys.argv[2:]
    while args:
        op = args.pop(0)
        if op == "rename":
            key, name = args.pop(0), args.pop(0)
            record = find(table, key)
            with record:
                record.bandname = name
        elif op == "delete":
            dbf.delete(find(table, args.pop(0)))
        elif op == "pack":
            table.pack()
        elif op == "append":
            key, name = args.pop(0), args.pop(0)
            table.append({"bandkey": key, "bandname": name})
        elif op == "undelete":
            dbf.undelete(find_deleted(table, args.pop(0)))
        elif op == "appendmany":
            n, prefix, pause = int(args.pop(0)), args.pop(0), float(args.pop(0))
            print("go", flush=True)
            for i in range(1, n + 1):
                # Opened for each, as a script run again and again would: it reads the header's
                # count afresh every time.
                table.close()
                table.open(mode=dbf.READ_WRITE)
                key = prefix + str(i).zfill(10 - len(prefix))
                table.append({"bandkey": key, "bandname": "Appended " + key})
                time.sleep(pause)
        else:
            raise SystemExit("unknown operation " + op)
    table.close()


main()
