// Fuzz target for the whole engine: the input is the bytes of an archive. It is opened,
// listed as the front end's view does (file and archive comments read), then tested as
// /T does: every output name becomes the null device and the hooks answer as the front
// end would, with no console and no keyboard.
//
// Findings: any sanitizer report, a heap block or descriptor left behind, an output
// name that could leave the target directory, a hang (-timeout), a blow-up (-rss_limit_mb).
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/archive_reader.h"
#include "engine/engine_state.h"
#include "engine/extraction.h"
#include "fuzz/memory_file.h"
#include "select/file_specs.h"
#include "support/heap.h"

namespace drelvan {
namespace {

// Output of one input beyond this makes OnProgress refuse, so that many members sharing
// one highly compressed member cannot pass for a hang.
constexpr uint64_t kOutputBound = 4u << 20;
constexpr std::string_view kBase = "OUT\\";  // a target directory given with /P

[[noreturn]] void Fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "archive fuzzer: %s %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Reads every byte, so that the sanitizers see a block that is shorter than claimed.
uint8_t Touch(const uint8_t* bytes, std::size_t n) {
    uint8_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return sum;
}

// A restored output name stays below the base: it starts with it, does not continue
// with a separator or a drive, and no directory component after it is `..`. With a
// non-empty base the last component can still read `..` when the cut to 79 characters
// ends there; no file of that name can be created, so it cannot write outside either.
void CheckOutputName(const PathString& name, std::string_view base) {
    std::string_view v = name.View();
    if (v.find('\0') != std::string_view::npos) Fail("output name holds a NUL:", v);
    if (v.substr(0, base.size()) != base) Fail("output name left the base:", v);
    v.remove_prefix(base.size());
    if (!v.empty() && (v[0] == '\\' || v[0] == '/')) Fail("output name is absolute:", name.View());
    if (v.size() >= 2 && v[1] == ':' && ((v[0] >= 'A' && v[0] <= 'Z') || (v[0] >= 'a' && v[0] <= 'z'))) {
        Fail("output name names a drive:", name.View());
    }
    for (;;) {
        std::size_t slash = v.find('\\');
        std::string_view component = v.substr(0, slash);
        if (component == ".." && (slash != std::string_view::npos || base.empty())) {
            Fail("output name climbs out through `..`:", name.View());
        }
        if (slash == std::string_view::npos) break;
        v.remove_prefix(slash + 1);
    }
}

// Specifications as a command line could give them: wildcards, a directory part, a drive.
const SpecList& Specifications() {
    static SpecList specs = [] {
        SpecList list;
        InitSpecList(list);
        for (const char* spec : {"*.*", "?E*.T?T", "DOC\\*.*", "C:A*", "\\X\\Y\\??????.???"}) {
            if (!AddSpec(PathString(spec), list)) std::abort();
        }
        return list;
    }();
    return specs;
}

}  // namespace
}  // namespace drelvan

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    using namespace drelvan;
    static testing::MemoryFile file;
    static volatile uint8_t sink = 0;
    Specifications();
    // Measured per input: the fuzzer itself may open descriptors between inputs.
    const int freeDescriptor = testing::LowestFreeDescriptor();
    const std::size_t blocksBefore = HeapBlocksInUse();
    file.Fill(bytes, size);

    Engine e;
    EngineInit(e);
    SpecList specs;
    InitSpecList(specs);
    OpenArchive(e, PathString(file.Path()));
    if (e.StatusCode == 0) {
        // The listing: comments read into the entry list.
        SetFlags(e, ofFileComments);
        SetFlags(e, ofArchiveComment);
        SetOnArchiveOpened(e, [&](const PathString&, const uint8_t* comment, uint16_t length) {
            if (comment != nullptr) sink = static_cast<uint8_t>(sink + Touch(comment, length));
        });
        EntryList list;
        InitEntryList(list);
        ScanCentralDirectory(e, list, specs);
        SetFlags(e, ofRestorePaths);
        for (EntryNode* node = list.Head; node != nullptr; node = node->Next) {
            if (node->Comment != nullptr) sink = static_cast<uint8_t>(sink + Touch(node->Comment, node->Header.CommentLength));
            if (node->Name.View().find('\0') != std::string_view::npos) Fail("stored name holds a NUL");
            SetOutputBasePath(e, PathString(kBase));
            CheckOutputName(OutputName(e, node->Name), kBase);
            SetOutputBasePath(e, PathString());
            CheckOutputName(OutputName(e, node->Name), "");
        }
        FreeEntryList(list);

        // The same scan with file specifications, so that hostile names meet the matcher.
        SetOutputBasePath(e, PathString());
        InitEntryList(list);
        ScanCentralDirectory(e, list, Specifications());
        FreeEntryList(list);

        // The test: as the front end's /T sets it up.
        ClearFlags(e, ofFileComments);
        uint64_t produced = 0;
        int64_t memberBytes = 0;
        SetOnNameCheck(e, [&](const CentralHeader&, PathString& name) {
            CheckOutputName(name, "");
            name = PathString("NUL");
            memberBytes = 0;
            return true;
        });
        SetOnEntryStart(e, [&](uint8_t, const PathString& name) {
            if (!(name == "NUL")) Fail("entry start without the null device");
        });
        SetOnProgress(e, [&](uint32_t done, uint32_t) {
            produced += static_cast<uint32_t>(done - static_cast<uint32_t>(memberBytes));
            memberBytes = done;
            return produced <= kOutputBound;
        });
        SetOnEntryDone(e, [&](const CentralHeader&, const PathString&, uint16_t status) {
            uint16_t rest = status % 10000;
            return rest == 0 || (rest >= ecUnknownMethod && rest <= ecCannotCreate);
        });
        ExtractAll(e, specs);
        CloseArchive(e);
    }
    if (HeapBlocksInUse() != blocksBefore) Fail("heap blocks left behind");
    if (testing::LowestFreeDescriptor() != freeDescriptor) Fail("a descriptor was left open");
    return 0;
}
