#include "digest_pool.hpp"

#include "companion.hpp"
#include "file_input.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#ifdef _WIN32
#include "win32/windows_api.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <csignal>
#include <sys/prctl.h>
#endif
#endif

bool is_missing(APIRET code) {
#ifdef _WIN32
  // ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND of <winerror.h>, numbers
  // that OS/2 gives the same errors: Windows tells a missing file from a
  // missing folder on its path.
  constexpr APIRET file_not_found = 2, path_not_found = 3;
  return code == file_not_found || code == path_not_found;
#else
  return code == ENOENT;
#endif
}

namespace {

digest_outcome digest_one(const std::string& name, const method_entries& entries,
                          const open_watch* watch) {
  // On a cache line's boundary, as hashrun's own block: the vector steps
  // load whole 32- and 64-byte stripes.
  alignas(64) unsigned char block[block_size];
  char message[message_size];
  HFILE input = 0;
  if (name != "-") {
    if (APIRET rc = open_input_file(name.c_str(), input_open_mode | OPEN_FLAGS_NOWAIT, &input);
        rc != NO_ERROR)
      return {rc, false, {}};
  }
  if (watch != nullptr) watch->opened(watch->context, input);
  // The text buffer starts as zero bytes for each file, as the module
  // guide promises: a module may append to what it finds there.
  std::memset(message, 0, sizeof message);
  APIRET rc = digest_input_file(input, entries, read_block(block, block_size),
                                message_buffer(message, message_size));
  if (input != 0) close_input(input);
  if (rc != NO_ERROR) return {rc, false, {}};
  if (!digest_text_ends(message)) return {NO_ERROR, false, {}, true};
  return {NO_ERROR, false, std::string(message)};
}

// Whether a file of that name is there to be opened (what digest_one would
// not find missing).
[[maybe_unused]] bool exists(const std::string& name) {
  HFILE input = 0;
  const APIRET rc = open_input_file(
      name.c_str(), OPEN_FLAGS_NOWAIT | OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY, &input);
  if (rc == NO_ERROR) close_input(input);
  return rc == NO_ERROR || !is_missing(rc);
}

// Digests each job when its outcome is collected: one at a time, so that
// every outcome before it is out before the next file is read.
class serial_pool final : public digest_pool {
 public:
  explicit serial_pool(const method_entries& entries) : entries_(entries) {}
  bool accepts() const override { return !held_; }
  void submit(std::uint64_t sequence, digest_job job) override {
    sequence_ = sequence;
    job_ = std::move(job);
    held_ = true;
  }
  bool busy() const override { return held_; }
  void collect(const std::function<void(std::uint64_t, digest_outcome)>& done) override {
    if (!held_) return;
    held_ = false;
    done(sequence_, digest_named(job_, entries_));
  }

 private:
  const method_entries& entries_;
  digest_job job_;
  std::uint64_t sequence_ = 0;
  bool held_ = false;
};

// ------------------------------------------------------------- workers
//
// Each worker has a byte stream to this process each way: requests go down,
// outcomes come back up. A request is a header (sequence number and the
// lengths of the two names) and the names; an outcome is a header
// (sequence number, error number, flags, text length) and the digest text.
// The workers are this program: forked after the module is bound on POSIX,
// started again in worker mode on Windows.

struct request_header {
  std::uint64_t sequence;
  std::uint32_t name_size;
  std::uint32_t other_size;
};

struct outcome_header {
  std::uint64_t sequence;
  std::uint32_t code;
  std::uint16_t flags;  // outcome_other_name, outcome_unended
  std::uint16_t text_size;
};

constexpr std::uint16_t outcome_other_name = 1, outcome_unended = 2;

// The error of a file whose worker ended twice while reading it: a read
// error (EIO; on Windows ERROR_READ_FAULT of <winerror.h>).
#ifdef _WIN32
constexpr APIRET worker_died = 30;
#else
constexpr APIRET worker_died = EIO;
#endif

// The requests one worker may hold at a time, and how many outcomes it
// gathers before it sends them while more requests wait. Handing out and
// collecting a file costs this process a few system calls and the worker a
// wake-up: for files of a few KiB that is as much as digesting them, so the
// files go out and come back in runs. Outcomes go back at the latest when
// the worker has no whole request left, and after a quarter of its depth, so
// that this process refills it before it runs dry. The depth is enough small
// files to keep a worker busy for a few milliseconds, a scheduler time
// slice, while this process waits for a CPU on a loaded machine.
constexpr std::size_t worker_depth = 64;
constexpr std::size_t outcome_run = worker_depth / 4;

// A run is for files that take as little time as sending an outcome: a
// file that may take longer goes alone, so that the lines before it and its
// own come out as they are decided, not a run later. That is a file larger
// than this (at several hundred MB/s its digest takes a millisecond or
// more, a hundred sends' time), or one that is not a regular file (a FIFO,
// a device, standard input), whose reads may wait for a writer. The worker
// learns it between the open and the first read, from the open file: one
// fstat, where the per-file calls are already an open, an fstat, a fadvise,
// reads and a close.
constexpr std::uint64_t alone_size = 1u << 20;

// Whether the open file is a regular file of at most `most` bytes.
bool small_regular_file(HFILE input, std::uint64_t most) {
#ifdef _WIN32
  if (input == 0) return false;
  // HFILE holds the kernel handle, sign-extended back as Windows documents
  // for handles passed between 32- and 64-bit code.
  HANDLE handle =
      reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(static_cast<std::int32_t>(input)));
  LARGE_INTEGER size;
  return GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size) &&
         static_cast<std::uint64_t>(size.QuadPart) <= most;
