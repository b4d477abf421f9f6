// Decoding members ahead on a second thread changes nothing a caller can see. Every
// job here runs twice, in fresh directories, with Engine::DecodesAhead off and on; the
// two runs must make the same hook calls with the same arguments in the same order,
// end with the same status and leave the same files (bytes, stamps, old files kept).
#include "engine/decode_ahead.h"

#include <dirent.h>
#include <sys/mman.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/archive_reader.h"
#include "engine/extraction.h"
#include "fixtures/archive_builder.h"
#include "fixtures/child_process.h"
#include "fixtures/implode_encoder.h"
#include "fixtures/reduce_encoder.h"
#include "fixtures/shrink_encoder.h"
#include "fixtures/temp_dir.h"
#include "fixtures/zlib_deflate.h"
#include "support/heap.h"

namespace drelvan {
namespace {

using testing::ArchiveBuilder;
using testing::Member;
using testing::TempDir;

// Text-like bytes: lines the compressors find again, with runs of noise between them.
std::vector<uint8_t> Content(std::size_t n, uint32_t seed) {
    std::vector<uint8_t> out;
    out.reserve(n);
    uint32_t x = seed * 2654435761u + 12345u;
    auto next = [&x] { return x = x * 1103515245u + 12345u; };
    while (out.size() < n) {
        if ((next() >> 28) < 3) {
            for (int i = 0; i < 24 && out.size() < n; ++i) out.push_back(static_cast<uint8_t>(next() >> 24));
        } else {
            std::string line = "line " + std::to_string((x >> 8) % 700) + " of member " + std::to_string(seed) + "\r\n";
            for (std::size_t i = 0; i < line.size() && out.size() < n; ++i) {
                out.push_back(static_cast<uint8_t>(line[i]));
            }
        }
    }
    return out;
}

enum class Kind {
    Stored, Shrunk, Reduced1, Reduced2, Reduced3, Reduced4,
    Imploded4k2, Imploded4k3, Imploded8k2, Imploded8k3,
    DeflatedFixed, DeflatedDynamic, DeflatedStoredBlocks,
};
constexpr Kind kEveryKind[] = {
    Kind::Stored,      Kind::Shrunk,      Kind::Reduced1,      Kind::Reduced2,        Kind::Reduced3,
    Kind::Reduced4,    Kind::Imploded4k2, Kind::Imploded4k3,   Kind::Imploded8k2,     Kind::Imploded8k3,
    Kind::DeflatedFixed, Kind::DeflatedDynamic, Kind::DeflatedStoredBlocks,
};

bool IsDeflated(Kind kind) { return kind >= Kind::DeflatedFixed; }

// A member holding data in the given method; deflated members fall back to stored
// when the tests have no zlib.
Member Encoded(const std::string& name, Kind kind, const std::vector<uint8_t>& data) {
    if (IsDeflated(kind) && !testing::HaveZlib()) kind = Kind::Stored;
    Member m;
    m.Name = name;
    m.VersionNeeded = kind == Kind::Stored ? 10 : 20;
    m.Uncompressed = data;
    switch (kind) {
        case Kind::Stored: m.Data = data; break;
        case Kind::Shrunk: m.Method = 1; m.Data = testing::ShrinkEncode(data); break;
        case Kind::Reduced1:
        case Kind::Reduced2:
        case Kind::Reduced3:
        case Kind::Reduced4: {
            const int factor = static_cast<int>(kind) - static_cast<int>(Kind::Reduced1) + 1;
            m.Method = static_cast<uint16_t>(1 + factor);
            m.Data = testing::ReduceEncode(data, factor);
            break;
        }
        case Kind::Imploded4k2:
        case Kind::Imploded4k3:
        case Kind::Imploded8k2:
        case Kind::Imploded8k3: {
            const bool large = kind == Kind::Imploded8k2 || kind == Kind::Imploded8k3;
            const bool literals = kind == Kind::Imploded4k3 || kind == Kind::Imploded8k3;
            m.Method = 6;
            m.Flags = testing::ImplodeFlags(large, literals);
            m.Data = testing::ImplodeEncode(data, large, literals);
            break;
        }
        case Kind::DeflatedFixed: m.Method = 8; m.Data = testing::ZlibDeflate(data, 6, 4); break;
        case Kind::DeflatedDynamic: m.Method = 8; m.Data = testing::ZlibDeflate(data, 9); break;
        case Kind::DeflatedStoredBlocks: m.Method = 8; m.Data = testing::ZlibDeflate(data, 0); break;
    }
    return m;
}

// A deflate stream of non-final stored blocks holding data, then a block of the
// reserved type 3: the decoder writes data and then fails with a format error.
std::vector<uint8_t> DeflateThenInvalidBlock(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    for (std::size_t at = 0; at < data.size(); at += 10000) {
        const auto n = static_cast<uint16_t>(std::min<std::size_t>(10000, data.size() - at));
        out.push_back(0x00);  // not final, stored; the rest of the byte is padding
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(~n));
        out.push_back(static_cast<uint8_t>(~n >> 8));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0x07);  // final, type 3
    out.push_back(0x00);
    return out;
}

std::string Hex(uint32_t v) {
    char text[12];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

std::string HeaderText(const CentralHeader& h) {
    return "[m" + std::to_string(h.Method) + " f" + std::to_string(h.Flags) + " crc " + Hex(h.Crc32) + " " +
           std::to_string(h.CompressedSize) + "/" + std::to_string(h.UncompressedSize) + " @" +
           std::to_string(h.LocalHeaderOffset) + "]";
}

// A job: an archive, the files that stand in the directory before it, the answers
// of the hooks (each null: go on, names as the engine made them) and a size limit
// for the files written (0: none).
struct Job {
    std::string Label;
    std::vector<uint8_t> Archive;
    std::function<void(const std::string& dir)> Prepare;
    std::function<bool(uint32_t index, PathString& name)> Names;
    std::function<bool(uint32_t call)> Progress;
    std::function<bool(uint32_t index, uint16_t status)> Done;
    std::function<void(uint32_t index, const std::string& dir)> AfterMember;  // side effects of the done hook
    std::string Base;
    rlim_t FileSizeLimit = 0;
    bool Hooks = true;  // false: no hook is set, so the first failed member ends the job
};

enum class Driver { All, Entries };

// The hook calls of one run and its final status.
std::vector<std::string> RunJobHere(const Job& job, const std::string& dir, bool ahead, Driver driver) {
    std::vector<std::string> events;
    testing::ScopedWorkingDirectory cwd(dir);
    Engine e;
    EngineInit(e);
    e.DecodesAhead = ahead;
    OpenArchive(e, "A.ZIP");
    events.push_back("open " + std::to_string(e.StatusCode));
    uint32_t checks = 0, calls = 0, dones = 0;
    if (job.Hooks) {
        e.OnArchiveOpened = [&](const PathString& name, const uint8_t* comment, uint16_t length) {
            events.push_back("opened " + name.Str() + " " + (comment ? std::string(comment, comment + length) : "-"));
        };
        e.OnNameCheck = [&](const CentralHeader& h, PathString& name) {
            const std::string before = name.Str();
            const bool take = job.Names ? job.Names(checks++, name) : true;
            events.push_back("check " + before + " " + HeaderText(h) + " -> " + (take ? name.Str() : "skipped"));
            return take;
        };
        e.OnEntryStart = [&](uint8_t method, const PathString& name) {
            events.push_back("start " + std::to_string(method) + " " + name.Str());
        };
        e.OnProgress = [&](uint32_t done, uint32_t total) {
            const bool go = job.Progress ? job.Progress(calls++) : true;
            events.push_back("progress " + std::to_string(done) + "/" + std::to_string(total) + (go ? "" : " refused"));
            return go;
        };
        e.OnEntryDone = [&](const CentralHeader& h, const PathString& name, uint16_t status) {
            events.push_back("done " + name.Str() + " " + std::to_string(status) + " " + HeaderText(h));
            if (job.AfterMember) job.AfterMember(dones, dir);
            return job.Done ? job.Done(dones++, status) : (++dones, true);
        };
    }
    SetFlags(e, ofRestorePaths | ofArchiveComment);
    SetOutputBasePath(e, PathString(job.Base));
    SpecList specs;
    InitSpecList(specs);
    if (driver == Driver::All) {
        ExtractAll(e, specs);
    } else {
        EntryList list;
        InitEntryList(list);
        ScanCentralDirectory(e, list, specs);
        if (e.StatusCode == 0) ExtractEntries(e, list);
        FreeEntryList(list);
    }
    events.push_back("job " + std::to_string(e.StatusCode));
    FreeSpecList(specs);
    CloseArchive(e);
    return events;
}

// The descriptors open in this process now.
int OpenDescriptors() {
    int count = 0;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    while (struct dirent* entry = readdir(d)) count += entry->d_name[0] != '.';
    closedir(d);
    return count - 1;  // the one opendir holds
}

// Memory the child of a run with a file size limit hands its events back in.
class SharedText {
public:
    SharedText() {
        void* at = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (at != MAP_FAILED) bytes_ = static_cast<char*>(at);
    }
    SharedText(const SharedText&) = delete;
    SharedText& operator=(const SharedText&) = delete;
    ~SharedText() {
        if (bytes_ != nullptr) munmap(bytes_, kBytes);
    }
    bool Put(const std::vector<std::string>& lines) {
        if (bytes_ == nullptr) return false;
        std::size_t at = 0;
        for (const auto& line : lines) {
            if (at + line.size() + 2 > kBytes) return false;
            std::memcpy(bytes_ + at, line.data(), line.size());
            at += line.size();
            bytes_[at++] = '\n';
        }
        bytes_[at] = '\0';
        return true;
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        if (bytes_ == nullptr) return lines;
        std::string all(bytes_);
        for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1) {
            lines.push_back(all.substr(at, end - at));
        }
        return lines;
    }

private:
    static constexpr std::size_t kBytes = 32u << 20;
    char* bytes_ = nullptr;
};

void WriteOld(const std::string& dir, const std::string& relative, const std::string& text) {
    const std::string path = dir + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    // A fixed stamp, so that an old file kept reads the same in both runs.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Every file and directory below dir: paths, sizes, CRCs and stamps of the files.
std::vector<std::string> Tree(const std::string& dir) {
    std::vector<std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string path = entry.path().string().substr(dir.size());
        struct stat st;
        if (lstat(entry.path().c_str(), &st) != 0) {
            tree.push_back("? " + path);
        } else if (S_ISDIR(st.st_mode)) {
            tree.push_back("d " + path);
        } else {
            const std::vector<uint8_t> bytes = testing::ReadFileBytes(entry.path().string());
            tree.push_back("f " + path + " " + std::to_string(bytes.size()) + " crc " + Hex(testing::Crc32Of(bytes)) +
                           " mtime " + std::to_string(st.st_mtime));
        }
    }
    std::sort(tree.begin(), tree.end());
    return tree;
}

struct Outcome {
    std::vector<std::string> Events;
    std::vector<std::string> Tree;
};

// Runs job in a fresh directory holding the archive as A.ZIP and whatever Prepare
// puts there; with a file size limit the run is made in a child process.
Outcome RunJob(const Job& job, bool ahead, Driver driver = Driver::All) {
    TempDir dir;
    WriteOld(dir.Path(), "A.ZIP", std::string(job.Archive.begin(), job.Archive.end()));
    if (job.Prepare) job.Prepare(dir.Path());
    Outcome outcome;
    if (job.FileSizeLimit == 0) {
        const int descriptors = OpenDescriptors();
        const std::size_t blocks = HeapBlocksInUse();
        outcome.Events = RunJobHere(job, dir.Path(), ahead, driver);
        EXPECT_EQ(OpenDescriptors(), descriptors) << job.Label << (ahead ? ", ahead" : ", in place");
        EXPECT_EQ(HeapBlocksInUse(), blocks) << job.Label << (ahead ? ", ahead" : ", in place");
    } else {
        SharedText shared;
        const int result = testing::RunInChild([&] {
            if (!testing::LimitFileSize(job.FileSizeLimit)) return 2;
            return shared.Put(RunJobHere(job, dir.Path(), ahead, driver)) ? 0 : 3;
        });
        EXPECT_EQ(result, 0) << job.Label << (ahead ? ", ahead" : ", in place") << ": the child did not end well";
        outcome.Events = shared.Lines();
    }
    outcome.Tree = Tree(dir.Path());
    return outcome;
}

// "" when a and b are equal, else where they first differ.
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return "line " + std::to_string(i) + ": in place \"" + a[i] + "\", ahead \"" + b[i] + "\"" +
                   (i > 0 ? " (after \"" + a[i - 1] + "\")" : "");
        }
    }
    if (a.size() == b.size()) return "";
    return "in place " + std::to_string(a.size()) + " lines, ahead " + std::to_string(b.size()) + "; next: \"" +
           (a.size() > n ? a[n] : b[n]) + "\"";
}

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// Runs job in place and ahead and expects the same outcome; returns the one ahead.
Outcome ExpectSameJob(const Job& job) {
    Outcome inPlace = RunJob(job, false);
    Outcome ahead = RunJob(job, true);
    EXPECT_EQ(FirstDifference(inPlace.Events, ahead.Events), "") << job.Label << ": hook calls";
    EXPECT_EQ(FirstDifference(inPlace.Tree, ahead.Tree), "") << job.Label << ": files";
    EXPECT_GT(inPlace.Events.size(), job.Hooks ? 2u : 1u) << job.Label;
    return ahead;
}

