#include "engine/platform/prefs.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  // The low byte of an extended result code is its primary code: SQLITE_CORRUPT_VTAB, 267, masks
  // to 11, which is SQLITE_CORRUPT.
  rc &= 0xff;
  return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

// Runs one statement to the end; `firstRow` receives column 0 of the first row.
int run(sqlite3* db, const char* sql, std::string* firstRow = nullptr) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  // A failed prepare leaves stmt null, so there is nothing to finalize on this path.
  if (rc != SQLITE_OK) return rc;
  bool first = true;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (first && firstRow) {
      // The text is copied at once, because SQLite's pointer is valid only until the next step or
      // finalize.
      const auto* text = sqlite3_column_text(stmt, 0);
      *firstRow = text ? reinterpret_cast<const char*>(text) : "";
    }
    first = false;
  }
  sqlite3_finalize(stmt);
  // SQLITE_DONE is the normal end of stepping; it becomes SQLITE_OK so that callers have one
  // success code to test.
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// SQLITE_STATIC binds without copying, so the key's memory must outlive the step; writeValue binds
// and steps within one call.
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

// `path` as the path part of a file: URI (reserved characters escaped).
std::string uriPath(const std::string& path) {
  std::string abs = fs::absolute(path).string();
  std::string out;
  for (unsigned char c : abs) {
    // In a URI '?' and '#' end the path and '%' starts an escape, so "my prefs?.db" has to become
    // "my%20prefs%3F.db".
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c == ' ') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out;
}

// Renames the file and its -wal/-shm companions; returns the new name, or empty on failure.
std::string moveAside(const std::string& path) {
  std::string base = path + ".damaged-" + timeStamp();
  std::string aside = base;
  std::error_code ec;
  // The stamp has a resolution of one second, so a second file set aside within the same second
  // gets "-2" at the end.
  for (int n = 2; fs::exists(aside, ec); ++n) aside = base + "-" + std::to_string(n);
  fs::rename(path, aside, ec);
  if (ec) return {};
  // The companions must leave with the file: a -wal left behind would sit beside the new database
  // made at the old path.
  for (const char* suffix : {"-wal", "-shm"}) {
    if (fs::exists(path + suffix, ec)) fs::rename(path + suffix, aside + suffix, ec);
  }
  return aside;
}
}  // namespace

PreferencesStore::~PreferencesStore() {
  releaseDb();
  if (lockFd_ >= 0) ::close(lockFd_);
}

std::string userDataFolder() {
  fs::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as the XDG rules require. HOME comes next, then the
  // user's password entry, and last the current folder.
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
  // sqlite3_close refuses while prepared statements remain, so they go first. Finalizing null does
  // nothing, so a setUp that stopped halfway can be released here too.
  sqlite3_finalize(upsert_);
  sqlite3_finalize(erase_);
  sqlite3_finalize(eraseAll_);
  upsert_ = erase_ = eraseAll_ = nullptr;
  sqlite3_close(db_);
  db_ = nullptr;
}

namespace {
// Whole numbers in the 32-bit range are the only values the game ever stores.
bool readValue(sqlite3_stmt* select, int& out, std::string& shown) {
  // SQLite stores a type with each value, not just with the column, so an INTEGER column can still
  // hand back text or a blob. Each row's type is therefore tested, and shown is filled in only
  // when the value is refused.
  switch (sqlite3_column_type(select, 1)) {
    case SQLITE_INTEGER: {
      sqlite3_int64 v = sqlite3_column_int64(select, 1);
      if (v >= INT32_MIN && v <= INT32_MAX) {
        out = int(v);
        return true;
      }
      shown = std::to_string(v) + ", past the 32-bit range";
      return false;
    }
    case SQLITE_FLOAT:
      shown = std::to_string(sqlite3_column_double(select, 1)) + ", not a whole number";
      return false;
    case SQLITE_TEXT: {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
      std::string text(t ? t : "", size_t(sqlite3_column_bytes(select, 1)));
      if (text.size() > 40) {
        text.resize(40);
        text += "...";
      }
      shown = "the text '" + text + "'";
      return false;
    }
    case SQLITE_BLOB:
      shown = std::to_string(sqlite3_column_bytes(select, 1)) + " bytes of binary data";
      return false;
    default:
      shown = "empty (NULL)";
      return false;
  }
}
}  // namespace