#else
  struct stat info;
  return fstat(static_cast<int>(input), &info) == 0 && S_ISREG(info.st_mode) &&
         static_cast<std::uint64_t>(info.st_size) <= most;
#endif
}

// The worker's end of its stream: reads of whole requests, from a buffer.
class request_stream {
 public:
  // `fill` reads what is there (blocking for at least one byte) into the
  // buffer given, returning the count; 0 at the end of the stream.
  explicit request_stream(std::size_t (*fill)(void*, char*, std::size_t), void* context)
      : fill_(fill), context_(context) {}
  bool read(void* out, std::size_t size) {
    char* to = static_cast<char*>(out);
    while (size > 0) {
      if (next_ == end_) {
        end_ = fill_(context_, buffer_, sizeof buffer_);
        next_ = 0;
        if (end_ == 0) return false;
      }
      std::size_t n = std::min(size, end_ - next_);
      std::memcpy(to, buffer_ + next_, n);
      next_ += n;
      to += n;
      size -= n;
    }
    return true;
  }
  // Whether a whole request is already in the buffer.
  bool request_buffered() const {
    request_header header;
    if (end_ - next_ < sizeof header) return false;
    std::memcpy(&header, buffer_ + next_, sizeof header);
    return end_ - next_ >= sizeof header + header.name_size + header.other_size;
  }

 private:
  std::size_t (*fill_)(void*, char*, std::size_t);
  void* context_;
  char buffer_[64 * 1024];
  std::size_t next_ = 0, end_ = 0;
};

// A worker's life: digest each file asked for, send the outcomes in runs,
// end when the stream ends or the parent is gone.
void serve_requests(request_stream& in, bool (*send)(void*, const char*, std::size_t),
                    void* context, const method_entries& entries) {
  struct outcomes {
    bool (*send)(void*, const char*, std::size_t);
    void* context;
    std::string done;
    std::size_t gathered = 0;
    bool alone = false;  // the file being read goes alone
    bool lost = false;   // the parent is gone
    void flush() {
      if (gathered == 0 || lost) return;
      if (!send(context, done.data(), done.size())) lost = true;
      done.clear();
      gathered = 0;
    }
  } run{send, context, {}};
  const open_watch watch{[](void* c, HFILE input) {
                           auto& r = *static_cast<outcomes*>(c);
                           r.alone = !small_regular_file(input, alone_size);
                           if (r.alone) r.flush();
                         },
                         &run};
  request_header header;
  digest_job job;
  while (!run.lost && in.read(&header, sizeof header)) {
    job.name.resize(header.name_size);
    job.other_name.resize(header.other_size);
    if (!in.read(job.name.data(), job.name.size()) ||
        !in.read(job.other_name.data(), job.other_name.size()))
      return;
    run.alone = false;
    digest_outcome o = digest_named(job, entries, &watch);
    const auto flags = static_cast<std::uint16_t>((o.other_name ? outcome_other_name : 0) |
                                                  (o.unended ? outcome_unended : 0));
    outcome_header out{header.sequence, o.code, flags, static_cast<std::uint16_t>(o.text.size())};
    run.done.append(reinterpret_cast<const char*>(&out), sizeof out);
    run.done += o.text;
    if (++run.gathered >= outcome_run || run.alone || !in.request_buffered()) run.flush();
  }
}

