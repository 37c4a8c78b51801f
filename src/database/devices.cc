/*
 * Looks devices up and records sightings of them through prepared statements. DeviceStore holds
 * two point queries for its lifetime, and both run through readOne, which leaves the statement
 * reset for the next key. storeDevices runs one upsert per sighting, addresses before devices, and
 * stops at the first failure; commit or rollback stays with the caller. The rules for merging old
 * and new values are in the SQL, so no row is read before it is written.
 */
#include "database/devices.h"

#include <sqlite3.h>

namespace {

// A step that gives at most one row: found is set from it, or reset when there is none.
template <typename Row>
bool readOne(Statement& statement, std::optional<Row>& found, std::string* error,
             Row (*row)(Statement&)) {
  // Cleared before the step, so a failed read cannot leave the previous key's value in found.
  found.reset();
  const int step = statement.step();
  if (step == SQLITE_ROW) {
    found = row(statement);
  } else if (step != SQLITE_DONE) {
    *error = statement.error();
    statement.reset();
    return false;
  }
  // SQLite refuses new bindings on a statement that still stands on a row, so it is reset before
  // the next key. row has to return values of its own, because column text does not outlive the
  // reset.
  statement.reset();
  return true;
}

// A sighting without a hardware address and without the flag knows nothing new of the device: the
// stored one stays. A later sighting never moves last_seen back (a clock set back).
constexpr const char* kAddressUpsert =
    "INSERT INTO deviceaddresses (address, family, mac, no_ethernet, first_seen, last_seen) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?5) ON CONFLICT (address) DO UPDATE SET "
    "mac = CASE WHEN excluded.mac <> '' OR excluded.no_ethernet THEN excluded.mac ELSE mac END, "
    "no_ethernet = CASE WHEN excluded.mac <> '' OR excluded.no_ethernet "
    "THEN excluded.no_ethernet ELSE no_ethernet END, "
    "last_seen = max(last_seen, excluded.last_seen);";

// With "nas" stored, a sighting named "host-7" keeps "nas" when ?4 is 1 and stores "host-7" when
// it is 0. An empty stored name takes "host-7" either way.
constexpr const char* kDeviceUpsert =
    "INSERT INTO devices (mac, name, first_seen, last_seen) VALUES (?1, ?2, ?3, ?3) "
    "ON CONFLICT (mac) DO UPDATE SET "
    "name = CASE WHEN excluded.name = '' OR (?4 AND name <> '') THEN name ELSE excluded.name END, "
    "last_seen = max(last_seen, excluded.last_seen);";

}  // namespace

DeviceStore::DeviceStore(Database& db)
    : address_(db, "SELECT mac, no_ethernet FROM deviceaddresses WHERE address = ?1;"),
      name_(db, "SELECT name FROM devices WHERE mac = ?1;") {}

bool DeviceStore::address(std::string_view address, std::optional<StoredAddress>& found,
                          std::string* error) {
  address_.bindText(1, address);
  // Row is spelled out because a lambda converts to the function pointer only when the template
  // argument is not left to deduction.
  return readOne<StoredAddress>(address_, found, error, [](Statement& statement) {
    return StoredAddress{statement.text(0), sqlite3_column_int(statement.handle(), 1) != 0};
  });
}

bool DeviceStore::name(std::string_view mac, std::optional<std::string>& found,
                       std::string* error) {
  name_.bindText(1, mac);
  return readOne<std::string>(name_, found, error,
                              [](Statement& statement) { return statement.text(0); });
}

WriteOutcome storeDevices(Database& db, std::time_t moment,
                          const std::vector<AddressSighting>& addresses,
                          const std::vector<DeviceSighting>& devices) {
  WriteOutcome outcome;
  // Taken before the first statement: after an error has rolled the transaction back, the
  // connection no longer tells that one was open.
  const bool inTransaction = db.inTransaction();
  const auto run = [&](Statement& statement) {
    if (statement.run()) {
      ++outcome.rows;
      return true;
    }
    countFailedStatement(db, statement, inTransaction, outcome);
    return false;
  };
  if (!addresses.empty()) {
    Statement upsert(db, kAddressUpsert);
    for (const AddressSighting& seen : addresses) {
      upsert.bindText(1, seen.address);
      upsert.bindText(2, seen.family);
      // The flag wins over any address in the sighting. A stored "aa:bb" with flag 0 becomes an
      // empty mac with flag 1, and a later sighting that has an address turns both back.
      upsert.bindText(3, seen.noEthernet ? std::string_view() : std::string_view(seen.mac));
      upsert.bindInt64(4, seen.noEthernet ? 1 : 0);
      upsert.bindInt64(5, static_cast<long long>(moment));
      if (!run(upsert)) {
        return outcome;
      }
    }
  }
  if (!devices.empty()) {
    Statement upsert(db, kDeviceUpsert);
    for (const DeviceSighting& seen : devices) {
      upsert.bindText(1, seen.mac);
      upsert.bindText(2, seen.name);
      upsert.bindInt64(3, static_cast<long long>(moment));
      upsert.bindInt64(4, seen.fillsOnlyAnEmptyName ? 1 : 0);
      if (!run(upsert)) {
        return outcome;
      }
    }
  }
  return outcome;
}
