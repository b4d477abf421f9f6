// The listings drelx writes to standard output: -l (length, date, time, name, totals),
// -v (also method, compressed size, ratio and CRC-32), both as JSON lines with
// --json, and the archive comment of -z.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drelx/archive_index.h"

namespace drelx {

// "Stored", "Shrunk", "Reduce1" to "Reduce4", "Implode", "Deflate", else "Unk:NNN".
std::string MethodName(uint16_t method);

// A JSON string literal of UTF-8 text (bytes that are no UTF-8 become U+FFFD).
std::string JsonString(std::string_view text);

struct ListingRequest {
    bool Verbose = false;
    bool Header = true;      // the archive line, column heads and totals (not with -q)
    bool Terminal = false;   // standard output is a terminal: names pass its filter
};

// The table of the selected members.
std::string TextListing(const std::string& archive, const ArchiveIndex& index, const std::vector<std::size_t>& selected,
                        const ListingRequest& request);

// One JSON object per selected member and one for the archive, a line each.
std::string JsonListing(const std::string& archive, const ArchiveIndex& index, const std::vector<std::size_t>& selected);

// The archive comment as standard output gets it (filtered only on a terminal),
// with a newline after it when it lacks one; nothing for no comment.
std::string CommentText(const ArchiveIndex& index, bool terminal);

}  // namespace drelx
