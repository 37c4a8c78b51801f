// SQLite's floor for the DNS import: the recording statements of the import (update, then the
// guarded insert when nothing was updated), prepared once and bound per query, over the queries
// of a generated log, read from the tab-separated file the generator writes.
//
//   dns_floor DATABASE QUERIES.tsv            all queries in one transaction
//   dns_floor DATABASE QUERIES.tsv --each N   the first N queries, one commit per statement
//   dns_floor DATABASE QUERIES.tsv --batched  all queries, a commit after a second, then a pause
//                                             of 120 ms (the import's batch rule)
//
// Prints the queries done, the rows changed and the seconds taken.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kUpdate =
    "UPDATE dnsusage SET timestamp = ?1 WHERE website = ?2 AND host = ?3 AND datestamp = ?4"
    " AND datetime(timestamp) < datetime(?1);";
const char* const kInsert =
    "INSERT INTO dnsusage (timestamp, website, host, datestamp) SELECT ?1, ?2, ?3, ?4 WHERE "
    "(SELECT COUNT(*) FROM dnsusage WHERE website = ?2 AND host = ?3 AND datestamp = ?4) = 0;";

struct Query {
  std::string time, website, host, day;
};

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

int run(sqlite3_stmt* statement, const Query& q, sqlite3* db) {
  sqlite3_bind_text(statement, 1, q.time.data(), static_cast<int>(q.time.size()), SQLITE_STATIC);
  sqlite3_bind_text(statement, 2, q.website.data(), static_cast<int>(q.website.size()),
                    SQLITE_STATIC);
  sqlite3_bind_text(statement, 3, q.host.data(), static_cast<int>(q.host.size()), SQLITE_STATIC);
  sqlite3_bind_text(statement, 4, q.day.data(), static_cast<int>(q.day.size()), SQLITE_STATIC);
  check(sqlite3_step(statement), db, "step");
  sqlite3_reset(statement);
  return sqlite3_changes(db);
}

}  // namespace

int main(int argc, char** argv) {
  const bool each = argc == 5 && std::strcmp(argv[3], "--each") == 0;
  const bool batched = argc == 4 && std::strcmp(argv[3], "--batched") == 0;
  if (argc != 3 && !each && !batched) {
    std::fprintf(stderr, "usage: %s DATABASE QUERIES.tsv [--each N | --batched]\n", argv[0]);
    return 2;
  }
  const long limit = each ? std::atol(argv[4]) : -1;
  std::vector<Query> queries;
  std::ifstream in(argv[2]);
  std::string line;
  while ((limit < 0 || static_cast<long>(queries.size()) < limit) && std::getline(in, line)) {
    Query q;
    std::size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
    q.time = line.substr(0, a);
    q.website = line.substr(a + 1, b - a - 1);
    q.host = line.substr(b + 1, c - b - 1);
    q.day = line.substr(c + 1);
    queries.push_back(std::move(q));
  }

  sqlite3* db = nullptr;
  check(sqlite3_open(argv[1], &db), db, "open");
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* update = nullptr;
  sqlite3_stmt* insert = nullptr;
  check(sqlite3_prepare_v2(db, kUpdate, -1, &update, nullptr), db, "prepare update");
  check(sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr), db, "prepare insert");

  const auto start = std::chrono::steady_clock::now();
  if (!each) {
    check(sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), db, "begin");
  }
  long changed = 0;
  auto batchStart = std::chrono::steady_clock::now();
  for (const Query& q : queries) {
    int n = run(update, q, db);
    if (n == 0) {
      n = run(insert, q, db);
    }
    changed += n;
    if (batched && std::chrono::steady_clock::now() - batchStart >= std::chrono::seconds(1)) {
      check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
      std::this_thread::sleep_for(std::chrono::milliseconds(120));
      check(sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), db, "begin");
      batchStart = std::chrono::steady_clock::now();
    }
  }
  if (!each) {
    check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sqlite3_finalize(update);
  sqlite3_finalize(insert);
  sqlite3_close(db);
  std::printf("%zu queries, %ld rows changed, %.3f s\n", queries.size(), changed, seconds);
  return 0;
}
