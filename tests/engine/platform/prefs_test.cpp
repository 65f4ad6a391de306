/*
 * Runs a SQLite-backed store of integer preferences against real files in a temporary folder made
 * for each test. Most tests write through one store, let it close or die, then open the same path
 * again, so that the answer comes from the file and not from memory. Damage, locks, full devices
 * and read-only files are set up from outside with raw bytes, a second SQLite connection, a
 * simulated disk or file modes. The engine's log is shared by the whole process and is part of
 * what is checked, so tests clear it before the step whose messages they count.
 */
#include "engine/platform/prefs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "engine/platform/log.h"
#include "support/full_disk.h"

namespace fs = std::filesystem;
using engine::LogLevel;
using engine::PreferencesStore;

namespace {

class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's in place, so it needs a mutable buffer, and
    // tmpl holds the real folder name only after the call.
    std::string tmpl = (fs::temp_directory_path() / "prefs-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    file = (dir / "prefs.db").string();
    engine::log::clear();
  }
  void TearDown() override { fs::remove_all(dir); }

  // Binary mode keeps the bytes exact for comparison. A file that cannot be opened reads as an
  // empty string, not as an error.
  static std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The stream is a temporary, so the file is truncated, written and closed by the end of the
  // statement and the next line can open it.
  static void writeBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // Lists the stores that were moved aside. Their -wal and -shm companions are skipped, so one
  // damaged store counts once even when its journal moved with it. The order is whatever the
  // directory gives.
  std::vector<fs::path> damagedCopies() const {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string name = e.path().filename().string();
      if (name.starts_with("prefs.db.damaged-") && !name.ends_with("-wal") &&
          !name.ends_with("-shm"))
        found.push_back(e.path());
    }
    return found;
  }

  fs::path dir;
  std::string file;
};

TEST_F(PrefsTest, ValuesSurviveReopenAndDeletesStick) {
  {
    // The inner scope ends this store before the next one opens, so the checks below read what
    // reached the file.
    PreferencesStore store;
    ASSERT_TRUE(store.open(file));
    EXPECT_FALSE(store.hasKey("Coin"));
    EXPECT_EQ(store.getInt("Coin"), 0);
    EXPECT_EQ(store.getInt("Coin", 250), 250);
    store.setInt("Coin", 1200);
    store.setInt("Level", 3);
    store.setInt("Level", 4);  // overwrite
    store.setInt("Min", INT32_MIN);
    store.setInt("Max", INT32_MAX);
    store.setInt("Gone", 7);
    store.deleteKey("Gone");
    // Deleting a key that was never set must pass quietly: the error count at the end of the test
    // has to be 0.
    store.deleteKey("NeverThere");
    EXPECT_TRUE(store.isDurable());
  }
  PreferencesStore store;
  ASSERT_TRUE(store.open(file));
  EXPECT_EQ(store.getInt("Coin"), 1200);
  EXPECT_EQ(store.getInt("Level"), 4);
  EXPECT_EQ(store.getInt("Min"), INT32_MIN);
  EXPECT_EQ(store.getInt("Max"), INT32_MAX);
  EXPECT_FALSE(store.hasKey("Gone"));
  EXPECT_EQ(store.getInt("Gone", -1), -1);

  // Checked twice: before close the answer may come from memory, after the reopen it can only come
  // from the file.
  store.deleteAll();
  EXPECT_FALSE(store.hasKey("Coin"));
  store.close();
  ASSERT_TRUE(store.open(file));
  EXPECT_FALSE(store.hasKey("Coin"));
  EXPECT_FALSE(store.hasKey("Level"));
  EXPECT_EQ(engine::log::count(LogLevel::Error), 0);
}

