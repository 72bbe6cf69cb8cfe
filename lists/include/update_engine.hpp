// hashrun-sum --update=LIST: the list written again, as a fresh run with the
// same options would write it, with the digests of the files whose status
// has not changed taken from the stat cache LIST.hashrun-cache.
#pragma once

#include "list_cache.hpp"
#include "sum_engine.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

class update_engine : public sum_memo {
 public:
  update_engine(std::string list, std::string method, bool verbose);
  ~update_engine() override;

  // Reads the cache (a bad one is named in a warning and set aside) and
  // opens the new list beside LIST; false, with a message, when it cannot
  // be made. The engine's lines then go to its one output.
  bool start(sum_settings& settings);
  // Puts the new list in LIST's place and writes the cache; false, with a
  // message, when either failed.
  bool finish();

  bool known(const std::string& name, std::string& text) override;
  void listed(const std::string& name, const std::string& text) override;

 private:
  void warn(const std::string& why);

  std::string list_, method_, cache_name_;
  bool verbose_;
  list_cache cache_;
  cache_meta old_;
  std::unordered_map<std::string, cache_entry> entries_;
  bool fresh_ = true;  // the cache file is to be made anew
  std::int64_t started_ns_ = 0;
  std::string tree_;
  std::string temp_;
  std::FILE* out_ = nullptr;
  // The status each file had before it was handed to the pool.
  std::unordered_map<std::string, native::file_status> pending_;
  std::vector<std::pair<std::string, cache_entry>> changed_;
  bool first_line_ = true;
};
