// The host's share of an extraction: writes, in the current directory, one file for each
// member of an archive with the member's size, in pieces of the output window's size, and
// stamps and closes each, as an extraction does, without reading or decoding anything.
// Its time is what extracting the archive costs beyond testing it at the very least.
//
//   write_floor ARCHIVE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/archive_reader.h"
#include "engine/engine_state.h"
#include "select/file_specs.h"

int main(int argc, char** argv) {
    using namespace drelvan;
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_floor ARCHIVE\n");
        return 2;
    }
    Engine engine;
    EngineInit(engine);
    OpenArchive(engine, PathString(argv[1]));
    if (engine.StatusCode != 0) {
        std::fprintf(stderr, "%s: cannot read the archive (%u)\n", argv[1], engine.StatusCode);
        return 1;
    }
    SpecList specs;
    InitSpecList(specs);
    EntryList list;
    InitEntryList(list);
    ScanCentralDirectory(engine, list, specs);
    std::vector<uint32_t> sizes;
    for (EntryNode* node = list.Head; node != nullptr; node = node->Next) sizes.push_back(node->Header.UncompressedSize);
    FreeEntryList(list);
    FreeSpecList(specs);
    CloseArchive(engine);

    const std::vector<char> window(kOutWindowSize, 'x');
    const struct timespec stamp[2] = {{946728000, 0}, {946728000, 0}};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "F%07zu", i);
        const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            std::perror(name);
            return 1;
        }
        for (uint32_t done = 0; done < sizes[i];) {
            const uint32_t piece = sizes[i] - done < kOutWindowSize ? sizes[i] - done : kOutWindowSize;
            if (write(fd, window.data(), piece) != static_cast<ssize_t>(piece)) {
                std::perror(name);
                return 1;
            }
            done += piece;
        }
        futimens(fd, stamp);
        close(fd);
    }
    return 0;
}