TEST_F(PrefsTest, HostileKeysAreStoredAsPlainText) {
  // The key with a NUL byte needs its length given: 3 + 1 + 6 = 10. Built from the bare literal it
  // would stop at "nul" and test nothing.
  const std::vector<std::string> keys = {
      "x'); DROP TABLE prefs; --",
      "a\"b'c;d",
      "'; DELETE FROM prefs WHERE '1'='1",
      "",
      std::string("nul\0inside", 10),
      "spaces and\nnewline",
      "\xC3\xA9t\xC3\xA9",
  };
  {
    PreferencesStore store;
    ASSERT_TRUE(store.open(file));
    store.setInt("Coin", 99);
    // Values start at 1, so none equals the 0 of an absent key or the -1 fallback used below, and
    // two keys that fell together would show as a wrong number.
    for (size_t i = 0; i < keys.size(); ++i) store.setInt(keys[i], int(i) + 1);
  }
  PreferencesStore store;
  ASSERT_TRUE(store.open(file));
  EXPECT_EQ(store.getInt("Coin"), 99);
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(store.getInt(keys[i], -1), int(i) + 1) << "key #" << i;
  }
  EXPECT_FALSE(store.hasKey("nul"));  // the key is not cut at the NUL byte
  store.close();

  // Counts rows with plain SQLite, past the store's own reading. A dropped table fails the
  // prepare, and lost or merged keys lower the count from one row per key plus Coin.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM prefs", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), int(keys.size()) + 1);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST_F(PrefsTest, ValueSetJustBeforeSigkillIsInTheFile) {
  // The child opens its own store, since a SQLite connection must not be carried across a fork. It
  // leaves through _exit, so the test framework's exit handlers do not run a second time.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PreferencesStore store;
    if (!store.open(file)) _exit(3);
    store.setInt("Coin", 10);
    store.setInt("Level", 1);
    store.setInt("Coin", 4321);
    // SIGKILL cannot be caught: no destructor, close or flush runs, so the values must have
    // reached the file within the set calls themselves.
    kill(getpid(), SIGKILL);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // If the child exited by itself, the code tells where: 3 means the store did not open.
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  PreferencesStore store;
  ASSERT_TRUE(store.open(file));
  EXPECT_EQ(store.getInt("Coin"), 4321);
  EXPECT_EQ(store.getInt("Level"), 1);
}

// Builds a sound store file, then damages its second page (the table's b-tree).
std::string storeWithDamagedPage(const std::string& path) {
  {
    PreferencesStore store;
    EXPECT_TRUE(store.open(path));
    for (int i = 0; i < 200; ++i) store.setInt("tile" + std::to_string(i), i);
  }
  // Read only after the store above has closed, so that the rows are in the main file and not
  // still in its log.
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // With 4096-byte pages this range is page two. Page one keeps a valid header, so the damage
  // shows only when the table is read. The pattern changes from byte to byte: i = 4096 gives 0xA5,
  // 4097 gives 0xA2, 4098 gives 0xAB.
  for (size_t i = 4096; i < 8192 && i < bytes.size(); ++i) bytes[i] = char(0xA5 ^ (i * 7));
  return bytes;
}

