// PreferencesStore::setInt against a raw SQLite prepared upsert on the same table shape, journal
// and sync settings, each committing every write (autocommit) to its own temp file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/platform/prefs.h"

namespace fs = std::filesystem;

namespace {

// Owns a new directory for one benchmark run and deletes it with everything in it on destruction.
// The benchmarks declare it first, so locals declared after it are destroyed before the directory
// goes.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "store-bench-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and tmpl holds the
    // real name afterwards.
    if (!mkdtemp(tmpl.data())) std::abort();
    path = tmpl;
  }
  ~TempDir() { fs::remove_all(path); }
};

// The board saves one key per tile: a few dozen short keys rewritten over and over.
std::vector<std::string> tileKeys() {
  std::vector<std::string> keys;
  for (int i = 0; i < 64; ++i) keys.push_back("tile" + std::to_string(i));
  return keys;
}

void BM_PreferencesStoreSetInt(benchmark::State& state) {
  TempDir dir;
  engine::PreferencesStore store;
  if (!store.open((dir.path / "prefs.db").string())) {
    state.SkipWithError("cannot open the store");
    return;
  }
  const auto keys = tileKeys();
  int i = 0;
  for (auto _ : state) {
    // The mask works because there are 64 keys, a power of two: i = 64 wraps to "tile0" and i = 65
    // to "tile1". After the first 64 writes each call updates an existing row.
    store.setInt(keys[i & 63], i);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PreferencesStoreSetInt);

void BM_RawSqliteUpsert(benchmark::State& state) {
  TempDir dir;
  sqlite3* db = nullptr;
  std::string path = (dir.path / "raw.db").string();
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    state.SkipWithError("cannot open the database");
    return;
  }
  // With a write-ahead log and synchronous=NORMAL, a commit appends to the log without waiting for
  // a disk sync; syncs come at checkpoints.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db,
               "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT "
               "NULL) WITHOUT ROWID",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* upsert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO prefs(key, value) VALUES(?1, ?2) "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                     -1, &upsert, nullptr);
  const auto keys = tileKeys();
  int i = 0;
  for (auto _ : state) {
    const std::string& key = keys[i & 63];
    // SQLITE_STATIC makes SQLite read the key's bytes in place, so they must stay unchanged until
    // the step is done; `keys` outlives the loop.
    sqlite3_bind_text(upsert, 1, key.data(), int(key.size()), SQLITE_STATIC);
    sqlite3_bind_int(upsert, 2, i);
    if (sqlite3_step(upsert) != SQLITE_DONE) state.SkipWithError("upsert failed");
    // A stepped statement must be reset before new values can be bound to it.
    sqlite3_reset(upsert);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
  // The statement goes first, since sqlite3_close refuses to close a connection that still has
  // unfinalized statements.
  sqlite3_finalize(upsert);
  sqlite3_close(db);
}
BENCHMARK(BM_RawSqliteUpsert);

}  // namespace
