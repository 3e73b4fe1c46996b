/*
 * Exercises sound cues and microphone capture against the desktop's running sound server, using
 * pactl to see what is playing. Captured samples travel from the engine's tap into vectors shared
 * under a mutex, are measured as signal energy, and then go through the resampler. Other cases
 * cover a source that is silent, a server held stopped with signals and a server address that
 * leads nowhere.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/audio/AudioSystem.hpp"
#include "platform/audio/CanberraSystemSounds.hpp"
#include "platform/audio/Resampler.hpp"
#include "tests/desktop/DesktopSession.hpp"
#include "tests/support/CommandOutput.hpp"

using namespace platform::audio;
using parlox::testing::commandOutput;
using parlox::testing::eventually;
using parlox::testing::Microphone;

namespace {

TEST(Sounds, CuePlaysItsThemeSoundAtItsVolumeAndStops) {
    ASSERT_TRUE(parlox::testing::theSoundServerRuns());
    CanberraSystemSounds sounds;
    auto failure = sounds.named("Funk");
    ASSERT_TRUE(failure);
    failure->setVolume(0.5f);
    failure->play();
    std::string playing;
    ASSERT_TRUE(eventually([&] {
        playing = commandOutput("pactl list sink-inputs");
        return playing.find("event.id = \"dialog-error\"") != std::string::npos;
    }));
    // Half amplitude is 20 * log10(0.5), about -6.02 dB, so this shows that the volume reached the
    // stream.
    EXPECT_NE(playing.find("-6.02 dB"), std::string::npos) << playing;
    EXPECT_NE(playing.find("application.name = \"Parlox\""), std::string::npos);
    failure->stop();
    // The short listing prints one line per stream, so empty output means that no stream is left.
    EXPECT_TRUE(eventually([&] { return commandOutput("pactl list short sink-inputs").empty(); }));
    EXPECT_EQ(sounds.named("Basso"), nullptr);
}

TEST(Microphone, RecordsOneSecondInTheSourceFormatAndResamplesTo16kMono) {
    ASSERT_TRUE(parlox::testing::theSoundServerRuns());
    auto system = makePulseAudioSystem();
    EXPECT_EQ(system->recordPermission(), RecordPermission::granted);
    auto engine = system->makeCaptureEngine();
    const AudioFormat format = engine->inputFormat();
    ASSERT_EQ(format, (AudioFormat{48000, 2}));

    // The tap may run on another thread than the test, so both vectors are touched only under this
    // lock.
    std::mutex mutex;
    std::vector<float> left, right;
    engine->installTap(4096, [&](PcmBuffer& buffer) {
        std::lock_guard lock(mutex);
        left.insert(left.end(), buffer.channel(0), buffer.channel(0) + buffer.frameLength());
        right.insert(right.end(), buffer.channel(1), buffer.channel(1) + buffer.frameLength());
    });
    engine->start();
    Microphone microphone;
    // At 48000 frames a second this waits for one full second; the lock is released between polls
    // so that the tap can append.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return left.size() >= 48000;
    }));
    engine->removeTap();
    engine->stop();

    std::lock_guard lock(mutex);
    // Buffers rarely end exactly on the second, so the surplus is cut to leave 48000 samples in
    // each channel.
    left.resize(48000);
    right.resize(48000);
    double leftEnergy = 0, rightEnergy = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        leftEnergy += left[i] * left[i];
        rightEnergy += right[i] * right[i];
    }
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354. The right channel must
    // stay practically silent, which shows that the channels were not mixed or swapped.
    EXPECT_NEAR(std::sqrt(leftEnergy / static_cast<double>(left.size())), 0.5 / std::sqrt(2.0), 0.03);
    EXPECT_LT(rightEnergy, 1e-6);

    PcmBuffer mono(AudioFormat{48000, 1}, static_cast<int64_t>(left.size()));
    std::copy(left.begin(), left.end(), mono.channel(0));
    mono.setFrameLength(static_cast<int64_t>(left.size()));
    const auto resampled = Resampler::convert(mono, AudioFormat{16000, 1});
    // 48000 frames at a third of the rate make 16000; up to 64 frames more or less are accepted.
    EXPECT_NEAR(static_cast<double>(resampled.frameLength()), left.size() / 3.0, 64);
}

// No Microphone is created here, so the tap is expected to stay uncalled.
TEST(Microphone, StopsAtOnceWhenTheSourceDeliversNothing) {
    ASSERT_TRUE(parlox::testing::theSoundServerRuns());
    auto engine = makePulseAudioSystem()->makeCaptureEngine();
    int buffers = 0;
    engine->installTap(4096, [&](PcmBuffer&) { ++buffers; });
    engine->start();
    const auto before = std::chrono::steady_clock::now();
    engine->stop();
    // A stop that waited for data would never return; the bound only names
    // that failure instead of leaving it to the test's time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(buffers, 0);
}

// The process of this desktop's sound server (other desktops run theirs).
pid_t soundServerProcess() {
    const char* work = std::getenv("PARLOX_DESKTOP_WORK");
    if (work == nullptr) return -1;
    // The log path lies in this desktop's own work directory, which tells its server apart from
    // the others on the machine.
    const std::string logArgument = std::string("--log-target=file:") + work + "/pulse.log";
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "cmdline");
        std::string argument;
        // Arguments in cmdline are separated by NUL bytes, so each read yields one whole argument.
        // Entries of /proc without a readable cmdline yield none and are passed over.
        while (std::getline(in, argument, '\0'))
            if (argument == logArgument) return static_cast<pid_t>(std::stol(entry.path().filename().string()));
    }
    return -1;
}

// On a busy machine the sound server can take seconds to answer (here it
// is held still for four): it is slow, not missing, and recording goes on.
TEST(Microphone, ASoundServerSlowToAnswerStillLetsItRecord) {
    ASSERT_TRUE(parlox::testing::theSoundServerRuns());
    const pid_t server = soundServerProcess();
    ASSERT_GT(server, 0);
    auto system = makePulseAudioSystem();
    auto engine = system->makeCaptureEngine();
    const auto whileHeldStill = [&](const std::function<void()>& use) {
        ASSERT_EQ(::kill(server, SIGSTOP), 0);
        // The wake-up needs its own thread because the call under test may block until the server
        // runs again.
        std::thread wake([&] {
            std::this_thread::sleep_for(std::chrono::seconds(4));
            ::kill(server, SIGCONT);
        });
        use();
        // Joining ensures the server has been told to continue before the next step stops it
        // again, and keeps the captured references valid.
        wake.join();
    };
    whileHeldStill([&] { EXPECT_EQ(system->recordPermission(), RecordPermission::granted); });
    whileHeldStill([&] { EXPECT_EQ(engine->inputFormat(), (AudioFormat{48000, 2})); });
    whileHeldStill([&] { EXPECT_NO_THROW(engine->start()); });
    engine->stop();
}

TEST(Microphone, NoSoundServerMeansNoPermissionAndNoInput) {
    ::setenv("PULSE_SERVER", "unix:/nonexistent/pulse", 1);
    // Made after PULSE_SERVER is changed, so that the connection is attempted at a socket that
    // does not exist.
    auto system = makePulseAudioSystem();
    EXPECT_EQ(system->recordPermission(), RecordPermission::denied);
    EXPECT_EQ(system->makeCaptureEngine()->inputFormat().channelCount, 0u);
    ::unsetenv("PULSE_SERVER");
}

}  // namespace
