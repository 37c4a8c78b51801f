"""Holds a SQLite database's read lock for a while, as a report does while it prints into a
paused pager, for tests only.

  hold_read_lock.py DATABASE SECONDS READY_FILE   READY_FILE appears once the lock is held.
"""
import sqlite3
import sys
import time

connection = sqlite3.connect(sys.argv[1], isolation_level=None)
connection.execute("BEGIN")
# A statement left unfinished keeps the read lock, as a report's query does.
cursor = connection.execute("SELECT * FROM bandwidthusage UNION ALL SELECT 1,2,3,4,5")
cursor.fetchone()
open(sys.argv[3], "w").close()
time.sleep(float(sys.argv[2]))
connection.close()
