// A program the road tests start leaves no socket file behind once it is
// ended; one it only got from the test is the test's, and stays.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/app/X11/Program.hpp"
#include "tests/desktop/DesktopSession.hpp"
#include "tests/support/ReadFile.hpp"
#include "tests/support/TemporaryFolder.hpp"

namespace {

namespace fs = std::filesystem;
using parlox::road::Program;
using parlox::testing::TemporaryFolder;

// Listens on `socket` until killed, which leaves the file; says so in `ready`.
std::string listener(const fs::path& socket, const fs::path& ready) {
    return "python3 -c 'import socket, sys, time; s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); "
           "s.listen(); open(sys.argv[2], \"w\").close(); time.sleep(600)' '" +
           socket.string() + "' '" + ready.string() + "'";
}

struct Listening {
    const char* name;
    // The command line run by a shell: the listener itself, or a helper of
    // the program that the shell starts.
    std::string (*command)(const fs::path& socket, const fs::path& ready);
};

void PrintTo(const Listening& listening, std::ostream* out) { *out << listening.name; }

class ProgramSocketsTest : public ::testing::TestWithParam<Listening> {};

TEST_P(ProgramSocketsTest, ASocketFileItListenedOnGoesWithIt) {
    TemporaryFolder work;
    const fs::path socket = work / "program.socket";
    const fs::path ready = work / "ready";
    {
        Program program({"bash", "-c", GetParam().command(socket, ready)}, work / "program.log");
        ASSERT_TRUE(parlox::testing::eventually([&] { return fs::exists(ready); })) << parlox::testing::readFile(work / "program.log");
        ASSERT_TRUE(fs::is_socket(socket));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramSocketsTest,
    ::testing::Values(Listening{"ItsOwn", [](const fs::path& s, const fs::path& r) { return "exec " + listener(s, r); }},
                      Listening{"AHelpersItStarted",
                                [](const fs::path& s, const fs::path& r) { return listener(s, r) + " & wait"; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramSocketsTest, ASocketItGotFromTheTestStays) {
    TemporaryFolder work;
    const fs::path socket = work / "test.socket";
    // Not closed on exec: the program gets it as its own descriptor.
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 1), 0);
    {
        Program program({"bash", "-c", "echo started; exec sleep 600"}, work / "program.log");
        ASSERT_TRUE(parlox::testing::eventually(
            [&] { return parlox::testing::readFile(work / "program.log").find("started") != std::string::npos; }));
    }
    EXPECT_TRUE(fs::is_socket(socket));
    ::close(listening);
}

}  // namespace
