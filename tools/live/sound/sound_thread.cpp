/*
 * The constructor starts a thread running Run and the destructor requests the stop and joins it.
 * Run calls the source again after each TSoundTrouble until it returns, is stopped, or fails in
 * another way.
 */
#include "tools/live/sound/sound_thread.h"

namespace bvm::live {
namespace {

constexpr auto kRetryInterval = std::chrono::seconds(1);
constexpr char kRetrying[] = "trying again every second";

}  // namespace

TSoundThread::TSoundThread(host::TSoundHandOver& handOver, std::unique_ptr<TSoundSource> source)
    : FHandOver(handOver), FSource(std::move(source)) {
    FThread = std::thread([this] { Run(); });
}

TSoundThread::~TSoundThread() {
    FStop.Request();
    FThread.join();
}

void TSoundThread::Run() {
    TSoundReport report(FHandOver);
    do {
        try {
            FSource->Run(report, FStop);
            return;
        } catch (const TSoundStopped&) {
            return;
        } catch (const TSoundTrouble& e) {
            report.Trouble(e.what(), kRetrying);
        } catch (const std::exception& e) {
            // TSoundFailure and any other error end the sound with their message, with no retry.
            FHandOver.End(e.what());
            return;
        }
    } while (FStop.Sleep(kRetryInterval));
}

}  // namespace bvm::live
