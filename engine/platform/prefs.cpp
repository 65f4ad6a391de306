#include "engine/platform/prefs.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "engine/platform/log.h"
#include "engine/platform/store_sync.h"

namespace engine {
namespace fs = std::filesystem;

namespace {
// A writer holding the file (a second copy of the game) gets this long before a write fails.
constexpr int kBusyTimeoutMs = 200;

bool isDamageCode(int rc) {
  rc &= 0xff;
  return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

// Runs one statement to the end; `firstRow` receives column 0 of the first row.
int run(sqlite3* db, const char* sql, std::string* firstRow = nullptr) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) return rc;
  bool first = true;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (first && firstRow) {
      const auto* text = sqlite3_column_text(stmt, 0);
      *firstRow = text ? reinterpret_cast<const char*>(text) : "";
    }
    first = false;
  }
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void bindKey(sqlite3_stmt* stmt, std::string_view key) {
  // An empty view may carry a null pointer, which SQLite would bind as NULL rather than "".
  sqlite3_bind_text(stmt, 1, key.empty() ? "" : key.data(), int(key.size()), SQLITE_STATIC);
}

std::string timeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
  return buf;
}

// Renames the file and its -wal/-shm companions; returns the new name, or empty on failure.
std::string moveAside(const std::string& path) {
  std::string base = path + ".damaged-" + timeStamp();
  std::string aside = base;
  std::error_code ec;
  for (int n = 2; fs::exists(aside, ec); ++n) aside = base + "-" + std::to_string(n);
  fs::rename(path, aside, ec);
  if (ec) return {};
  for (const char* suffix : {"-wal", "-shm"}) {
    if (fs::exists(path + suffix, ec)) fs::rename(path + suffix, aside + suffix, ec);
  }
  return aside;
}
}  // namespace

PreferencesStore::~PreferencesStore() {
  releaseDb();
}

std::string userDataFolder() {
  fs::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* pw = getpwuid(getuid());
      home = pw ? pw->pw_dir : nullptr;
    }
    base = home ? fs::path(home) / ".local" / "share" : fs::path(".");
  }
  fs::path dir = base / "rollmerge";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) log::warning("cannot create the data folder " + dir.string() + ": " + ec.message());
  return dir.string();
}

std::string PreferencesStore::defaultPath() {
  return (fs::path(userDataFolder()) / "prefs.db").string();
}

void PreferencesStore::releaseDb(bool leaveFilesAsTheyAre) {
  if (!db_) return;
  // A damaged file is kept byte for byte: no checkpoint folds its WAL in on close.
  if (leaveFilesAsTheyAre) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_finalize(upsert_);
  sqlite3_finalize(erase_);
  sqlite3_finalize(eraseAll_);
  upsert_ = erase_ = eraseAll_ = nullptr;
  sqlite3_close(db_);
  db_ = nullptr;
}

PreferencesStore::Setup PreferencesStore::setUp(std::string& why) {
  int rc =
      sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  auto fail = [&](int code) {
    why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    return isDamageCode(code) ? Setup::Damaged : Setup::Failed;
  };
  if (rc != SQLITE_OK) return fail(rc);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);

  std::string check;
  if ((rc = run(db_, "PRAGMA quick_check", &check)) != SQLITE_OK) return fail(rc);
  if (check != "ok") {
    why = "integrity check: " + check;
    return Setup::Damaged;
  }
  if (sqlite3_db_readonly(db_, "main") == 1) {
    why = "the file is read-only";
    return Setup::Failed;
  }

  std::string mode;
  if ((rc = run(db_, "PRAGMA journal_mode=WAL", &mode)) != SQLITE_OK) return fail(rc);
  if (mode != "wal") log::warning("prefs: " + path_ + ": WAL journal unavailable, using " + mode);
  if ((rc = run(db_, "PRAGMA synchronous=NORMAL")) != SQLITE_OK) return fail(rc);
  rc = run(db_,
           "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT "
           "NULL) WITHOUT ROWID");
  if (rc != SQLITE_OK) return fail(rc);

  // A table of another shape (not written by us) fails these with SQLITE_ERROR: also damage.
  auto prepare = [&](const char* sql, sqlite3_stmt** stmt) {
    int prc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr);
    return prc == SQLITE_ERROR ? SQLITE_CORRUPT : prc;
  };
  sqlite3_stmt* select = nullptr;
  if ((rc = prepare("SELECT key, value FROM prefs", &select)) != SQLITE_OK) return fail(rc);
  std::map<std::string, int, std::less<>> loaded;
  while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
    const char* key = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
    loaded[std::string(key ? key : "", size_t(sqlite3_column_bytes(select, 0)))] =
        sqlite3_column_int(select, 1);
  }
  sqlite3_finalize(select);
  if (rc != SQLITE_DONE) return fail(rc);

  if ((rc = prepare("INSERT INTO prefs(key, value) VALUES(?1, ?2) "
                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                    &upsert_)) != SQLITE_OK ||
      (rc = prepare("DELETE FROM prefs WHERE key = ?1", &erase_)) != SQLITE_OK ||
      (rc = prepare("DELETE FROM prefs", &eraseAll_)) != SQLITE_OK) {
    return fail(rc);
  }
  values_ = std::move(loaded);
  return Setup::Ok;
}

