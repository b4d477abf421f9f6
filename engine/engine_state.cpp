/*
 * Fills and empties the engine's five hook slots; each setter replaces what its slot held.
 */
#include "engine/engine_state.h"

#include <utility>

namespace drelvan {

// Resets the hooks alone: a call on an engine already in use keeps its flags, status and open
// archive.
void EngineInit(Engine& engine) {
    engine.OnArchiveOpened = nullptr;
    engine.OnNameCheck = nullptr;
    engine.OnEntryStart = nullptr;
    engine.OnEntryDone = nullptr;
    engine.OnProgress = nullptr;
}

// The hook arrives by value and is moved on, sparing a second copy of its captures; passing
// nullptr empties the slot again.
void SetOnNameCheck(Engine& engine, NameCheckHook hook) { engine.OnNameCheck = std::move(hook); }
void SetOnArchiveOpened(Engine& engine, ArchiveOpenedHook hook) { engine.OnArchiveOpened = std::move(hook); }
void SetOnEntryStart(Engine& engine, EntryStartHook hook) { engine.OnEntryStart = std::move(hook); }
void SetOnEntryDone(Engine& engine, EntryDoneHook hook) { engine.OnEntryDone = std::move(hook); }
void SetOnProgress(Engine& engine, ProgressHook hook) { engine.OnProgress = std::move(hook); }

}  // namespace drelvan
