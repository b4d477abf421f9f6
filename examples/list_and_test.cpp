// list_and_test: lists a ZIP archive and tests its members with the DRELVAN engine.
//
//     list_and_test ARCHIVE [SPEC...]
//
// A caller of the engine, not part of it: the engine never prints, so every line
// here comes from this program's own hooks. It lists the selected members, then
// decodes each into the null device and checks its CRC-32, showing a percentage
// while a member is decoded. Exit code 0 when every member tested well, 1 when
// some failed, 2 when the archive could not be read.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <drelvan/engine.h>

namespace {

// The four member failures after which a run can go on with the next member.
bool IsMemberFailure(uint16_t status) {
    uint16_t kind = status % drelvan::EntryClass;
    return kind == drelvan::ecUnknownMethod || kind == drelvan::ecEncrypted ||
           kind == drelvan::ecBadCrc || kind == drelvan::ecCannotCreate;
}

const char* MethodName(uint16_t method) {
    switch (method) {
        case 0: return "stored";
        case 1: return "shrunk";
        case 2: case 3: case 4: case 5: return "reduced";
        case 6: return "imploded";
        case 8: return "deflated";
        default: return "other";
    }
}

// The listing: one line per member with its size, method, date and stored name.
void ListMembers(drelvan::Engine& engine, const drelvan::SpecList& specs) {
    drelvan::SetFlags(engine, drelvan::ofArchiveComment);
    drelvan::SetOnArchiveOpened(engine, [](const drelvan::PathString& name, const uint8_t* comment,
                                           uint16_t length) {
        std::printf("Archive %s\n", name.Str().c_str());
        if (comment != nullptr) std::printf("%.*s\n", static_cast<int>(length), reinterpret_cast<const char*>(comment));
    });
    drelvan::EntryList list;
    drelvan::InitEntryList(list);
    drelvan::ScanCentralDirectory(engine, list, specs);
    if (drelvan::StatusCode(engine) == 0) {
        std::printf("%10s  %-8s  %-10s  %s\n", "Size", "Method", "Date", "Name");
        for (const drelvan::EntryNode* node = list.Head; node != nullptr; node = node->Next) {
            const drelvan::CentralHeader& h = node->Header;
            std::printf("%10u  %-8s  %04u-%02u-%02u  %s\n", static_cast<unsigned>(h.UncompressedSize),
                        MethodName(h.Method), 1980u + (h.ModDate >> 9), (h.ModDate >> 5) & 15u, h.ModDate & 31u,
                        node->Name.Str().c_str());
        }
        std::printf("%u members\n\n", static_cast<unsigned>(list.Count));
    }
    drelvan::FreeEntryList(list);  // the caller owns the list, also after a failure
    drelvan::SetOnArchiveOpened(engine, nullptr);
}

struct TestCounts {
    unsigned tested = 0;
    unsigned failed = 0;
};

// The test: every member decoded into the null device, with a percentage per member.
void TestMembers(drelvan::Engine& engine, const drelvan::SpecList& specs, TestCounts& counts) {
    const bool onTerminal = isatty(STDOUT_FILENO) != 0;
    int shownPercent = -1;

    drelvan::SetFlags(engine, drelvan::ofRestorePaths);  // show the member's directories in its name
    drelvan::SetOnNameCheck(engine, [](const drelvan::CentralHeader&, drelvan::PathString& outputName) {
        std::printf("Testing %-40s ", outputName.Str().c_str());
        outputName = "NUL";  // decode and check, write nothing
        return true;
    });
    drelvan::SetOnEntryStart(engine, [&shownPercent](uint8_t, const drelvan::PathString&) { shownPercent = -1; });
    drelvan::SetOnProgress(engine, [&shownPercent, onTerminal](uint32_t done, uint32_t total) {
        int percent = total == 0 || done >= total ? 100 : static_cast<int>(uint64_t{done} * 100 / total);
        if (percent != shownPercent && onTerminal) {
            std::printf("%s%3d%%", shownPercent < 0 ? "" : "\b\b\b\b", percent);
            std::fflush(stdout);
        }
        shownPercent = percent;
        return true;
    });
    drelvan::SetOnEntryDone(engine, [&](const drelvan::CentralHeader&, const drelvan::PathString&, uint16_t status) {
        // On a terminal the percentage stands on the line already; elsewhere only its last value is written.
        if (shownPercent >= 0 && onTerminal) std::printf(" ");
        if (shownPercent >= 0 && !onTerminal) std::printf("%3d%% ", shownPercent);
        std::printf("%s\n", drelvan::StatusText(status));
        ++counts.tested;
        if (status != 0) ++counts.failed;
        return status == 0 || IsMemberFailure(status);  // go on past a damaged member, stop on anything else
    });
    drelvan::ExtractAll(engine, specs);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ARCHIVE [SPEC...]\n", argv[0]);
        return 2;
    }
    drelvan::InstallHeapFailurePolicy();
    drelvan::EnginePtr owner = drelvan::NewEngine();
    if (!owner) {
        std::fprintf(stderr, "out of memory\n");
        return 2;
    }
    drelvan::Engine& engine = *owner;

    drelvan::SpecList specs;
    drelvan::InitSpecList(specs);
    for (int i = 2; i < argc; ++i) {
        if (!drelvan::AddSpec(argv[i], specs)) {
            std::fprintf(stderr, "out of memory\n");
            drelvan::FreeSpecList(specs);
            return 2;
        }
    }

    int exitCode = 0;
    drelvan::OpenArchive(engine, argv[1]);
    if (drelvan::StatusCode(engine) != 0) {
        std::printf("%s: %s\n", argv[1], drelvan::StatusText(drelvan::StatusCode(engine)));
        exitCode = 2;
    } else {
        ListMembers(engine, specs);
        TestCounts counts;
        if (drelvan::StatusCode(engine) == 0) TestMembers(engine, specs, counts);
        if (drelvan::StatusCode(engine) != 0) {
            std::printf("%s: %s\n", argv[1], drelvan::StatusText(drelvan::StatusCode(engine)));
            exitCode = 2;
        } else {
            std::printf("%u members tested, %u failed\n", counts.tested, counts.failed);
            exitCode = counts.failed == 0 ? 0 : 1;
        }
        drelvan::CloseArchive(engine);
    }
    drelvan::FreeSpecList(specs);
    return exitCode;
}