// The statuses the done hook was given, by output name.
std::vector<std::pair<std::string, uint16_t>> Statuses(const std::vector<std::string>& events) {
    std::vector<std::pair<std::string, uint16_t>> statuses;
    for (const auto& line : events) {
        if (!line.starts_with("done ")) continue;
        const std::size_t name = 5, space = line.find(' ', name);
        statuses.emplace_back(line.substr(name, space - name),
                              static_cast<uint16_t>(std::stoul(line.substr(space + 1))));
    }
    return statuses;
}

// ---------------------------------------------------------------------------------
// The archives.

// Every method at sizes from empty to a few flushes, then members larger than the ring.
std::vector<uint8_t> EveryMethodArchive() {
    const std::size_t sizes[] = {0, 1, 100, 8192, 8193, 8194, 30000};
    ArchiveBuilder archive;
    uint32_t seed = 1;
    for (Kind kind : kEveryKind) {
        const std::string k = std::to_string(static_cast<int>(kind));
        for (std::size_t size : sizes) {
            archive.Add(Encoded("K" + k + "/S" + std::to_string(size) + ".TXT", kind, Content(size, seed++)));
        }
    }
    // Larger than the ring, so that the thread waits on a full ring within a member.
    for (Kind kind : {Kind::Stored, Kind::Shrunk, Kind::Reduced4, Kind::Imploded8k3, Kind::DeflatedDynamic}) {
        archive.Add(Encoded("BIG" + std::to_string(static_cast<int>(kind)) + ".BIN", kind, Content(600000, seed++)));
    }
    archive.ArchiveComment("every method");
    return archive.Build();
}

