/* The hashrun method module contract, for C (C99 or later) and C++.
 *
 * hashrun turns a method name into a module file name (md5: XMD5.DLL), loads
 * that shared library while it runs and binds three entries by their plain,
 * undecorated names:
 *
 *   DIGESTINIT    starts a new message
 *   DIGESTUPDATE  takes `count` bytes (0 to 4096) of the message
 *   DIGESTRESULT  writes the digest text into the caller's buffer
 *
 * It calls DIGESTINIT once, DIGESTUPDATE once per block read (with count 0
 * after the last full block of a file), DIGESTRESULT once, all on one thread.
 * The buffers are the caller's and are used during the call only. Every
 * entry returns 0; the caller ignores the result.
 *
 * The digest text of a digest of N bytes is 2N upper-case hexadecimal digits
 * from "0123456789ABCDEF", two per digest byte in the method's byte order,
 * high nibble first, then one NUL; no byte after the NUL is touched. The
 * caller's buffer holds 4096 bytes, so N is at most 2047.
 *
 * A module's data is private to each process and all zero bytes when the
 * module is loaded; the module keeps its one method context there.
 *
 * Including this header before defining the entries gives them C linkage and
 * default visibility, so they are exported also when the rest of the module
 * is built with hidden visibility. C++ modules usually include
 * <hashrun/digest_module.hpp> instead, which defines the entries from a
 * method's three steps.
 */
#ifndef HASHRUN_DIGEST_MODULE_H
#define HASHRUN_DIGEST_MODULE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
/* A DLL exports what is marked so (or what a .def file lists; modules built
 * by hashrun_add_module have both, naming the same entries). */
#define HASHRUN_VISIBLE __declspec(dllexport)
#elif defined(__GNUC__) || defined(__clang__)
#define HASHRUN_VISIBLE __attribute__((visibility("default")))
#else
#define HASHRUN_VISIBLE
#endif

#ifdef __cplusplus
#define HASHRUN_EXPORT extern "C" HASHRUN_VISIBLE
#else
#define HASHRUN_EXPORT HASHRUN_VISIBLE
#endif

/* The caller's buffers: DIGESTUPDATE is given at most HASHRUN_BLOCK_BYTES
 * at a time, DIGESTRESULT a text buffer of HASHRUN_TEXT_BUFFER_BYTES. */
#define HASHRUN_BLOCK_BYTES 4096
#define HASHRUN_TEXT_BUFFER_BYTES 4096

/* The longest digest whose text (two digits a byte and the NUL) fits the
 * caller's text buffer. */
#define HASHRUN_MAX_DIGEST_BYTES ((HASHRUN_TEXT_BUFFER_BYTES - 1) / 2)

/* The entries' names, as the caller binds them, in the order it binds them,
 * and their types. */
#define HASHRUN_ENTRY_INIT "DIGESTINIT"
#define HASHRUN_ENTRY_UPDATE "DIGESTUPDATE"
#define HASHRUN_ENTRY_RESULT "DIGESTRESULT"
typedef int32_t (*hashrun_digest_init)(void);
typedef int32_t (*hashrun_digest_update)(const unsigned char* bytes, uint32_t count);
typedef int32_t (*hashrun_digest_result)(char* text);

HASHRUN_EXPORT int32_t DIGESTINIT(void);
HASHRUN_EXPORT int32_t DIGESTUPDATE(const unsigned char* bytes, uint32_t count);
HASHRUN_EXPORT int32_t DIGESTRESULT(char* text);

/* Optional entries, for a method whose digest of a message can be built
 * from digests of aligned parts of it (BLAKE3's tree, a CRC's combination),
 * so that the parts of one large file may be digested on several threads at
 * once. A caller looks for them by name after the three entries; a module
 * offers all three or none, and a caller that does not find all three
 * drives the module by the three entries alone, exactly as above.
 *
 *   DIGESTPARTSIZE  the size of the parts, for a caller that would like
 *                   parts of about `wanted` bytes (at least 1): a size the
 *                   module digests as a part, at most `wanted` where the
 *                   method's unit allows it, never 0. A caller keeps one
 *                   size for a whole message.
 *   DIGESTPART      digests the part of `count` bytes (a size DIGESTPARTSIZE
 *                   returned) that begins at byte `offset` of the message (a
 *                   multiple of `count`) into `state`, at most
 *                   HASHRUN_PART_STATE_BYTES bytes of the caller's. It touches
 *                   no module data, so it may run on any thread, on several
 *                   at once, while the context is idle. No part ends the
 *                   message: at least one byte of it follows every part.
 *   DIGESTJOIN      takes the states of `n` consecutive parts of `part_bytes`
 *                   bytes each, in message order, HASHRUN_PART_STATE_BYTES
 *                   apart in `states`, into the context, as if DIGESTUPDATE
 *                   had taken their bytes. The first part begins where the
 *                   bytes the context has taken end, a multiple of
 *                   `part_bytes`. Called on the context's thread, between
 *                   DIGESTINIT and the DIGESTUPDATE calls that take the rest of
 *                   the message (at least one byte), then DIGESTRESULT.
 */
#define HASHRUN_ENTRY_PART_SIZE "DIGESTPARTSIZE"
#define HASHRUN_ENTRY_PART "DIGESTPART"
#define HASHRUN_ENTRY_JOIN "DIGESTJOIN"
#define HASHRUN_PART_STATE_BYTES 64
typedef uint64_t (*hashrun_digest_part_size)(uint64_t wanted);
typedef int32_t (*hashrun_digest_part)(const unsigned char* bytes, uint64_t count, uint64_t offset,
                                       unsigned char* state);
typedef int32_t (*hashrun_digest_join)(const unsigned char* states, uint32_t n, uint64_t part_bytes);

/* Declared for a module that defines them (and exports them: a module built
 * by hashrun_add_module(... PARTS) does); a module that does not define them
 * needs nothing more. */
HASHRUN_EXPORT uint64_t DIGESTPARTSIZE(uint64_t wanted);
HASHRUN_EXPORT int32_t DIGESTPART(const unsigned char* bytes, uint64_t count, uint64_t offset,
                                  unsigned char* state);
HASHRUN_EXPORT int32_t DIGESTJOIN(const unsigned char* states, uint32_t n, uint64_t part_bytes);

/* Writes the `n` digest bytes at `bytes` as the digest text into `text`,
 * which must have room for 2n + 1 bytes. */
static inline void hashrun_render_digest_text(const unsigned char* bytes, size_t n, char* text) {
  static const char digits[] = "0123456789ABCDEF";
  size_t i;
  for (i = 0; i < n; ++i) {
    text[2 * i] = digits[bytes[i] >> 4];
    text[2 * i + 1] = digits[bytes[i] & 0x0F];
  }
  text[2 * n] = '\0';
}

#endif /* HASHRUN_DIGEST_MODULE_H */
