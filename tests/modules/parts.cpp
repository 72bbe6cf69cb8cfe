// XPARTS.DLL: a test module with the optional part entries, whose digest
// can be built from parts as a CRC's can, and which shows how the caller
// drove it. Its message digest is the sum of each byte times its position
// counted from 1 and the message's length (so a byte in the wrong place or
// a part missing or taken twice changes it); its text is those two as 16
// hexadecimal digits each, then 8 digits that count the parts joined (0
// for the sequential read), or "FFFFFFFF" when the caller broke the part
// contract: a part at an offset not a multiple of its size or of another
// size than the file's other parts, a join whose first part does not begin
// where the context's bytes end, or a message whose last bytes came in a
// part.
//
// HASHRUN_TEST_PART_BYTES sets the part size it answers (default: the size
// the caller wants). A part that begins with "CRASH" ends the process, as a
// faulty module would (SIGKILL; on Windows TerminateProcess). Built with PARTS_NO_JOIN (XPARTS2.DLL) it lacks
// DIGESTJOIN, and a call of its DIGESTPART shows as "FFFFFFFF".
#include <hashrun/digest_module.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace {

struct context {
  std::uint64_t sum = 0, length = 0, parts = 0;
  bool broken = false;
  bool after_join = false;  // parts were joined, no byte taken since
} message;

// The part size of the file being read, as DIGESTPART saw it: the test
// module checks the caller's calls against each other (real modules keep
// no such data).
std::atomic<std::uint64_t> part_size_seen{0};
std::atomic<bool> part_broken{false};

struct part_state {
  std::uint64_t sum;
  std::uint64_t offset;
  std::uint64_t count;
};

}  // namespace

int32_t DIGESTINIT(void) {
  message = context{};
  part_size_seen = 0;
  part_broken = false;
  return 0;
}

int32_t DIGESTUPDATE(const unsigned char* bytes, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) message.sum += bytes[i] * (message.length + i + 1);
  message.length += count;
  if (count > 0) message.after_join = false;
  return 0;
}

int32_t DIGESTRESULT(char* text) {
  const bool broken = message.broken || message.after_join || part_broken;
  std::snprintf(text, HASHRUN_TEXT_BUFFER_BYTES, "%016llX%016llX%08llX",
                static_cast<unsigned long long>(message.sum),
                static_cast<unsigned long long>(message.length),
                broken ? 0xFFFFFFFFull : static_cast<unsigned long long>(message.parts));
  return 0;
}

HASHRUN_EXPORT uint64_t DIGESTPARTSIZE(uint64_t wanted);
HASHRUN_EXPORT int32_t DIGESTPART(const unsigned char* bytes, uint64_t count, uint64_t offset,
                                  unsigned char* state);

uint64_t DIGESTPARTSIZE(uint64_t wanted) {
  const char* set = std::getenv("HASHRUN_TEST_PART_BYTES");
  return set != nullptr ? std::strtoull(set, nullptr, 10) : wanted;
}

int32_t DIGESTPART(const unsigned char* bytes, uint64_t count, uint64_t offset,
                   unsigned char* state) {
#ifdef PARTS_NO_JOIN
  (void)bytes;
  (void)count;
  (void)offset;
  (void)state;
  part_broken = true;
#else
  if (count >= 5 && std::memcmp(bytes, "CRASH", 5) == 0) {
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), 3);
#else
    std::raise(SIGKILL);
#endif
  }
  std::uint64_t expected = 0;
  if (!part_size_seen.compare_exchange_strong(expected, count) && expected != count)
    part_broken = true;
  if (count == 0 || offset % count != 0) part_broken = true;
  part_state s{0, offset, count};
  for (uint64_t i = 0; i < count; ++i) s.sum += bytes[i] * (offset + i + 1);
  std::memcpy(state, &s, sizeof s);
#endif
  return 0;
}

#ifndef PARTS_NO_JOIN
HASHRUN_EXPORT int32_t DIGESTJOIN(const unsigned char* states, uint32_t n, uint64_t part_bytes);

int32_t DIGESTJOIN(const unsigned char* states, uint32_t n, uint64_t part_bytes) {
  if (n == 0 || message.length % part_bytes != 0) message.broken = true;
  for (uint32_t i = 0; i < n; ++i) {
    part_state s;
    std::memcpy(&s, states + i * HASHRUN_PART_STATE_BYTES, sizeof s);
    if (s.offset != message.length || s.count != part_bytes) message.broken = true;
    message.sum += s.sum;
    message.length += part_bytes;
    ++message.parts;
  }
  message.after_join = true;
  return 0;
}
#endif