// Damaged members and members that are not decoded, between good multi-flush ones.
std::vector<uint8_t> DamagedArchive() {
    ArchiveBuilder archive;
    archive.Add(Encoded("GOOD1.TXT", Kind::Shrunk, Content(40000, 101)));
    Member badCrc = Encoded("BADCRC.TXT", Kind::Reduced2, Content(50000, 102));
    badCrc.Crc = 0x12345678;
    archive.Add(badCrc);
    Member invalid = Encoded("INVALID.TXT", Kind::Stored, Content(35000, 103));
    invalid.Method = 8;
    invalid.VersionNeeded = 20;
    invalid.Data = DeflateThenInvalidBlock(invalid.Uncompressed);
    archive.Add(invalid);
    Member garbled = Encoded("GARBLED.TXT", Kind::Imploded8k3, Content(60000, 104));
    for (std::size_t i = garbled.Data.size() / 2; i < garbled.Data.size(); i += 97) garbled.Data[i] ^= 0x5A;
    archive.Add(garbled);
    Member cut = Encoded("CUT.TXT", Kind::Shrunk, Content(45000, 105));
    cut.CompressedSize = static_cast<uint32_t>(cut.Data.size() / 2);
    archive.Add(cut);
    Member longer = Encoded("LONGER.TXT", Kind::Reduced3, Content(20000, 106));
    longer.UncompressedSize = 30000;
    archive.Add(longer);
    archive.AddStored("DIR/", std::vector<uint8_t>{});
    archive.Add(Encoded("DIR/IN.TXT", Kind::DeflatedDynamic, Content(25000, 107)));
    Member secret = Encoded("SECRET.TXT", Kind::Stored, Content(30000, 108));
    secret.Flags = 1;
    archive.Add(secret);
    Member tokenized = Encoded("TOKEN.TXT", Kind::Stored, Content(30000, 109));
    tokenized.Method = 7;
    archive.Add(tokenized);
    Member method9 = Encoded("NINE.TXT", Kind::Stored, Content(100, 110));
    method9.Method = 9;
    archive.Add(method9);
    Member later = Encoded("V30.TXT", Kind::Stored, Content(100, 111));
    later.VersionNeeded = 30;
    archive.Add(later);
    Member far = Encoded("FAR.TXT", Kind::Shrunk, Content(9000, 112));
    far.LocalHeaderOffset = 50000000;
    archive.Add(far);
    Member other = Encoded("OTHER.TXT", Kind::Stored, Content(9000, 113));
    other.LocalHeaderOffset = 0;  // GOOD1's local header and data, read with this header
    archive.Add(other);
    archive.Add(Encoded("BLOCKED.TXT", Kind::Shrunk, Content(20000, 114)));  // a directory of this name stands
    archive.Add(Encoded("AFILE/B.TXT", Kind::Stored, Content(20000, 115)));  // a file where the directory goes
    archive.Add(Encoded("GOOD2.TXT", Kind::DeflatedFixed, Content(70000, 116)));
    Member runsOff = Encoded("RUNSOFF.TXT", Kind::Stored, Content(30000, 117));
    runsOff.CompressedSize = 0xFFFFFFF0;  // past the archive's end
    archive.Add(runsOff);
    Member runsOffShrunk = Encoded("RUNSOFF2.TXT", Kind::Shrunk, Content(30000, 118));
    runsOffShrunk.CompressedSize = runsOffShrunk.Data.size() + 100000;
    archive.Add(runsOffShrunk);
    archive.Add(Encoded("LAST.TXT", Kind::Stored, Content(5000, 119)));
    return archive.Build();
}

