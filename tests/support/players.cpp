/*
 * Builds the fixtures for player tests: tone tracks written by ffmpeg, a private dbus-daemon
 * session bus, mpv on that bus with its MPRIS script, and items in shairport-sync's metadata
 * format. Each external tool runs as a TProcess in the test's folder. MakeTrack waits until ffmpeg
 * finishes and TSessionBus waits until its socket file appears, while Mpv returns its process
 * still running. ShairportItem relies on the local Hex and Base64 encoders.
 */
#include "tests/support/players.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

namespace bvm::test {

namespace {

// Long enough for anything on a machine however busy; only a guard against hanging.
constexpr auto kPatience = std::chrono::seconds(30);

// Standard base64 with '=' padding. For example, "Ma" gives n 2 and block 0x4D6100, whose 6-bit
// groups 19, 22 and 4 are "TWE", followed by "=".
std::string Base64(const std::string& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t block = 0;
        // Missing bytes of the last group count as zero.
        for (size_t k = 0; k < 3; ++k) block = block << 8 | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0u);
        // n bytes yield n + 1 digits, and '=' fills the group out to four characters.
        for (size_t k = 0; k < 4; ++k) text += k <= n ? kDigits[block >> (18 - 6 * k) & 63] : '=';
    }
    return text;
}

// Turns exactly four bytes into eight lowercase hex digits, so "core" gives 636f7265. Fewer than
// four characters would be read past the end.
std::string Hex(const std::string& four) {
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", static_cast<uint8_t>(four[0]), static_cast<uint8_t>(four[1]),
                  static_cast<uint8_t>(four[2]), static_cast<uint8_t>(four[3]));
    return text;
}

}  // namespace

std::string ShairportItem(const std::string& type, const std::string& code, const std::string& data) {
    std::string item = "<item><type>" + Hex(type) + "</type><code>" + Hex(code) + "</code><length>" +
                       std::to_string(data.size()) + "</length>";
    // With no data, the item carries only a length of 0 and no data element.
    if (!data.empty()) item += "\n<data encoding=\"base64\">\n" + Base64(data) + "</data>";
    return item + "</item>\n";
}

void MakeTrack(const TTempFolder& folder, const std::string& file, const std::optional<std::string>& artist,
               const std::optional<std::string>& title) {
    std::vector<std::string> command{
        "ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=60", "-ac", "2"};
    if (artist) command.insert(command.end(), {"-metadata", "artist=" + *artist});
    if (title) command.insert(command.end(), {"-metadata", "title=" + *title});
    // ID3 2.3 as many players write it, text that is not ASCII in UTF-16.
    if (file.ends_with(".mp3")) command.insert(command.end(), {"-id3v2_version", "3"});
    // The output file goes last, after all the options that apply to it.
    command.push_back(folder / file);
    TProcess ffmpeg(command, {}, folder.Path());
    // A timeout gives no value, which also differs from 0, so a hung ffmpeg raises here as well.
    // The destructor then kills it.
    if (ffmpeg.Wait(kPatience) != 0)
        throw std::runtime_error("ffmpeg could not write " + file + ": " + ffmpeg.Errors());
}

// FAddress is declared before FDaemon, so it is already set when the daemon's command uses it.
TSessionBus::TSessionBus(const TTempFolder& folder)
    : FAddress("unix:path=" + folder / "bus"),
      FDaemon({"dbus-daemon", "--session", "--nofork", "--address=" + FAddress}, {}, folder.Path()) {
    // Only the socket file is checked, not whether the daemon still runs, so a daemon that dies
    // early costs the whole kPatience before this throws.
    for (const auto end = std::chrono::steady_clock::now() + kPatience; !std::filesystem::exists(folder / "bus");) {
        if (std::chrono::steady_clock::now() > end)
            throw std::runtime_error("dbus-daemon did not start: " + FDaemon.Errors());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TProcess Mpv(const TSessionBus& bus, const TTempFolder& folder, const std::string& file, bool paused) {
    std::vector<std::string> command{"mpv",        "--no-config", "--script=/usr/lib/mpv-mpris/mpris.so",
                                     "--ao=null",  "--vo=null",   "--no-terminal",
                                     folder / file};
    // --pause goes right after "mpv", ahead of the file name.
    if (paused) command.insert(command.begin() + 1, "--pause");
    return TProcess(command, {{"DBUS_SESSION_BUS_ADDRESS", bus.Address()}}, folder.Path());
}

}  // namespace bvm::test
