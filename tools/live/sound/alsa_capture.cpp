#include "tools/live/sound/alsa_capture.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bvm::live {
namespace {

// Asked for where the device offers a choice; otherwise the device's own.
constexpr unsigned kPreferredRate = 48000;
constexpr unsigned kPeriodsInBuffer = 4;
constexpr int kPollTimeoutMs = 1000;

struct TAlsaFree {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
    void operator()(snd_pcm_hw_params_t* params) const { snd_pcm_hw_params_free(params); }
    void operator()(snd_pcm_info_t* info) const { snd_pcm_info_free(info); }
    void operator()(void** hints) const { snd_device_name_free_hint(hints); }
    void operator()(char* text) const { std::free(text); }
};
using THint = std::unique_ptr<char, TAlsaFree>;

void Quiet(const char*, int, const char*, int, const char*, ...) {}

// libasound's own messages would interleave with the program's notes and
// lists; what matters reaches the user through them.
void QuietAlsa() { snd_lib_error_set_handler(Quiet); }

// The device behind libasound's plug layer, which converts whatever it
// offers to the samples the meter takes; quoted, as names hold commas.
std::string Plugged(const std::string& device) {
    std::string quoted;
    for (const char c : device) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return "plug:\"" + quoted + "\"";
}

class TAlsaCapture final : public TSoundSource {
public:
    explicit TAlsaCapture(std::string device) : FDevice(std::move(device)) { QuietAlsa(); }

