/* What the live readings' floors share: one connection, statements that end the floor on any
 * error (a floor that fails must not be timed), the opening checks and the write lock a reading
 * takes before it lists, and the listing read whole through the shell. FLOOR_NAME names the
 * program in its error lines.
 */
#ifndef VELLUMTAP_BENCH_FLOOR_COMMON_H
#define VELLUMTAP_BENCH_FLOOR_COMMON_H

#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>

static sqlite3* db;

static void fail(const char* what) {
  fprintf(stderr, "%s: %s: %s\n", FLOOR_NAME, what, sqlite3_errmsg(db));
  exit(1);
}

static sqlite3_stmt* prepare(const char* sql) {
  sqlite3_stmt* statement = NULL;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, NULL) != SQLITE_OK) {
    fail(sql);
  }
  return statement;
}

static void run(sqlite3_stmt* statement) {
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    fail(sqlite3_sql(statement));
  }
  sqlite3_reset(statement);
}

static void once(const char* sql) {
  sqlite3_stmt* statement = prepare(sql);
  run(statement);
  sqlite3_finalize(statement);
}

/* Opens path as a reading does, checks it as the program's opening does, and takes the write
 * lock. */
static void openLocked(const char* path) {
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, NULL) != SQLITE_OK) {
    fail("open");
  }
  sqlite3_busy_timeout(db, 10000);
  /* The opening checks: the file is a database, its tables are complete and current. */
  once("PRAGMA schema_version;");
  once("PRAGMA user_version;");
  once("SELECT name FROM sqlite_master WHERE type IN ('table', 'index');");
  once(
      "SELECT EXISTS (SELECT 1 FROM lifetimetotals) OR NOT EXISTS (SELECT 1 FROM "
      "bandwidthusage WHERE host IS NOT NULL AND host<>'');");
  once("BEGIN IMMEDIATE;");
}

/* Runs command through the shell and reads its output whole, as a reading reads its listing;
 * exits when it cannot be run or fails. */
static void readWhole(const char* command) {
  FILE* pipe = popen(command, "r");
  if (pipe == NULL) {
    fprintf(stderr, "%s: cannot run %s\n", FLOOR_NAME, command);
    exit(1);
  }
  size_t size = 0;
  char* text = NULL;
  for (size_t got = 1; got > 0;) {
    text = realloc(text, size + 65536);
    got = fread(text + size, 1, 65536, pipe);
    size += got;
  }
  if (pclose(pipe) != 0) {
    fprintf(stderr, "%s: %s failed\n", FLOOR_NAME, command);
    exit(1);
  }
  free(text);
}

#endif