std::string PreferencesStore::describe(int rc) const {
  // The connection's message belongs to the call that just failed; the code names its class.
  std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
  return msg + " (SQLite code " + std::to_string(rc) + ")";
}

bool PreferencesStore::loadValues(sqlite3_stmt* select, bool repairable, std::string& why) {
  // Filled separately and moved into values_ after the last row, so a read that breaks off leaves
  // the map as it was.
  std::map<std::string, int, std::less<>> loaded;
  int rc;
  while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
    const char* k = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
    std::string key(k ? k : "", size_t(sqlite3_column_bytes(select, 0)));
    int value = 0;
    std::string shown;
    if (readValue(select, value, shown)) {
      loaded[key] = value;
      continue;
    }
    log::error("prefs: " + path_ + ": the value under '" + key + "' is " + shown +
               "; it is dropped and the game's default used" +
               (repairable ? "" : " (the file is read-only and keeps it)"));
    // A bad row does not fail the load; its key is remembered so that open can delete the row from
    // a writable file.
    damagedKeys_.push_back(key);
  }
  if (rc != SQLITE_DONE) {
    why = describe(rc);
    return false;
  }
  values_ = std::move(loaded);
  return true;
}

PreferencesStore::Setup PreferencesStore::setUp(std::string& why, bool readOnly) {
  damagedKeys_.clear();
  lastSetupCode_ = 0;
  std::string name = path_;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (readOnly) {
    // A WAL file nobody may write has no shared-memory index; with no journal beside it, the
    // file alone is the whole store and can be read as it stands.
    std::error_code ec;
    bool journal = fs::exists(path_ + "-wal", ec);
    name = "file:" + uriPath(path_) + (journal ? "?mode=ro" : "?immutable=1");
    flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
  }
  int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
  auto fail = [&](int code) {
    why = describe(code);
    lastSetupCode_ = code;
    return isDamageCode(code) ? Setup::Damaged : Setup::Failed;
  };
  if (rc != SQLITE_OK) return fail(rc);
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);

  // Nothing below may change the file until it is known to be ours: a file that is not is moved
  // aside exactly as it was found.
  std::string check;
  if ((rc = run(db_, "PRAGMA quick_check", &check)) != SQLITE_OK) return fail(rc);
  if (check != "ok") {
    why = "integrity check: " + check;
    return Setup::Damaged;
  }
  std::string tables;
  if ((rc = run(db_,
                "SELECT count(*) FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%' "
                "AND name <> 'prefs' AND name NOT LIKE 'sqlite_autoindex_prefs%'",
                &tables)) != SQLITE_OK)
    return fail(rc);
  if (tables != "0") {
    why = "it holds tables of another program";
    return Setup::Damaged;
  }
  std::string ours;
  if ((rc = run(db_, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'prefs'",
                &ours)) != SQLITE_OK)
    return fail(rc);

  // A table of another shape fails these with SQLITE_ERROR: also damage.
  auto prepare = [&](const char* sql, sqlite3_stmt** stmt) {
    int prc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr);
    if (prc == SQLITE_ERROR) {
      why = std::string("its prefs table has another shape: ") + sqlite3_errmsg(db_);
      return SQLITE_CORRUPT;
    }
    if (prc != SQLITE_OK) why = describe(prc);
    return prc;
  };
  auto prepareWrites = [&]() {
    int prc;
    if ((prc = prepare("INSERT INTO prefs(key, value) VALUES(?1, ?2) "
                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                       &upsert_)) != SQLITE_OK ||
        (prc = prepare("DELETE FROM prefs WHERE key = ?1", &erase_)) != SQLITE_OK ||
        (prc = prepare("DELETE FROM prefs", &eraseAll_)) != SQLITE_OK)
      return prc;
    return SQLITE_OK;
  };
  auto failPrepared = [&](int code) { return isDamageCode(code) ? Setup::Damaged : Setup::Failed; };
  readOnly = readOnly || sqlite3_db_readonly(db_, "main") == 1;
  if (ours == "1") {
    sqlite3_stmt* select = nullptr;
    if ((rc = prepare("SELECT key, value FROM prefs", &select)) != SQLITE_OK)
      return failPrepared(rc);
    bool loaded = loadValues(select, !readOnly, why);
    sqlite3_finalize(select);
    if (!loaded) return Setup::Failed;
    // Statements are checked against the table before the journal switch writes to the file.
    if ((rc = prepareWrites()) != SQLITE_OK) return failPrepared(rc);
  }
  if (readOnly) return Setup::ReadOnly;

  std::string mode;
  if ((rc = run(db_, "PRAGMA journal_mode=WAL", &mode)) != SQLITE_OK) return fail(rc);
  if (mode != "wal") log::warning("prefs: " + path_ + ": WAL journal unavailable, using " + mode);
  if ((rc = run(db_, "PRAGMA synchronous=NORMAL")) != SQLITE_OK) return fail(rc);
  // The store is a few pages: its log folds back into the file every few commits and shrinks
  // again, so a nearly full disk still has room for it (left alone, the log grows to 4 MB).
  if ((rc = run(db_, "PRAGMA wal_autocheckpoint=8")) != SQLITE_OK) return fail(rc);
  if ((rc = run(db_, "PRAGMA journal_size_limit=32768")) != SQLITE_OK) return fail(rc);
  if (ours != "1") {
    rc = run(db_,
             "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT "
             "NULL) WITHOUT ROWID");
    if (rc != SQLITE_OK) return fail(rc);
    if ((rc = prepareWrites()) != SQLITE_OK) return failPrepared(rc);
    values_.clear();
  }
  return Setup::Ok;
}

