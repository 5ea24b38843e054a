#include "tools/live/serve/meter_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

// libmicrohttpd's header wants the system's sockets declared first.
#include <microhttpd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "tools/live/serve/request_headers.h"
#include "tools/live/serve/serve_error.h"

namespace bvm::live {
namespace {

using namespace std::chrono_literals;

// Viewers and requests for the page at once; beyond them the server
// accepts no more until some have gone.
constexpr unsigned kMaxConnections = TMeterServer::kMaxViewers + 56;
// Connections from one address at once: a household's browsers on one
// computer, many tabs open, with room to spare; more are closed as they
// come, so that one computer cannot take every connection from the others.
constexpr unsigned kMostFromOneAddress = 64;
// A connection's memory: a request's headers, and the buffer its answer
// goes out through.
constexpr size_t kConnectionMemory = 16 * 1024;
constexpr size_t kMaxHeaders = 64;
// A quiet connection is closed after this long; a request's headers must
// have come within as long of its connection or of the answer before.
constexpr unsigned kQuietSeconds = 10;
constexpr auto kRequestTime = std::chrono::seconds(kQuietSeconds);
// How long a viewer's frames may wait to go out before the viewer is dropped.
constexpr auto kMostLag = 2s;
// How often the server looks for overdue requests.
constexpr auto kLook = 1s;
// How long a stopping box waits for its viewers to take its last frames.
constexpr auto kFarewellTime = 250ms;
// The most a stream's answer hands libmicrohttpd at once.
constexpr size_t kStreamBlock = 4096;
// What the system may hold of a stream for a viewer that has stopped
// reading (the kernel doubles it): a few seconds of frames, so that such a
// viewer's frames back up here, where they are seen, and it is dropped.
constexpr int kStreamSocketBuffer = 4096;

constexpr char kAllowed[] = "GET, HEAD";
// What the page may load and run: its own files and requests, its module's
// WebAssembly (which the module reads from a data: address within it), its
// worklet from a data: address (which a page opened from a disk needs
// too), and songs the user chooses (blob:). Framing is left allowed: users
// put such pages in their dashboards.
constexpr char kContentPolicy[] =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' data:; connect-src 'self' data:; "
    "media-src 'self' blob:; object-src 'none'; base-uri 'none'; form-action 'none'";
constexpr char kText[] = "text/plain; charset=utf-8";
constexpr char kJson[] = "application/json";
constexpr char kEventStream[] = "text/event-stream";

struct TDestroyResponse {
    void operator()(MHD_Response* response) const { MHD_destroy_response(response); }
};
using TResponse = std::unique_ptr<MHD_Response, TDestroyResponse>;

// A path as a page's own files have them: letters, digits, dots, dashes
// and underscores under the root, and no way up.
bool Clean(std::string_view path) {
    if (!path.starts_with('/') || path.find("..") != std::string_view::npos) return false;
    return std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_' || c == '/';
    });
}

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "this computer";
    return name;
}

int Descriptor(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    return info ? info->connect_fd : -1;
}

// Headers every answer carries: nothing is guessed at, nothing told
// elsewhere, and the page runs what is its own alone.
void AddCommonHeaders(MHD_Response* response) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_X_CONTENT_TYPE_OPTIONS, "nosniff");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_SECURITY_POLICY, kContentPolicy);
}

// An answer of `size` bytes at `body` whose headers say what they are.
TResponse Make(const void* body, size_t size, MHD_ResponseMemoryMode memory, const char* type, const char* cache) {
    TResponse response(MHD_create_response_from_buffer(size, const_cast<void*>(body), memory));
    if (!response) return response;
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_TYPE, type);
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CACHE_CONTROL, cache);
    AddCommonHeaders(response.get());
    return response;
}

MHD_Result Queue(MHD_Connection* connection, unsigned status, const char* type, const void* body, size_t size,
                 MHD_ResponseMemoryMode memory, const char* cache,
                 std::initializer_list<std::pair<const char*, const char*>> headers = {}) {
    const TResponse response = Make(body, size, memory, type, cache);
    if (!response) return MHD_NO;
    for (const auto& [name, value] : headers) MHD_add_response_header(response.get(), name, value);
    return MHD_queue_response(connection, status, response.get());
}

const char* Header(MHD_Connection* connection, const char* name) {
    return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
}

