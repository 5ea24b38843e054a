#include "tools/live/sound/tap_capture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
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

class TTapCapture final : public TSoundSource {
public:
    void Run(TSoundReport& report, const TSoundStop& stop) override {
        const char* folder = std::getenv(tap::kFolderVariable);
        FFolder = folder && *folder ? folder : tap::kRingFolder;
        if (!std::filesystem::is_directory(FFolder)) throw TSoundTrouble("no folder " + FFolder.string());
        report.Metering(kDescription, kName);
        auto scanned = host::TSoundHandOver::TClock::time_point{};
        for (;;) {
            const auto now = host::TSoundHandOver::TClock::now();
            if (now - scanned >= kScanEvery) {
                Scan(report);
                scanned = now;
            }
            Hand(report, now);
            if (!stop.Sleep(kFragment)) throw TSoundStopped();
        }
    }

private:
    // Opens the rings come since the last look; forgets those gone, which
    // their taps removed as they closed, and those that players killed left
    // (removed as well where the meter may). A ring the meter may not read
    // is told of once: it is for the group audio alone.
    void Scan(TSoundReport& report) {
        std::map<std::string, TRing> found;
        const host::TDescriptor folder(open(FFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(FFolder, error)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(tap::kRingPrefix) || found.size() == kMostRings) continue;
            if (const auto known = FRings.find(name); known != FRings.end()) {
                if (!tap::Abandoned(folder.Get(), name.c_str(), known->second.File.Descriptor()))
                    found.emplace(name, std::move(known->second));
                continue;
            }
            host::TDescriptor file(open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
            if (!file && errno == EACCES && !FToldDenied) {
                FToldDenied = true;
                report.Trouble("cannot read " + entry.path().string() + ", what a player plays through the tap (" +
                                   std::strerror(EACCES) + ")",
                               "the meter's user must be in the group audio (adduser USER audio), and start again");
            }
            struct stat status {};
            if (!file || fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
                tap::Abandoned(folder.Get(), name.c_str(), file.Get()))
                continue;
            found.emplace(name, TRing(std::move(file)));
        }
        FRings = std::move(found);
    }

    // What the rings of the first stream's rate hold, summed, heard when the
    // first ring that says so says; else as it is read.
    void Hand(TSoundReport& report, host::TSoundHandOver::TClock::time_point now) {
        uint32_t rate = 0;
        size_t frames = 0;
        for (auto& [name, ring] : FRings) {
            ring.Samples.clear();
            ring.Last = ring.Reader.Read(ring.File, ring.Samples);
            if (rate == 0) rate = ring.Last.Rate;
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
        for (const auto& [name, ring] : FRings)
            if (ring.Last.Rate == rate) {
                for (size_t i = 0; i < ring.Samples.size(); ++i) FMix[i] += ring.Samples[i];
                if (!timed && ring.Last.Timed) timed = &ring.Last;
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

    std::filesystem::path FFolder;
    bool FToldDenied = false;
    std::map<std::string, TRing> FRings;
    uint32_t FRate = 0;
    int64_t FHanded = 0;  // frames handed over since the stream's rate was set
    std::vector<float> FMix;
};

}  // namespace

std::unique_ptr<TSoundSource> TapCapture() { return std::make_unique<TTapCapture>(); }

}  // namespace bvm::live
