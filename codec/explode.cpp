#include "codec/explode.h"

#include <cstring>
#include <type_traits>

#include "codec/member_decoder.h"

namespace drelvan::codec {
namespace {

constexpr uint16_t kFlagLargeWindow = 0x0002;
constexpr uint16_t kFlagLiteralTree = 0x0004;
constexpr uint32_t kLongLength = 63;  // length symbol followed by 8 more bits
// The most bits one step reads: the flag, 7 low distance bits, two codes of at most
// 16 bits and the 8 extra length bits.
constexpr unsigned kStepBits = 1 + 7 + 16 + 16 + 8;
constexpr uint32_t kLongestMatch = 3 + kLongLength + 255;
// Below this index a step neither reaches the flush point nor stores past the window.
constexpr uint32_t kSafeEnd = kWindowSize - kLongestMatch - 16;

constexpr uint16_t kSymbols[ExplodeDecoder::kTrees] = {kLiteralSymbols, kLengthSymbols, kDistanceSymbols};

// The two readers of the body. Both read the trees a byte at a time with ReadBits;
// they differ in the sort of the trees and in what the steps read through.
struct PlainPath {
    static constexpr bool kWide = false;
    static constexpr SfSort kSort = SfSort::Exchange;
};
struct QuickPath {
    static constexpr bool kWide = true;
    static constexpr SfSort kSort = SfSort::Distribution;
};

// The fields of a step one at a time, for readers that take bits by Bits and codes
// by Symbol: the flag bit, the literal (a code or 8 plain bits), the low distance bits.
template <class Reader>
struct FieldsInTurn {
    [[gnu::always_inline]] bool LiteralNext() { return self().Bits(1) != 0; }
    [[gnu::always_inline]] uint32_t CodedLiteral() { return self().Symbol(ExplodeDecoder::kLiteral); }
    [[gnu::always_inline]] uint32_t PlainLiteral() { return self().Bits(8); }
    [[gnu::always_inline]] uint32_t MatchLow(unsigned lowBits) { return self().Bits(lowBits); }

private:
    Reader& self() { return static_cast<Reader&>(*this); }
};

// Bits of a step through the bit input: fields by ReadBits, codes by the linear
// search, fetching a byte at a time with every rule of the end of the input.
struct FieldReader : FieldsInTurn<FieldReader> {
    FieldReader(BitInput& in, const SfTree* trees) : In(in), Trees(trees) {}
    BitInput& In;
    const SfTree* Trees;
    [[gnu::always_inline]] uint32_t Bits(unsigned n) { return In.ReadBits(n); }
    [[gnu::always_inline]] uint32_t Symbol(uint8_t tree) { return DecodeSfSymbol(In, Trees[tree]); }
};

// Bits of a step near the end of a span, the quick reader's: fields by ReadBits; a
// code through its lookup table when the bits held and the span's last bytes give
// the 16 bits a code may take (bytes taken ahead within the span, which Settle
// gives back) or the slot's code is no longer than the bits held, else by the
// linear search. The same bits as FieldReader takes.
struct NearEndReader : FieldsInTurn<NearEndReader> {
    NearEndReader(BitInput& in, const SfTree* trees, const SfLookup* lookups) : In(in), Trees(trees), Lookups(lookups) {}
    BitInput& In;
    const SfTree* Trees;
    const SfLookup* Lookups;
    [[gnu::always_inline]] uint32_t Bits(unsigned n) { return In.ReadBits(n); }
    [[gnu::always_inline]] uint32_t Symbol(uint8_t tree) {
        while (In.Count <= 56 && In.In.Next != In.In.End) {
            In.Bits |= static_cast<uint64_t>(*In.In.Next++) << In.Count;
            In.Count += 8;
        }
        if (In.Count < kSfLongestCode) {
            // Fewer bits than the longest code: a slot whose code is no longer than the
            // bits held gives what the search gives whatever bits follow (the first
            // entry in list order that matches lies among the codes no longer than it).
            const SfLookup& lookup = Lookups[tree];
            if (lookup.TableBits != 0) {
                const uint16_t slot = lookup.Slots[In.Bits & ((uint64_t{1} << lookup.TableBits) - 1u)];
                const unsigned n = (slot & 0xFFu) - lookup.LeadBits;
                if ((slot & 0xFFu) != 0 && n <= In.Count) {
                    In.Bits >>= n;
                    In.Count -= n;
                    return slot >> 8;
                }
            }
            return DecodeSfSymbol(In, Trees[tree]);
        }
        const SfMatch match = LookupSfSymbol(Trees[tree], Lookups[tree], In.Bits);
        In.Bits >>= match.Bits;
        In.Count -= match.Bits;
        return match.Symbol;
    }
};

// Bits of a step from a local buffer that holds at least kStepBits of them: codes
// through the lookup tables (the linear search on the same bits where a tree has
// none), which give what the linear search gives. The flag bit is looked at, and
// taken with what follows it.
struct WordReader {
    uint64_t Word;
    unsigned Count;
    const SfTree* Trees;
    const SfLookup* Lookups;
    WordReader(uint64_t word, unsigned count, const SfTree* trees, const SfLookup* lookups)
        : Word(word), Count(count), Trees(trees), Lookups(lookups) {}
    [[gnu::always_inline]] uint32_t Bits(unsigned n) {
        const auto v = static_cast<uint32_t>(Word & ((uint64_t{1} << n) - 1u));
        Word >>= n;
        Count -= n;
        return v;
    }
    [[gnu::always_inline]] bool LiteralNext() const { return (Word & 1u) != 0; }
    [[gnu::always_inline]] uint32_t PlainLiteral() { return Bits(9) >> 1; }
    [[gnu::always_inline]] uint32_t MatchLow(unsigned lowBits) { return Bits(lowBits + 1) >> 1; }
    [[gnu::always_inline]] uint32_t CodedLiteral() {
        Bits(1);
        return Symbol(ExplodeDecoder::kLiteral);
    }
    [[gnu::always_inline]] uint32_t Symbol(uint8_t tree) {
        const SfMatch match = LookupSfSymbol(Trees[tree], Lookups[tree], Word);
        Word >>= match.Bits;
        Count -= match.Bits;
        return match.Symbol;
    }
};

// WordReader with every tree's lookup table in hand: the table fields live in the
// reader (locals of the steps), so that stores into the window do not make them
// be loaded again. The flag bit is taken with what follows it: with the literal's
// code in one shift (the literal table counts it), with the 8 plain bits of a
// literal or with the low distance bits in one field.
struct TableReader {
    // A slot's bit count (at most 17) is also its low six bits, which is what a shift
    // of the 64-bit buffer takes: the slot shifts it as loaded, with no step between.
    static constexpr uint32_t kShiftMask = 63;
    uint64_t Word;
    unsigned Count;
    const SfTree* Trees;
    const uint16_t* Slots[ExplodeDecoder::kTrees];
    uint32_t Mask[ExplodeDecoder::kTrees];
    uint8_t TableBits[ExplodeDecoder::kTrees];
    uint16_t ContinueAt[ExplodeDecoder::kTrees];
    // The literal slot's byte offset in its table is the code's bits still behind the
    // flag bit, in place: Word & LiteralOffsets.
    uint32_t LiteralOffsets;

