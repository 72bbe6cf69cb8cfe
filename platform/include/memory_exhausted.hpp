// The end of a program that finds no memory: coreutils' xalloc_die, for
// C++'s allocations.
#pragma once

// From now on, an allocation by operator new that finds no memory ends the
// process with "PROGRAM: memory exhausted" on standard error and exit
// status 1, after flushing standard output, rather than std::bad_alloc's
// abort. `program_name` must live as long as the process.
void end_when_memory_exhausted(const char* program_name);
