// Makes the store's committed writes durable where the file system alone does not: the browser
// keeps files in memory until they are copied to IndexedDB. On the desktop there is nothing to do.
#pragma once

namespace engine {

void storeWritesCommitted();

}  // namespace engine
