// The stat cache's services over POSIX: stat's fields, a file written
// beside its target and renamed over it, and the owner and mode question.
#include "native.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace native {

namespace {

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::string folder_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

}  // namespace

APIRET status_of(const std::string& name, file_status* status) {
  struct stat info;
  if (stat(name.c_str(), &info) != 0) return static_cast<APIRET>(errno);
  status->device = static_cast<std::uint64_t>(info.st_dev);
  status->file = static_cast<std::uint64_t>(info.st_ino);
  status->size = static_cast<std::uint64_t>(info.st_size);
  status->modified_ns = nanoseconds(info.st_mtim);
  status->changed_ns = nanoseconds(info.st_ctim);
  status->regular = S_ISREG(info.st_mode);
  return NO_ERROR;
}

APIRET create_beside(const std::string& target, std::string* temp, std::FILE** file) {
  std::string name = target + ".XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) return static_cast<APIRET>(errno);
  // mkstemp's file is the owner's alone; the list keeps the mode it had,
  // or gets the one a shell's redirection would give it.
  mode_t mode;
  struct stat info;
  if (stat(target.c_str(), &info) == 0) {
    mode = info.st_mode & 07777;
  } else {
    const mode_t mask = umask(022);
    umask(mask);
    mode = 0666 & ~mask;
  }
  std::FILE* f = nullptr;
  if (fchmod(fd, mode) != 0 || (f = fdopen(fd, "wb")) == nullptr) {
    const int code = errno;
    close(fd);
    unlink(name.c_str());
    return static_cast<APIRET>(code);
  }
  *temp = std::move(name);
  *file = f;
  return NO_ERROR;
}

APIRET flush_to_disk(std::FILE* file) {
  if (std::fflush(file) != 0 || fsync(fileno(file)) != 0) return static_cast<APIRET>(errno);
  return NO_ERROR;
}

APIRET replace_with(const std::string& temp, const std::string& target) {
  if (rename(temp.c_str(), target.c_str()) != 0) return static_cast<APIRET>(errno);
  // The rename is on disk once the folder is.
  const int folder = open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return static_cast<APIRET>(errno);
  const int code = fsync(folder) == 0 || errno == EINVAL ? 0 : errno;
  close(folder);
  return static_cast<APIRET>(code);
}

bool owner_and_mode_trusted(const std::string& name, std::string* why) {
  struct stat info;
  if (stat(name.c_str(), &info) != 0) return true;  // nothing there to trust or refuse
  if (info.st_uid != 0 && info.st_uid != geteuid()) {
    *why = "owned by user " + std::to_string(info.st_uid) +
           ", neither root nor the user running this program";
    return false;
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    *why = (info.st_mode & S_IWOTH) != 0 ? "may be written by anyone"
                                         : "may be written by its group";
    return false;
  }
  return true;
}

#ifdef HASHRUN_TEST_HOOKS
void stop_point(const char* point) {
  const char* wanted = std::getenv("HASHRUN_TEST_STOP");
  if (wanted != nullptr && std::strcmp(wanted, point) == 0) kill(getpid(), SIGKILL);
}
#else
void stop_point(const char*) {}
#endif

}  // namespace native