// A sound SQLite file whose prefs table has the right name but other columns, so an integrity
// check alone would accept it.
std::string foreignDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE prefs(name TEXT, amount REAL)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A sound SQLite file with no prefs table at all: creating the missing table in it would write
// into somebody else's data.
std::string otherProgram(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE scores(name TEXT, points INTEGER); INSERT INTO scores "
               "VALUES('a', 1)",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(PrefsTest, DamagedFileIsLoggedMovedAsideAndReplaced) {
  // make returns the bytes of the bad file and may use the path it is given to build them.
  // staleWal says whether a leftover journal is planted beside the file.
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> make;
    bool staleWal = true;
  };
  const std::vector<Case> cases = {
      {"garbage", [](const std::string&) { return std::string(5000, '\x7f') + "not a db"; }},
      {"header then junk",
       [](const std::string&) {
         return std::string("SQLite format 3\0", 16) + std::string(84, 'z');
       }},
      {"damaged page", storeWithDamagedPage},
      {"table of another shape", foreignDatabase},
      {"table of another shape, no journal", foreignDatabase, false},
      {"another program's tables", otherProgram, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so the single moved copy expected below cannot come from the
    // case before.
    fs::remove_all(dir);
    fs::create_directories(dir);
    engine::log::clear();
    const std::string bytes = c.make(file);
    writeBytes(file, bytes);
    // These bytes are no real journal. They serve as a mark to show that the companion moves along
    // with its file, unchanged.
    if (c.staleWal) writeBytes(file + "-wal", "stale wal bytes");
    // With no journal at the start, a -wal found beside the copy later could only come from the
    // open itself.
    for (const char* suffix : {"-wal", "-shm"})
      if (!c.staleWal) fs::remove(file + suffix);

    PreferencesStore store;
    ASSERT_TRUE(store.open(file));
    EXPECT_TRUE(engine::log::contains(LogLevel::Error, file)) << "no error naming the file";
    // The damaged page case did store tile1, so this also shows that the replacement starts empty.
    EXPECT_FALSE(store.hasKey("tile1"));
    EXPECT_EQ(store.getInt("tile1", -5), -5);

    auto copies = damagedCopies();
    ASSERT_EQ(copies.size(), 1u);
    // The copy must match byte for byte: the file is moved before anything is written to it, the
    // change of journal mode included.
    EXPECT_EQ(readBytes(copies[0]), bytes);
    if (c.staleWal) {
      EXPECT_EQ(readBytes(copies[0].string() + "-wal"), "stale wal bytes");
    } else {
      EXPECT_FALSE(fs::exists(copies[0].string() + "-wal")) << "the journal was switched";
    }
    EXPECT_TRUE(engine::log::contains(LogLevel::Error, copies[0].filename().string()));

    store.setInt("Coin", 5);
    store.close();
    // The replacement must pass as sound when it is opened again: its value is kept and no second
    // copy appears.
    ASSERT_TRUE(store.open(file));
    EXPECT_EQ(store.getInt("Coin"), 5);
    EXPECT_EQ(damagedCopies().size(), 1u);
  }
}

TEST_F(PrefsTest, FailedWritesNameTheirCauseOnceAndGetALastTry) {
  PreferencesStore store;
  ASSERT_TRUE(store.open(file));
  store.setInt("Coin", 1);

  // Another writer holds the file's write lock.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  // IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first write.
  // Reading stays possible, but the store's writes get SQLite code 5.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  engine::log::clear();
  store.setInt("Coin", 2);
  // Level was never stored, yet its deletion is still held as unsaved and is named by the failed
  // flush below.
  store.deleteKey("Level");
  {
    // The batch ends, and tries to reach the file, at the closing brace while the lock is still
    // held. This is the third failure with the same cause.
    PreferencesStore::Batch batch(store);
    store.setInt("Manual", 1);
  }
  EXPECT_EQ(engine::log::count(LogLevel::Error), 1) << "one line for one cause";
  EXPECT_TRUE(engine::log::contains(LogLevel::Error, "'Coin'"));
  EXPECT_TRUE(engine::log::contains(LogLevel::Error, file));
  EXPECT_TRUE(engine::log::contains(LogLevel::Error, "database is locked (SQLite code 5)"));
  // This is SQLite's text for success. It would appear if the message were fetched after a later
  // call had replaced the error.
  EXPECT_FALSE(engine::log::contains("not an error"));
  // SQLite says this when a COMMIT or ROLLBACK follows a BEGIN that failed.
  EXPECT_FALSE(engine::log::contains("no transaction is active"));
  EXPECT_EQ(store.getInt("Coin"), 2);  // the game carries on with the new value
  EXPECT_FALSE(store.isDurable());

  // The last try at exit names what is lost while the lock is still held...
  EXPECT_FALSE(store.flush());
  EXPECT_TRUE(engine::log::contains(LogLevel::Error, "could not save 'Coin', 'Level', 'Manual'"));
  // ...and saves everything once it is let go.
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EXPECT_TRUE(store.flush());
  EXPECT_TRUE(store.isDurable());
  // A new value for a key whose deletion was held back: the old deletion must not come back and
  // win after the reopen.
  store.setInt("Level", 6);
  store.close();
  ASSERT_TRUE(store.open(file));
  EXPECT_EQ(store.getInt("Coin"), 2);
  EXPECT_EQ(store.getInt("Level"), 6);
  EXPECT_EQ(store.getInt("Manual"), 1);
}

TEST_F(PrefsTest, AnExclusiveStoreKeepsEveryOtherExclusiveOpenOut) {
#ifdef __EMSCRIPTEN__
  GTEST_SKIP() << "the browser's files take no locks: the page keeps a second tab out";
#endif
  PreferencesStore first;
  ASSERT_TRUE(first.open(file, true));
  first.setInt("Coin", 7);
  PreferencesStore second;
  EXPECT_FALSE(second.open(file, true));
  EXPECT_TRUE(second.lockedByAnother());
  EXPECT_FALSE(second.isOpen());
  second.setInt("Coin", 99);  // memory only: the file is left alone
  EXPECT_TRUE(engine::log::contains(LogLevel::Error, "in use by another copy"));
  first.close();
  ASSERT_TRUE(second.open(file, true)) << "the lock goes with the store that held it";
  EXPECT_FALSE(second.lockedByAnother());
  // The answer is 7, not 99: opening the file replaces what the store held in memory while it was
  // locked out.
  EXPECT_EQ(second.getInt("Coin"), 7);
}

// A device with 64 KB free: the log never outgrows it, however long the game plays.
TEST_F(PrefsTest, ANearlyFullDeviceKeepsEveryWrite) {
  test::FullDisk disk;
  disk.freeBytes = 64 * 1024;
  PreferencesStore store;
  ASSERT_TRUE(store.open(file));
  // Only 12 keys take the 400 writes, so the data stays small while the log would keep growing if
  // it were not folded back.
  for (int i = 0; i < 400; ++i) store.setInt("Tile_" + std::to_string(i % 12), i);
  EXPECT_TRUE(store.isDurable());
  EXPECT_EQ(disk.refusedWrites, 0);
  EXPECT_EQ(engine::log::count(LogLevel::Error), 0);
  // Measured before close, because the log file goes away with the last connection.
  EXPECT_LE(fs::file_size(file + "-wal"), 64u * 1024);
  store.close();
  ASSERT_TRUE(store.open(file));
  // The last i below 400 with i % 12 == 11 is 12 * 32 + 11 = 395.
  EXPECT_EQ(store.getInt("Tile_11"), 395);
}

TEST_F(PrefsTest, AFullDeviceIsNamedAndEverythingHeldIsSavedOnceThereIsRoom) {
  test::FullDisk disk;
  PreferencesStore store;
  ASSERT_TRUE(store.open(file));
  store.setInt("Coin", 0);
  store.setInt("Level", 0);
  store.setInt("Manual", 1);
  store.close();  // the file has every page it needs; the log is gone
  ASSERT_TRUE(store.open(file));
  // These writes put pages into the log, which gives the store something to fold back when no byte
  // is left.
  for (int i = 1; i < 4; ++i) store.setInt("Coin", i);
  // No byte left: only what the log holds can be won back, by folding it into the file.
  disk.freeBytes = 0;
  store.setInt("Coin", 100);
  EXPECT_TRUE(store.isDurable()) << "the cut log made room for the write";
  EXPECT_FALSE(store.deviceFull());

  disk.full = true;
  engine::log::clear();
  store.setInt("Coin", 200);
  store.setInt("Level", 3);
  store.deleteKey("Manual");
  EXPECT_TRUE(store.deviceFull());
  EXPECT_FALSE(store.isDurable());
  EXPECT_EQ(engine::log::count(LogLevel::Error), 1);
  EXPECT_TRUE(engine::log::contains(LogLevel::Error, "database or disk is full"));
  EXPECT_EQ(store.getInt("Coin"), 200) << "the game plays on with what it holds";

  disk.full = false;
  disk.freeBytes = -1;
  // No flush is called: one successful write of another key must carry the held changes with it,
  // the deletion included.
  store.setInt("Spot", 2);
  EXPECT_FALSE(store.deviceFull());
  EXPECT_TRUE(store.isDurable());
  // The first store is still open, so a second one is used to see the file instead of the first
  // one's memory.
  PreferencesStore reread;
  ASSERT_TRUE(reread.open(file));
  EXPECT_EQ(reread.getInt("Coin"), 200);
  EXPECT_EQ(reread.getInt("Level"), 3);
  EXPECT_EQ(reread.getInt("Spot"), 2);
  EXPECT_FALSE(reread.hasKey("Manual"));
}

TEST_F(PrefsTest, StoredValuesOutsideTheRangeOrOfAnotherTypeAreNamedAndDropped) {
  {
    PreferencesStore store;
    ASSERT_TRUE(store.open(file));
    store.setInt("Keep", 1);
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // Values that a plain cast would turn into believable numbers: 4294967796 is 2^32 + 500 and
  // would become 500, 4294967298 would become 2, -2147483649 would wrap to 2147483647 and 12.9
  // would become 12. Max and Min lie exactly on the limits and must be kept.
  const char* rows =
      "INSERT INTO prefs VALUES('Coin', 4294967796), ('Level', 4294967298), "
      "('Low', -2147483649), ('Real', 12.9), ('Text', 'abc'), ('Blob', x'00ff'), "
      "('Max', 2147483647), ('Min', -2147483648)";
  ASSERT_EQ(sqlite3_exec(db, rows, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  engine::log::clear();
  PreferencesStore store;
  ASSERT_TRUE(store.open(file));
  for (const char* key : {"Coin", "Level", "Low", "Real", "Text", "Blob"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(store.hasKey(key));
    EXPECT_TRUE(engine::log::contains(LogLevel::Error, std::string("'") + key + "'"));
  }
  EXPECT_TRUE(engine::log::contains(LogLevel::Error, "4294967796"));
  EXPECT_TRUE(engine::log::contains(LogLevel::Error, "the text 'abc'"));
  // One line for each bad row and none for Max, Min or Keep.
  EXPECT_EQ(engine::log::count(LogLevel::Error), 6);
  EXPECT_EQ(store.getInt("Max"), 2147483647);
  EXPECT_EQ(store.getInt("Min"), -2147483648);
  EXPECT_EQ(store.getInt("Keep"), 1);
  store.close();

  engine::log::clear();
  ASSERT_TRUE(store.open(file));
  EXPECT_EQ(engine::log::count(LogLevel::Error), 0) << "the damaged rows left the file";
  EXPECT_EQ(store.getInt("Max"), 2147483647);
}

TEST_F(PrefsTest, ReadOnlyFileIsReadAndPlayedWithoutWriting) {
  {
    PreferencesStore store;
    ASSERT_TRUE(store.open(file));
    store.setInt("Coin", 4321);
  }
  const std::string before = readBytes(file);
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // mkdtemp opens the folder to its owner alone. Others need read and search rights to reach the
  // file once the child has changed user, but get no write right, so they cannot create a journal
  // there.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  // A child is used because root cannot take its rights back after setuid. Failed expectations in
  // a child would not reach the parent, so each step has its own exit code.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Root writes anything: the file is read only for an ordinary user.
    if (geteuid() == 0 && setuid(65534) != 0) _exit(10);
    PreferencesStore store;
    if (!store.open(file)) _exit(11);
    if (!store.isReadOnly() || !store.isOpen()) _exit(12);
    if (store.getInt("Coin") != 4321) _exit(13);
    store.setInt("Coin", 5);
    store.setInt("Level", 2);
    store.deleteKey("Level");
    if (store.getInt("Coin") != 5) _exit(14);  // play goes on from memory
    // Changes to a read-only store count as memory only, not as unsaved, so flush has nothing to
    // fail on.
    if (!store.flush()) _exit(15);
    if (engine::log::count(LogLevel::Error) != 0) _exit(16);
    if (engine::log::count(LogLevel::Warning) != 1) _exit(17);  // said once
    if (!engine::log::contains(LogLevel::Warning, "read-only")) _exit(18);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(readBytes(file), before);
  EXPECT_FALSE(fs::exists(file + "-wal"));
}

TEST_F(PrefsTest, UnusablePathFallsBackToMemory) {
  PreferencesStore store;
  EXPECT_FALSE(store.open(dir.string()));  // a folder, not a file
  EXPECT_TRUE(engine::log::contains(LogLevel::Error, dir.string()));
  EXPECT_FALSE(store.isOpen());
  store.setInt("Coin", 3);
  EXPECT_EQ(store.getInt("Coin"), 3);
  // A path that cannot be opened is not a damaged store: the folder must stay where it is and not
  // be moved aside.
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST_F(PrefsTest, CurrentStoreFollowsTheChosenPath) {
  engine::setCurrentPrefsPath(file);
  engine::prefs().setInt("Level", 2);
  EXPECT_EQ(engine::prefs().path(), file);
  engine::setCurrentPrefsPath("");
  EXPECT_FALSE(engine::prefs().hasKey("Level"));
  engine::prefs().setInt("Level", 9);
  EXPECT_EQ(engine::prefs().getInt("Level"), 9);
  engine::setCurrentPrefsPath(file);
  // Back on the file the value is 2, not 9: what was set under the other path does not leak into
  // this store.
  EXPECT_EQ(engine::prefs().getInt("Level"), 2);
  // The current store outlives the test, so it is taken off the file before TearDown deletes the
  // folder.
  engine::setCurrentPrefsPath("");
}

TEST_F(PrefsTest, DefaultPathIsInTheUsersDataFolder) {
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied before setenv, which may invalidate the pointer from getenv. Afterwards old only tells
  // whether the variable was set at all.
  std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  EXPECT_EQ(PreferencesStore::defaultPath(), (dir / "rollmerge" / "prefs.db").string());
  // Asking for the path also creates its folder, so a store can be opened there directly.
  EXPECT_TRUE(fs::is_directory(dir / "rollmerge"));
  if (old) {
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace

namespace {
// A batch reaches the file whole or not at all, even when the process dies inside it.
TEST_F(PrefsTest, BatchIsAllOrNothingAcrossAKill) {
  {
    PreferencesStore store;
    ASSERT_TRUE(store.open(file));
    store.setInt("Coin", 900);
  }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PreferencesStore store;
    if (!store.open(file)) _exit(3);
    PreferencesStore::Batch batch(store);
    store.setInt("Coin", 600);
    store.setInt("Tile_r0c0", 1);
    if (store.getInt("Coin") != 600) _exit(4);  // reads see the batch at once
    // The batch is still open here and its destructor does not run, so neither of its two changes
    // may be found in the file.
    raise(SIGKILL);
    _exit(5);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << status;
  PreferencesStore store;
  ASSERT_TRUE(store.open(file));
  EXPECT_EQ(store.getInt("Coin"), 900);
  EXPECT_FALSE(store.hasKey("Tile_r0c0"));
  {
    PreferencesStore::Batch outer(store);
    {
      // SQLite refuses a BEGIN inside a transaction, so the inner batch has to join the outer one,
      // and the changes after its end still belong to the outer batch.
      PreferencesStore::Batch inner(store);
      store.setInt("Coin", 600);
    }
    store.setInt("Tile_r0c0", 1);
    store.deleteKey("Nothing");
  }
  EXPECT_TRUE(store.isDurable());
  store.close();
  ASSERT_TRUE(store.open(file));
  EXPECT_EQ(store.getInt("Coin"), 600);
  EXPECT_EQ(store.getInt("Tile_r0c0"), 1);
}
}  // namespace
