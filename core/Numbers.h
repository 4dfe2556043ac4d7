// Numbers in files, on the command line and in dialogs are read and printed
// the same way whatever the user's locale says: a point is the decimal
// separator and digits are never grouped.
#pragma once

#include <string>

namespace rovane {

// The leading integer of a text, as atoi reads it (blanks first, a sign, then
// digits): 0 when there is none. `isNumber` tells whether any digit was read.
long LeadingInteger(const std::string& s, bool* isNumber = nullptr);

// The leading real number of a text (blanks, a sign, digits with an optional
// point and exponent): 0 when there is none.
double LeadingReal(const std::string& s, bool* isNumber = nullptr);

// The shortest text that reads back as the same value ("0.4", "32", "-1e-07").
std::string FormatReal(double value);
// The value with `decimals` digits after the point, rounded ("%.*f").
std::string FormatFixed(double value, int decimals);
std::string FormatInteger(long value);

// The whole text is one integer (blanks around it allowed); false for an
// empty text, trailing letters or a value outside long.
bool ParseWholeInteger(const std::string& s, long& value);

}  // namespace rovane
