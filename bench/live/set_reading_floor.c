/* The floor of one reading of the automatic counting: nft's listing of the table run through the
 * shell (popen) and read whole, under the write lock as a reading lists it, and the statements
 * that such a reading runs, prepared once, bound per address or device and run in one
 * transaction, with SQLite's own synchronous setting and journal mode (the program sets neither).
 * The counters come from the bench's step file instead of the listing, which is not parsed:
 * address i has s * 70000 + i * 1000 bytes in and s * 9000 + i * 300 out at step s, as
 * set_reading_bench.sh fills the sets; each counts what it gained since its last counters, so that
 * the rows hold what the program's would.
 *
 *   set_reading_floor DATABASE ADDRESSES STEP-FILE LIST-COMMAND MOMENT
 *
 * Address i belongs to device i / 4 (hardware address 02:00:00:XX:XX:XX): its first is the IPv4
 * address 10.B.C.D, the three others 2001:db8:1::J:D in hexadecimal. The database holds the
 * shipped schema; MOMENT is the reading's local time, "YYYY-MM-DD HH:MM:SS".
 */
#define _XOPEN_SOURCE 700 /* strptime */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define FLOOR_NAME "set_reading_floor"
#include "floor_common.h"

static void address(char* out, size_t size, long i) {
  const long device = i / 4;
  if (i % 4 == 0) {
    snprintf(out, size, "10.%ld.%ld.%ld", device / 62500, device / 250 % 250, device % 250 + 1);
  } else {
    snprintf(out, size, "2001:db8:1::%lx:%lx", i % 4, device);
  }
}

/* The number of an address that address() wrote; -1 for any other text. */
static long numberOf(const char* text) {
  long part[4];
  if (sscanf(text, "10.%ld.%ld.%ld", &part[0], &part[1], &part[2]) == 3) {
    return 4 * (part[0] * 62500 + part[1] * 250 + part[2] - 1);
  }
  if (sscanf(text, "2001:db8:1::%lx:%lx", &part[0], &part[1]) == 2) {
    return 4 * part[1] + part[0];
  }
  return -1;
}

