// The companions' --progress: one line on standard error, in the manner of
// dd status=progress and rsync --info=progress2, of the files and bytes
// done out of those that have entered the window, the rate, the time left,
// and the bytes of the largest file being read. On a terminal the line is
// redrawn in place at most four times a second and taken off before each
// message and output line and at the end; to anything else (with
// --progress=always) it is written as a line of its own every 10 seconds,
// for logs. Nothing of it reaches standard output, and a standard error
// that is closed or full only loses lines (native::write_aside).
//
// The engines tell it of each file that enters the window (entered), the
// bytes read as they arrive (the pool's byte_watch, from watch()), each
// file done (done), and when no more files are to come for now
// (input_ended): until then the totals show as unknown ("?"), never
// guessed.
#pragma once

#include "diagnostics.hpp"
#include "digest_pool.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

// --progress's WHEN: never, auto (when standard error is a terminal), always.
enum class progress_when { never, automatic, always };

class progress_meter {
 public:
  using clock = std::chrono::steady_clock;
  // The meter `when` asks for, or null when nothing is to be drawn: never,
  // or auto with standard error no terminal.
  static std::unique_ptr<progress_meter> make(progress_when when);
  progress_meter(bool in_place, int columns, clock::duration interval);
  ~progress_meter();
  progress_meter(const progress_meter&) = delete;
  progress_meter& operator=(const progress_meter&) = delete;

  // A file to be read entered as job `sequence`: its size (of a regular
  // file) counts in the total once the input ends; a FIFO's or standard
  // input's leaves the total of bytes unknown until it is done.
  void entered(std::uint64_t sequence, const digest_job& job);
  // Job `sequence`'s outcome came (or it was dropped).
  void done(std::uint64_t sequence);
  // No file enters until the next entered(): the totals are known.
  void input_ended();
  // The pool's report of the bytes read, to this meter.
  byte_watch watch();
  // Before a line of standard output: the line is taken off a terminal
  // that standard output also is, and drawn again later.
  void before_output();
  // Takes the line off for good (in place), at the end of the run.
  void finish();

  // What would be drawn now (for the tests of the format).
  std::string text(clock::time_point now);

 private:
  struct in_flight {
    std::string name, other_name;
    bool sized = false;       // its size was looked for
    bool size_known = true;   // and found (not a FIFO's, nor standard input's)
    std::uint64_t size = 0;
    std::uint64_t read = 0;
  };
  void read(std::uint64_t sequence, std::uint64_t bytes);
  // Looks for the size of `f`, once, and counts it in the totals.
  void size(in_flight& f);
  // Draws when the interval since the last drawing has passed.
  void tick();
  void draw(clock::time_point now);
  void take_off();
  static void before_message(void* meter);
  static void after_message(void* meter);

  companion::message_guard guard_{&before_message, &after_message, this};
  bool in_place_;  // on a terminal, redrawn over itself
  int columns_;
  bool output_on_terminal_;
  clock::duration interval_;
  clock::time_point start_, last_draw_;
  bool drawn_ = false;      // the line is on the terminal
  std::size_t shown_ = 0;   // its length
  bool finished_ = false;
  std::unordered_map<std::uint64_t, in_flight> jobs_;
  std::uint64_t files_entered_ = 0, files_done_ = 0;
  // The bytes of the files done and the sizes of those sized; the bytes
  // read of all.
  std::uint64_t bytes_total_ = 0, bytes_done_ = 0;
  std::uint64_t unknown_sizes_ = 0;  // files sized, whose size is not known
  bool totals_known_ = false;
};
