// A disk that fills, for the store's tests: a SQLite VFS over the default one, made the default
// while a FullDisk lives. Files may grow by `freeBytes` in all (shrinking or deleting a file gives
// its bytes back, -1: no limit); with `full` set every write fails. A write that does not fit
// fails with SQLITE_FULL, as the default VFS reports ENOSPC.
//
//   test::FullDisk disk;          // before the store opens its file
//   disk.freeBytes = 64 * 1024;
#pragma once
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>

namespace test {

// Sits between SQLite and the real default VFS: each opened file gets a wrapper whose method table
// forwards to the real file, while writes, truncations and deletions also keep the byte budget.
// The files share that budget and one method table, both held in this object, so it has to outlive
// every connection opened through it.
class FullDisk {
 public:
  FullDisk() {
    real_ = sqlite3_vfs_find(nullptr);
    // The copy keeps the default's other entry points, so only opening and deleting are replaced
    // here.
    vfs_ = *real_;
    vfs_.zName = "rollmerge-full-disk";
    // SQLite allocates this many bytes per file handle: the wrapper first, then room for the real
    // VFS's own file structure.
    vfs_.szOsFile = int(sizeof(File)) + real_->szOsFile;
    vfs_.pAppData = this;
    vfs_.xOpen = &FullDisk::open;
    vfs_.xDelete = &FullDisk::remove;
    EXPECT_EQ(sqlite3_vfs_register(&vfs_, 1), SQLITE_OK);
  }
  ~FullDisk() { sqlite3_vfs_unregister(&vfs_); }
  // SQLite holds the address of vfs_, and pAppData points back at this object, so a copy would be
  // tied to the original.
  FullDisk(const FullDisk&) = delete;

  // Lowered by growing writes and raised by truncation and deletion; a negative value is left
  // untouched by all three.
  long long freeBytes = -1;
  bool full = false;
  int refusedWrites = 0;

 private:
  // base must stay the first member: SQLite passes a sqlite3_file pointer, which of() casts back
  // to File.
  struct File {
    sqlite3_file base;
    FullDisk* disk;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static File* of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
  static sqlite3_file* real(sqlite3_file* f) { return of(f)->real(); }
  static sqlite3_int64 sizeOf(sqlite3_file* f) {
    sqlite3_int64 n = 0;
    return real(f)->pMethods->xFileSize(real(f), &n) == SQLITE_OK ? n : 0;
  }

  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                  int* outFlags) {
    auto* self = static_cast<FullDisk*>(vfs->pAppData);
    File* f = of(file);
    f->disk = self;
    // SQLite calls xClose only on a file whose pMethods is set, so a failed open that leaves the
    // real file without methods must leave null here too.
    f->base.pMethods = nullptr;
    int rc = self->real_->xOpen(self->real_, name, f->real(), flags, outFlags);
    if (f->real()->pMethods) {
      // The table is filled once, from the first file opened; later files reuse it, and each call
      // still goes through that file's own real methods.
      if (!self->methodsReady_) {
        self->methods_ = *f->real()->pMethods;
        self->methods_.xClose = [](sqlite3_file* g) {
          int r = real(g)->pMethods->xClose(real(g));
          g->pMethods = nullptr;
          return r;
        };
        self->methods_.xRead = [](sqlite3_file* g, void* p, int n, sqlite3_int64 at) {
          return real(g)->pMethods->xRead(real(g), p, n, at);
        };
        self->methods_.xWrite = [](sqlite3_file* g, const void* p, int n, sqlite3_int64 at) {
          FullDisk& d = *of(g)->disk;
          // Only bytes past the current end count. In an 8192-byte file, writing 4096 bytes at
          // 8192 grows it by 4096, while the same write at 0 gives -4096 and passes even with
          // freeBytes at 0.
          const sqlite3_int64 grow = at + n - sizeOf(g);
          if (d.full || (d.freeBytes >= 0 && grow > d.freeBytes)) {
            ++d.refusedWrites;
            return SQLITE_FULL;
          }
          int r = real(g)->pMethods->xWrite(real(g), p, n, at);
          // Charged only after the real write succeeds, so a failed write costs nothing.
          if (r == SQLITE_OK && grow > 0 && d.freeBytes >= 0) d.freeBytes -= grow;
          return r;
        };
        self->methods_.xTruncate = [](sqlite3_file* g, sqlite3_int64 size) {
          FullDisk& d = *of(g)->disk;
          // The old size has to be read before truncating, as the refund is the difference: from
          // 12288 to 4096 bytes gives back 8192.
          const sqlite3_int64 before = sizeOf(g);
          int r = real(g)->pMethods->xTruncate(real(g), size);
          if (r == SQLITE_OK && before > size && d.freeBytes >= 0) d.freeBytes += before - size;
          return r;
        };
        self->methods_.xSync = [](sqlite3_file* g, int flags) {
          return real(g)->pMethods->xSync(real(g), flags);
        };
        self->methods_.xFileSize = [](sqlite3_file* g, sqlite3_int64* n) {
          return real(g)->pMethods->xFileSize(real(g), n);
        };
        self->methods_.xLock = [](sqlite3_file* g, int l) {
          return real(g)->pMethods->xLock(real(g), l);
        };
        self->methods_.xUnlock = [](sqlite3_file* g, int l) {
          return real(g)->pMethods->xUnlock(real(g), l);
        };
        self->methods_.xCheckReservedLock = [](sqlite3_file* g, int* out) {
          return real(g)->pMethods->xCheckReservedLock(real(g), out);
        };
        self->methods_.xFileControl = [](sqlite3_file* g, int op, void* arg) {
          return real(g)->pMethods->xFileControl(real(g), op, arg);
        };
        self->methods_.xSectorSize = [](sqlite3_file* g) {
          return real(g)->pMethods->xSectorSize(real(g));
        };
        self->methods_.xDeviceCharacteristics = [](sqlite3_file* g) {
          return real(g)->pMethods->xDeviceCharacteristics(real(g));
        };
        self->methods_.xShmMap = [](sqlite3_file* g, int page, int size, int extend,
                                    void volatile** out) {
          return real(g)->pMethods->xShmMap(real(g), page, size, extend, out);
        };
        self->methods_.xShmLock = [](sqlite3_file* g, int offset, int n, int flags) {
          return real(g)->pMethods->xShmLock(real(g), offset, n, flags);
        };
        self->methods_.xShmBarrier = [](sqlite3_file* g) {
          real(g)->pMethods->xShmBarrier(real(g));
        };
        self->methods_.xShmUnmap = [](sqlite3_file* g, int del) {
          return real(g)->pMethods->xShmUnmap(real(g), del);
        };
        // Memory maps would let SQLite write past the counted writes: reads and writes only.
        self->methods_.iVersion = 2;
        self->methods_.xFetch = nullptr;
        self->methods_.xUnfetch = nullptr;
        self->methodsReady_ = true;
      }
      f->base.pMethods = &self->methods_;
    }
    return rc;
  }

  static int remove(sqlite3_vfs* vfs, const char* name, int syncDir) {
    auto* self = static_cast<FullDisk*>(vfs->pAppData);
    struct stat st {};
    // Measured before the deletion, while the file still exists; a missing file counts as 0 bytes.
    const long long size = ::stat(name, &st) == 0 ? (long long)st.st_size : 0;
    int rc = self->real_->xDelete(self->real_, name, syncDir);
    if (rc == SQLITE_OK && self->freeBytes >= 0) self->freeBytes += size;
    return rc;
  }

  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};
  bool methodsReady_ = false;
};

}  // namespace test
