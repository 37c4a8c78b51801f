#pragma once

#include <sqlite3.h>

#include <string>

#include <cstring>

// A SQLite VFS for tests only: the default VFS with a count of every write and sync, that can
// be told to fail the Nth of either (SQLITE_IOERR_WRITE or SQLITE_FULL, SQLITE_IOERR_FSYNC), as a
// full or failing flash chip would. Installed as the default VFS, so the code under test uses it
// without knowing.
namespace faulty_vfs {

struct Counts {
  int writes = 0;
  int syncs = 0;
  int failWrite = 0;  // 1-based; 0: none
  int failSync = 0;
  int writeError = SQLITE_IOERR_WRITE;  // what the failed write returns (SQLITE_FULL: no room)
  bool failed = false;                  // the armed fault has happened
  bool failedWriteGrows = false;        // the failed write would have made its file longer
};

inline Counts& counts() {
  static Counts state;
  return state;
}

// Counting starts again from 0; failWrite/failSync 0 fail nothing.
inline void arm(int failWrite, int failSync, int writeError = SQLITE_IOERR_WRITE) {
  counts() = Counts{};
  counts().failWrite = failWrite;
  counts().failSync = failSync;
  counts().writeError = writeError;
}

// For each write and then each sync that a run without faults made (writes and syncs, its
// counts), calls attempt(what, arm): arm() makes that one write or sync fail, and what names it
// ("write 3", "sync 1") for the test's messages.
template <typename Attempt>
void eachFault(int writes, int syncs, Attempt&& attempt) {
  for (const bool failSync : {false, true}) {
    for (int n = 1; n <= (failSync ? syncs : writes); ++n) {
      const std::string what = (failSync ? "sync " : "write ") + std::to_string(n);
      attempt(what, [failSync, n] { arm(failSync ? 0 : n, failSync ? n : 0); });
    }
  }
}

namespace detail {

struct File {
  sqlite3_file base;
  sqlite3_file* real;  // the default VFS's file, in the same allocation after this one
};

inline sqlite3_vfs*& realVfs() {
  static sqlite3_vfs* vfs = nullptr;
  return vfs;
}

inline sqlite3_file* real(sqlite3_file* file) {
  return reinterpret_cast<File*>(file)->real;
}

inline int closeFile(sqlite3_file* f) {
  return real(f)->pMethods->xClose(real(f));
}
inline int read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
}
inline int write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
  Counts& c = counts();
  if (++c.writes == c.failWrite) {
    c.failed = true;
    sqlite3_int64 size = 0;
    c.failedWriteGrows =
        real(f)->pMethods->xFileSize(real(f), &size) != SQLITE_OK || offset + amount > size;
    return c.writeError;
  }
  return real(f)->pMethods->xWrite(real(f), buffer, amount, offset);
}
inline int truncate(sqlite3_file* f, sqlite3_int64 size) {
  return real(f)->pMethods->xTruncate(real(f), size);
}
inline int sync(sqlite3_file* f, int flags) {
  Counts& c = counts();
  if (++c.syncs == c.failSync) {
    c.failed = true;
    return SQLITE_IOERR_FSYNC;
  }
  return real(f)->pMethods->xSync(real(f), flags);
}
inline int fileSize(sqlite3_file* f, sqlite3_int64* size) {
  return real(f)->pMethods->xFileSize(real(f), size);
}
inline int lock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xLock(real(f), level);
}
inline int unlock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xUnlock(real(f), level);
}
inline int checkReservedLock(sqlite3_file* f, int* out) {
  return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
inline int fileControl(sqlite3_file* f, int op, void* arg) {
  return real(f)->pMethods->xFileControl(real(f), op, arg);
}
inline int sectorSize(sqlite3_file* f) {
  return real(f)->pMethods->xSectorSize(real(f));
}
inline int deviceCharacteristics(sqlite3_file* f) {
  return real(f)->pMethods->xDeviceCharacteristics(real(f));
}

// Version 1 methods: no shared memory and no memory map, which the rollback journal that the
// program uses does not need.
inline const sqlite3_io_methods kMethods = {1,
                                            closeFile,
                                            read,
                                            write,
                                            truncate,
                                            sync,
                                            fileSize,
                                            lock,
                                            unlock,
                                            checkReservedLock,
                                            fileControl,
                                            sectorSize,
                                            deviceCharacteristics,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr};

inline int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  File* wrapped = reinterpret_cast<File*>(file);
  wrapped->real = reinterpret_cast<sqlite3_file*>(wrapped + 1);
  const int rc = realVfs()->xOpen(realVfs(), name, wrapped->real, flags, outFlags);
  wrapped->base.pMethods = wrapped->real->pMethods != nullptr ? &kMethods : nullptr;
  return rc;
}

}  // namespace detail

// Registers the VFS as the default (once); later connections count and fail through it.
inline void install() {
  static sqlite3_vfs vfs;
  static bool done = false;
  if (done) {
    return;
  }
  done = true;
  sqlite3_vfs* original = sqlite3_vfs_find(nullptr);
  detail::realVfs() = original;
  std::memcpy(&vfs, original, sizeof vfs);
  vfs.iVersion = original->iVersion;
  vfs.zName = "vellumtap-faulty";
  vfs.szOsFile = static_cast<int>(sizeof(detail::File)) + original->szOsFile;
  vfs.xOpen = detail::open;
  vfs.pNext = nullptr;
  sqlite3_vfs_register(&vfs, 1);
}

}  // namespace faulty_vfs
