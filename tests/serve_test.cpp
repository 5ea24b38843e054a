// The live meter's server as browsers and worse reach it: the program
// serving on 127.0.0.1, shown nowhere (--display none), a tone from a pipe
// its source; requests through plain sockets, so that they may be as
// malformed, slow or many as the test likes. Whatever comes, a viewer
// watching meanwhile is sent every frame the meter took, and goes on being
// sent them.
#include <gtest/gtest.h>
#include <signal.h>
#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/served_meter.h"

namespace bvm::test {
namespace {

// The viewer was sent every frame the meter took, once each and in order
// (those a busy machine made the meter skip are none of the server's), and
// frames still come: a second's more are watched.
void ExpectEveryFrame(TViewer& viewer, const std::string& meanwhile) {
    constexpr size_t kMoreFrames = kFps;
    constexpr auto kMoreFramesTimeout = 20s;
    const size_t before = viewer.Frames().size();
    for (const auto end = TClock::now() + kMoreFramesTimeout;
         viewer.Frames().size() < before + kMoreFrames && TClock::now() < end;)
        ASSERT_TRUE(viewer.Watch(100ms)) << "the stream ended " << meanwhile;
    EXPECT_GE(viewer.Frames().size(), before + kMoreFrames) << "frames stopped coming " << meanwhile;
    EXPECT_EQ(viewer.Lost(), "") << "frames lost " << meanwhile;
}

// Each mistake in serving's options said in one line, at once, exit 2.
TEST(ServeOptions, RefuseMistakesAtOnce) {
    const struct {
        std::vector<std::string> Arguments;
        std::string Message;
    } cases[] = {
        {{"--serve", "8080"}, "--serve wants a numeric ADDRESS:PORT"},
        {{"--serve", "box.lan:8080"}, "--serve wants a numeric ADDRESS:PORT"},
        {{"--serve", "127.0.0.1:0", "--serve-name", "box lan"}, "--serve-name wants a name the box is reached by"},
        {{"--serve", "127.0.0.1:0", "--serve-name", "box..lan"}, "--serve-name wants a name the box is reached by"},
        {{"--serve-name", "box.lan"}, "--serve-name names the box for browsers: it goes with --serve"},
    };
    const TTempFolder folder("serve-options");
    for (const auto& c : cases) {
        std::vector<std::string> command{BVM_LIVE, "--display", "none"};
        command.insert(command.end(), c.Arguments.begin(), c.Arguments.end());
        TProcess live(command, {}, folder.Path());
        EXPECT_EQ(live.Wait(10s), 2) << c.Message;
        const std::string said = live.Errors();
        EXPECT_NE(said.find(c.Message), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

class ServeTest : public testing::Test {
protected:
    // Whatever the viewers did, the box ends as asked and has reported no
    // fault: under the sanitizers, none in its server's threads.
    void TearDown() override {
        FBox.Live().Signal(SIGTERM);
        EXPECT_EQ(FBox.Live().Wait(10s), 128 + SIGTERM);
        const std::string said = FBox.Live().Errors();
        EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
    }

    TBox FBox;
};

TEST_F(ServeTest, ServesThePageTheDescriptionAndTheStream) {
    const std::string page = Exchange(FBox.Port(), Get("/"));
    EXPECT_EQ(Status(page), 200);
    EXPECT_NE(page.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
    // The page is told where the box describes its meter.
    EXPECT_NE(page.find(R"(<meta name="brisvaldomatics-box" content="meter.json">)"), std::string::npos);
    for (const char* file :
         {"/app.js", "/meter.js", "/clock.js", "/stream.js", "/brisvaldomatics.js", "/style.css", "/icon.png"})
        EXPECT_EQ(Status(Exchange(FBox.Port(), Get(file))), 200) << file;
    const std::string description = Exchange(FBox.Port(), Get("/meter.json"));
    // Whatever the host's name, so long as it has one.
    const std::string body = description.substr(description.find("\r\n\r\n") + 4);
    const std::string before = R"({"format":2,"host":")";
    const std::string after = R"(","source":"tone","fps":30,"stream":"stream","viewers":0,"maxViewers":200})"
                              "\n";
    EXPECT_TRUE(body.starts_with(before) && body.ends_with(after) && body.size() > before.size() + after.size())
        << description;

    TViewer viewer(FBox.Port());
    ASSERT_TRUE(viewer.Watch(1500ms));
    EXPECT_EQ(viewer.Status(), 200);
    ExpectEveryFrame(viewer, "");
}

// HEAD is answered with the headers alone, the stream's too, so that a
// client may go on with the same connection; and it makes no viewer.
TEST_F(ServeTest, AnswersHeadWithHeadersAloneAndKeepsTheConnection) {
    for (const char* path : {"/", "/meter.json", "/stream"}) {
        const host::TDescriptor socket = Connect(FBox.Port());
        Send(socket, "HEAD " + std::string(path) + " HTTP/1.1\r\n" + kHostHeader + "\r\n");
        const std::string head = Receive(socket, 500ms);
        EXPECT_EQ(Status(head), 200) << path;
        EXPECT_EQ(head.find("\r\n\r\n") + 4, head.size()) << path << " sent more than its headers:\n" << head;
        Send(socket, Get("/meter.json"));
        const std::string next = Receive(socket, 5s);
        EXPECT_EQ(Status(next), 200) << "the answer after HEAD " << path << ":\n" << next.substr(0, 200);
        EXPECT_NE(next.find(R"("viewers":0,)"), std::string::npos) << next;
    }
    const std::string stream =
        Exchange(FBox.Port(), "HEAD /stream HTTP/1.1\r\n" + kHostHeader + "Connection: close\r\n\r\n");
    EXPECT_NE(stream.find("Content-Type: text/event-stream"), std::string::npos) << stream;
}

// Bytes compressed with gzip, as they were before.
std::string Gunzip(const std::string& compressed) {
    z_stream stream{};
    constexpr int kGzipWindowBits = 15 + 16;
    if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) return "";
    std::string bytes;
    stream.next_in = reinterpret_cast<const Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    int result = Z_OK;
    while (result == Z_OK) {
        char block[65536];
        stream.next_out = reinterpret_cast<Bytef*>(block);
        stream.avail_out = sizeof block;
        result = inflate(&stream, Z_NO_FLUSH);
        bytes.append(block, sizeof block - stream.avail_out);
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END ? bytes : "";
}

// The page's files compressed where the browser takes them so, the same
// bytes once it has undone it; the copy a browser keeps confirmed without
// the body while it is still the page's; and what the page may run said.
TEST_F(ServeTest, CompressesWhereTakenAndConfirmsTheBrowsersCopy) {
    const auto get = [&](const std::string& path, const std::string& headers) {
        return Exchange(FBox.Port(),
                        "GET " + path + " HTTP/1.1\r\n" + kHostHeader + headers + "Connection: close\r\n\r\n");
    };
    const std::string plain = Exchange(FBox.Port(), Get("/brisvaldomatics.js"));
    ASSERT_EQ(Status(plain), 200);
    const std::optional<std::string> tag = HeaderValue(plain, "ETag");
    ASSERT_TRUE(tag) << plain.substr(0, 500);
    EXPECT_EQ(HeaderValue(plain, "Vary"), "Accept-Encoding");
    EXPECT_EQ(HeaderValue(plain, "Content-Encoding"), std::nullopt);

    const struct {
        const char* Accepted;
        bool Gzip;
    } encodings[] = {
        {"gzip", true},
        {"gzip, deflate, br", true},
        {"br;q=1.0, gzip;q=0.5", true},
        {"*", true},
        {"GZIP", true},
        {"x-gzip", true},
        {"gzip;q=0", false},
        {"*, gzip;q=0", false},
        {"identity", false},
        {"deflate, br", false},
        {"br, *;q=0", false},
    };
    std::string gzipTag;
    for (const auto& c : encodings) {
        const std::string answer = get("/brisvaldomatics.js", "Accept-Encoding: " + std::string(c.Accepted) + "\r\n");
        EXPECT_EQ(Status(answer), 200) << c.Accepted;
        EXPECT_EQ(HeaderValue(answer, "Vary"), "Accept-Encoding") << c.Accepted;
        if (!c.Gzip) {
            EXPECT_EQ(HeaderValue(answer, "Content-Encoding"), std::nullopt) << c.Accepted;
            EXPECT_EQ(Body(answer), Body(plain)) << c.Accepted;
            continue;
        }
        EXPECT_EQ(HeaderValue(answer, "Content-Encoding"), "gzip") << c.Accepted;
        // The module is WebAssembly written out as text, which gzip takes a third off.
        EXPECT_LT(Body(answer).size(), Body(plain).size() * 3 / 4) << c.Accepted;
        EXPECT_EQ(Gunzip(Body(answer)), Body(plain)) << c.Accepted;
        gzipTag = HeaderValue(answer, "ETag").value_or("");
        EXPECT_NE(gzipTag, *tag) << "the same tag for either encoding";
    }

    const struct {
        std::string Path, Headers;
        int Status;
    } copies[] = {
        {"/brisvaldomatics.js", "If-None-Match: " + *tag + "\r\n", 304},
        {"/brisvaldomatics.js", "If-None-Match: W/" + *tag + "\r\n", 304},
        {"/brisvaldomatics.js", "If-None-Match: \"old\", " + *tag + "\r\n", 304},
        {"/brisvaldomatics.js", "If-None-Match: *\r\n", 304},
        {"/brisvaldomatics.js", "Accept-Encoding: gzip\r\nIf-None-Match: " + gzipTag + "\r\n", 304},
        {"/brisvaldomatics.js", "If-None-Match: \"old\"\r\n", 200},
        {"/brisvaldomatics.js", "If-None-Match: " + gzipTag + "\r\n", 200},
        {"/", "If-None-Match: " + *tag + "\r\n", 200},
        // An empty body said, as some clients say it.
        {"/meter.json", "Content-Length: 0\r\n", 200},
    };
    for (const auto& c : copies) {
        const std::string answer = get(c.Path, c.Headers);
        EXPECT_EQ(Status(answer), c.Status) << c.Path << " " << c.Headers << answer.substr(0, 300);
        if (c.Status == 304) {
            EXPECT_EQ(Body(answer), "") << c.Headers;
        }
    }

    const std::string page = Exchange(FBox.Port(), Get("/"));
    EXPECT_TRUE(HeaderValue(page, "Content-Security-Policy")
                    .value_or("")
                    .starts_with("default-src 'self'; script-src 'self' 'wasm-unsafe-eval' data:;"))
        << page.substr(0, 800);
    EXPECT_EQ(HeaderValue(page, "X-Frame-Options"), std::nullopt);
}

// Asked by a name it does not know, the box answers nothing but which
// option admits the name, so that a page elsewhere whose own name its owner
// points at the box (DNS rebinding) reads nothing of it; asked by an
// address, localhost, the computer's own name or a name it was given, it
// answers.
TEST_F(ServeTest, AnswersToItsAddressesAndNamesAlone) {
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    const std::string own = name, port = ":" + std::to_string(FBox.Port());
    const std::string admitted[] = {"127.0.0.1",
                                    "127.0.0.1" + port,
                                    "192.0.2.7:8080",
                                    "[::1]",
                                    "[::1]" + port,
                                    "[fe80::1]:80",
                                    "localhost" + port,
                                    "LocalHost",
                                    own,
                                    own + port,
                                    own + ".local",
                                    own + ".local." + port,
                                    kBoxName,
                                    std::string(kBoxName) + "." + port};

    for (const std::string& host : admitted) {
        const std::string answer =
            Exchange(FBox.Port(), "GET /meter.json HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(Status(answer), 200) << host << ":\n" << answer.substr(0, 300);
    }
    const std::string refused[] = {"rebind.attacker.example:8080",
                                   std::string(kBoxName) + ".attacker.example",
                                   "localhost.attacker.example",
                                   "127.0.0.1.attacker.example" + port,
                                   own + ".attacker.example",
                                   "::1",
                                   "[::1" + port,
                                   "127.0.0.1:http"};

    for (const std::string& host : refused) {
        for (const char* path : {"/", "/meter.json", "/stream"}) {
            const std::string answer = Exchange(FBox.Port(), "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + host +
                                                                 "\r\nConnection: close\r\n\r\n");
            EXPECT_EQ(Status(answer), 421) << host << " " << path << ":\n" << answer.substr(0, 300);
            EXPECT_NE(answer.find("start it with --serve-name"), std::string::npos) << answer;
        }
    }
    const std::string named = Exchange(FBox.Port(),
                                       "GET / HTTP/1.1\r\nHost: Rebind.Attacker.Example:8080\r\n"
                                       "Connection: close\r\n\r\n");
    EXPECT_NE(named.find("--serve-name rebind.attacker.example to open it"), std::string::npos) << named;
    EXPECT_EQ(Viewers(FBox.Port()), 0u);
}

// Each answered with a clear error, or, where the request is not HTTP at
// all, the connection closed; nothing outside the page's own files.
TEST_F(ServeTest, RefusesWhatIsNotThePagesOwnOrNotARequest) {
    struct TCase {
        const char* Name;
        std::string Request;
        int Status;  // 0: the connection closed unanswered
    };
    const std::string host = kHostHeader + "Connection: close\r\n";
    std::string manyHeaders = "GET / HTTP/1.1\r\n" + host;
    for (int i = 0; i < 100; ++i) manyHeaders += "X-" + std::to_string(i) + ": 1\r\n";
    const TCase cases[] = {
        {"a way up", Get("/../../../etc/passwd"), 400},
        {"a way up, percent-encoded", Get("/%2e%2e/%2e%2e/etc/passwd"), 400},
        {"a slash percent-encoded", Get("/..%2f..%2fetc%2fpasswd"), 400},
        {"a way up and back", Get("/stream/../index.html"), 400},
        {"a page's file percent-encoded", Get("/%69ndex.html"), 400},
        {"a backslash", Get("/..\\..\\etc\\passwd"), 400},
        {"an absolute address", Get("http://box/index.html"), 400},
        {"the folder's other files", Get("/CMakeLists.txt"), 404},
        {"a folder", Get("//etc/"), 404},
        {"a body", "GET / HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", 400},
        {"a body in chunks", "GET / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"a change", "POST /meter.json HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\n{}", 405},
        {"a removal", "DELETE /index.html HTTP/1.1\r\n" + host + "\r\n", 405},
        {"no host", "GET / HTTP/1.1\r\n\r\n", 400},
        {"too many headers", manyHeaders + "\r\n", 431},
        {"a header too long", "GET / HTTP/1.1\r\n" + host + "X-Long: " + std::string(20000, 'a') + "\r\n\r\n", 431},
        {"an address too long", Get("/" + std::string(20000, 'a')), 414},
        {"not a request", "GARBAGE\r\n\r\n", 0},
        {"binary", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), 0},
    };
    TViewer viewer(FBox.Port());
    for (const TCase& c : cases) {
        const std::string answer = Exchange(FBox.Port(), c.Request);
        EXPECT_EQ(Status(answer), c.Status) << c.Name << ":\n" << answer.substr(0, 200);
        EXPECT_EQ(answer.find("root:"), std::string::npos) << c.Name;
        viewer.Read();
    }
    ExpectEveryFrame(viewer, "through the requests");
}

// A request's headers dribbled a byte a second: cut off after ten seconds,
// though it is never quiet for long enough to time out.
TEST_F(ServeTest, CutsOffARequestDribbledAByteASecond) {
    const host::TDescriptor slow = Connect(FBox.Port());
    TViewer viewer(FBox.Port());
    const std::string request = Get("/index.html") + std::string(100, ' ');
    const auto start = TClock::now();
    bool closed = false;
    for (size_t i = 0; i < request.size() && !closed && TClock::now() - start < 20s; ++i) {
        Send(slow, request.substr(i, 1));
        const std::string got = Receive(slow, 1s, &closed);
        EXPECT_EQ(got, "") << "answered a request that never ended";
        viewer.Read();
    }
    const auto cut = TClock::now() - start;
    EXPECT_TRUE(closed) << "still open after " << std::chrono::duration<double>(cut).count() << " s";
    EXPECT_GE(cut, 9s);
    EXPECT_LE(cut, 13s);
    ExpectEveryFrame(viewer, "while a request dribbled");
}

// A viewer that stops reading is dropped, its frames not kept for it; the
// others go on.
TEST_F(ServeTest, DropsAViewerThatStopsReading) {
    constexpr int kSmallBuffer = 2048;
    TViewer stuck(FBox.Port(), kSmallBuffer);
    TViewer watching(FBox.Port());
    ASSERT_TRUE(watching.Watch(300ms));
    EXPECT_EQ(Viewers(FBox.Port()), 2u);
    const auto start = TClock::now();
    const long memory = ResidentKilobytes(FBox.Live().Pid());
    bool dropped = false;
    while (!dropped && TClock::now() - start < 20s) {
        ASSERT_TRUE(watching.Watch(500ms));
        dropped = Viewers(FBox.Port()) == 1;
    }
    EXPECT_TRUE(dropped) << "the stuck viewer is still served";
    if (kMemoryCounted) {
        EXPECT_LE(ResidentKilobytes(FBox.Live().Pid()) - memory, 1024) << "kilobytes kept for the stuck viewer";
    }
    ExpectEveryFrame(watching, "while a viewer was stuck");
}

// One computer's many idle connections hold no more than their share of
// the box, which still serves the others at once.
TEST_F(ServeTest, KeepsRoomForOthersWhenOneAddressOpensManyConnections) {
    constexpr size_t kConnections = 300;
    std::vector<host::TDescriptor> idle;
    for (size_t i = 0; i < kConnections; ++i) idle.push_back(Connect(FBox.Port(), std::nullopt, Loopback(2)));
    // Answered long before the box closes idle connections of its own accord.
    EXPECT_EQ(Status(Exchange(FBox.Port(), Get("/meter.json"))), 200);
    // Those beyond the share closed by the box as it takes them.
    const auto open = [&] {
        return std::count_if(idle.begin(), idle.end(), [](const host::TDescriptor& socket) {
            char byte;
            const ssize_t got = recv(socket.Get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        });
    };
    const auto most = static_cast<ptrdiff_t>(kMostFromOneAddress);
    for (const auto end = TClock::now() + 5s; open() > most && TClock::now() < end;) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(open(), most);
}

// A box that stops sends every viewer the frames it showed last, so that
// their pages end on its very last frame, and ends their streams.
TEST_F(ServeTest, SendsItsLastFramesAndEndsEveryStreamWhenItStops) {
    constexpr size_t kViewers = 5;
    std::vector<std::unique_ptr<TViewer>> viewers;
    for (size_t i = 0; i < kViewers; ++i) viewers.push_back(std::make_unique<TViewer>(FBox.Port()));
    ASSERT_TRUE(viewers[0]->Watch(500ms));
    FBox.Live().Signal(SIGTERM);
    std::vector<pollfd> waits;
    for (const auto& viewer : viewers) waits.push_back({viewer->Descriptor(), POLLIN, 0});
    for (const auto end = TClock::now() + 5s; TClock::now() < end;) {
        poll(waits.data(), waits.size(), 50);
        for (size_t i = 0; i < kViewers; ++i)
            if (waits[i].fd >= 0 && waits[i].revents != 0 && !viewers[i]->Read()) waits[i].fd = -1;
        if (std::all_of(waits.begin(), waits.end(), [](const pollfd& wait) { return wait.fd < 0; })) break;
    }
    for (size_t i = 0; i < kViewers; ++i) {
        const TViewer& viewer = *viewers[i];
        ASSERT_FALSE(viewer.Frames().empty()) << "viewer " << i;
        EXPECT_LT(waits[i].fd, 0) << "viewer " << i << "'s stream outlived the box";
        EXPECT_TRUE(viewer.Ended()) << "viewer " << i << "'s stream was cut off after frame " << viewer.Frames().back();
        EXPECT_EQ(viewer.Frames().back(), viewers[0]->Frames().back()) << "viewer " << i << " missed the last frames";
    }
    EXPECT_EQ(FBox.Live().Wait(5s), 128 + SIGTERM);
}

// As many viewers as the box serves, for half a minute: every one sent
// every frame the meter took, one more turned away with 503, and the
// box's memory flat.
TEST_F(ServeTest, ServesItsMostViewersForHalfAMinuteAndTurnsAwayMore) {
    constexpr auto kTime = 30s;
    std::vector<std::unique_ptr<TViewer>> viewers;
    // From several computers, each within what the box holds from one.
    constexpr size_t kViewersEach = kMostFromOneAddress - 4;
    for (size_t i = 0; i < kMaxViewers; ++i)
        viewers.push_back(std::make_unique<TViewer>(FBox.Port(), std::nullopt, Loopback(2 + i / kViewersEach)));
    const auto watchAll = [&](std::chrono::milliseconds time) {
        std::vector<pollfd> waits;
        for (const auto& viewer : viewers) waits.push_back({viewer->Descriptor(), POLLIN, 0});
        for (const auto end = TClock::now() + time; TClock::now() < end;) {
            poll(waits.data(), waits.size(), 50);
            for (size_t i = 0; i < viewers.size(); ++i) {
                if (waits[i].revents != 0) {
                    ASSERT_TRUE(viewers[i]->Read()) << "viewer " << i << " was dropped";
                }
            }
        }
    };
    watchAll(2s);
    EXPECT_EQ(Viewers(FBox.Port()), kMaxViewers);

    const std::string refused = Exchange(FBox.Port(), Get("/stream"));
    EXPECT_EQ(Status(refused), 503);
    EXPECT_NE(refused.find("Retry-After: "), std::string::npos);
    // The page itself is still served.
    EXPECT_EQ(Status(Exchange(FBox.Port(), Get("/"))), 200);

    const long memory = ResidentKilobytes(FBox.Live().Pid());
    watchAll(kTime);
    const double seconds = std::chrono::duration<double>(kTime).count();
    ExpectEveryFrame(*viewers[0], "to its most viewers");
    // Every viewer was sent every frame the meter drew since it joined.
    const std::vector<int64_t>& all = viewers[0]->Frames();
    for (size_t i = 1; i < viewers.size(); ++i) {
        const std::vector<int64_t>& frames = viewers[i]->Frames();
        ASSERT_FALSE(frames.empty()) << "viewer " << i;
        const auto from = std::find(all.begin(), all.end(), frames.front());
        const size_t common = std::min<size_t>(frames.size(), all.end() - from);
        EXPECT_GE(common + kFps, frames.size()) << "viewer " << i;
        EXPECT_TRUE(std::equal(frames.begin(), frames.begin() + common, from)) << "viewer " << i << " missed frames";
    }
    // Under a sanitizer its runtime's own memory grows as the box looks for
    // players that are not there, each look a connection made and freed.
    if (kMemoryCounted)
        EXPECT_LE(ResidentKilobytes(FBox.Live().Pid()) - memory, 1024) << "kilobytes more after " << seconds << " s";
}

}  // namespace
}  // namespace bvm::test
