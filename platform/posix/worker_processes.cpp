#include "worker_processes.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <csignal>
#include <sys/prctl.h>
#endif

namespace native {

namespace {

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

class fork_transport;
// Every transport of this process: a worker forked for one closes the
// streams of all, so that no pool's worker keeps another pool's worker from
// seeing the end of its stream (hashrun-check -a auto makes a pool for each
// method a list holds).
std::vector<fork_transport*>& transports() {
  static std::vector<fork_transport*> all;
  return all;
}

// Workers forked from this process, each with a stream socket: sockets
// rather than pipes so that writing to a worker that has died fails with
// EPIPE instead of raising SIGPIPE, which stays meant for standard output.
class fork_transport final : public worker_transport {
 public:
  fork_transport(std::size_t count, worker_body body) : body_(std::move(body)), workers_(count) {
    transports().push_back(this);
  }
  ~fork_transport() override {
    std::erase(transports(), this);
    for (auto& w : workers_)
      if (w.fd >= 0) close(w.fd);
    for (auto& w : workers_)
      if (w.pid > 0)
        while (waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
  }

  APIRET start(std::size_t index) override {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
      return static_cast<APIRET>(errno);
    if (!above_standard_streams(pair[0]) || !above_standard_streams(pair[1])) {
      const APIRET code = static_cast<APIRET>(errno);
      if (pair[0] >= 0) close(pair[0]);
      if (pair[1] >= 0) close(pair[1]);
      return code;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
      const APIRET code = static_cast<APIRET>(errno);
      close(pair[0]);
      close(pair[1]);
      return code;
    }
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
      for (fork_transport* t : transports())
        for (auto& w : t->workers_)
          if (w.fd >= 0) close(w.fd);
      int fd = pair[1];
      body_(worker_channel{read_some, send_all, &fd});
      _exit(0);
    }
    close(pair[1]);
    workers_[index] = {pid, pair[0]};
    return NO_ERROR;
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
    w.pid = -1;
  }

 private:
  struct worker {
    pid_t pid = -1;
    int fd = -1;
  };
  worker_body body_;
  std::vector<worker> workers_;
};

}  // namespace

std::unique_ptr<worker_transport> make_worker_transport(std::size_t count, worker_body body,
                                                        const char*) {
  return std::make_unique<fork_transport>(count, std::move(body));
}

bool is_worker_call(int, char**, std::string&) { return false; }

// Not reached on POSIX (no worker is started anew), but a channel all the
// same: standard input and standard output.
worker_channel parent_channel() {
  static int in = STDIN_FILENO;
  return {read_some,
          [](void*, const char* data, std::size_t size) {
            while (size > 0) {
              ssize_t n = ::write(STDOUT_FILENO, data, size);
              if (n < 0 && errno == EINTR) continue;
              if (n <= 0) return false;
              data += n;
              size -= static_cast<std::size_t>(n);
            }
            return true;
          },
          &in};
}

}  // namespace native
