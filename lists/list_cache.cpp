// The stat cache over SQLite. The schema (also in hashrun-sum(1)):
//
//   CREATE TABLE meta (key TEXT PRIMARY KEY, value) WITHOUT ROWID;
//   CREATE TABLE files (name BLOB PRIMARY KEY, device INTEGER, inode INTEGER,
//     size INTEGER, mtime_ns INTEGER, ctime_ns INTEGER, method TEXT,
//     digest TEXT, row_check INTEGER) WITHOUT ROWID;
//
// meta holds format, method, tree, list_device, list_inode, list_size,
// list_mtime_ns and started_ns. A name is kept as the bytes the list shows
// before any escape; row_check is FNV-1a (64 bits) over the row's other
// columns, so that a row whose bytes changed on disk without SQLite seeing
// it (a flipped bit, a half-written page) is taken for corruption, not for
// a digest.
#include "list_cache.hpp"

#include <cstring>
#include <filesystem>
#include <sqlite3.h>

namespace {

// sqlite3_exec runs both statements in turn, and store does so inside its transaction, so a fresh
// file ends up with both tables or with neither. The value column of meta has no declared type, so
// numbers stay integers and texts stay texts as they were bound.
constexpr const char* schema =
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value) WITHOUT ROWID;"
    "CREATE TABLE files (name BLOB PRIMARY KEY, device INTEGER, inode INTEGER,"
    " size INTEGER, mtime_ns INTEGER, ctime_ns INTEGER, method TEXT,"
    " digest TEXT, row_check INTEGER) WITHOUT ROWID;";

// FNV-1a with 64 bits: offset basis and prime from the FNV reference.
class fnv1a {
 public:
  void bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) hash_ = (hash_ ^ p[i]) * 0x100000001b3u;
  }
  // The literal's NUL is hashed after the text to mark its end. Without it "ab" then "c" would
  // hash like "a" then "bc", and bytes moved between two neighbouring texts would go unnoticed.
  void text(const std::string& s) {
    bytes(s.data(), s.size());
    bytes("", 1);
  }
  // Least significant byte first, whatever the machine's own order: 258 is hashed as 2, 1 and six
  // zeros. The same row thus gets the same check on every host.
  void number(std::uint64_t v) {
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    bytes(b, 8);
  }
  // SQLite integers are signed, so a hash with its top bit set is stored as a negative number. All
  // 64 bits survive the cast, and load compares the signed values.
  std::int64_t value() const { return static_cast<std::int64_t>(hash_); }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325u;
};

// load and store both call this, so the fields and their order belong to the file format. A change
// here makes each row already on disk fail as corrupt, unless the format number changes with it
// and load turns the file down earlier.
std::int64_t row_check(const std::string& name, const cache_entry& e, const std::string& method) {
  fnv1a h;
  h.text(name);
  h.number(e.status.device);
  h.number(e.status.file);
  h.number(e.status.size);
  h.number(static_cast<std::uint64_t>(e.status.modified_ns));
  h.number(static_cast<std::uint64_t>(e.status.changed_ns));
  h.text(method);
  h.text(e.digest);
  return h.value();
}

// The reason of an SQLite failure, in the words of the warning.
std::string reason(sqlite3* db, int code) {
  // The low byte is SQLite's primary result code; the higher bits only refine it.
  // SQLITE_IOERR_READ, 266, becomes 10, which is SQLITE_IOERR.
  switch (code & 0xff) {
    case SQLITE_NOTADB: return "not a database";
    case SQLITE_CORRUPT: return "corrupt";
    case SQLITE_ERROR: return "not a hashrun-sum cache";
    default: return db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  }
}

// Reads by length, not up to a NUL, so any byte in a name survives. SQLite gives a null pointer
// both for NULL and for a blob of no bytes, and both become the empty string.
std::string column_text(sqlite3_stmt* s, int i) {
  const void* p = sqlite3_column_blob(s, i);
  const int n = sqlite3_column_bytes(s, i);
  return p == nullptr ? std::string() : std::string(static_cast<const char*>(p), n);
}

}  // namespace

// Owns the connection. Each statement has to be finalized before this is destroyed, since
// sqlite3_close refuses to close a connection that still has one.
struct list_cache::database {
  sqlite3* db = nullptr;
  ~database() { sqlite3_close(db); }
};

bool list_cache::built() { return true; }

