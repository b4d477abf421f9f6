/*
 * Builds test members by encoding generated plain texts with each method, then decodes them
 * through the one-call, push-stream and callback interfaces. The texts flow through
 * EncodeEveryMethod into members that keep their plain bytes, so a test can compare without
 * encoding again. The three runners take the method and flags from the member but the input
 * separately, which lets a test decode damaged bytes under the same settings. Buffers handed
 * directly to the library end in guard bytes that are checked after the call, while the callback
 * runner judges by the total amount written.
 */
#include "capi_runs.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>

#include "drelvan/drelvan.h"
#include "fixtures/implode_encoder.h"
#include "fixtures/reduce_encoder.h"
#include "fixtures/shrink_encoder.h"
#include "fixtures/zlib_deflate.h"

namespace drelvan::testing {

void PrintTo(const CapiMember& member, std::ostream* os) { *os << member.Name; }

// The order is relied on elsewhere: EveryMethodMember pairs each text with a name by index, and
// callbacks_test.cpp takes index 3. All random texts draw from one generator with a fixed seed, so
// an added draw changes everything generated after it.
std::vector<std::vector<uint8_t>> CapiPlainTexts() {
    std::vector<std::vector<uint8_t>> texts;
    texts.emplace_back();
    texts.push_back({'A'});
    std::mt19937 rng(20);
    const char* words[] = {"member ", "archive ", "the ", "of ", "shrunk ", "DOS ", "\r\n", "data ", "1989 "};
    std::vector<uint8_t> text;
    while (text.size() < 5000) {
        const char* w = words[rng() % 9];
        text.insert(text.end(), w, w + std::strlen(w));
    }
    texts.push_back(text);
    // Long runs and repeats: matches at every distance up to the windows, and a
    // member longer than the 32 KB deflate window and the 8 KB output window.
    std::vector<uint8_t> runs;
    while (runs.size() < 40000) {
        const auto kind = rng() % 4;
        if (kind == 0) runs.insert(runs.end(), 1 + rng() % 400, static_cast<uint8_t>(rng()));
        // The size check also keeps the modulo below from dividing by zero while runs is empty.
        if (kind == 1 && runs.size() > 10) {
            const std::size_t back = 1 + rng() % std::min<std::size_t>(runs.size(), 9000);
            const std::size_t length = 3 + rng() % 300;
            // Copied byte by byte because length may exceed back: with back 1 and length 5, the
            // last byte is repeated five times, each step reading what the previous one appended.
            for (std::size_t i = 0; i < length; ++i) runs.push_back(runs[runs.size() - back]);
        }
        // 144 is the first value that DeflateFixedLiterals writes with nine bits instead of eight.
        if (kind == 2) runs.push_back(144);
        if (kind == 3) runs.push_back(static_cast<uint8_t>(rng()));
    }
    texts.push_back(runs);
    std::vector<uint8_t> noise(12000);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    texts.push_back(noise);
    return texts;
}

namespace {

// A deflated member of stored blocks of at most 1000 bytes (always at least one block).
std::vector<uint8_t> DeflateStoredBlocks(const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> out;
    std::size_t at = 0;
    // The body runs once even for empty input, giving a single last block of length 0: 01 00 00 FF
    // FF.
    do {
        const std::size_t n = std::min<std::size_t>(1000, plain.size() - at);
        const bool last = at + n == plain.size();
        // Bit 0 marks the last block and the two type bits are 0 for stored. The other five bits
        // pad to the byte boundary where the length must start, so each block begins on a whole
        // byte.
        out.push_back(last ? 1 : 0);
        // The length goes low byte first, followed by its complement in the same order. For n =
        // 1000 (0x03E8) the four bytes are E8 03 17 FC.
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(~n));
        out.push_back(static_cast<uint8_t>(~n >> 8));
        out.insert(out.end(), plain.begin() + static_cast<std::ptrdiff_t>(at),
                   plain.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at != plain.size());
    return out;
}

// A deflated member of one fixed block of literals.
std::vector<uint8_t> DeflateFixedLiterals(const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    unsigned count = 0;
    // Fills bytes from the low bit up. Fewer than 8 bits remain between calls, so a small value
    // never overflows the 32-bit accumulator.
    auto put = [&](uint32_t value, unsigned n) {
        bits |= value << count;
        count += n;
        while (count >= 8) {
            out.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    };
    // Huffman codes go most significant bit first.
    auto putCode = [&](uint32_t code, unsigned n) {
        for (unsigned i = n; i-- > 0;) put((code >> i) & 1u, 1);
    };
    put(1, 1);  // last block
    put(1, 2);  // fixed codes
    for (uint8_t b : plain) {
        // Values 0 to 143 take 8-bit codes from 0x30, the rest 9-bit codes from 0x190. 'A' (65)
        // becomes 0x71, 144 becomes 0x190 and 255 becomes 0x1FF.
        if (b < 144) putCode(0x30u + b, 8);
        else putCode(0x190u + (b - 144u), 9);
    }
    putCode(0, 7);  // end of block
    // Flushes a partly filled byte, with zeros in its unused high bits. Empty input gives 3 header
    // bits and 7 end bits, so 10 bits come out as 03 00.
    if (count != 0) out.push_back(static_cast<uint8_t>(bits));
    return out;
}

}  // namespace

std::vector<CapiMember> EncodeEveryMethod(const std::vector<uint8_t>& plain, const std::string& name) {
    std::vector<CapiMember> members;
    auto add = [&](const std::string& what, int method, unsigned flags, std::vector<uint8_t> data) {
        members.push_back(CapiMember{name + " " + what, method, flags, std::move(data), plain});
    };
    add("stored", 0, 0, plain);
    add("shrunk", 1, 0, ShrinkEncode(plain));
    for (int factor = 1; factor <= 4; ++factor) {
        // Factors 1 to 4 map to methods 2 to 5.
        add("reduced factor " + std::to_string(factor), 1 + factor, 0, ReduceEncode(plain, factor));
    }
    // Bit 0 of variant selects the 8K window and bit 1 the third tree, so variant 3 is 8K with
    // three trees. The flags and the encoder must receive the same pair, or the decoder would read
    // the data with the wrong settings.
    for (int variant = 0; variant < 4; ++variant) {
        const bool large = (variant & 1) != 0;
        const bool literals = (variant & 2) != 0;
        add(std::string("imploded ") + (large ? "8K" : "4K") + (literals ? " three trees" : " two trees"), 6,
            ImplodeFlags(large, literals), ImplodeEncode(plain, large, literals));
    }
    add("deflated stored blocks", 8, 0, DeflateStoredBlocks(plain));
    add("deflated fixed literals", 8, 0, DeflateFixedLiterals(plain));
    // The number of members depends on the build: 12 without zlib and 17 with it, so callers
    // should not assume a fixed count.
    if (HaveZlib()) {
        add("deflated level 1", 8, 0, ZlibDeflate(plain, 1));
        add("deflated level 6", 8, 0, ZlibDeflate(plain, 6));
        add("deflated level 9", 8, 0, ZlibDeflate(plain, 9));
        add("deflated fixed codes", 8, 0, ZlibDeflate(plain, 6, 4));
        add("deflated Huffman only", 8, 0, ZlibDeflate(plain, 6, 2));
    }
    return members;
}

std::vector<CapiMember> EveryMethodMember() {
    // Indexed by text position, so a text added to CapiPlainTexts needs a name here too, or the
    // loop below reads past the array.
    static const char* const kNames[] = {"empty", "one byte", "text", "runs", "noise"};
    std::vector<CapiMember> all;
    const auto texts = CapiPlainTexts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto members = EncodeEveryMethod(texts[i], kNames[i]);
        all.insert(all.end(), members.begin(), members.end());
    }
    return all;
}

namespace {

bool GuardsIntact(const std::vector<uint8_t>& buffer, std::size_t from) {
    return std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(from), buffer.end(),
                       [](uint8_t b) { return b == kGuard; });
}

}  // namespace

