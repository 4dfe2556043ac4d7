/*
 * Locale-independent reading and writing of integers and reals, built on strtol and <charconv>.
 * The leading parsers accept trailing text, while ParseWholeInteger accepts only blanks around the
 * number.
 */
#include "core/Numbers.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace rovane {

namespace {

size_t SkipBlanks(const std::string& s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

}  // namespace

long LeadingInteger(const std::string& s, bool* isNumber) {
  // strtol is locale-free for integers: no grouping is ever accepted.
  const char* p = s.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  char* end = nullptr;
  // On overflow strtol returns LONG_MAX or LONG_MIN, and isNumber is still true because digits
  // were read.
  const long v = std::strtol(p, &end, 10);
  if (isNumber) *isNumber = end != p;
  return v;
}

double LeadingReal(const std::string& s, bool* isNumber) {
  size_t i = SkipBlanks(s, 0);
  // from_chars takes a minus sign but no plus.
  if (i < s.size() && s[i] == '+') ++i;
  double v = 0.0;
  const auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
  const bool ok = r.ec == std::errc();
  if (isNumber) *isNumber = ok;
  // from_chars reports an out-of-range value such as 1e999 as an error, so it reads as 0 with
  // isNumber false.
  return ok ? v : 0.0;
}

std::string FormatReal(double value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string FormatFixed(double value, int decimals) {
  char buf[512];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals < 0 ? 0 : decimals);
  // Fixed notation of 1e300 needs over 300 digits; when 512 bytes do not hold the result, the
  // shortest form is returned instead.
  if (r.ec != std::errc()) return FormatReal(value);
  return std::string(buf, r.ptr);
}

std::string FormatInteger(long value) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

bool ParseWholeInteger(const std::string& s, long& value) {
  size_t i = SkipBlanks(s, 0);
  // The plus is skipped only when no minus follows it, so "+-5" still reaches from_chars with its
  // plus and is rejected.
  if (i < s.size() && s[i] == '+' && !(i + 1 < s.size() && s[i + 1] == '-')) ++i;
  long v = 0;
  const auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
  if (r.ec != std::errc()) return false;
  const size_t rest = SkipBlanks(s, static_cast<size_t>(r.ptr - s.data()));
  if (rest != s.size()) return false;
  value = v;
  return true;
}

}  // namespace rovane