// How this process starts workers and talks to them; the pool above it is
// the same on every system.
class worker_transport {
 public:
  struct event {
    std::size_t worker;
    std::string bytes;  // what it sent
    bool ended;         // or: it has ended
  };
  virtual ~worker_transport() = default;
  // Starts worker `index`, or starts it again after it ended.
  virtual void start(std::size_t index) = 0;
  virtual bool send(std::size_t index, const std::string& bytes) = 0;
  // Waits until a worker has sent something or ended.
  virtual void wait(std::vector<event>& events) = 0;
  // After its end: releases what the worker held.
  virtual void reap(std::size_t index) = 0;
};

#ifndef _WIN32
// Moves `fd` above 0, 1 and 2. When the program was started with a standard
// stream closed, a new socket may take its number, and the list read from
// standard input or the outcomes written to standard output would then go
// to a worker instead of failing as they should.
bool above_standard_streams(int& fd) {
  if (fd > STDERR_FILENO) return true;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  fd = moved;
  return moved >= 0;
}

bool send_all(void* context, const char* data, std::size_t size) {
  const int fd = *static_cast<int*>(context);
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::size_t read_some(void* context, char* buffer, std::size_t size) {
  const int fd = *static_cast<int*>(context);
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Workers forked from this process, each with a stream socket: sockets
// rather than pipes so that writing to a worker that has died fails with
// EPIPE instead of raising SIGPIPE, which stays meant for standard output.
class fork_transport final : public worker_transport {
 public:
  fork_transport(const method_entries& entries, std::size_t count)
      : entries_(entries), workers_(count) {}
  ~fork_transport() override {
    for (auto& w : workers_) close(w.fd);
    for (auto& w : workers_)
      while (waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
      }
  }

  void start(std::size_t index) override {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 ||
        !above_standard_streams(pair[0]) || !above_standard_streams(pair[1]))
      cannot_start(static_cast<APIRET>(errno));
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) cannot_start(static_cast<APIRET>(errno));
    if (pid == 0) {
#ifdef __linux__
      // A worker ends with this process, however it ends (killed, or by
      // SIGPIPE when its output is closed), rather than digesting what it
      // still holds. The parent may have ended before the signal was asked
      // for: then it is already another's child.
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
#else
      (void)parent;
#endif
      close(pair[0]);
      for (auto& w : workers_)
        if (w.fd >= 0) close(w.fd);
      int fd = pair[1];
      static request_stream in(read_some, &fd);
      serve_requests(in, send_all, &fd, entries_);
      _exit(0);
    }
    close(pair[1]);
    workers_[index] = {pid, pair[0]};
  }

  bool send(std::size_t index, const std::string& bytes) override {
    return send_all(&workers_[index].fd, bytes.data(), bytes.size());
  }

  void wait(std::vector<event>& events) override {
    std::vector<pollfd> fds;
    for (auto& w : workers_) fds.push_back({w.fd, POLLIN, 0});
    while (poll(fds.data(), fds.size(), -1) < 0)
      if (errno != EINTR) return;
    for (std::size_t i = 0; i < workers_.size(); ++i) {
      if (fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = recv(workers_[i].fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        events.push_back({i, {}, true});
      else
        events.push_back({i, std::string(buffer, static_cast<std::size_t>(n)), false});
    }
  }

  void reap(std::size_t index) override {
    worker& w = workers_[index];
    close(w.fd);
    w.fd = -1;  // the number may come back from socketpair for the new worker
    int status = 0;
    while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }

 private:
  struct worker {
    pid_t pid = -1;
    int fd = -1;
  };
  [[noreturn]] static void cannot_start(APIRET code) {
    companion::diagnostic("cannot start a worker: %s\n", companion::system_text(code).c_str());
    std::exit(2);
  }
  const method_entries& entries_;
  std::vector<worker> workers_;
};
#endif

#ifdef _WIN32
// Workers are this program started again in worker mode, its standard
// input the requests and its standard output the outcomes, each a pipe of
// this process. They bind the module by the same name and search as this
// process did, so they load the file it found. A job object that kills
// its processes when its last handle closes ties them to this process,
// however it ends. Anonymous pipes cannot be waited for together, so a
// thread a worker reads its outcomes and hands them to wait().
class process_transport final : public worker_transport {
 public:
  process_transport(const char* method, std::size_t count) : workers_(count) {
    std::vector<wchar_t> exe(32768);
    DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    // The method goes as hexadecimal digits, so that no byte of it needs
    // the command line's quoting.
    command_line_ = L"\"" + std::wstring(exe.data(), n) + L"\" " + worker_flag_wide + L" ";
    static constexpr wchar_t digits[] = L"0123456789abcdef";
    for (const char* c = method; *c != '\0'; ++c) {
      command_line_ += digits[static_cast<unsigned char>(*c) >> 4];
      command_line_ += digits[static_cast<unsigned char>(*c) & 15];
    }
    job_ = CreateJobObjectW(nullptr, nullptr);
    if (job_ != nullptr) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
  }
  ~process_transport() override {
    for (auto& w : workers_) close_handle(w.to);
    for (std::size_t i = 0; i < workers_.size(); ++i) reap(i);
    if (job_ != nullptr) CloseHandle(job_);
  }

  void start(std::size_t index) override {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE requests_read = nullptr, requests_write = nullptr;
    HANDLE outcomes_read = nullptr, outcomes_write = nullptr;
    if (!CreatePipe(&requests_read, &requests_write, &inherit, 64 * 1024) ||
        !CreatePipe(&outcomes_read, &outcomes_write, &inherit, 64 * 1024))
      cannot_start();
    SetHandleInformation(requests_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outcomes_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE error = nullptr;
    HANDLE own_error = GetStdHandle(STD_ERROR_HANDLE);
    if (own_error != nullptr && own_error != INVALID_HANDLE_VALUE)
      DuplicateHandle(GetCurrentProcess(), own_error, GetCurrentProcess(), &error, 0, TRUE,
                      DUPLICATE_SAME_ACCESS);
    // The worker inherits its three standard handles and nothing else.
    HANDLE handles[3] = {requests_read, outcomes_write, error};
    const DWORD handle_count = error != nullptr ? 3 : 2;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size) ||
        !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                   handle_count * sizeof(HANDLE), nullptr, nullptr))
      cannot_start();
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = requests_read;
    startup.StartupInfo.hStdOutput = outcomes_write;
    startup.StartupInfo.hStdError = error;
    startup.lpAttributeList = list;
    PROCESS_INFORMATION process{};
    std::wstring command = command_line_;
    std::fflush(stdout);
    std::fflush(stderr);
    BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                  CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                  nullptr, &startup.StartupInfo, &process);
    DeleteProcThreadAttributeList(list);
    CloseHandle(requests_read);
    CloseHandle(outcomes_write);
    if (error != nullptr) CloseHandle(error);
    if (!started) cannot_start();
    if (job_ != nullptr) AssignProcessToJobObject(job_, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    worker& w = workers_[index];
    w.process = process.hProcess;
    w.to = requests_write;
    w.from = outcomes_read;
    w.reader = std::thread([this, index, from = outcomes_read] {
      char buffer[4096];
      DWORD got = 0;
      while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back({index, std::string(buffer, got), false});
        ready_.notify_one();
      }
      std::lock_guard<std::mutex> lock(mutex_);
      pending_.push_back({index, {}, true});
      ready_.notify_one();
    });
  }

  bool send(std::size_t index, const std::string& bytes) override {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      DWORD wrote = 0;
      if (!WriteFile(workers_[index].to, data, static_cast<DWORD>(std::min<std::size_t>(left, 1 << 20)),
                     &wrote, nullptr))
        return false;
      data += wrote;
      left -= wrote;
    }
    return true;
  }

  void wait(std::vector<event>& events) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return !pending_.empty(); });
    for (auto& e : pending_) events.push_back(std::move(e));
    pending_.clear();
  }

  void reap(std::size_t index) override {
    worker& w = workers_[index];
    close_handle(w.to);
    if (w.process != nullptr) {
      // A worker that cannot be written to may still be digesting.
      TerminateProcess(w.process, 1);
      WaitForSingleObject(w.process, INFINITE);
      close_handle(w.process);
    }
    if (w.reader.joinable()) w.reader.join();
    close_handle(w.from);
    // What its reader said after the pool learned of its end is of no use.
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [&](const event& e) { return e.worker == index; }),
                   pending_.end());
  }

 private:
  struct worker {
    HANDLE process = nullptr;
    HANDLE to = nullptr;    // this end of the requests
    HANDLE from = nullptr;  // this end of the outcomes
    std::thread reader;
  };
  static void close_handle(HANDLE& h) {
    if (h != nullptr) CloseHandle(h);
    h = nullptr;
  }
  [[noreturn]] static void cannot_start() {
    companion::diagnostic("cannot start a worker: %s\n",
                          companion::system_text(static_cast<APIRET>(GetLastError())).c_str());
    std::exit(2);
  }
  static constexpr const wchar_t* worker_flag_wide = L"--hashrun-worker";
  std::wstring command_line_;
  HANDLE job_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<event> pending_;
  std::vector<worker> workers_;
};
#endif

