// Counts the record decodes that the library asks the engine for: the
// test binary interposes the engine's three decoding entry points (the
// library calls them through its dynamic symbol table) and forwards each
// call to the engine.
#ifndef LAGM_TESTS_PAYLOAD_ENGINE_CALLS_H
#define LAGM_TESTS_PAYLOAD_ENGINE_CALLS_H

namespace engine_calls {

// Decoding calls (of any of the three) since the last reset.
long decodes();
void reset();

} // namespace engine_calls

#endif