    void Run(TSoundReport& report, const TSoundStop& stop) override {
        snd_pcm_t* opened = nullptr;
        if (const int error = snd_pcm_open(&opened, Plugged(FDevice).c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
            error < 0)
            throw TSoundTrouble("cannot open the ALSA device " + FDevice + " (" + snd_strerror(error) + ")");
        const std::unique_ptr<snd_pcm_t, TAlsaFree> pcm(opened);
        const auto [rate, period] = Configure(pcm.get());
        report.HandOver().Restart(static_cast<int32_t>(rate));
        report.Metering(Description(pcm.get()), FDevice);

        std::vector<float> samples(period * kSourceChannels);
        std::vector<pollfd> descriptors(1 + static_cast<size_t>(snd_pcm_poll_descriptors_count(pcm.get())));
        for (;;) {
            stop.Check();
            const snd_pcm_sframes_t got = snd_pcm_readi(pcm.get(), samples.data(), period);
            if (got > 0) {
                report.HandOver().Arrived(host::TSoundHandOver::TClock::now(), samples.data(),
                                          static_cast<size_t>(got));
            } else if (got == -EAGAIN || got == 0) {
                Wait(pcm.get(), descriptors, stop);
            } else if (got < 0) {
                // An overrun loses a little sound, nothing more; the next read
                // starts the device again. A device gone ends the capture.
                Check(snd_pcm_recover(pcm.get(), static_cast<int>(got), 1), "lost");
            }
        }
    }

private:
    // Raises the trouble that `error` is, if it is one.
    void Check(int error, const std::string& what) const {
        if (error >= 0) return;
        const std::string text = what + " the ALSA device " + FDevice + " (" + snd_strerror(error) + ")";
        if (error == -EINVAL) throw TSoundFailure(text);
        throw TSoundTrouble(text);
    }

    // Float samples in two channels, interleaved, at the device's own rate
    // (the plug layer converts formats and channels, never the rate); the
    // rate and the period in frames.
    std::pair<unsigned, snd_pcm_uframes_t> Configure(snd_pcm_t* pcm) const {
        snd_pcm_hw_params_t* allocated = nullptr;
        Check(snd_pcm_hw_params_malloc(&allocated), "cannot set up");
        const std::unique_ptr<snd_pcm_hw_params_t, TAlsaFree> params(allocated);
        unsigned rate = kPreferredRate;
        unsigned period = static_cast<unsigned>(std::chrono::microseconds(kFragment).count());
        unsigned buffer = period * kPeriodsInBuffer;
        Check(snd_pcm_hw_params_any(pcm, params.get()), "cannot set up");
        Check(snd_pcm_hw_params_set_access(pcm, params.get(), SND_PCM_ACCESS_RW_INTERLEAVED), "cannot set up");
        Check(snd_pcm_hw_params_set_format(pcm, params.get(), SND_PCM_FORMAT_FLOAT), "cannot set up");
        Check(snd_pcm_hw_params_set_channels(pcm, params.get(), kSourceChannels), "cannot set up");
        Check(snd_pcm_hw_params_set_rate_resample(pcm, params.get(), 0), "cannot set up");
        Check(snd_pcm_hw_params_set_rate_near(pcm, params.get(), &rate, nullptr), "cannot set up");
        Check(snd_pcm_hw_params_set_period_time_near(pcm, params.get(), &period, nullptr), "cannot set up");
        Check(snd_pcm_hw_params_set_buffer_time_near(pcm, params.get(), &buffer, nullptr), "cannot set up");
        Check(snd_pcm_hw_params(pcm, params.get()), "cannot set up");
        snd_pcm_uframes_t frames = 0;
        Check(snd_pcm_hw_params_get_period_size(params.get(), &frames, nullptr), "cannot set up");
        return {rate, frames};
    }

    // The name the device gives itself, or the user's for it.
    std::string Description(snd_pcm_t* pcm) const {
        snd_pcm_info_t* allocated = nullptr;
        if (snd_pcm_info_malloc(&allocated) < 0) return FDevice;
        const std::unique_ptr<snd_pcm_info_t, TAlsaFree> info(allocated);
        const char* name = snd_pcm_info(pcm, info.get()) == 0 ? snd_pcm_info_get_name(info.get()) : nullptr;
        return name && *name ? name : "ALSA " + FDevice;
    }

    // Until the device has sound, or a stop. Plug-ins that wake through a
    // descriptor of their own (dsnoop, ALSA's jack plug-in) clear the
    // wake-up only when asked what it meant; left alone it stays readable
    // and the wait returns at once for good.
    void Wait(snd_pcm_t* pcm, std::vector<pollfd>& descriptors, const TSoundStop& stop) const {
        descriptors[0] = {stop.Descriptor(), POLLIN, 0};
        const int count =
            snd_pcm_poll_descriptors(pcm, descriptors.data() + 1, static_cast<unsigned>(descriptors.size() - 1));
        if (poll(descriptors.data(), static_cast<nfds_t>(count + 1), kPollTimeoutMs) < 0 && errno != EINTR)
            throw TSoundFailure(std::string("cannot wait for the ALSA device: ") + snd_strerror(-errno));
        stop.Check();
        unsigned short events = 0;
        Check(snd_pcm_poll_descriptors_revents(pcm, descriptors.data() + 1, static_cast<unsigned>(count), &events),
              "lost");
    }

    std::string FDevice;
};

}  // namespace

std::vector<TListedSource> ListAlsaCaptureDevices() {
    QuietAlsa();
    void** allocated = nullptr;
    if (const int error = snd_device_name_hint(-1, "pcm", &allocated); error < 0)
        throw TSoundTrouble(std::string("ALSA lists no devices (") + snd_strerror(error) + ")");
    const std::unique_ptr<void*, TAlsaFree> hints(allocated);
    std::vector<TListedSource> devices;
    for (void** hint = hints.get(); *hint; ++hint) {
        const THint name(snd_device_name_get_hint(*hint, "NAME")), description(snd_device_name_get_hint(*hint, "DESC")),
            direction(snd_device_name_get_hint(*hint, "IOID"));
        // No direction: both.
        if (!name || (direction && std::strcmp(direction.get(), "Output") == 0)) continue;
        // A card's description runs over lines: the card's, then the device's.
        std::string text = description ? description.get() : "";
        for (size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, ", ");
        devices.push_back({name.get(), text, ""});
    }
    return devices;
}

std::unique_ptr<TSoundSource> AlsaCapture(const std::string& device) { return std::make_unique<TAlsaCapture>(device); }

}  // namespace bvm::live