// The pool of worker processes: hands out the submitted jobs in order, a
// run at a time, to the worker holding the fewest, and puts their outcomes
// by for collect().
class process_pool final : public digest_pool {
 public:
  process_pool(const method_entries& entries, std::unique_ptr<worker_transport> transport,
               std::size_t count)
      : entries_(entries), transport_(std::move(transport)), workers_(count) {
    for (std::size_t i = 0; i < count; ++i) transport_->start(i);
  }

  bool accepts() const override { return true; }
  void submit(std::uint64_t sequence, digest_job job) override {
#ifdef _WIN32
    // A Windows worker's standard input is its requests: standard input is
    // read here.
    if (job.name == "-") {
      decided_.emplace_back(sequence, digest_named(job, entries_));
      return;
    }
#endif
    // Sent in runs by collect(): one write to a worker for many jobs.
    jobs_.emplace(sequence, held{std::move(job), 0});
    queue_.push_back(sequence);
  }
  bool busy() const override { return !jobs_.empty() || !decided_.empty(); }
  void collect(const std::function<void(std::uint64_t, digest_outcome)>& done) override {
    send_requests();
    if (decided_.empty() && !jobs_.empty()) {
      receive_outcomes();
      send_requests();
    }
    for (auto& [sequence, outcome] : decided_) done(sequence, std::move(outcome));
    decided_.clear();
  }