    TableReader(uint64_t word, unsigned count, const SfTree* trees, const SfLookup* lookups)
        : Word(word), Count(count), Trees(trees) {
        for (unsigned t = 0; t < ExplodeDecoder::kTrees; ++t) {
            Slots[t] = lookups[t].Slots.Get();
            Mask[t] = (1u << lookups[t].TableBits) - 1u;
            TableBits[t] = lookups[t].TableBits;
            ContinueAt[t] = lookups[t].ContinueAt;
        }
        static_assert(sizeof(uint16_t) == 2);
        LiteralOffsets = Mask[ExplodeDecoder::kLiteral] << 1;
    }
    [[gnu::always_inline]] uint32_t Bits(unsigned n) {
        const auto v = static_cast<uint32_t>(Word & ((uint64_t{1} << n) - 1u));
        Word >>= n;
        Count -= n;
        return v;
    }
    [[gnu::always_inline]] bool LiteralNext() const { return (Word & 1u) != 0; }
    [[gnu::always_inline]] uint32_t PlainLiteral() { return Bits(9) >> 1; }
    [[gnu::always_inline]] uint32_t MatchLow(unsigned lowBits) { return Bits(lowBits + 1) >> 1; }
    [[gnu::always_inline]] uint32_t CodedLiteral() {
        uint16_t slot;
        std::memcpy(&slot, reinterpret_cast<const uint8_t*>(Slots[ExplodeDecoder::kLiteral]) + (Word & LiteralOffsets),
                    sizeof slot);
        if ((slot & 0xFFu) == 0) [[unlikely]] {
            Bits(1);
            return Search(ExplodeDecoder::kLiteral);
        }
        Word >>= slot & kShiftMask;
        Count -= slot & 0xFFu;
        return slot >> 8;
    }
    [[gnu::always_inline]] uint32_t Symbol(uint8_t tree) {
        const uint16_t slot = Slots[tree][Word & Mask[tree]];
        if ((slot & 0xFFu) == 0) [[unlikely]] return Search(tree);
        Word >>= slot & kShiftMask;
        Count -= slot & 0xFFu;
        return slot >> 8;
    }

private:
    // A code longer than the table: the linear search goes on after it.
    uint32_t Search(uint8_t tree) {
        const SfMatch match = SearchSfBits(Trees[tree], Word, TableBits[tree], ContinueAt[tree]);
        Word >>= match.Bits;
        Count -= match.Bits;
        return match.Symbol;
    }
};

// One step's worth of the stream: a literal (Length 0, the byte in Value) or a
// match (Length bytes from Value bytes back).
struct Step {
    uint32_t Length;
    uint32_t Value;
};

// The match that follows a flag bit of 0 (taken already, or by MatchLow).
template <class Reader>
[[gnu::always_inline]] inline Step ReadMatch(Reader& r, unsigned lowBits, uint32_t minMatch) {
    const uint32_t low = r.MatchLow(lowBits);
    const uint32_t high = r.Symbol(ExplodeDecoder::kDistance);
    uint32_t length = r.Symbol(ExplodeDecoder::kLength);
    if (length == kLongLength) length += r.Bits(8);
    return Step{length + minMatch, ((high << lowBits) | low) + 1};
}

// The symbol logic of a step, the same for every reader.
template <class Reader>
[[gnu::always_inline]] inline Step ReadStep(Reader& r, unsigned lowBits, bool literalTree, uint32_t minMatch) {
    if (r.LiteralNext()) return Step{0, literalTree ? r.CodedLiteral() : r.PlainLiteral()};
    return ReadMatch(r, lowBits, minMatch);
}

// Copies length bytes from src to to inside the window, with the result of copying
// them one at a time from the first: when src lies less than 8 bytes before to, the
// bytes just written are repeated. Eight bytes are loaded before they are stored,
// which is the same whenever src lies after to or at least 8 bytes before it.
[[gnu::always_inline]] inline void CopyWithin(uint8_t* to, const uint8_t* src, uint32_t length) {
    if (src < to && to - src < 8) {
        if (to - src == 1) {
            std::memset(to, *src, length);
        } else {
            for (uint32_t k = 0; k < length; ++k) to[k] = src[k];
        }
        return;
    }
    if (length < 8) {
        // Four bytes from the start and four up to the end, all loaded before any is
        // stored, when the two ranges do not overlap.
        if (length >= 4 && (src + length <= to || to + length <= src)) {
            uint32_t head;
            uint32_t tail;
            std::memcpy(&head, src, sizeof head);
            std::memcpy(&tail, src + length - 4, sizeof tail);
            std::memcpy(to, &head, sizeof head);
            std::memcpy(to + length - 4, &tail, sizeof tail);
        } else {
            for (uint32_t k = 0; k < length; ++k) to[k] = src[k];
        }
        return;
    }
    uint32_t k = 0;
    for (; k + 8 <= length; k += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, src + k, sizeof chunk);
        std::memcpy(to + k, &chunk, sizeof chunk);
    }
    if (k == length) return;
    if (src < to || src - to >= 8) {
        // The last 8 bytes again: their source was not overwritten by the pieces before,
        // and the bytes stored twice get the same values.
        uint64_t chunk;
        std::memcpy(&chunk, src + length - 8, sizeof chunk);
        std::memcpy(to + length - 8, &chunk, sizeof chunk);
    } else {
        for (; k < length; ++k) to[k] = src[k];
    }
}

// Copies length bytes from src, at least 8 bytes before to, in whole words: the
// result of the byte-by-byte copy (every word read was written before), with up to
// 7 more bytes stored past the end.
[[gnu::always_inline]] inline void CopyWord(uint8_t* to, const uint8_t* src) {
    uint64_t chunk;
    std::memcpy(&chunk, src, sizeof chunk);
    std::memcpy(to, &chunk, sizeof chunk);
}
[[gnu::always_inline]] inline void CopyWords(uint8_t* to, const uint8_t* src, uint32_t length) {
    // Most matches are short: their words are stored without a loop.
    CopyWord(to, src);
    if (length <= 8) return;
    CopyWord(to + 8, src + 8);
    for (uint32_t k = 16; k < length; k += 8) CopyWord(to + k, src + k);
}

// A match whose source lies distance bytes behind to in the window, with at least
// the length and 32 bytes of room after to: the effect of the byte-by-byte copy.
// Matches of up to 32 bytes (most of them) store four words without a test of the
// length. With the 8 KB window the bytes stored past the copy may still be read as
// history (a match up to 8192 bytes back), so they are put back after the words
// are stored.
template <bool kLargeWindow>
[[gnu::always_inline]] inline void CopyBehind(uint8_t* to, const uint8_t* src, uint32_t distance, uint32_t length) {
    if (distance >= 8) {
        if (length <= 16 && kLargeWindow) {
            uint8_t kept[16];
            std::memcpy(kept, to + length, sizeof kept);
            CopyWord(to, src);
            CopyWord(to + 8, src + 8);
            std::memcpy(to + length, kept, sizeof kept);
        } else if (length <= 32 && !kLargeWindow) {
            CopyWord(to, src);
            CopyWord(to + 8, src + 8);
            CopyWord(to + 16, src + 16);
            CopyWord(to + 24, src + 24);
        } else if constexpr (kLargeWindow) {
            uint64_t kept;
            std::memcpy(&kept, to + length, sizeof kept);
            CopyWords(to, src, length);
            std::memcpy(to + length, &kept, sizeof kept);
        } else {
            CopyWords(to, src, length);
        }
    } else if (distance == 1) {
        std::memset(to, *src, length);
    } else {
        for (uint32_t k = 0; k < length; ++k) to[k] = src[k];
    }
}

}  // namespace