void BlockTwoMembers(const std::string& dir) {
    std::filesystem::create_directories(dir + "/BLOCKED.TXT");
    WriteOld(dir, "AFILE", "in the way");
}

// More members than a batch holds, tiny ones mostly, some large and some not decoded,
// with large ones about the ends of the batches.
std::vector<uint8_t> ManyMembersArchive() {
    ArchiveBuilder archive;
    for (uint32_t i = 0; i < 1150; ++i) {
        const std::string name = "M" + std::to_string(i);
        if (i % 200 == 7) {
            archive.AddStored("D" + std::to_string(i) + "/", std::vector<uint8_t>{});
        } else if (i % 97 == 5) {
            archive.AddStored(name + ".NUL", std::vector<uint8_t>{});
        } else if (i % 150 == 11) {
            Member secret = Encoded(name + ".SEC", Kind::Stored, Content(300, i));
            secret.Flags = 1;
            archive.Add(secret);
        } else if (i % 50 == 0 || (i >= 508 && i <= 515) || i == 1023 || i == 1024) {
            archive.Add(Encoded(name + ".BIG", kEveryKind[i % std::size(kEveryKind)], Content(20000 + i * 31, i)));
        } else {
            archive.Add(Encoded(name + ".TXT", i % 3 == 0 ? Kind::Shrunk : Kind::Stored,
                                Content(i % 17 * 5 + 1, i)));
        }
    }
    return archive.Build();
}

// The answers of the console front end's done hook.
bool GoesOnAsTheFrontEndDoes(uint32_t, uint16_t status) {
    const uint16_t rest = status % 10000;
    return rest == 0 || (rest >= ecUnknownMethod && rest <= ecCannotCreate);
}

// ---------------------------------------------------------------------------------

