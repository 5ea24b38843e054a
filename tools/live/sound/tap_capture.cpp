#include "tools/live/sound/tap_capture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "tools/live/sound/tap_reader.h"
#include "tools/tap/tap_ring.h"

namespace bvm::live {
namespace {

// How often the folder is looked through for rings new and gone.
constexpr auto kScanEvery = std::chrono::milliseconds(500);
// Far more than a box plays at once; a writer that makes rings without end
// costs the meter no more descriptors or reads than this.
constexpr size_t kMostRings = 64;
constexpr char kDescription[] = "ALSA tap";
constexpr char kName[] = "brisvaldomatics";

struct TRing {
    explicit TRing(host::TDescriptor file) : File(std::move(file)) {}
    TRingFile File;
    TTapReader Reader;
    std::vector<float> Samples;
    TTapReader::TRead Last;
};

// The rings in the tap's folder, each read on from where it was last read.
class TRingSet {
public:
    TRingSet() {
        const char* folder = std::getenv(tap::kFolderVariable);
        FFolder = folder && *folder ? folder : tap::kRingFolder;
    }

    // Opens the rings come since the last look; forgets those gone, which
    // their taps removed as they closed, and those that players killed left,
    // which no process holds (removed as well where the meter may, and
    // passed over where it may not). Of those held, the newest are taken,
    // among which is any that a player opened since. A
    // ring the meter may not read (it is for the group audio alone) is kept
    // to be told of once.
    void Scan() {
        if (!std::filesystem::is_directory(FFolder)) throw TSoundTrouble("no folder " + FFolder.string());
        const host::TDescriptor folder(open(FFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::vector<std::pair<timespec, std::filesystem::path>> named;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(FFolder, error)) {
            struct stat status {};
            if (entry.path().filename().string().starts_with(tap::kRingPrefix) &&
                lstat(entry.path().c_str(), &status) == 0)
                named.emplace_back(status.st_mtim, entry.path());
        }
        // Newest first; those that no process holds are passed over, so
        // that they take none of the places however many there are.
        std::ranges::sort(named, [](const auto& a, const auto& b) {
            return std::tie(a.first.tv_sec, a.first.tv_nsec) > std::tie(b.first.tv_sec, b.first.tv_nsec);
        });
        std::map<std::string, TRing> found;
        for (size_t i = 0; i < named.size() && found.size() < kMostRings; ++i) {
            const std::string name = named[i].second.filename().string();
            if (const auto known = FRings.find(name); known != FRings.end()) {
                if (!tap::Abandoned(folder.Get(), name.c_str(), known->second.File.Descriptor()))
                    found.emplace(name, std::move(known->second));
                continue;
            }
            host::TDescriptor file(open(named[i].second.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
            if (!file && errno == EACCES && !FDeniedSeen) {
                FDeniedSeen = true;
                FDenied = named[i].second.string();
            }
            struct stat status {};
            if (!file || fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
                tap::Abandoned(folder.Get(), name.c_str(), file.Get()))
                continue;
            found.emplace(name, TRing(std::move(file)));
        }
        FRings = std::move(found);
    }

    // Each ring's frames written since its last read, into its Samples.
    void Read() {
        for (auto& [name, ring] : FRings) {
            ring.Samples.clear();
            ring.Last = ring.Reader.Read(ring.File, ring.Samples);
        }
    }

    const std::map<std::string, TRing>& Rings() const { return FRings; }
    // The first ring the meter was not let read, once; empty after.
    std::string TakeDenied() { return std::exchange(FDenied, {}); }

private:
    std::filesystem::path FFolder;
    std::map<std::string, TRing> FRings;
    bool FDeniedSeen = false;
    std::string FDenied;
};

// Says once that the meter may not read a player's ring, and what helps.
void TellDenied(TRingSet& rings, TSoundReport& report) {
    if (const std::string denied = rings.TakeDenied(); !denied.empty())
        report.Trouble(
            "cannot read " + denied + ", what a player plays through the tap (" + std::strerror(EACCES) + ")",
            "the meter's user must be in the group audio (adduser USER audio), and start again");
}

class TTapCapture final : public TSoundSource {
public:
    void Run(TSoundReport& report, const TSoundStop& stop) override {
        FRings.Scan();
        report.Metering(kDescription, kName);
        TellDenied(FRings, report);
        auto scanned = host::TSoundHandOver::TClock::now();
        for (;;) {
            const auto now = host::TSoundHandOver::TClock::now();
            if (now - scanned >= kScanEvery) {
                FRings.Scan();
                TellDenied(FRings, report);
                scanned = now;
            }
            FRings.Read();
            Hand(report, now);
            if (!stop.Sleep(kFragment)) throw TSoundStopped();
        }
    }

private:
    // What the rings of the first playing stream's rate hold, summed, heard
    // when the first ring that says so says; else as it is read.
    void Hand(TSoundReport& report, host::TSoundHandOver::TClock::time_point now) {
        uint32_t rate = 0;
        size_t frames = 0;
        // The first rate of a ring with frames: one that stands still, as a
        // killed player leaves it, may tell a rate that no longer plays.
        for (const auto& [name, ring] : FRings.Rings()) {
            if (rate == 0 && ring.Last.Frames > 0) rate = ring.Last.Rate;
            if (ring.Last.Rate == rate) frames = std::max(frames, ring.Last.Frames);
        }
        if (rate == 0) return;
        if (rate != FRate) {
            report.HandOver().Restart(static_cast<int32_t>(rate));
            FRate = rate;
            FHanded = 0;
        }
        if (frames == 0) return;
        FMix.assign(frames * kSourceChannels, 0);
        const TTapReader::TRead* timed = nullptr;
        for (const auto& [name, ring] : FRings.Rings())
            if (ring.Last.Rate == rate) {
                for (size_t i = 0; i < ring.Samples.size(); ++i) FMix[i] += ring.Samples[i];
                // A ring that stands still, as a killed player leaves it, tells
                // only when its last frames were heard, long ago.
                if (!timed && ring.Last.Timed && ring.Last.Frames > 0) timed = &ring.Last;
            }
        FHanded += static_cast<int64_t>(frames);
        if (!timed) {
            report.HandOver().Arrived(now, FMix.data(), frames);
            return;
        }
        // steady_clock is CLOCK_MONOTONIC, the tap's clock.
        report.HandOver().Push(FMix.data(), frames);
        report.HandOver().Heard(host::TSoundHandOver::TClock::time_point(std::chrono::nanoseconds(timed->HeardAt)),
                                FHanded - timed->Behind, true);
    }

    TRingSet FRings;
    uint32_t FRate = 0;
    int64_t FHanded = 0;  // frames handed over since the stream's rate was set
    std::vector<float> FMix;
};

}  // namespace

std::unique_ptr<TSoundSource> TapCapture() { return std::make_unique<TTapCapture>(); }

struct TTapPlayers::TRings : TRingSet {};

TTapPlayers::TTapPlayers() : FRings(std::make_unique<TRings>()) {}

TTapPlayers::~TTapPlayers() = default;

TTapPlayers::TLook TTapPlayers::Look() {
    FRings->Scan();
    FRings->Read();
    TLook look{FRings->Rings().size(), 0};
    for (const auto& [name, ring] : FRings->Rings()) look.Playing += ring.Last.Frames > 0;
    return look;
}

}  // namespace bvm::live
