#include "tools/live/live_meter.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include "artwork/geometry.h"
#include "meter/meter_model.h"
#include "tools/host/audio_reader.h"
#include "tools/host/frame_schedule.h"
#include "tools/host/meter_host.h"
#include "tools/host/output_files.h"
#include "tools/host/plugin_location.h"
#include "tools/host/png_output.h"
#include "tools/live/screen/screens.h"
#include "tools/live/serve/meter_server.h"
#include "tools/live/sound/pulse_playback.h"
#include "tools/live/sound/sound_thread.h"
#include "tools/live/strip/info_show.h"
#include "tools/live/titles/now_playing.h"
#include "tools/live/titles/title_thread.h"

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
void ShowNote(const host::TSoundHandOver::TNote& note, TScreen& screen) {
    Say(note.Text);
    screen.SetTitle(std::string(kWindowTitle) + " - " + note.Subject);
}

// After a while of silence the screen idles as asked: the display switched
// off, or the time shown in place of the meter; the first sound brings the
// meter back at once. Silence is sound too quiet to light a segment, so
// that the hiss of a line input does not keep the meter showing.
class TIdling {
public:
    TIdling(TIdle idle, double after)
        : FIdle(idle), FAfter(std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(after))) {}

    void Frame(const host::TPeaks& peaks, TClock::time_point now, TScreen& screen) {
        if (FIdle == TIdle::Meter) return;
        if (QuantizeLevel(peaks.Left) > 0 || QuantizeLevel(peaks.Right) > 0) {
            FSilentSince = now;
            if (FIdling) Show(screen, false);
        } else if (!FIdling && now - FSilentSince >= FAfter) {
            Show(screen, true);
        }
    }

private:
    void Show(TScreen& screen, bool idling) {
        FIdling = idling;
        if (FIdle == TIdle::Blank)
            screen.Power(!idling);
        else
            screen.ShowClock(idling);
    }

    TIdle FIdle;
    TClock::duration FAfter;
    TClock::time_point FSilentSince = TClock::now();
    bool FIdling = false;
};

// The whole path of a file the program wrote, for the user to find it by:
// its folder with links and ".." resolved, its own name as given (the
// file took that name, replacing whatever had it).
std::string WholePath(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::canonical(path.has_parent_path() ? path.parent_path() : ".", error);
    if (!error) return (folder / path.filename()).string();
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path.string() : absolute.string();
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
    host::TMeterHost meter(PluginPath(options), kBackgroundWidth, kBackgroundHeight);
    std::unique_ptr<TSoundSource> source =
        file ? PulsePlayback(*file, std::filesystem::path(options.File).filename().string())
             : MakeSource(options.Source);
    // An address that cannot be served on is said at once too.
    std::optional<TMeterServer> server;
    if (options.Serve) {
        server.emplace(*options.Serve, options.ServeNames, DefaultPageFolder(), options.Fps, Say);
        std::string addresses;
        for (const std::string& address : server->Addresses()) addresses += (addresses.empty() ? "" : ", ") + address;
        Say("serving the meter to browsers at " + addresses);
    }

    const std::unique_ptr<TScreen> screen = MakeScreen(options.Display, options.Window, Say);
    if (const host::TSize area = screen->Image().Area(); area != host::TSize{kBackgroundWidth, kBackgroundHeight})
        meter.Resize(area.Width, area.Height);

    host::TSoundHandOver handOver(file ? file->Channels() : kSourceChannels, options.GainDb);
    handOver.SetDelay(options.Delay);
    handOver.SetWaker(screen->Waker());
    const TSoundThread sound(handOver, std::move(source));
    // What is playing, told by the players' thread, shown on the strip and served.
    TNowPlayingBoard playing;
    const TTitleThread titles(options.Titles, playing, Say);

    const TClock::time_point start = TClock::now();
    const TClock::time_point end =
        options.Duration
            ? start + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(*options.Duration))
            : TClock::time_point::max();
    host::TFrameSchedule schedule(options.Fps, start);
    TInfoShow info(Say);
    TRest rest;
    TIdling idling(options.Idle, options.IdleAfter);
    for (bool quit = false; !quit && stop.load() == 0;) {
        const TClock::time_point now = TClock::now();
        if (now >= schedule.Next()) {
            // A new size of the window, a display plugged in: at a scale of
            // 1 a new area for the plug-in, as in the player.
            if (screen->Prepare()) meter.Resize(screen->Image().Area().Width, screen->Image().Area().Height);
            const host::TPeaks peaks = handOver.Take(now);
            const bool silent = peaks.Left == 0 && peaks.Right == 0;
            idling.Frame(peaks, now, *screen);
            const TRect panelChanged = info.Frame(playing.Read(), screen->ClockShown(), now, screen->Panel());
            screen->PanelChanged(panelChanged);
            // The plug-in is spared its frames while the clock is shown.
            const bool draw = !screen->ClockShown() && (!silent || !rest.Resting() || screen->Whole());
            if (draw) {
                meter.Draw(screen->Canvas(), peaks.Left, peaks.Right);
                rest.Frame(silent, screen->Present());
            } else if (!panelChanged.IsEmpty()) {
                screen->Present();
            }
            if (server) {
                server->Feed().SetPlaying(playing.Read());
                server->Feed().Publish(schedule.Frame(), now, draw ? std::optional(peaks) : std::nullopt);
            }
            schedule.Advance(now);
            if (const auto note = handOver.TakeNote()) {
                ShowNote(*note, *screen);
                if (server) server->Feed().SetSubject(note->Subject);
            }
            if (handOver.Ended()) {
                if (const std::string failure = handOver.Failure(); !failure.empty()) throw std::runtime_error(failure);
                break;
            }
            if (now >= end) break;
        }
        // At rest in silence the frames wait for sound to wake them.
        // A title scrolling moves on every frame.
        const bool resting = (rest.Resting() || screen->ClockShown()) && !info.Moving();
        const TClock::time_point due = resting && !screen->Whole() && handOver.ArmWaker()
                                           ? std::min(TClock::now() + kRestWait, end)
                                           : schedule.Next();
        quit = screen->Wait(due) == TScreen::TEvent::Quit;
    }

    if (snapshot) {
        const host::TSize size = screen->Size();
        host::WritePng(*snapshot, screen->Picture().data(), size.Width, size.Height);
        snapshot->Commit();
        Say("wrote the last frame shown to " + WholePath(options.Snapshot));
    }
}

}  // namespace bvm::live