bool PreferencesStore::open(const std::string& path, bool exclusive) {
  close();
  path_ = path;
  std::error_code ec;
  fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  if (exclusive) {
    // A lock file beside the store, not the store itself: the store may be moved aside when
    // damaged, and a lock on a file SQLite also holds would go with any close of it.
    const std::string lockPath = path + ".lock";
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0) {
      log::warning("prefs: cannot create " + lockPath + " (" + std::strerror(errno) +
                   "); another copy of the game could use the store at the same time");
    } else if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(lockFd_);
      lockFd_ = -1;
      if (err == EWOULDBLOCK) {
        lockedByAnother_ = true;
        log::error("prefs: " + path + " is in use by another copy of the game; not opened");
        return false;
      }
      log::warning("prefs: cannot lock " + lockPath + " (" + std::strerror(err) + ")");
    }
  }

  std::string why;
  Setup result = setUp(why);
  if (result == Setup::Damaged) {
    releaseDb(true);
    values_.clear();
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
  if (result == Setup::Failed && (lastSetupCode_ & 0xff) == SQLITE_READONLY) {
    releaseDb(true);
    result = setUp(why, true);
  }
  if (result == Setup::ReadOnly) {
    // Nothing will be written: let go of the file without a checkpoint touching it.
    releaseDb(true);
    readOnly_ = true;
    log::warning("prefs: " + path +
                 " is read-only: playing from its values; changes are not saved");
    return true;
  }
  if (result != Setup::Ok) {
    releaseDb();
    values_.clear();
    log::error("prefs: cannot use " + path + " (" + why + "); values are kept in memory only");
    return false;
  }
  // Damaged values were named at load; the file forgets them now so the next start is clean.
  for (const std::string& key : damagedKeys_)
    if (!values_.contains(key)) pending_.insert_or_assign(key, std::nullopt);
  damagedKeys_.clear();
  if (!commitPending()) reportWriteFailure(pendingNames());
  return true;
}

void PreferencesStore::close() {
  flush();
  releaseDb();
  if (lockFd_ >= 0) ::close(lockFd_);  // the lock goes with the descriptor
  lockFd_ = -1;
  lockedByAnother_ = false;
  deviceFull_ = false;
  path_.clear();
  values_.clear();
  pending_.clear();
  clearPending_ = false;
  readOnly_ = false;
  reportedCause_.clear();
  lastError_.clear();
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
  // Without a connection the map is the whole store, and nothing is queued.
  if (!db_) return;
  // The queue holds one entry per key, so setting a key three times within a batch writes only the
  // last value.
  pending_.insert_or_assign(std::string(key), value);
  if (batchDepth_ == 0 && !commitPending()) reportWriteFailure("'" + std::string(key) + "'");
}

void PreferencesStore::deleteKey(std::string_view key) {
  if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
  if (!db_) return;
  // An empty optional stands for a removal and replaces any value still queued under this key.
  pending_.insert_or_assign(std::string(key), std::nullopt);
  if (batchDepth_ == 0 && !commitPending()) reportWriteFailure("'" + std::string(key) + "'");
}

void PreferencesStore::deleteAll() {
  values_.clear();
  // Changes queued earlier no longer matter once every row goes; those made after this call queue
  // up anew.
  pending_.clear();
  if (!db_) return;
  clearPending_ = true;
  if (batchDepth_ == 0 && !commitPending()) reportWriteFailure("every key");
}

