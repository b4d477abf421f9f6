// The extraction driver: scans the central directory, then extracts or tests the
// selected members one by one in central-directory order, with the hooks around each.
#pragma once

#include "engine/archive_reader.h"
#include "engine/engine_state.h"
#include "select/file_specs.h"

namespace drelvan {

// Stores the target directory (empty, or made to end in `\` or `:`).
void SetOutputBasePath(Engine& engine, const PathString& path);

void ExtractAll(Engine& engine, const SpecList& specs);
void ExtractEntries(Engine& engine, EntryList& list);
// Extracts or tests one member into the file outputName. A directory entry (the
// EntryNode's DirectoryEntry) makes the directory outputName instead, with every
// missing one above it, while ofRestorePaths is set; sent to the null device, it is
// tested like any other member.
void ExtractEntry(Engine& engine, const CentralHeader& header, PathString outputName, bool directoryEntry = false);

// The output file name of a member: OutputBasePath followed by the stored name made
// relative (no drive, no leading `\`, no `..` component), or by its bare name when
// ofRestorePaths is clear.
// utf8Name: the stored name is UTF-8 (flag bit 11), and its cuts fall between characters.
PathString OutputName(const Engine& engine, const PathString& storedName, bool utf8Name = false);

}  // namespace drelvan
