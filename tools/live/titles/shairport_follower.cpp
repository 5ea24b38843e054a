/*
 * Follows what an AirPlay sender plays by reading shairport-sync's metadata pipe without blocking
 * and handing its bytes to TShairportItems, whose callback, Take, turns each whole item into
 * state. Tags of type "core" gather in FBundle and move to FTrack when a bundle ends, or at once
 * outside a bundle. The player's own items ("ssnc") say whether a session plays, is paused or has
 * ended, and where the track stands. While no pipe is open, Due gives the retry time and Step
 * tries to open it; once it is open, only the pipe wakes Step, which reads until the pipe would
 * block or closes.
 */
#include "tools/live/titles/shairport_follower.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "tools/host/descriptor.h"
#include "tools/live/titles/shairport_items.h"

namespace bvm::live {
namespace {

constexpr char kPlayer[] = "AirPlay";
constexpr uint32_t kCore = FourCharacters("core");
constexpr uint32_t kOwn = FourCharacters("ssnc");
constexpr uint32_t kTitle = FourCharacters("minm");
constexpr uint32_t kArtist = FourCharacters("asar");
constexpr uint32_t kBundleStart = FourCharacters("mdst");
constexpr uint32_t kBundleEnd = FourCharacters("mden");
constexpr uint32_t kBegin = FourCharacters("pbeg");
constexpr uint32_t kEnd = FourCharacters("pend");
constexpr uint32_t kPause = FourCharacters("pfls");
constexpr uint32_t kResume = FourCharacters("prsm");
constexpr uint32_t kProgress = FourCharacters("prgr");
// AirPlay's frames, in which "prgr" counts (start/now/end).
constexpr double kAirPlayRate = 44100;
constexpr size_t kReadBlock = 4096;

// What a sender named, made safe to show: what is not UTF-8 becomes U+FFFD,
// a control character (a line break) a blank, as MPD does with tags.
std::string Shown(const std::string& bytes) {
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};  // below which a length is overlong
    std::string text;
    for (size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The sequence length comes from the lead byte's high bits: 0xxxxxxx gives 1, 110xxxxx
        // gives 2, 1110xxxx gives 3 and 11110xxx gives 4. A continuation byte, or 0xF8 and above,
        // gives 0, which is invalid; for example 0xC3 >> 5 == 6 gives 2.
        const size_t length = c < 0x80 ? 1 : c >> 5 == 6 ? 2 : c >> 4 == 14 ? 3 : c >> 3 == 30 ? 4 : 0;
        bool valid = length > 0 && i + length <= bytes.size();
        // The lead byte keeps its low (7 - length) bits; for length 2 the mask is 0x7f >> 2 ==
        // 0x1f, five bits.
        uint32_t code = length == 1 ? c : c & (0x7f >> length);
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            valid = next >> 6 == 2;
            code = code << 6 | (next & 0x3f);
        }
        // Overlong forms, surrogates and anything above U+10FFFF are refused; for example C0 80
        // decodes to 0, which is below kLeast[2] == 0x80.
        if (valid && (code < kLeast[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)) valid = false;
        if (!valid) {
            text += "\xEF\xBF\xBD";
            // Only the one bad byte is replaced and the scan goes on at the next byte, so each
            // stray continuation byte gets its own U+FFFD.
            ++i;
            continue;
        }
        // Only C0 controls and DEL are blanked; a valid sequence is copied as its own bytes,
        // unchanged.
        if (code < 0x20 || code == 0x7f) {
            text += ' ';
        } else {
            text.append(bytes, i, length);
        }
        i += length;
    }
    return text;
}

// Why what was opened cannot be read as the pipe; empty if it can.
std::string Refusal(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) return std::strerror(errno);
    // A plain file would read to its end again and again.
    return S_ISFIFO(status.st_mode) ? "" : "not a named pipe";
}

class TShairportFollower final : public TTitleFollower {
public:
    // FItems calls Take on this object, so every item that Feed finds has updated this follower's
    // state before Feed returns.
    TShairportFollower(std::string path, bool named, TTitleSay say)
        : FPath(std::move(path)),
          FNamed(named),
          FSay(std::move(say)),
          FItems([this](const TShairportItem& item) { Take(item); }) {}

