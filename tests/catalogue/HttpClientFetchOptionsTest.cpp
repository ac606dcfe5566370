// The optional parts of a transfer: room reserved for the body and a reader
// that sees the body while it arrives. Neither may change what fetch answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "catalogue/HttpClient.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/FetchInto.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace vesk {
namespace {

using test::CatalogueServer;
using test::fetchInto;

// What the reader was given, piece by piece.
struct SeenBytes {
    std::string bytes;
    std::size_t pieces = 0;
};

void recordPiece(const std::uint8_t* data, std::size_t length, void* context) {
    auto& seen = *static_cast<SeenBytes*>(context);
    seen.bytes.append(reinterpret_cast<const char*>(data), length);
    ++seen.pieces;
}

class HttpClientFetchOptions : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + (i * 7) % 26);
        ASSERT_TRUE(test::writeFile(root.file("package"), content));
        client.load();
        ASSERT_TRUE(client.isReady()) << client.loadErrorText();
        server = std::make_unique<CatalogueServer>(root.path());
        ASSERT_TRUE(server->isRunning()) << server->startError();
    }

    long get(const std::string& path, std::size_t maxBytes, const FetchRequest& options) {
        const long status = fetchInto(client, server->url(path), body, error, 60, maxBytes, options);
        received.assign(body.begin(), body.end());
        return status;
    }

    FetchRequest observed(std::size_t expectedBytes) {
        FetchRequest options;
        options.expectedBytes = expectedBytes;
        options.onData = &recordPiece;
        options.context = &seen;
        return options;
    }

    test::TempDir root{"vesk-catalogue"};
    std::string content = std::string(3 * 1048576 + 17, '\0');
    HttpClient client{CatalogueServer::caBundlePath()};
    std::unique_ptr<CatalogueServer> server;
    std::vector<std::uint8_t> body;
    std::string received, error;
    SeenBytes seen;
};

TEST_F(HttpClientFetchOptions, TheReaderSeesTheWholeBodyInOrderInsideTheReservedRoom) {
    EXPECT_EQ(get("/package", content.size() + 1024, observed(content.size() + 1024)), 200) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(received, content);
    EXPECT_EQ(seen.bytes, content);
    EXPECT_GT(seen.pieces, 1u);
    // The room was there from the start: the body never had to move.
    EXPECT_GE(body.capacity(), content.size() + 1024);
    EXPECT_LT(body.capacity(), 2 * content.size());

    // The same body again reuses the room and gives the same bytes.
    const std::uint8_t* const place = body.data();
    seen = SeenBytes();
    EXPECT_EQ(get("/package", content.size() + 1024, observed(content.size() + 1024)), 200) << error;
    EXPECT_EQ(body.data(), place);
    EXPECT_EQ(seen.bytes, content);
}

TEST_F(HttpClientFetchOptions, ARefusedBodyShowsTheReaderOnlyWhatWasAccepted) {
    const std::size_t limit = 1048576;
    EXPECT_EQ(get("/package", limit, observed(content.size())), 0);
    EXPECT_EQ(error, "file too big");
    EXPECT_LE(received.size(), limit);
    EXPECT_EQ(seen.bytes, received);
    // The room reserved never exceeds the limit, whatever was expected.
    EXPECT_LT(body.capacity(), content.size());
}

TEST_F(HttpClientFetchOptions, RoomThatCannotBeHadIsNoError) {
    const std::size_t impossible = std::numeric_limits<std::size_t>::max();
    EXPECT_EQ(get("/package", impossible, observed(impossible)), 200) << error;
    EXPECT_EQ(received, content);
    EXPECT_EQ(seen.bytes, content);
}

TEST_F(HttpClientFetchOptions, NoReaderAndNoRoomIsThePlainTransfer) {
    EXPECT_EQ(get("/package", content.size(), FetchRequest()), 200) << error;
    EXPECT_EQ(received, content);
    EXPECT_EQ(get("/no-such-file", content.size(), observed(content.size())), 404);
    EXPECT_EQ(error, "");
    EXPECT_EQ(seen.bytes, received);
    EXPECT_EQ(received, "Not found: /no-such-file\n");
}

}  // namespace
}  // namespace vesk
