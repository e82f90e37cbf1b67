/*
 * Parses printf formats into the argument kinds they consume, so that a translated format can be
 * compared with its original. FormatArguments walks each conversion through its position, flags,
 * width, precision, length and letter; KindOf maps the length and letter to a kind. Numbered and
 * unnumbered arguments are collected apart and must not mix. SameConversions compares two such
 * lists, and CheckedFormat returns the translation only when they match.
 */
#include "app/format_check.h"

#include <cstring>
#include <map>

namespace px::app {

namespace {

bool ReadNumber(const std::string& f, size_t* i, long* n) {
    size_t start = *i;
    long v = 0;
    while (*i < f.size() && f[*i] >= '0' && f[*i] <= '9') {
        v = v * 10 + (f[*i] - '0');
        // Numbers above 10000 are rejected, which also keeps v from overflowing. The function
        // returns false when no digit was read, leaving *n at 0.
        if (v > 10000)
            return false;
        ++*i;
    }
    *n = v;
    return *i > start;
}

// "n$" after a number: the argument position. `i` is left after the '$'.
bool ReadPosition(const std::string& f, size_t* i, long* position) {
    size_t save = *i;
    long n = 0;
    // A check of n > 0 rejects "%0$". On failure i is restored, so the same digits can be read
    // again as a width.
    if (ReadNumber(f, i, &n) && *i < f.size() && f[*i] == '$' && n > 0) {
        ++*i;
        *position = n;
        return true;
    }
    *i = save;
    return false;
}

// Kinds are compared as strings, so conversions match when they read the same argument type. %d
// and %x both give "int", %lu gives "long" and %zu "size"; an unknown letter gives an empty kind.
std::string KindOf(const std::string& length, char conv) {
    switch (conv) {
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            if (length == "l")
                return "long";
            if (length == "ll" || length == "q")
                return "long long";
            if (length == "z" || length == "j" || length == "t")
                return "size";
            return "int";  // hh and h promote to int
        case 'c':
            return length == "l" ? "wchar" : "int";
        case 'C':
            return "wchar";
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            return length == "L" ? "long double" : "double";
        case 's':
            return length == "l" ? "wide string" : "string";
        case 'S':
            return "wide string";
        case 'p':
            return "pointer";
        default:
            return std::string();
    }
}

}  // namespace

bool FormatArguments(const std::string& f, std::vector<std::string>* kinds) {
    std::map<long, std::string> numbered;
    std::vector<std::string> plain;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%')
            continue;
        // A lone '%' at the end of the format is malformed.
        if (++i >= f.size())
            return false;
        if (f[i] == '%')
            continue;
        long position = 0;
        bool isNumbered = ReadPosition(f, &i, &position);
        std::vector<std::pair<long, std::string>> args;  // (position or 0, kind)
        while (i < f.size() && std::strchr("-+ #0'I", f[i])) ++i;
        // Part 0 is the width and part 1 the precision after a '.'. Either may be a '*', which
        // consumes an int argument of its own.
        for (int part = 0; part < 2; ++part) {
            if (part == 1) {
                if (i >= f.size() || f[i] != '.')
                    break;
                ++i;
            }
            if (i < f.size() && f[i] == '*') {
                ++i;
                long starPos = 0;
                bool starNumbered = ReadPosition(f, &i, &starPos);
                // A star must be numbered exactly when its conversion is: "%1$*2$d" is accepted,
                // "%1$*d" is not.
                if (starNumbered != isNumbered)
                    return false;
                args.emplace_back(starPos, "int");
            } else {
                long ignored = 0;
                ReadNumber(f, &i, &ignored);
            }
        }
        std::string length;
        while (i < f.size() && std::strchr("hlLqjzt", f[i])) length += f[i++];
        // The format must not end before the conversion letter. A length of three letters, such as
        // "lll", is rejected.
        if (i >= f.size() || length.size() > 2)
            return false;
        char conv = f[i];
        if (conv == 'm')
            continue;  // glibc's error text: no argument
        std::string kind = KindOf(length, conv);
        if (kind.empty())
            return false;  // %n and anything unknown
        // The conversion's own argument follows its stars, which is the order printf reads them
        // in.
        args.emplace_back(position, kind);
        for (auto& a : args) {
            if (isNumbered) {
                auto it = numbered.find(a.first);
                // A position may recur only with the same kind: "%1$d %1$d" passes, "%1$d %1$s"
                // fails.
                if (it != numbered.end() && it->second != a.second)
                    return false;
                numbered[a.first] = a.second;
            } else {
                plain.push_back(a.second);
            }
        }
    }
    // Rejects a format that mixes numbered and unnumbered conversions, such as "%1$d %s".
    if (!numbered.empty() && !plain.empty())
        return false;
    kinds->clear();
    if (numbered.empty()) {
        *kinds = std::move(plain);
        return true;
    }
    // Numbered arguments must leave no gap.
    long expect = 1;
    // The map is ordered by position, so positions 1, 2, 3 pass while 1, 3 fails when it reaches
    // 3.
    for (const auto& n : numbered) {
        if (n.first != expect++)
            return false;
        kinds->push_back(n.second);
    }
    return true;
}

bool SameConversions(const std::string& original, const std::string& translation) {
    std::vector<std::string> a, b;
    // Both formats must parse. When the original itself is malformed, every translation fails and
    // CheckedFormat falls back to the original.
    return FormatArguments(original, &a) && FormatArguments(translation, &b) && a == b;
}

std::string CheckedFormat(const std::string& translation, const std::string& original,
                          bool* fellBack) {
    bool ok = SameConversions(original, translation);
    if (fellBack)
        *fellBack = !ok;
    return ok ? translation : original;
}

}  // namespace px::app
