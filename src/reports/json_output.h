#pragma once

#include <cstdio>

#include <nlohmann/json.hpp>

// Objects keep their keys in the order they were added: a reader sees range, rows, totals.
using JsonObject = nlohmann::ordered_json;

// The document indented by two spaces and a line end. Text that is not valid UTF-8 (a host or
// website name is whatever the data holds) has each bad byte replaced by U+FFFD rather than
// ending the export.
void printJson(std::FILE* out, const JsonObject& document);
