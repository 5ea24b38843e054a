// The Debian package of this build as a board's user gets it: made for the
// build's architecture and depending on that architecture's libraries, its
// programs built for it; and its live meter, unpacked and run from where the
// package puts it (under the emulator for a build for another processor),
// finds the plug-in packed beside it and draws a tone from a pipe exactly as
// the plug-in draws those levels.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "tests/support/plugin_frame.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace bvm::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kPackingTimeout = 120s;
// Emulated, the meter starts and settles far slower than on the board.
constexpr auto kRunTimeout = 60s;
constexpr int32_t kMeterWidth = 638;
constexpr int32_t kMeterHeight = 470;

// What a program of the test writes, or the reason it failed.
std::string RunTool(const std::vector<std::string>& command, const std::filesystem::path& logs) {
    TProcess process(command, {}, logs);
    const std::optional<int> code = process.Wait(kPackingTimeout);
    if (code != 0) throw std::runtime_error(command[0] + " failed: " + process.Errors());
    return process.Output();
}

// A program of the package, run as a program of the build is.
std::vector<std::string> Packaged(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> command = BuiltProgram(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The machine an ELF file is for, from its header.
uint16_t ElfMachine(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    char header[20] = {};
    file.read(header, sizeof header);
    if (!file || std::string_view(header, 4) !=
                     "\x7f"
                     "ELF")
        return 0;
    return static_cast<uint16_t>(static_cast<uint8_t>(header[18]) | static_cast<uint8_t>(header[19]) << 8);
}

class DebianPackage : public ::testing::Test {
protected:
    // The package is made and unpacked once for every case.
    static void SetUpTestSuite() {
        FFolder = std::make_unique<TTempFolder>("bvm-package");
        const std::filesystem::path folder = FFolder->Path();
        RunTool({"cpack", "--config", std::string(BVM_BUILD_DIR) + "/CPackConfig.cmake", "-G", "DEB", "-B",
                 folder / "package"},
                folder);
        for (const auto& entry : std::filesystem::directory_iterator(folder / "package"))
            if (entry.path().extension() == ".deb") FPackage = entry.path();
        ASSERT_FALSE(FPackage.empty()) << "cpack made no package";
        RunTool({"dpkg-deb", "-x", FPackage, folder / "root"}, folder);
    }
    static void TearDownTestSuite() { FFolder.reset(); }

    static std::string Field(const std::string& name) {
        return Trimmed(RunTool({"dpkg-deb", "-f", FPackage, name}, FFolder->Path()));
    }
    static std::filesystem::path Installed(const std::string& path) { return FFolder->Path() / "root" / path; }

    static inline std::unique_ptr<TTempFolder> FFolder;
    static inline std::filesystem::path FPackage;
};

TEST_F(DebianPackage, IsForThisBuildsArchitectureWithItsLibraries) {
    EXPECT_EQ(Field("Architecture"), BVM_DEBIAN_ARCH);
    EXPECT_TRUE(FPackage.filename().string().ends_with(std::string("_") + BVM_DEBIAN_ARCH + ".deb")) << FPackage;
    // Found by dpkg-shlibdeps in the target's own libraries.
    const std::string depends = Field("Depends");
    for (const char* library : {"libc6", "libsdl2-2.0-0", "libpulse0", "libasound2", "libdrm2", "libudev1",
                                "libavformat59", "libmicrohttpd12"})
        EXPECT_NE(depends.find(library), std::string::npos) << library << " missing: " << depends;
    // Every program and the plug-ins built for the processor this test runs
    // on: the ALSA tap where that architecture's alsa-lib looks for it.
    const uint16_t machine = ElfMachine("/proc/self/exe");
    for (const std::string path :
         {"usr/bin/brisvaldomatics-live", "usr/bin/brisvaldomatics-preview",
          "usr/lib/" BVM_LIBRARY_ARCHITECTURE "/brisvaldomatics/libBrisvaldomatics.so",
          "usr/lib/" BVM_LIBRARY_ARCHITECTURE "/alsa-lib/libasound_module_pcm_brisvaldomatics.so"})
        EXPECT_EQ(ElfMachine(Installed(path)), machine) << path;
}

TEST_F(DebianPackage, LiveMeterRunsFromWhereThePackagePutsIt) {
    const std::filesystem::path folder = FFolder->Path();
    const std::filesystem::path live = Installed("usr/bin/brisvaldomatics-live");
    TProcess help(Packaged(live, {"--help"}), {}, folder);
    ASSERT_EQ(help.Wait(kRunTimeout), 0) << help.Errors();
    EXPECT_TRUE(help.Output().starts_with("Usage: brisvaldomatics-live ")) << help.Output();

    // A hi-fi box's source: a player's pipe, here carrying -6 and -12 dBFS.
    const std::string fifo = folder / "tone.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    TProcess tone(Packaged(BVM_TONE_WRITER, {fifo, std::to_string(kHalfDb), std::to_string(kQuarterDb)}), {}, folder);
    const std::string snapshot = folder / "live.png";
    TProcess meter(Packaged(live, {"--source", "fifo:" + fifo, "--fifo-format", "48000:f:2", "--gain", "0", "--display",
                                   "window", "--size", std::to_string(kMeterWidth) + "x" + std::to_string(kMeterHeight),
                                   "--duration", "6", "--snapshot", snapshot}),
                   {{"SDL_VIDEODRIVER", "offscreen"}}, folder);
    ASSERT_EQ(meter.Wait(kRunTimeout), 0) << meter.Errors();
    EXPECT_TRUE(SameColours(ReadSnapshot(snapshot), PluginFrame(kMeterWidth, kMeterHeight, kHalf, kQuarter)))
        << meter.Errors();
}

}  // namespace
}  // namespace bvm::test
