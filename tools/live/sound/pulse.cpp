#include "tools/live/sound/pulse.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>
#include <utility>

namespace bvm::live {
namespace {

constexpr char kApplicationName[] = "Brisvaldomatics";
constexpr char kIconName[] = "brisvaldomatics";

// What a callback raised, until the main loop has returned: libpulse calls
// back on the thread that iterates it, which raises it again.
thread_local std::exception_ptr tCallbackFailure;

// The failure a callback kept, raised as the program's kind: out of memory
// is trouble, since a retry may find memory.
void RaiseCallbackFailure() {
    if (!tCallbackFailure) return;
    try {
        std::rethrow_exception(std::exchange(tCallbackFailure, nullptr));
    } catch (const std::bad_alloc&) {
        throw TSoundTrouble("out of memory");
    }
}

std::unique_ptr<pa_proplist, TPulseFree> Properties() {
    std::unique_ptr<pa_proplist, TPulseFree> properties(pa_proplist_new());
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_NAME, kApplicationName);
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_ICON_NAME, kIconName);
    return properties;
}

std::string Text(const char* text) { return text ? text : ""; }

// The system-wide server's socket, where a box without a desktop runs one.
constexpr char kSystemServer[] = "unix:/run/pulse/native";

// The server to connect to: none named, libpulse's own choice (the user's
// PULSE_SERVER, client.conf, the user's runtime folder). Without a runtime
// folder libpulse would look for the user's server in a folder it makes in
// the home, and say on standard error, at every try, that it cannot where
// there is none, as for a system user that runs the meter as a service:
// there the system-wide server is the only one that may answer.
const char* ServerAddress() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    if (std::getenv("PULSE_SERVER") || (runtime && std::filesystem::is_directory(runtime, error))) return nullptr;
    return kSystemServer;
}

TPulseDevice Device(const pa_sink_info& info) {
    return {Text(info.name), Text(info.description), info.sample_spec.rate, Text(info.monitor_source_name), {}};
}

TPulseDevice Device(const pa_source_info& info) {
    return {Text(info.name), Text(info.description), info.sample_spec.rate, {}, Text(info.monitor_of_sink_name)};
}

// The device of that name alone: PipeWire answers a query for an output
// by a monitor's name with the monitor's output, and one for a source by an
// output's name with the output's monitor.
std::optional<TPulseDevice> Exactly(const std::string& name, const std::optional<TPulseDevice>& device) {
    if (device && device->Name == name) return device;
    return std::nullopt;
}

// The answer to a query for one device: nothing if there is none by that name.
template <typename TInfo>
void TakeDevice(pa_context*, const TInfo* info, int last, void* device) {
    Guarded([&] {
        if (!last && info) *static_cast<std::optional<TPulseDevice>*>(device) = Device(*info);
    });
}

// The answer to a query for a list of devices.
template <typename TInfo>
void AddDevice(pa_context*, const TInfo* info, int last, void* devices) {
    Guarded([&] {
        if (!last && info) static_cast<std::vector<TPulseDevice>*>(devices)->push_back(Device(*info));
    });
}

}  // namespace

void KeepCallbackFailure() noexcept {
    if (!tCallbackFailure) tCallbackFailure = std::current_exception();
}

void TPulseFree::operator()(pa_context* context) const {
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
}

