// What the ALSA tap costs a player: aplay playing the same sound to a slave
// that plays at the pace of real time (a sound server of its own, through
// ALSA's pulse plug-in), once straight to it and once through the tap, its
// processor time (user and system, as the kernel counts it for the child)
// compared, in rounds that take turns so that the machine's other work
// falls on all alike; beside them, the tap with no ring to write (ALSA's
// filter layer alone) and ALSA's own file plug-in writing to /dev/null
// (another filter of alsa-lib's on the same slave); and aplay straight to
// the slave mapped (-M), as an external filter of alsa-lib's has its slave:
// the server's PCM cannot be mapped, so that alsa-lib's plug layer copies
// for it, which a sound card's PCM needs not. Each format: 44.1 kHz 16-bit and 384 kHz 32-bit
// stereo. The goal: through the tap at most 1.05 times the time straight.
//
//   build/linux/bench/tap_benchmark [--seconds N] [--rounds N]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/sound_server.h"
#include "tests/support/temp_folder.h"
#include "tools/tap/tap_ring.h"

extern char** environ;

namespace bvm {
namespace {

struct TFormat {
    const char* Name;
    const char* Alsa;
    int SampleBytes;
    int Rate;
};
constexpr TFormat kFormats[] = {{"44.1 kHz 16-bit stereo", "S16_LE", 2, 44100},
                                {"384 kHz 32-bit stereo", "S32_LE", 4, 384000}};
constexpr int kChannels = 2;
constexpr double kGoal = 1.05;
// The slave: the server's PCM behind the plug layer, as the tap's tests play to it.
constexpr char kSlave[] = "plug:pulse";

// The environment with `changes` made: a value, or none to remove it.
std::vector<std::string> Environment(const test::TEnvironment& changes) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes)
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    return entries;
}

// Runs the command to its end; the processor time it used, in seconds.
double ProcessorSeconds(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
    std::vector<char*> arguments, variables;
    for (const std::string& argument : command) arguments.push_back(const_cast<char*>(argument.c_str()));
    for (const std::string& variable : environment) variables.push_back(const_cast<char*>(variable.c_str()));
    arguments.push_back(nullptr);
    variables.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, arguments[0], nullptr, nullptr, arguments.data(), variables.data()) != 0)
        throw std::runtime_error("cannot start " + command[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(command[0] + " failed");
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> values) {
    std::ranges::sort(values);
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int Run(double seconds, int rounds) {
    test::TTempFolder folder("tap-benchmark");
    const std::filesystem::path rings = folder.Path() / "rings";
    std::filesystem::create_directory(rings);
    std::ofstream(folder / "asoundrc") << "pcm_type.brisvaldomatics { lib \"" << BVM_TAP_PLUGIN << "\" }\n"
                                       << "</" << BVM_TAP_CONFIG << ">\n"
                                       << "pcm.tofile { type file slave.pcm \"" << kSlave
                                       << "\" file \"/dev/null\" format raw }\n";
    test::TSoundServer server;
    test::TEnvironment changes = server.Environment();
    changes["ALSA_CONFIG_PATH"] = "/usr/share/alsa/alsa.conf:" + folder / "asoundrc";
    changes[tap::kFolderVariable] = rings.string();
    const std::vector<std::string> environment = Environment(changes);
    // The tap with no folder for its ring: what ALSA's filter layer costs alone.
    changes[tap::kFolderVariable] = (folder.Path() / "none").string();
    const std::vector<std::string> noRing = Environment(changes);

    bool met = true;
    for (const TFormat& format : kFormats) {
        // Noise, so that the tap's conversion of each sample has work to do.
        const std::string file = folder / (std::string(format.Alsa) + ".raw");
        std::vector<char> bytes(static_cast<size_t>(seconds * format.Rate) * kChannels * format.SampleBytes);
        std::mt19937 random(1);
        for (char& byte : bytes) byte = static_cast<char>(random());
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

        const auto play = [&](const std::string& device, const std::vector<std::string>& with, bool mapped = false) {
            std::vector<std::string> command = {"aplay", "-q",
                                                "-D",    device,
                                                "-t",    "raw",
                                                "-f",    format.Alsa,
                                                "-r",    std::to_string(format.Rate),
                                                "-c",    std::to_string(kChannels),
                                                file};
            if (mapped) command.insert(command.begin() + 1, "-M");
            return ProcessorSeconds(command, with);
        };
        const std::string tap = std::string("brisvaldomatics:SLAVE=\"") + kSlave + "\"";
        std::vector<double> straight, mapped, tapped, unringed, filed;
        for (int round = 0; round < rounds; ++round) {
            straight.push_back(play(kSlave, environment));
            mapped.push_back(play(kSlave, environment, true));
            tapped.push_back(play(tap, environment));
            unringed.push_back(play(tap, noRing));
            filed.push_back(play("tofile", environment));
        }
        const double ratio = Median(tapped) / Median(straight), mappedRatio = Median(tapped) / Median(mapped);
        met = met && ratio <= kGoal;
        std::printf(
            "%s, %.1f s played, %d rounds, medians of aplay's processor time:\n"
            "  straight                                  %.3f s\n"
            "  straight, mapped (-M, as the tap's slave) %.3f s\n"
            "  through the tap                           %.3f s  %.3fx straight%s, %.3fx mapped\n"
            "  through the tap without its ring          %.3f s\n"
            "  through ALSA's file plug-in to /dev/null  %.3f s\n",
            format.Name, seconds, rounds, Median(straight), Median(mapped), Median(tapped), ratio,
            ratio <= kGoal ? "" : " (over the goal)", mappedRatio, Median(unringed), Median(filed));
        std::fflush(stdout);
    }
    return met ? 0 : 1;
}

}  // namespace
}  // namespace bvm

int main(int argc, char** argv) {
    double seconds = 4;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::stod(argv[i + 1]);
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::stoi(argv[i + 1]);
    }
    try {
        return bvm::Run(seconds, rounds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tap_benchmark: %s\n", error.what());
        return 2;
    }
}