CapiRun RunOneCall(const CapiMember& member, const std::vector<uint8_t>& input, std::size_t size) {
    CapiRun run;
    std::vector<uint8_t> in(input);  // exactly the member's bytes: ASan sees reads past them
    std::vector<uint8_t> out(size + kGuardBytes, kGuard);
    // Starts above any real size, so a call that leaves it unset is reported through WroteOutside.
    std::size_t written = SIZE_MAX;
    run.Result = drelvan_decompress(member.Method, member.Flags, in.empty() ? nullptr : in.data(), in.size(),
                                    out.data(), size, &written);
    run.Calls = 1;
    run.WroteOutside = !GuardsIntact(out, size) || written > size;
    // Copied only when the count fits, since a larger one would run the range past the buffer.
    if (written <= size) run.Output.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written));
    return run;
}

// Both pieces and rooms must be non-empty, because they are indexed modulo their size.
CapiRun RunStream(const CapiMember& member, const std::vector<uint8_t>& input, uint64_t size,
                  const std::vector<std::size_t>& pieces, const std::vector<std::size_t>& rooms) {
    CapiRun run;
    drelvan_stream* stream = nullptr;
    run.Result = drelvan_stream_new(&stream, member.Method, member.Flags, size);
    if (run.Result != DRELVAN_OK) return run;
    std::size_t taken = 0;
    std::size_t idle = 0;
    for (std::size_t call = 0;; ++call) {
        // A piece is cut to what remains, so SIZE_MAX offers all of it. Since taken advances by
        // the bytes consumed and not by those offered, untaken input is offered again in the next
        // call.
        const std::size_t n = std::min(pieces[call % pieces.size()], input.size() - taken);
        // Worked out anew for each call; a zero-byte piece after the last input byte still
        // announces the end.
        const bool ended = taken + n == input.size();
        // A fresh buffer for every piece: a stream that kept a pointer into an
        // earlier piece reads freed memory.
        std::vector<unsigned char> piece(input.begin() + static_cast<std::ptrdiff_t>(taken),
                                         input.begin() + static_cast<std::ptrdiff_t>(taken + n));
        const std::size_t room = rooms[call % rooms.size()];
        std::vector<unsigned char> roomBuffer(room + kGuardBytes, kGuard);
        const unsigned char* in = n == 0 ? nullptr : piece.data();
        const unsigned char* inStart = in;
        std::size_t inLeft = n;
        unsigned char* out = roomBuffer.data();
        std::size_t outLeft = room;
        run.Result = drelvan_stream_decode(stream, &in, &inLeft, &out, &outLeft, ended ? 1 : 0);
        ++run.Calls;
        const std::size_t used = n - inLeft;
        const std::size_t wrote = room - outLeft;
        // Pointers and counters must tell the same story. The counter checks come first because
        // used and wrote wrap around when a counter has grown, and the short circuit then keeps
        // them out of the pointer arithmetic.
        if (inLeft > n || outLeft > room || in != inStart + used || out != roomBuffer.data() + wrote ||
            !GuardsIntact(roomBuffer, room)) {
            run.WroteOutside = true;
            break;
        }
        run.Output.insert(run.Output.end(), roomBuffer.begin(), roomBuffer.begin() + static_cast<std::ptrdiff_t>(wrote));
        taken += used;
        if (run.Result != DRELVAN_MORE) break;
        // Counts consecutive calls that neither took nor gave a byte although the end was
        // announced; any other call resets it. A zero-byte piece or a tiny room may legitimately
        // stall a few calls, so it takes 10001 in a row to be called stuck.
        idle = used == 0 && wrote == 0 && ended ? idle + 1 : 0;
        if (idle > 10000) {
            run.Stuck = true;
            break;
        }
    }
    // A finished stream answers the same again and changes nothing.
    unsigned char byte = kGuard;
    // Offers the whole input and one byte of room once more. A different result, consumed input or
    // a changed byte is reported through Stuck as well.
    const unsigned char* in = input.empty() ? nullptr : input.data();
    std::size_t inLeft = input.size();
    unsigned char* out = &byte;
    std::size_t outLeft = 1;
    if (drelvan_stream_decode(stream, &in, &inLeft, &out, &outLeft, 1) != run.Result || inLeft != input.size() ||
        outLeft != 1 || byte != kGuard) {
        run.Stuck = true;
    }
    drelvan_stream_free(stream);
    return run;
}

