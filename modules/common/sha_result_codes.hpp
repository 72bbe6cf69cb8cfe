// Result codes of the SHA routines, in the numbering of RFC 3174 and
// RFC 6234. Only these three occur: a bit-count overflow is reported with
// shaNull, as in RFC 3174, not with a code of its own.
#pragma once

enum {
  shaSuccess = 0,     // the call did its work
  shaNull = 1,        // a null pointer; also stored in Corrupted on bit-count overflow
  shaStateError = 3,  // input after the digest had been computed
};
