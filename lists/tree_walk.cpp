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
// listed as that file (with --no-dereference no link met is followed, each
// is skipped with a message); FIFOs, devices and sockets are skipped with a
// message, as reading them could wait or never end. The name is opened
// later, by a worker, and may mean another file by then: the job carries
// the identity of the file seen here, and a name that no longer leads to
// it is skipped with the same message.
void walk_tree(const std::string& top, const walk_sink& sink, const walk_options& options) {
  struct level {
    std::string folder;
    std::string relative;  // its path from `top`, empty for `top`
    std::vector<std::string> names;
    std::size_t next = 0;
  };
  std::vector<level> stack;
  // With -x, the file system of `top` (the folder a link leads to, as the
  // operand is walked) is the walk's: an entry on another one, a mount
  // point folder among them, is left out without a word, as du -x leaves
  // it out.
  std::uint64_t top_system = 0;
  if (options.one_file_system) {
    if (APIRET rc = native::file_system_of(top, &top_system); rc != NO_ERROR) {
      sink.message(quote_name(top) + ": " + companion::system_text(rc), true);
      return;
    }
  }
  // Whether `path` is to be left out for -x; also, after its message,
  // when its file system cannot be told.
  auto elsewhere = [&](const std::string& path) {
    if (!options.one_file_system) return false;
    std::uint64_t system = 0;
    if (APIRET rc = native::file_system_of(path, &system); rc != NO_ERROR) {
      sink.message(quote_name(path) + ": " + companion::system_text(rc), true);
      return true;
    }
    return system != top_system;
  };
  auto enter = [&](const std::string& folder, const std::string& relative) {
    level l;
    l.folder = folder;
    l.relative = relative;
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
  enter(top, {});
  while (!stack.empty()) {
    level& l = stack.back();
    if (l.next == l.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::string& base = l.folder;
    const std::string& entry = l.names[l.next++];
    std::string path = base;
    if (path.empty() || path.back() != '/') path += '/';
    path += entry;
    std::string relative = l.relative.empty() ? entry : l.relative + "/" + entry;
    // Left out before it is looked at: an excluded folder is not entered.
    if (sink.excluded && sink.excluded(entry, relative)) continue;
    std::error_code ec;
    fs::file_status own = fs::symlink_status(to_path(path), ec);
    if (ec) {
      sink.message(quote_name(path) + ": " + error_text(ec), true);
      continue;
    }
    if (fs::is_directory(own)) {
      if (!elsewhere(path)) enter(path, relative);
      continue;
    }
    const bool followed = fs::is_symlink(own);
    if (followed && options.no_dereference) {
      sink.message(quote_name(path) + ": symbolic link; skipped", false);
      continue;
    }
    fs::file_status target = own;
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
      if (elsewhere(path)) continue;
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
