// The preferences store: int32 values by text key in one SQLite file.
//
// Every write is committed before the call returns (WAL journal, synchronous=NORMAL), so a killed
// process loses nothing; a power cut may lose the last writes but never corrupts the file. Keys are
// bound as parameters. A damaged file, or one whose tables are not ours, is moved aside untouched
// as `<path>.damaged-YYYYmmdd-HHMMSS` and the store starts empty. A stored value that is not a
// whole number in the 32-bit range is named in an error line and dropped, so the game's default
// takes its place. Reads come from an in-memory view that every write updates first, so the game
// keeps working when the file cannot be written; such writes are logged once per cause, tried
// again with the next write and a last time by flush(). A read-only file is read and played from,
// and never written. The log is kept to a few pages; a write that finds the device full folds it
// back into the file, cuts it to nothing and tries once more (deviceFull() while that fails too).
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

class PreferencesStore {
 public:
  PreferencesStore() = default;
  ~PreferencesStore();
  PreferencesStore(const PreferencesStore&) = delete;
  PreferencesStore& operator=(const PreferencesStore&) = delete;

  // $XDG_DATA_HOME (or ~/.local/share) + "/rollmerge/prefs.db"; creates the folder.
  static std::string defaultPath();

  // Closes any open file, then opens (or creates) the file at `path` and loads its values. False
  // when the file cannot be used; the store then keeps values in memory only. A damaged file is
  // moved aside and a fresh one started, which counts as success; so does a file that can only
  // be read (isReadOnly(): its values are played from, changes stay in memory).
  // With `exclusive`, the store first takes a lock that only one store at a time can hold (in
  // any process) on `path` + ".lock"; when another holds it, nothing is opened or created,
  // lockedByAnother() is true and open() returns false.
  [[nodiscard]] bool open(const std::string& path, bool exclusive = false);
  // True when the last open() found the lock held by another store (a second copy of the game).
  bool lockedByAnother() const { return lockedByAnother_; }
  // Flushes, then releases the file; the store is empty and memory-only afterwards.
  void close();
  // True while a file backs the store (even if a write to it has failed, or it is read-only).
  bool isOpen() const { return db_ != nullptr || readOnly_; }
  // True when the file could only be read: changes stay in memory.
  bool isReadOnly() const { return readOnly_; }
  // True while a file backs the store and every write so far has reached it.
  bool isDurable() const { return db_ && pending_.empty() && !clearPending_; }
  // True while changes wait in memory because the last write found the device full (even after
  // folding the log back into the file); false again once a write gets through.
  bool deviceFull() const { return deviceFull_; }
  // Writes what earlier failed writes left in memory, waiting longer for another writer; logs
  // what still could not be saved. True when nothing is left unsaved (or the file is read-only).
  bool flush();

  // True when a value is stored under `key`.
  bool hasKey(std::string_view key) const;
  // The value under `key`, or `defaultValue` when there is none.
  int getInt(std::string_view key, int defaultValue = 0) const;
  // Stores `value` under `key`, committed to the file before returning.
  void setInt(std::string_view key, int value);
  // Removes `key` (nothing happens when it is absent).
  void deleteKey(std::string_view key);
  // Removes every key.
  void deleteAll();
  // The path last given to open() (kept when opening failed); empty when closed.
  const std::string& path() const { return path_; }

  // Groups writes so that they reach the file together or not at all (one transaction), for
  // changes that must never be seen half done, such as a payment and what it bought. Reads see
  // the new values at once; the file gets them when the outermost batch ends. Nests.
  class Batch {
   public:
    explicit Batch(PreferencesStore& store) : store_(store) { ++store_.batchDepth_; }
    ~Batch() { store_.endBatch(); }
    Batch(const Batch&) = delete;

   private:
    PreferencesStore& store_;
  };

 private:
  enum class Setup { Ok, ReadOnly, Damaged, Failed };
  Setup setUp(std::string& why, bool readOnly = false);
  bool loadValues(sqlite3_stmt* select, bool repairable, std::string& why);
  void releaseDb(bool leaveFilesAsTheyAre = false);
  int writeValue(std::string_view key, std::optional<int> value);
  int writePending();
  bool commitPending();
  void endBatch();
  std::string describe(int rc) const;
  void reportWriteFailure(std::string_view what);
  std::string pendingNames() const;

  std::string path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* erase_ = nullptr;
  sqlite3_stmt* eraseAll_ = nullptr;
  std::map<std::string, int, std::less<>> values_;
  // Changes that did not reach the file yet: value, or nullopt for a deletion.
  std::map<std::string, std::optional<int>, std::less<>> pending_;
  bool clearPending_ = false;
  int batchDepth_ = 0;
  bool readOnly_ = false;
  int lockFd_ = -1;  // the open lock file while an exclusive open holds it
  bool lockedByAnother_ = false;
  bool deviceFull_ = false;
  int lastSetupCode_ = 0;
  std::string lastError_;                 // SQLite's message and code for the last failed write
  std::string reportedCause_;             // the cause already logged; cleared once a write succeeds
  std::vector<std::string> damagedKeys_;  // dropped at load, removed from the file once writable
};

// The user's data folder for the game: $XDG_DATA_HOME (or ~/.local/share) + "/rollmerge"; created
// if missing.
std::string userDataFolder();

// The process-wide store. Opens the path given to setCurrentPrefsPath(), or defaultPath() when none
// was given, at first use; if that fails the store works in memory only (an error is logged).
PreferencesStore& prefs();
// Points prefs() at `path` (opened now, exclusively if asked); an empty path makes it memory-only.
void setCurrentPrefsPath(const std::string& path, bool exclusive = false);

}  // namespace engine
