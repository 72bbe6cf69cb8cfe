// Worker processes for the companions' pool: started by this process, each
// with a byte stream to it each way, and ended with it however it ends. The
// pool above (lists/pool) speaks its protocol over these streams and is the
// same on every system; how a worker starts is the system's:
// - POSIX forks this process, so the worker runs `body` at once with the
//   module already bound;
// - Windows starts this program again with the worker flag and the method,
//   and that program's main hands over to the pool's worker main, which
//   binds the module again and serves the stream given by parent_channel().
#pragma once

#include "os2.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace native {

// A worker's end of its streams.
struct worker_channel {
  // Reads what is there, blocking for at least one byte, into `buffer`:
  // the count, or 0 at the end of the stream.
  std::size_t (*read)(void* context, char* buffer, std::size_t size);
  // Writes all of `data`; false when the parent is gone.
  bool (*write)(void* context, const char* data, std::size_t size);
  void* context;
};

// A worker's life, given its channel: it returns when the stream ends.
using worker_body = std::function<void(const worker_channel&)>;

class worker_transport {
 public:
  struct event {
    std::size_t worker;
    std::string bytes;  // what it sent
    bool ended;         // or: it has ended
  };
  virtual ~worker_transport() = default;
  // Starts worker `index`, or starts it again after it ended: NO_ERROR, or
  // the system's code of the failure.
  virtual APIRET start(std::size_t index) = 0;
  virtual bool send(std::size_t index, const std::string& bytes) = 0;
  // Waits until a worker has sent something or ended.
  virtual void wait(std::vector<event>& events) = 0;
  // After its end: releases what the worker held.
  virtual void reap(std::size_t index) = 0;
};

// Room for `count` workers; none is started yet. `body` is what a forked
// worker runs; `method` is what a worker started anew binds.
std::unique_ptr<worker_transport> make_worker_transport(std::size_t count, worker_body body,
                                                        const char* method);

// Whether this program was started as a worker (argv[1] is the worker
// flag), and then the method it serves. Never on POSIX, whose workers are
// forked.
bool is_worker_call(int argc, char** argv, std::string& method);
// A worker started anew: its channel to the parent.
worker_channel parent_channel();

}  // namespace native