namespace {

// Borrows the input and the piece list; both have to stay alive for the whole decode.
struct Reader {
    const std::vector<uint8_t>* Input;
    const std::vector<std::size_t>* Pieces;
    std::size_t At = 0;
    std::size_t Reads = 0;
    bool Ended = false;
    bool ReadAfterEnd = false;
};

ptrdiff_t ReadPiece(void* context, void* buffer, size_t size) {
    auto& r = *static_cast<Reader*>(context);
    if (r.Ended) r.ReadAfterEnd = true;
    const std::size_t want = (*r.Pieces)[r.Reads++ % r.Pieces->size()];
    // With pieces {1000, 0} and 4096 bytes asked for, the reads answer 1000, then 4096, then 1000
    // again, until the input runs short.
    std::size_t n = std::min(want == 0 ? size : want, size);
    n = std::min(n, r.Input->size() - r.At);
    // Set after the check at the top, so the first answer of 0 is allowed and only a later read is
    // recorded.
    if (n == 0) r.Ended = true;
    if (n != 0) std::memcpy(buffer, r.Input->data() + r.At, n);
    r.At += n;
    return static_cast<ptrdiff_t>(n);
}

struct Writer {
    std::vector<uint8_t> Output;
    std::size_t Largest = 0;
    bool Empty = false;
};

int WritePiece(void* context, const void* data, size_t size) {
    auto& w = *static_cast<Writer*>(context);
    if (size == 0) w.Empty = true;
    w.Largest = std::max(w.Largest, size);
    const auto* bytes = static_cast<const uint8_t*>(data);
    w.Output.insert(w.Output.end(), bytes, bytes + size);
    return 0;
}

}  // namespace

CallbackRun RunCallbacks(const CapiMember& member, const std::vector<uint8_t>& input, uint64_t size,
                         const std::vector<std::size_t>& pieces) {
    CallbackRun run;
    Reader reader{&input, &pieces};
    Writer writer;
    run.Result = drelvan_decompress_stream(member.Method, member.Flags, size, &ReadPiece, &reader, &WritePiece, &writer);
    run.Calls = 1;
    run.Output = std::move(writer.Output);
    run.Reads = reader.Reads;
    run.LargestWrite = writer.Largest;
    run.EmptyWrite = writer.Empty;
    run.ReadAfterEnd = reader.ReadAfterEnd;
    // The library owns the buffers here, so there are no guard bytes to check; writing outside
    // means delivering more bytes in total than size.
    run.WroteOutside = run.Output.size() > size;
    return run;
}

}  // namespace drelvan::testing