list_cache::list_cache(std::string path) : path_(std::move(path)) {}
list_cache::~list_cache() = default;

// Reads meta first and the rows only once the format is known to match. When it returns false,
// entries is empty, though meta may be partly filled. Unless the open itself failed, db_ stays
// open for a later store.
bool list_cache::load(cache_meta& meta, std::unordered_map<std::string, cache_entry>& entries,
                      std::string* why) {
  entries.clear();
  meta = {};
  db_ = std::make_unique<database>();
  // Without SQLITE_OPEN_CREATE a missing cache is an error here and no empty file is left behind.
  // SQLite reads the file lazily, so one that is no database shows up only at the first prepare.
  int rc = sqlite3_open_v2(path_.c_str(), &db_->db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    *why = reason(db_->db, rc);
    // Only after reason has copied the message, which belongs to the handle closed here.
    db_.reset();
    return false;
  }
  sqlite3_busy_timeout(db_->db, 10000);
  sqlite3_stmt* s = nullptr;
  rc = sqlite3_prepare_v2(db_->db, "SELECT key, value FROM meta", -1, &s, nullptr);
  bool has_format = false;
  // rc carries the result of the prepare into the loop and is set back to SQLITE_OK after each
  // row. It leaves as SQLITE_DONE only when the whole table was read; after a failed prepare the
  // body never runs and rc keeps that error.
  while (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    const std::string key = column_text(s, 0);
    const std::int64_t number = sqlite3_column_int64(s, 1);
    if (key == "format") meta.format = number, has_format = true;
    else if (key == "method") meta.method = column_text(s, 1);
    else if (key == "tree") meta.tree = column_text(s, 1);
    else if (key == "list_device") meta.list.device = static_cast<std::uint64_t>(number);
    else if (key == "list_inode") meta.list.file = static_cast<std::uint64_t>(number);
    else if (key == "list_size") meta.list.size = static_cast<std::uint64_t>(number);
    else if (key == "list_mtime_ns") meta.list.modified_ns = number;
    else if (key == "started_ns") meta.started_ns = number;
    rc = SQLITE_OK;
  }
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) {
    *why = reason(db_->db, rc);
    return false;
  }
  if (!has_format) {
    *why = "not a hashrun-sum cache";
    return false;
  }
  // Checked before files is touched, since another format may have other columns or another row
  // check.
  if (meta.format != format) {
    *why = "of another format (" + std::to_string(meta.format) + ")";
    return false;
  }
  rc = sqlite3_prepare_v2(db_->db,
                          "SELECT name, device, inode, size, mtime_ns, ctime_ns, method, digest,"
                          " row_check FROM files",
                          -1, &s, nullptr);
  while (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    cache_entry e;
    const std::string name = column_text(s, 0);
    e.status.device = static_cast<std::uint64_t>(sqlite3_column_int64(s, 1));
    e.status.file = static_cast<std::uint64_t>(sqlite3_column_int64(s, 2));
    e.status.size = static_cast<std::uint64_t>(sqlite3_column_int64(s, 3));
    e.status.modified_ns = sqlite3_column_int64(s, 4);
    e.status.changed_ns = sqlite3_column_int64(s, 5);
    const std::string method = column_text(s, 6);
    e.digest = column_text(s, 7);
    // store writes one method into meta and into each row, so a row with another method is
    // inconsistent. A caller that changes the method therefore has to store with fresh: rows kept
    // from the old method would fail here. One bad row discards the whole cache.
    if (method != meta.method || sqlite3_column_int64(s, 8) != row_check(name, e, method)) {
      sqlite3_finalize(s);
      entries.clear();
      *why = "corrupt";
      return false;
    }
    entries.emplace(name, std::move(e));
    rc = SQLITE_OK;
  }
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) {
    entries.clear();
    *why = reason(db_->db, rc);
    return false;
  }
  return true;
}

