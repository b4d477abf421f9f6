/*
 * Builds the listings as whole strings and prints nothing itself. Both listing functions walk the
 * selected indices into index.Members, so each index must be in range, and decode the DOS date and
 * time before formatting. The text form passes names through the console filter and adds up totals
 * on the way. The JSON form escapes free text through JsonString instead and ends with an object
 * for the archive.
 */
#include "drelx/listing.h"

#include <cstdio>

#include "drelx/dos_stamp.h"
#include "drelx/member_names.h"
#include "support/host_text.h"

namespace drelx {
namespace {

// Pads but never cuts: text as wide as the column or wider comes back whole and pushes the rest of
// its line to the right. The early return also keeps the unsigned subtraction from wrapping.
std::string Padded(const std::string& text, std::size_t width, bool left) {
    if (text.size() >= width) return text;
    const std::string pad(width - text.size(), ' ');
    return left ? text + pad : pad + text;
}

std::string Number(uint64_t n, std::size_t width) { return Padded(std::to_string(n), width, false); }

// 100 - compressed * 100 / size, rounded, as "NN%"; 0% for an empty member.
std::string Ratio(uint64_t size, uint64_t compressed) {
    long long percent = 0;
    if (size != 0) {
        // Floating point keeps the difference signed when the data grew, where an unsigned
        // subtraction would wrap. The cast truncates toward zero, so the half must have the sign
        // of the result: 3 bytes packed to 1 give 66.67 + 0.5, so 67%; 8 packed to 9 give -12.5 -
        // 0.5, so -13%.
        percent = static_cast<long long>((static_cast<long double>(size) - static_cast<long double>(compressed)) *
                                             100.0L / static_cast<long double>(size) +
                                         (compressed <= size ? 0.5L : -0.5L));
    }
    return Padded(std::to_string(percent) + "%", 4, false);
}

// Eight digits and the closing NUL fill the buffer exactly; leading zeros stay, so 0x1a2b gives
// 00001a2b.
std::string Hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

std::string HexBytes(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative without this cast, and the
        // shift would index outside the digits.
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// A code page 437 comment as UTF-8, its control bytes kept as the line breaks and
// tabs they are (JSON escapes them).
std::string CommentUtf8(std::string_view comment) {
    std::string out;
    for (const char c : comment) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            out += c;
        } else {
            drelvan::AppendUtf8(out, drelvan::Cp437ToUnicode(b));
        }
    }
    return out;
}

std::string FileCount(std::size_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); }

}  // namespace

std::string MethodName(uint16_t method) {
    switch (method) {
        case 0: return "Stored";
        case 1: return "Shrunk";
        // The factor is the method number less one: method 3 gives Reduce2.
        case 2: case 3: case 4: case 5: return "Reduce" + std::to_string(method - 1);
        case 6: return "Implode";
        case 7: return "Token";
        case 8: return "Deflate";
        default: return "Unk:" + std::to_string(method);
    }
}

