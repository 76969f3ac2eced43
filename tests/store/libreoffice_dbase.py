#!/usr/bin/python3
# Drives LibreOffice itself (headless, a private profile) through its dBASE driver on a
# catalogue folder, one command a line on standard input, one answer a line on standard output.
# usage: libreoffice_dbase.py FOLDER
#   open               connects (sdbc:dbase:file:///FOLDER) and opens BANDS for updating
#   insert KEY NAME    inserts a record through the open result set (moveToInsertRow/insertRow)
#   close              closes the result set and the connection
#   quit               ends LibreOffice and this script
# Answers: "started" once LibreOffice listens, then "ok" or "error: TEXT" for each command.
# LibreOffice is killed on every way out; it also dies with this script (PR_SET_PDEATHSIG).
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue

SOFFICE = "/usr/lib/libreoffice/program/soffice.bin"
TYPE_SCROLL_INSENSITIVE = 1004  # com.sun.star.sdbc.ResultSetType
CONCUR_UPDATABLE = 1008  # com.sun.star.sdbc.ResultSetConcurrency
RESTART = 81  # the first start in a new profile ends with this, asking to be started again


def die_with_parent():
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    os.setsid()


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


class Office:
    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="brellon-lo-")
        self.pipe = "brellon_lo_%d" % os.getpid()
        self.process = self.start()
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + 90
        while True:
            try:
                self.context = resolver.resolve(
                    "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe)
                break
            except Exception:
                if self.process.poll() == RESTART and time.monotonic() < deadline:
                    self.process = self.start()
                elif self.process.poll() is not None or time.monotonic() > deadline:
                    raise SystemExit("LibreOffice did not start")
                time.sleep(0.2)
        self.connection = None
        self.rows = None

    def start(self):
        return subprocess.Popen(
            [SOFFICE, "--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
             "--nolockcheck", "-env:UserInstallation=file://" + self.profile,
             "--accept=pipe,name=%s;urp;" % self.pipe],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=dict(os.environ, SAL_ENABLE_FILE_LOCKING="1"),  # as the soffice script sets it
            preexec_fn=die_with_parent)

    def open(self, folder):
        manager = self.context.ServiceManager.createInstanceWithContext(
            "com.sun.star.sdbc.DriverManager", self.context)
        self.connection = manager.getConnectionWithInfo(
            "sdbc:dbase:" + uno.systemPathToFileUrl(folder), (prop("CharSet", "cp1252"),))
        statement = self.connection.createStatement()
        statement.ResultSetType = TYPE_SCROLL_INSENSITIVE
        statement.ResultSetConcurrency = CONCUR_UPDATABLE
        self.rows = statement.executeQuery('SELECT * FROM "BANDS"')

    def insert(self, key, name):
        self.rows.moveToInsertRow()
        self.rows.updateString(self.rows.findColumn("BANDKEY"), key)
        self.rows.updateString(self.rows.findColumn("BANDNAME"), name)
        self.rows.insertRow()
        self.rows.moveToCurrentRow()

    def close(self):
        if self.rows is not None:
            self.rows.close()
            self.rows = None
        if self.connection is not None:
            self.connection.close()
            self.connection = None

    def end(self):
        try:
            self.close()
        except Exception:
            pass
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def main():
    folder = sys.argv[1]
    office = None
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        office = Office()
        print("started", flush=True)
        for line in sys.stdin:
            words = line.split(None, 2)
            if not words:
                continue
            try:
                if words[0] == "open":
                    office.open(folder)
                elif words[0] == "insert":
                    office.insert(words[1], words[2].rstrip("\n"))
                elif words[0] == "close":
                    office.close()
                elif words[0] == "quit":
                    print("ok", flush=True)
                    break
                else:
                    raise ValueError("unknown command " + words[0])
                print("ok", flush=True)
            except Exception as e:
                print("error: " + str(e).replace("\n", " "), flush=True)
    finally:
        if office is not None:
            office.end()


main()