ExplodeDecoder::ExplodeDecoder(const MemberParams& params, Heap& heap, DecodePath path)
    : path_(path),
      lowBits_((params.Flags & kFlagLargeWindow) != 0 ? 7 : 6),
      literalTree_((params.Flags & kFlagLiteralTree) != 0),
      minMatch_(literalTree_ ? 3 : 2),
      size_(static_cast<int64_t>(params.UncompressedSize)),
      trees_{SfTree(heap), SfTree(heap), SfTree(heap)},
      lookups_{SfLookup(heap), SfLookup(heap), SfLookup(heap)} {}

CodecStatus ExplodeDecoder::Run(BitInput& in, OutputWindow& out) {
    if (phase_ == Phase::Done) return final_;
    if (!out.Open() && !out.Drain()) return Shut(out);
    return path_ == DecodePath::Plain ? Decode<PlainPath>(in, out) : Decode<QuickPath>(in, out);
}

template <class Path>
CodecStatus ExplodeDecoder::Decode(BitInput& in, OutputWindow& out) {
    if (phase_ == Phase::Setup) {
        if (!ObtainTrees()) return Finish(CodecStatus::NoMemory);
        phase_ = Phase::Trees;
        reading_ = literalTree_ ? kLiteral : kLength;
        reader_.Start(trees_[reading_], kSymbols[reading_]);
    }
    if (phase_ == Phase::Trees) {
        const CodecStatus status = ReadTrees<Path>(in);
        if (phase_ != Phase::Steps) return status;
    }
    return Steps<Path>(in, out);
}

