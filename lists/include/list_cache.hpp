// The stat cache of hashrun-sum --update: for each name of a list, the
// status its file had when it was digested and the digest, in an SQLite
// database beside the list. This is its storage alone; update_engine
// decides what may be taken from it.
#pragma once

#include "native.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct cache_entry {
  native::file_status status;  // regular is not kept
  std::string digest;          // the module's digest text
  bool seen = false;           // listed by this update
};

// What a cache was made for, kept in its meta table.
struct cache_meta {
  std::int64_t format = 0;
  std::string method;
  std::string tree;             // the working folder, "device:file"
  native::file_status list;     // the list's device, file, size and mtime
  std::int64_t started_ns = 0;  // the start of the update that wrote it
};

class list_cache {
 public:
  // The format this build writes.
  static constexpr std::int64_t format = 1;
  // Whether this build has the stat cache (it was built with SQLite).
  static bool built();

  explicit list_cache(std::string path);
  ~list_cache();
  list_cache(const list_cache&) = delete;
  list_cache& operator=(const list_cache&) = delete;

  // Reads the cache file: false, with the reason, when it is no cache this
  // build can read (the entries are then empty).
  bool load(cache_meta& meta, std::unordered_map<std::string, cache_entry>& entries,
            std::string* why);
  // Writes, in one transaction, the entries `changed` (new, or with a new
  // status or digest), removes those named in `removed`, and the meta.
  // With `fresh`, the file there is removed first and a new one made.
  bool store(const cache_meta& meta,
             const std::vector<std::pair<std::string, cache_entry>>& changed,
             const std::vector<std::string>& removed, bool fresh, std::string* why);

 private:
  std::string path_;
  struct database;
  std::unique_ptr<database> db_;
};
