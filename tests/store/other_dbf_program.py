#!/usr/bin/python3
# Another dBASE program writing a table with Debian's python3-dbf, as a user's tools would.
# usage: other_dbf_program.py TABLE.dbf OP [OP...]
#   rename KEY NAME   sets BANDNAME of the record whose BANDKEY is KEY, in place
#   delete KEY        marks that record deleted
#   pack              drops the deleted records, moving the others down
#   append KEY NAME   appends a record
import sys

import dbf


def find(table, key):
    for record in table:
        if record.bandkey.strip() == key and not dbf.is_deleted(record):
            return record
    raise SystemExit("no record " + key)


def main():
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
        else:
            raise SystemExit("unknown operation " + op)
    table.close()


main()
