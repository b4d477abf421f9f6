// Every member of the real archives of the early ZIP era, found by walking their
// local headers, decoded through the C calls: from memory, through the push stream
// in 4 KB pieces and through the callbacks. Each must give DRELVAN_OK, the CRC-32
// of its header and the bytes of the same member of STORED.ZIP.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "capi_runs.h"
#include "drelvan/drelvan.h"
#include "fixtures/temp_dir.h"

namespace drelvan::testing {
namespace {

struct LocalMember {
    std::string Name;
    int Method = 0;
    unsigned Flags = 0;
    uint32_t Crc = 0;
    uint32_t UncompressedSize = 0;
    std::vector<uint8_t> Data;
};

// Reads a little-endian number of up to 4 bytes, starting with the highest. The bytes 50 4B 03 04
// give 0x04034B50. Nothing is bounds-checked, so callers must ensure that the range lies inside b.
uint32_t Le(const std::vector<uint8_t>& b, std::size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

// The members in the order of their local headers, up to the first other record.
std::vector<LocalMember> ReadLocalMembers(const std::string& path) {
    const std::vector<uint8_t> zip = ReadFileBytes(path);
    std::vector<LocalMember> members;
    std::size_t at = 0;
    // 30 is the fixed part of a local header. Its length is tested first so that the field reads
    // below stay inside the file; the walk ends at another signature, such as the central
    // directory's.
    while (at + 30 <= zip.size() && Le(zip, at, 4) == 0x04034B50u) {
        LocalMember m;
        m.Flags = Le(zip, at + 6, 2);
        m.Method = static_cast<int>(Le(zip, at + 8, 2));
        m.Crc = Le(zip, at + 14, 4);
        const uint32_t compressed = Le(zip, at + 18, 4);
        m.UncompressedSize = Le(zip, at + 22, 4);
        const uint32_t nameLength = Le(zip, at + 26, 2);
        const uint32_t extraLength = Le(zip, at + 28, 2);
        // The name and the extra field, both of variable length, sit between the fixed header and
        // the data.
        const std::size_t data = at + 30 + nameLength + extraLength;
        EXPECT_LE(data + compressed, zip.size()) << path;
        // EXPECT_LE records the failure but does not leave the function, so this break is what
        // keeps the copies below in range. Members found so far are still returned.
        if (data + compressed > zip.size()) break;
        m.Name.assign(zip.begin() + static_cast<std::ptrdiff_t>(at + 30),
                      zip.begin() + static_cast<std::ptrdiff_t>(at + 30 + nameLength));
        m.Data.assign(zip.begin() + static_cast<std::ptrdiff_t>(data),
                      zip.begin() + static_cast<std::ptrdiff_t>(data + compressed));
        members.push_back(std::move(m));
        // Advances by at least the 30 header bytes, so the loop ends even when members are empty.
        at = data + compressed;
    }
    return members;
}

class CorpusThroughTheCApi : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusThroughTheCApi, EveryMemberDecodes) {
    const std::string corpus = CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "the corpus folder ../shared/corpus is absent";
    std::map<std::string, std::vector<uint8_t>> reference;
    // STORED.ZIP holds its members uncompressed, so their data serves directly as the expected
    // output, looked up by name.
    for (const LocalMember& m : ReadLocalMembers(corpus + "/STORED.ZIP")) reference[m.Name] = m.Data;
    // Counts distinct names: two members sharing one would collapse into a single entry and fail
    // here.
    ASSERT_EQ(reference.size(), 15u);

    const std::vector<LocalMember> members = ReadLocalMembers(corpus + "/" + GetParam());
    ASSERT_FALSE(members.empty());
    for (const LocalMember& local : members) {
        SCOPED_TRACE(std::string(GetParam()) + " " + local.Name + " (method " + std::to_string(local.Method) + ")");
        // Flag bit 3 means that the sizes and the CRC follow the data. The walk, the output size
        // and the CRC check all rely on the header's own values, so such a member cannot be tested
        // this way.
        ASSERT_EQ(local.Flags & 8u, 0u) << "sizes in a data descriptor";
        // Plain stays empty because the runners don't read it; the expected bytes come from
        // reference.
        const CapiMember m{local.Name, local.Method, local.Flags, local.Data, {}};
        // A name absent from STORED.ZIP yields a new empty entry, which the size check below
        // rejects unless the member itself is empty.
        const std::vector<uint8_t>& expected = reference[local.Name];
        ASSERT_EQ(expected.size(), local.UncompressedSize);

        const CapiRun memory = RunOneCall(m, m.Data, local.UncompressedSize);
        EXPECT_EQ(memory.Result, DRELVAN_OK) << drelvan_result_text(memory.Result);
        EXPECT_FALSE(memory.WroteOutside);
        EXPECT_EQ(drelvan_crc32(0, memory.Output.data(), memory.Output.size()), local.Crc);
        EXPECT_TRUE(memory.Output == expected);

        const CapiRun stream = RunStream(m, m.Data, local.UncompressedSize, {4096}, {4096});
        EXPECT_EQ(stream.Result, DRELVAN_OK) << drelvan_result_text(stream.Result);
        EXPECT_TRUE(stream.Output == expected);

        // Reads alternate between at most 1000 bytes and the whole room asked for.
        const CallbackRun callbacks = RunCallbacks(m, m.Data, local.UncompressedSize, {1000, 0});
        EXPECT_EQ(callbacks.Result, DRELVAN_OK) << drelvan_result_text(callbacks.Result);
        EXPECT_TRUE(callbacks.Output == expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Archives, CorpusThroughTheCApi,
                         ::testing::Values("STORED.ZIP", "SHRUNK.ZIP", "REDUCE1.ZIP", "REDUCE2.ZIP", "REDUCE3.ZIP",
                                           "REDUCE4.ZIP", "IMPLODE1.ZIP", "IMPLODE2.ZIP", "MIXED.ZIP", "DEFLATE.ZIP",
                                           "DEFLATEX.ZIP", "DEFLATES.ZIP"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name(info.param);
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the part from the dot on is dropped: REDUCE1.ZIP becomes
                             // REDUCE1. What remains must be unique within the list.
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace drelvan::testing
