#pragma once
// The PulseAudio protocol (PulseAudio itself, or PipeWire's PulseAudio
// service) through libpulse's asynchronous API: a connection with its own
// main loop, its streams, each owned so that no path leaks; what the server
// says of its devices and its defaults; and the sources it has.

#include <pulse/pulseaudio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/live/sound/sound_source.h"

namespace bvm::live {

inline constexpr pa_usec_t kFragmentUsec = std::chrono::microseconds(kFragment).count();

struct TPulseFree {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
    void operator()(pa_context* context) const;
    void operator()(pa_stream* stream) const;
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
    void operator()(pa_proplist* properties) const { pa_proplist_free(properties); }
};
using TStream = std::unique_ptr<pa_stream, TPulseFree>;
using TOperation = std::unique_ptr<pa_operation, TPulseFree>;

// A device of the server, as the program names it to the user.
struct TPulseDevice {
    std::string Name;
    std::string Description;
    uint32_t Rate = 0;
    std::string Monitor;    // of an output: the source that hears what it plays
    std::string MonitorOf;  // of a monitor: the output whose sound it hears
};

// A connection to the server. Never starts a server of its own.
class TPulseConnection {
public:
    // Raises TSoundTrouble when no server answers, TSoundStopped once `stop` is requested.
    explicit TPulseConnection(const TSoundStop& stop);
    ~TPulseConnection();
    TPulseConnection(const TPulseConnection&) = delete;
    TPulseConnection& operator=(const TPulseConnection&) = delete;

    pa_context* Context() const { return FContext.get(); }
    // A new stream of this connection, with the program's name and the
    // stream's. Raises TSoundFailure for a format that no server takes.
    TStream NewStream(const std::string& name, const pa_sample_spec& format, const pa_channel_map* map) const;
    // Runs the main loop until `done` holds. Raises TSoundTrouble when the
    // server goes away or `stream`, if given, fails; TSoundStopped on a stop;
    // and what a callback raised, out of memory as TSoundTrouble.
    void RunUntil(const std::function<bool()>& done, pa_stream* stream = nullptr) const;
    // Runs the main loop until the operation has finished.
    void Wait(TOperation operation, pa_stream* stream = nullptr) const;
    // The server's text for its last error.
    std::string LastError() const { return pa_strerror(pa_context_errno(FContext.get())); }

    // From now on `changed` runs whenever the server's defaults, outputs or
    // sources change.
    void WatchDevices(std::function<void()> changed);
    // The default output and input by name; empty where the server has none.
    std::pair<std::string, std::string> Defaults() const;
    std::optional<TPulseDevice> Output(const std::string& name) const;
    std::optional<TPulseDevice> Source(const std::string& name) const;
    // All of them, in the server's order.
    std::vector<TPulseDevice> Outputs() const;
    std::vector<TPulseDevice> Sources() const;
    // The rate the server runs at unless asked for another.
    uint32_t DefaultRate() const;

private:
    struct TStopWatch;

    void Iterate() const;

    const TSoundStop& FStop;
    std::unique_ptr<pa_mainloop, TPulseFree> FLoop;
    std::unique_ptr<TStopWatch> FStopWatch;
    std::unique_ptr<pa_context, TPulseFree> FContext;
    std::function<void()> FDevicesChanged;
};

// The sources of the server, in its order, the monitor of the default
// output and the default input marked. Raises TSoundTrouble.
std::vector<TListedSource> ListPulseSources();

// libpulse is C, and no exception may unwind through it: every callback of
// ours runs its body through Guarded, which keeps what the body raises for
// TPulseConnection to raise again once libpulse has returned.
void KeepCallbackFailure() noexcept;

template <typename TBody>
void Guarded(TBody&& body) noexcept {
    try {
        body();
    } catch (...) {
        KeepCallbackFailure();
    }
}

}  // namespace bvm::live