bool ExplodeDecoder::ObtainTrees() {
    // The order of the requests: length, distance, then literal tree.
    return ObtainSfTree(trees_[kLength], kLengthSymbols) && ObtainSfTree(trees_[kDistance], kDistanceSymbols) &&
           (!literalTree_ || ObtainSfTree(trees_[kLiteral], kLiteralSymbols));
}

template <class Path>
CodecStatus ExplodeDecoder::ReadTrees(BitInput& in) {
    for (;;) {
        bool complete;
        if (Path::kWide && in.Count == 0 && in.In.Next != in.In.End) {
            // The trees start on a byte and are whole bytes: with no bits held and bytes
            // in the span, each ReadBits(8) would be the span's next byte, and no pause.
            in.In.Next += reader_.TakeBytes(trees_[reading_], in.In.Next, in.In.Held(), complete);
        } else {
            if (!in.Ready(8)) return CodecStatus::NeedInput;
            // With no bits held, ReadBits(8) is the next byte as FetchByte gives it (0
            // past the end).
            uint8_t byte;
            if constexpr (Path::kWide) {
                byte = in.Count == 0 ? in.FetchByte(0) : static_cast<uint8_t>(in.ReadBits(8));
            } else {
                byte = static_cast<uint8_t>(in.ReadBits(8));
            }
            complete = reader_.Take(trees_[reading_], byte);
        }
        if (!complete) continue;
        // A rejected tree ends the member with nothing written; the CRC judges it.
        if (!FinishSfTree(trees_[reading_], reader_, Path::kSort)) return Finish(CodecStatus::StreamEnd);
        if (reading_ == kDistance) break;
        ++reading_;
        reader_.Start(trees_[reading_], kSymbols[reading_]);
    }
    if constexpr (Path::kWide) {
        // A table that cannot be had leaves that tree to the linear search.
        for (uint8_t t = literalTree_ ? kLiteral : kLength; t < kTrees; ++t) {
            BuildSfLookup(trees_[t], lookups_[t], t == kLiteral ? 1 : 0);  // the literal's slots count its flag
        }
        wide_ = ChooseWide();
    }
    phase_ = Phase::Steps;
    return CodecStatus::StreamEnd;
}

