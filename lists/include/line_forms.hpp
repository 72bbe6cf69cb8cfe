// The lines of checksum lists and of the companions' messages: reading
// every list form hashrun-check takes, writing every form hashrun-sum
// makes, and quoting names in diagnostics. Pure functions of their
// arguments (the quoting also of the locale's character type).
#pragma once

#include "names.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace line_forms {

// How a method's lists are spelled: the tag of its BSD lines, the other
// names other list makers give the method there (OpenSSL's, rhash's), and
// whether its digest is a CRC, whose lists may be in the Simple File
// Verification form. The shipped methods' come from modules/methods.json;
// a method not in it has its name in upper case as the tag, and no other.
struct method_form {
  std::string tag;  // as written; read in any letter case
  bool sfv = false;
  std::vector<std::string> other_tags;  // read as the tag is, never written
};
method_form form_of(std::string_view method);

// The methods of the table (modules/methods.json), in its order.
struct table_method {
  std::string_view method;
  std::string_view module;  // the module file its name selects
  unsigned digest_bytes;
  std::vector<std::string_view> tags;  // the tag, then the other tags
};
std::vector<table_method> table_methods();
// Whether `method` is a row of the table (in any letter case).
bool is_table_method(std::string_view method);

// The tag of a BSD line ("TAG (name) = digest", as parse_line reads it):
// the text before the '(', or empty when the line has no such shape.
std::string_view bsd_tag_of(std::string_view line);
// The table method whose tag or other tag `tag` is (in any letter case);
// empty when none is.
std::string_view method_of_tag(std::string_view tag);

struct list_entry {
  std::string name;
  std::string digest;
  // A second reading of the line, where it reads two ways and the second
  // is possible too: checked when no file has `name`, never when one has.
  std::string other_name;
  std::string other_digest;
  // When neither reading names a file, the one the report names: the
  // second for a GNU line whose digest of decimal digits only merely could
  // be hashrun's, as sha256sum would name it.
  bool report_other = false;
};

// What the lines of one list so far say of it: whether it is an SFV list
// (its method has the form, and every entry so far has the SFV shape: a
// name, a blank and a digest at the end, and no BSD or GNU reading).
struct list_state {
  bool sfv = true;
};

// Reads one list line (its line end removed) into `entry`; false when the
// line has none of the forms, or a digest of another length than
// `digest_chars`. `state` is that of the list the line is in, and changes
// with it; without one the line is taken as the first of a list. The forms,
// and how a line that reads two ways is taken:
//   TAG (name) = digest   BSD; blanks or none before '(', the name up to
//                         the last ')', blanks or tabs around '=' (OpenSSL
//                         writes "TAG(name)= digest"); TAG is the form's tag
//                         or one of its other_tags
//   digest  name          GNU: a blank or a tab, then a blank or a '*' (the
//   digest *name          mode mark), which may be left out after a tab
//   DIGEST name           hashrun's: one blank, the name as it is
//   name DIGEST           SFV, for a method whose form has `sfv`: the name
//                         up to the last blank
// A GNU or BSD line that begins with a backslash has an escaped name. The
// GNU and BSD forms may carry the digest in base64 (base64_chars long) in
// place of hexadecimal; `entry` then has its hexadecimal. hashrun's and
// SFV's carry it in hexadecimal only.
// After a digest and one blank, a name that begins with a blank or a '*'
// reads two ways. A digest with lower-case letters is GNU's; one that could
// be upper case (upper-case letters or decimal digits only) is hashrun's,
// and the GNU reading is the other. A line of hashrun's form that also has
// the SFV shape ("20240101 report.pdf D8C66EDD") is read as SFV first in an
// SFV list, as hashrun's first elsewhere, with the other reading second;
// SFV is read last where it is the only reading.
bool parse_line(std::string_view line, const method_form& form, std::size_t digest_chars,
                list_entry& entry, list_state* state = nullptr);

// The head of a line too long to be kept whole (longer than any name a
// system opens): whether it begins as an entry in a form that begins with
// the digest (GNU's or hashrun's), and that entry with its name cut short.
bool parse_line_head(std::string_view head, const method_form& form, std::size_t digest_chars,
                     list_entry& entry);

// Digests in base64 (RFC 4648 section 4: the standard alphabet, padded with
// '='), as coreutils' cksum --base64 writes and reads them. A digest of N
// bytes is 2N hexadecimal digits or 4 * ceil(N / 3) base64 characters. The
// two lengths differ but for N = 2 and N = 4, where the base64 ends in '='
// padding, which no hexadecimal digit is: no digest reads both ways.
std::size_t base64_chars(std::size_t hex_chars);
// The bytes a hexadecimal text of even length spells; false for another.
bool hex_to_bytes(std::string_view hex, std::string& bytes);
std::string to_base64(std::string_view bytes);
// The lower-case hexadecimal of the `bytes` bytes a base64 text spells;
// false unless the text is the one base64 of them (its padding and the
// unused bits of its last character too), as cksum -c compares the text
// with the digest's own base64.
bool base64_to_hex(std::string_view text, std::size_t bytes, std::string& hex);

// The methods whose lists have the SFV form, in byte order: "crc32, crc32c".
std::string sfv_methods();

// The escapes of a GNU line whose first character is a backslash:
// "\\\\", "\\n" and "\\r"; false for any other backslash.
bool unescape(std::string& name);

// The line forms hashrun-sum writes.
enum class form { gnu, gnu_binary, tag, sfv };

// One list line for `name` with the digest text `digest` (as the module
// wrote it), ended by `end` ('\n', or NUL for -z). The GNU and BSD forms
// carry the digest in lower case and, unless `end` is NUL, a name holding a
// backslash, line feed or carriage return escaped behind a leading
// backslash, as coreutils writes them; SFV carries it in upper case and the
// name as it is, as rhash writes it. A `base64` digest is written as it is.
std::string format_line(form f, const method_form& method, std::string_view digest,
                        std::string_view name, char end, bool base64 = false);

// A name in an outcome line of a check: as it is, unless it holds a line
// feed, which would end the line early; then with a leading backslash and
// backslashes, line feeds and carriage returns escaped, as sha256sum -c
// prints it.
std::string outcome_name(std::string_view name);

// A name as a list line carries it (names.hpp), the same as hashrun's.
using ::escape_name;

// The quoting coreutils gives a file name in a diagnostic where a colon
// follows it (quotef: gnulib's shell-escape style with ':' quoted too): the
// name as it is when a shell would read it so, else quote_name_always's.
std::string quote_name(std::string_view name);

// The quoting coreutils gives a file name in the middle of a diagnostic
// (quoteaf: gnulib's shell-escape-always style): in double quotes when it
// holds a single quote and otherwise only letters, digits, blanks and a few
// safe marks; else in single quotes, a single quote written '\'' and each
// byte of a character the locale does not take as printable in a $'...'
// run, as its C escape (\t, \n ...) or \ooo.
std::string quote_name_always(std::string_view name);

bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace line_forms
