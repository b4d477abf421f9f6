/*
 * Formats archive entries as the fixed-column lines of the directory view and writes them to the
 * front end's console. ListEntries walks the linked list and has ListingLine build each line,
 * which unpacks the date and time bit fields of the entry's header.
 */
#include "frontend/listing.h"

#include <cstdio>

namespace drelvan {

const char AmPmLetters[24] = {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a',
                              'p', 'p', 'p', 'p', 'p', 'p', 'p', 'p', 'p', 'p', 'p', 'p'};

namespace {

// value right-aligned in width columns; a wider number takes the columns it needs.
std::string RightAligned(uint32_t value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%*u", width, static_cast<unsigned>(value));
    return text;
}

}  // namespace

// The hundreds are dropped: 105 gives 10 % 10 = 0 and then 5, so "05".
std::string TwoDigits(uint8_t value) {
    char text[3] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10), '\0'};
    return text;
}

std::string ListingLine(const EntryNode& node, ConsoleOutput console) {
    const CentralHeader& h = node.Header;
    // The year field has 7 bits, so years run from 1980 to 2107.
    unsigned year = 1980u + (h.ModDate >> 9);
    unsigned month = (h.ModDate >> 5) & 0x0F;
    unsigned day = h.ModDate & 0x1F;
    unsigned hour = h.ModTime >> 11;
    unsigned minute = (h.ModTime >> 5) & 0x3F;

    std::string line = RightAligned(h.UncompressedSize, 8);
    line += "  ";
    line += RightAligned(month, 2);
    line += '-';
    line += TwoDigits(static_cast<uint8_t>(day));
    line += '-';
    // The difference is at most 207 and fits a uint8_t; 2005 gives 105, shown as "05".
    line += TwoDigits(static_cast<uint8_t>(year - 1900));
    line += "  ";
    // Maps 0 to 12, 12 to 12 and 13 to 1, as a twelve-hour clock needs.
    line += RightAligned((hour + 11) % 12 + 1, 2);
    line += ':';
    line += TwoDigits(static_cast<uint8_t>(minute));
    // The five-bit hour can reach 31, past the end of the 24-letter table, hence the test before
    // indexing.
    line += hour < 24 ? AmPmLetters[hour] : kBadHourLetter;
    line += "  ";
    line += NameForConsole(node.Name.View(), HasUtf8Name(h) ? TextForm::Utf8 : TextForm::Cp437, console);
    return line;
}

void ListEntries(FrontEnd& fe, const EntryList& list) {
    for (const EntryNode* node = list.Head; node != nullptr; node = node->Next) {
        fe.Console.WriteLine(ListingLine(*node, fe.Output));
    }
}

}  // namespace drelvan