 private:
  struct held {
    digest_job job;
    int lost = 0;  // how often a worker ended while it held this job
  };
  struct worker {
    std::deque<std::uint64_t> in_flight;
    bool isolating = false;  // holds one job alone; takes no more until it is done
    std::string received;    // a part of an outcome
  };

  void send_requests() {
    std::vector<std::string> batches(workers_.size());
    while (!queue_.empty()) {
      const std::uint64_t sequence = queue_.front();
      held& h = jobs_.at(sequence);
      std::size_t best = workers_.size();
      for (std::size_t i = 0; i < workers_.size(); ++i)
        if (!workers_[i].isolating &&
            (best == workers_.size() || workers_[i].in_flight.size() < workers_[best].in_flight.size()))
          best = i;
      if (best == workers_.size() || workers_[best].in_flight.size() >= worker_depth) break;
      // A job whose worker died goes alone to an idle worker, so that a
      // second death is its own and no other job's.
      if (h.lost > 0) {
        if (!workers_[best].in_flight.empty()) break;
        workers_[best].isolating = true;
      }
      request_header header{sequence, static_cast<std::uint32_t>(h.job.name.size()),
                            static_cast<std::uint32_t>(h.job.other_name.size())};
      std::string& batch = batches[best];
      batch.append(reinterpret_cast<const char*>(&header), sizeof header);
      batch += h.job.name;
      batch += h.job.other_name;
      workers_[best].in_flight.push_back(sequence);
      queue_.pop_front();
    }
    for (std::size_t i = 0; i < workers_.size(); ++i)
      if (!batches[i].empty() && !transport_->send(i, batches[i])) worker_lost(i);
  }

