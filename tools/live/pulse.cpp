/*
 * Turns libpulse's asynchronous API into blocking steps driven by a main loop that the caller
 * owns. The TPulseConnection constructor connects without spawning a server and iterates the loop
 * until the context is ready. RunUntil then serves every later wait: before each test of its
 * predicate, it checks the stop flag, the context and optionally a stream. Wait applies RunUntil
 * to an operation until it finishes. The TPulseFree overloads detach callbacks before releasing,
 * so unique_ptrs can tear down contexts and streams on any path. ListSources uses all of this on a
 * loop of its own.
 */
#include "tools/live/pulse.h"

namespace bvm::live {
namespace {

// Given both to the context and, through Properties, to every stream's property list.
constexpr char kApplicationName[] = "Brisvaldomatics";
constexpr char kIconName[] = "brisvaldomatics";

// Builds a fresh list on each call. The callers pass .get() of the temporary, which lives until
// the end of their full expression and is then freed by TPulseFree.
std::unique_ptr<pa_proplist, TPulseFree> Properties() {
    std::unique_ptr<pa_proplist, TPulseFree> properties(pa_proplist_new());
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_NAME, kApplicationName);
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_ICON_NAME, kIconName);
    return properties;
}

}  // namespace

// Clears the state callback first, so disconnecting cannot call back into a connection being
// destroyed.
void TPulseFree::operator()(pa_context* context) const {
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
}

// Callbacks go first, so that none reaches an object that is gone.
void TPulseFree::operator()(pa_stream* stream) const {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
    // Only a ready stream is disconnected; a stream in any other state is just released.
    if (pa_stream_get_state(stream) == PA_STREAM_READY) pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

// FStop is kept as a reference, so the caller's atomic must outlive the connection.
TPulseConnection::TPulseConnection(pa_mainloop* loop, const std::atomic<bool>& stop) : FLoop(loop), FStop(stop) {
    FContext.reset(pa_context_new_with_proplist(pa_mainloop_get_api(loop), kApplicationName, Properties().get()));
    if (!FContext) throw TPulseError("cannot make a connection to the sound server");
    // A meter never starts a sound server: it waits for the user's.
    if (pa_context_connect(FContext.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        throw TPulseError("no sound server (" + LastError() + ")");
    // A failure while waiting is reworded with the server's error text; TPulseStopped is not
    // caught and passes through unchanged.
    try {
        RunUntil([&] { return pa_context_get_state(FContext.get()) == PA_CONTEXT_READY; });
    } catch (const TPulseError&) {
        throw TPulseError("no sound server (" + LastError() + ")");
    }
}

TStream TPulseConnection::NewStream(const std::string& name, const pa_sample_spec& format,
                                    const pa_channel_map* map) const {
    TStream stream(pa_stream_new_with_proplist(FContext.get(), name.c_str(), &format, map, Properties().get()));
    if (!stream) throw TPulseError("the sound server refused a stream: " + LastError());
    return stream;
}

// The order of checks is stop, then context, then stream, then done, then one blocking iteration.
// A predicate that already holds returns without iterating, but only while the connection and the
// stream are still good.
void TPulseConnection::RunUntil(const std::function<bool()>& done, pa_stream* stream) const {
    for (;;) {
        if (FStop.load()) throw TPulseStopped();
        const pa_context_state_t state = pa_context_get_state(FContext.get());
        if (!PA_CONTEXT_IS_GOOD(state)) throw TPulseError("lost the sound server (" + LastError() + ")");
        if (stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            throw TPulseError("the sound server ended the stream (" + LastError() + ")");
        if (done()) return;
        if (pa_mainloop_iterate(FLoop, 1, nullptr) < 0) throw TPulseError("the sound server's main loop failed");
    }
}

// A null operation means the request was refused outright. Taking the operation by value unrefs it
// on return or on throw.
void TPulseConnection::Wait(TOperation operation, pa_stream* stream) const {
    if (!operation) throw TPulseError("the sound server refused a request: " + LastError());
    RunUntil([&] { return pa_operation_get_state(operation.get()) != PA_OPERATION_RUNNING; }, stream);
}

std::vector<TSourceInfo> ListSources() {
    const TMainloop loop(pa_mainloop_new());
    if (!loop) throw TPulseError("cannot start libpulse's main loop");
    // A flag that is never set, so the listing cannot be stopped; it ends only on completion or a
    // TPulseError.
    const std::atomic<bool> never{false};
    const TPulseConnection connection(loop.get(), never);
    std::vector<TSourceInfo> sources;
    // libpulse calls this once per source and then once more with last set. The captureless lambda
    // converts to the C callback, and the vector travels as its userdata.
    const auto add = [](pa_context*, const pa_source_info* info, int last, void* list) {
        if (!last && info)
            static_cast<std::vector<TSourceInfo>*>(list)->push_back(
                {info->name ? info->name : "", info->description ? info->description : ""});
    };
    connection.Wait(TOperation(pa_context_get_source_info_list(connection.Context(), add, &sources)));
    return sources;
}

}  // namespace bvm::live
