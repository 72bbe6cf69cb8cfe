// The trust rule of module_search.hpp over POSIX file modes: the path is
// resolved here one name at a time, as the kernel would, so that every
// folder whose entries it goes through is seen, the folders that symbolic
// links lead into included.
#include "module_search.hpp"

#include <cerrno>
#include <climits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The kernel's own bound on the links one path may go through (Linux's
// MAXSYMLINKS).
constexpr int max_links = 40;

class path_walk {
 public:
  explicit path_walk(std::string* why) : why_(why), self_(geteuid()) {}

  APIRET run(const std::string& path);

  // Whether the module file open at `fd` is the one the walk of `path`
  // passed, and still passes the owner and mode question itself.
  APIRET same_file(const std::string& path, int fd);

 private:
  // A folder of the walk and whether it was passed only because it is a
  // sticky folder of root's.
  struct folder {
    std::string path;
    bool by_sticky;
  };

  bool owner_trusted(const std::string& path, const struct stat& st) {
    if (st.st_uid == 0 || st.st_uid == self_) return true;
    return refuse(path + " is owned by user " + std::to_string(st.st_uid) +
                  ", neither root nor the user running this program");
  }

  // The owner and mode question for one file or folder; `*by_sticky` tells
  // whether only the sticky exception let it pass.
  bool trusted(const std::string& path, const struct stat& st, bool* by_sticky) {
    *by_sticky = false;
    if (!owner_trusted(path, st)) return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 && st.st_uid == 0) {
      *by_sticky = true;
      return true;
    }
    return refuse(path + ((st.st_mode & S_IWOTH) != 0 ? " may be written by anyone"
                                                        : " may be written by its group"));
  }

  bool refuse(std::string why) {
    if (why_ != nullptr) *why_ = std::move(why);
    return false;
  }

  std::string* why_;
  uid_t self_;
  struct stat found_ {};  // the module file the walk ended at, once it passed
};

// The names of `path` in the order they are to be taken from the back of
// the returned list.
void push_names(std::vector<std::string>* todo, const std::string& path) {
  std::size_t end = path.size();
  while (end > 0) {
    std::size_t slash = path.rfind('/', end - 1);
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (end > start) todo->push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    end = slash;
  }
}

APIRET path_walk::run(const std::string& given) {
  std::string path = given;
  if (path.empty()) return ENOENT;
  if (path.front() != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return static_cast<APIRET>(errno);
    path = std::string(cwd) + '/' + path;
  }
  struct stat st;
  if (stat("/", &st) != 0) return static_cast<APIRET>(errno);
  bool by_sticky = false;
  if (!trusted("/", st, &by_sticky)) return EACCES;
  // The folders from the root down to where the walk stands.
  std::vector<folder> folders{{"", by_sticky}};
  std::vector<std::string> todo;
  push_names(&todo, path);
  int links = 0;
  while (!todo.empty()) {
    const std::string name = std::move(todo.back());
    todo.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      if (folders.size() > 1) folders.pop_back();
      continue;
    }
    const folder& here = folders.back();
    const std::string next = here.path + '/' + name;
    const bool last = todo.empty();
    // The module's own folder, whose entry for it anyone could replace
    // were its sticky bit all that guarded it, passes without the exception.
    if (last && here.by_sticky) {
      refuse((here.path.empty() ? "/" : here.path) + " may be written by anyone");
      return EACCES;
    }
    if (lstat(next.c_str(), &st) != 0) return static_cast<APIRET>(errno);
    if (S_ISLNK(st.st_mode)) {
      // A link's own mode means nothing, but its owner may replace it in a
      // sticky folder.
      if (++links > max_links) return ELOOP;
      if (!owner_trusted(next, st)) return EACCES;
      char target[PATH_MAX];
      ssize_t n = readlink(next.c_str(), target, sizeof target);
      if (n < 0) return static_cast<APIRET>(errno);
      if (static_cast<std::size_t>(n) == sizeof target) return ENAMETOOLONG;
      const std::string to(target, static_cast<std::size_t>(n));
      if (!to.empty() && to.front() == '/') folders.resize(1);
      push_names(&todo, to);
      continue;
    }
    if (!trusted(next, st, &by_sticky)) return EACCES;
    if (last) {
      if (S_ISDIR(st.st_mode)) return EISDIR;
      found_ = st;
      return NO_ERROR;
    }
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    folders.push_back({next, by_sticky});
  }
  // The path ended in a folder, or in the root.
  return EISDIR;
}

APIRET path_walk::same_file(const std::string& path, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return static_cast<APIRET>(errno);
  if (APIRET rc = run(path); rc != NO_ERROR) return rc;
  if (st.st_dev != found_.st_dev || st.st_ino != found_.st_ino) {
    refuse(path + " is no longer the file that was opened");
    return EACCES;
  }
  bool by_sticky = false;
  return trusted(path, st, &by_sticky) ? NO_ERROR : EACCES;
}

}  // namespace

APIRET module_file_trust(const std::string& path, std::string* why) {
  return path_walk(why).run(path);
}

APIRET module_descriptor_trust(int fd, const std::string& path, std::string* why) {
  return path_walk(why).same_file(path, fd);
}
