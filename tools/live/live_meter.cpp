#include "tools/live/live_meter.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include "artwork/geometry.h"
#include "tools/host/audio_reader.h"
#include "tools/host/frame_schedule.h"
#include "tools/host/meter_host.h"
#include "tools/host/output_files.h"
#include "tools/host/plugin_location.h"
#include "tools/host/png_output.h"
#include "tools/live/sound/pulse_playback.h"
#include "tools/live/sound/sound_thread.h"
#include "tools/live/screen/window.h"

namespace bvm::live {
namespace {

using TClock = host::TFrameSchedule::TClock;

// In silence the meter falls dark and then shows the same picture until
// sound comes: while its displays move they change at least every second
// frame. Once it has shown one picture in silence for this many frames the
// plug-in is spared its frames until sound comes, or the window needs all
// of its pixels again.
constexpr int kRestFrames = 30;
// How long a rest waits between looks at the notes and the clock, unless
// sound wakes it: waking every frame in silence would cost more than all
// else the meter then does.
constexpr auto kRestWait = std::chrono::milliseconds(250);

class TRest {
public:
    bool Resting() const { return FStill >= kRestFrames; }
    void Frame(bool silent, bool changed) { FStill = silent && !changed ? FStill + 1 : 0; }

private:
    int FStill = 0;
};

void Say(const std::string& line) { std::fprintf(stderr, "%s: %s\n", kProgramName, line.c_str()); }

// What the user is told of the sound: every change on standard error, and
// what is metered, or why nothing is, in the window's title.
void ShowNote(const host::TSoundHandOver::TNote& note, TMeterWindow& window) {
    Say(note.Text);
    window.SetTitle(std::string(kWindowTitle) + " - " + note.Subject);
}

// Whether the user asked to quit with the window or its keys; handles the rest.
bool HandleEvent(const SDL_Event& event, TMeterWindow& window, host::TMeterHost& meter) {
    switch (event.type) {
        case SDL_QUIT:
            return true;
        case SDL_KEYDOWN:
            switch (event.key.keysym.sym) {
                case SDLK_ESCAPE:
                case SDLK_q:
                    return true;
                case SDLK_f:
                    window.ToggleFullscreen();
                    return false;
                default:
                    return false;
            }
        case SDL_MOUSEMOTION:
            window.TrackPointer(true, TClock::now());
            return false;
        case SDL_WINDOWEVENT:
            // A new size: at a scale of 1 a new area for the plug-in, as in
            // the player; otherwise the meter scaled anew.
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && window.Refresh())
                meter.Resize(window.Area().Width, window.Area().Height);
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED) window.Expose();
            return false;
        default:
            return false;
    }
}

std::string PluginPath(const TOptions& options) {
    return options.Plugin.empty() ? host::DefaultPluginPath() : options.Plugin;
}

}  // namespace

void RunLiveMeter(const TOptions& options, const TStopSignal& stop) {
    // What can fail at once does, before a window appears.
    std::optional<host::TPendingFile> snapshot;
    if (!options.Snapshot.empty()) snapshot.emplace(options.Snapshot);
    std::optional<host::TAudioReader> file;
    if (!options.File.empty()) file.emplace(options.File);
    const host::TSize area = host::DrawingArea({kBackgroundWidth, kBackgroundHeight}, options.Size, options.Scale);
    host::TMeterHost meter(PluginPath(options), area.Width, area.Height);

    TMeterWindow window({options.Size, options.Scale, options.Fullscreen, options.AlwaysOnTop});
    if (window.Area() != area) meter.Resize(window.Area().Width, window.Area().Height);

    host::TSoundHandOver handOver(file ? file->Channels() : kSourceChannels, options.GainDb);
    handOver.SetWaker(window.Waker());
    const TSoundThread sound(handOver,
                             file ? PulsePlayback(*file, std::filesystem::path(options.File).filename().string())
                                  : MakeSource(options.Source));

    const TClock::time_point start = TClock::now();
    const TClock::time_point end =
        options.Duration
            ? start + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(*options.Duration))
            : TClock::time_point::max();
    host::TFrameSchedule schedule(options.Fps, start);
    TRest rest;
    for (bool quit = false; !quit && stop.load() == 0;) {
        const TClock::time_point now = TClock::now();
        if (now >= schedule.Next()) {
            if (!window.Shows() && window.Refresh()) meter.Resize(window.Area().Width, window.Area().Height);
            const host::TPeaks peaks = handOver.Take(now);
            const bool silent = peaks.Left == 0 && peaks.Right == 0;
            if (!silent || !rest.Resting() || window.Whole()) {
                meter.Draw(window.Canvas(), peaks.Left, peaks.Right);
                rest.Frame(silent, window.Present());
            }
            window.TrackPointer(false, now);
            schedule.Advance(now);
            if (const auto note = handOver.TakeNote()) ShowNote(*note, window);
            if (handOver.Ended()) {
                if (const std::string failure = handOver.Failure(); !failure.empty()) throw std::runtime_error(failure);
                break;
            }
            if (now >= end) break;
        }
        // At rest in silence the frames wait for sound to wake them.
        const TClock::time_point due =
            rest.Resting() && !window.Whole() && handOver.ArmWaker() ? std::min(TClock::now() + kRestWait, end)
                                                                     : schedule.Next();
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - TClock::now());
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(std::max<int64_t>(wait.count(), 0)))) {
            quit = HandleEvent(event, window, meter);
            while (!quit && SDL_PollEvent(&event)) quit = HandleEvent(event, window, meter);
        }
    }

    if (snapshot) {
        const host::TSize size = window.Size();
        host::WritePng(*snapshot, window.Picture().data(), size.Width, size.Height);
        snapshot->Commit();
    }
}

}  // namespace bvm::live