std::string JsonString(std::string_view text) {
    const std::string whole = WellFormedUtf8(text);
    std::string out = "\"";
    for (const char c : whole) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", b);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string TextListing(const std::string& archive, const ArchiveIndex& index, const std::vector<std::size_t>& selected,
                        const ListingRequest& request) {
    const drelvan::ConsoleOutput console{drelvan::HostCharset::Utf8, request.Terminal};
    std::string out;
    if (request.Header) {
        out += "Archive:  " + drelvan::NameForConsole(archive, drelvan::TextForm::Utf8, console) + "\n";
        out += request.Verbose ? " Length   Method    Size  Cmpr    Date    Time   CRC-32   Name\n"
                                 "--------  ------  ------- ---- ---------- ----- --------  ----\n"
                               : "  Length      Date    Time    Name\n"
                                 "---------  ---------- -----   ----\n";
    }
    uint64_t size = 0;
    uint64_t compressed = 0;
    for (const std::size_t i : selected) {
        const MemberEntry& m = index.Members[i];
        const DosStamp stamp = ReadDosStamp(m.ModDate, m.ModTime);
        const std::string name = drelvan::NameForConsole(Utf8NameOf(m), drelvan::TextForm::Utf8, console);
        size += m.UncompressedSize;
        compressed += m.CompressedSize;
        if (request.Verbose) {
            out += Number(m.UncompressedSize, 8) + "  " + Padded(MethodName(m.Method), 7, true) + Number(m.CompressedSize, 8) +
                   " " + Ratio(m.UncompressedSize, m.CompressedSize) + " " + DateText(stamp) + " " + TimeText(stamp) +
                   " " + Hex8(m.Crc) + "  " + name + "\n";
        } else {
            out += Number(m.UncompressedSize, 9) + "  " + DateText(stamp) + " " + TimeText(stamp) + "   " + name + "\n";
        }
    }
    if (request.Header) {
        if (request.Verbose) {
            out += "--------          -------  ---                            -------\n";
            // The ratio comes from the two sums, not from an average of the lines: 100 bytes
            // packed to 50 and 900 packed to 90 make 140 of 1000, shown as 86%.
            out += Number(size, 8) + "        " + Number(compressed, 8) + " " + Ratio(size, compressed) +
                   "                            " + FileCount(selected.size()) + "\n";
        } else {
            out += "---------                     -------\n";
            out += Number(size, 9) + "                     " + FileCount(selected.size()) + "\n";
        }
    }
    return out;
}

std::string JsonListing(const std::string& archive, const ArchiveIndex& index, const std::vector<std::size_t>& selected) {
    std::string out;
    for (const std::size_t i : selected) {
        const MemberEntry& m = index.Members[i];
        const DosStamp stamp = ReadDosStamp(m.ModDate, m.ModTime);
        out += "{\"name\":" + JsonString(Utf8NameOf(m));
        // A name converted from code page 437 also gets its stored bytes in hex, so that a reader
        // of the JSON can still match the exact bytes in the archive.
        if (!m.Utf8Name() && !IsPlainAscii(m.StoredName)) out += ",\"name_hex\":\"" + HexBytes(m.StoredName) + "\"";
        out += ",\"method\":" + std::to_string(m.Method);
        out += ",\"method_name\":" + JsonString(MethodName(m.Method));
        out += ",\"size\":" + std::to_string(m.UncompressedSize);
        out += ",\"compressed_size\":" + std::to_string(m.CompressedSize);
        out += ",\"crc32\":\"" + Hex8(m.Crc) + "\"";
        out += ",\"modified\":";
        // A stamp that is not valid gives an unquoted null, so the key is there for each member.
        if (stamp.Valid) {
            out += '"';
            out += IsoText(stamp);
            out += '"';
        } else {
            out += "null";
        }
        out += std::string(",\"encrypted\":") + (m.Encrypted() ? "true" : "false");
        out += std::string(",\"directory\":") + (m.IsDirectory() ? "true" : "false");
        out += "}\n";
    }
    // Written last, and even when nothing was selected; the count is of the selected members, not
    // of all in the index.
    out += "{\"archive\":" + JsonString(archive);
    out += ",\"comment\":" + JsonString(CommentUtf8(index.Comment));
    out += ",\"members\":" + std::to_string(selected.size());
    out += ",\"problems\":[";
    for (std::size_t i = 0; i < index.Problems.size(); ++i) {
        if (i != 0) out += ",";
        out += JsonString(index.Problems[i]);
    }
    out += "]}\n";
    return out;
}

std::string CommentText(const ArchiveIndex& index, bool terminal) {
    if (index.Comment.empty()) return {};
    std::string text = drelvan::CommentForConsole(index.Comment, {drelvan::HostCharset::Utf8, terminal});
    // The test for empty must come first, since back() on an empty string is undefined; a comment
    // filtered down to nothing gets no newline.
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
}

}  // namespace drelx
