// Where a catalogue's package lies: a path goes under the origin, any other
// URL must already lie on the server, and a trailing "/" means chunks.
#include <gtest/gtest.h>

#include "catalogue/PackageUrl.h"

namespace vesk {
namespace {

const std::string kOrigin = "https://cat.example.test:8443";

TEST(PackageUrlTest, APathGoesUnderTheOriginAndAnyOtherUrlStaysAsItIs) {
    EXPECT_EQ(resolvePackageUrl("/pkg/a", kOrigin), kOrigin + "/pkg/a");
    EXPECT_EQ(resolvePackageUrl("/pkg/a/", kOrigin), kOrigin + "/pkg/a/");
    EXPECT_EQ(resolvePackageUrl(kOrigin + "/pkg/a", kOrigin), kOrigin + "/pkg/a");
    EXPECT_EQ(resolvePackageUrl("https://other.example.test/pkg/a", kOrigin), "https://other.example.test/pkg/a");
    EXPECT_EQ(resolvePackageUrl("", kOrigin), "");
}

TEST(PackageUrlTest, OnlyTheOriginAndWhatLiesUnderItAreOnTheServer) {
    const struct {
        std::string url;
        bool onServer;
    } cases[] = {
        {kOrigin, true},
        {kOrigin + "/", true},
        {kOrigin + "/pkg/a", true},
        {kOrigin + "0/pkg/a", false},           // another port that begins the same
        {kOrigin + ".evil.test/pkg/a", false},  // a host name that begins the same
        {kOrigin + "@evil.test/pkg/a", false},
        {"https://cat.example.test/pkg/a", false},
        {"http://cat.example.test:8443/pkg/a", false},
        {"/pkg/a", false},  // not resolved
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(liesOnServer(c.url, kOrigin), c.onServer) << c.url;
}

TEST(PackageUrlTest, ATrailingSlashNamesAChunkedPackage) {
    EXPECT_TRUE(isChunkedPackageUrl(kOrigin + "/pkg/a/"));
    EXPECT_TRUE(isChunkedPackageUrl("/"));
    EXPECT_FALSE(isChunkedPackageUrl(kOrigin + "/pkg/a"));
    EXPECT_FALSE(isChunkedPackageUrl(""));
}

}  // namespace
}  // namespace vesk
