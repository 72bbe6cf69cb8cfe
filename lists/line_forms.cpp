#include "line_forms.hpp"

#include "method_forms.hpp"  // written by the build from modules/methods.json
#include "native.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace line_forms {

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

method_form form_of(std::string_view method) {
  for (const table::method_names& r : table::methods)
    if (ascii_iequal(method, r.method))
      return {std::string(r.tag), r.sfv, {r.other_tags.begin(), r.other_tags.end()}};
  method_form f{std::string(method), false, {}};
  for (char& c : f.tag)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return f;
}

std::vector<table_method> table_methods() {
  std::vector<table_method> rows;
  for (const table::method_names& r : table::methods) {
    table_method m{r.method, r.module, r.digest_bytes, {r.tag}};
    m.tags.insert(m.tags.end(), r.other_tags.begin(), r.other_tags.end());
    rows.push_back(std::move(m));
  }
  return rows;
}

bool is_table_method(std::string_view method) {
  for (const table::method_names& r : table::methods)
    if (ascii_iequal(method, r.method)) return true;
  return false;
}

std::string_view method_of_tag(std::string_view tag) {
  for (const table::method_names& r : table::methods) {
    if (ascii_iequal(tag, r.tag)) return r.method;
    for (std::string_view other : r.other_tags)
      if (ascii_iequal(tag, other)) return r.method;
  }
  return {};
}

std::string sfv_methods() {
  std::vector<std::string_view> methods;
  for (const table::method_names& r : table::methods)
    if (r.sfv) methods.emplace_back(r.method);
  std::sort(methods.begin(), methods.end());
  std::string names;
  for (std::string_view m : methods) {
    if (!names.empty()) names += ", ";
    names += m;
  }
  return names;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::size_t base64_chars(std::size_t hex_chars) { return (hex_chars / 2 + 2) / 3 * 4; }

bool hex_to_bytes(std::string_view hex, std::string& bytes) {
  if (hex.size() % 2 != 0 || !std::all_of(hex.begin(), hex.end(), is_hex)) return false;
  auto value = [](char c) {
    return c <= '9' ? c - '0' : c <= 'F' ? c - 'A' + 10 : c - 'a' + 10;
  };
  bytes.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2)
    bytes += static_cast<char>(value(hex[i]) * 16 + value(hex[i + 1]));
  return true;
}

namespace {
constexpr char base64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

std::string to_base64(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k)
      group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k)
      out += k <= n ? base64_alphabet[group >> (18 - 6 * k) & 63] : '=';
  }
  return out;
}

bool base64_to_hex(std::string_view text, std::size_t bytes, std::string& hex) {
  if (bytes == 0 || text.size() != (bytes + 2) / 3 * 4) return false;
  std::string decoded;
  for (std::size_t i = 0; i < text.size() && decoded.size() < bytes; i += 4) {
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char* at = std::strchr(base64_alphabet, text[i + k]);
      group = group << 6 | (text[i + k] != '\0' && at != nullptr ? at - base64_alphabet : 0);
    }
    for (std::size_t k = 0; k < 3 && decoded.size() < bytes; ++k)
      decoded += static_cast<char>(group >> (16 - 8 * k) & 0xFF);
  }
  // Comparing with the bytes' own base64 refuses a character outside the
  // alphabet, padding of the wrong length or in the wrong place, and
  // unused bits that are not zero.
  if (to_base64(decoded) != text) return false;
  static constexpr char digits[] = "0123456789abcdef";
  hex.clear();
  for (char c : decoded) {
    hex += digits[static_cast<unsigned char>(c) >> 4];
    hex += digits[static_cast<unsigned char>(c) & 15];
  }
  return true;
}

bool unescape(std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      out += name[i];
      continue;
    }
    if (++i == name.size()) return false;
    switch (name[i]) {
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return false;
    }
  }
  name = std::move(out);
  return true;
}

