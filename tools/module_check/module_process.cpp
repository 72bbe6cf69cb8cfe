#include "module_process.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct module_watch::shared_record {
  // Bumped each time the child enters or leaves the module's code: the
  // watcher's sign of progress.
  std::atomic<std::uint32_t> steps{0};
  std::atomic<int> code{static_cast<int>(module_code::none)};
  // Where the child's last SIGSEGV or SIGBUS struck.
  std::atomic<std::uintptr_t> fault_address{0};
};

namespace {

module_watch::shared_record* faulting_child_record = nullptr;

// Notes the address for the watcher, then lets the fault take its default
// course: on return the instruction faults again, and the signal ends the
// child as it would have.
void on_fault(int signal_number, siginfo_t* info, void*) {
  if (faulting_child_record != nullptr)
    faulting_child_record->fault_address.store(reinterpret_cast<std::uintptr_t>(info->si_addr));
  std::signal(signal_number, SIG_DFL);
}

std::string signal_text(int signal_number) {
  const char* name = sigabbrev_np(signal_number);
  const char* description = strsignal(signal_number);
  std::string text = name != nullptr ? std::string("SIG") + name
                                     : "signal " + std::to_string(signal_number);
  if (description != nullptr) text += std::string(" (") + description + ")";
  return text;
}

// The processes whose parent is this one, as the kernel lists them for each
// of its threads; empty where /proc does not list children.
std::vector<pid_t> live_children() {
  std::vector<pid_t> pids;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return pids;
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::string path = std::string("/proc/self/task/") + task->d_name + "/children";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string list;
    char chunk[512];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
      list.append(chunk, static_cast<std::size_t>(n));
    close(fd);
    long pid = 0;
    bool in_number = false;
    for (char c : list) {
      if (c >= '0' && c <= '9') {
        pid = pid * 10 + (c - '0');
        in_number = true;
      } else if (in_number) {
        pids.push_back(static_cast<pid_t>(pid));
        pid = 0;
        in_number = false;
      }
    }
    if (in_number) pids.push_back(static_cast<pid_t>(pid));
  }
  closedir(tasks);
  return pids;
}

// Kills and reaps every child of this process but those in `keep`, and the
// children that come to it as their parents end (it is a subreaper);
// returns how many were reaped. Rounds are counted so that a module that
// forks without end cannot keep this busy for ever.
unsigned end_children(const std::vector<pid_t>& keep) {
  unsigned reaped = 0;
  int status;
  for (int round = 0; round < 64; ++round) {
    // With nothing to keep, the ended ones are reaped even where /proc
    // lists no children.
    if (keep.empty())
      while (waitpid(-1, &status, WNOHANG) > 0) ++reaped;
    std::vector<pid_t> live = live_children();
    live.erase(std::remove_if(live.begin(), live.end(),
                              [&](pid_t pid) {
                                return std::find(keep.begin(), keep.end(), pid) != keep.end();
                              }),
               live.end());
    if (live.empty()) break;
    for (pid_t pid : live) kill(pid, SIGKILL);
    for (pid_t pid : live)
      if (waitpid(pid, &status, 0) == pid) ++reaped;
  }
  return reaped;
}

}  // namespace

const char* code_name(module_code code) {
  switch (code) {
    case module_code::init: return HASHRUN_ENTRY_INIT;
    case module_code::update: return HASHRUN_ENTRY_UPDATE;
    case module_code::result: return HASHRUN_ENTRY_RESULT;
    case module_code::initialisers: return "the module's initialiser";
    case module_code::finalisers: return "the module's finaliser";
    case module_code::part_size: return HASHRUN_ENTRY_PART_SIZE;
    case module_code::part: return HASHRUN_ENTRY_PART;
    case module_code::join: return HASHRUN_ENTRY_JOIN;
    case module_code::none: break;
  }
  return "the checking process, outside the module's code,";
}