template <class Path>
CodecStatus ExplodeDecoder::Steps(BitInput& in, OutputWindow& out) {
    for (;;) {
        if (copyLeft_ != 0 && !(Path::kWide ? CopyPieces(out) : CopyRest(out))) return Shut(out);
        if (in.Exhausted || out.BytesOut >= size_) return Finish(CodecStatus::StreamEnd);
        if constexpr (Path::kWide) {
            if (in.In.Held() >= 8) {
                if (!(this->*wide_)(in, out)) return Shut(out);
                continue;
            }
        }
        if (!in.Ready(kStepBits)) return CodecStatus::NeedInput;
        Step step;
        if constexpr (Path::kWide) {
            NearEndReader reader{in, trees_, lookups_};
            step = ReadStep(reader, lowBits_, literalTree_, minMatch_);
            in.Settle();
        } else {
            FieldReader reader{in, trees_};
            step = ReadStep(reader, lowBits_, literalTree_, minMatch_);
        }
        if (step.Length == 0) {
            out.Put(static_cast<uint8_t>(step.Value));
            if (out.Index == 0 && !out.Open()) return Shut(out);
            continue;
        }
        // Positions before the member's first byte read as 0.
        const int64_t source = out.BytesOut - static_cast<int64_t>(step.Value);
        copyFrom_ = source < 0 ? static_cast<int32_t>(source) : static_cast<int32_t>(source % kWindowSize);
        copyLeft_ = step.Length;
    }
}

bool ExplodeDecoder::CopyRest(OutputWindow& out) {
    // Byte by byte, so that an overlap repeats what was just written.
    while (copyLeft_ != 0) {
        uint8_t b = 0;
        if (copyFrom_ < 0) {
            ++copyFrom_;  // reaching 0: the member's first byte, at index 0
        } else {
            b = out.Data[copyFrom_];
            if (++copyFrom_ == static_cast<int32_t>(kWindowSize)) copyFrom_ = 0;
        }
        --copyLeft_;
        out.Put(b);
        if (out.Index == 0 && !out.Open()) return false;
    }
    return true;
}

ExplodeDecoder::WideFunction ExplodeDecoder::ChooseWide() const {
    bool tables = true;
    for (uint8_t t = literalTree_ ? kLiteral : kLength; t < kTrees; ++t) tables = tables && lookups_[t].TableBits != 0;
    const bool large = lowBits_ == 7;
    if (literalTree_) {
        if (large) return tables ? &ExplodeDecoder::WideSteps<true, true, true> : &ExplodeDecoder::WideSteps<true, true, false>;
        return tables ? &ExplodeDecoder::WideSteps<true, false, true> : &ExplodeDecoder::WideSteps<true, false, false>;
    }
    if (large) return tables ? &ExplodeDecoder::WideSteps<false, true, true> : &ExplodeDecoder::WideSteps<false, true, false>;
    return tables ? &ExplodeDecoder::WideSteps<false, false, true> : &ExplodeDecoder::WideSteps<false, false, false>;
}

