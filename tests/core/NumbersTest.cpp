// Numbers read and printed the same way in every locale.
#include <gtest/gtest.h>

#include <clocale>
#include <limits>

#include "core/Numbers.h"

namespace rovane {
namespace {

TEST(Numbers, LeadingValuesAsAtoiAndAtofReadThem) {
  struct Case {
    const char* text;
    long integer;
    bool isInteger;
    double real;
  };
  const Case cases[] = {
      {"42", 42, true, 42.0},       {"  -7px", -7, true, -7.0},  {"\t3.75", 3, true, 3.75},
      {"+2.5e1", 2, true, 25.0},    {"abc", 0, false, 0.0},      {"", 0, false, 0.0},
      {"1,5", 1, true, 1.0},        {".5", 0, false, 0.5},       {"-0.25", 0, true, -0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool isNumber = false;
    EXPECT_EQ(LeadingInteger(c.text, &isNumber), c.integer);
    EXPECT_EQ(isNumber, c.isInteger);
    EXPECT_DOUBLE_EQ(LeadingReal(c.text), c.real);
  }
}

TEST(Numbers, PrintingIgnoresTheLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  // A locale with a decimal comma, where installed; the C locale otherwise.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(FormatReal(0.4), "0.4");
  EXPECT_EQ(FormatReal(32.0), "32");
  EXPECT_EQ(FormatFixed(2.345, 2), "2.35");
  EXPECT_EQ(FormatFixed(-1.0, 0), "-1");
  EXPECT_EQ(FormatInteger(-1234567), "-1234567");
  EXPECT_DOUBLE_EQ(LeadingReal("1.5"), 1.5);
  std::setlocale(LC_NUMERIC, saved.c_str());
  const double awkward = 0.1 + 0.2;
  EXPECT_EQ(LeadingReal(FormatReal(awkward)), awkward);
}

TEST(Numbers, WholeIntegersAllowBlanksAroundOnly) {
  struct Case {
    const char* text;
    bool ok;
    long value;
  };
  const Case cases[] = {{"12", true, 12},   {" 12 ", true, 12}, {"+3", true, 3},  {"-0", true, 0},
                        {"12a", false, 0},  {"", false, 0},     {"  ", false, 0}, {"1 2", false, 0},
                        {"99999999999999999999", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    long v = -1;
    EXPECT_EQ(ParseWholeInteger(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

}  // namespace
}  // namespace rovane
