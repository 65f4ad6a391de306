// The preferences store: int32 values by text key in one SQLite file.
//
// Every write is committed before the call returns (WAL journal, synchronous=NORMAL), so a killed
// process loses nothing; a power cut may lose the last writes but never corrupts the file. Keys are
// bound as parameters. A damaged file is moved aside as `<path>.damaged-YYYYmmdd-HHMMSS` and the
// store starts empty. Reads come from an in-memory view that every write updates first, so the game
// keeps working when the file cannot be written; such writes are logged and tried again at the
// next write.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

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
  // moved aside and a fresh one started, which counts as success.
  bool open(const std::string& path);
  // Releases the file; the store is empty and memory-only afterwards.
  void close();
  // True while a file backs the store (even if a write to it has failed).
  bool isOpen() const { return db_ != nullptr; }
  // True while a file backs the store and every write so far has reached it.
  bool isDurable() const { return db_ && pending_.empty() && !clearPending_; }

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
  enum class Setup { Ok, Damaged, Failed };
  Setup setUp(std::string& why);
  void releaseDb(bool leaveFilesAsTheyAre = false);
  bool writeValue(std::string_view key, std::optional<int> value);
  bool writeClear();
  bool flushPending();
  void endBatch();
  bool exec(const char* sql);
  void reportWriteFailure(std::string_view what);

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
};

// The user's data folder for the game: $XDG_DATA_HOME (or ~/.local/share) + "/rollmerge"; created
// if missing.
std::string userDataFolder();

// The process-wide store. Opens the path given to setCurrentPrefsPath(), or defaultPath() when none
// was given, at first use; if that fails the store works in memory only (an error is logged).
PreferencesStore& prefs();
// Points prefs() at `path` (opened now); an empty path makes it memory-only.
void setCurrentPrefsPath(const std::string& path);

}  // namespace engine
