#include "engine/platform/store_sync.h"

namespace engine {

// SQLite's commit already reached the disk.
void storeWritesCommitted() {}

}  // namespace engine
