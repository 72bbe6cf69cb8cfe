/*
 * Runs copies of the current program as worker processes and carries bytes to and from them over
 * pipes. In the parent, start launches a worker and its reader thread, send writes requests, wait
 * collects what the readers have queued, and reap ends one worker and empties its slot. The queue
 * pending_ is shared between the reader threads and the caller, under mutex_. In the started copy,
 * is_worker_call recognises the command line built by the constructor and parent_channel supplies
 * the matching ends, standard input and output.
 */
#include "worker_processes.hpp"

#include "windows_api.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace native {

namespace {

// The same text in both widths: the wide one is written to the command line, this one is compared
// in is_worker_call, so they must change together.
constexpr const char* worker_flag = "--hashrun-worker";
constexpr const wchar_t* worker_flag_wide = L"--hashrun-worker";

// Workers are this program started again in worker mode, its standard
// input the requests and its standard output the outcomes, each a pipe of
// this process. They bind the module by the same name and search as this
// process did, so they load the file it found. A job object that kills
// its processes when its last handle closes ties them to this process,
// however it ends. Anonymous pipes cannot be waited for together, so a
// thread per worker reads its outcomes and hands them to wait().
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
      // High digit first, the order is_worker_call reads them in: 'M' (0x4D) becomes "4d". The
      // cast keeps bytes above 0x7F from giving a negative index.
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
    // Every reader thread must be joined before the members go, since the threads use mutex_ and
    // pending_, and destroying a joinable std::thread ends the program.
    for (std::size_t i = 0; i < workers_.size(); ++i) reap(i);
    if (job_ != nullptr) CloseHandle(job_);
  }

  APIRET start(std::size_t index) override {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE requests_read = nullptr, requests_write = nullptr;
    HANDLE outcomes_read = nullptr, outcomes_write = nullptr;
    if (!CreatePipe(&requests_read, &requests_write, &inherit, 64 * 1024)) return GetLastError();
    if (!CreatePipe(&outcomes_read, &outcomes_write, &inherit, 64 * 1024)) {
      const APIRET code = GetLastError();
      CloseHandle(requests_read);
      CloseHandle(requests_write);
      return code;
    }
    // This process's ends are not to be inherited: a child holding a copy of requests_write would
    // keep the pipe open after it is closed here, and the worker would never see the end of its
    // requests.
    SetHandleInformation(requests_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outcomes_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE error = nullptr;
    HANDLE own_error = GetStdHandle(STD_ERROR_HANDLE);
    if (own_error != nullptr && own_error != INVALID_HANDLE_VALUE)
      DuplicateHandle(GetCurrentProcess(), own_error, GetCurrentProcess(), &error, 0, TRUE,
                      DUPLICATE_SAME_ACCESS);
    // The worker inherits its three standard handles and nothing else.
    HANDLE handles[3] = {requests_read, outcomes_write, error};
    // The own error handle may be absent or fail to duplicate. The list then stops at two, because
    // it must not hold a null handle.
    const DWORD handle_count = error != nullptr ? 3 : 2;
    SIZE_T size = 0;
    // This call is expected to fail; it only reports the size the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    APIRET code = NO_ERROR;
    BOOL started = FALSE;
    PROCESS_INFORMATION process{};
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      code = GetLastError();
    } else {
      // The list keeps a pointer to `handles` and does not copy it, so the array has to live until
      // CreateProcessW has returned.
      if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                     handle_count * sizeof(HANDLE), nullptr, nullptr)) {
        code = GetLastError();
      } else {
        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = requests_read;
        startup.StartupInfo.hStdOutput = outcomes_write;
        startup.StartupInfo.hStdError = error;
        startup.lpAttributeList = list;
        // CreateProcessW may write into its command line buffer, so each worker gets a copy and
        // command_line_ stays intact for the next.
        std::wstring command = command_line_;
        std::fflush(stdout);
        std::fflush(stderr);
        started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                 CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                 &startup.StartupInfo, &process);
        // Read at once, before the cleanup calls below can replace the error.
        if (!started) code = GetLastError();
      }
      DeleteProcThreadAttributeList(list);
    }
    // The worker has its own copies now. Were outcomes_write left open here, the reader would
    // never see the pipe end when the worker exits.
    CloseHandle(requests_read);
    CloseHandle(outcomes_write);
    if (error != nullptr) CloseHandle(error);
    if (!started) {
      CloseHandle(requests_write);
      CloseHandle(outcomes_read);
      return code != NO_ERROR ? code : ERROR_GEN_FAILURE;
    }
    // The worker is still suspended, so it joins the job before running any code of its own.
    if (job_ != nullptr) AssignProcessToJobObject(job_, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    // The slot must be unused or reaped: assigning over a running reader thread would end the
    // program, and the old handles would be lost.
    worker& w = workers_[index];
    w.process = process.hProcess;
    w.to = requests_write;
    w.from = outcomes_read;
    // The pipe handle is captured by value, so the thread never reads the slot that reap changes.
    w.reader = std::thread([this, index, from = outcomes_read] {
      char buffer[4096];
      DWORD got = 0;
      while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        // These are raw pieces of at most 4096 bytes, in order for one worker. A piece may hold
        // part of an outcome or several, so the receiver has to put them together.
        pending_.push_back({index, std::string(buffer, got), false});
        ready_.notify_one();
      }
      std::lock_guard<std::mutex> lock(mutex_);
      // Reached when the pipe breaks or a read brings nothing: an event without bytes and with the
      // flag set is the last one from this reader.
      pending_.push_back({index, {}, true});
      ready_.notify_one();
    });
    return NO_ERROR;
  }

  // Blocks while the pipe is full. The reader threads keep draining outcomes meanwhile, so a
  // worker busy writing them cannot lock up with this call. On false, part of the bytes may
  // already have gone.
  bool send(std::size_t index, const std::string& bytes) override {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      DWORD wrote = 0;
      if (!WriteFile(workers_[index].to, data,
                     static_cast<DWORD>(std::min<std::size_t>(left, 1 << 20)), &wrote, nullptr))
        return false;
      data += wrote;
      left -= wrote;
    }
    return true;
  }

  // Appends to `events` without clearing it, and takes everything queued at once. With nothing
  // queued and no reader running it would wait forever.
  void wait(std::vector<event>& events) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return !pending_.empty(); });
    for (auto& e : pending_) events.push_back(std::move(e));
    pending_.clear();
  }

  // The order matters: ending the process closes its end of the outcomes, which lets the reader
  // finish; only then is it joined and its handle closed. A second call for the same index finds
  // nothing left to stop.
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
    // Locked only after the join, as the reader needs the same mutex for its last event. Old
    // events must go, or a worker started again in this slot would be taken for ended.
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
  std::wstring command_line_;
  HANDLE job_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<event> pending_;
  std::vector<worker> workers_;
};

