// The directory listing of /V: one line per member with its size, date, time and
// stored name in fixed columns; no header, no totals.
#pragma once

#include <cstdint>
#include <string>

#include "engine/archive_reader.h"
#include "frontend/front_end.h"
#include "support/host_text.h"

namespace drelvan {

// The half-of-day letter by hour: `a` for 0 to 11, `p` for 12 to 23.
extern const char AmPmLetters[24];

// The letter shown for an hour field of 24 to 31, which only a damaged or foreign
// time stamp holds: `?`, so that such a stamp never passes for a real afternoon time.
inline constexpr char kBadHourLetter = '?';

// The last two decimal digits of value, with a leading zero below 10.
std::string TwoDigits(uint8_t value);

// The listing line of one member, without its line end; the stored name as console
// shows archive text (NameForConsole).
std::string ListingLine(const EntryNode& node, ConsoleOutput console = {});

// Writes one line per node of list, in list order.
void ListEntries(FrontEnd& fe, const EntryList& list);

}  // namespace drelvan
