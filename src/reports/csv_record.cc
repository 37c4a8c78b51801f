/*
 * Builds a CSV record in memory, quoting only the fields that need it, and writes it to a stream
 * in one call.
 */
#include "reports/csv_record.h"

std::string csvRecord(std::initializer_list<std::string_view> fields) {
  std::string record;
  // A flag rather than a test for an empty record: after an empty first field the record is still
  // empty, yet the comma before the second is due.
  bool first = true;
  for (const std::string_view field : fields) {
    if (!first) {
      record += ',';
    }
    first = false;
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
      record += field;
      continue;
    }
    record += '"';
    for (const char c : field) {
      if (c == '"') {
        record += '"';
      }
      record += c;
    }
    record += '"';
  }
  record += "\r\n";
  return record;
}

void printCsvRecord(std::FILE* out, std::initializer_list<std::string_view> fields) {
  const std::string record = csvRecord(fields);
  std::fwrite(record.data(), 1, record.size(), out);
}
