#include <gtest/gtest.h>

#include "platform/desktop/X11SelectionRequests.hpp"

using platform::desktop::X11SelectionRequests;

namespace {

constexpr X11SelectionRequests::Atom kFirst = 101, kSecond = 102, kHtml = 7, kPicture = 8, kText = 9;
constexpr X11SelectionRequests::Window kOwner = 500, kOtherOwner = 600;

std::optional<X11SelectionRequests::Atom> sentOn(const std::optional<X11SelectionRequests::Asked>& asked) {
    if (!asked || !asked->send) return std::nullopt;
    return asked->property;
}

// A property goes out again only once the answer to its last request has
// been let go, a large one after its last chunk. With every property
// waiting, no request goes out, until requests to owners that are gone
// are forgotten.
TEST(SelectionRequests, APropertyIsUsedAgainOnlyOnceItsAnswerHasBeenLetGo) {
    X11SelectionRequests requests({kFirst, kSecond});
    EXPECT_EQ(sentOn(requests.ask(1, kHtml, kOwner)), kFirst);
    EXPECT_EQ(sentOn(requests.ask(2, kPicture, kOwner)), kSecond);
    EXPECT_EQ(requests.ask(3, kText, kOwner), std::nullopt);

    // The late HTML comes in chunks, after its read gave up.
    ASSERT_TRUE(requests.answer(kHtml, kFirst));
    requests.drain(kFirst);
    EXPECT_TRUE(requests.draining(kFirst));
    EXPECT_EQ(requests.ask(3, kText, kOwner), std::nullopt);
    requests.release(kFirst);
    EXPECT_EQ(sentOn(requests.ask(3, kText, kOwner)), kFirst);

    requests.forgetOwnersGone([](X11SelectionRequests::Window owner) { return owner == kOwner; });
    EXPECT_EQ(sentOn(requests.ask(4, kText, kOtherOwner)), kSecond);
}

// An answer belongs to the request on its property, for its target; a
// refusal, which names no property, to the oldest request for its target.
// A read that asks what an earlier read's request, still unanswered, asked
// of the same owner takes that request over.
TEST(SelectionRequests, AnswersAreMatchedToTheirOwnRequest) {
    X11SelectionRequests requests({kFirst, kSecond});
    EXPECT_EQ(sentOn(requests.ask(1, kHtml, kOwner)), kFirst);
    const auto takenOver = requests.ask(2, kHtml, kOwner);
    ASSERT_TRUE(takenOver);
    EXPECT_EQ(takenOver->property, kFirst);
    EXPECT_FALSE(takenOver->send);
    EXPECT_EQ(sentOn(requests.ask(3, kHtml, kOtherOwner)), kSecond);

    EXPECT_EQ(requests.answer(kPicture, kFirst), std::nullopt);  // not what was asked there
    const auto refused = requests.answer(kHtml, 0);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->read, 2u);
    EXPECT_EQ(refused->property, kFirst);
    const auto answered = requests.answer(kHtml, kSecond);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->read, 3u);
    EXPECT_EQ(requests.answer(kHtml, kSecond), std::nullopt);  // answered once
}

}  // namespace
