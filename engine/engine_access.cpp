// The engine as the installed headers see it: an object made on the heap, whose
// status word and option word are read and set through calls, so that a caller never
// depends on the layout of the engine's state.
#include <new>

#include "engine/engine_state.h"

namespace drelvan {

Engine* CreateEngine() {
    Engine* engine = new (std::nothrow) Engine;
    if (engine != nullptr) EngineInit(*engine);
    return engine;
}

void DestroyEngine(Engine* engine) { delete engine; }

uint16_t StatusCode(const Engine& engine) { return engine.StatusCode; }
uint16_t OptionFlags(const Engine& engine) { return engine.OptionFlags; }

void SetFlags(Engine& engine, uint16_t mask) { engine.OptionFlags = static_cast<uint16_t>(engine.OptionFlags | mask); }
void ClearFlags(Engine& engine, uint16_t mask) { engine.OptionFlags = static_cast<uint16_t>(engine.OptionFlags & ~mask); }
bool TestFlags(const Engine& engine, uint16_t mask) { return (engine.OptionFlags & mask) == mask; }

void SetHostNames(Engine& engine, HostCharset charset) { engine.HostNames = charset; }

}  // namespace drelvan
