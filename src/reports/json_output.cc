/*
 * Builds the whole text in memory, then hands it over in a single write.
 */
#include "reports/json_output.h"

#include <string>

void printJson(std::FILE* out, const JsonObject& document) {
  const std::string text =
      document.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace) + "\n";
  std::fwrite(text.data(), 1, text.size(), out);
}
