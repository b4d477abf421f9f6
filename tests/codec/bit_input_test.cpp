// The bit input against two readers written out step by step: the one-byte reader
// of Unshrink, Expand and Explode (ReadBits) and the 16-bit buffer with spilled bits
// of Inflate (EnsureBits, DropBits). Random reads over random data, past the end of
// the input and across failed reads, must give the same values, the same bytes
// fetched and the same state; and the same again when the input arrives in pieces
// through a push source.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "codec/bit_input.h"
#include "codec/source.h"

namespace drelvan::codec {
namespace {

// Delivers data in chunks of the given sizes; the read after `failAfter` chunks
// fails. The buffer starts as zeros.
struct ChunkedInput {
    std::vector<uint8_t> Data;
    std::vector<std::size_t> Chunks;
    std::optional<std::size_t> FailAfter;

    struct State {
        const ChunkedInput* Input;
        std::size_t Pos = 0;
        std::size_t Reads = 0;
    };
    static long long Read(void* context, uint8_t* buffer, std::size_t capacity) {
        auto& s = *static_cast<State*>(context);
        const ChunkedInput& in = *s.Input;
        if (in.FailAfter && s.Reads == *in.FailAfter) return -1;
        std::size_t n = s.Reads < in.Chunks.size() ? in.Chunks[s.Reads] : capacity;
        ++s.Reads;
        if (n > capacity) n = capacity;
        if (n > in.Data.size() - s.Pos) n = in.Data.size() - s.Pos;
        for (std::size_t i = 0; i < n; ++i) buffer[i] = in.Data[s.Pos + i];
        s.Pos += n;
        return static_cast<long long>(n);
    }
    // The byte a failed read leaves: the first byte of the last chunk read.
    uint8_t StaleByte() const {
        std::size_t pos = 0;
        std::size_t first = 0;
        bool any = false;
        for (std::size_t k = 0; k < *FailAfter; ++k) {
            std::size_t n = k < Chunks.size() ? Chunks[k] : kCapacity;
            if (n > kCapacity) n = kCapacity;
            if (n > Data.size() - pos) n = Data.size() - pos;
            if (n == 0) break;
            first = pos;
            any = true;
            pos += n;
        }
        return any ? Data[first] : 0;
    }
    // Where the bytes stop: the end of the data, or where the failed read stands.
    std::size_t Available() const {
        if (!FailAfter) return Data.size();
        std::size_t pos = 0;
        for (std::size_t k = 0; k < *FailAfter; ++k) {
            std::size_t n = k < Chunks.size() ? Chunks[k] : kCapacity;
            if (n > kCapacity) n = kCapacity;
            if (n > Data.size() - pos) n = Data.size() - pos;
            if (n == 0) return pos;  // the input ended before the failing read
            pos += n;
        }
        return pos;
    }
    bool Fails() const {
        if (!FailAfter) return false;
        // The failing read happens only if every earlier read delivered bytes.
        std::size_t pos = 0;
        for (std::size_t k = 0; k < *FailAfter; ++k) {
            std::size_t n = k < Chunks.size() ? Chunks[k] : kCapacity;
            if (n > kCapacity) n = kCapacity;
            if (n > Data.size() - pos) n = Data.size() - pos;
            if (n == 0) return false;
            pos += n;
        }
        return true;
    }
    static constexpr std::size_t kCapacity = 64;
};

// The one-byte reader's NextByte over the same input: the next byte, or, once none is
// left, the byte it holds (a failed read leaves the stale byte instead).
struct ByteFeed {
    const ChunkedInput& Input;
    std::size_t Pos = 0;
    uint8_t Current = 0;
    bool Exhausted = false;

    void NextByte() {
        if (!Exhausted && Pos < Input.Available()) {
            Current = Input.Data[Pos++];
            return;
        }
        if (!Exhausted && Input.Fails()) Current = Input.StaleByte();
        Exhausted = true;
    }
};

// ReadBits, step by step.
struct OneByteReader {
    ByteFeed Feed;
    unsigned BitsLeft = 0;

    uint16_t ReadBits(unsigned n) {
        if (BitsLeft == 0) {
            Feed.NextByte();
            BitsLeft = 8;
        }
        if (n < BitsLeft) {
            auto v = static_cast<uint16_t>(Feed.Current & ((1u << n) - 1));
            Feed.Current = static_cast<uint8_t>(Feed.Current >> n);
            BitsLeft -= n;
            return v;
        }
        if (n == BitsLeft) {
            uint16_t v = Feed.Current;
            Feed.Current = 0;
            BitsLeft = 0;
            return v;
        }
        const unsigned low = Feed.Current;
        const unsigned have = BitsLeft;
        Feed.NextByte();
        BitsLeft = 8;
        return static_cast<uint16_t>((ReadBits(n - have) << have) | low);
    }
};

// EnsureBits and DropBits with a 16-bit buffer and spilled bits.
struct SixteenBitReader {
    ByteFeed Feed;
    uint16_t Buffer = 0;
    unsigned Count = 0;
    uint16_t Spill = 0;
    uint32_t PastEnd = 0;