// Each archive with the front end's answers, with most or every other member skipped,
// with outputs renamed (into one name, so each member replaces the one before) and
// with every output sent to the null device.
TEST(DecodeAhead, EveryArchiveAndNameCheckGivesTheSameJob) {
    struct Names {
        std::string Label;
        std::function<bool(uint32_t, PathString&)> Check;
        std::string Base = "";
    };
    const std::vector<Names> names = {
        {"as named", nullptr},
        {"below a target directory", nullptr, "OUT"},
        {"most skipped", [](uint32_t i, PathString&) { return i % 7 == 3; }},
        {"every other skipped", [](uint32_t i, PathString&) { return i % 2 == 1; }},
        {"renamed",
         [](uint32_t i, PathString& name) {
             name = PathString("REN\\" + std::to_string(i % 5) + "\\" + std::to_string(i) + ".OUT");
             return true;
         }},
        {"all into one name",
         [](uint32_t, PathString& name) {
             name = PathString("SAME.OUT");
             return true;
         }},
        {"null device",
         [](uint32_t, PathString& name) {
             name = PathString("NUL");
             return true;
         }},
    };
    struct Archive {
        std::string Label;
        std::vector<uint8_t> Bytes;
        std::function<void(const std::string&)> Prepare;
    };
    const std::vector<Archive> archives = {
        {"every method", EveryMethodArchive(), nullptr},
        {"damaged", DamagedArchive(), BlockTwoMembers},
        {"many members", ManyMembersArchive(), nullptr},
    };
    for (const Archive& archive : archives) {
        for (const Names& n : names) {
            Job job;
            job.Label = archive.Label + ", " + n.Label;
            job.Archive = archive.Bytes;
            job.Prepare = archive.Prepare;
            job.Names = n.Check;
            job.Base = n.Base;
            Outcome outcome = ExpectSameJob(job);
            EXPECT_EQ(outcome.Events.back(), "job 0") << job.Label;
        }
    }
}

// What the archives hold, so that the comparisons above compare real work: every
// decoded member's file has its bytes, and each damage ends as it should.
TEST(DecodeAhead, TheArchivesDecodeToWhatTheyHold) {
    Job every;
    every.Label = "every method";
    every.Archive = EveryMethodArchive();
    TempDir dir;
    dir.Write("A.ZIP", every.Archive);
    std::vector<std::string> events = RunJobHere(every, dir.Path(), true, Driver::All);
    EXPECT_EQ(events.back(), "job 0");
    for (const auto& line : events) {
        if (line.starts_with("done ")) {
            EXPECT_TRUE(line.find(".TXT 0 [") != std::string::npos || line.find(".BIN 0 [") != std::string::npos)
                << line;
        }
    }
    EXPECT_EQ(testing::ReadFileBytes(dir.File("BIG0.BIN")), Content(600000, 92));
    EXPECT_EQ(testing::ReadFileBytes(dir.File("K1/S8194.TXT")), Content(8194, 13));
    EXPECT_EQ(testing::ReadFileBytes(dir.File("K11/S30000.TXT")), Content(30000, 84));
    EXPECT_TRUE(testing::ReadFileBytes(dir.File("K5/S0.TXT")).empty());

    Job damaged;
    damaged.Archive = DamagedArchive();
    TempDir dir2;
    dir2.Write("A.ZIP", damaged.Archive);
    BlockTwoMembers(dir2.Path());
    events = RunJobHere(damaged, dir2.Path(), true, Driver::All);
    const std::vector<std::pair<std::string, uint16_t>> expected = {
        {"GOOD1.TXT", 0},
        {"BADCRC.TXT", ecBadCrc + EntryClass},
        {"INVALID.TXT", ecFormatError},
        {"SECRET.TXT", ecEncrypted + EntryClass},
        {"TOKEN.TXT", ecUnknownMethod + EntryClass},
        {"NINE.TXT", ecUnknownMethod + EntryClass},
        {"V30.TXT", ecUnknownMethod + EntryClass},
        {"FAR.TXT", dos::kShortRead},
        {"BLOCKED.TXT", ecCannotCreate + EntryClass},
        {"B.TXT", dos::kPathNotFound},
        {"GOOD2.TXT", 0},
        {"RUNSOFF.TXT", ecBadCrc + EntryClass},
        {"LAST.TXT", 0},
    };
    for (const auto& [name, status] : expected) {
        EXPECT_TRUE(Contains(events, name + " " + std::to_string(status) + " [")) << name << " " << status;
    }
    EXPECT_EQ(testing::ReadFileBytes(dir2.File("GOOD2.TXT")), Content(70000, 116));
    EXPECT_EQ(testing::ReadFileBytes(dir2.File("DIR/IN.TXT")), Content(25000, 107));
    EXPECT_TRUE(testing::DirectoryExists(dir2.File("DIR")));
    EXPECT_FALSE(testing::FileExists(dir2.File("INVALID.TXT")));
    EXPECT_FALSE(testing::FileExists(dir2.File("SECRET.TXT")));
}


// Several small members, then multi-flush ones of several methods, then a small one.
std::vector<uint8_t> MultiFlushArchive() {
    ArchiveBuilder archive;
    archive.Add(Encoded("S1.TXT", Kind::Stored, Content(3000, 201)));
    archive.Add(Encoded("S2.TXT", Kind::Shrunk, Content(3000, 202)));
    archive.Add(Encoded("S3.TXT", Kind::DeflatedDynamic, Content(3000, 203)));
    archive.Add(Encoded("S4.TXT", Kind::Imploded4k2, Content(3000, 204)));
    archive.Add(Encoded("BIG1.TXT", Kind::Shrunk, Content(100000, 205)));
    archive.Add(Encoded("BIG2.TXT", Kind::Stored, Content(50000, 206)));
    archive.Add(Encoded("BIG3.TXT", Kind::DeflatedDynamic, Content(60000, 207)));
    archive.Add(Encoded("BIG4.TXT", Kind::Reduced1, Content(40000, 208)));
    archive.Add(Encoded("HUGE.TXT", Kind::Imploded8k2, Content(700000, 209)));
    archive.Add(Encoded("TAIL.TXT", Kind::Stored, Content(100, 210)));
    return archive.Build();
}

