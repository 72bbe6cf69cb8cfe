// The folder walk of hashrun-sum -r, shared with hashrun-check --audit so
// that both see the same files under the same names.
#pragma once

#include "digest_pool.hpp"

#include <functional>
#include <string>

struct walk_sink {
  // A regular file met by the walk (or one a link leads to), as a job that
  // opens only that file.
  std::function<void(digest_job)> file;
  // A name the walk could not look at (`fails`), or skipped as not a
  // regular file: the text after "program: ".
  std::function<void(std::string text, bool fails)> message;
  // Whether an entry, by its name and its path from `top`, is left out (an
  // excluded folder is not entered); none is when this is empty.
  std::function<bool(const std::string& name, const std::string& relative)> excluded;
};

struct walk_options {
  bool one_file_system = false;  // -x: entries on another file system are left out
  bool no_dereference = false;   // every link met is skipped with a message
};

// Walks the folder `top`, naming each file `top/sub/name` (one '/' between
// parts, whatever `top` ends in).
void walk_tree(const std::string& top, const walk_sink& sink, const walk_options& options = {});