namespace {

// The SFV reading of a line: the name up to the last blank, the digest
// after it.
bool parse_sfv(std::string_view line, std::size_t digest_chars, list_entry& entry) {
  std::size_t blank = line.rfind(' ');
  if (blank == std::string_view::npos || blank == 0) return false;
  std::string_view digest = line.substr(blank + 1);
  if (digest.size() != digest_chars || !std::all_of(digest.begin(), digest.end(), is_hex))
    return false;
  entry.name.assign(line.substr(0, blank));
  entry.digest.assign(digest);
  entry.other_name.clear();
  return true;
}

// How the other forms read a line, where they do.
enum class reading { none, bsd, gnu, hashrun };

reading parse_other_forms(std::string_view line, std::string_view tag, std::size_t digest_chars,
                          bool base64, bool head_only, list_entry& entry);

// The BSD, GNU and hashrun readings under the method's tag and its other
// tags, with a hexadecimal digest first, then with a base64 one.
reading parse_other_forms(std::string_view line, const method_form& form, std::size_t digest_chars,
                          bool head_only, list_entry& entry) {
  reading found = reading::none;
  for (bool base64 : {false, true}) {
    if (base64 && (digest_chars == 0 || digest_chars % 2 != 0)) break;
    found = parse_other_forms(line, form.tag, digest_chars, base64, head_only, entry);
    for (const std::string& tag : form.other_tags)
      if (found == reading::none && !head_only)
        found = parse_other_forms(line, tag, digest_chars, base64, head_only, entry);
    if (found != reading::none) break;
  }
  return found;
}

}  // namespace

bool parse_line(std::string_view line, const method_form& form, std::size_t digest_chars,
                list_entry& entry, list_state* state) {
  if (line.find('\0') != std::string_view::npos) return false;
  list_state lone;
  if (state == nullptr) state = &lone;
  list_entry sfv;
  const bool sfv_shape = form.sfv && parse_sfv(line, digest_chars, sfv);
  reading other = parse_other_forms(line, form, digest_chars, false, entry);
  if (other == reading::none) {
    if (sfv_shape) entry = std::move(sfv);
    return sfv_shape;
  }
  if (!sfv_shape || other != reading::hashrun) state->sfv = false;
  if (!state->sfv) return true;
  // hashrun-sum's own SFV line for "20240101 report.pdf" also reads as
  // hashrun's line for "report.pdf D8C66EDD": in an SFV list the SFV
  // reading is what was meant, and the other is checked only when no file
  // has the first name, so that a planted file of that name (CRCs are
  // easily forged) cannot pass the entry.
  sfv.other_name = std::move(entry.name);
  sfv.other_digest = std::move(entry.digest);
  entry = std::move(sfv);
  return true;
}

std::string_view bsd_tag_of(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  if (i < line.size() && line[i] == '\\') ++i;
  // A tag is a word of letters, digits, '-' and '_' (SHA2-256, BLAKE2b512,
  // XXH3_128 ...). Of the other forms only a GNU line of a name that begins
  // with '(' has that shape, and its digest names no method.
  const std::size_t start = i;
  auto word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
  };
  while (i < line.size() && word(line[i])) ++i;
  const std::size_t end = i;
  if (end == start) return {};
  while (i < line.size() && line[i] == ' ') ++i;
  if (i == line.size() || line[i] != '(') return {};
  std::size_t close = line.rfind(')');
  if (close == std::string_view::npos || close <= i) return {};
  std::size_t at = close + 1;
  while (at < line.size() && is_blank(line[at])) ++at;
  if (at == line.size() || line[at] != '=') return {};
  return line.substr(start, end - start);
}

bool parse_line_head(std::string_view head, const method_form& form, std::size_t digest_chars,
                     list_entry& entry) {
  if (head.find('\0') != std::string_view::npos) return false;
  return parse_other_forms(head, form, digest_chars, true, entry) != reading::none;
}

