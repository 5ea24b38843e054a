#pragma once
// The live meter served to the browsers of the house: an HTTP server
// (libmicrohttpd) on a thread of its own that answers the web page's files,
// a description of the meter and the stream of its frames (see
// stream_format.h), and nothing else, to requests by its addresses and
// names alone. No request changes anything. It serves up to kMaxViewers
// streams at once and answers more with 503 Service Unavailable; a request
// may have headers of a few kilobytes and must have
// sent them within ten seconds, and a connection quiet for as long is
// closed. A viewer whose frames back up for two seconds (one that stopped
// reading) is dropped, never buffered for. When the box stops, its viewers
// are sent its last frames and their streams end. The frame loop hands frames over
// through the feed and never waits for the server, whatever the viewers do.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/host/descriptor.h"
#include "tools/live/serve/frame_feed.h"
#include "tools/live/serve/page_files.h"
#include "tools/live/serve/serve_address.h"
#include "tools/live/serve/served_names.h"
#include "tools/live/serve/stream_format.h"

struct MHD_Connection;
struct MHD_Daemon;

namespace bvm::live {

class TMeterServer {
public:
    using TClock = std::chrono::steady_clock;
    using TSay = std::function<void(const std::string&)>;
    // Streams at once: a house's screens many times over, each a few
    // kilobytes of memory and a few hundredths of a per cent of a core.
    static constexpr size_t kMaxViewers = 200;

    // Listens on `address`, answering requests by an address, its own name
    // or `names` (see served_names.h), and serves the page in `pageFolder`
    // and frames at `fps`; `say` tells the user, from the server's thread,
    // why it stopped should it ever have to. Raises TServeError.
    TMeterServer(const TServeAddress& address, const std::vector<std::string>& names,
                 const std::filesystem::path& pageFolder, int32_t fps, TSay say);
    ~TMeterServer();
    TMeterServer(const TMeterServer&) = delete;
    TMeterServer& operator=(const TMeterServer&) = delete;

    // Where the frame loop hands its frames over.
    TFrameFeed& Feed() { return FFeed; }
    // The addresses to open in a browser.
    const std::vector<std::string>& Addresses() const { return FAddresses; }

private:
    // A stream being watched: what is still to go out, since when, and
    // whether its connection waits for more.
    struct TViewer {
        TMeterServer* Server;
        MHD_Connection* Connection;
        std::string Pending;
        TClock::time_point PendingSince;
        bool Suspended = false;
        bool Dropped = false;
        bool Ending = false;  // the box stops: the stream ends once Pending has gone out
    };
    // A connection, and since when it waits for a request's headers.
    struct TConnection {
        MHD_Connection* Connection;
        TClock::time_point Since;
        bool Waiting = true;
    };
    struct TStopDaemon {
        void operator()(MHD_Daemon* daemon) const;
    };

    // libmicrohttpd's callbacks, on the server's thread.
    friend struct TServerCallbacks;

    // Queues the answer to a request for `path` (GET, or HEAD if `head`);
    // false if it cannot.
    bool Respond(MHD_Connection* connection, std::string_view path, bool head);
    bool Stream(MHD_Connection* connection, bool head);
    void Run();
    // The box stops: its viewers are sent the frames it showed last, and
    // their streams end, as long as they take them within kFarewellTime.
    void Farewell();
    // Takes the feed's frames and hands them to every viewer.
    void Broadcast();
    void Drop(TViewer& viewer);
    // Closes connections whose request is overdue.
    void CutOverdue(TClock::time_point now);

    TFrameFeed FFeed;
    TPageFiles FPage;
    TMeterDescription FMeter;
    TServedNames FServedNames;
    host::TMeterCounters FCounters;  // the meter's, after the frames handed out so far
    std::optional<TNowPlaying> FPlaying;
    TSay FSay;
    std::vector<std::string> FAddresses;
    std::list<TViewer> FViewers;
    std::list<TConnection> FConnections;
    std::vector<TServedFrame> FFrames;
    host::TDescriptor FStop;
    std::unique_ptr<MHD_Daemon, TStopDaemon> FDaemon;
    std::thread FThread;
};

}  // namespace bvm::live
