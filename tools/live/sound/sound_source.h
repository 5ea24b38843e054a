#pragma once
// What the live meter hears from: a sound system (PulseAudio or PipeWire's
// PulseAudio service, JACK, ALSA, a named pipe) or a file it plays itself.
// Each is one class behind this interface; the sound thread runs it and
// starts it again after trouble, and what it meters or why it hears nothing
// reaches the user in the same words and the same title whichever it is.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "tools/host/descriptor.h"
#include "tools/host/sound_hand_over.h"

namespace bvm::live {

// Sound is asked for in fragments of this length: shorter ones cost the
// server and this program more wake-ups, longer ones come in bursts that
// leave frames without sound.
inline constexpr std::chrono::milliseconds kFragment{20};
// Every sound system's samples are handed over in two channels, left and
// right: a mono source on both, one of more channels its first two or mixed
// down by its server.
inline constexpr int32_t kSourceChannels = 2;

// Trying again may help: no server, a server gone, a device busy, a pipe missing.
class TSoundTrouble : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Trying again cannot help: a request that no server can grant.
class TSoundFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The program asked the sound thread to stop.
class TSoundStopped : public std::exception {};

// How the sound thread is told to stop: a flag, and a descriptor that turns
// readable once it is set, so that every system can wait on it beside its own.
class TSoundStop {
public:
    TSoundStop();
    TSoundStop(const TSoundStop&) = delete;
    TSoundStop& operator=(const TSoundStop&) = delete;

    void Request();
    bool Requested() const { return FRequested.load(); }
    // Raises TSoundStopped once a stop is requested.
    void Check() const {
        if (Requested()) throw TSoundStopped();
    }
    int Descriptor() const { return FEvent.Get(); }
    // Waits for `timeout` or a stop, whichever comes first; false on a stop.
    bool Sleep(std::chrono::milliseconds timeout) const;
    // Waits until `descriptor` has input or hangs up, or `timeout` passes;
    // raises TSoundStopped on a stop. True when the descriptor is ready.
    bool WaitFor(int descriptor, std::chrono::milliseconds timeout) const;

private:
    std::atomic<bool> FRequested{false};
    host::TDescriptor FEvent;
};

// What a sound system tells the program besides its samples, which go
// straight to the hand-over. Saying the same again says nothing new.
class TSoundReport {
public:
    explicit TSoundReport(host::TSoundHandOver& handOver) : FHandOver(handOver) {}

    host::TSoundHandOver& HandOver() { return FHandOver; }
    // Now metering the device with this description (what the user knows it
    // by) and this name (what the system calls it).
    void Metering(const std::string& description, const std::string& name);
    // Playing this file.
    void Playing(const std::string& name);
    // Silence, because of `trouble`; `next` says what the program does about it.
    void Trouble(const std::string& trouble, const std::string& next);

private:
    host::TSoundHandOver& FHandOver;
};

// A source a sound system offers, as --list-sources shows it: its name in
// that system, what the user knows it by, and marks such as which is the
// default.
struct TListedSource {
    std::string Name;
    std::string Description;
    std::string Marks;
};

class TSoundSource {
public:
    virtual ~TSoundSource() = default;
    // Hears the sound, handing it over, until it has ended (a file played
    // to its end). Raises TSoundTrouble or TSoundFailure, and TSoundStopped
    // soon after `stop` is requested.
    virtual void Run(TSoundReport& report, const TSoundStop& stop) = 0;
};

}  // namespace bvm::live