// A file of the page, compressed where the browser takes it so, and its
// headers alone where the copy the browser keeps is the same (304: its
// length then that of the body the browser keeps). Browsers ask again
// each time (no-cache), so that a box updated serves its new page at once.
MHD_Result ServeFile(MHD_Connection* connection, const TPageFile& file) {
    const char* accepted = Header(connection, MHD_HTTP_HEADER_ACCEPT_ENCODING);
    const bool gzip = !file.Gzipped.empty() && accepted && AcceptsGzip(accepted);
    const std::string& body = gzip ? file.Gzipped : file.Body;
    const std::string& tag = gzip ? file.GzippedTag : file.Tag;
    const TResponse response = Make(body.data(), body.size(), MHD_RESPMEM_PERSISTENT, file.Type.c_str(), "no-cache");
    if (!response) return MHD_NO;
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_ETAG, tag.c_str());
    if (!file.Gzipped.empty())
        MHD_add_response_header(response.get(), MHD_HTTP_HEADER_VARY, MHD_HTTP_HEADER_ACCEPT_ENCODING);
    if (gzip) MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
    const char* kept = Header(connection, MHD_HTTP_HEADER_IF_NONE_MATCH);
    return MHD_queue_response(connection, kept && KeepsTag(kept, tag) ? MHD_HTTP_NOT_MODIFIED : MHD_HTTP_OK,
                              response.get());
}

MHD_Result Tell(MHD_Connection* connection, unsigned status, const std::string& text,
                std::initializer_list<std::pair<const char*, const char*>> headers = {}) {
    return Queue(connection, status, kText, text.data(), text.size(), MHD_RESPMEM_MUST_COPY, "no-store", headers);
}

}  // namespace

// libmicrohttpd's callbacks, each with what it calls behind a wall that no
// exception passes: they return to a C library.
struct TServerCallbacks {
    // Called when a request's headers are in, then when all of it is; the
    // answer goes with the second call, so that the connection stays open
    // for the next request. A request that cannot be answered is answered
    // at once, and its connection closed.
    static MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                             const char*, size_t*, void** request) noexcept {
        TMeterServer& server = *static_cast<TMeterServer*>(cls);
        try {
            if (*request)
                return server.Respond(connection, url, std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0) ? MHD_YES
                                                                                                       : MHD_NO;
            *request = &server;
            if (const MHD_ConnectionInfo* info =
                    MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
                info && info->socket_context)
                static_cast<TMeterServer::TConnection*>(info->socket_context)->Waiting = false;
            // Without a name, the request is no browser's.
            if (const char* host = Header(connection, MHD_HTTP_HEADER_HOST); host && !server.FServedNames.Admits(host))
                return Tell(connection, MHD_HTTP_MISDIRECTED_REQUEST, TServedNames::Refusal(host));
            if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
                return Tell(connection, MHD_HTTP_METHOD_NOT_ALLOWED,
                            "This meter changes nothing: it answers GET and HEAD alone.\n",
                            {{MHD_HTTP_HEADER_ALLOW, kAllowed}});
            if (MHD_get_connection_values(connection, MHD_HEADER_KIND, nullptr, nullptr) >
                static_cast<int>(kMaxHeaders))
                return Tell(connection, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                            "A request may have up to " + std::to_string(kMaxHeaders) + " headers.\n");
            // A length of 0 says there is none, as some clients send it.
            if (const char* length = Header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
                (length && std::string_view(length).find_first_not_of('0') != std::string_view::npos) ||
                Header(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING))
                return Tell(connection, MHD_HTTP_BAD_REQUEST, "A request to this meter has no body.\n");
            return MHD_YES;
        } catch (const std::exception&) {
            return MHD_NO;  // the connection is closed
        }
    }

    static ssize_t Read(void* cls, uint64_t, char* buffer, size_t most) noexcept {
        TMeterServer::TViewer& viewer = *static_cast<TMeterServer::TViewer*>(cls);
        if (viewer.Dropped) return MHD_CONTENT_READER_END_WITH_ERROR;
        if (viewer.Pending.empty() && viewer.Ending) return MHD_CONTENT_READER_END_OF_STREAM;
        if (viewer.Pending.empty()) {
            // Woken again by the next frame.
            MHD_suspend_connection(viewer.Connection);
            viewer.Suspended = true;
            return 0;
        }
        const size_t size = std::min(most, viewer.Pending.size());
        std::memcpy(buffer, viewer.Pending.data(), size);
        viewer.Pending.erase(0, size);
        return static_cast<ssize_t>(size);
    }

    static void Forget(void* cls) noexcept {
        const auto* viewer = static_cast<TMeterServer::TViewer*>(cls);
        viewer->Server->FViewers.remove_if([&](const TMeterServer::TViewer& v) { return &v == viewer; });
    }

    static void Notify(void* cls, MHD_Connection* connection, void** context,
                       MHD_ConnectionNotificationCode code) noexcept {
        TMeterServer& server = *static_cast<TMeterServer*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            try {
                *context = &server.FConnections.emplace_back(
                    TMeterServer::TConnection{connection, TMeterServer::TClock::now()});
            } catch (const std::bad_alloc&) {
                *context = nullptr;  // without a deadline; the quiet time still closes it
            }
        } else if (code == MHD_CONNECTION_NOTIFY_CLOSED && *context) {
            server.FConnections.remove_if([&](const TMeterServer::TConnection& c) { return &c == *context; });
        }
    }

    // A request answered: the next on the same connection must come in time too.
    static void Completed(void*, MHD_Connection* connection, void**, MHD_RequestTerminationCode) noexcept {
        if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
            info && info->socket_context) {
            auto& record = *static_cast<TMeterServer::TConnection*>(info->socket_context);
            record.Waiting = true;
            record.Since = TMeterServer::TClock::now();
        }
    }

    // Paths are taken as they come, escapes and all: a page's own files need none.
    static size_t KeepEscapes(void*, MHD_Connection*, char* text) noexcept { return std::strlen(text); }
};

