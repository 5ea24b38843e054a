#pragma once
// The Music Player Daemon of the test's own, playing into a named pipe (its
// fifo output, which makes the pipe when it starts and removes it when it
// ends) or to an output of the test's choice, controlled through mpc on a
// socket of its own.

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace bvm::test {

class TMpdServer {
public:
    struct TOutput {
        std::string Block;
        TEnvironment Environment;
    };

    // Plays the files of `music` into its pipe, in MPD's notation of
    // `format` (RATE:BITS:CHANNELS). Starts it; raises std::runtime_error if
    // it does not come up.
    TMpdServer(const std::filesystem::path& music, const std::string& format);
    // Plays them to this audio_output block of mpd.conf, as a user writes
    // it, with these changes to its environment.
    TMpdServer(const std::filesystem::path& music, const TOutput& output);

    void Start();
    // Ends it as a user's `systemctl stop` does.
    void Stop();
    // Plays one file of the music folder, by its name.
    void Play(const std::string& name) const;
    std::string Pipe() const { return FFolder / "mpd.fifo"; }
    // Where clients reach it, as MPD_HOST or --mpd names it.
    std::string Socket() const { return FFolder / "socket"; }
    // What mpc answers to `arguments`; raises std::runtime_error if it fails.
    std::string Control(const std::vector<std::string>& arguments) const;

private:
    void Configure(const std::filesystem::path& music, const std::string& output) const;

    TTempFolder FFolder{"mpd"};
    TEnvironment FEnvironment;
    std::optional<TProcess> FServer;
};

}  // namespace bvm::test
