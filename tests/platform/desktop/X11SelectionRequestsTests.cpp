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
    EXPECT_EQ(sentOn(requests.ask(1, 1, kHtml, kOwner)), kFirst);
    EXPECT_EQ(sentOn(requests.ask(2, 1, kPicture, kOwner)), kSecond);
    EXPECT_EQ(requests.ask(3, 1, kText, kOwner), std::nullopt);

    // The late HTML comes in chunks, after its read gave up.
    ASSERT_TRUE(requests.answer(kHtml, kFirst));
    requests.drain(kFirst);
    EXPECT_TRUE(requests.draining(kFirst));
    EXPECT_EQ(requests.ask(3, 1, kText, kOwner), std::nullopt);
    requests.release(kFirst);
    EXPECT_EQ(sentOn(requests.ask(3, 1, kText, kOwner)), kFirst);

    requests.forgetOwnersGone([](X11SelectionRequests::Window owner) { return owner == kOwner; });
    EXPECT_EQ(sentOn(requests.ask(4, 1, kText, kOtherOwner)), kSecond);
}

// An answer belongs to the request on its property, for its target; a
// refusal, which names no property, to the oldest request for its target.
// A read that asks what an earlier read of the same save, still
// unanswered, asked of the same owner takes that request over.
TEST(SelectionRequests, AnswersAreMatchedToTheirOwnRequest) {
    X11SelectionRequests requests({kFirst, kSecond});
    EXPECT_EQ(sentOn(requests.ask(1, 1, kHtml, kOwner)), kFirst);
    const auto takenOver = requests.ask(2, 1, kHtml, kOwner);
    ASSERT_TRUE(takenOver);
    EXPECT_EQ(takenOver->property, kFirst);
    EXPECT_FALSE(takenOver->send);
    EXPECT_EQ(sentOn(requests.ask(3, 1, kHtml, kOtherOwner)), kSecond);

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

// A request of an earlier save is never taken over, however alike: its
// answer tells what the selection held then (or never comes, its owner
// killed and its window's id taken by another). The new save sends its
// own, and the old answer, when it comes, is let go.
TEST(SelectionRequests, ARequestOfAnEarlierSaveIsNeverTakenOver) {
    X11SelectionRequests requests({kFirst, kSecond});
    EXPECT_EQ(sentOn(requests.ask(1, 1, kHtml, kOwner)), kFirst);
    EXPECT_EQ(sentOn(requests.ask(2, 2, kHtml, kOwner)), kSecond);
    const auto old = requests.answer(kHtml, kFirst, 2);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->read, 1u);
    const auto own = requests.answer(kHtml, kSecond, 2);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->read, 2u);
}

// A refusal goes to the save under way before an older save's request,
// which may never be answered; with none of the save under way, to the
// oldest.
TEST(SelectionRequests, ARefusalGoesToTheSaveUnderWayFirst) {
    X11SelectionRequests requests({kFirst, kSecond, 103});
    ASSERT_TRUE(requests.ask(1, 1, kHtml, kOwner));
    ASSERT_TRUE(requests.ask(2, 2, kHtml, kOtherOwner));
    ASSERT_TRUE(requests.ask(3, 2, kPicture, kOtherOwner));
    const auto refused = requests.answer(kHtml, 0, 2);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->read, 2u);
    const auto oldest = requests.answer(kPicture, 0, 7);
    ASSERT_TRUE(oldest);
    EXPECT_EQ(oldest->read, 3u);
    const auto left = requests.answer(kHtml, 0);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->read, 1u);
}

// Forgotten all at once (their window is no longer read): every property is free.
TEST(SelectionRequests, ForgettingAllFreesEveryProperty) {
    X11SelectionRequests requests({kFirst, kSecond});
    ASSERT_TRUE(requests.ask(1, 1, kHtml, kOwner));
    ASSERT_TRUE(requests.ask(2, 2, kPicture, kOwner));
    ASSERT_EQ(requests.ask(3, 3, kText, kOwner), std::nullopt);
    requests.forgetAll();
    EXPECT_EQ(requests.answer(kHtml, kFirst), std::nullopt);
    EXPECT_TRUE(sentOn(requests.ask(3, 3, kText, kOwner)));
    EXPECT_TRUE(sentOn(requests.ask(4, 3, kHtml, kOwner)));
}

}  // namespace
