/*
 * Compares the JSON and text listings of hand-built indexes with their exact expected output.
 * Entry makes the members, so no archive file is read, and the list of numbers passed to
 * JsonListing or TextListing picks members by their position in the index. A change of spacing,
 * escaping or key order in the output breaks these tests.
 */
#include "drelx/listing.h"

#include <gtest/gtest.h>

#include "fixtures/archive_builder.h"

namespace drelx {
namespace {

using drelvan::testing::DosDate;
using drelvan::testing::DosTime;

// The fixed CRC begins with a zero byte, so the listings must pad it to eight digits, as 00abcdef.
// The seconds are even because a DOS time counts in steps of two.
MemberEntry Entry(const std::string& name, uint16_t flags, uint16_t method, uint32_t size, uint32_t compressed) {
    MemberEntry m;
    m.StoredName = name;
    m.Flags = flags;
    m.Method = method;
    m.UncompressedSize = size;
    m.CompressedSize = compressed;
    m.Crc = 0x00ABCDEF;
    m.ModDate = DosDate(1994, 12, 31);
    m.ModTime = DosTime(23, 59, 58);
    return m;
}

TEST(DrelxListing, JsonLinesPerMemberAndForTheArchive) {
    ArchiveIndex index;
    index.Members.push_back(Entry("PLAIN.TXT", 0, 8, 1000, 400));
    // Byte 0x82 is an e with an acute accent in code page 437 and becomes c3 a9 in UTF-8. As the
    // name is converted, name_hex also gives the stored bytes, 82 and the quote's 22 among them.
    index.Members.push_back(Entry("CAF\x82\".TXT", 0, 1, 10, 9));   // code page 437, a quote
    // Flag 0x0800 marks the name as UTF-8, so it passes through unchanged and has no name_hex. The
    // final slash makes it a directory.
    index.Members.push_back(Entry("caf\xc3\xa9/", 0x0800, 0, 0, 0)); // UTF-8 directory
    // Flag bit 0 means encrypted, and a method without a name is shown by its number. The zero
    // date below has month 0, so modified becomes null.
    MemberEntry odd = Entry("ENC", 1, 99, 5, 5);
    odd.ModDate = 0;  // an impossible stamp
    index.Members.push_back(odd);
    index.Comment = "line\r\n\x01\x82";
    index.Problems = {"one \"problem\""};
    const std::string json = JsonListing("dir/a.zip", index, {0, 1, 2, 3});
    const std::string expected =
        "{\"name\":\"PLAIN.TXT\",\"method\":8,\"method_name\":\"Deflate\",\"size\":1000,\"compressed_size\":400,"
        "\"crc32\":\"00abcdef\",\"modified\":\"1994-12-31T23:59:58\",\"encrypted\":false,\"directory\":false}\n"
        "{\"name\":\"CAF\xc3\xa9\\\".TXT\",\"name_hex\":\"43414682222e545854\",\"method\":1,\"method_name\":\"Shrunk\","
        "\"size\":10,\"compressed_size\":9,\"crc32\":\"00abcdef\",\"modified\":\"1994-12-31T23:59:58\","
        "\"encrypted\":false,\"directory\":false}\n"
        "{\"name\":\"caf\xc3\xa9/\",\"method\":0,\"method_name\":\"Stored\",\"size\":0,\"compressed_size\":0,"
        "\"crc32\":\"00abcdef\",\"modified\":\"1994-12-31T23:59:58\",\"encrypted\":false,\"directory\":true}\n"
        "{\"name\":\"ENC\",\"method\":99,\"method_name\":\"Unk:99\",\"size\":5,\"compressed_size\":5,"
        "\"crc32\":\"00abcdef\",\"modified\":null,\"encrypted\":true,\"directory\":false}\n"
        "{\"archive\":\"dir/a.zip\",\"comment\":\"line\\u000d\\u000a\\u0001\xc3\xa9\",\"members\":4,"
        "\"problems\":[\"one \\\"problem\\\"\"]}\n";
    EXPECT_EQ(json, expected);
}

TEST(DrelxListing, JsonStringsAreAlwaysWellFormed) {
    EXPECT_EQ(JsonString("a\\b\"c\td\x7f"), "\"a\\\\b\\\"c\\u0009d\\u007f\"");
    // A lone 0xff is not valid UTF-8, so it is replaced by U+FFFD, whose bytes are ef bf bd.
    EXPECT_EQ(JsonString("\xff"), "\"\xef\xbf\xbd\"");
}

TEST(DrelxListing, TextListingsWithTotals) {
    ArchiveIndex index;
    index.Members.push_back(Entry("A.TXT", 0, 8, 1000, 400));
    index.Members.push_back(Entry("B.TXT", 0, 0, 24, 24));
    ListingRequest plain;
    EXPECT_EQ(TextListing("x.zip", index, {0, 1}, plain),
              "Archive:  x.zip\n"
              "  Length      Date    Time    Name\n"
              "---------  ---------- -----   ----\n"
              "     1000  1994-12-31 23:59   A.TXT\n"
              "       24  1994-12-31 23:59   B.TXT\n"
              "---------                     -------\n"
              "     1024                     2 files\n");
    ListingRequest verbose;
    verbose.Verbose = true;
    // Cmpr is the share saved: 400 left of 1000 gives 60%. The total for a single member says "1
    // file", not "1 files".
    EXPECT_EQ(TextListing("x.zip", index, {0}, verbose),
              "Archive:  x.zip\n"
              " Length   Method    Size  Cmpr    Date    Time   CRC-32   Name\n"
              "--------  ------  ------- ---- ---------- ----- --------  ----\n"
              "    1000  Deflate     400  60% 1994-12-31 23:59 00abcdef  A.TXT\n"
              "--------          -------  ---                            -------\n"
              "    1000             400  60%                            1 file\n");
    ListingRequest bare;
    // Turning Header off removes the archive line, the column titles and also the totals.
    bare.Header = false;
    EXPECT_EQ(TextListing("x.zip", index, {1}, bare), "       24  1994-12-31 23:59   B.TXT\n");
}

TEST(DrelxListing, MethodNames) {
    // Methods 2 to 5 are Reduce with factors 1 to 4, so the number in the name is one less than
    // the method.
    const std::pair<uint16_t, const char*> cases[] = {{0, "Stored"},  {1, "Shrunk"},   {2, "Reduce1"},
                                                      {5, "Reduce4"}, {6, "Implode"},  {8, "Deflate"},
                                                      {9, "Unk:9"},   {12, "Unk:12"}};
    for (const auto& [method, name] : cases) EXPECT_EQ(MethodName(method), name);
}

}  // namespace
}  // namespace drelx