// Callbacks go first, so that none reaches an object that is gone.
void TPulseFree::operator()(pa_stream* stream) const {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
    if (pa_stream_get_state(stream) == PA_STREAM_READY) pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

// The stop's descriptor among what the main loop waits for, so that a stop
// wakes it.
struct TPulseConnection::TStopWatch {
    TStopWatch(pa_mainloop* loop, int descriptor)
        : Api(pa_mainloop_get_api(loop)),
          Event(Api->io_new(
              Api, descriptor, PA_IO_EVENT_INPUT,
              [](pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void*) {}, nullptr)) {}
    ~TStopWatch() { Api->io_free(Event); }
    TStopWatch(const TStopWatch&) = delete;
    TStopWatch& operator=(const TStopWatch&) = delete;

    pa_mainloop_api* Api;
    pa_io_event* Event;
};

TPulseConnection::TPulseConnection(const TSoundStop& stop) : FStop(stop), FLoop(pa_mainloop_new()) {
    if (!FLoop) throw TSoundFailure("cannot start libpulse's main loop");
    FStopWatch = std::make_unique<TStopWatch>(FLoop.get(), stop.Descriptor());
    FContext.reset(
        pa_context_new_with_proplist(pa_mainloop_get_api(FLoop.get()), kApplicationName, Properties().get()));
    if (!FContext) throw TSoundFailure("cannot make a connection to the sound server");
    // A meter never starts a sound server: it waits for the user's.
    if (pa_context_connect(FContext.get(), ServerAddress(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        throw TSoundTrouble("no sound server (" + LastError() + ")");
    try {
        RunUntil([&] { return pa_context_get_state(FContext.get()) == PA_CONTEXT_READY; });
    } catch (const TSoundTrouble&) {
        throw TSoundTrouble("no sound server (" + LastError() + ")");
    }
}

TPulseConnection::~TPulseConnection() = default;

TStream TPulseConnection::NewStream(const std::string& name, const pa_sample_spec& format,
                                    const pa_channel_map* map) const {
    if (!pa_sample_spec_valid(&format))
        throw TSoundFailure("no sound server takes " + std::to_string(format.rate) + " samples a second in " +
                            std::to_string(format.channels) + " channels");
    TStream stream(pa_stream_new_with_proplist(FContext.get(), name.c_str(), &format, map, Properties().get()));
    if (!stream) throw TSoundTrouble("the sound server refused a stream: " + LastError());
    return stream;
}

void TPulseConnection::RunUntil(const std::function<bool()>& done, pa_stream* stream) const {
    for (;;) {
        FStop.Check();
        const pa_context_state_t state = pa_context_get_state(FContext.get());
        if (!PA_CONTEXT_IS_GOOD(state)) throw TSoundTrouble("lost the sound server (" + LastError() + ")");
        if (stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            throw TSoundTrouble("the sound server ended the stream (" + LastError() + ")");
        if (done()) return;
        Iterate();
    }
}

void TPulseConnection::Iterate() const {
    const int result = pa_mainloop_iterate(FLoop.get(), 1, nullptr);
    RaiseCallbackFailure();
    if (result < 0) throw TSoundTrouble("the sound server's main loop failed");
}

void TPulseConnection::Wait(TOperation operation, pa_stream* stream) const {
    if (!operation) throw TSoundTrouble("the sound server refused a request: " + LastError());
    RunUntil([&] { return pa_operation_get_state(operation.get()) != PA_OPERATION_RUNNING; }, stream);
}

void TPulseConnection::WatchDevices(std::function<void()> changed) {
    FDevicesChanged = std::move(changed);
    pa_context_set_subscribe_callback(
        FContext.get(),
        [](pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
            Guarded([&] { static_cast<TPulseConnection*>(self)->FDevicesChanged(); });
        },
        this);
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK |
                                                          PA_SUBSCRIPTION_MASK_SOURCE);
    Wait(TOperation(pa_context_subscribe(FContext.get(), mask, nullptr, nullptr)));
}

std::pair<std::string, std::string> TPulseConnection::Defaults() const {
    std::pair<std::string, std::string> defaults;
    const auto take = [](pa_context*, const pa_server_info* info, void* defaults) {
        Guarded([&] {
            if (info)
                *static_cast<std::pair<std::string, std::string>*>(defaults) = {Text(info->default_sink_name),
                                                                                Text(info->default_source_name)};
        });
    };
    Wait(TOperation(pa_context_get_server_info(FContext.get(), take, &defaults)));
    return defaults;
}

uint32_t TPulseConnection::DefaultRate() const {
    uint32_t rate = 0;
    const auto take = [](pa_context*, const pa_server_info* info, void* rate) {
        if (info) *static_cast<uint32_t*>(rate) = info->sample_spec.rate;
    };
    Wait(TOperation(pa_context_get_server_info(FContext.get(), take, &rate)));
    return rate;
}

std::optional<TPulseDevice> TPulseConnection::Output(const std::string& name) const {
    std::optional<TPulseDevice> device;
    if (!name.empty())
        Wait(TOperation(
            pa_context_get_sink_info_by_name(FContext.get(), name.c_str(), TakeDevice<pa_sink_info>, &device)));
    return Exactly(name, device);
}

std::optional<TPulseDevice> TPulseConnection::Source(const std::string& name) const {
    std::optional<TPulseDevice> device;
    if (!name.empty())
        Wait(TOperation(
            pa_context_get_source_info_by_name(FContext.get(), name.c_str(), TakeDevice<pa_source_info>, &device)));
    return Exactly(name, device);
}

std::vector<TPulseDevice> TPulseConnection::Outputs() const {
    std::vector<TPulseDevice> devices;
    Wait(TOperation(pa_context_get_sink_info_list(FContext.get(), AddDevice<pa_sink_info>, &devices)));
    return devices;
}

std::vector<TPulseDevice> TPulseConnection::Sources() const {
    std::vector<TPulseDevice> devices;
    Wait(TOperation(pa_context_get_source_info_list(FContext.get(), AddDevice<pa_source_info>, &devices)));
    return devices;
}

std::vector<TListedSource> ListPulseSources() {
    const TSoundStop never;
    const TPulseConnection connection(never);
    const auto [output, input] = connection.Defaults();
    const std::optional<TPulseDevice> defaultOutput = connection.Output(output);
    std::vector<TListedSource> sources;
    for (const TPulseDevice& source : connection.Sources()) {
        const bool isOutput = defaultOutput && source.Name == defaultOutput->Monitor, isInput = source.Name == input;
        sources.push_back({source.Name, source.Description,
                           isOutput && isInput ? "[default output, default input]"
                           : isOutput          ? "[default output]"
                           : isInput           ? "[default input]"
                                               : ""});
    }
    return sources;
}

}  // namespace bvm::live