int main(int argc, char** argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: set_reading_floor DATABASE ADDRESSES STEP-FILE LIST-COMMAND MOMENT\n");
    return 2;
  }
  const long count = atol(argv[2]);
  long step = 0;
  FILE* stepFile = fopen(argv[3], "r");
  if (stepFile == NULL || fscanf(stepFile, "%ld", &step) != 1) {
    fprintf(stderr, "set_reading_floor: no step in %s\n", argv[3]);
    return 1;
  }
  fclose(stepFile);
  struct tm local;
  memset(&local, 0, sizeof local);
  if (strptime(argv[5], "%Y-%m-%d %H:%M:%S", &local) == NULL) {
    fprintf(stderr, "set_reading_floor: no moment in %s\n", argv[5]);
    return 2;
  }
  local.tm_isdst = -1;
  const time_t now = mktime(&local);

  openLocked(argv[1]);

  readWhole(argv[4]);

  /* The last counters of the live generation, each by the number of its address. */
  long long* lastIn = calloc((size_t)count, sizeof *lastIn);
  long long* lastOut = calloc((size_t)count, sizeof *lastOut);
  char* known = calloc((size_t)count, 1);
  int otherKnown = 0;
  sqlite3_stmt* last = prepare("SELECT host, source, in_bytes, out_bytes FROM lastcounters;");
  while (sqlite3_step(last) == SQLITE_ROW) {
    const char* host = (const char*)sqlite3_column_text(last, 0);
    const char* source = (const char*)sqlite3_column_text(last, 1);
    if (strcmp(host, "other") == 0) {
      otherKnown = 1;
      continue;
    }
    const long i = numberOf(host);
    if (i >= 0 && i < count && strcmp(source, "nftset:a") == 0) {
      known[i] = 1;
      lastIn[i] = sqlite3_column_int64(last, 2);
      lastOut[i] = sqlite3_column_int64(last, 3);
    }
  }
  sqlite3_finalize(last);

  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  /* The devices, then their addresses, then the rows and counters, as a reading stores them. */
  sqlite3_stmt* name = prepare("SELECT name FROM devices WHERE mac = ?1;");
  sqlite3_stmt* sighting = prepare(
      "INSERT INTO deviceaddresses (address, family, mac, no_ethernet, first_seen, last_seen) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5) ON CONFLICT (address) DO UPDATE SET "
      "mac = CASE WHEN excluded.mac <> '' OR excluded.no_ethernet THEN excluded.mac ELSE mac END, "
      "no_ethernet = CASE WHEN excluded.mac <> '' OR excluded.no_ethernet "
      "THEN excluded.no_ethernet ELSE no_ethernet END, "
      "last_seen = max(last_seen, excluded.last_seen);");
  sqlite3_stmt* device = prepare(
      "INSERT INTO devices (mac, name, first_seen, last_seen) VALUES (?1, ?2, ?3, ?3) "
      "ON CONFLICT (mac) DO UPDATE SET "
      "name = CASE WHEN excluded.name = '' OR (?4 AND name <> '') THEN name ELSE excluded.name "
      "END, last_seen = max(last_seen, excluded.last_seen);");
  sqlite3_stmt* insert = prepare(
      "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES (?1,?2,?3,?4,?5);");
  sqlite3_stmt* totals = prepare(
      "INSERT INTO lifetimetotals (host,direction,bytes,last_reading) VALUES "
      "(?1,'in',?2,?4),(?1,'out',?3,?4) ON CONFLICT (host,direction) DO UPDATE SET "
      "bytes=bytes+excluded.bytes,last_reading=excluded.last_reading;");
  sqlite3_stmt* update =
      prepare("UPDATE lastcounters SET in_bytes=?3, out_bytes=?4 WHERE host=?1 AND source=?2;");
  sqlite3_stmt* first =
      prepare("INSERT INTO lastcounters (host,source,in_bytes,out_bytes) VALUES (?1,?2,?3,?4);");

  for (long d = 0; d * 4 < count; ++d) {
    char mac[32];
    snprintf(mac, sizeof mac, "02:00:00:%02lx:%02lx:%02lx", d >> 16 & 0xff, d >> 8 & 0xff,
             d & 0xff);
    sqlite3_bind_text(name, 1, mac, -1, SQLITE_TRANSIENT);
    run(name);
  }
  for (long i = 0; i < count; ++i) {
    char host[48], mac[32];
    address(host, sizeof host, i);
    const long d = i / 4;
    snprintf(mac, sizeof mac, "02:00:00:%02lx:%02lx:%02lx", d >> 16 & 0xff, d >> 8 & 0xff,
             d & 0xff);
    sqlite3_bind_text(sighting, 1, host, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(sighting, 2, i % 4 == 0 ? "ipv4" : "ipv6", -1, SQLITE_STATIC);
    sqlite3_bind_text(sighting, 3, mac, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(sighting, 4, 0);
    sqlite3_bind_int64(sighting, 5, (sqlite3_int64)now);
    run(sighting);
    if (i % 4 == 0) {
      sqlite3_bind_text(device, 1, mac, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(device, 2, "", 0, SQLITE_STATIC);
      sqlite3_bind_int64(device, 3, (sqlite3_int64)now);
      sqlite3_bind_int64(device, 4, 0);
      run(device);
    }
  }
  for (long i = 0; i < count; ++i) {
    char host[48], mac[32];
    address(host, sizeof host, i);
    const long d = i / 4;
    snprintf(mac, sizeof mac, "02:00:00:%02lx:%02lx:%02lx", d >> 16 & 0xff, d >> 8 & 0xff,
             d & 0xff);
    const long long in = step * 70000LL + i * 1000;
    const long long out = step * 9000LL + i * 300;
    const double gainIn = (double)(known[i] && in >= lastIn[i] ? in - lastIn[i] : in);
    const double gainOut = (double)(known[i] && out >= lastOut[i] ? out - lastOut[i] : out);
    sqlite3_bind_text(insert, 1, stamp, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, host, -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 3, gainIn);
    sqlite3_bind_double(insert, 4, gainOut);
    sqlite3_bind_text(insert, 5, mac, -1, SQLITE_TRANSIENT);
    run(insert);
    sqlite3_bind_text(totals, 1, host, -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(totals, 2, gainIn);
    sqlite3_bind_double(totals, 3, gainOut);
    sqlite3_bind_int64(totals, 4, (sqlite3_int64)now);
    run(totals);
    sqlite3_stmt* counters = known[i] ? update : first;
    sqlite3_bind_text(counters, 1, host, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(counters, 2, "nftset:a", -1, SQLITE_STATIC);
    sqlite3_bind_int64(counters, 3, in);
    sqlite3_bind_int64(counters, 4, out);
    run(counters);
  }
  /* The overflow counters, which count nothing here. */
  sqlite3_stmt* counters = otherKnown ? update : first;
  sqlite3_bind_text(counters, 1, "other", -1, SQLITE_STATIC);
  sqlite3_bind_text(counters, 2, "nft:other", -1, SQLITE_STATIC);
  sqlite3_bind_int64(counters, 3, 0);
  sqlite3_bind_int64(counters, 4, 0);
  run(counters);
  once("DELETE FROM lastcounters WHERE source = 'nftset:b';");
  sqlite3_finalize(name);
  sqlite3_finalize(sighting);
  sqlite3_finalize(device);
  sqlite3_finalize(insert);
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
