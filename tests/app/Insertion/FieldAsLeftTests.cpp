#include "app/Insertion/FieldAsLeft.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "platform/accessibility/fake/FakeAccessibility.hpp"

namespace {

using Parlox::FieldAsLeft;
using platform::accessibility::FakeTextField;

// A round left "hola planeta" in its field, the answer at 5; the next
// round's paste meets the field so, or not.
struct NextPaste {
    const char* name;
    bool sameElement;
    std::optional<int64_t> at;
    std::optional<std::string> before;      // what it read right before its key
    std::optional<std::string> left;        // what the field read as the round left it
    std::optional<int64_t> leftAt;          // where the round's answer went
    bool meets;
};

void PrintTo(const NextPaste& c, std::ostream* os) { *os << c.name; }

class FieldAsLeftTable : public ::testing::TestWithParam<NextPaste> {};

TEST_P(FieldAsLeftTable, MetOnlyByTheSameFieldAtTheSamePlaceReadingTheSame) {
    const NextPaste& c = GetParam();
    const auto field = std::make_shared<FakeTextField>("hola planeta");
    const FieldAsLeft left{field, c.leftAt, c.left};
    const auto pastedInto = c.sameElement ? field : std::make_shared<FakeTextField>("hola planeta");
    EXPECT_EQ(left.metBy(pastedInto, c.at, c.before), c.meets);
}

INSTANTIATE_TEST_SUITE_P(
    Pastes, FieldAsLeftTable,
    ::testing::Values(NextPaste{"AsLeft", true, 5, "hola planeta", "hola planeta", 5, true},
                      NextPaste{"AnotherField", false, 5, "hola planeta", "hola planeta", 5, false},
                      NextPaste{"AnotherPlace", true, 0, "hola planeta", "hola planeta", 5, false},
                      NextPaste{"TheUsersWordsAfter", true, 5, "hola planeta Fin", "hola planeta", 5, false},
                      NextPaste{"OnlyASpaceMore", true, 5, "hola planeta ", "hola planeta", 5, false},
                      NextPaste{"NoTextBeforeThePaste", true, 5, std::nullopt, "hola planeta", 5, false},
                      NextPaste{"NoTextAsLeft", true, 5, "hola planeta", std::nullopt, 5, false},
                      NextPaste{"NoPlaceKnown", true, std::nullopt, "hola planeta", "hola planeta", std::nullopt,
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldAsLeft, NothingLeftIsMetByNoPaste) {
    const auto field = std::make_shared<FakeTextField>("hola");
    EXPECT_FALSE(FieldAsLeft{}.metBy(field, 0, "hola"));
}

}  // namespace
