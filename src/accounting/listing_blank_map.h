#pragma once

#include <cstddef>

#include "accounting/listing_rows.h"

// Reads the rows of a listing held whole in memory: bytes[0, size) followed by
// ListingReader::kPadding blanks, size at most ListingReader::kBlock. A map of its blanks, 64
// bytes to a word, gives where each token starts and how long it is; each run of eight tokens
// after the header line (the first that holds "destination") is a row, given to rows. Reads the
// same rows as the streaming reader, without a branch per byte. Returns the rows read; 0 when
// there is no complete header line.
int readBufferedListing(const char* bytes, std::size_t size, ListingRows& rows);
