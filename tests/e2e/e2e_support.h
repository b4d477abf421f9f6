// Shared pieces of the end-to-end tests: the banner every run begins with, running
// the program in a temporary directory, the corpus archives linked into it, and an
// independent reader of a stored archive's central directory for expected values.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/archive_builder.h"
#include "fixtures/program_run.h"
#include "fixtures/temp_dir.h"

namespace drelvan::testing {

inline const std::string kBanner =
    "\n"
    "DRELVAN  ZIP archive extractor  1.0     Free software, without any warranty\n"
    "\n"
    "DRELVAN zipfile [/Ppath|/T|/V] [files..]     /P  extract into directory path \n"
    "  zipfile  archive name, .ZIP by default     /T  test the archive's files    \n"
    "  files..  members to select (? and *)       /V  view the archive directory  \n"
    "  without an option, files are extracted     only one option                 \n"
    "\n";

// The output after the banner; a run whose output does not begin with it fails the test.
inline std::string AfterBanner(const RunResult& result) {
    EXPECT_EQ(result.Output.substr(0, kBanner.size()), kBanner) << Describe(result);
    return result.Output.size() >= kBanner.size() ? result.Output.substr(kBanner.size()) : std::string();
}

inline RunResult RunDrelvan(const std::string& directory, std::vector<std::string> args, std::string input = "",
                     StdinKind stdinKind = StdinKind::Pipe) {
    RunOptions options;
    options.Directory = directory;
    options.Args = std::move(args);
    options.Input = std::move(input);
    options.Stdin = stdinKind;
    return RunProgram(options);
}

// Every run ends with exit code 0 and says nothing on standard error.
#define EXPECT_CLEAN_EXIT(result)                                  \
    do {                                                           \
        EXPECT_EQ((result).ExitCode, 0) << Describe(result);       \
        EXPECT_FALSE((result).TimedOut) << Describe(result);       \
        EXPECT_EQ((result).Errors, "") << Describe(result);        \
    } while (0)

// Links the corpus archive into dir (false when the corpus is absent).
inline bool LinkCorpusArchive(const TempDir& dir, const std::string& name) {
    std::string corpus = CorpusDir();
    if (corpus.empty()) return false;
    return symlink((corpus + "/" + name).c_str(), dir.File(name).c_str()) == 0;
}

#define SKIP_WITHOUT_CORPUS()                                                                 \
    do {                                                                                      \
        if (::drelvan::testing::CorpusDir().empty())                                          \
            GTEST_SKIP() << "the corpus of early-era archives (../shared/corpus) is absent"; \
    } while (0)

// One member as the central directory of an archive records it, read independently
// of the program, with the bytes of its data when it is stored.
struct DirectoryEntry {
    std::string Name;
    uint16_t Method = 0;
    uint16_t ModTime = 0;
    uint16_t ModDate = 0;
    uint32_t Crc = 0;
    uint32_t UncompressedSize = 0;
    std::vector<uint8_t> Data;
};

inline uint32_t Le(const std::vector<uint8_t>& b, std::size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
}

// Reads the central directory of an archive whose end record has a comment of at
// most 1000 bytes.
inline std::vector<DirectoryEntry> ReadDirectory(const std::string& path) {
    std::vector<uint8_t> b = ReadFileBytes(path);
    std::size_t end = b.size() >= 22 ? b.size() - 22 : 0;
    while (end > 0 && !(Le(b, end, 4) == 0x06054B50)) --end;
    std::vector<DirectoryEntry> entries;
    std::size_t at = Le(b, end + 16, 4);
    while (Le(b, at, 4) == 0x02014B50) {
        DirectoryEntry e;
        e.Method = static_cast<uint16_t>(Le(b, at + 10, 2));
        e.ModTime = static_cast<uint16_t>(Le(b, at + 12, 2));
        e.ModDate = static_cast<uint16_t>(Le(b, at + 14, 2));
        e.Crc = Le(b, at + 16, 4);
        uint32_t compressed = Le(b, at + 20, 4);
        e.UncompressedSize = Le(b, at + 24, 4);
        std::size_t nameLength = Le(b, at + 28, 2);
        std::size_t skip = nameLength + Le(b, at + 30, 2) + Le(b, at + 32, 2);
        std::size_t local = Le(b, at + 42, 4);
        e.Name.assign(reinterpret_cast<const char*>(&b.at(at + 46)), nameLength);
        std::size_t data = local + 30 + Le(b, local + 26, 2) + Le(b, local + 28, 2);
        if (e.Method == 0) e.Data.assign(b.begin() + static_cast<long>(data), b.begin() + static_cast<long>(data + compressed));
        entries.push_back(std::move(e));
        at += 46 + skip;
    }
    return entries;
}

inline time_t ModificationTime(const std::string& path) {
    struct stat st = {};
    stat(path.c_str(), &st);
    return st.st_mtime;
}

// Every entry below dir, as paths relative to it, sorted ("D/" marks a directory).
inline std::vector<std::string> TreeOf(const std::string& dir) {
    std::vector<std::string> tree;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        std::string rel = e.path().lexically_relative(dir).string();
        tree.push_back(e.is_directory() && !e.is_symlink() ? rel + "/" : rel);
    }
    std::sort(tree.begin(), tree.end());
    return tree;
}

// The lines of the output ("\n" ends a line).
inline std::vector<std::string> OutputLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

}  // namespace drelvan::testing
