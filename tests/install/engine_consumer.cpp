// A C++ program built against the installed package, as another project would build
// it: it lists an archive's members with the engine of <drelvan/engine.h> and tests
// each into the null device, printing one line per member ("NAME SIZE STATUS-TEXT")
// and a last line with the engine's final status. Exit code 0 when the run ended
// with status 0.
#include <drelvan/engine.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    drelvan::InstallHeapFailurePolicy();
    drelvan::EnginePtr engine = drelvan::NewEngine();
    if (!engine) return 2;
    drelvan::SpecList specs;
    drelvan::InitSpecList(specs);
    drelvan::OpenArchive(*engine, argv[1]);
    if (drelvan::StatusCode(*engine) != 0) {
        std::printf("open: %s\n", drelvan::StatusText(drelvan::StatusCode(*engine)));
        return 1;
    }
    drelvan::EntryList list;
    drelvan::InitEntryList(list);
    drelvan::ScanCentralDirectory(*engine, list, specs);
    for (const drelvan::EntryNode* node = list.Head; node != nullptr; node = node->Next) {
        std::printf("listed %s %u\n", node->Name.Str().c_str(), static_cast<unsigned>(node->Header.UncompressedSize));
    }
    drelvan::FreeEntryList(list);

    drelvan::SetOnNameCheck(*engine, [](const drelvan::CentralHeader&, drelvan::PathString& name) {
        name = "NUL";
        return true;
    });
    drelvan::SetOnEntryDone(*engine, [](const drelvan::CentralHeader& header, const drelvan::PathString&,
                                         uint16_t status) {
        std::printf("tested %u %s\n", static_cast<unsigned>(header.UncompressedSize), drelvan::StatusText(status));
        return true;
    });
    drelvan::ExtractAll(*engine, specs);
    const uint16_t status = drelvan::StatusCode(*engine);
    std::printf("status %u %s\n", static_cast<unsigned>(status), drelvan::StatusText(status));
    drelvan::CloseArchive(*engine);
    drelvan::FreeSpecList(specs);
    return status == 0 ? 0 : 1;
}
