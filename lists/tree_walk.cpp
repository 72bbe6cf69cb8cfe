#include "tree_walk.hpp"

#include "diagnostics.hpp"
#include "line_forms.hpp"
#include "native.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

using line_forms::quote_name;
using native::from_path;
using native::to_path;
namespace fs = std::filesystem;

namespace {

// The system's text for a walk's error: errno values on POSIX, Windows'
// own error numbers there, as the platform layer's failures are.
std::string error_text(const std::error_code& ec) {
  return companion::system_text(static_cast<APIRET>(ec.value()));
}

}  // namespace

// Depth first, the entries of each folder in byte order of their names, so
// that a list is the same on every run and every machine. Symbolic links to
// folders are not followed (so no walk can loop); a link to a file is
// listed as that file; FIFOs, devices and sockets are skipped with a
// message, as reading them could wait or never end. The name is opened
// later, by a worker, and may mean another file by then: the job carries
// the identity of the file seen here, and a name that no longer leads to
// it is skipped with the same message.
void walk_tree(const std::string& top, const walk_sink& sink) {
  struct level {
    std::string folder;
    std::vector<std::string> names;
    std::size_t next = 0;
  };
  std::vector<level> stack;
  auto enter = [&](const std::string& folder) {
    level l;
    l.folder = folder;
    std::error_code ec;
    fs::directory_iterator it(to_path(folder), ec), end;
    for (; !ec && it != end; it.increment(ec)) l.names.push_back(from_path(it->path().filename()));
    if (ec) {
      sink.message(quote_name(folder) + ": " + error_text(ec), true);
      return;
    }
    std::sort(l.names.begin(), l.names.end());
    stack.push_back(std::move(l));
  };
  enter(top);
  while (!stack.empty()) {
    level& l = stack.back();
    if (l.next == l.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::string& base = l.folder;
    std::string path = base;
    if (path.empty() || path.back() != '/') path += '/';
    path += l.names[l.next++];
    std::error_code ec;
    fs::file_status own = fs::symlink_status(to_path(path), ec);
    if (ec) {
      sink.message(quote_name(path) + ": " + error_text(ec), true);
      continue;
    }
    if (fs::is_directory(own)) {
      enter(path);
      continue;
    }
    fs::file_status target = own;
    const bool followed = fs::is_symlink(own);
    if (followed) {
      target = fs::status(to_path(path), ec);
      if (ec) {
        sink.message(quote_name(path) + ": " + error_text(ec), true);
        continue;
      }
      if (fs::is_directory(target)) continue;
    }
    file_identity seen;
    if (fs::is_regular_file(target)) {
      if (APIRET rc = query_file_identity(path.c_str(), followed, &seen); rc != NO_ERROR) {
        sink.message(quote_name(path) + ": " + companion::system_text(rc), true);
        continue;
      }
    }
    if (seen.regular)
      sink.file({path, {}, job_opening::walked, followed, seen});
    else
      sink.message(quote_name(path) + ": not a regular file; skipped", false);
  }
}
