#pragma once

#include <cstddef>
#include <cstdint>

#include "accounting/listing_rows.h"

// Reads the lines of a listing held whole in memory: bytes[0, size) followed by
// ListingReader::kPadding blanks, size at most ListingReader::kBlock. A map of its blanks and
// line ends, 64 bytes to a word, gives where each token starts, on which line it stands and
// (when a rule asks) how long it is; every line after the header line (the first that holds
// "destination") goes to rows. Cuts the same lines as the streaming reader, without a branch per
// byte. Returns the rule rows read; 0 when there is no complete header line.
int readBufferedListing(const char* bytes, std::size_t size, ListingRows& rows);

// Sets bit i of blanks[w] when bytes[64 * w + i] is a blank, for `words` words of bytes.
void mapBlanks(const char* bytes, std::size_t words, std::uint64_t* blanks);