namespace {

reading parse_other_forms(std::string_view line, std::string_view tag, std::size_t hex_chars,
                          bool base64, bool head_only, list_entry& entry) {
  const std::size_t digest_chars = base64 ? base64_chars(hex_chars) : hex_chars;
  std::size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  bool escaped = i < line.size() && line[i] == '\\';
  if (escaped) ++i;
  std::string_view rest = line.substr(i);

  std::string_view digest, name, other;
  bool report_other = false;
  reading found = reading::hashrun;
  // rhash --bsd pads its tags with blanks to a column ("MD5   (a) = ...").
  std::size_t open = tag.size();
  while (open < rest.size() && rest[open] == ' ') ++open;
  if (rest.size() > open && ascii_iequal(rest.substr(0, tag.size()), tag) && rest[open] == '(') {
    if (head_only) return reading::none;
    std::size_t close = rest.rfind(')');
    if (close == std::string_view::npos || close <= open) return reading::none;
    std::size_t at = close + 1;
    while (at < rest.size() && is_blank(rest[at])) ++at;
    if (at == rest.size() || rest[at] != '=') return reading::none;
    ++at;
    while (at < rest.size() && is_blank(rest[at])) ++at;
    digest = rest.substr(at);
    if (digest.size() != digest_chars) return reading::none;
    name = rest.substr(open + 1, close - open - 1);
    found = reading::bsd;
  } else {
    if (rest.size() < digest_chars + 2 || !is_blank(rest[digest_chars])) return reading::none;
    digest = rest.substr(0, digest_chars);
    bool lower = std::any_of(digest.begin(), digest.end(), [](char c) { return c >= 'a' && c <= 'f'; });
    std::string_view after = rest.substr(digest_chars + 1);
    bool marked = after[0] == ' ' || after[0] == '*';
    if (rest[digest_chars] == '\t' || ((lower || base64) && marked)) {
      name = marked ? after.substr(1) : after;
      found = reading::gnu;
    } else if (base64) {
      // hashrun's form is the hexadecimal one alone.
      return reading::none;
    } else {
      name = after;
      if (marked) {
        other = after.substr(1);
        // Digits only: hashrun's reading merely could be, and the GNU one
        // is how sha256sum would name a file that is not there.
        report_other = std::all_of(digest.begin(), digest.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
      }
    }
  }
  if (name.empty()) return reading::none;
  std::string hex;
  if (base64 ? !base64_to_hex(digest, hex_chars / 2, hex)
             : !std::all_of(digest.begin(), digest.end(), is_hex))
    return reading::none;
  entry.name.assign(name);
  if (base64)
    entry.digest = std::move(hex);
  else
    entry.digest.assign(digest);
  entry.other_name.assign(other);
  entry.other_digest.assign(other.empty() ? std::string_view() : digest);
  entry.report_other = report_other;
  if (escaped) {
    // A head may end inside an escape: its name is cut short anyway.
    if (head_only) {
      std::size_t slashes = 0;
      while (slashes < entry.name.size() && entry.name[entry.name.size() - 1 - slashes] == '\\')
        ++slashes;
      if (slashes % 2 != 0) entry.name.pop_back();
    }
    if (!entry.other_name.empty() && !unescape(entry.other_name)) {
      entry.other_name.clear();
      entry.other_digest.clear();
      entry.report_other = false;
    }
    if (!unescape(entry.name)) return reading::none;
  }
  if (head_only) {
    entry.other_name.clear();
    entry.other_digest.clear();
    entry.report_other = false;
  }
  return found;
}

}  // namespace

std::string format_line(form f, const method_form& method, std::string_view digest,
                        std::string_view name, char end, bool base64) {
  std::string text(digest);
  for (char& c : text) {
    if (base64) break;
    if (f == form::sfv && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (f != form::sfv && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string line;
  if (f == form::sfv) {
    line.append(name).append(1, ' ').append(text).append(1, end);
    return line;
  }
  bool escape = end != '\0' && name.find_first_of("\\\n\r") != std::string_view::npos;
  if (escape) line += '\\';
  std::string shown = escape ? escape_name(name) : std::string(name);
  if (f == form::tag)
    line.append(method.tag).append(" (").append(shown).append(") = ").append(text);
  else
    line.append(text).append(f == form::gnu_binary ? " *" : "  ").append(shown);
  line += end;
  return line;
}

std::string outcome_name(std::string_view name) {
  if (name.find('\n') == std::string_view::npos) return std::string(name);
  std::string out(1, '\\');
  out += escape_name(name);
  return out;
}

namespace {

// A name is quoted character by character: a character of the locale (one
// byte in a single-byte locale such as C, where only ASCII's printable
// bytes are printable, as isprint says) or a byte that starts none.
struct name_unit {
  std::size_t length;
  bool printable;
};

name_unit unit_at(std::string_view name, std::size_t at) {
  unsigned char c = static_cast<unsigned char>(name[at]);
  if (native::single_byte_locale()) return {1, std::isprint(c) != 0};
  if (c < 0x80) return {1, c >= 0x20 && c != 0x7F};
  std::size_t length = 1;
  bool printable = native::multibyte_printable(name.substr(at), &length);
  return {printable ? length : 1, printable};
}

// The shell's special characters that coreutils quotes a name for; '#' and
// '~' only at the start of a name, '{' and '}' only as the whole name.
bool shell_special(std::string_view name, std::size_t at) {
  char c = name[at];
  if (c == '#' || c == '~') return at == 0;
  if (c == '{' || c == '}') return name.size() == 1;
  return std::strchr(" !\"$&'()*;<=>?[\\^`|", c) != nullptr;
}

// Whether a printable byte lets a name with a single quote go between
// double quotes: letters, digits, a blank, the single quote and a few safe
// marks, and '#', '~', '{' and '}' where they are special. Any other byte
// (even '(' or '*', harmless between double quotes) keeps the name in
// single quotes, as coreutils keeps it.
bool double_quotable(std::string_view name, std::size_t at) {
  char c = name[at];
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  if (c == '#' || c == '~' || c == '{' || c == '}') return shell_special(name, at);
  return std::strchr(" '%+,-./:@]_", c) != nullptr;
}

// One pass of the single-quote form: a single quote written '\'' and each
// byte of a character that is not printable in a $'...' run, as its C
// escape or \ooo. `in_run` says whether a $'...' run is open at the start
// and is left saying whether one is open at the end.
std::string single_quoted(std::string_view name, bool& in_run) {
  std::string out = "'";
  for (std::size_t i = 0; i < name.size();) {
    name_unit u = unit_at(name, i);
    if (!u.printable) {
      unsigned char c = static_cast<unsigned char>(name[i]);
      if (!in_run) {
        out += "'$'";
        in_run = true;
      }
      static constexpr const char* letters = "abtnvfr";
      if (c >= 7 && c <= 13) {
        out += '\\';
        out += letters[c - 7];
      } else {
        char octal[5];
        std::snprintf(octal, sizeof octal, "\\%03o", c);
        out += octal;
      }
    } else if (name[i] == '\'') {
      // '\'' closes whichever quoting is open and opens a plain one.
      out += "'\\''";
      in_run = false;
    } else {
      if (in_run) {
        out += "''";
        in_run = false;
      }
      out.append(name.substr(i, u.length));
    }
    i += u.length;
  }
  out += '\'';
  return out;
}

}  // namespace

std::string quote_name_always(std::string_view name) {
  bool in_run = false;
  if (name.find('\'') == std::string_view::npos) return single_quoted(name, in_run);
  bool all_double_quotable = true;
  for (std::size_t i = 0; i < name.size() && all_double_quotable;) {
    name_unit u = unit_at(name, i);
    all_double_quotable = u.printable && (u.length > 1 || double_quotable(name, i));
    i += u.length;
  }
  if (all_double_quotable) {
    std::string out(1, '"');
    out.append(name);
    out += '"';
    return out;
  }
  // gnulib's quotearg writes a name with a single quote twice, the first
  // time only to measure it, and starts the second pass inside the $'...'
  // run the first left open when the name ends in one: a printable start
  // then gets '' before it, and an escape at the start no $' (coreutils 9.1
  // writes "it's\001" as '''it'\''s'$'\001' and "\001'\001" as
  // '\001'\'''$'\001'). The diagnostics match coreutils' byte for byte.
  single_quoted(name, in_run);
  return single_quoted(name, in_run);
}

std::string quote_name(std::string_view name) {
  bool plain = !name.empty();
  for (std::size_t i = 0; i < name.size() && plain;) {
    name_unit u = unit_at(name, i);
    plain = u.printable && (u.length > 1 || (!shell_special(name, i) && name[i] != ':'));
    i += u.length;
  }
  return plain ? std::string(name) : quote_name_always(name);
}

}  // namespace line_forms
