/*
 * Runs judge over a table of scripted search replies and checks which of three outcomes it picks:
 * answered, gaveUp or walk. Each row holds a match count or none, an error or none, and the time
 * the search took; the one test body turns the row into a GError, passes all three to judge and
 * frees the error afterwards. Rows that differ in a single input show which one decides.
 */
#include "platform/accessibility/AtspiSearchReply.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>

namespace {

using platform::accessibility::atspi::judge;
using platform::accessibility::atspi::kSearchTimeoutMs;
using platform::accessibility::atspi::SearchOutcome;

// The library's own error domain and its code for a failed request: not in
// its headers.
GQuark atspiError() { return g_quark_from_static_string("atspi_error"); }
constexpr gint kAtspiErrorIpc = 1;

// Reaches judge in the library's domain after a quick reply, so neither domain, code nor time
// marks it as a timeout: "Unknown error" with the same three expects walk. Only the wording leads
// to gaveUp.
constexpr const char* kNoReplyText =
    "Did not receive a reply. Possible causes include: the remote application did not send a reply, the message "
    "bus security policy blocked the reply, the reply timeout expired, or the network connection was broken.";

struct ScriptedError {
    GQuark domain;
    gint code;
    const char* message;
};

// A reply of the program's search as the library hands it over: it puts
// every failed request in its own domain with the D-Bus error's text (the
// bus library's "Unknown error" for an error without text), and gives no
// list and no error for a reply of another type.
struct ReplyCase {
    const char* name;
    // None means no list came back, while 0 is an empty list and still counts as answered.
    std::optional<guint> matches;
    std::optional<ScriptedError> error;
    int tookMs;
    SearchOutcome expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on a failure
// instead of the struct's raw bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class SearchReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(SearchReplyTest, TakesTheReplyAsAnAnswerAGiveUpOrARefusal) {
    const ReplyCase& c = GetParam();
    // The error stays owned by the test, and g_error_new_literal copies the message, so rows can
    // hold plain literals.
    GError* error = c.error ? g_error_new_literal(c.error->domain, c.error->code, c.error->message) : nullptr;
    // EXPECT rather than ASSERT, so a mismatch still reaches the free below.
    EXPECT_EQ(judge({c.matches, error, c.tookMs}), c.expected);
    if (error != nullptr) g_error_free(error);
}

constexpr int kQuick = 40;
// Derived from the limit so that it stays past it if the limit changes. Time alone decides for a
// reply with neither list nor error: walk at kQuick, gaveUp at kLate.
constexpr int kLate = kSearchTimeoutMs + 3;

// A list wins over lateness, as MatchesPastTheLimit shows, and a timeout text wins over an early
// arrival. Row names become test name suffixes, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Replies, SearchReplyTest,
    ::testing::Values(
        ReplyCase{"Matches", 3u, std::nullopt, kQuick, SearchOutcome::answered},
        ReplyCase{"EmptyList", 0u, std::nullopt, kQuick, SearchOutcome::answered},
        ReplyCase{"MatchesPastTheLimit", 2u, std::nullopt, kLate, SearchOutcome::answered},
        ReplyCase{"LibraryTimerInItsDomain", std::nullopt,
                  ScriptedError{atspiError(), kAtspiErrorIpc, "timeout from dbind"}, kLate, SearchOutcome::gaveUp},
        ReplyCase{"LibraryTimerTextComingEarly", std::nullopt,
                  ScriptedError{atspiError(), kAtspiErrorIpc, "timeout from dbind"}, kQuick, SearchOutcome::gaveUp},
        ReplyCase{"BusNoReplyTextInTheLibraryDomain", std::nullopt,
                  ScriptedError{atspiError(), kAtspiErrorIpc, kNoReplyText}, kQuick, SearchOutcome::gaveUp},
        ReplyCase{"DBusNoReply", std::nullopt, ScriptedError{G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY, "no reply"}, kQuick,
                  SearchOutcome::gaveUp},
        ReplyCase{"DBusTimeout", std::nullopt, ScriptedError{G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT, "timeout"}, kQuick,
                  SearchOutcome::gaveUp},
        ReplyCase{"DBusTimedOut", std::nullopt, ScriptedError{G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT, "timed out"},
                  kQuick, SearchOutcome::gaveUp},
        ReplyCase{"IoTimedOut", std::nullopt, ScriptedError{G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "Timeout was reached"},
                  kQuick, SearchOutcome::gaveUp},
        ReplyCase{"UnknownErrorPastTheLimit", std::nullopt, ScriptedError{atspiError(), kAtspiErrorIpc, "Bad thing"},
                  kLate, SearchOutcome::gaveUp},
        ReplyCase{"NothingPastTheLimit", std::nullopt, std::nullopt, kLate, SearchOutcome::gaveUp},
        ReplyCase{"DBusUnknownMethod", std::nullopt,
                  ScriptedError{G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "No such method 'GetMatches'"}, kQuick,
                  SearchOutcome::walk},
        ReplyCase{"DBusNotSupported", std::nullopt,
                  ScriptedError{G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED, "Not supported"}, kQuick,
                  SearchOutcome::walk},
        ReplyCase{"UnknownMethodTextInTheLibraryDomain", std::nullopt,
                  ScriptedError{atspiError(), kAtspiErrorIpc, "No such method 'GetMatches'"}, kQuick,
                  SearchOutcome::walk},
        ReplyCase{"NotSupportedTextInTheLibraryDomain", std::nullopt,
                  ScriptedError{atspiError(), kAtspiErrorIpc, "Not supported"}, kQuick, SearchOutcome::walk},
        ReplyCase{"ErrorWithoutText", std::nullopt, ScriptedError{atspiError(), kAtspiErrorIpc, "Unknown error"},
                  kQuick, SearchOutcome::walk},
        ReplyCase{"NothingAndNoError", std::nullopt, std::nullopt, kQuick, SearchOutcome::walk}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