    void Ensure(unsigned n, bool halted) {
        while (Count < n && !halted) {
            Feed.NextByte();
            if (Feed.Exhausted) PastEnd += 8;
            if (n + Count > 16) Spill = static_cast<uint16_t>(Feed.Current >> (16 - Count));
            Buffer = static_cast<uint16_t>(Buffer | (static_cast<unsigned>(Feed.Current) << Count));
            Count += 8;
        }
    }
    unsigned Peek(unsigned n) const { return Buffer & ((1u << n) - 1); }
    void Drop(unsigned n) {
        Buffer = static_cast<uint16_t>(Buffer >> n);
        Count = n > Count ? 0 : Count - n;
        if (Spill != 0) {
            Buffer = static_cast<uint16_t>(Buffer | (Spill << (16 - n)));
            Spill = 0;
        }
    }
};

struct Case {
    ChunkedInput Input;
    std::vector<unsigned> Reads;  // field widths
    std::size_t HaltAt = SIZE_MAX;  // the byte model halts before this read
};

Case RandomCase(std::mt19937& rng, unsigned maxWidth) {
    Case c;
    const std::size_t size = rng() % 40;
    for (std::size_t i = 0; i < size; ++i) c.Input.Data.push_back(static_cast<uint8_t>(rng()));
    const std::size_t chunks = 1 + rng() % 6;
    for (std::size_t i = 0; i < chunks; ++i) c.Input.Chunks.push_back(1 + rng() % 12);
    if (rng() % 3 == 0) c.Input.FailAfter = rng() % (chunks + 1);
    const std::size_t reads = 1 + rng() % 40;
    for (std::size_t i = 0; i < reads; ++i) c.Reads.push_back(1 + rng() % maxWidth);
    if (rng() % 4 == 0) c.HaltAt = rng() % reads;
    return c;
}

struct Observed {
    std::vector<unsigned> Values;
    std::vector<unsigned> Counts;
    std::vector<bool> Exhausted;
    bool operator==(const Observed&) const = default;
};

Observed ReadAllOneByte(const Case& c) {
    OneByteReader r{ByteFeed{c.Input}};
    Observed o;
    for (unsigned n : c.Reads) {
        o.Values.push_back(r.ReadBits(n));
        o.Counts.push_back(r.BitsLeft);
        o.Exhausted.push_back(r.Feed.Exhausted);
    }
    return o;
}

template <bool kQuick>
Observed ReadAllBitInput(const Case& c) {
    ChunkedInput::State state{&c.Input};
    uint8_t buffer[ChunkedInput::kCapacity] = {};
    CallbackSource source(&ChunkedInput::Read, &state, buffer, sizeof buffer);
    BitInput bits(source);
    Observed o;
    for (unsigned n : c.Reads) {
        o.Values.push_back(kQuick ? bits.ReadBitsQuick(n) : bits.ReadBits(n));
        if constexpr (kQuick) bits.Settle();
        o.Counts.push_back(bits.Count);
        o.Exhausted.push_back(bits.Exhausted);
    }
    return o;
}

// The byte model, with fields read as Inflate reads them: ensure n, peek, drop n (a
// lookup may drop fewer, but only when n is below 10).
struct ByteModelRead {
    unsigned Ensure;
    unsigned DropCount;
};
std::vector<ByteModelRead> ByteModelReads(const Case& c) {
    std::vector<ByteModelRead> reads;
    for (std::size_t i = 0; i < c.Reads.size(); ++i) {
        const unsigned n = c.Reads[i];
        reads.push_back({n, n >= 10 ? n : (n * 7 + static_cast<unsigned>(i)) % (n + 1)});
    }
    return reads;
}

Observed ReadAllSixteen(const Case& c) {
    SixteenBitReader r{ByteFeed{c.Input}};
    Observed o;
    const auto reads = ByteModelReads(c);
    for (std::size_t i = 0; i < reads.size(); ++i) {
        r.Ensure(reads[i].Ensure, i >= c.HaltAt);
        o.Values.push_back(r.Peek(reads[i].Ensure));
        r.Drop(reads[i].DropCount);
        o.Counts.push_back(r.PastEnd);
        o.Exhausted.push_back(r.Feed.Exhausted);
    }
    return o;
}

Observed ReadAllByteModel(const Case& c) {
    ChunkedInput::State state{&c.Input};
    uint8_t buffer[ChunkedInput::kCapacity] = {};
    CallbackSource source(&ChunkedInput::Read, &state, buffer, sizeof buffer);
    uint16_t halt = 0;
    BitInput bits(source, &halt);
    Observed o;
    const auto reads = ByteModelReads(c);
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (i >= c.HaltAt) halt = 1;
        bits.Need(reads[i].Ensure);
        o.Values.push_back(bits.Peek(reads[i].Ensure));
        bits.Drop(reads[i].DropCount);
        o.Counts.push_back(bits.PastEndBits);
        o.Exhausted.push_back(bits.Exhausted);
    }
    return o;
}

TEST(BitInput, ReadBitsMatchesTheOneByteReaderPastTheEndAndAcrossFailedReads) {
    std::mt19937 rng(1);
    for (int k = 0; k < 20000; ++k) {
        const Case c = RandomCase(rng, 16);
        const Observed expected = ReadAllOneByte(c);
        ASSERT_EQ(ReadAllBitInput<false>(c), expected) << "case " << k;
        ASSERT_EQ(ReadAllBitInput<true>(c), expected) << "case " << k << " (quick)";
    }
}

TEST(BitInput, TheByteModelMatchesTheSixteenBitBufferWithSpilledBits) {
    std::mt19937 rng(2);
    for (int k = 0; k < 20000; ++k) {
        const Case c = RandomCase(rng, 16);
        ASSERT_EQ(ReadAllByteModel(c), ReadAllSixteen(c)) << "case " << k;
    }
}

TEST(BitInput, AReadSpanningThreeBytesTakesTheirBitsLowFirst) {
    const uint8_t data[] = {0xB5, 0x3C, 0xF1};
    MemorySource source(data, sizeof data);
    BitInput bits(source);
    EXPECT_EQ(bits.ReadBits(3), 0x5u);            // 101
    EXPECT_EQ(bits.ReadBits(13), 0x3CB5u >> 3);   // the rest of the first two bytes
    EXPECT_EQ(bits.ReadBits(8), 0xF1u);
    EXPECT_FALSE(bits.Exhausted);
    bits.ReadBits(1);
    EXPECT_TRUE(bits.Exhausted);
}

// The same reads with the input pushed in pieces: before each read the reader asks
// for the bits it may need and, while it must wait, gets the next piece.
template <class Read>
std::vector<unsigned> ReadInPieces(const std::vector<uint8_t>& data, const std::vector<std::size_t>& pieces,
                                   const std::vector<unsigned>& widths, Read read) {
    PushSource source;
    BitInput bits(source);
    std::size_t offered = 0;
    std::size_t piece = 0;
    std::vector<uint8_t> held;  // the caller's copy of bytes not taken yet
    std::vector<unsigned> values;
    auto offerNext = [&] {
        const std::size_t n = piece < pieces.size() ? pieces[piece++] : data.size();
        const std::size_t take = std::min(n, data.size() - offered);
        held.insert(held.end(), data.begin() + static_cast<std::ptrdiff_t>(offered),
                    data.begin() + static_cast<std::ptrdiff_t>(offered + take));
        offered += take;
        source.Offer(held.data(), held.size(), offered == data.size());
    };
    source.Offer(nullptr, 0, data.empty());
    for (unsigned n : widths) {
        while (!bits.Ready(n)) {
            held.clear();  // the source took every byte into its carry
            offerNext();
        }
        values.push_back(read(bits, n));
        // What the source has not taken stays the caller's, at the end of its copy.
        const std::size_t untaken = source.Untaken();
        held.erase(held.begin(), held.end() - static_cast<std::ptrdiff_t>(untaken));
        source.Offer(held.data(), held.size(), offered == data.size());
    }
    return values;
}

TEST(BitInput, PiecesOfAnySizeGiveTheSameBitsAsOneBuffer) {
    std::mt19937 rng(3);
    for (int k = 0; k < 5000; ++k) {
        std::vector<uint8_t> data(rng() % 60);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        std::vector<std::size_t> pieces;
        for (int i = 0; i < 30; ++i) pieces.push_back(rng() % 4);
        std::vector<unsigned> widths;
        for (int i = 0; i < 50; ++i) widths.push_back(1 + rng() % 16);

        MemorySource whole(data.data(), data.size());
        BitInput reference(whole);
        std::vector<unsigned> expected;
        for (unsigned n : widths) expected.push_back(reference.ReadBits(n));
        auto readBits = [](BitInput& b, unsigned n) -> unsigned { return b.ReadBits(n); };
        ASSERT_EQ(ReadInPieces(data, pieces, widths, readBits), expected) << "case " << k;

        MemorySource whole2(data.data(), data.size());
        BitInput reference2(whole2);
        expected.clear();
        for (unsigned n : widths) {
            reference2.Need(n);
            expected.push_back(reference2.Peek(n));
            reference2.Drop(n);
        }
        auto byteModel = [](BitInput& b, unsigned n) -> unsigned {
            b.Need(n);
            unsigned v = b.Peek(n);
            b.Drop(n);
            return v;
        };
        ASSERT_EQ(ReadInPieces(data, pieces, widths, byteModel), expected) << "case " << k << " (byte model)";
    }
}

}  // namespace
}  // namespace drelvan::codec