void TMeterServer::TStopDaemon::operator()(MHD_Daemon* daemon) const { MHD_stop_daemon(daemon); }

TMeterServer::TMeterServer(const TServeAddress& address, const std::vector<std::string>& names,
                           const std::filesystem::path& pageFolder, int32_t fps, TSay say)
    : FPage(pageFolder, std::string_view(kDescriptionPath).substr(1)),
      FMeter{HostName(), "", fps},
      FServedNames(FMeter.Host, names),
      FSay(std::move(say)),
      FStop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!FStop) throw TServeError(std::string("cannot make an event descriptor: ") + std::strerror(errno));
    host::TDescriptor listening = Listen(address);
    FAddresses = AddressesToOpen(listening.Get());
    FDaemon.reset(MHD_start_daemon(
        MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr, &TServerCallbacks::Answer, this,
        MHD_OPTION_LISTEN_SOCKET, listening.Get(), MHD_OPTION_CONNECTION_LIMIT, kMaxConnections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMostFromOneAddress, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
        MHD_OPTION_CONNECTION_TIMEOUT, kQuietSeconds, MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_NOTIFY_CONNECTION,
        &TServerCallbacks::Notify, this, MHD_OPTION_NOTIFY_COMPLETED, &TServerCallbacks::Completed, this,
        MHD_OPTION_UNESCAPE_CALLBACK, &TServerCallbacks::KeepEscapes, this, MHD_OPTION_END));
    if (!FDaemon) throw TServeError("cannot serve on " + address.Text + ": the HTTP server does not start");
    // The daemon closes it when it stops.
    listening.Release();
    FThread = std::thread([this] { Run(); });
}

TMeterServer::~TMeterServer() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(FStop.Get(), &one, sizeof one);
    FThread.join();
    // The daemon stops only with every connection running.
    for (TViewer& viewer : FViewers) {
        viewer.Dropped = true;
        if (std::exchange(viewer.Suspended, false)) MHD_resume_connection(viewer.Connection);
    }
    FDaemon.reset();
}

bool TMeterServer::Respond(MHD_Connection* connection, std::string_view path, bool head) {
    if (!Clean(path))
        return Tell(connection, MHD_HTTP_BAD_REQUEST, "This meter serves its page's own files and its stream alone.\n");
    if (path == kStreamPath) return Stream(connection, head);
    if (path == kDescriptionPath) {
        const std::string text = DescriptionText(FMeter, FViewers.size(), kMaxViewers);
        return Queue(connection, MHD_HTTP_OK, kJson, text.data(), text.size(), MHD_RESPMEM_MUST_COPY, "no-store");
    }
    if (const TPageFile* file = FPage.Find(path)) return ServeFile(connection, *file) == MHD_YES;
    return Tell(connection, MHD_HTTP_NOT_FOUND, "No such file in this meter's page.\n");
}

bool TMeterServer::Stream(MHD_Connection* connection, bool head) {
    if (FViewers.size() >= kMaxViewers)
        return Tell(
            connection, MHD_HTTP_SERVICE_UNAVAILABLE,
            "This meter has as many viewers as it serves (" + std::to_string(kMaxViewers) + "); try again later.\n",
            {{MHD_HTTP_HEADER_RETRY_AFTER, "10"}});
    // libmicrohttpd 0.9.75 ends an answer of unknown length to HEAD with
    // the end of its chunks all the same, which a client that goes on with
    // the connection reads as its next answer: HEAD is answered with the
    // stream's headers and no body.
    if (head) return Queue(connection, MHD_HTTP_OK, kEventStream, "", 0, MHD_RESPMEM_PERSISTENT, "no-store");
    TViewer& viewer = FViewers.emplace_back(TViewer{
        this, connection, StreamOpening() + MeterEvent(FMeter, FCounters) + PlayingEvent(FPlaying, TClock::now()),
        TClock::now()});
    const TResponse response(MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kStreamBlock, &TServerCallbacks::Read,
                                                               &viewer, &TServerCallbacks::Forget));
    if (!response) {
        FViewers.pop_back();
        return false;
    }
    setsockopt(Descriptor(connection), SOL_SOCKET, SO_SNDBUF, &kStreamSocketBuffer, sizeof kStreamSocketBuffer);
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_TYPE, kEventStream);
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    AddCommonHeaders(response.get());
    return MHD_queue_response(connection, MHD_HTTP_OK, response.get()) == MHD_YES;
}

