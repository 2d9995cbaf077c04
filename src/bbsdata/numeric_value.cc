// The numeric value of a typed text.
#include "bbsdata/numeric_value.h"

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/disk/dos_names.h"

namespace bbsdata {

namespace {

bool Ignored(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// Digits of base 16 or 8 after "&H" or "&O", upper-cased; their value, growing as far as a
// double holds it.
double RadixValue(std::string_view text, int base) {
    double value = 0;
    for (char c : text) {
        if (Ignored(c)) continue;
        int digit;
        if (Digit(c)) {
            digit = c - '0';
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            break;
        }
        if (digit >= base) break;
        value = value * base + digit;
    }
    return value;
}

}  // namespace

double NumericValue(std::string_view typed) {
    // Letters count in either case.
    const std::string upper = platform::UpperCase(typed);
    const std::string_view text = upper;
    // The first character that counts decides between a radix number and a decimal one.
    std::size_t i = 0;
    while (i < text.size() && Ignored(text[i])) ++i;
    if (i < text.size() && text[i] == '&') {
        ++i;
        while (i < text.size() && Ignored(text[i])) ++i;
        if (i == text.size()) return 0;
        const char radix = text[i];
        if (radix == 'H') return RadixValue(text.substr(i + 1), 16);
        if (radix == 'O') return RadixValue(text.substr(i + 1), 8);
        return 0;
    }

    // Collect the decimal number without the ignored characters, then let the C library
    // convert it, so that the value is the correctly rounded double.
    enum class Reading { Sign, Integer, Fraction, ExponentSign, Exponent };
    Reading reading = Reading::Sign;
    std::string number;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (Ignored(c)) continue;
        if (reading == Reading::Sign && (c == '+' || c == '-')) {
            number.push_back(c);
            reading = Reading::Integer;
        } else if (Digit(c) && reading != Reading::ExponentSign) {
            number.push_back(c);
            if (reading == Reading::Sign) reading = Reading::Integer;
        } else if (Digit(c)) {
            number.push_back(c);
            reading = Reading::Exponent;
        } else if (c == '.' && (reading == Reading::Sign || reading == Reading::Integer)) {
            number.push_back(c);
            reading = Reading::Fraction;
        } else if ((c == 'E' || c == 'D') && reading != Reading::ExponentSign &&
                   reading != Reading::Exponent) {
            number.push_back('E');
            reading = Reading::ExponentSign;
        } else if (reading == Reading::ExponentSign && (c == '+' || c == '-') &&
                   number.back() == 'E') {
            number.push_back(c);
        } else {
            break;
        }
    }
    // An exponent mark without digits counts for nothing ("1E" is 1).
    while (!number.empty() &&
           (number.back() == 'E' || number.back() == '+' || number.back() == '-')) {
        const bool mark = number.back() == 'E';
        number.pop_back();
        if (mark) break;
    }
    if (number.empty()) return 0;
    return std::strtod(number.c_str(), nullptr);
}

std::optional<std::int16_t> WholeNumberValue(std::string_view text) {
    const double value = NumericValue(text);
    if (!std::isfinite(value)) return std::nullopt;
    // Rounding to nearest with ties to even, whatever rounding mode the program runs in.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double whole = std::nearbyint(value);
    std::fesetround(saved);
    if (whole < std::numeric_limits<std::int16_t>::min() ||
        whole > std::numeric_limits<std::int16_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(whole);
}

}  // namespace bbsdata