bool ExplodeDecoder::CopyPieces(OutputWindow& out) {
    // Pieces that end where a flush falls, the window wraps or the zeros end: the
    // zeros at once, the bytes forward one at a time (an overlap repeats them).
    while (copyLeft_ != 0) {
        uint8_t* const to = out.Data + out.Index;
        uint32_t n = kWindowSize - out.Index;
        if (n > copyLeft_) n = copyLeft_;
        if (copyFrom_ < 0) {
            if (n > static_cast<uint32_t>(-copyFrom_)) n = static_cast<uint32_t>(-copyFrom_);
            std::memset(to, 0, n);
            copyFrom_ += static_cast<int32_t>(n);
        } else {
            if (n > kWindowSize - static_cast<uint32_t>(copyFrom_)) n = kWindowSize - static_cast<uint32_t>(copyFrom_);
            const uint8_t* const src = out.Data + copyFrom_;
            for (uint32_t k = 0; k < n; ++k) to[k] = src[k];
            copyFrom_ += static_cast<int32_t>(n);
            if (copyFrom_ == static_cast<int32_t>(kWindowSize)) copyFrom_ = 0;
        }
        copyLeft_ -= n;
        out.Index += n;
        out.BytesOut += n;
        if (out.Index == kWindowSize) {
            out.Flush();
            if (!out.Open()) return false;
        }
    }
    return true;
}

