// The primitives every layer shares, each against a table of the cases its
// callers rely on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "base/Decimal.h"
#include "base/Hex.h"
#include "base/LittleEndian.h"
#include "base/Paths.h"
#include "base/SplitFields.h"
#include "base/UtcTime.h"

namespace vesk {
namespace {

// The two parent functions differ only where the path has no slash: one answers with an empty
// text, the other with ".". A trailing slash leaves an empty last component, and the root is its
// own parent.
TEST(Paths, ParentFolderAndLastComponent) {
    struct Case {
        std::string path, parent, orWorking, last;
    };
    const Case cases[] = {
        {"/media/disk/Plugins/Hub", "/media/disk/Plugins", "/media/disk/Plugins", "Hub"},
        {"/a", "/", "/", "a"},
        {"/", "/", "/", ""},
        {"a/b", "a", "a", "b"},
        {"a", "", ".", "a"},  // a bare name says nothing of where it lies, unless the working folder is meant
        {"", "", ".", ""},
        {"a/b/", "a/b", "a/b", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parentFolder(c.path), c.parent) << c.path;
        EXPECT_EQ(parentFolderOrWorking(c.path), c.orWorking) << c.path;
        EXPECT_EQ(lastComponent(c.path), c.last) << c.path;
    }
}

// Fields number one more than the separators, so an empty text is one empty field. Lines treat the
// separator as an ending and drop one empty piece at the end: "a\t\t" gives three fields but two
// lines.
TEST(SplitFields, FieldsKeepEveryPieceLinesDropOnlyTheEndOfTheLast) {
    using Pieces = std::vector<std::string>;
    const struct {
        const char* text;
        Pieces fields;  // at "\t"
        Pieces lines;   // the same text with "\n" for "\t"
    } cases[] = {
        {"", {""}, {}},
        {"a", {"a"}, {"a"}},
        {"a\t", {"a", ""}, {"a"}},
        {"a\tb", {"a", "b"}, {"a", "b"}},
        {"a\t\t", {"a", "", ""}, {"a", ""}},
        {"\ta", {"", "a"}, {"", "a"}},
        {"\t", {"", ""}, {""}},
    };
    for (const auto& c : cases) {
        std::string lineText = c.text;
        for (char& ch : lineText) ch = ch == '\t' ? '\n' : ch;
        EXPECT_EQ(splitFields(c.text, '\t'), c.fields) << c.text;
        EXPECT_EQ(splitLines(lineText), c.lines) << c.text;
    }
}

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
    const std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(toHex(bytes.data(), bytes.size()), "000fa5ff");
    std::vector<std::uint8_t> decoded;
    ASSERT_TRUE(decodeHex("000FA5ff", decoded));
    EXPECT_EQ(decoded, bytes);
    // decoded still holds the four bytes from above, so this also shows that decoding replaces the
    // old contents instead of adding to them.
    ASSERT_TRUE(decodeHex("", decoded));
    EXPECT_TRUE(decoded.empty());
    // Odd lengths, a wrong character in either half of a byte, spaces and a sign. "-1" has an even
    // length, so only its character check can refuse it.
    for (const char* bad : {"0", "abc", "0g", "g0", " 00", "00 ", "-1"}) EXPECT_FALSE(decodeHex(bad, decoded)) << bad;
    std::string lower = "kept";
    // The 2 counts bytes, so exactly four digits are accepted. The refused texts below are too
    // short, too long, of the right length with a bad digit, and empty; none may touch the output.
    ASSERT_TRUE(lowerCaseHex("0fA5", 2, lower));
    EXPECT_EQ(lower, "0fa5");
    for (const char* bad : {"0fa", "0fa5ff", "0fg5", ""}) {
        EXPECT_FALSE(lowerCaseHex(bad, 2, lower)) << bad;
        EXPECT_EQ(lower, "0fa5") << bad;
    }
}

TEST(Decimal, DigitsOnlyAndWithin64Bits) {
    struct Case {
        std::string text;
        bool ok;
        std::uint64_t value;
    };
    // The limit is tested from both sides: the largest 64-bit value passes and the next number
    // fails. Leading zeros are accepted, but 21 digits are refused even where the value is only 1.
    const Case cases[] = {
        {"0", true, 0},
        {"007", true, 7},
        {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", false, 0},
        {"99999999999999999999", false, 0},
        {"000000000000000000001", false, 0},  // 21 digits
        {"", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1.0", false, 0},
    };
    for (const Case& c : cases) {
        // A starting value that no row expects, so a write on refusal would show.
        std::uint64_t value = 12345;
        EXPECT_EQ(parseDecimal(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 12345u) << c.text << ": a refused text leaves the value alone";
    }
}

TEST(LittleEndian, ReadsWhatAppendLeWrites) {
    std::vector<std::uint8_t> out;
    appendLe(out, 0x1234, 2);
    appendLe(out, 0x89abcdefu, 4);
    appendLe(out, 0x0102030405060708ull, 8);
    // 2 + 4 + 8 bytes with no padding. The later fields start at 2 and 6, which are not multiples
    // of their widths, so the readers are used on unaligned positions.
    ASSERT_EQ(out.size(), 14u);
    // Checks the byte order itself; a round trip alone would also pass if writer and readers
    // shared the wrong order.
    EXPECT_EQ(out[0], 0x34);
    EXPECT_EQ(out[2], 0xef);
    EXPECT_EQ(readLe16(out.data()), 0x1234);
    EXPECT_EQ(readLe32(out.data() + 2), 0x89abcdefu);
    EXPECT_EQ(readLe64(out.data() + 6), 0x0102030405060708ull);
}

// The stamps of the log, the terms record, the presets backups and the
// catalogue's date: UTC whatever zone the machine is set to.
TEST(UtcTime, WritesUtcWhateverTheMachinesZone) {
    struct Case {
        std::time_t when;
        const char* format;
        std::string text;
    };
    // The second and third rows lie one second apart across a new year, and the fourth is the leap
    // day of a century year.
    const Case cases[] = {
        {0, "%Y-%m-%d %H:%M:%S", "1970-01-01 00:00:00"},
        {1798761599, "%Y-%m-%d %H:%M:%S UTC", "2026-12-31 23:59:59 UTC"},
        {1798761600, "%Y-%m-%d %H-%M", "2027-01-01 00-00"},
        {951782400, "%Y-%m-%d", "2000-02-29"},
        {0, "", ""},
        {0, "%Y-%m-%d %Y-%m-%d %Y-%m-%d %Y-%m-%d %Y-%m-%d %Y-%m-%d", ""},  // 65 bytes: more than a stamp holds
    };
    // In these texts a positive number means west of UTC: PST8PDT is eight hours behind,
    // NZST-12NZDT twelve ahead. If local time slipped in, time 0 would read 1969-12-31 16:00:00 in
    // the former.
    const char* const zones[] = {"UTC0", "PST8PDT", "NZST-12NZDT"};
    const char* const saved = std::getenv("TZ");
    // Copied at once, because setenv may invalidate the text that getenv returned. Afterwards the
    // pointer only tells whether TZ was set at all.
    const std::string savedZone = saved == nullptr ? "" : saved;
    for (const char* zone : zones) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + c.format);
            EXPECT_EQ(utcStamp(c.when, c.format), c.text);
        }
    }
    // The second may change between the calls, so the stamp may match the clock read before it or
    // after it.
    const std::time_t before = std::time(nullptr);
    const std::string now = utcStampNow("%Y-%m-%d %H:%M:%S");
    const std::time_t after = std::time(nullptr);
    EXPECT_TRUE(now == utcStamp(before, "%Y-%m-%d %H:%M:%S") || now == utcStamp(after, "%Y-%m-%d %H:%M:%S")) << now;
    // An unset TZ differs from an empty one, so it is removed again instead of being set to "".
    // Later tests in this process then see the zone they started with.
    if (saved == nullptr)
        ::unsetenv("TZ");
    else
        ::setenv("TZ", savedZone.c_str(), 1);
    ::tzset();
}

}  // namespace
}  // namespace vesk
