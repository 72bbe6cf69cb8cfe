// The line forms in process: every list form read, every form written, and
// the quoting of names in diagnostics, as tables of cases.
#include "line_forms.hpp"
#include "support/methods.hpp"
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace line_forms;

const std::string h8 = "352441c2", H8 = "352441C2", d8 = "83987643";

struct parse_case {
  const char* what;
  const char* method;
  std::string line;
  bool ok;
  std::string name = {}, digest = {}, other = {};
};

TEST(line_forms, parse_every_form) {
  const parse_case cases[] = {
      {"gnu_text", "crc32", h8 + "  abc", true, "abc", h8},
      {"gnu_binary", "crc32", h8 + " *abc", true, "abc", h8},
      {"gnu_tab", "crc32", h8 + "\tabc", true, "abc", h8},
      {"gnu_tab_then_mark", "crc32", h8 + "\t*abc", true, "abc", h8},
      {"gnu_tab_then_two_tabs", "crc32", h8 + "\t\tabc", true, "\tabc", h8},
      {"gnu_escaped", "crc32", "\\" + h8 + "  a\\\\b\\nc\\rd", true, "a\\b\nc\rd", h8},
      {"gnu_unknown_escape", "crc32", "\\" + h8 + "  a\\tb", false},
      {"leading_blanks", "crc32", " \t" + h8 + "  abc", true, "abc", h8},
      {"hashrun_upper", "crc32", H8 + " abc", true, "abc", H8},
      {"hashrun_upper_star_name", "crc32", H8 + " *abc", true, "*abc", H8, "abc"},
      {"hashrun_digits_blank_name", "crc32", d8 + "  abc", true, " abc", d8, "abc"},
      {"lower_single_blank", "crc32", h8 + " abc", true, "abc", h8},
      {"bsd", "sha1", "SHA1 (a b) = " + std::string(40, 'a'), true, "a b", std::string(40, 'a')},
      {"bsd_any_case", "sha1", "sha1 (x) = " + std::string(40, 'a'), true, "x",
       std::string(40, 'a')},
      {"bsd_openssl", "sha1", "SHA1(x)= " + std::string(40, 'a'), true, "x", std::string(40, 'a')},
      {"bsd_no_blanks", "sha1", "SHA1 (x)=" + std::string(40, 'a'), true, "x",
       std::string(40, 'a')},
      {"bsd_last_parenthesis", "sha1", "SHA1 (x) = y) = " + std::string(40, 'a'), true, "x) = y",
       std::string(40, 'a')},
      {"bsd_two_blanks_before_parenthesis", "sha1", "SHA1  (x) = " + std::string(40, 'a'), false},
      {"bsd_trailing_blank", "sha1", "SHA1 (x) = " + std::string(40, 'a') + " ", false},
      {"bsd_escaped", "sha1", "\\SHA1 (a\\nb) = " + std::string(40, 'a'), true, "a\nb",
       std::string(40, 'a')},
      {"bsd_mixed_case_tag", "blake2b", "BLAKE2b (x) = " + std::string(128, 'a'), true, "x",
       std::string(128, 'a')},
      // OpenSSL 3 names the SHA-2 and BLAKE2 digests otherwise than coreutils,
      // rhash RIPEMD-160.
      {"bsd_openssl3_sha2", "sha256", "SHA2-256(f)= " + std::string(64, 'a'), true, "f",
       std::string(64, 'a')},
      {"bsd_openssl3_blake2b", "blake2b", "BLAKE2B-512(f)= " + std::string(128, 'a'), true, "f",
       std::string(128, 'a')},
      {"bsd_rhash_ripemd160", "ripemd160", "RMD160 (f) = " + std::string(40, 'a'), true, "f",
       std::string(40, 'a')},
      {"bsd_openssl3_name_of_another_method", "sha256", "SHA2-512(f)= " + std::string(64, 'a'),
       false},
      // xxhsum's BSD lines carry the method's name in upper case.
      {"xxhsum_xxh3", "xxh3", "XXH3 (abc) = 78af5f94892f3950", true, "abc", "78af5f94892f3950"},
      {"xxhsum_xxh64", "xxh64", "XXH64 (abc) = 44bc2cf5ad770999", true, "abc",
       "44bc2cf5ad770999"},
      {"xxhsum_xxh32", "xxh32", "XXH32 (abc) = 32d153ff", true, "abc", "32d153ff"},
      {"xxhsum_xxh128", "xxh128", "XXH128 (abc) = 06b05ab6733a618578af5f94892f3950", true, "abc",
       "06b05ab6733a618578af5f94892f3950"},
      {"xxhsum_gnu", "xxh64", "44bc2cf5ad770999  abc", true, "abc", "44bc2cf5ad770999"},
      {"other_method_tag", "sha1", "MD5 (x) = " + std::string(40, 'a'), false},
      {"short_digest", "crc32", "352441c  abc", false},
      {"not_hex", "crc32", "352441cg  abc", false},
      {"no_name", "crc32", h8 + "  ", false},
      {"nul", "crc32", std::string("352441c2  a\0b", 13), false},
      // SFV, as rhash writes it: the name up to the last blank.
      {"sfv", "crc32", "abc " + H8, true, "abc", H8},
      {"sfv_name_with_blanks", "crc32", "a b c " + H8, true, "a b c", H8},
      {"sfv_lower", "crc32c", "abc " + h8, true, "abc", h8},
      {"sfv_for_another_method", "sha1", "abc " + std::string(40, 'a'), false},
      {"sfv_no_name", "crc32", " " + H8, false},
      // Both SFV and hashrun's: SFV first, hashrun's reading second.
      {"sfv_over_hashrun", "crc32", "20240101 report " + H8, true, "20240101 report", H8,
       "report " + H8},
      {"sfv_over_lower_single_blank", "crc32", h8 + " report " + H8, true, h8 + " report", H8,
       "report " + H8},
      {"gnu_over_sfv", "crc32", h8 + "  report " + H8, true, "report " + H8, h8},
      // cksum --base64's digests in the GNU and BSD forms; the entry has the
      // hexadecimal. hashrun's one-blank form is hexadecimal only, and only
      // the one base64 of the bytes is read.
      {"base64_gnu", "crc32", "NSRBwg==  abc", true, "abc", h8},
      {"base64_gnu_binary", "crc32", "NSRBwg== *abc", true, "abc", h8},
      {"base64_gnu_tab", "crc32", "NSRBwg==\tabc", true, "abc", h8},
      {"base64_gnu_escaped", "crc32", "\\NSRBwg==  a\\nb", true, "a\nb", h8},
      {"base64_bsd", "sha1", "SHA1 (x) = qqqqqqqqqqqqqqqqqqqqqqqqqqo=", true, "x",
       std::string(40, 'a')},
      {"base64_bsd_openssl_spacing", "sha1", "SHA1(x)=qqqqqqqqqqqqqqqqqqqqqqqqqqo=", true, "x",
       std::string(40, 'a')},
      {"base64_hashrun_form", "crc32", "NSRBwg== abc", false},
      {"base64_unused_bits_set", "crc32", "NSRBwh==  abc", false},
      {"base64_without_padding", "crc32", "NSRBwg  abc", false},
      {"base64_padding_inside", "crc32", "NS=Bwg==  abc", false},
      {"base64url_alphabet", "sha1", "SHA1 (x) = qqqqqqqqqqqqqqqqqqqqqqqqqq-=", false},
      {"base64_of_another_length", "crc32", "NSRBwsI=  abc", false},
  };
  for (const parse_case& c : cases) {
    SCOPED_TRACE(c.what);
    list_entry e;
    const std::size_t chars = c.digest.empty() ? std::string(c.line).size() : c.digest.size();
    ASSERT_EQ(parse_line(c.line, form_of(c.method), c.ok ? chars : 8, e), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(e.name, c.name);
    EXPECT_EQ(e.digest, c.digest);
    EXPECT_EQ(e.other_name, c.other);
  }
}

// No hexadecimal digest reads as base64 nor the reverse, for any digest
// length of the table: the two lengths (2N and 4 * ceil(N / 3)) differ, or
// (N = 4: crc32, xxh32) the base64 ends in '=' padding, which no
// hexadecimal digit is.
TEST(line_forms, hex_and_base64_digests_never_read_as_each_other) {
  for (const test_support::method_row& row : test_support::all_methods()) {
    SCOPED_TRACE(row.method);
    const std::size_t n = row.digest_bytes;
    ASSERT_EQ(base64_chars(2 * n), 4 * ((n + 2) / 3));
    EXPECT_TRUE(base64_chars(2 * n) != 2 * n || n % 3 != 0);
    std::string hex;
    for (const char fill : {'\0', '\xff', '\x5a'}) {
      std::string bytes(n, fill), as_hex;
      const std::string text = to_base64(bytes);
      ASSERT_TRUE(base64_to_hex(text, n, as_hex));
      EXPECT_FALSE(text.size() == 2 * n && hex_to_bytes(text, bytes)) << text;
    }
    for (const char digit : {'0', '9', 'a', 'F'})
      EXPECT_FALSE(base64_to_hex(std::string(2 * n, digit), n, hex));
  }
}

// RFC 4648's test vectors (section 10), both ways.
TEST(line_forms, base64_vectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"f", "Zg=="},       {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00", 3), "//4A"}};
  for (const auto& [bytes, text] : vectors) {
    SCOPED_TRACE(text);
    EXPECT_EQ(to_base64(bytes), text);
    std::string hex, back;
    ASSERT_TRUE(base64_to_hex(text, bytes.size(), hex));
    ASSERT_TRUE(hex_to_bytes(hex, back));
    EXPECT_EQ(back, bytes);
    EXPECT_FALSE(base64_to_hex(text, bytes.size() + 1, hex));
  }
  std::string bytes;
  EXPECT_FALSE(hex_to_bytes("abc", bytes));
  EXPECT_FALSE(hex_to_bytes("0g", bytes));
}

struct format_case {
  const char* what;
  form f;
  const char* method;
  std::string name;
  char end;
  std::string line;
};

// The lines coreutils 9.1 and rhash write (the differential against them is
// hashrun-sum's black-box test).
TEST(line_forms, format_every_form) {
  const std::string D = "BA7816BF", d = "ba7816bf";
  const format_case cases[] = {
      {"gnu", form::gnu, "sha256", "abc", '\n', d + "  abc\n"},
      {"gnu_binary", form::gnu_binary, "sha256", "abc", '\n', d + " *abc\n"},
      {"gnu_escaped", form::gnu, "sha256", "a\\b\nc\rd", '\n', "\\" + d + "  a\\\\b\\nc\\rd\n"},
      {"gnu_zero_not_escaped", form::gnu, "sha256", "a\\b\nc", '\0',
       d + "  a\\b\nc" + std::string(1, '\0')},
      {"tag", form::tag, "sha256", "a b", '\n', "SHA256 (a b) = " + d + "\n"},
      {"tag_coreutils_case", form::tag, "blake2b", "x", '\n', "BLAKE2b (x) = " + d + "\n"},
      {"tag_escaped", form::tag, "md5", "a\nb", '\n', "\\MD5 (a\\nb) = " + d + "\n"},
      {"sfv", form::sfv, "crc32", "a b", '\n', "a b " + D + "\n"},
  };
  for (const format_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(format_line(c.f, form_of(c.method), D, c.name, c.end), c.line);
  }
  // A base64 digest keeps its letters' case.
  EXPECT_EQ(format_line(form::gnu, form_of("crc32"), "NSRBwg==", "a", '\n', true), "NSRBwg==  a\n");
  EXPECT_EQ(format_line(form::tag, form_of("sha256"), "aB+/", "a", '\n', true),
            "SHA256 (a) = aB+/\n");
}

// What format_line writes, parse_line reads back.
TEST(line_forms, written_lines_read_back) {
  for (form f : {form::gnu, form::gnu_binary, form::tag, form::sfv})
    for (const std::string name :
         {"abc", " lead", "*star", "a\nb", "back\\slash", "x) = y", "20240101 report"}) {
      if (f == form::sfv && name.find('\n') != std::string::npos) continue;
      SCOPED_TRACE(name);
      std::string line = format_line(f, form_of("crc32"), "8398764A", name, '\n');
      line.pop_back();
      list_entry e;
      ASSERT_TRUE(parse_line(line, form_of("crc32"), 8, e)) << line;
      EXPECT_EQ(e.name, name) << line;
    }
}

TEST(line_forms, outcome_names) {
  EXPECT_EQ(outcome_name("a\\b"), "a\\b");
  EXPECT_EQ(outcome_name("a\\b\nc\r"), "\\a\\\\b\\nc\\r");
}

// coreutils' quoting (its shell-escape style with ':'), in the C locale and
// in UTF-8. Windows names are UTF-8 whatever the locale.
TEST(line_forms, quote_names) {
  struct quote_case {
    std::string name, c_locale, utf8;
  };
  const quote_case cases[] = {
      {"abc", "abc", "abc"},
      {"", "''", "''"},
      {"a b", "'a b'", "'a b'"},
      {"a:b", "'a:b'", "'a:b'"},
      {"it's", "\"it's\"", "\"it's\""},
      {"it's$x", "'it'\\''s$x'", "'it'\\''s$x'"},
      {"#a", "'#a'", "'#a'"},
      {"a#", "a#", "a#"},
      {"{", "'{'", "'{'"},
      {"a{", "a{", "a{"},
      {"a\tb", "'a'$'\\t''b'", "'a'$'\\t''b'"},
      {"\x01'b", "''$'\\001'\\''b'", "''$'\\001'\\''b'"},
      {"a\xC2\x9B[31mred", "'a'$'\\302\\233''[31mred'", "'a'$'\\302\\233''[31mred'"},
      {"caf\xC3\xA9", "'caf'$'\\303\\251'", "caf\xC3\xA9"},
      {"\xFF", "''$'\\377'", "''$'\\377'"},
      {"\xED\xA0\x80", "''$'\\355\\240\\200'", "''$'\\355\\240\\200'"},
      // Double quotes only when every other byte is a letter, digit, blank
      // or one of a few safe marks: not for '(' or '*', nor for a '#' that
      // is not the first byte.
      {"it's (1).txt", "'it'\\''s (1).txt'", "'it'\\''s (1).txt'"},
      {"*gone", "'*gone'", "'*gone'"},
      {"#it's@", "\"#it's@\"", "\"#it's@\""},
      {"it's#", "'it'\\''s#'", "'it'\\''s#'"},
      {"it's caf\xC3\xA9", "'''it'\\''s caf'$'\\303\\251'", "\"it's caf\xC3\xA9\""},
      // A name with a single quote that ends in an escape: coreutils starts
      // its written form inside the $'...' run it measured last.
      {"it's\x01", "'''it'\\''s'$'\\001'", "'''it'\\''s'$'\\001'"},
      {"\x01'\x01", "'\\001'\\'''$'\\001'", "'\\001'\\'''$'\\001'"},
  };
  for (const char* locale : {"C", "C.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, locale) == nullptr) continue;
    for (const quote_case& c : cases) {
      SCOPED_TRACE(std::string(locale) + " " + c.name);
#ifdef _WIN32
      const bool c_locale = false;
#else
      const bool c_locale = std::string(locale) == "C";
#endif
      EXPECT_EQ(quote_name(c.name), c_locale ? c.c_locale : c.utf8);
    }
  }
  std::setlocale(LC_CTYPE, "C");
  // In the middle of a message (wc's "cannot open NAME for reading") the
  // name is always quoted.
  EXPECT_EQ(quote_name_always("abc"), "'abc'");
  EXPECT_EQ(quote_name_always("a:b"), "'a:b'");
  EXPECT_EQ(quote_name_always("it's"), "\"it's\"");
  EXPECT_EQ(quote_name_always(""), "''");
}

#ifndef _WIN32
// Pieces of hostile names: plain bytes, each shell mark, quotes, controls,
// bytes past ASCII that are no character, and UTF-8 characters, printable
// (a letter, a symbol, an emoji, a no-break space, a combining accent, a
// zero-width space) or not (a C1 control, a surrogate).
const char* const name_pieces[] = {
    "a", "Z", "7", "_", ".", "-", "%", "+", ",", ":", "@", "]", " ", "!", "\"", "#", "$", "&",
    "'", "'", "'", "(", ")", "*", ";", "<", "=", ">", "?", "[", "\\", "^", "`", "{", "|", "}",
    "~", "\t", "\n", "\r", "\a", "\x01", "\x1B", "\x7F", "\x80", "\xC3", "\xFF",
    "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC2\xA0", "\xCC\x81", "\xC2\x9B",
    "\xED\xA0\x80", "\xE2\x80\x8B"};

// The bytes of `name`, each below a blank or past ASCII as \xHH.
std::string shown(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += c < 0x20 || c >= 0x7F ? std::string(hex) : std::string(1, static_cast<char>(c));
  }
  return out;
}

// Random hostile names quoted as sha256sum quotes the name of a missing
// file, in the C locale and in UTF-8.
TEST(line_forms, quoting_agrees_with_sha256sum) {
  if (!test_support::on_path("sha256sum")) GTEST_SKIP() << "sha256sum is not installed";
  std::mt19937 random(20260104);
  std::vector<std::string> names;
  while (names.size() < 3000) {
    std::string name;
    for (std::size_t n = random() % 7; n > 0; --n)
      name += name_pieces[random() % std::size(name_pieces)];
    // "-" is standard input; "." and ".." are folders.
    if (name != "-" && name != "." && name != "..") names.push_back(name);
  }
  const std::size_t batch = 500;
  const test_support::scratch_dir empty;
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    // A C library under an emulator may not read the host's locales.
    if (std::setlocale(LC_CTYPE, locale) == nullptr) continue;
    test_support::run_options options;
    options.working_dir = empty.path();
    options.env["LC_ALL"] = locale;
    std::size_t mismatches = 0;
    for (std::size_t from = 0; from < names.size(); from += batch) {
      std::vector<std::string> argv{"sha256sum", "--"};
      argv.insert(argv.end(), names.begin() + from, names.begin() + from + batch);
      const auto r = test_support::run_program(argv, options);
      std::istringstream lines(r.err);
      std::string line;
      for (std::size_t i = from; i < from + batch; ++i) {
        ASSERT_TRUE(std::getline(lines, line)) << r.err;
        const std::string head = "sha256sum: ", tail = ": No such file or directory";
        ASSERT_TRUE(line.starts_with(head) && line.ends_with(tail)) << line;
        const std::string theirs = line.substr(head.size(), line.size() - head.size() - tail.size());
        const std::string ours = quote_name(names[i]);
        if (ours != theirs && ++mismatches <= 10)
          ADD_FAILURE() << shown(names[i]) << "\n ours:   " << shown(ours)
                        << "\n theirs: " << shown(theirs);
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }
  std::setlocale(LC_CTYPE, "C");
}
#endif

}  // namespace
