/*
 * Drives one archive job from opening to the closing message. A failed open ends it early;
 * otherwise either the listing branch or the extract/test branch configures the engine and runs.
 * Both report through the engine's StatusCode, whose remainder then selects the message and
 * decides whether the archive is closed.
 */
#include "frontend/run_job.h"

#include "engine/archive_reader.h"
#include "engine/extraction.h"
#include "frontend/console_hooks.h"
#include "frontend/listing.h"

namespace drelvan {
namespace {

// The lambdas hold fe by reference, so fe must outlive any engine call that can fire them.
// Entry-done, progress and name-check return an answer to the engine; name-check also passes the
// name as modifiable.
void InstallHooks(FrontEnd& fe, Engine& engine) {
    SetOnEntryStart(engine, [&fe](uint8_t method, const PathString& name) { ShowEntryStart(fe, method, name); });
    SetOnEntryDone(engine, [&fe](const CentralHeader& header, const PathString& name, uint16_t status) {
        return ShowEntryResult(fe, header, name, status);
    });
    SetOnProgress(engine, [&fe](uint32_t done, uint32_t total) { return ShowProgress(fe, done, total); });
    SetOnArchiveOpened(engine, [&fe](const PathString& name, const uint8_t* comment, uint16_t length) {
        ShowArchive(fe, name, comment, length);
    });
    SetOnNameCheck(engine, [&fe](const CentralHeader& header, PathString& name) { return AskOverwrite(fe, header, name); });
}

}  // namespace

std::string_view FinalMessage(uint16_t status) {
    // The remainder drops the multiple of 10000, so 19964 and 9964 both give the format error
    // text.
    switch (status % EntryClass) {
        case 0: return {};
        case ecNoMatchingFiles: return "No matching files";
        case dos::kPathNotFound: return "Path not found";
        case dos::kShortWrite: return "Insufficient disk space";
        case dos::kInsufficientMemory: return "Insufficient memory";
        case ecFormatError: return "ZIP file format error";
        // An abort is silent, like success, yet RunJob does not treat it as success when closing.
        case ecUserAbort: return {};
        default: return "Disk error ";
    }
}

void RunJob(FrontEnd& fe, Engine& engine) {
    OpenArchive(engine, fe.ZipFileName);
    if (engine.StatusCode != 0) {
        fe.Console.WriteLine(engine.StatusCode == ecNotZipFile ? "ZIP file not valid" : "Cannot open ZIP file");
        return;
    }

    if (fe.ViewMode) {
        SetFlags(engine, ofFileComments);
        SetFlags(engine, ofArchiveComment);
        SetOnArchiveOpened(engine, [&fe](const PathString& name, const uint8_t* comment, uint16_t length) {
            ShowArchive(fe, name, comment, length);
        });
        InitEntryList(fe.Listing);
        ScanCentralDirectory(engine, fe.Listing, fe.FileSpecs);
        // A scan that left a nonzero remainder prints no listing, only the final message.
        if (engine.StatusCode % EntryClass == 0) ListEntries(fe, fe.Listing);
    } else {
        SetFlags(engine, ofRestorePaths);
        SetFlags(engine, ofArchiveComment);
        InstallHooks(fe, engine);
        SetOutputBasePath(engine, fe.TargetPath);
        SetHostNames(engine, fe.Output.Charset);
        // Points into engine rather than copying, so it is valid only while engine lives.
        fe.Directories = &engine.Directories;
        // Decoding overlaps the writing of files; a test writes nothing.
        engine.DecodesAhead = !fe.TestMode;
        ExtractAll(engine, fe.FileSpecs);
    }

    const uint16_t status = engine.StatusCode;
    std::string_view message = FinalMessage(status);
    if (!message.empty()) fe.Console.WriteLine(message);
    const uint16_t remainder = status % EntryClass;
    if (remainder == 0 || remainder == ecNoMatchingFiles) CloseArchive(engine);
}

}  // namespace drelvan