void write_all(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

void append_u32(std::string& to, std::uint32_t value) {
  to.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::uint32_t read_u32(std::string_view from, std::size_t at) {
  std::uint32_t value = 0;
  if (at + sizeof value <= from.size()) std::memcpy(&value, from.data() + at, sizeof value);
  return value;
}

void append_u64(std::string& to, std::uint64_t value) {
  to.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::uint64_t read_u64(std::string_view from, std::size_t at) {
  std::uint64_t value = 0;
  if (at + sizeof value <= from.size()) std::memcpy(&value, from.data() + at, sizeof value);
  return value;
}

bool send_message(int fd, message_kind kind, std::string_view payload) {
  std::string bytes;
  bytes.reserve(8 + payload.size());
  append_u32(bytes, static_cast<std::uint32_t>(kind));
  append_u32(bytes, static_cast<std::uint32_t>(payload.size()));
  bytes.append(payload);
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // MSG_NOSIGNAL: a child gone is an answer, not a reason to die.
    ssize_t n = ::send(fd, at, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

bool read_exactly(int fd, char* into, std::size_t count) {
  while (count > 0) {
    ssize_t n = read(fd, into, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool read_message(int fd, message& m) {
  char header[8];
  if (!read_exactly(fd, header, sizeof header)) return false;
  std::string_view view(header, sizeof header);
  std::uint32_t length = read_u32(view, 4);
  if (length > max_payload) return false;
  m.kind = static_cast<message_kind>(read_u32(view, 0));
  m.payload.resize(length);
  return read_exactly(fd, m.payload.data(), length);
}

module_watch::module_watch() {
  void* shared = mmap(nullptr, sizeof(shared_record), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return;
  shared_ = new (shared) shared_record;

  // The buffer ends where a page ends, and the page after it is mapped with
  // no access at all.
  std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::size_t buffer_pages = (text_buffer_size + page - 1) / page * page;
  mapping_size_ = buffer_pages + page;
  void* mapping = mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return;
  mapping_ = static_cast<char*>(mapping);
  if (mprotect(mapping_ + buffer_pages, page, PROT_NONE) != 0) return;
  buffer_ = mapping_ + buffer_pages - text_buffer_size;

  // One file for every child, so that what the module wrote adds up over
  // the children that a crash makes necessary.
  output_fd_ = memfd_create("module standard output", MFD_CLOEXEC);
  // Children this process was started with (a shell's process
  // substitution, say) are none of the module's.
  inherited_children_ = live_children();
}

module_watch::~module_watch() {
  stop();
  if (output_fd_ >= 0) close(output_fd_);
  if (mapping_ != nullptr) munmap(mapping_, mapping_size_);
  if (shared_ != nullptr) {
    shared_->~shared_record();
    munmap(shared_, sizeof(shared_record));
  }
}

bool module_watch::start(unsigned time_limit, const std::function<void(int)>& serve) {
  time_limit_ = time_limit;
  timed_out_ = garbled_ = false;
  status_ = start_error_ = 0;
  inbox_.clear();
  shared_->code.store(static_cast<int>(module_code::none));
  shared_->fault_address.store(0);
  // The orphans of the module's processes come to the watcher, not to
  // init, so that the watcher can end them when their child has ended.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  int channel[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
    start_error_ = errno;
    return false;
  }
  // Nothing buffered may be written twice, once by each process.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t watcher = getpid();
  pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    // A group of its own, which the watcher ends with every process the
    // module started in it.
    setpgid(0, 0);
    // A child stuck in the module must not outlive a watcher that was
    // killed; the check of the parent closes the race with its end.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != watcher) _exit(1);
    // The module's grandchildren, orphaned, come here, where the check
    // after each call finds them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    self_ = getpid();
    child_channel_ = channel[1];
    dup2(output_fd_, STDOUT_FILENO);
    rlimit cap = {max_module_output, max_module_output};
    setrlimit(RLIMIT_FSIZE, &cap);
    std::signal(SIGXFSZ, SIG_IGN);
    struct stat st;
    output_size_ = fstat(STDOUT_FILENO, &st) == 0 ? st.st_size : 0;
    folder_fd_ = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd_ >= 0 && fstat(folder_fd_, &st) == 0) {
      folder_dev_ = st.st_dev;
      folder_ino_ = st.st_ino;
    } else if (folder_fd_ >= 0) {
      close(folder_fd_);
      folder_fd_ = -1;
    }
    faulting_child_record = shared_;
    struct sigaction action = {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
    serve(channel[1]);
    // _exit: the module's exit handlers belong to hashrun's exit, which is
    // no check of the contract, and ours must not run twice.
    _exit(0);
  }
  close(channel[1]);
  if (child < 0) {
    start_error_ = errno;
    close(channel[0]);
    return false;
  }
  // Set on both sides, so that it holds whichever runs first.
  setpgid(child, child);
  child_ = child;
  channel_ = channel[0];
  return true;
}

bool module_watch::send(message_kind kind, std::string_view payload) {
  return child_ > 0 && send_message(channel_, kind, payload);
}

bool module_watch::take_message(message& m) {
  if (garbled_ || inbox_.size() < 8) return false;
  std::uint32_t kind = read_u32(inbox_, 0);
  std::uint32_t length = read_u32(inbox_, 4);
  if (length > max_payload || kind < static_cast<std::uint32_t>(message_kind::loaded) ||
      kind > static_cast<std::uint32_t>(message_kind::left_process)) {
    garbled_ = true;
    return false;
  }
  if (inbox_.size() < 8 + std::size_t{length}) return false;
  m.kind = static_cast<message_kind>(kind);
  m.payload.assign(inbox_, 8, length);
  inbox_.erase(0, 8 + std::size_t{length});
  return true;
}

// What is in the channel now, without waiting.
void module_watch::drain() {
  char chunk[65536];
  for (;;) {
    ssize_t n = recv(channel_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    inbox_.append(chunk, static_cast<std::size_t>(n));
  }
}

// Ends the child's group (the child is not reaped yet, so its number still
// names that group and no other), then the child, then whatever of the
// module's processes came to the watcher.
void module_watch::end_child() {
  kill(-child_, SIGKILL);
  kill(child_, SIGKILL);  // it may have left its group; an ended child ignores it
  while (waitpid(child_, &status_, 0) < 0 && errno == EINTR) {
  }
  drain();
  close(channel_);
  channel_ = -1;
  child_ = 0;
  stray_processes_ += end_children(inherited_children_);
}

bool module_watch::receive(message& m) {
  if (take_message(m)) return true;
  if (child_ <= 0) return false;
  using clock = std::chrono::steady_clock;
  const auto limit = std::chrono::seconds(time_limit_);
  auto last_progress = clock::now();
  std::uint32_t last_steps = shared_->steps.load();
  bool channel_open = true;
  for (;;) {
    pollfd ready = {channel_, POLLIN, 0};
    // Once the channel is at its end the child is ending too: look soon.
    int polled = poll(&ready, channel_open ? 1 : 0, channel_open ? 100 : 5);
    if (polled > 0) {
      char chunk[65536];
      ssize_t n = recv(channel_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        inbox_.append(chunk, static_cast<std::size_t>(n));
        if (take_message(m)) return true;
        last_progress = clock::now();
      } else if (n == 0) {
        channel_open = false;
      }
    }
    if (garbled_) break;
    // Ended, and not reaped yet (WNOWAIT), so that its group can still be
    // named.
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == child_)
      break;
    std::uint32_t steps = shared_->steps.load();
    if (steps != last_steps) {
      last_steps = steps;
      last_progress = clock::now();
    } else if (clock::now() - last_progress >= limit) {
      timed_out_ = true;
      break;
    }
  }
  end_child();
  // What the child told before it ended (what its calls did) is still
  // delivered.
  return take_message(m);
}

void module_watch::stop() {
  if (child_ > 0) end_child();
}

void module_watch::enter(module_code code) {
  in_code_ = code;
  shared_->code.store(static_cast<int>(code));
  shared_->steps.fetch_add(1);
}

void module_watch::leave() {
  // A copy of the child that the module forked, come back from the call:
  // it must not go on as a second child, answering the checker twice.
  if (getpid() != self_) _exit(0);
  shared_->code.store(static_cast<int>(module_code::none));
  shared_->steps.fetch_add(1);
  after_call(in_code_);
}

// What hashrun's process would be left with after the call: its standard
// output written to, its working folder moved, a process of the module
// running beside it.
void module_watch::after_call(module_code code) {
  std::string what;
  append_u32(what, static_cast<std::uint32_t>(code));
  // What the module left in stdio's buffer is its output too: hashrun
  // would write it out with its own lines.
  std::fflush(stdout);
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) == 0) {
    if (st.st_size > output_size_ && !told_output_) {
      told_output_ = true;
      send_message(child_channel_, message_kind::wrote_output, what);
    }
    output_size_ = st.st_size;
  }
  if (folder_fd_ >= 0 &&
      (stat(".", &st) != 0 || st.st_dev != folder_dev_ || st.st_ino != folder_ino_)) {
    if (!told_folder_) {
      told_folder_ = true;
      char path[PATH_MAX];
      send_message(child_channel_, message_kind::changed_folder,
                   what + (getcwd(path, sizeof path) != nullptr ? path : "a folder with no path"));
    }
    // Back, so that the later checks run where they started.
    if (fchdir(folder_fd_) != 0) _exit(1);
  }
  int status;
  // -1 (ECHILD) when the process has no child at all, running or ended.
  if (waitpid(-1, &status, WNOHANG) != -1) {
    if (!told_process_) {
      told_process_ = true;
      send_message(child_channel_, message_kind::left_process, what);
    }
    end_children({});
  }
}

std::string module_watch::how_it_ended() const {
  if (start_error_ != 0)
    return std::string("the module's process could not be started: ") + std::strerror(start_error_);
  auto code = static_cast<module_code>(shared_->code.load());
  std::string who = code_name(code);
  if (garbled_) return who + " garbled what the module's process told the checker";
  if (timed_out_) {
    return who + " did not return within " + std::to_string(time_limit_) +
           (time_limit_ == 1 ? " second" : " seconds");
  }
  if (WIFEXITED(status_))
    return who + " ended the process with exit status " + std::to_string(WEXITSTATUS(status_));
  if (WIFSIGNALED(status_)) {
    int signal_number = WTERMSIG(status_);
    auto fault = shared_->fault_address.load();
    auto guard_begin = reinterpret_cast<std::uintptr_t>(buffer_ + text_buffer_size);
    auto guard_end = reinterpret_cast<std::uintptr_t>(mapping_ + mapping_size_);
    if ((signal_number == SIGSEGV || signal_number == SIGBUS) && buffer_ != nullptr &&
        fault >= guard_begin && fault < guard_end)
      return who + " went past the end of the " + std::to_string(text_buffer_size) +
             "-byte text buffer";
    return who + " was killed by " + signal_text(signal_number);
  }
  return who + " ended the process";
}

std::string module_watch::module_output() const {
  std::string output;
  struct stat st;
  if (output_fd_ < 0 || fstat(output_fd_, &st) != 0) return output;
  output.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), max_module_output));
  std::size_t got = 0;
  while (got < output.size()) {
    ssize_t n =
        pread(output_fd_, output.data() + got, output.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  output.resize(got);
  return output;
}
