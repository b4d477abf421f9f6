/*
 * Matches names against shell patterns by code points. Both texts are decoded into arrays first,
 * then one loop walks them side by side, asks MatchSet about bracket sets and returns to the
 * latest star on a mismatch. Case is folded at each comparison, so the arrays keep the original
 * letters.
 */
#include "drelx/pattern.h"

#include <vector>

#include "support/host_text.h"

namespace drelx {
namespace {

std::vector<char32_t> CodePoints(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const drelvan::Utf8Char c = drelvan::DecodeUtf8(text, at);
        out.push_back(c.CodePoint == U'\\' ? U'/' : c.CodePoint);
        at += c.Length;
    }
    return out;
}

char32_t Fold(char32_t c, bool caseBlind) {
    if (!caseBlind) return c;
    if (c >= U'A' && c <= U'Z') return c + 32;
    // Latin-1 capitals lie 32 below their small letters: 0xC9 (É) becomes 0xE9 (é). 0xD7 is the
    // multiplication sign, which would otherwise equal the division sign 0xF7.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    return c;
}

// Matches the set that starts after `[` at p[at]; sets `next` past its `]`. A set
// without its `]` is no set: false with next == 0.
bool MatchSet(const std::vector<char32_t>& p, std::size_t at, char32_t c, bool caseBlind, std::size_t& next) {
    next = 0;
    bool negate = false;
    if (at < p.size() && (p[at] == U'!' || p[at] == U'^')) {
        negate = true;
        ++at;
    }
    bool found = false;
    bool first = true;
    for (; at < p.size(); ++at) {
        // A `]` in first place, also after `!` or `^`, belongs to the set: `[]a]` holds `]` and
        // `a`.
        if (p[at] == U']' && !first) {
            next = at + 1;
            return found != negate;
        }
        first = false;
        char32_t low = p[at];
        char32_t high = low;
        // A hyphen before the closing bracket makes no range, so `[a-]` holds `a` and `-`.
        if (at + 2 < p.size() && p[at + 1] == U'-' && p[at + 2] != U']') {
            high = p[at + 2];
            at += 2;
        }
        const char32_t fc = Fold(c, caseBlind);
        // Both forms are compared because folding can empty a range: `[Z-a]` folds to z through a,
        // yet `_` still lies between the unfolded ends.
        if ((c >= low && c <= high) || (fc >= Fold(low, caseBlind) && fc <= Fold(high, caseBlind))) found = true;
    }
    return false;
}

}  // namespace

bool MatchPattern(std::string_view patternText, std::string_view nameText, bool caseBlind) {
    const std::vector<char32_t> p = CodePoints(patternText);
    const std::vector<char32_t> n = CodePoints(nameText);
    // Iterative matching with one backtrack point (the last `*`): linear in practice,
    // never exponential.
    std::size_t pi = 0;
    std::size_t ni = 0;
    std::size_t starP = std::string_view::npos;
    std::size_t starN = 0;
    while (ni < n.size()) {
        if (pi < p.size()) {
            const char32_t pc = p[pi];
            if (pc == U'*') {
                // The star first stands for nothing; a later star replaces this backtrack point.
                starP = pi++;
                starN = ni;
                continue;
            }
            if (pc == U'?') {
                ++pi;
                ++ni;
                continue;
            }
            if (pc == U'[') {
                std::size_t next = 0;
                const bool hit = MatchSet(p, pi + 1, n[ni], caseBlind, next);
                // A closed set that does not hold the character falls through to the backtracking
                // below.
                if (next != 0) {
                    if (hit) {
                        pi = next;
                        ++ni;
                        continue;
                    }
                } else if (n[ni] == U'[') {  // an unclosed `[` is itself
                    ++pi;
                    ++ni;
                    continue;
                }
            } else if (Fold(pc, caseBlind) == Fold(n[ni], caseBlind)) {
                ++pi;
                ++ni;
                continue;
            }
        }
        if (starP == std::string_view::npos) return false;
        // The star takes one more character and the rest of the pattern starts over. For `*ab` and
        // `aab`, `b` fails at the second `a`, so starN becomes 1 and `ab` matches from there.
        pi = starP + 1;
        ni = ++starN;
    }
    while (pi < p.size() && p[pi] == U'*') ++pi;
    // The name is used up, so the pattern must be too, apart from trailing stars.
    return pi == p.size();
}

}  // namespace drelx
