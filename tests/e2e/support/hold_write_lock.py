"""Holds a SQLite database's write lock (BEGIN IMMEDIATE) until killed, for tests only.

  hold_write_lock.py DATABASE READY_FILE   READY_FILE appears once the lock is held.
"""
import sqlite3
import sys
import time

connection = sqlite3.connect(sys.argv[1], isolation_level=None)
connection.execute("BEGIN IMMEDIATE")
open(sys.argv[2], "w").close()
time.sleep(120)