void TMeterServer::Run() {
    try {
        const MHD_DaemonInfo* info = MHD_get_daemon_info(FDaemon.get(), MHD_DAEMON_INFO_EPOLL_FD);
        pollfd descriptors[] = {{info->epoll_fd, POLLIN, 0}, {FFeed.Descriptor(), POLLIN, 0}, {FStop.Get(), POLLIN, 0}};
        TClock::time_point look = TClock::now() + kLook;
        for (;;) {
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(look - TClock::now()).count();
            MHD_UNSIGNED_LONG_LONG due = 0;
            if (MHD_get_timeout(FDaemon.get(), &due) == MHD_YES) wait = std::min<int64_t>(wait, due);
            poll(descriptors, std::size(descriptors), static_cast<int>(std::max<int64_t>(wait, 0)));
            if (descriptors[2].revents != 0) {
                Farewell();
                return;
            }
            if (descriptors[1].revents != 0) Broadcast();
            MHD_run(FDaemon.get());
            if (const TClock::time_point now = TClock::now(); now >= look) {
                CutOverdue(now);
                look = now + kLook;
            }
        }
    } catch (const std::exception& e) {
        // The meter goes on without viewers.
        FSay(std::string("stopped serving the meter: ") + e.what());
    }
}

void TMeterServer::Farewell() {
    Broadcast();
    for (TViewer& viewer : FViewers) {
        viewer.Ending = true;
        if (std::exchange(viewer.Suspended, false)) MHD_resume_connection(viewer.Connection);
    }
    // The library waits as long as it has nothing to do: a connection it
    // has more for is not woken again by the system.
    const TClock::time_point end = TClock::now() + kFarewellTime;
    for (TClock::time_point now = TClock::now(); !FViewers.empty() && now < end; now = TClock::now())
        MHD_run_wait(FDaemon.get(),
                     static_cast<int32_t>(std::chrono::ceil<std::chrono::milliseconds>(end - now).count()));
}

void TMeterServer::Broadcast() {
    FFrames.clear();
    const bool whole = FFeed.Take(FFrames);
    const std::optional<std::string> subject = FFeed.TakeSubject();
    const std::optional<std::optional<TNowPlaying>> playing = FFeed.TakePlaying();
    const TClock::time_point now = TClock::now();
    std::string events;
    for (const TServedFrame& frame : FFrames) {
        events += FrameEvent(frame);
        FCounters = frame.Counters;
    }
    if (subject) {
        FMeter.Source = *subject;
        events += MeterEvent(FMeter, FCounters);
    }
    if (playing) {
        FPlaying = *playing;
        events += PlayingEvent(FPlaying, now);
    }
    for (TViewer& viewer : FViewers) {
        if (viewer.Dropped) continue;
        // Frames lost on the way would leave a viewer's meter out of step:
        // it comes back in step.
        if (!whole) {
            Drop(viewer);
            continue;
        }
        if (viewer.Pending.empty()) viewer.PendingSince = now;
        viewer.Pending += events;
        if (now - viewer.PendingSince > kMostLag) {
            Drop(viewer);
        } else if (std::exchange(viewer.Suspended, false)) {
            MHD_resume_connection(viewer.Connection);
        }
    }
}

void TMeterServer::Drop(TViewer& viewer) {
    viewer.Dropped = true;
    viewer.Pending.clear();
    if (std::exchange(viewer.Suspended, false)) MHD_resume_connection(viewer.Connection);
    // Its connection ends at once, whatever its socket holds.
    shutdown(Descriptor(viewer.Connection), SHUT_RDWR);
}

void TMeterServer::CutOverdue(TClock::time_point now) {
    for (TConnection& connection : FConnections) {
        if (!connection.Waiting || now - connection.Since < kRequestTime) continue;
        connection.Waiting = false;
        shutdown(Descriptor(connection.Connection), SHUT_RDWR);
    }
}

}  // namespace bvm::live
