#include <emscripten.h>

#include "engine/platform/store_sync.h"

namespace engine {

// The page's script copies the save folder to IndexedDB, one copy at a time, coalescing the
// commits made while one runs into the next.
void storeWritesCommitted() {
  EM_ASM({
    if (Module.rollmergeSyncSave) Module.rollmergeSyncSave();
  });
}

}  // namespace engine