bool PreferencesStore::open(const std::string& path) {
  close();
  path_ = path;
  std::error_code ec;
  fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);

  std::string why;
  Setup result = setUp(why);
  if (result == Setup::Damaged) {
    releaseDb(true);
    std::string aside = moveAside(path);
    if (aside.empty()) {
      log::error("prefs: " + path + " is damaged (" + why +
                 ") and cannot be moved aside; values are kept in memory only");
      return false;
    }
    log::error("prefs: " + path + " is damaged (" + why + "); moved aside to " + aside +
               ", starting with an empty store");
    result = setUp(why);
  }
  if (result != Setup::Ok) {
    releaseDb();
    values_.clear();
    log::error("prefs: cannot use " + path + " (" + why + "); values are kept in memory only");
    return false;
  }
  return true;
}

void PreferencesStore::close() {
  releaseDb();
  path_.clear();
  values_.clear();
  pending_.clear();
  clearPending_ = false;
}

bool PreferencesStore::hasKey(std::string_view key) const {
  return values_.contains(key);
}

int PreferencesStore::getInt(std::string_view key, int defaultValue) const {
  auto it = values_.find(key);
  return it == values_.end() ? defaultValue : it->second;
}

void PreferencesStore::setInt(std::string_view key, int value) {
  auto it = values_.find(key);
  if (it != values_.end()) {
    it->second = value;
  } else {
    values_.emplace(key, value);
  }
  if (!db_) return;
  if (batchDepth_ > 0) {
    pending_.insert_or_assign(std::string(key), value);
    return;
  }
  if (auto pit = pending_.find(key); pit != pending_.end()) pending_.erase(pit);
  if (!flushPending() || !writeValue(key, value)) {
    pending_.insert_or_assign(std::string(key), value);
    reportWriteFailure(key);
    return;
  }
  storeWritesCommitted();
}

void PreferencesStore::deleteKey(std::string_view key) {
  if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
  if (!db_) return;
  if (batchDepth_ > 0) {
    pending_.insert_or_assign(std::string(key), std::nullopt);
    return;
  }
  if (auto it = pending_.find(key); it != pending_.end()) pending_.erase(it);
  if (!flushPending() || !writeValue(key, std::nullopt)) {
    pending_.insert_or_assign(std::string(key), std::nullopt);
    reportWriteFailure(key);
    return;
  }
  storeWritesCommitted();
}

void PreferencesStore::deleteAll() {
  values_.clear();
  pending_.clear();
  if (!db_) return;
  if (batchDepth_ > 0) {
    clearPending_ = true;
    return;
  }
  clearPending_ = !writeClear();
  if (clearPending_) {
    reportWriteFailure("every key");
    return;
  }
  storeWritesCommitted();
}

bool PreferencesStore::writeValue(std::string_view key, std::optional<int> value) {
  sqlite3_stmt* stmt = value ? upsert_ : erase_;
  bindKey(stmt, key);
  if (value) sqlite3_bind_int(stmt, 2, *value);
  int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  return rc == SQLITE_DONE;
}

bool PreferencesStore::writeClear() {
  int rc = sqlite3_step(eraseAll_);
  sqlite3_reset(eraseAll_);
  return rc == SQLITE_DONE;
}

bool PreferencesStore::flushPending() {
  if (clearPending_) {
    if (!writeClear()) return false;
    clearPending_ = false;
  }
  for (auto it = pending_.begin(); it != pending_.end(); it = pending_.erase(it)) {
    if (!writeValue(it->first, it->second)) return false;
  }
  return true;
}

bool PreferencesStore::exec(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void PreferencesStore::endBatch() {
  if (batchDepth_ == 0 || --batchDepth_ > 0) return;
  if (!db_ || (pending_.empty() && !clearPending_)) return;
  auto saved = pending_;
  bool savedClear = clearPending_;
  if (exec("BEGIN IMMEDIATE") && flushPending() && exec("COMMIT")) {
    storeWritesCommitted();
    return;
  }
  exec("ROLLBACK");
  pending_ = std::move(saved);
  clearPending_ = savedClear;
  reportWriteFailure("a batch of changes");
}

void PreferencesStore::reportWriteFailure(std::string_view what) {
  log::error("prefs: cannot save '" + std::string(what) + "' to " + path_ + ": " +
             sqlite3_errmsg(db_) + "; kept in memory and retried with the next write");
}

namespace {
struct CurrentStore {
  PreferencesStore store;
  bool chosen = false;
};
CurrentStore& current() {
  static CurrentStore c;
  return c;
}
}  // namespace

PreferencesStore& prefs() {
  CurrentStore& c = current();
  if (!c.chosen) {
    c.chosen = true;
    c.store.open(PreferencesStore::defaultPath());
  }
  return c.store;
}

void setCurrentPrefsPath(const std::string& path) {
  CurrentStore& c = current();
  c.chosen = true;
  if (path.empty()) {
    c.store.close();
  } else {
    c.store.open(path);
  }
}

}  // namespace engine
