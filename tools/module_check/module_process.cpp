#include "module_process.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

struct module_watch::shared_record {
  // Bumped each time the child enters or leaves the module's code: the
  // watcher's sign of progress.
  std::atomic<std::uint32_t> steps{0};
  std::atomic<int> code{static_cast<int>(module_code::none)};
  std::atomic<int> finished{0};
  // Where the child's last SIGSEGV or SIGBUS struck.
  std::atomic<std::uintptr_t> fault_address{0};
  char check[512] = {};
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

// Forwards what is in the pipe now; false at its end.
bool forward(int fd) {
  char chunk[4096];
  ssize_t n = read(fd, chunk, sizeof chunk);
  if (n < 0) return errno == EINTR;
  if (n == 0) return false;
  write_all(STDOUT_FILENO, chunk, static_cast<std::size_t>(n));
  return true;
}

std::string signal_text(int signal_number) {
  const char* name = sigabbrev_np(signal_number);
  const char* description = strsignal(signal_number);
  std::string text = name != nullptr ? std::string("SIG") + name
                                     : "signal " + std::to_string(signal_number);
  if (description != nullptr) text += std::string(" (") + description + ")";
  return text;
}

const char* code_name(module_code code) {
  switch (code) {
    case module_code::init: return "DIGESTINIT";
    case module_code::update: return "DIGESTUPDATE";
    case module_code::result: return "DIGESTRESULT";
    case module_code::initialisers: return "the module's initialiser";
    case module_code::finalisers: return "the module's finaliser";
    case module_code::none: break;
  }
  return "the checking process, outside the module's code,";
}

}  // namespace

void write_all(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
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
}

module_watch::~module_watch() {
  if (mapping_ != nullptr) munmap(mapping_, mapping_size_);
  if (shared_ != nullptr) {
    shared_->~shared_record();
    munmap(shared_, sizeof(shared_record));
  }
}

void module_watch::begin_check(std::string_view check) {
  std::size_t n = std::min(check.size(), sizeof shared_->check - 1);
  std::memcpy(shared_->check, check.data(), n);
  shared_->check[n] = '\0';
}

void module_watch::enter(module_code code) {
  shared_->code.store(static_cast<int>(code));
  shared_->steps.fetch_add(1);
}

void module_watch::leave() {
  shared_->code.store(static_cast<int>(module_code::none));
  shared_->steps.fetch_add(1);
}

int module_watch::run(unsigned time_limit, const std::function<int(int)>& checks) {
  time_limit_ = time_limit;
  int line_pipe[2];
  if (pipe2(line_pipe, O_CLOEXEC) != 0) {
    start_error_ = errno;
    return -1;
  }
  // Nothing buffered may be written twice, once by each process.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t watcher = getpid();
  pid_t child = fork();
  if (child == 0) {
    close(line_pipe[0]);
    // A child stuck in the module must not outlive a watcher that was
    // killed; the check of the parent closes the race with its end.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != watcher) _exit(1);
    faulting_child_record = shared_;
    struct sigaction action = {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
    int status = checks(line_pipe[1]);
    shared_->finished.store(1);
    // _exit: the module's exit handlers belong to hashrun's exit, which is
    // no check of the contract, and ours must not run twice.
    _exit(status);
  }
  close(line_pipe[1]);
  if (child < 0) {
    start_error_ = errno;
    close(line_pipe[0]);
    return -1;
  }

  using clock = std::chrono::steady_clock;
  const auto limit = std::chrono::seconds(time_limit);
  auto last_progress = clock::now();
  std::uint32_t last_steps = shared_->steps.load();
  bool pipe_open = true;
  for (;;) {
    pollfd ready = {line_pipe[0], POLLIN, 0};
    // Once the pipe is at its end the child is ending too: look soon.
    int polled = poll(&ready, pipe_open ? 1 : 0, pipe_open ? 100 : 5);
    // A line is progress too: the watcher may have waited on its own
    // output meanwhile, and the child on the pipe.
    bool line_came = polled > 0 && (pipe_open = forward(line_pipe[0]));
    if (waitpid(child, &status_, WNOHANG) == child) break;
    std::uint32_t steps = shared_->steps.load();
    if (steps != last_steps || line_came) {
      last_steps = steps;
      last_progress = clock::now();
    } else if (clock::now() - last_progress >= limit) {
      kill(child, SIGKILL);
      waitpid(child, &status_, 0);
      timed_out_ = true;
      break;
    }
  }
  // What the child wrote before it ended; whatever still holds the pipe
  // open (a process the module started) is not waited for.
  if (pipe_open) {
    fcntl(line_pipe[0], F_SETFL, O_NONBLOCK);
    while (forward(line_pipe[0])) {
    }
  }
  close(line_pipe[0]);
  finished_ = !timed_out_ && shared_->finished.load() != 0 && WIFEXITED(status_);
  return finished_ ? WEXITSTATUS(status_) : -1;
}

std::string module_watch::how_it_ended() const {
  if (finished_) return {};
  if (start_error_ != 0)
    return std::string("the module's process could not be started: ") + std::strerror(start_error_);
  auto code = static_cast<module_code>(shared_->code.load());
  std::string who = code_name(code);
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

std::string module_watch::check_under_way() const {
  if (shared_ == nullptr) return "loads";
  std::string check(shared_->check, strnlen(shared_->check, sizeof shared_->check));
  return check.empty() ? "loads" : check;
}
