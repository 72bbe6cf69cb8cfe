// The pool of worker processes over a transport: hands out the submitted
// jobs in order, a run at a time, to the worker holding the fewest, and
// puts their outcomes by for collect(). Its crash rules: the jobs of a
// worker that ends are queued once more (it may have finished some and not
// yet said so), each alone on an idle worker, so that a second death is
// that job's own; a job whose worker ends a second time is reported as
// unreadable. A new worker takes the place of each that ends.
#pragma once

#include "digest_pool.hpp"
#include "worker_processes.hpp"

#include <memory>

// `transport` has room for `count` workers; the pool starts them. Standard
// input ("-") is digested here, through `entries`.
std::unique_ptr<digest_pool> make_process_pool(const method_entries& entries,
                                               std::unique_ptr<native::worker_transport> transport,
                                               std::size_t count);
// The same with several methods (which must outlive the pool), each file
// read once for all of them.
std::unique_ptr<digest_pool> make_process_pool(std::span<const method_entries> methods,
                                               std::unique_ptr<native::worker_transport> transport,
                                               std::size_t count);
