// Members of every method made by the test-side encoders, and the three ways of
// decoding one through the public C calls, each capturing what a caller sees: the
// result, the bytes, and whether anything was written outside the room given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drelvan::testing {

// One member: its method, flags, member data and the bytes it decodes to.
struct CapiMember {
    std::string Name;
    int Method = 0;
    unsigned Flags = 0;
    std::vector<uint8_t> Data;
    std::vector<uint8_t> Plain;
};

void PrintTo(const CapiMember& member, std::ostream* os);

// Plain texts of the kinds that matter: empty, one byte, text, long runs past every
// window, noise.
std::vector<std::vector<uint8_t>> CapiPlainTexts();

// Every method and variant (stored; shrunk; reduced with factors 1 to 4; imploded
// in its four variants; deflated as stored blocks, as a fixed block and, with zlib,
// at several levels and strategies) for the plain text.
std::vector<CapiMember> EncodeEveryMethod(const std::vector<uint8_t>& plain, const std::string& name);

// EncodeEveryMethod for every plain text of CapiPlainTexts.
std::vector<CapiMember> EveryMethodMember();

inline constexpr std::size_t kGuardBytes = 32;
inline constexpr uint8_t kGuard = 0xA5;

struct CapiRun {
    int Result = 0;
    std::vector<uint8_t> Output;
    bool WroteOutside = false;  // a byte past the room (or before it) changed
    bool Stuck = false;         // the stream made no progress for many calls
    std::size_t Calls = 0;
};

// drelvan_decompress of input into a buffer of size bytes with guard bytes after it.
CapiRun RunOneCall(const CapiMember& member, const std::vector<uint8_t>& input, std::size_t size);

// The push stream: input in pieces (used in turn, repeated; 0 allowed), output
// room per call (used in turn, repeated), each piece and room a fresh buffer with
// guard bytes after it. A caller that offers again what the stream left untaken.
CapiRun RunStream(const CapiMember& member, const std::vector<uint8_t>& input, uint64_t size,
                  const std::vector<std::size_t>& pieces, const std::vector<std::size_t>& rooms);

// drelvan_decompress_stream with reads of the piece sizes given (used in turn,
// repeated; 0 means the whole room asked for).
struct CallbackRun : CapiRun {
    std::size_t Reads = 0;
    std::size_t LargestWrite = 0;
    bool EmptyWrite = false;
    bool ReadAfterEnd = false;  // read was called again after answering 0
};
CallbackRun RunCallbacks(const CapiMember& member, const std::vector<uint8_t>& input, uint64_t size,
                         const std::vector<std::size_t>& pieces);

}  // namespace drelvan::testing