  void receive_outcomes() {
    std::vector<worker_transport::event> events;
    transport_->wait(events);
    for (auto& e : events) {
      if (e.ended) {
        worker_lost(e.worker);
        continue;
      }
      worker& w = workers_[e.worker];
      w.received += e.bytes;
      std::size_t at = 0;
      while (at + sizeof(outcome_header) <= w.received.size()) {
        outcome_header header;
        std::memcpy(&header, w.received.data() + at, sizeof header);
        if (at + sizeof header + header.text_size > w.received.size()) break;
        digest_outcome o{header.code, (header.flags & outcome_other_name) != 0,
                         w.received.substr(at + sizeof header, header.text_size),
                         (header.flags & outcome_unended) != 0};
        at += sizeof header + header.text_size;
        auto it = std::find(w.in_flight.begin(), w.in_flight.end(), header.sequence);
        if (it != w.in_flight.end()) w.in_flight.erase(it);
        if (w.in_flight.empty()) w.isolating = false;
        if (jobs_.erase(header.sequence) != 0) decided_.emplace_back(header.sequence, std::move(o));
      }
      w.received.erase(0, at);
    }
  }

  // A worker ended (only a module that crashes on some input ends one). Its
  // jobs are queued once more, as it may have finished some and not yet
  // said so; a job whose worker ends a second time is reported as
  // unreadable. A new worker takes the place of the old one.
  void worker_lost(std::size_t index) {
    transport_->reap(index);
    worker& w = workers_[index];
    std::vector<std::uint64_t> again;
    for (std::uint64_t sequence : w.in_flight) {
      auto it = jobs_.find(sequence);
      if (it == jobs_.end()) continue;
      held& h = it->second;
      if (++h.lost >= 2) {
        // Reported under the name the worker was reading: the other
        // name when the first names no file.
        decided_.emplace_back(sequence,
                              digest_outcome{worker_died, !h.job.other_name.empty() && !exists(h.job.name), {}});
        jobs_.erase(it);
      } else {
        again.push_back(sequence);
      }
    }
    w = worker{};
    queue_.insert(queue_.begin(), again.begin(), again.end());
    std::sort(queue_.begin(), queue_.end());
    transport_->start(index);
  }

  // For the jobs this process digests itself (standard input on Windows).
  [[maybe_unused]] const method_entries& entries_;
  std::unique_ptr<worker_transport> transport_;
  std::vector<worker> workers_;
  std::map<std::uint64_t, held> jobs_;  // submitted, without an outcome yet
  std::deque<std::uint64_t> queue_;     // of those, the ones no worker holds
  std::vector<std::pair<std::uint64_t, digest_outcome>> decided_;
};

}  // namespace

digest_outcome digest_named(const digest_job& job, const method_entries& entries,
                            const open_watch* watch) {
  digest_outcome o = digest_one(job.name, entries, watch);
  if (o.code != NO_ERROR && !job.other_name.empty() && is_missing(o.code)) {
    digest_outcome other = digest_one(job.other_name, entries, watch);
    other.other_name = true;
    if (!is_missing(other.code)) return other;
  }
  return o;
}

std::unique_ptr<digest_pool> make_serial_pool(const method_entries& entries) {
  return std::make_unique<serial_pool>(entries);
}

std::unique_ptr<digest_pool> make_digest_pool(const method_entries& entries, const char* method,
                                              long jobs) {
  const std::size_t count = static_cast<std::size_t>(jobs);
#ifndef _WIN32
  (void)method;
  return std::make_unique<process_pool>(entries, std::make_unique<fork_transport>(entries, count),
                                        count);
#else
  return std::make_unique<process_pool>(entries, std::make_unique<process_transport>(method, count),
                                        count);
#endif
}

#ifdef _WIN32
bool is_worker_call(int argc, char** argv) {
  return argc == 3 && std::strcmp(argv[1], "--hashrun-worker") == 0;
}

namespace {
std::size_t read_standard_input(void*, char* buffer, std::size_t size) {
  DWORD got = 0;
  if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, static_cast<DWORD>(size), &got, nullptr))
    return 0;
  return got;
}
bool write_standard_output(void*, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD wrote = 0;
    if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), data, static_cast<DWORD>(size), &wrote, nullptr))
      return false;
    data += wrote;
    size -= wrote;
  }
  return true;
}
}  // namespace

int digest_worker_main(char** argv) {
  std::string method;
  for (const char* c = argv[2]; c[0] != '\0' && c[1] != '\0'; c += 2) {
    auto value = [](char d) { return d <= '9' ? d - '0' : d - 'a' + 10; };
    method += static_cast<char>(value(c[0]) << 4 | value(c[1]));
  }
  companion::bound_method bound;
  if (!companion::bind_method(method.c_str(), bound)) return 2;
  static request_stream in(read_standard_input, nullptr);
  serve_requests(in, write_standard_output, nullptr, bound.entries);
  return 0;
}
#endif
