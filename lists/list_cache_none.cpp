// A build without SQLite has no stat cache: hashrun-sum refuses --update.
#include "list_cache.hpp"

// Empty but complete, as the destructor below needs the full type to destroy db_.
struct list_cache::database {};

bool list_cache::built() { return false; }
list_cache::list_cache(std::string path) : path_(std::move(path)) {}
list_cache::~list_cache() = default;

// Leaves meta and entries as they were passed, unlike the SQLite build, which clears both first.
bool list_cache::load(cache_meta&, std::unordered_map<std::string, cache_entry>&,
                      std::string* why) {
  *why = "this build has no stat cache";
  return false;
}

bool list_cache::store(const cache_meta&, const std::vector<std::pair<std::string, cache_entry>>&,
                       const std::vector<std::string>&, bool, std::string* why) {
  *why = "this build has no stat cache";
  return false;
}
