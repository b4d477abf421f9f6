// Differential fuzz target for the extraction's decoding ahead: the input is two bytes
// of choices and then the bytes of an archive, tested twice (every output name the null
// device), once with the members decoded in place and once decoded ahead. Every hook
// call, with its arguments and in its order, and the job's status must be the same.
// The first byte picks the progress report that is refused (0: none; the reports after
// it are accepted again, so that a member goes on decoding after the refusal), the
// second which members the name check skips.
//
// Findings: any difference, any sanitizer report, a heap block or descriptor left behind.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/archive_reader.h"
#include "engine/engine_state.h"
#include "engine/extraction.h"
#include "fuzz/memory_file.h"
#include "select/file_specs.h"
#include "support/heap.h"

namespace drelvan {
namespace {

// Output of one run beyond this makes OnProgress refuse, so that many members sharing
// one highly compressed member cannot pass for a hang.
constexpr uint64_t kOutputBound = 4u << 20;

struct Event {
    char Kind;
    uint32_t A;
    uint32_t B;
    bool operator==(const Event&) const = default;
};

std::vector<Event> Run(const std::string& path, bool ahead, uint8_t refusedReport, uint8_t skipped, uint16_t& status) {
    std::vector<Event> log;
    Engine e;
    EngineInit(e);
    e.DecodesAhead = ahead;
    OpenArchive(e, PathString(path));
    status = e.StatusCode;
    if (e.StatusCode != 0) return log;
    SetFlags(e, ofRestorePaths);
    uint64_t produced = 0;
    uint32_t reports = 0;
    uint32_t members = 0;
    int64_t memberBytes = 0;
    SetOnNameCheck(e, [&](const CentralHeader& header, PathString& name) {
        const bool skip = (skipped >> (members++ % 8)) & 1;
        log.push_back({'N', header.Crc32, skip});
        name = PathString("NUL");
        memberBytes = 0;
        return !skip;
    });
    SetOnEntryStart(e, [&](uint8_t method, const PathString&) { log.push_back({'S', method, 0}); });
    SetOnProgress(e, [&](uint32_t done, uint32_t total) {
        log.push_back({'P', done, total});
        produced += static_cast<uint32_t>(done - static_cast<uint32_t>(memberBytes));
        memberBytes = done;
        return ++reports != refusedReport && produced <= kOutputBound;
    });
    SetOnEntryDone(e, [&](const CentralHeader&, const PathString&, uint16_t entryStatus) {
        log.push_back({'D', entryStatus, 0});
        const uint16_t rest = entryStatus % 10000;
        return rest == 0 || (rest >= ecUnknownMethod && rest <= ecCannotCreate);
    });
    SpecList specs;
    InitSpecList(specs);
    ExtractAll(e, specs);
    status = e.StatusCode;
    CloseArchive(e);
    return log;
}

}  // namespace
}  // namespace drelvan

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    using namespace drelvan;
    if (size < 2) return 0;
    static testing::MemoryFile file;
    const int freeDescriptor = testing::LowestFreeDescriptor();
    const std::size_t blocksBefore = HeapBlocksInUse();
    file.Fill(bytes + 2, size - 2);

    uint16_t inPlaceStatus = 0;
    uint16_t aheadStatus = 0;
    const std::vector<Event> inPlace = Run(file.Path(), false, bytes[0], bytes[1], inPlaceStatus);
    const std::vector<Event> ahead = Run(file.Path(), true, bytes[0], bytes[1], aheadStatus);
    if (inPlaceStatus != aheadStatus) {
        std::fprintf(stderr, "decode ahead fuzzer: job status %u in place, %u ahead\n", inPlaceStatus, aheadStatus);
        std::abort();
    }
    if (inPlace != ahead) {
        std::size_t i = 0;
        while (i < inPlace.size() && i < ahead.size() && inPlace[i] == ahead[i]) ++i;
        std::fprintf(stderr, "decode ahead fuzzer: hook call %zu differs (%zu calls in place, %zu ahead)\n", i,
                     inPlace.size(), ahead.size());
        std::abort();
    }
    if (HeapBlocksInUse() != blocksBefore) {
        std::fprintf(stderr, "decode ahead fuzzer: heap blocks left behind\n");
        std::abort();
    }
    if (testing::LowestFreeDescriptor() != freeDescriptor) {
        std::fprintf(stderr, "decode ahead fuzzer: a descriptor was left open\n");
        std::abort();
    }
    return 0;
}