template <bool kThreeTrees, bool kLargeWindow, bool kTables>
bool ExplodeDecoder::WideSteps(BitInput& in, OutputWindow& out) {
    using Reader = std::conditional_t<kTables, TableReader, WordReader>;
    constexpr unsigned kLowBits = kLargeWindow ? 7 : 6;
    constexpr uint32_t kMinMatch = kThreeTrees ? 3 : 2;
    constexpr unsigned kMaxStepBits = 1 + kLowBits + 2 * kSfLongestCode + 8;
    // The state the steps use lives in locals, so that stores into the window (bytes,
    // which may alias anything) do not force it back to memory.
    Reader reader(in.Bits, in.Count, trees_, lookups_);
    const uint8_t* next = in.In.Next;
    const uint8_t* const lastLoad = in.In.End - 8;  // the span holds at least 8 bytes
    uint8_t* const window = out.Data;
    uint32_t index = out.Index;
    int64_t base = out.BytesOut - index;  // the count of bytes before Data[0]
    // Steps start while index is below limit: the uncompressed size or the flush.
    auto limitAt = [size = size_](int64_t before) -> uint32_t {
        const int64_t left = size - before;
        return left <= 0 ? 0u : left >= kWindowSize ? kWindowSize : static_cast<uint32_t>(left);
    };
    uint32_t limit = limitAt(base);
    bool open = true;

    // Tops the buffer up to at least 56 bits with one 8-byte load; the bits above
    // Count are always the stream's next bits, so bytes loaded twice do no harm.
    auto topUp = [&] {
        reader.Word |= Load64(next) << reader.Count;
        next += (63 - reader.Count) >> 3;
        reader.Count |= 56;
    };
    // A literal takes at most its flag and a code, or 8 plain bits.
    constexpr unsigned kLiteralBits = kThreeTrees ? 1 + kSfLongestCode : 1 + 8;
    constexpr unsigned kLiteralsPerTopUp = 56 / kLiteralBits;
    // Rounds start while two top-ups stay within the span.
    const uint8_t* const lastRound = in.In.End - 16;

    for (;;) {
        // Steps that can neither flush nor pass the size, with no test of either: the
        // longest match and a word more fit below the flush point.
        const uint32_t safe = limit < kSafeEnd ? limit : kSafeEnd;
        while (index < safe && next <= lastRound) {
            topUp();
            bool match = false;
            if constexpr (kThreeTrees) {
                // Coded literals while the bits of one more are held.
                match = true;
                while (reader.LiteralNext()) {
                    window[index++] = static_cast<uint8_t>(reader.CodedLiteral());
                    if (reader.Count < kLiteralBits || index >= safe) {
                        match = false;
                        break;
                    }
                }
            } else {
                // Plain literals are 9 bits each: as many as one top-up always holds, with
                // no test of the bits left.
                for (unsigned k = 0; k < kLiteralsPerTopUp; ++k) {
                    if (!reader.LiteralNext()) {
                        match = true;
                        break;
                    }
                    window[index++] = static_cast<uint8_t>(reader.PlainLiteral());
                    if (index >= safe) break;
                }
            }
            if (!match) continue;
            if (reader.Count < kMaxStepBits) topUp();
            const Step step = ReadMatch(reader, kLowBits, kMinMatch);
            const uint32_t distance = step.Value;
            const uint32_t length = step.Length;
            uint8_t* const to = window + index;
            if (index >= distance) {
                CopyBehind<kLargeWindow>(to, to - distance, distance, length);
                index += length;
                continue;
            }
            // The source lies in the part of the window not yet written over this
            // time round: the bytes of one window back, unless none were written yet.
            const uint32_t from = index + kWindowSize - distance;
            if constexpr (!kLargeWindow) {
                // 4097 bytes or more ahead: words stored up to 7 bytes past the copy
                // never reach it.
                if (base != 0 && from + length + 8 <= kWindowSize) {
                    CopyWords(to, window + from, length);
                    index += length;
                    continue;
                }
            } else {
                if (base != 0 && from + length <= kWindowSize) {
                    CopyWithin(to, window + from, length);
                    index += length;
                    continue;
                }
            }
            // Zeros before the member's first byte, or a source across the window's end.
            out.Index = index;
            out.BytesOut = base + index;
            const int64_t source = base + index - static_cast<int64_t>(distance);
            copyFrom_ = source < 0 ? static_cast<int32_t>(source) : static_cast<int32_t>(from);
            copyLeft_ = length;
            CopyPieces(out);  // no flush falls inside
            index = out.Index;
        }
        if (index >= limit || next > lastLoad) break;

        // One step near the flush point or the size, with every test.
        topUp();
        const Step step = ReadStep(reader, kLowBits, kThreeTrees, kMinMatch);
        if (step.Length == 0) {
            window[index] = static_cast<uint8_t>(step.Value);
            if (++index == kWindowSize) {
                out.Index = index;
                out.BytesOut = base + index;
                out.Flush();
                index = 0;
                base += kWindowSize;
                limit = limitAt(base);
                if (!out.Open()) {
                    open = false;
                    break;
                }
            }
            continue;
        }
        const uint32_t distance = step.Value;
        const uint32_t length = step.Length;
        // Index is BytesOut mod 8193 and the distance at most 8192.
        const uint32_t from = index >= distance ? index - distance : index + kWindowSize - distance;
        if ((base != 0 || index >= distance) && from + length <= kWindowSize && index + length < kWindowSize) {
            // No zeros, no wrap and no flush inside: the effect of the byte-by-byte copy.
            CopyWithin(window + index, window + from, length);
            index += length;
            continue;
        }
        out.Index = index;
        out.BytesOut = base + index;
        const int64_t source = base + index - static_cast<int64_t>(distance);
        copyFrom_ = source < 0 ? static_cast<int32_t>(source) : static_cast<int32_t>(from);
        copyLeft_ = length;
        if (!CopyPieces(out)) {
            open = false;
            break;
        }
        index = out.Index;
        base = out.BytesOut - index;
        limit = limitAt(base);
    }
    if (open) {
        out.Index = index;
        out.BytesOut = base + index;
    }
    // Hands the bits back: the whole bytes fetched ahead return to the span.
    in.Bits = reader.Word;
    in.Count = reader.Count;
    in.In.Next = next;
    in.Settle();
    return open;
}

CodecStatus ExplodeDecoder::Shut(OutputWindow& out) {
    return out.Stopped() ? Finish(CodecStatus::SinkStopped) : CodecStatus::NeedOutput;
}

CodecStatus ExplodeDecoder::Finish(CodecStatus status) {
    for (uint8_t t = 0; t < kTrees; ++t) {
        trees_[t].Entries.Reset();
        trees_[t].Count = 0;
        lookups_[t].Slots.Reset();
        lookups_[t].TableBits = 0;
    }
    phase_ = Phase::Done;
    final_ = status;
    return status;
}

}  // namespace drelvan::codec