// Writes everything in one transaction: the meta values, then the changed rows, then the removals,
// so a name in both lists ends up removed. With fresh the old file is replaced; otherwise the
// connection load left open is used, and rows not named stay as they are.
bool list_cache::store(const cache_meta& meta,
                       const std::vector<std::pair<std::string, cache_entry>>& changed,
                       const std::vector<std::string>& removed, bool fresh, std::string* why) {
  sqlite3* db = nullptr;
  // The reason is taken before the ROLLBACK, which would replace the connection's error message.
  // If no transaction was begun, the ROLLBACK merely fails and its result is ignored.
  auto fail = [&](int rc) {
    *why = reason(db, rc);
    if (db != nullptr) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  };
  if (fresh || db_ == nullptr) {
    // Closes load's connection before the file under it is removed.
    db_.reset();
    if (fresh) {
      std::error_code ec;
      // The side files go too: a journal left from the old database could be rolled back into the
      // new one. Errors are ignored here, since side files are often absent.
      for (const char* end : {"", "-journal", "-wal", "-shm"})
        std::filesystem::remove(native::to_path(path_ + end), ec);
    }
    db_ = std::make_unique<database>();
    const int rc = sqlite3_open_v2(path_.c_str(), &db_->db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    db = db_->db;
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_busy_timeout(db, 10000);
  }
  db = db_->db;
  // IMMEDIATE takes the write lock now, so that waiting for another writer happens here, under the
  // busy timeout, and not halfway through the rows.
  int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  if (fresh && (rc = sqlite3_exec(db, schema, nullptr, nullptr, nullptr)) != SQLITE_OK)
    return fail(rc);

  sqlite3_stmt* s = nullptr;
  rc = sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)", -1, &s,
                          nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  const std::pair<const char*, std::int64_t> numbers[] = {
      {"format", format},
      {"list_device", static_cast<std::int64_t>(meta.list.device)},
      {"list_inode", static_cast<std::int64_t>(meta.list.file)},
      {"list_size", static_cast<std::int64_t>(meta.list.size)},
      {"list_mtime_ns", meta.list.modified_ns},
      {"started_ns", meta.started_ns}};
  for (const auto& [key, value] : numbers) {
    // SQLITE_STATIC means that SQLite keeps the pointer and makes no copy, so each bound key, name
    // and text must stay alive and unchanged until its step is done.
    sqlite3_bind_text(s, 1, key, -1, SQLITE_STATIC);
    sqlite3_bind_int64(s, 2, value);
    if ((rc = sqlite3_step(s)) != SQLITE_DONE) break;
    sqlite3_reset(s);
  }
  for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"method", &meta.method},
                                   {"tree", &meta.tree}}) {
    if (rc != SQLITE_DONE) break;
    sqlite3_bind_text(s, 1, key, -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 2, value->data(), static_cast<int>(value->size()), SQLITE_STATIC);
    rc = sqlite3_step(s);
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) return fail(rc);

  rc = sqlite3_prepare_v2(db,
                          "INSERT OR REPLACE INTO files (name, device, inode, size, mtime_ns,"
                          " ctime_ns, method, digest, row_check) VALUES (?,?,?,?,?,?,?,?,?)",
                          -1, &s, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  // The prepare left SQLITE_OK in rc. With an empty list the loop does not run, and the check
  // after it would take that for a failure.
  rc = SQLITE_DONE;
  for (const auto& [name, e] : changed) {
    sqlite3_bind_blob(s, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_int64(s, 2, static_cast<std::int64_t>(e.status.device));
    sqlite3_bind_int64(s, 3, static_cast<std::int64_t>(e.status.file));
    sqlite3_bind_int64(s, 4, static_cast<std::int64_t>(e.status.size));
    sqlite3_bind_int64(s, 5, e.status.modified_ns);
    sqlite3_bind_int64(s, 6, e.status.changed_ns);
    sqlite3_bind_text(s, 7, meta.method.data(), static_cast<int>(meta.method.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(s, 8, e.digest.data(), static_cast<int>(e.digest.size()), SQLITE_STATIC);
    sqlite3_bind_int64(s, 9, row_check(name, e, meta.method));
    if ((rc = sqlite3_step(s)) != SQLITE_DONE) break;
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) return fail(rc);

  rc = sqlite3_prepare_v2(db, "DELETE FROM files WHERE name = ?", -1, &s, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  rc = SQLITE_DONE;
  for (const std::string& name : removed) {
    // Bound as a blob, as the insert does: SQLite never finds a text equal to a blob, so a text
    // here would match no row. A name without a row deletes nothing and still ends in SQLITE_DONE.
    sqlite3_bind_blob(s, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    if ((rc = sqlite3_step(s)) != SQLITE_DONE) break;
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) return fail(rc);
  native::stop_point("storing");  // SQLite's journal then undoes the rows
  rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  return true;
}