// A full disk: the failing write falls on the first flush of the first member, on
// different flushes of multi-flush members after several finished ones, or on none.
TEST(DecodeAhead, AFullDiskFailsTheSameFlushesOfTheSameMembers) {
    const std::vector<uint8_t> archive = MultiFlushArchive();
    const rlim_t limits[] = {1, 3000, 4000, 4096, 8193, 8194, 8193 * 4 + 10, 8193 * 9, 99999, 1000000};
    for (rlim_t limit : limits) {
        for (bool stops : {false, true}) {
            Job job;
            job.Label = "limit " + std::to_string(limit) + (stops ? ", the front end's answers" : ", going on");
            job.Archive = archive;
            job.FileSizeLimit = limit;
            if (stops) job.Done = GoesOnAsTheFrontEndDoes;
            const Outcome outcome = ExpectSameJob(job);
            const auto statuses = Statuses(outcome.Events);
            const bool full = std::any_of(statuses.begin(), statuses.end(),
                                          [](const auto& s) { return s.second == dos::kShortWrite; });
            EXPECT_EQ(full, limit < 700000) << job.Label;
            // A member the disk could not take leaves no file.
            for (const auto& [name, status] : statuses) {
                if (status == dos::kShortWrite) {
                    EXPECT_FALSE(Contains(outcome.Tree, "f /" + name + " ")) << job.Label;
                }
            }
        }
    }
}

// OnProgress refusing at one call, from one call on, or at every third: the member
// ends as aborted, and its decoding goes on with the input cut, reporting again to a
// hook that takes the later calls.
TEST(DecodeAhead, ARefusedProgressGivesTheSameJob) {
    struct Refusal {
        std::string Label;
        std::function<bool(uint32_t)> Progress;
    };
    std::vector<Refusal> refusals;
    for (uint32_t k : {0u, 1u, 2u, 3u, 5u, 9u, 14u, 17u, 22u, 30u, 45u, 80u, 120u}) {
        refusals.push_back({"refused once at call " + std::to_string(k), [k](uint32_t call) { return call != k; }});
    }
    for (uint32_t k : {4u, 13u}) {
        refusals.push_back({"refused from call " + std::to_string(k), [k](uint32_t call) { return call < k; }});
    }
    refusals.push_back({"every third refused", [](uint32_t call) { return call % 3 != 2; }});
    const std::vector<uint8_t> archive = MultiFlushArchive();
    for (const Refusal& refusal : refusals) {
        for (bool stops : {false, true}) {
            Job job;
            job.Label = refusal.Label + (stops ? ", the front end's answers" : ", going on");
            job.Archive = archive;
            job.Progress = refusal.Progress;
            if (stops) job.Done = GoesOnAsTheFrontEndDoes;
            const Outcome outcome = ExpectSameJob(job);
            EXPECT_TRUE(Contains(outcome.Events, " refused")) << job.Label;
        }
    }
}

// The extraction slower or faster than the thread at chosen points: held at the first
// member until the ring is full, slow at every report, slow after every member. The
// jobs skip members, refuse a report and go on, so that delivery, dropping and decoding
// again all meet a thread that waits on a full ring or has run far ahead.
TEST(DecodeAhead, AnExtractionSlowerThanTheThreadGivesTheSameJob) {
    auto pause = [](int microseconds) { std::this_thread::sleep_for(std::chrono::microseconds(microseconds)); };
    struct Timing {
        std::string Label;
        int FirstCheck, EveryReport, EveryMember;  // microseconds
    };
    const std::vector<Timing> timings = {
        {"held at the first member", 100000, 0, 0},
        {"slow at every report", 0, 300, 0},
        {"slow after every member", 0, 0, 3000},
    };
    const std::vector<uint8_t> archive = MultiFlushArchive();
    for (const Timing& t : timings) {
        for (uint32_t refused : {2u, 11u, 25u}) {
            Job job;
            job.Label = t.Label + ", refused at call " + std::to_string(refused);
            job.Archive = archive;
            job.Names = [t, pause](uint32_t i, PathString&) {
                if (i == 0 && t.FirstCheck != 0) pause(t.FirstCheck);
                return i % 4 != 2;
            };
            job.Progress = [t, pause, refused](uint32_t call) {
                if (t.EveryReport != 0) pause(t.EveryReport);
                return call != refused;
            };
            job.AfterMember = [t, pause](uint32_t, const std::string&) {
                if (t.EveryMember != 0) pause(t.EveryMember);
            };
            ExpectSameJob(job);
        }
    }
}

