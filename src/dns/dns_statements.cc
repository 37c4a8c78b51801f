#include "dns/dns_statements.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "dns/dns_usage.h"

namespace {

std::string buildSql(DnsStatements::Kind kind) {
  const std::string table = DNS_USAGE_TABLENAME;
  // The day text is compared by equality and the time through datetime(), which is what the
  // stored text forms ("%Y-%m-%d 00:00:00", "%Y-%m-%d %T") are made for. The exact-name
  // statements are served by the (website, host, datestamp) index; the LIKE tests of a combine
  // key cannot use an index on website, so those rely on the (host, datestamp) one. A key takes
  // whole labels: the key itself (?2) and any name ending in "." and the key (?5).
  const auto update = [&table](const char* websiteMatch) {
    return "UPDATE " + table + " SET timestamp = ?1 WHERE " + websiteMatch +
           " AND host = ?3 AND datestamp = ?4 AND datetime(timestamp) < datetime(?1);";
  };
  const auto insert = [&table](const char* websiteMatch) {
    return "INSERT INTO " + table +
           " (timestamp, website, host, datestamp) SELECT ?1, ?2, ?3, ?4 WHERE (SELECT COUNT(*)"
           " FROM " +
           table + " WHERE " + websiteMatch + " AND host = ?3 AND datestamp = ?4) = 0;";
  };
  switch (kind) {
    case DnsStatements::kUpdateWebsite:
      return update("website = ?2");
    case DnsStatements::kInsertWebsite:
      return insert("website = ?2");
    case DnsStatements::kUpdateKey:
      return update("(website LIKE ?2 OR website LIKE ?5)");
    case DnsStatements::kInsertKey:
      return insert("(website LIKE ?2 OR website LIKE ?5)");
    case DnsStatements::kKindCount:
      break;
  }
  return {};
}

}  // namespace

const std::string& DnsStatements::sqlText(Kind kind) {
  static const std::array<std::string, kKindCount> texts = {
      buildSql(kUpdateWebsite), buildSql(kInsertWebsite), buildSql(kUpdateKey),
      buildSql(kInsertKey)};
  return texts[kind];
}

void DnsStatements::lineDone() const {
  if (flushEachLine_) {
    std::fflush(stdout);
  }
}

Statement& DnsStatements::get(Kind kind) {
  auto& slot = statements_[kind];
  if (!slot || !slot->ok()) {
    slot = std::make_unique<Statement>(db_, sqlText(kind));
  }
  return *slot;
}

namespace {

// A statement's text cut at its placeholders: text, then the value of a parameter, in turn.
struct EchoPiece {
  std::string text;
  int parameter;  // 1-based; 0 for the last piece
};

std::vector<EchoPiece> splitAtPlaceholders(std::string_view sql) {
  std::vector<EchoPiece> pieces;
  std::string text;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '?' && i + 1 < sql.size() &&
        std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
      pieces.push_back({text, sql[i + 1] - '0'});
      text.clear();
      ++i;
    } else {
      text += sql[i];
    }
  }
  pieces.push_back({text, 0});
  return pieces;
}

void writeLiteral(std::FILE* out, std::string_view value) {
  std::fputc('\'', out);
  if (value.find('\'') == std::string_view::npos) {
    std::fwrite(value.data(), 1, value.size(), out);
  } else {
    for (char c : value) {
      std::fputc(c, out);
      if (c == '\'') {
        std::fputc('\'', out);
      }
    }
  }
  std::fputc('\'', out);
}

}  // namespace

void DnsStatements::printEcho(std::FILE* out, Kind kind, const std::string_view* values,
                              int valueCount) {
  static const std::array<std::vector<EchoPiece>, kKindCount> pieces = {
      splitAtPlaceholders(sqlText(kUpdateWebsite)), splitAtPlaceholders(sqlText(kInsertWebsite)),
      splitAtPlaceholders(sqlText(kUpdateKey)), splitAtPlaceholders(sqlText(kInsertKey))};
  for (const EchoPiece& piece : pieces[kind]) {
    std::fwrite(piece.text.data(), 1, piece.text.size(), out);
    if (piece.parameter >= 1 && piece.parameter <= valueCount) {
      writeLiteral(out, values[piece.parameter - 1]);
    } else if (piece.parameter != 0) {
      std::fprintf(out, "?%d", piece.parameter);
    }
  }
}

std::string sqlLiteral(std::string_view text) {
  std::string literal = "'";
  for (char c : text) {
    literal += c;
    if (c == '\'') {
      literal += '\'';
    }
  }
  literal += '\'';
  return literal;
}

std::string withLiterals(std::string_view sql, const std::string_view* values, int valueCount) {
  std::string out;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] != '?') {
      out += sql[i];
      continue;
    }
    int number = 0;
    std::size_t j = i + 1;
    while (j < sql.size() && std::isdigit(static_cast<unsigned char>(sql[j])) && number < 1000) {
      number = number * 10 + (sql[j] - '0');
      ++j;
    }
    if (number >= 1 && number <= valueCount) {
      out += sqlLiteral(values[number - 1]);
      i = j - 1;
    } else {
      out += sql[i];
    }
  }
  return out;
}