// Gives 0 both at the end of the requests and on failure; the parent closing its end shows up as a
// failed read.
std::size_t read_standard_input(void*, char* buffer, std::size_t size) {
  DWORD got = 0;
  if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, static_cast<DWORD>(size), &got, nullptr))
    return 0;
  return got;
}

bool write_standard_output(void*, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD wrote = 0;
    if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), data, static_cast<DWORD>(size), &wrote,
                   nullptr))
      return false;
    data += wrote;
    size -= wrote;
  }
  return true;
}

}  // namespace

// The worker_body is not needed here, because a worker is a fresh process that finds its way by
// is_worker_call.
std::unique_ptr<worker_transport> make_worker_transport(std::size_t count, worker_body,
                                                        const char* method) {
  return std::make_unique<process_transport>(method, count);
}

bool is_worker_call(int argc, char** argv, std::string& method) {
  if (argc != 3 || std::strcmp(argv[1], worker_flag) != 0) return false;
  method.clear();
  // Takes digits in pairs and expects the lowercase ones the constructor writes: "4d" gives 4 << 4
  // | 13, which is 'M'.
  for (const char* c = argv[2]; c[0] != '\0' && c[1] != '\0'; c += 2) {
    auto value = [](char d) { return d <= '9' ? d - '0' : d - 'a' + 10; };
    method += static_cast<char>(value(c[0]) << 4 | value(c[1]));
  }
  return true;
}

worker_channel parent_channel() { return {read_standard_input, write_standard_output, nullptr}; }

}  // namespace native