    pollfd Wait() const override { return {FPipe.Get(), POLLIN, 0}; }
    // While the pipe is open, only the pipe wakes it; while it is closed, FRetry does.
    TTitleClock::time_point Due() const override { return FPipe ? TTitleClock::time_point::max() : FRetry; }
    void Step(TTitleClock::time_point now) override {
        if (!FPipe) {
            Open(now);
            return;
        }
        char block[kReadBlock];
        // Reads 4096-byte blocks until the non-blocking pipe reports EAGAIN, so one wake takes in
        // everything waiting.
        for (;;) {
            const ssize_t got = read(FPipe.Get(), block, sizeof block);
            if (got > 0) {
                FItems.Feed({block, static_cast<size_t>(got)});
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno == EAGAIN) return;
            // Closed by shairport-sync: opened again at once, it waits for
            // the next writer without waking the thread until then.
            Forget();
            Open(now);
            return;
        }
    }
    std::optional<TNowPlaying> Playing() const override {
        if (!FPlaying || (FTrack.Title.empty() && FTrack.Artist.empty())) return std::nullopt;
        TNowPlaying playing = FTrack;
        // FTrack.Playing can lag FPlaying, because Commit restarts the clock before it sets
        // FPlaying, so the copy takes FPlaying.
        playing.Playing = *FPlaying;
        playing.Player = kPlayer;
        return playing;
    }

private:
    void Open(TTitleClock::time_point now) {
        FPipe.Reset(open(FPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        // The refusal is why the descriptor is not a FIFO or cannot be examined, or, if open
        // failed, open's errno.
        const std::string refusal = FPipe ? Refusal(FPipe.Get()) : std::strerror(errno);
        if (refusal.empty()) {
            // Once the pipe is open, a later trouble is said again even if it is the same line as
            // before.
            FSay.Clear();
            return;
        }
        FPipe.Reset();
        // Said only when the user named the pipe; a missing default pipe stays quiet, and TSayOnce
        // says a repeated reason once.
        if (FNamed) FSay.Say("titles: shairport-sync's pipe " + FPath + ": " + refusal + "; " + kTitleRetrying);
        FRetry = now + kTitleRetry;
    }

    // Drops the half-read item, the descriptor, the session and the tags, so that Playing returns
    // nothing until the pipe brings news again.
    void Forget() {
        FItems.Reset();
        FPipe.Reset();
        FPlaying.reset();
        FTrack = {};
        FBundle = {};
    }

    void Take(const TShairportItem& item) {
        if (item.Type == kCore) {
            if (item.Code == kTitle) FBundle.Title = Shown(item.Data);
            if (item.Code == kArtist) FBundle.Artist = Shown(item.Data);
            // Outside a bundle, a tag stands on its own.
            if (!FInBundle && (item.Code == kTitle || item.Code == kArtist)) Commit();
            return;
        }
        if (item.Type != kOwn) return;
        switch (item.Code) {
            case kBundleStart:
                FInBundle = true;
                // Cleared at the start, so a tag that a bundle leaves out becomes empty at commit
                // instead of carrying over.
                FBundle = {};
                break;
            case kBundleEnd:
                FInBundle = false;
                Commit();
                break;
            case kBegin:
            case kResume:
                FPlaying = true;
                // Elapsed is kept and only Since moves, so the clock runs on from where the track
                // stood.
                Restart(TTitleClock::now());
                break;
            case kPause:
                // This tests whether a session exists, not whether it plays; a second pause is
                // harmless because ElapsedAt of a track that is not playing is its stored Elapsed.
                // Example: Elapsed 10 s with Since 3 s ago freezes at 13 s.
                if (FPlaying) {
                    FTrack.Elapsed = FTrack.ElapsedAt(TTitleClock::now());
                    FTrack.Since = TTitleClock::now();
                    FTrack.Playing = false;
                    FPlaying = false;
                }
                break;
            case kEnd:
                FPlaying.reset();
                // With no session and no tags left, Playing returns nothing.
                FTrack = {};
                break;
            case kProgress:
                Progress(item.Data);
                break;
            default:
                break;
        }
    }

    void Commit() {
        // Repeating the same tags keeps the position; new tags start the track at 0.
        const bool newTrack = FBundle.Title != FTrack.Title || FBundle.Artist != FTrack.Artist;
        FTrack.Title = FBundle.Title;
        FTrack.Artist = FBundle.Artist;
        if (newTrack) {
            FTrack.Elapsed = {};
            Restart(TTitleClock::now());
        }
        // Tags with no known session are taken to mean it plays; a paused session stays paused.
        if (!FPlaying) FPlaying = true;
    }

    void Restart(TTitleClock::time_point now) {
        FTrack.Since = now;
        FTrack.Playing = FPlaying.value_or(false);
    }

    // "start/now/end" in AirPlay's frames, which wrap at 2^32.
    void Progress(const std::string& text) {
        uint32_t values[3] = {};
        const char* at = text.data();
        const char* end = text.data() + text.size();
        for (int i = 0; i < 3; ++i) {
            const auto [next, error] = std::from_chars(at, end, values[i]);
            // The first two numbers must each be followed by '/'. Text that does not parse leaves
            // the track where it stood.
            if (error != std::errc() || (i < 2 && (next == end || *next != '/'))) return;
            at = next + 1;
        }
        // Unsigned subtraction wraps, so after a wrap the distance is still right: a start of
        // 4294967000 and a now of 1000 give 1296 frames, about 0.029 s; 441000 frames give 10 s.
        FTrack.Elapsed = std::chrono::duration<double>((values[1] - values[0]) / kAirPlayRate);
        Restart(TTitleClock::now());
    }

    std::string FPath;
    bool FNamed;
    TSayOnce FSay;
    TShairportItems FItems;
    host::TDescriptor FPipe;
    // Zero, which is before any now, so the first Due makes the thread step this follower at once
    // and open the pipe.
    TTitleClock::time_point FRetry{};
    // Whether a session plays (false: paused); nothing: none.
    std::optional<bool> FPlaying;
    TNowPlaying FTrack;   // the tags shown, and where the track stands
    TNowPlaying FBundle;  // the tags of a bundle being read
    bool FInBundle = false;
};

}  // namespace

std::unique_ptr<TTitleFollower> FollowShairport(const std::string& path, bool named, TTitleSay say) {
    return std::make_unique<TShairportFollower>(path, named, std::move(say));
}

std::string DescribeShairport(const std::string& path) {
    // Checked with stat alone, without opening the pipe as Step does.
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return "shairport-sync's metadata pipe " + path + ": not there: " + std::strerror(errno);
    if (!S_ISFIFO(status.st_mode)) return "shairport-sync's metadata pipe " + path + ": not there: not a named pipe";
    return "shairport-sync's metadata pipe " + path + ": there";
}

}  // namespace bvm::live