// An existing file whose replacement fails (a full disk, a refused progress call)
// stays as it was, ahead as in place; the members that succeed replace theirs.
TEST(DecodeAhead, AFailedOverwriteKeepsTheOldFile) {
    const std::vector<uint8_t> archive = MultiFlushArchive();
    const std::vector<std::string> names = {"S1.TXT",   "S2.TXT",   "S3.TXT",   "S4.TXT",   "BIG1.TXT",
                                            "BIG2.TXT", "BIG3.TXT", "BIG4.TXT", "HUGE.TXT", "TAIL.TXT"};
    auto prepare = [names](const std::string& dir) {
        for (const auto& name : names) WriteOld(dir, name, "old " + name);
    };
    std::vector<Job> jobs;
    for (rlim_t limit : {rlim_t{1}, rlim_t{8193 * 2}, rlim_t{20000}, rlim_t{65000}}) {
        Job job;
        job.Label = "limit " + std::to_string(limit);
        job.FileSizeLimit = limit;
        jobs.push_back(job);
    }
    for (uint32_t k : {0u, 3u, 7u, 16u, 40u}) {
        Job job;
        job.Label = "refused once at call " + std::to_string(k);
        job.Progress = [k](uint32_t call) { return call != k; };
        jobs.push_back(job);
    }
    for (Job& job : jobs) {
        job.Archive = archive;
        job.Prepare = prepare;
        const Outcome outcome = ExpectSameJob(job);
        const auto statuses = Statuses(outcome.Events);
        ASSERT_EQ(statuses.size(), names.size()) << job.Label;
        bool failed = false;
        for (const auto& [name, status] : statuses) {
            const std::vector<uint8_t> old = testing::Bytes("old " + name);
            const bool kept = Contains(outcome.Tree, "f /" + name + " " + std::to_string(old.size()) + " crc " +
                                                          Hex(testing::Crc32Of(old)) + " mtime 1000000000");
            // A member cut short by the disk or the hook keeps the old file; one that
            // ends with a bad CRC (a refusal, then later flushes taken) replaces it.
            EXPECT_EQ(kept, status == dos::kShortWrite || status == ecUserAbort)
                << job.Label << ": " << name << " " << status;
            failed = failed || status != 0;
        }
        EXPECT_TRUE(failed) << job.Label;
        EXPECT_EQ(outcome.Tree.size(), names.size() + 1) << job.Label << ": no file beside the old and new ones";
    }
}

// The done hook ending the job while the thread is ahead of it, in a batch and at
// the end of one.
TEST(DecodeAhead, AJobEndedByTheDoneHookLeavesTheSameFiles) {
    const std::vector<uint8_t> archive = ManyMembersArchive();
    for (uint32_t last : {0u, 1u, 49u, 300u, 510u, 511u, 512u, 700u}) {
        Job job;
        job.Label = "ended after member " + std::to_string(last);
        job.Archive = archive;
        job.Done = [last](uint32_t index, uint16_t) { return index != last; };
        const Outcome outcome = ExpectSameJob(job);
        EXPECT_EQ(Statuses(outcome.Events).size(), last + 1) << job.Label;
    }
}

// Without hooks the first member that fails ends the job, the thread being ahead of
// it; the files and the status are those of the job in place.
TEST(DecodeAhead, AJobWithoutHooksEndsAtTheSameMember) {
    struct Case {
        std::string Label;
        std::vector<uint8_t> Archive;
        std::function<void(const std::string&)> Prepare;
        rlim_t FileSizeLimit;
        uint16_t Status;
    };
    const std::vector<Case> cases = {
        {"damaged", DamagedArchive(), BlockTwoMembers, 0, ecBadCrc + EntryClass},
        {"multi-flush, full disk", MultiFlushArchive(), nullptr, 8193 * 3, dos::kShortWrite},
        {"many members", ManyMembersArchive(), nullptr, 0, ecEncrypted + EntryClass},
    };
    for (const Case& c : cases) {
        Job job;
        job.Label = c.Label;
        job.Archive = c.Archive;
        job.Prepare = c.Prepare;
        job.FileSizeLimit = c.FileSizeLimit;
        job.Hooks = false;
        const Outcome outcome = ExpectSameJob(job);
        EXPECT_EQ(outcome.Events.back(), "job " + std::to_string(c.Status)) << c.Label;
    }
}

// ExtractEntries over one list of all the members (more than a batch) gives the job
// of ExtractAll, ahead or in place.
TEST(DecodeAhead, ExtractEntriesOverAWholeListGivesTheJobOfExtractAll) {
    for (const auto& [label, bytes] : {std::pair{"many members", ManyMembersArchive()},
                                       std::pair{"multi-flush", MultiFlushArchive()}}) {
        Job job;
        job.Label = label;
        job.Archive = bytes;
        job.Progress = [](uint32_t call) { return call != 5; };
        const Outcome reference = RunJob(job, false, Driver::All);
        for (bool ahead : {false, true}) {
            const Outcome entries = RunJob(job, ahead, Driver::Entries);
            EXPECT_EQ(FirstDifference(reference.Events, entries.Events), "") << label << (ahead ? ", ahead" : "");
            EXPECT_EQ(FirstDifference(reference.Tree, entries.Tree), "") << label << (ahead ? ", ahead" : "");
        }
    }
}

