// Walk positions by database name, process-wide (kvs.h: walks).
#ifndef LAGM_PLATFORM_KVS_WALKS_H
#define LAGM_PLATFORM_KVS_WALKS_H

#include <string_view>

namespace lagm::kvs {

// Makes the room for the usual walks; called when the backend is opened.
void walks_prepare();
// Forgets the walk of name / every walk. Each takes the walks' lock, which
// comes last wherever it is held with another of the store's locks.
void walks_forget(std::string_view name);
void walks_forget_all();

} // namespace lagm::kvs

#endif
