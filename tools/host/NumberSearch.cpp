/*
 * Reads the number a display text starts with, and searches for the normalised value whose display
 * shows a wanted number. searchNumber probes nine evenly spaced values, gives up unless their
 * numbers run one way, then halves the interval around the target. Each probe goes through showAt
 * and so moves the parameter; the last value probed need not be the result, which the caller has
 * to set itself.
 */
#include "tools/host/NumberSearch.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vesk::host {

namespace {

constexpr int kProbes = 8;            // intervals of the first look
constexpr int kMostBisections = 200;  // a float's steps run out long before
// Neighbouring normalised values whose numbers lie closer than this share of
// the whole range belong to a continuous control: the host can get no nearer.
constexpr double kFineShare = 1e-4;

struct Probe {
    float at = 0.0f;
    std::string text;
    double number = 0.0;
};

// `number` printed with `decimals` and read back: what a display of that
// precision would show for it.
double atPrecision(double number, int decimals) {
    // Passing both sides through the same print and read makes == usable: 0.126 at 2 decimals
    // becomes exactly what "0.13" reads as.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, number);
    return std::strtod(text, nullptr);
}

}  // namespace

// "-12.50 dB" gives -12.5 with 2 decimals; "5/8" and "1.2.3" are refused for the character after
// the number. `number` may be overwritten even when the answer is false.
bool readShownNumber(const std::string& display, double& number, int& decimals) {
    std::size_t at = display.find_first_not_of(' ');
    if (at == std::string::npos) return false;
    const char* start = display.c_str() + at;
    char* end = nullptr;
    number = std::strtod(start, &end);
    if (end == start || !std::isfinite(number)) return false;
    // "inf", "nan" and hexadecimal are no display numbers; a unit may follow.
    const std::string digits(start, static_cast<std::size_t>(end - start));
    if (digits.find_first_of("xXnN") != std::string::npos) return false;
    if (*end != '\0' && *end != ' ' && *end != '%' && !std::isalpha(static_cast<unsigned char>(*end))) return false;
    const std::size_t point = digits.find('.');
    decimals = 0;
    if (point != std::string::npos)
        while (point + 1 + static_cast<std::size_t>(decimals) < digits.size() &&
               std::isdigit(static_cast<unsigned char>(digits[point + 1 + static_cast<std::size_t>(decimals)])))
            ++decimals;
    return true;
}

NumberSearchResult searchNumber(double wanted, const std::function<std::string(float)>& showAt) {
    NumberSearchResult result;
    int decimals = 0;
    const auto probe = [&](float at, Probe& out) {
        out.at = at;
        out.text = showAt(at);
        int shownDecimals = 0;
        if (!readShownNumber(out.text, out.number, shownDecimals)) return false;
        // The largest count wins, for displays that print 9.99 but then 10.0.
        if (shownDecimals > decimals) decimals = shownDecimals;
        return true;
    };

    std::vector<Probe> probes(kProbes + 1);
    for (int k = 0; k <= kProbes; ++k)
        if (!probe(static_cast<float>(k) / kProbes, probes[static_cast<std::size_t>(k)])) return result;
    const bool rising = probes.back().number > probes.front().number;
    if (probes.back().number == probes.front().number) return result;
    // Equal neighbours pass, so the display may stand still for a stretch; one step back makes it
    // unsteady.
    for (std::size_t k = 1; k < probes.size(); ++k)
        if (rising ? probes[k].number < probes[k - 1].number : probes[k].number > probes[k - 1].number) return result;

    // Rounded before the range check: with one decimal, 100.04 becomes 100.0 and still lies within
    // 0 to 100.
    const double target = atPrecision(wanted, decimals);
    const Probe& lowest = rising ? probes.front() : probes.back();
    const Probe& highest = rising ? probes.back() : probes.front();
    if (target < lowest.number || target > highest.number) {
        result.outcome = NumberSearchResult::Outcome::outOfRange;
        result.below = lowest.text;
        result.above = highest.text;
        return result;
    }
    // a shows less than the target (in the direction of rising values), b more.
    std::size_t k = 0;
    while (k + 1 < probes.size() && (rising ? probes[k + 1].number < target : probes[k + 1].number > target)) ++k;
    // On a display rising evenly from 0 to 100, a target of 30 stops k at 2: a is 0.25, showing
    // 25, and b is 0.375, showing 37.5.
    Probe a = probes[k];
    Probe b = probes[std::min(k + 1, probes.size() - 1)];
    for (const Probe* candidate : {&a, &b})
        if (atPrecision(candidate->number, decimals) == target) {
            result.outcome = NumberSearchResult::Outcome::found;
            result.value = candidate->at;
            return result;
        }
    // a stays short of the target and b past it, on falling displays too, as each probe replaces
    // the end on its own side. Once no float lies between them, the middle lands on an end and the
    // loop breaks.
    for (int step = 0; step < kMostBisections; ++step) {
        const float middle = a.at + (b.at - a.at) / 2.0f;
        if (middle <= std::min(a.at, b.at) || middle >= std::max(a.at, b.at)) break;
        Probe m;
        if (!probe(middle, m)) return result;
        if (atPrecision(m.number, decimals) == target) {
            result.outcome = NumberSearchResult::Outcome::found;
            result.value = m.at;
            return result;
        }
        ((m.number < target) == rising ? a : b) = m;
    }
    const double span = std::fabs(highest.number - lowest.number);
    // On a range of 20000, ends up to about 2 apart count as continuous. The nearer end is judged
    // against `wanted`, not the rounded target.
    if (std::fabs(b.number - a.number) <= span * kFineShare) {
        result.outcome = NumberSearchResult::Outcome::nearest;
        result.value = std::fabs(a.number - wanted) <= std::fabs(b.number - wanted) ? a.at : b.at;
        return result;
    }
    result.outcome = NumberSearchResult::Outcome::between;
    result.below = rising ? a.text : b.text;
    result.above = rising ? b.text : a.text;
    return result;
}

}  // namespace vesk::host
