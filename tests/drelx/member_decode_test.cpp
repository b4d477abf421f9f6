/*
 * Checks DecodeMemberData on single-member archives, for stored data and for the legacy
 * compression methods. DecodeOnly takes a Member the whole way: it builds the archive, writes and
 * opens it, reads the index, locates the data and decodes into a Collect. The tests compare the
 * outcome and the bytes with the Sample data that the fixture encoders packed, and they also force
 * a wrong CRC, a wrong length and a refused write.
 */
#include "drelx/member_decode.h"

#include <gtest/gtest.h>

#include "fixtures/archive_builder.h"
#include "fixtures/implode_encoder.h"
#include "fixtures/reduce_encoder.h"
#include "fixtures/shrink_encoder.h"
#include "fixtures/temp_dir.h"
#include "fixtures/zlib_deflate.h"

namespace drelx {
namespace {

using drelvan::testing::ArchiveBuilder;
using drelvan::testing::Member;
using drelvan::testing::TempDir;

// Keeps what the decoder writes and can play a full disk. A write that would take the total past
// failAfter_ is refused whole, with none of it stored, while one that exactly reaches it is
// accepted. A negative limit means no limit.
class Collect final : public MemberOutput {
public:
    bool Write(const uint8_t* data, std::size_t size) override {
        if (failAfter_ >= 0 && static_cast<long long>(bytes_.size() + size) > failAfter_) return false;
        bytes_.insert(bytes_.end(), data, data + size);
        return true;
    }
    void FailAfter(long long bytes) { failAfter_ = bytes; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    long long failAfter_ = -1;
};

// Gives the same bytes on each run. The generator relies on the wraparound of unsigned arithmetic,
// and its upper bits choose one of the 26 characters of the phrase, so the data repeats enough to
// compress.
std::vector<uint8_t> Sample(std::size_t size) {
    std::vector<uint8_t> data(size);
    uint32_t x = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = static_cast<uint8_t>("the quick brown fox jumps "[(x >> 16) % 26]);
    }
    return data;
}

struct Decoded {
    DecodeOutcome Outcome;
    std::vector<uint8_t> Bytes;
};

Decoded DecodeOnly(const Member& member, long long failAfter = -1) {
    TempDir dir;
    ArchiveBuilder b;
    b.Add(member);
    dir.Write("a.zip", b.Build());
    ArchiveFile file;
    EXPECT_EQ(file.Open(dir.File("a.zip")), 0);
    ArchiveIndex index;
    EXPECT_EQ(ReadArchiveIndex(file, index), IndexResult::Read);
    int64_t at = 0;
    std::string why;
    // at(0) throws on an empty index, which fails the test, so the plain [0] further down is
    // reached only when there is a member.
    EXPECT_TRUE(LocateMemberData(file, index.Members.at(0), at, why));
    Collect out;
    out.FailAfter(failAfter);
    DecodeBuffers buffers;
    Decoded d;
    d.Outcome = DecodeMemberData(file, index.Members[0], at, out, buffers, nullptr);
    // The bytes are copied because out ends with this function.
    d.Bytes = out.Bytes();
    return d;
}

TEST(DrelxMemberDecode, StoredMembersOfEverySizeAroundTheBuffers) {
    // The sizes include an empty member, the values on both sides of 65536, and 200000, which is
    // more than three times that.
    for (const std::size_t size : {0u, 1u, 8193u, 65535u, 65536u, 65537u, 200000u}) {
        const std::vector<uint8_t> data = Sample(size);
        const Decoded d = DecodeOnly(drelvan::testing::StoredMember("S", data));
        EXPECT_EQ(d.Outcome.Result, DecodeResult::Ok) << size;
        EXPECT_EQ(d.Outcome.Bytes, size);
        EXPECT_EQ(d.Outcome.Crc, drelvan::testing::Crc32Of(data));
        EXPECT_EQ(d.Bytes, data) << size;
    }
}

TEST(DrelxMemberDecode, BadCrcWrongLengthAndAFailedOutput) {
    const std::vector<uint8_t> data = Sample(70000);
    Member badCrc = drelvan::testing::StoredMember("S", data);
    // Flipping one bit guarantees a CRC that differs from the right one, while data and length
    // stay correct.
    badCrc.Crc = drelvan::testing::Crc32Of(data) ^ 1;
    EXPECT_EQ(DecodeOnly(badCrc).Outcome.Result, DecodeResult::BadCrc);

    Member badLength = drelvan::testing::StoredMember("S", data);
    // The header promises one byte more than the 70000 that are stored.
    badLength.UncompressedSize = 70001;
    EXPECT_EQ(DecodeOnly(badLength).Outcome.Result, DecodeResult::BadLength);

    EXPECT_EQ(DecodeOnly(drelvan::testing::StoredMember("S", data), 1000).Outcome.Result, DecodeResult::OutputFailed);
}

// Every legacy method through the codec's MemberDecoder (these pass once the
// decoders of methods 1 to 8 are in the codec).
TEST(DrelxMemberDecode, EveryLegacyMethod) {
    const std::vector<uint8_t> data = Sample(30000);
    std::vector<Member> members;
    // The name joins method and flags, as in 2_0, so a failure message tells the variants apart.
    auto add = [&](uint16_t method, uint16_t flags, std::vector<uint8_t> packed) {
        Member m;
        m.Name = std::to_string(method);
        m.Name += '_';
        m.Name += std::to_string(flags);
        m.Method = method;
        m.Flags = flags;
        m.Data = std::move(packed);
        m.Uncompressed = data;
        members.push_back(std::move(m));
    };
    add(1, 0, drelvan::testing::ShrinkEncode(data));
    for (int factor = 1; factor <= 4; ++factor) {
        // Reduce factor 1 is method 2, and factor 4 is method 5.
        add(static_cast<uint16_t>(1 + factor), 0, drelvan::testing::ReduceEncode(data, factor));
    }
    for (const bool large : {false, true}) {
        for (const bool literal : {false, true}) {
            // The flags tell the decoder which window and tree variant was packed, so both calls
            // must get the same two values.
            add(6, drelvan::testing::ImplodeFlags(large, literal), drelvan::testing::ImplodeEncode(data, large, literal));
        }
    }
    // Without zlib the Deflate member is left out, and the other nine are still tested.
    if (drelvan::testing::HaveZlib()) add(8, 0, drelvan::testing::ZlibDeflate(data, 9));
    for (const Member& m : members) {
        const Decoded d = DecodeOnly(m);
        EXPECT_EQ(d.Outcome.Result, DecodeResult::Ok) << m.Name << ": " << DecodeResultText(d.Outcome.Result);
        // Comparing inside EXPECT_TRUE makes a failure print the member's name and not the
        // contents of the vectors.
        EXPECT_TRUE(d.Bytes == data) << m.Name;
    }
}

}  // namespace
}  // namespace drelx
