/* Test-only modules that a checker must survive: each is the FNV-1a module
 * with one way of breaking the process that loads it, chosen by the macro
 * the build defines.
 *
 *   BREAK_ON_LOAD      its initialiser ends the process with exit(0)
 *   BREAK_SECOND_TEXT  its second DIGESTRESULT ends the process with _exit(0)
 *   BREAK_OVERRUN      DIGESTRESULT writes 5000 bytes into the 4096-byte text
 *   BREAK_HANG         DIGESTUPDATE never returns
 *   BREAK_ABORT        DIGESTUPDATE aborts on an update of one byte
 *   BREAK_TRAILER      DIGESTRESULT leaves a byte after the text's NUL
 *   BREAK_STRCAT       DIGESTRESULT appends to the buffer with strcat, which
 *                      is sound only because the buffer is all zero bytes
 *   BREAK_SEGV         DIGESTUPDATE faults on an update of 999 bytes (of all
 *                      the checks, only the split at every offset gives
 *                      one), and the text is in lower case
 *   BREAK_FORK         the first DIGESTINIT starts a process that sleeps for
 *                      30 seconds, and writes its number to the file that
 *                      XFORK_PID_FILE names, when set
 *   BREAK_FORK_RETURN  the first DIGESTINIT forks, and both processes return
 *   BREAK_STDOUT       each DIGESTRESULT prints a line with printf
 *   BREAK_CHDIR        each DIGESTINIT changes the working folder to /
 *
 * With none of them it is a sound module (built without a recorded name). */
#define _POSIX_C_SOURCE 200809L

#include <hashrun/digest_module.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "fnv1a.h"

static uint64_t hash;

#if defined(BREAK_ON_LOAD)
__attribute__((constructor)) static void on_load(void) { exit(0); }
#endif

int32_t DIGESTINIT(void) {
#if defined(BREAK_FORK) || defined(BREAK_FORK_RETURN)
  static int forked;
  if (!forked) {
    pid_t pid;
    forked = 1;
    pid = fork();
#if defined(BREAK_FORK)
    if (pid == 0) {
      sleep(30);
      _exit(0);
    }
    if (pid > 0 && getenv("XFORK_PID_FILE") != NULL) {
      FILE* file = fopen(getenv("XFORK_PID_FILE"), "w");
      if (file != NULL) {
        fprintf(file, "%ld\n", (long)pid);
        fclose(file);
      }
    }
#else
    (void)pid;
#endif
  }
#elif defined(BREAK_CHDIR)
  if (chdir("/") != 0) abort();
#endif
  hash = FNV1A_OFFSET_BASIS;
  return 0;
}

int32_t DIGESTUPDATE(const unsigned char* bytes, uint32_t count) {
#if defined(BREAK_HANG)
  for (;;) pause();
#elif defined(BREAK_ABORT)
  if (count == 1) abort();
#elif defined(BREAK_SEGV)
  if (count == 999) {
    /* Read through a volatile, so that the compiler sees no null pointer
       and makes the store a real one, not a trap instruction. */
    static volatile uintptr_t nowhere = 16;
    *(volatile int*)nowhere = 0;
  }
#endif
  hash = fnv1a_update(hash, bytes, count);
  return 0;
}

int32_t DIGESTRESULT(char* text) {
  unsigned char digest[8];
#if defined(BREAK_SECOND_TEXT)
  static int calls;
  if (++calls == 2) _exit(0);
#endif
  fnv1a_bytes(hash, digest);
#if defined(BREAK_STRCAT)
  {
    char digits[17];
    hashrun_render_digest_text(digest, 8, digits);
    strcat(text, digits);
  }
#else
  hashrun_render_digest_text(digest, 8, text);
#endif
#if defined(BREAK_SEGV)
  {
    char* digit;
    for (digit = text; *digit != '\0'; ++digit)
      if (*digit >= 'A' && *digit <= 'F') *digit = (char)(*digit - 'A' + 'a');
  }
#elif defined(BREAK_STDOUT)
  printf("DIGESTRESULT of XSTDOUT.DLL\n");
#endif
#if defined(BREAK_OVERRUN)
  memset(text + 17, 'A', 5000 - 17);
#elif defined(BREAK_TRAILER)
  text[20] = 'Z';
#endif
  return 0;
}