int PreferencesStore::writeValue(std::string_view key, std::optional<int> value) {
  sqlite3_stmt* stmt = value ? upsert_ : erase_;
  bindKey(stmt, key);
  if (value) sqlite3_bind_int(stmt, 2, *value);
  int rc = sqlite3_step(stmt);
  // Reset after a failed step too, since a statement that has been stepped cannot be bound again
  // until it is reset.
  sqlite3_reset(stmt);
  return rc;
}

int PreferencesStore::writePending() {
  // Changes left by an earlier failure go with the new one, all or nothing.
  const bool transaction = pending_.size() + (clearPending_ ? 1 : 0) > 1;
  auto failed = [&](int rc) {
    lastError_ = describe(rc);
    // Only a transaction still open is rolled back; the error above is the one reported.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return rc;
  };
  int rc;
  if (transaction &&
      (rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)) != SQLITE_OK)
    return failed(rc);
  if (clearPending_) {
    rc = sqlite3_step(eraseAll_);
    sqlite3_reset(eraseAll_);
    if (rc != SQLITE_DONE) return failed(rc);
  }
  for (const auto& [key, value] : pending_)
    if ((rc = writeValue(key, value)) != SQLITE_DONE) return failed(rc);
  if (transaction && (rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr)) != SQLITE_OK)
    return failed(rc);
  return SQLITE_OK;
}

bool PreferencesStore::commitPending() {
  if (!db_ || (pending_.empty() && !clearPending_)) return true;
  int rc = writePending();
  if ((rc & 0xff) == SQLITE_FULL) {
    // The log folded into the file and cut to nothing frees what it held: room for one more try.
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    rc = writePending();
  }
  deviceFull_ = (rc & 0xff) == SQLITE_FULL;
  if (rc != SQLITE_OK) return false;
  pending_.clear();
  clearPending_ = false;
  storeWritesCommitted();  // the browser copies the file to its lasting storage
  if (!reportedCause_.empty()) {
    log::info("prefs: " + path_ + " is written again; the changes kept in memory are saved");
    reportedCause_.clear();
  }
  return true;
}

void PreferencesStore::endBatch() {
  // Only the outermost call commits: going from depth 2 to 1 returns, going from 1 to 0 continues.
  // A call at depth 0 does nothing.
  if (batchDepth_ == 0 || --batchDepth_ > 0) return;
  if (!commitPending()) reportWriteFailure("a batch of changes");
}

void PreferencesStore::reportWriteFailure(std::string_view what) {
  // One line per cause: a store held for a minute would otherwise log every write.
  if (lastError_ == reportedCause_) return;
  reportedCause_ = lastError_;
  log::error("prefs: cannot save " + std::string(what) + " to " + path_ + ": " + lastError_ +
             "; kept in memory and tried again with the next write");
}

std::string PreferencesStore::pendingNames() const {
  std::string names;
  int shown = 0;
  if (clearPending_) names = "the removal of every key";
  for (const auto& [key, value] : pending_) {
    // Eight names are listed and the rest are counted: eleven queued keys end in "and 3 more".
    if (shown++ == 8) {
      names += " and " + std::to_string(pending_.size() - 8) + " more";
      break;
    }
    if (!names.empty()) names += ", ";
    names += "'" + key + "'";
  }
  return names;
}

bool PreferencesStore::flush() {
  if (!db_ || (pending_.empty() && !clearPending_)) return true;
  constexpr int kLastTryMs = 2000;
  // close relies on this as its last chance to save, so a lock is waited for up to 2 seconds
  // instead of 200 ms. The short wait is restored afterwards because the store may stay in use.
  sqlite3_busy_timeout(db_, kLastTryMs);
  bool saved = commitPending();
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  if (saved) return true;
  log::error("prefs: could not save " + pendingNames() + " to " + path_ + ": " + lastError_ +
             "; these changes are lost");
  return false;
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
    // A store that cannot open says why and plays from memory; callers ask isOpen().
    (void)c.store.open(PreferencesStore::defaultPath());
  }
  return c.store;
}

void setCurrentPrefsPath(const std::string& path, bool exclusive) {
  CurrentStore& c = current();
  c.chosen = true;
  if (path.empty()) {
    c.store.close();
  } else {
    (void)c.store.open(path, exclusive);  // as above
  }
}

}  // namespace engine
