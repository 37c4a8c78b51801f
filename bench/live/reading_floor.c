/* The floor of one live reading: the get command run through the shell (popen) and its output
 * read whole, under the write lock as a reading must list, and the statements that a reading
 * runs, prepared once, bound per host and run in one transaction, with SQLite's own synchronous
 * setting and journal mode (the program sets neither). The counters come from the bench's step
 * file instead of the listing, which is not parsed: host i has s * 70000 + i * 1000 bytes in and
 * s * 9000 + i * 300 out at step s, as reading_bench.sh lists them; each counts what it gained
 * since its last counters, so that the rows hold what the program's would.
 *
 *   reading_floor DATABASE HOSTS STEP-FILE GET-COMMAND [daily]
 *
 * The database holds the shipped schema. Hosts with stored counters are updated, the others
 * inserted, as the reading does.
 */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define FLOOR_NAME "reading_floor"
#include "floor_common.h"

static void host(char* out, size_t size, long i) {
  snprintf(out, size, "10.%ld.%ld.%ld", i / 62500, i / 250 % 250, i % 250 + 1);
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: reading_floor DATABASE HOSTS STEP-FILE GET-COMMAND [daily]\n");
    return 2;
  }
  const long hosts = atol(argv[2]);
  const int daily = argc > 5 && strcmp(argv[5], "daily") == 0;
  long step = 0;
  FILE* stepFile = fopen(argv[3], "r");
  if (stepFile == NULL || fscanf(stepFile, "%ld", &step) != 1) {
    fprintf(stderr, "reading_floor: no step in %s\n", argv[3]);
    return 1;
  }
  fclose(stepFile);
  step -= 1; /* the step of the listing just written */

  openLocked(argv[1]);

  readWhole(argv[4]);

  /* The last counters, each by the number of its host, for the gains. */
  long long* lastIn = calloc((size_t)hosts, sizeof *lastIn);
  long long* lastOut = calloc((size_t)hosts, sizeof *lastOut);
  char* known = calloc((size_t)hosts, 1);
  sqlite3_stmt* last = prepare("SELECT host, source, in_bytes, out_bytes FROM lastcounters;");
  while (sqlite3_step(last) == SQLITE_ROW) {
    /* 10.B.C.D is host B * 62500 + C * 250 + D - 1 (host() below). */
    char* at = (char*)sqlite3_column_text(last, 0);
    long part[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4 && at != NULL; ++k) {
      part[k] = strtol(at, &at, 10);
      at = *at == '.' ? at + 1 : NULL;
    }
    const long i = part[1] * 62500 + part[2] * 250 + part[3] - 1;
    if (i >= 0 && i < hosts) {
      known[i] = 1;
      lastIn[i] = sqlite3_column_int64(last, 2);
      lastOut[i] = sqlite3_column_int64(last, 3);
    }
  }
  sqlite3_finalize(last);

  sqlite3_stmt* insert = prepare(
      daily ? "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) SELECT "
              "?1,?2,?3,?4,?5 WHERE NOT EXISTS (SELECT 1 FROM bandwidthusage WHERE host=?2 AND "
              "date(log_datetime)=date(?1));"
            : "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES "
              "(?1,?2,?3,?4,?5);");
  sqlite3_stmt* add = daily ? prepare(
                                  "UPDATE bandwidthusage SET in_mb=in_mb+?3,out_mb=out_mb+?4 "
                                  "WHERE rowid=(SELECT rowid FROM bandwidthusage WHERE host=?2 "
                                  "AND date(log_datetime)=date(?1) ORDER BY log_datetime DESC, "
                                  "rowid DESC LIMIT 1);")
                            : NULL;
  sqlite3_stmt* totals = prepare(
      "INSERT INTO lifetimetotals (host,direction,bytes,last_reading) VALUES "
      "(?1,'in',?2,?4),(?1,'out',?3,?4) ON CONFLICT (host,direction) DO UPDATE SET "
      "bytes=bytes+excluded.bytes,last_reading=excluded.last_reading;");
  sqlite3_stmt* update =
      prepare("UPDATE lastcounters SET in_bytes=?3, out_bytes=?4 WHERE host=?1 AND source=?2;");
  sqlite3_stmt* first =
      prepare("INSERT INTO lastcounters (host,source,in_bytes,out_bytes) VALUES (?1,?2,?3,?4);");

  /* A reading with no source of hardware addresses still stores each address it saw, after
   * looking up the one stored for it. */
  sqlite3_stmt* stored =
      prepare("SELECT mac, no_ethernet FROM deviceaddresses WHERE address = ?1;");
  sqlite3_stmt* sighting = prepare(
      "INSERT INTO deviceaddresses (address, family, mac, no_ethernet, first_seen, last_seen) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5) ON CONFLICT (address) DO UPDATE SET "
      "mac = CASE WHEN excluded.mac <> '' OR excluded.no_ethernet THEN excluded.mac ELSE mac END, "
      "no_ethernet = CASE WHEN excluded.mac <> '' OR excluded.no_ethernet "
      "THEN excluded.no_ethernet ELSE no_ethernet END, "
      "last_seen = max(last_seen, excluded.last_seen);");

  const time_t now = time(NULL);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", localtime(&now));
  for (long i = 0; i < hosts; ++i) {
    char name[32];
    host(name, sizeof name, i);
    const long long in = step * 70000LL + i * 1000;
    const long long out = step * 9000LL + i * 300;
    const double gainIn = (double)(known[i] && in >= lastIn[i] ? in - lastIn[i] : in);
    const double gainOut = (double)(known[i] && out >= lastOut[i] ? out - lastOut[i] : out);
    sqlite3_bind_text(stored, 1, name, -1, SQLITE_STATIC);
    run(stored);
    sqlite3_bind_text(sighting, 1, name, -1, SQLITE_STATIC);
    sqlite3_bind_text(sighting, 2, "ipv4", -1, SQLITE_STATIC);
    sqlite3_bind_text(sighting, 3, "", 0, SQLITE_STATIC);
    sqlite3_bind_int64(sighting, 4, 0);
    sqlite3_bind_int64(sighting, 5, (sqlite3_int64)now);
    run(sighting);
    sqlite3_bind_text(insert, 1, stamp, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, name, -1, SQLITE_STATIC);
    sqlite3_bind_double(insert, 3, gainIn);
    sqlite3_bind_double(insert, 4, gainOut);
    sqlite3_bind_text(insert, 5, "", 0, SQLITE_STATIC);
    run(insert);
    if (add != NULL && sqlite3_changes(db) == 0) {
      sqlite3_bind_text(add, 1, stamp, -1, SQLITE_STATIC);
      sqlite3_bind_text(add, 2, name, -1, SQLITE_STATIC);
      sqlite3_bind_double(add, 3, gainIn);
      sqlite3_bind_double(add, 4, gainOut);
      run(add);
    }
    sqlite3_bind_text(totals, 1, name, -1, SQLITE_STATIC);
    sqlite3_bind_double(totals, 2, gainIn);
    sqlite3_bind_double(totals, 3, gainOut);
    sqlite3_bind_int64(totals, 4, (sqlite3_int64)now);
    run(totals);
    sqlite3_stmt* counters = known[i] ? update : first;
    sqlite3_bind_text(counters, 1, name, -1, SQLITE_STATIC);
    sqlite3_bind_text(counters, 2, "command", -1, SQLITE_STATIC);
    sqlite3_bind_int64(counters, 3, in);
    sqlite3_bind_int64(counters, 4, out);
    run(counters);
  }
  sqlite3_finalize(stored);
  sqlite3_finalize(sighting);
  sqlite3_finalize(insert);
  sqlite3_finalize(add);
  sqlite3_finalize(totals);
  sqlite3_finalize(update);
  sqlite3_finalize(first);
  free(lastIn);
  free(lastOut);
  free(known);
  once("COMMIT;");
  sqlite3_close(db);
  return 0;
}
