# Prints a dBASE table as dbfread reads it, as JSON: fields, live records, deleted records.
# usage: dbfread_dump.py TABLE.DBF [ENCODING]  (without ENCODING dbfread reads the language byte)
import datetime
import json
import sys

from dbfread import DBF


def plain(value):
    if isinstance(value, datetime.date):
        return value.isoformat()
    return value


def main():
    encoding = sys.argv[2] if len(sys.argv) > 2 else None
    table = DBF(sys.argv[1], encoding=encoding, char_decode_errors="strict", load=True)
    names = [f.name for f in table.fields]
    json.dump({
        "encoding": table.encoding,
        "fields": [[f.name, f.type, f.length, f.decimal_count] for f in table.fields],
        "records": [[plain(r[n]) for n in names] for r in table.records],
        "deleted": [[plain(r[n]) for n in names] for r in table.deleted],
    }, sys.stdout, ensure_ascii=False)


main()
