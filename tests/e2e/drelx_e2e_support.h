// Shared pieces of the end-to-end tests of drelx: running it in a temporary
// directory, with keys on a pipe, /dev/null, or inside a pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace drelvan::testing {

inline std::string DrelxPath() { return DRELX_BINARY; }

struct DrelxRun {
    std::vector<std::string> Args;
    std::string Input;
    StdinKind Stdin = StdinKind::Pipe;
    std::string Locale = kDefaultLocale;
    std::optional<uint64_t> FileSizeLimit;
};

inline RunResult RunDrelx(const TempDir& dir, const DrelxRun& run) {
    RunOptions options;
    options.Directory = dir.Path();
    options.Args = run.Args;
    options.Input = run.Input;
    options.Stdin = run.Stdin;
    options.Locale = run.Locale;
    options.FileSizeLimit = run.FileSizeLimit;
    options.Program = DrelxPath();
    return RunProgram(options);
}

inline RunResult RunDrelx(const TempDir& dir, std::vector<std::string> args) {
    DrelxRun run;
    run.Args = std::move(args);
    return RunDrelx(dir, run);
}

inline std::string TextOf(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Entries whose name starts with the temporary files' prefix, below dir.
inline std::vector<std::string> TemporaryFilesIn(const std::string& dir) {
    std::vector<std::string> found;
    for (const std::string& entry : TreeOf(dir)) {
        const std::size_t slash = entry.rfind('/', entry.size() - 2);
        const std::string leaf = slash == std::string::npos ? entry : entry.substr(slash + 1);
        if (leaf.rfind(".drelx-", 0) == 0) found.push_back(entry);
    }
    return found;
}

}  // namespace drelvan::testing
