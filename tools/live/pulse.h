#pragma once
// The sound server through libpulse's asynchronous API: a main loop, the
// connection to the server and its streams, each owned so that no path
// leaks; and the sources the server has.

#include <pulse/pulseaudio.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bvm::live {

// The server cannot be reached, has gone away, or refused what was asked.
class TPulseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The program asked the sound thread to stop.
class TPulseStopped : public std::exception {};

struct TPulseFree {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
    void operator()(pa_context* context) const;
    void operator()(pa_stream* stream) const;
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
    void operator()(pa_proplist* properties) const { pa_proplist_free(properties); }
};
using TMainloop = std::unique_ptr<pa_mainloop, TPulseFree>;
using TStream = std::unique_ptr<pa_stream, TPulseFree>;
using TOperation = std::unique_ptr<pa_operation, TPulseFree>;

// A connection to the server, on a main loop of the caller's. Never starts a
// server of its own.
class TPulseConnection {
public:
    // Raises TPulseError when no server answers, TPulseStopped once `stop` is set.
    TPulseConnection(pa_mainloop* loop, const std::atomic<bool>& stop);
    TPulseConnection(const TPulseConnection&) = delete;
    TPulseConnection& operator=(const TPulseConnection&) = delete;

    pa_context* Context() const { return FContext.get(); }
    // A new stream of this connection, with the program's name and the stream's.
    TStream NewStream(const std::string& name, const pa_sample_spec& format, const pa_channel_map* map) const;
    // Runs the main loop until `done` holds. Raises TPulseError when the
    // server goes away or `stream`, if given, fails; TPulseStopped once stop is set.
    void RunUntil(const std::function<bool()>& done, pa_stream* stream = nullptr) const;
    // Runs the main loop until the operation has finished.
    void Wait(TOperation operation, pa_stream* stream = nullptr) const;
    // The server's text for its last error.
    std::string LastError() const { return pa_strerror(pa_context_errno(FContext.get())); }

private:
    pa_mainloop* FLoop;
    const std::atomic<bool>& FStop;
    std::unique_ptr<pa_context, TPulseFree> FContext;
};

struct TSourceInfo {
    std::string Name;
    std::string Description;
};

// The sources of the server, in its order. Raises TPulseError.
std::vector<TSourceInfo> ListSources();

}  // namespace bvm::live
