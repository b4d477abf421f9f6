// Writes the shipped demo archive: make_demo [path], by default demo/DEMO.ZIP.

#include <cstdio>

#include "fixtures/demo_archive.h"

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "demo/DEMO.ZIP";
    std::vector<uint8_t> bytes = drelvan::testing::DemoArchive();
    std::FILE* out = std::fopen(path, "wb");
    // The result of fclose counts as well: buffered bytes may reach the disk only at that point,
    // so a full disk can show up there first.
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::perror(path);
        return 1;
    }
    std::printf("%s: %zu bytes\n", path, bytes.size());
    return 0;
}