// The archive replaced under its name during the job: the batches after that read
// the file that was opened, as the extraction does, not the one under the name now.
TEST(DecodeAhead, AnArchiveReplacedUnderItsNameIsNotReadAhead) {
    auto build = [](uint8_t flip) {
        ArchiveBuilder archive;
        for (uint32_t i = 0; i < 600; ++i) {
            std::vector<uint8_t> data = Content(3000, i);
            for (auto& b : data) b ^= flip;
            archive.AddStored("M" + std::to_string(i) + ".TXT", data);
        }
        return archive.Build();
    };
    const std::vector<uint8_t> replacement = build(0x20);
    Job job;
    job.Label = "replaced after member 3";
    job.Archive = build(0);
    ASSERT_EQ(job.Archive.size(), replacement.size());
    job.Prepare = [&replacement](const std::string& dir) {
        WriteOld(dir, "B.ZIP", std::string(replacement.begin(), replacement.end()));
    };
    job.AfterMember = [](uint32_t done, const std::string& dir) {
        if (done == 3) std::filesystem::rename(dir + "/B.ZIP", dir + "/A.ZIP");
    };
    const Outcome outcome = ExpectSameJob(job);
    EXPECT_EQ(outcome.Events.back(), "job 0");
    for (const auto& [name, status] : Statuses(outcome.Events)) EXPECT_EQ(status, 0) << name;
    const std::vector<uint8_t> late = Content(3000, 590);
    EXPECT_TRUE(Contains(outcome.Tree, "f /M590.TXT 3000 crc " + Hex(testing::Crc32Of(late)) + " "));
}

// The thread starts where it is asked for and can work; elsewhere nothing runs and
// the extraction decodes in place. Whether or not it ran, nothing is left behind.
TEST(DecodeAhead, RunsOnlyWhereItCan) {
    TempDir dir;
    testing::ScopedWorkingDirectory cwd(dir.Path());
    std::filesystem::create_directories(dir.File("SUB"));
    const std::vector<uint8_t> bytes = ArchiveBuilder()
                                           .AddStored("DIR/", std::vector<uint8_t>{})
                                           .Add(Encoded("M.TXT", Kind::Shrunk, Content(900000, 1)))
                                           .Build();
    dir.Write("A.ZIP", bytes);
    Engine e;
    EngineInit(e);
    OpenArchive(e, "A.ZIP");
    ASSERT_EQ(e.StatusCode, 0);
    EntryList list;
    InitEntryList(list);
    SpecList specs;
    InitSpecList(specs);
    ScanCentralDirectory(e, list, specs);
    ASSERT_EQ(e.StatusCode, 0);
    ASSERT_EQ(list.Count, 2u);

    struct Case {
        std::string Label;
        std::function<void()> Before;
        std::function<void()> After;
        bool Runs;
    };
    const std::vector<Case> cases = {
        {"asked for", [] {}, [] {}, true},
        {"not asked for", [&] { e.DecodesAhead = false; }, [] {}, false},
        {"a heap budget", [] { SetHeapBudget(HeapBytesInUse() + 10000000); }, [] { SetHeapBudget(std::nullopt); },
         false},
        {"a request limit", [] { SetHeapRequestLimit(1000); }, [] { SetHeapRequestLimit(std::nullopt); }, false},
        {"no member decoded", [&] { list.Head->Next->Selected = false; }, [&] { list.Head->Next->Selected = true; },
         false},
        {"an encrypted member only", [&] { list.Head->Next->Header.Flags = 1; },
         [&] { list.Head->Next->Header.Flags = 0; }, false},
        {"another file under the archive's name",
         [&] {
             std::filesystem::rename(dir.File("A.ZIP"), dir.File("A.OLD"));
             dir.Write("A.ZIP", bytes);
         },
         [&] { std::filesystem::rename(dir.File("A.OLD"), dir.File("A.ZIP")); }, false},
        {"no file under the archive's name", [&] { std::filesystem::rename(dir.File("A.ZIP"), dir.File("A.OLD")); },
         [&] { std::filesystem::rename(dir.File("A.OLD"), dir.File("A.ZIP")); }, false},
        {"a directory under the archive's name",
         [&] {
             std::filesystem::rename(dir.File("A.ZIP"), dir.File("A.OLD"));
             std::filesystem::create_directories(dir.File("A.ZIP"));
         },
         [&] {
             std::filesystem::remove(dir.File("A.ZIP"));
             std::filesystem::rename(dir.File("A.OLD"), dir.File("A.ZIP"));
         },
         false},
        {"another working directory", [] { ASSERT_EQ(chdir("SUB"), 0); }, [] { ASSERT_EQ(chdir(".."), 0); }, false},
        {"asked for again", [] {}, [] {}, true},
    };
    for (const Case& c : cases) {
        e.DecodesAhead = true;
        const int descriptors = OpenDescriptors();
        const std::size_t blocks = HeapBlocksInUse();
        c.Before();
        {
            DecodeAhead ahead(e, list);
            EXPECT_EQ(ahead.Running(), c.Runs) << c.Label;
        }
        c.After();
        EXPECT_EQ(OpenDescriptors(), descriptors) << c.Label;
        EXPECT_EQ(HeapBlocksInUse(), blocks) << c.Label;
    }
    FreeEntryList(list);
    FreeSpecList(specs);
    CloseArchive(e);
}

}  // namespace
}  // namespace drelvan
