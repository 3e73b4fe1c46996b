#include "platform/accessibility/FieldText.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "platform/foundation/Unicode.hpp"

namespace {

using platform::accessibility::FieldText;
using platform::accessibility::TextNode;
using platform::accessibility::TextNodeRef;
using platform::accessibility::TextRange;

// An object of another program as the tests script it: its text and count
// as the program gives them, what it embeds, and what it was asked to select.
struct ScriptedNode final : TextNode {
    std::optional<std::string> raw;
    std::optional<long> count;  // none: as many as the text's code points
    std::optional<std::pair<long, long>> selected;
    std::optional<long> caretAt;
    std::map<long, TextNodeRef> embedded;
    std::vector<TextNodeRef> inside;
    bool onlyShown = false;
    Flow flows;
    Placement placed = Placement::inFlow;
    bool block = true;
    long marker = 0;
    bool cell = false;
    bool listItem = false;
    std::set<size_t> notGiven;  // children the program does not give
    bool takesSelection = true;
    std::vector<std::pair<long, long>> selectionsSet;
    std::vector<std::pair<long, long>> extentsAsked;

    std::optional<std::string> text() override { return raw; }
    std::optional<long> characterCount() override {
        if (count) return count;
        if (!raw) return std::nullopt;
        return static_cast<long>(platform::codePointCount(*raw));
    }
    std::optional<std::pair<long, long>> selection() override { return selected; }
    std::optional<long> caret() override { return caretAt; }
    bool setSelection(long start, long end) override {
        selectionsSet.emplace_back(start, end);
        return takesSelection;
    }
    TextNodeRef embeddedAt(long offset) override {
        const auto it = embedded.find(offset);
        return it == embedded.end() ? nullptr : it->second;
    }
    Children children(size_t limit) override {
        return Children::fetched(inside.size(), limit,
                                 [&](size_t i) { return notGiven.count(i) ? nullptr : inside[i]; });
    }
    bool listsOnlyShown() override { return onlyShown; }
    Flow flow() override { return flows; }
    Placement placement() override { return placed; }
    bool isTableCell() override { return cell; }
    bool isListItem() override { return listItem; }
    bool isBlock() override { return block; }
    long markerLength() override { return marker; }
    std::optional<platform::Rect> extents(long start, long end) override {
        extentsAsked.emplace_back(start, end);
        return platform::Rect{1, 2, 3, 4};
    }
};

std::shared_ptr<ScriptedNode> node(std::optional<std::string> text) {
    auto made = std::make_shared<ScriptedNode>();
    made->raw = std::move(text);
    return made;
}

const std::string kEmbed = "\xEF\xBF\xBC";  // U+FFFC
const std::string kThumb = "\xF0\x9F\x91\x8D";  // U+1F44D, beyond the Basic Multilingual Plane
const std::string kFiller = "\xEF\xBB\xBF";  // U+FEFF
const std::string kFirstLine = "Primera l\xC3\xAD" "nea del texto.";
const std::string kSecondLine = "Segunda l\xC3\xAD" "nea del texto.";

TEST(FieldText, APlainFieldIsItsOwnText) {
    auto field = node("hola mundo");
    field->selected = {{5, 10}};
    field->caretAt = 10;
    const FieldText text(field);
    EXPECT_EQ(text.text(), "hola mundo");
    EXPECT_EQ(text.selection().range, (TextRange{5, 5}));
    EXPECT_FALSE(text.selection().inDoubt);
    EXPECT_EQ(text.caret(), 10);
    EXPECT_TRUE(text.select({0, 4}));
    EXPECT_EQ(field->selectionsSet, (std::vector<std::pair<long, long>>{{0, 4}}));
}

// A web editor's second paragraph is an object of its own, embedded at the
// end of the first line; the caret is in it.
struct RichText {
    std::shared_ptr<ScriptedNode> root = node("hola planeta" + kEmbed);
    std::shared_ptr<ScriptedNode> paragraph = node("Segunda l\xC3\xAD" "nea.");
    RichText() {
        root->embedded[12] = paragraph;
        root->caretAt = 12;
        paragraph->caretAt = 14;
    }
};

TEST(FieldText, AnEmbeddedParagraphIsReadAsItsTextOnALineOfItsOwn) {
    RichText editor;
    const FieldText text(editor.root);
    EXPECT_EQ(text.text(), "hola planeta\nSegunda l\xC3\xAD" "nea.");
    EXPECT_FALSE(text.selection().range);
    EXPECT_EQ(text.caret(), 27);
}

TEST(FieldText, ARangeGoesToTheObjectThatHoldsBothItsEnds) {
    struct Case {
        TextRange range;
        bool taken;
        const char* to;  // "root", "paragraph" or ""
        std::pair<long, long> raw;
    };
    const Case cases[] = {
        {{5, 7}, true, "root", {5, 12}},          // "planeta"
        {{5, 22}, true, "root", {5, 13}},         // "planeta", the break and the whole paragraph
        {{13, 7}, true, "paragraph", {0, 7}},     // "Segunda"
        {{10, 6}, false, "", {0, 0}},             // "eta\nSe": ends inside the paragraph
        {{30, 1}, false, "", {0, 0}},             // past the end
    };
    for (const Case& c : cases) {
        RichText editor;
        const FieldText text(editor.root);
        EXPECT_EQ(text.select(c.range), c.taken) << c.range.location << "+" << c.range.length;
        const auto& asked = std::string(c.to) == "root" ? editor.root->selectionsSet : editor.paragraph->selectionsSet;
        if (c.taken) {
            EXPECT_EQ(asked, (std::vector<std::pair<long, long>>{c.raw})) << c.range.location;
        } else {
            EXPECT_TRUE(editor.root->selectionsSet.empty() && editor.paragraph->selectionsSet.empty());
        }
    }
}

TEST(FieldText, ASelectionAcrossParagraphsIsTheUnionOfEachObjectsPart) {
    // Two paragraphs embedded in an editor that has no text of its own
    // between them; each says which part of it is selected.
    auto root = node(kEmbed + kEmbed);
    auto first = node("Primera l\xC3\xAD" "nea del texto.");
    auto second = node("Segunda l\xC3\xAD" "nea del texto.");
    root->embedded = {{0, first}, {1, second}};
    root->selected = {{0, 2}};
    first->selected = {{18, 24}};
    second->selected = {{0, 24}};
    second->caretAt = 24;
    const FieldText text(root);
    ASSERT_EQ(text.text(), "Primera l\xC3\xAD" "nea del texto.\nSegunda l\xC3\xAD" "nea del texto.");
    const auto selection = text.selection();
    ASSERT_TRUE(selection.range);
    EXPECT_FALSE(selection.inDoubt);
    EXPECT_EQ(platform::substringUtf16(text.text(), selection.range->location, selection.range->length),
              "texto.\nSegunda l\xC3\xAD" "nea del texto.");
    // Both paragraphs whole: the editor that embeds them takes the range.
    EXPECT_TRUE(text.select({0, static_cast<int64_t>(platform::utf16Length(text.text()))}));
    EXPECT_EQ(root->selectionsSet, (std::vector<std::pair<long, long>>{{0, 2}}));
}

TEST(FieldText, AnInlineLinkIsReadWithinItsLine) {
    for (const bool linkSaysItsPart : {false, true}) {
        auto root = node("Mira " + kEmbed + " y dime.");
        auto link = node("este enlace");
        link->block = false;
        if (linkSaysItsPart) link->selected = {{0, 11}};
        root->embedded[5] = link;
        root->selected = {{0, 14}};
        const FieldText text(root);
        EXPECT_EQ(text.text(), "Mira este enlace y dime.");
        EXPECT_EQ(text.selection().range, (TextRange{0, 24})) << linkSaysItsPart;
        EXPECT_FALSE(text.selection().inDoubt);
    }
}

// A list in a web editor: each item's text begins with the marker the
// program shows, which the user neither wrote nor can select.
TEST(FieldText, AListItemsMarkerIsNotTheUsersText) {
    auto root = node("hola" + kEmbed);
    auto list = node(kEmbed + kEmbed);
    auto first = node("\u2022 uno");
    auto second = node("\u2022 dos");
    first->marker = second->marker = 2;
    root->embedded[4] = list;
    list->embedded = {{0, first}, {1, second}};
    root->selected = {{4, 5}};
    list->selected = {{0, 2}};
    first->selected = {{2, 5}};
    second->selected = {{0, 5}};
    const FieldText text(root);
    ASSERT_EQ(text.text(), "hola\nuno\ndos");
    const auto selection = text.selection();
    ASSERT_TRUE(selection.range);
    EXPECT_EQ(platform::substringUtf16(text.text(), selection.range->location, selection.range->length), "uno\ndos");
    // Both items whole: the list takes the range; one word: its item, after the marker.
    EXPECT_TRUE(text.select({5, 7}));
    EXPECT_EQ(list->selectionsSet, (std::vector<std::pair<long, long>>{{0, 2}}));
    EXPECT_TRUE(text.select({9, 3}));
    EXPECT_EQ(second->selectionsSet, (std::vector<std::pair<long, long>>{{2, 5}}));
}

// A web editor's list item that begins with an element of its own drawing
// its bullet: the bullet is the item's marker, not read, and the item's
// text after it is selected in the item from its first character on.
TEST(FieldText, AnItemsTextAfterABulletOfItsOwnIsSelectedFromItsFirstCharacter) {
    auto root = node(kEmbed);
    auto item = node(kEmbed + "Uno.");
    item->listItem = true;
    item->embedded[0] = node("\u2022");
    root->embedded[0] = item;
    const FieldText text(root);
    ASSERT_EQ(text.text(), "Uno.");
    EXPECT_TRUE(text.select({0, 4}));
    EXPECT_TRUE(text.select({0, 1}));
    EXPECT_TRUE(text.select({0, 0}));
    EXPECT_EQ(item->selectionsSet, (std::vector<std::pair<long, long>>{{1, 5}, {1, 2}, {1, 1}}));
}

// A web editor's list whose bullets its style sheet draws, each in an
// element of its own before its item's text, both items selected from the
// first one's text on, as the program's copy writes them: one item a line,
// no bullet between.
struct DrawnBulletsList {
    std::shared_ptr<ScriptedNode> root = node("Antes." + kEmbed);
    std::shared_ptr<ScriptedNode> list = node(kEmbed + kEmbed);
    std::shared_ptr<ScriptedNode> first = node(kEmbed + "Uno de la lista.");
    std::shared_ptr<ScriptedNode> second = node(kEmbed + "Dos de la lista.");
    std::shared_ptr<ScriptedNode> secondBullet = node("\u2022");
    DrawnBulletsList() {
        root->embedded[6] = list;
        list->embedded = {{0, first}, {1, second}};
        first->listItem = second->listItem = true;
        first->embedded[0] = node("\u2022");
        second->embedded[0] = secondBullet;
        root->selected = {{6, 7}};
        list->selected = {{0, 2}};
        first->selected = {{1, 17}};
        second->selected = {{0, 17}};
        secondBullet->selected = {{0, 1}};
        root->caretAt = 6;
        list->caretAt = 1;
        second->caretAt = 17;
    }
};

TEST(FieldText, BulletsDrawnApartAreNoLinesOfTheirOwnInTheTextNorInTheSelection) {
    DrawnBulletsList editor;
    const FieldText text(editor.root);
    EXPECT_EQ(text.text(), "Antes.\nUno de la lista.\nDos de la lista.");
    const auto selection = text.selection();
    ASSERT_TRUE(selection.range);
    EXPECT_FALSE(selection.inDoubt);
    EXPECT_EQ(platform::substringUtf16(text.text(), selection.range->location, selection.range->length),
              "Uno de la lista.\nDos de la lista.");
    EXPECT_EQ(text.caret(), 40);
    EXPECT_TRUE(text.bulletDrawnApartBefore(7));
    EXPECT_TRUE(text.bulletDrawnApartBefore(24));
    EXPECT_FALSE(text.bulletDrawnApartBefore(23));
    // Both items' texts: the list takes them whole; the second's: its item, after its bullet.
    EXPECT_TRUE(text.select({7, 33}));
    EXPECT_EQ(editor.list->selectionsSet, (std::vector<std::pair<long, long>>{{0, 2}}));
    EXPECT_TRUE(text.select({24, 3}));
    EXPECT_EQ(editor.second->selectionsSet, (std::vector<std::pair<long, long>>{{1, 4}}));
}

// A selection set over accessibility across both items: the first item
// tells its selection from before its bullet, which it takes in; one made
// by keys, from after it. So for the second item alone. A selection that
// opens in the paragraph before the list takes none in at its start.
TEST(FieldText, ASelectionFromBeforeAnItemsBulletDrawnApartTakesItIn) {
    using Told = std::optional<std::pair<long, long>>;
    struct Case {
        const char* name;
        Told root, list, first, second;  // as each object tells its selection
        bool takesIt;
    };
    const std::pair<long, long> both{0, 2}, whole{0, 17};
    const Case cases[] = {
        {"SetOverAccessibility", std::pair<long, long>{6, 7}, both, whole, whole, true},
        {"MadeByKeys", std::pair<long, long>{6, 7}, both, std::pair<long, long>{1, 17}, whole, false},
        {"FromTheParagraphBefore", std::pair<long, long>{2, 7}, both, whole, whole, false},
        {"TheSecondItemFromBeforeItsBullet", std::nullopt, std::nullopt, std::nullopt, std::pair<long, long>{0, 4},
         true},
        {"TheSecondItemFromItsText", std::nullopt, std::nullopt, std::nullopt, std::pair<long, long>{1, 4}, false},
    };
    for (const Case& c : cases) {
        DrawnBulletsList editor;
        editor.root->selected = c.root;
        editor.list->selected = c.list;
        editor.first->selected = c.first;
        editor.second->selected = c.second;
        const auto selection = FieldText(editor.root).selection();
        ASSERT_TRUE(selection.range) << c.name;
        EXPECT_EQ(selection.takesADrawnBullet, c.takesIt) << c.name;
    }
}

// A bullet that is the item's marker in its own text (the browser's) is no
// element a selection takes in.
TEST(FieldText, ASelectionFromAnItemsMarkerInItsTextTakesNoBulletIn) {
    auto root = node(kEmbed);
    auto item = node("\u2022 Uno.");
    item->listItem = true;
    item->marker = 2;
    item->selected = {{0, 6}};
    root->embedded[0] = item;
    root->selected = {{0, 1}};
    const auto selection = FieldText(root).selection();
    ASSERT_TRUE(selection.range);
    EXPECT_FALSE(selection.takesADrawnBullet);
}

// The caret in the second item: on either side of its bullet, on its
// item's line at its text's start; the end of the line before is a key
// further back, in the item before.
TEST(FieldText, ACaretOnEitherSideOfABulletDrawnApartStandsAtItsItemsTextStart) {
    const std::vector<std::pair<long, int64_t>> cases{{17, 40}, {1, 24}, {0, 24}};
    for (const auto& [told, expected] : cases) {
        DrawnBulletsList editor;
        editor.second->caretAt = told;
        EXPECT_EQ(FieldText(editor.root).caret(), expected) << "told at " << told;
    }
}

// The list items as the web editors whose style sheets draw their bullets
// make them: the bullet in its element's own text, or in an inline object
// its element holds; the item's text after it bare, or in an element of its
// own (an item laid out as a row). The bullet is not read, and a caret on
// either side of it, told in the item as its text has none, stands at the
// item's text's start.
struct BulletElement {
    const char* name;
    bool bulletInAnInlineObject;
    bool textInAnElement;
};

void PrintTo(const BulletElement& c, std::ostream* os) { *os << c.name; }

class BulletElementTest : public ::testing::TestWithParam<BulletElement> {};

TEST_P(BulletElementTest, IsNotReadAndACaretBesideItStandsAtItsItemsText) {
    const BulletElement& c = GetParam();
    auto root = node("Antes." + kEmbed);
    auto list = node(kEmbed);
    auto item = node(kEmbed + (c.textInAnElement ? kEmbed : std::string("Uno.")));
    auto bullet = node(c.bulletInAnInlineObject ? kEmbed : "\u2022");
    if (c.bulletInAnInlineObject) {
        bullet->embedded[0] = node("\u2022");
        std::static_pointer_cast<ScriptedNode>(bullet->embedded[0])->block = false;
    }
    item->listItem = true;
    item->embedded[0] = bullet;
    if (c.textInAnElement) item->embedded[1] = node("Uno.");
    list->embedded[0] = item;
    root->embedded[6] = list;
    root->caretAt = 6;
    list->caretAt = 0;
    for (const long told : {0L, 1L}) {
        item->caretAt = told;
        const FieldText text(root);
        EXPECT_EQ(text.text(), "Antes.\nUno.");
        EXPECT_EQ(text.caret(), 7) << "told at " << told;
        EXPECT_TRUE(text.bulletDrawnApartBefore(7));
    }
}

INSTANTIATE_TEST_SUITE_P(Items, BulletElementTest,
                         ::testing::Values(BulletElement{"BulletInItsText", false, false},
                                           BulletElement{"BulletInAnInlineObject", true, false},
                                           BulletElement{"TextInAnElementOfItsOwn", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An item whose one paragraph is a bullet: the user wrote it.
TEST(FieldText, AnItemsOnlyParagraphThatIsABulletIsRead) {
    auto root = node(kEmbed);
    auto item = node(kEmbed);
    item->listItem = true;
    item->embedded[0] = node("\u2022");
    root->embedded[0] = item;
    EXPECT_EQ(FieldText(root).text(), "\u2022");
}

// A list item of a web editor in which the user typed a bullet alone on a
// paragraph after the item's first line: only one that opens the item is
// its drawn marker; this one is read on its line.
struct BulletInAnItem {
    const char* name;
    std::string raw;                        // the item's text
    std::map<long, std::string> paragraphs;  // embedded in it, by offset
    const char* read;
};

void PrintTo(const BulletInAnItem& c, std::ostream* os) { *os << c.name; }

class BulletInAnItemTest : public ::testing::TestWithParam<BulletInAnItem> {};

TEST_P(BulletInAnItemTest, PastTheItemsStartIsRead) {
    const BulletInAnItem& c = GetParam();
    auto root = node("Antes." + kEmbed);
    auto list = node(kEmbed);
    auto item = node(c.raw);
    item->listItem = true;
    for (const auto& [offset, paragraph] : c.paragraphs) item->embedded[offset] = node(paragraph);
    list->embedded[0] = item;
    root->embedded[6] = list;
    const FieldText text(root);
    EXPECT_EQ(text.text(), c.read);
    EXPECT_FALSE(text.bulletDrawnApartBefore(7));
}

INSTANTIATE_TEST_SUITE_P(
    Items, BulletInAnItemTest,
    ::testing::Values(BulletInAnItem{"AfterTheItemsText", "Uno." + kEmbed, {{4, "\u2022"}}, "Antes.\nUno.\n\u2022"},
                      BulletInAnItem{"BetweenTwoParagraphs", kEmbed + kEmbed + kEmbed,
                                     {{0, "Uno."}, {1, "\u2022"}, {2, "Dos."}},
                                     "Antes.\nUno.\n\u2022\nDos."}),
    [](const auto& info) { return std::string(info.param.name); });

// A block of a web editor that is no list item (a quote, a table's cell)
// whose first paragraph is a bullet the user typed alone: it is the
// user's text, read on its line and selected with the rest.
struct BulletParagraph {
    const char* name;
    bool inATable;  // the block is a cell, in a row, in a table
};

void PrintTo(const BulletParagraph& c, std::ostream* os) { *os << c.name; }

class BulletParagraphTest : public ::testing::TestWithParam<BulletParagraph> {};

TEST_P(BulletParagraphTest, OpeningABlockThatIsNoListItemIsRead) {
    const BulletParagraph& c = GetParam();
    auto root = node("Antes." + kEmbed);
    auto block = node(kEmbed + kEmbed);
    auto bullet = node("\u2022");
    auto after = node("Dos.");
    block->embedded = {{0, bullet}, {1, after}};
    block->cell = c.inATable;
    block->selected = {{0, 2}};
    bullet->selected = {{0, 1}};
    after->selected = {{0, 4}};
    TextNodeRef outer = block;
    if (c.inATable) {
        for (int wrapper = 0; wrapper < 2; ++wrapper) {  // the row, then the table
            auto holder = node(kEmbed);
            holder->embedded[0] = outer;
            holder->selected = {{0, 1}};
            outer = holder;
        }
    }
    root->embedded[6] = outer;
    root->selected = {{6, 7}};
    const FieldText text(root);
    EXPECT_EQ(text.text(), "Antes.\n\u2022\nDos.");
    const auto selection = text.selection();
    ASSERT_TRUE(selection.range);
    EXPECT_EQ(platform::substringUtf16(text.text(), selection.range->location, selection.range->length),
              "\u2022\nDos.");
    EXPECT_FALSE(text.bulletDrawnApartBefore(7));
    // Both paragraphs: the block takes them whole, the bullet with them.
    EXPECT_TRUE(text.select({7, 6}));
    EXPECT_EQ(block->selectionsSet, (std::vector<std::pair<long, long>>{{0, 2}}));
}

INSTANTIATE_TEST_SUITE_P(Blocks, BulletParagraphTest,
                         ::testing::Values(BulletParagraph{"Quote", false}, BulletParagraph{"TableCell", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A field the user writes in always has a caret: one that tells neither it
// nor a selection has not told where the user is.
TEST(FieldText, AnEditableFieldWithNeitherSelectionNorCaretIsInDoubt) {
    struct Case {
        bool editable;
        std::optional<long> caret;
        bool inDoubt;
    };
    for (const Case c : {Case{true, std::nullopt, true}, Case{true, 10, false}, Case{false, std::nullopt, false}}) {
        auto field = node("hola mundo");
        field->caretAt = c.caret;
        const auto selection = FieldText(field, c.editable).selection();
        EXPECT_EQ(selection.inDoubt, c.inDoubt) << c.editable << " " << c.caret.value_or(-1);
        EXPECT_FALSE(selection.range);
    }
}

TEST(FieldText, ASelectionEndingInAnObjectThatSaysNothingOfItIsInDoubt) {
    auto root = node("ab" + kEmbed);
    root->embedded[2] = node("cd");
    root->selected = {{1, 3}};
    EXPECT_TRUE(FieldText(root).selection().inDoubt);
}

TEST(FieldText, AnEmbeddedObjectWithoutTextIsNoPlaceholderAndPutsASelectionOverItInDoubt) {
    auto root = node("a" + kEmbed + "b");
    root->selected = {{0, 3}};
    const FieldText text(root);
    EXPECT_EQ(text.text(), "ab");
    EXPECT_TRUE(text.selection().inDoubt);
    root->selected = {{2, 3}};
    EXPECT_FALSE(FieldText(root).selection().inDoubt);
}

TEST(FieldText, ADocumentOfParagraphsReadsOneParagraphPerLine) {
    auto document = node(std::nullopt);
    auto first = node("Primera l\xC3\xAD" "nea del texto.");
    auto empty = node("");
    auto second = node("Segunda l\xC3\xAD" "nea del texto.");
    document->inside = {first, empty, second};
    first->selected = {{18, 24}};
    second->selected = {{0, 24}};
    second->caretAt = 24;
    const FieldText text(document);
    EXPECT_EQ(text.text(), "Primera l\xC3\xAD" "nea del texto.\n\nSegunda l\xC3\xAD" "nea del texto.");
    const auto selection = text.selection();
    ASSERT_TRUE(selection.range);
    EXPECT_EQ(platform::substringUtf16(text.text(), selection.range->location, selection.range->length),
              "texto.\n\nSegunda l\xC3\xAD" "nea del texto.");
    EXPECT_EQ(text.caret(), static_cast<int64_t>(platform::utf16Length(text.text())));
    // A paragraph takes a range of its own; nothing takes one across two.
    EXPECT_TRUE(text.select({26, 7}));
    EXPECT_EQ(second->selectionsSet, (std::vector<std::pair<long, long>>{{0, 7}}));
    EXPECT_FALSE(text.select({18, 15}));
    // A caret at a paragraph's end, before the break: the end of its text.
    EXPECT_TRUE(text.select({24, 0}));
    EXPECT_EQ(first->selectionsSet, (std::vector<std::pair<long, long>>{{24, 24}}));
}

// "👍 hola mundo" with "mundo" selected, as programs count it.
struct Count {
    const char* name;
    std::string raw;
    std::optional<long> count;
    std::pair<long, long> selection;
    long caret;
    bool inDoubt;
};

class CharacterBeyondTheBmp : public ::testing::TestWithParam<Count> {};

// A field whose program counts `count` characters (none: its code points),
// tells `selected` as its selection and has its caret at `caret`.
std::shared_ptr<ScriptedNode> counted(const std::string& raw, std::optional<long> count,
                                      std::optional<std::pair<long, long>> selected, long caret) {
    auto field = node(raw);
    field->count = count;
    field->selected = selected;
    field->caretAt = caret;
    return field;
}

TEST_P(CharacterBeyondTheBmp, IsOneCharacterOfTheTextAndEachOffsetIsInTheProgramsCount) {
    const Count& c = GetParam();
    auto field = counted(c.raw, c.count, c.selection, c.caret);
    const FieldText text(field);
    EXPECT_EQ(text.text(), kThumb + " hola mundo");
    const auto selection = text.selection();
    EXPECT_EQ(selection.inDoubt, c.inDoubt);
    if (!c.inDoubt) {
        EXPECT_EQ(selection.range, (TextRange{8, 5}));
    }
    EXPECT_EQ(text.caret(), 13);
    // Setting goes in the program's count, whatever it reported.
    EXPECT_TRUE(text.select({8, 5}));
    const long start = c.raw.find(kFiller) != std::string::npos || c.count ? 8 : 7;
    EXPECT_EQ(field->selectionsSet, (std::vector<std::pair<long, long>>{{start, start + 5}}));
    // Half a character is no place.
    EXPECT_FALSE(text.select({1, 2}));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, CharacterBeyondTheBmp,
    // A program that counts code points may count its selection otherwise:
    // the caret confirms the end, nothing the start past the character.
    ::testing::Values(Count{"CodePoints", kThumb + " hola mundo", std::nullopt, {7, 12}, 12, true},
                      Count{"Utf16Units", kThumb + " hola mundo", 13, {8, 13}, 13, false},
                      Count{"FillerAfterIt", kThumb + kFiller + " hola mundo", std::nullopt, {8, 13}, 13, false},
                      // The text and the caret in code points, the selection off by one.
                      Count{"SelectionOffTheCaret", kThumb + " hola mundo", std::nullopt, {6, 11}, 12, true}),
    [](const ::testing::TestParamInfo<Count>& info) { return std::string(info.param.name); });

// A selection past a character beyond the Basic Multilingual Plane, as
// programs that count code points tell it: one whose selection counts as
// its text does, one whose selection counts each such character as
// nothing; and programs that count UTF-16 units. Backwards, the caret
// stands at its start.
struct Ends {
    const char* name;
    std::string raw;
    std::optional<long> count;
    std::optional<std::pair<long, long>> told;
    long caret;
    std::optional<TextRange> read;  // none: in doubt
    std::optional<TextRange> asked = std::nullopt;  // the range the reader set last
};

void PrintTo(const Ends& ends, std::ostream* os) { *os << ends.name; }

class SelectionEndsPastSuchACharacter : public ::testing::TestWithParam<Ends> {};

TEST_P(SelectionEndsPastSuchACharacter, AreUsedOnlyWhereBothAreConfirmed) {
    const Ends& c = GetParam();
    const auto selection = FieldText(counted(c.raw, c.count, c.told, c.caret), true).selection(c.asked);
    EXPECT_EQ(selection.inDoubt, !c.read.has_value());
    if (c.read) {
        EXPECT_EQ(selection.range, c.read);
    }
}

// "hola 👍👍 mundo feliz" and "hola planeta 👍".
const std::string kTwoThumbs = "hola " + kThumb + kThumb + " mundo feliz";
const std::string kTwoThumbsFilled = "hola " + kThumb + kFiller + kThumb + kFiller + " mundo feliz";
const std::string kAnswerEnd = "hola planeta " + kThumb;
INSTANTIATE_TEST_SUITE_P(
    Programs, SelectionEndsPastSuchACharacter,
    ::testing::Values(
        // "ola 👍👍 mundo": the start before the characters, the end past them.
        Ends{"AsItsTextForwards", kTwoThumbs, std::nullopt, {{1, 13}}, 13, TextRange{1, 14}},
        Ends{"AsItsTextBackwards", kTwoThumbs, std::nullopt, {{1, 13}}, 1, std::nullopt},
        // The caret, away from the start every count agrees on, is the end.
        Ends{"OtherwiseForwards", kTwoThumbs, std::nullopt, {{1, 11}}, 13, TextRange{1, 14}},
        Ends{"OtherwiseBackwards", kTwoThumbs, std::nullopt, {{1, 11}}, 1, std::nullopt},
        // "👍👍 mundo": a start told at the first character may be after it.
        Ends{"OtherwiseFromTheCharacter", kTwoThumbs, std::nullopt, {{5, 11}}, 13, std::nullopt},
        // One character selected, told as no selection at all.
        Ends{"OtherwiseOneCharacterToldEmpty", kTwoThumbs, std::nullopt, {{0, 0}}, 6, std::nullopt},
        // Neither end before the first such character: the caret may be at either.
        Ends{"OtherwiseAfterTheCharacters", kTwoThumbs, std::nullopt, {{6, 12}}, 14, std::nullopt},
        Ends{"BeforeTheCharacters", kTwoThumbs, std::nullopt, {{0, 4}}, 0, TextRange{0, 4}},
        Ends{"Utf16UnitsBackwards", kTwoThumbs, 21, {{5, 15}}, 5, TextRange{5, 10}},
        Ends{"FillersBackwards", kTwoThumbsFilled, std::nullopt, {{5, 15}}, 5, TextRange{5, 10}},
        // "planeta 👍" selected after it was pasted: the caret at its end.
        Ends{"AnswerAsItsText", kAnswerEnd, std::nullopt, {{5, 14}}, 14, TextRange{5, 10}},
        Ends{"AnswerOtherwise", kAnswerEnd, std::nullopt, {{5, 13}}, 14, TextRange{5, 10}},
        Ends{"AnswerWithTheCaretAtItsStart", kAnswerEnd, std::nullopt, {{5, 14}}, 5, std::nullopt},
        // The reader set that range itself: a program that tells it exactly,
        // or tells a selection it cannot place with its caret at the range's
        // end, has it; one whose caret is elsewhere does not.
        Ends{"AskedToldExactly", kAnswerEnd, std::nullopt, {{5, 14}}, 5, TextRange{5, 10}, TextRange{5, 10}},
        Ends{"AskedToldAsNothing", kAnswerEnd, std::nullopt, {{0, 0}}, 14, TextRange{5, 10}, TextRange{5, 10}},
        Ends{"AskedCaretElsewhere", kAnswerEnd, std::nullopt, {{5, 13}}, 5, std::nullopt, TextRange{5, 10}},
        Ends{"AskedPastTheCharacter", kAnswerEnd, std::nullopt, {{0, 0}}, 14, std::nullopt, TextRange{13, 2}}),
    [](const ::testing::TestParamInfo<Ends>& info) { return std::string(info.param.name); });

// "hola planeta 👍" where the program puts a filler after the character: a
// range ends after the filler, and a selection that ends before it does
// not hold the character.
TEST(FieldText, ARangeEndingAtACharacterWithAFillerEndsAfterTheFiller) {
    auto field = node("hola planeta " + kThumb + kFiller);
    const FieldText text(field);
    ASSERT_EQ(text.text(), "hola planeta " + kThumb);
    EXPECT_TRUE(text.select({5, 10}));
    EXPECT_EQ(field->selectionsSet, (std::vector<std::pair<long, long>>{{5, 15}}));
    field->selected = {{5, 14}};
    field->caretAt = 14;
    EXPECT_EQ(FieldText(field).selection().range, (TextRange{5, 8}));
    field->selected = {{5, 15}};
    field->caretAt = 15;
    EXPECT_EQ(FieldText(field).selection().range, (TextRange{5, 10}));
}

// After a paste the caret stands at the end of the text pasted, with
// nothing selected: the range asked for is not taken until a selection is
// told.
TEST(FieldText, ARangeAskedForIsNotTakenWhileNoSelectionIsTold) {
    auto field = node(kAnswerEnd);
    field->caretAt = 14;
    const auto selection = FieldText(field, true).selection(TextRange{5, 10});
    EXPECT_FALSE(selection.range);
    EXPECT_FALSE(selection.inDoubt);
}

// A word processor's document lists the paragraphs on screen; each tells
// the one before and after it, listed or not.
struct Listing {
    const char* name;
    int paragraphs;              // listed, "Párrafo 1" … each on its line
    bool before, after;          // the first flows from one before, the last to one after
    bool toldOrder;              // the listed ones tell their order between them
    bool onlyShown;              // the document says it lists only those on screen
    std::vector<std::pair<TextRange, bool>> selections;  // selected, whether in doubt
};

class ParagraphsListed : public ::testing::TestWithParam<Listing> {};

TEST_P(ParagraphsListed, ASelectionReachingTextNotListedIsInDoubt) {
    const Listing& c = GetParam();
    for (const auto& [range, inDoubt] : c.selections) {
        auto document = node(std::nullopt);
        document->onlyShown = c.onlyShown;
        std::vector<std::shared_ptr<ScriptedNode>> paragraphs;
        for (int i = 0; i < c.paragraphs; ++i) {
            paragraphs.push_back(node("P\xC3\xA1rrafo " + std::to_string(i + 1)));
            document->inside.push_back(paragraphs.back());
        }
        for (size_t i = 0; i < paragraphs.size(); ++i) {
            paragraphs[i]->flows.from = i > 0 ? c.toldOrder : c.before;
            paragraphs[i]->flows.to = i + 1 < paragraphs.size() ? c.toldOrder : c.after;
        }
        // Each paragraph is 9 units and a line break.
        for (size_t i = 0; i < paragraphs.size(); ++i) {
            const int64_t from = std::max<int64_t>(range.location - static_cast<int64_t>(i) * 10, 0);
            const int64_t to = std::min<int64_t>(range.location + range.length - static_cast<int64_t>(i) * 10, 9);
            if (from < to) paragraphs[i]->selected = {{static_cast<long>(from), static_cast<long>(to)}};
        }
        const FieldText text(document);
        const auto selection = text.selection();
        ASSERT_EQ(selection.range, range) << c.name << " " << range.location;
        EXPECT_EQ(selection.inDoubt, inDoubt) << c.name << " " << range.location << "+" << range.length;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ParagraphsListed,
    ::testing::Values(
        // Paragraphs 1 to 3 on screen, more after them: a selection to the
        // end of the third may go on; one inside them does not.
        Listing{"MoreAfter", 3, false, true, true, true,
                {{{0, 29}, true}, {{20, 9}, true}, {{0, 9}, false}, {{12, 3}, false}}},
        Listing{"MoreBefore", 3, true, false, true, true, {{{0, 9}, true}, {{20, 9}, false}}},
        Listing{"AllOfIt", 3, false, false, true, true, {{{0, 9}, false}, {{20, 9}, false}}},
        Listing{"OneParagraphAlone", 1, false, false, true, true, {{{0, 9}, false}}},
        // The program tells no order: any edge may have more beyond it.
        Listing{"NoOrderTold", 3, false, false, false, true, {{{0, 9}, true}, {{20, 9}, true}, {{12, 3}, false}}},
        // A document that lists all it holds says nothing of what is beyond.
        Listing{"ListsAll", 3, true, true, true, false, {{{0, 29}, false}}}),
    [](const ::testing::TestParamInfo<Listing>& info) { return std::string(info.param.name); });

// A word processor's document lists, among its paragraphs on screen, each
// page's header and footer, and its frames and pictures after the page's
// text: none of them is the user's text.
std::shared_ptr<ScriptedNode> pagePart(const std::string& text) {
    auto part = node(std::nullopt);
    part->placed = TextNode::Placement::apart;
    part->inside = {node(text)};
    return part;
}

std::shared_ptr<ScriptedNode> listedDocument(const std::vector<std::shared_ptr<ScriptedNode>>& listed) {
    auto document = node(std::nullopt);
    document->onlyShown = true;
    document->inside.assign(listed.begin(), listed.end());
    return document;
}

std::string selectedText(const FieldText& text) {
    const auto range = text.selection().range;
    if (!range) return "";
    return platform::substringUtf16(text.text(), range->location, range->length).value_or("");
}

TEST(FieldText, APagesFooterAndTheNextOnesHeaderAreNoTextOfTheUsersAndASelectionAroundThemIsInDoubt) {
    auto first = node(kFirstLine);
    auto second = node(kSecondLine);
    first->flows.to = true;
    second->flows.from = true;
    const auto document =
        listedDocument({pagePart("Encabezado"), first, pagePart("P\xC3\xA1gina 1"), pagePart("Encabezado"), second,
                        pagePart("P\xC3\xA1gina 2")});
    ASSERT_EQ(FieldText(document).text(), kFirstLine + "\n" + kSecondLine);
    // Across the page break.
    first->selected = {{18, 24}};
    second->selected = {{0, 24}};
    EXPECT_EQ(selectedText(FieldText(document)), "texto.\n" + kSecondLine);
    EXPECT_TRUE(FieldText(document).selection().inDoubt);
    // Up to the end of the page, or from the top of the next: whole.
    second->selected.reset();
    EXPECT_EQ(selectedText(FieldText(document)), "texto.");
    EXPECT_FALSE(FieldText(document).selection().inDoubt);
    first->selected.reset();
    second->selected = {{0, 7}};
    EXPECT_EQ(selectedText(FieldText(document)), "Segunda");
    EXPECT_FALSE(FieldText(document).selection().inDoubt);
}

// What the document lists first or last may be set apart from its flow
// (a footer of the page before, a picture of the page's): the paragraph at
// the edges of its flow tells what lies beyond them.
struct Edges {
    const char* name;
    bool footerFirst, pictureLast;  // listed before and after the paragraph
    bool before, after;             // the paragraph flows from one before, to one after
    bool inDoubt;                   // the paragraph selected whole
};

void PrintTo(const Edges& c, std::ostream* os) { *os << c.name; }

class PagePartsAtTheEdges : public ::testing::TestWithParam<Edges> {};

TEST_P(PagePartsAtTheEdges, TellNothingOfWhatLiesBeyond) {
    const Edges& c = GetParam();
    auto paragraph = node("Uno");
    paragraph->flows = {c.before, c.after};
    paragraph->selected = {{0, 3}};
    auto picture = node(std::nullopt);
    picture->placed = TextNode::Placement::apart;
    std::vector<std::shared_ptr<ScriptedNode>> listed{paragraph};
    if (c.footerFirst) listed.insert(listed.begin(), pagePart("P\xC3\xA1gina 1"));
    if (c.pictureLast) listed.push_back(picture);
    const FieldText text(listedDocument(listed));
    EXPECT_EQ(text.text(), "Uno");
    EXPECT_EQ(text.selection().inDoubt, c.inDoubt);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, PagePartsAtTheEdges,
    ::testing::Values(Edges{"FooterFirstMoreBefore", true, false, true, false, true},
                      Edges{"PictureLastMoreAfter", false, true, false, true, true},
                      Edges{"BothAndMoreOnEachSide", true, true, true, true, true},
                      Edges{"BothAndAllOfIt", true, true, false, false, false}),
    [](const ::testing::TestParamInfo<Edges>& info) { return std::string(info.param.name); });

// A table tells no neighbours of its own (its cells' paragraphs do): at the
// edge of those listed, what lies beyond it is not known.
TEST(FieldText, ASelectionReachingATableAtTheEdgeOfThoseListedIsInDoubt) {
    auto paragraph = node("Uno");
    paragraph->flows.to = true;
    auto cell = node("Celda");
    auto table = node(std::nullopt);
    table->inside = {cell};
    cell->selected = {{0, 5}};
    const FieldText text(listedDocument({paragraph, table}));
    EXPECT_EQ(text.text(), "Uno\nCelda");
    EXPECT_TRUE(text.selection().inDoubt);
}

// An empty paragraph tells no selection of its own: a selection that ends
// at one on the edge of those listed may go on past it.
TEST(FieldText, ASelectionReachingAnEdgePastEmptyParagraphsIsInDoubt) {
    auto emptyFirst = node("");
    auto middle = node("P\xC3\xA1rrafo");
    auto emptyLast = node("");
    emptyFirst->flows = {true, true};
    middle->flows = {true, true};
    emptyLast->flows = {true, true};
    middle->selected = {{0, 7}};
    const auto document = listedDocument({emptyFirst, middle, emptyLast});
    EXPECT_EQ(FieldText(document).text(), "\nP\xC3\xA1rrafo\n");
    EXPECT_TRUE(FieldText(document).selection().inDoubt);
    // Inside the paragraph, away from the edges: whole.
    middle->selected = {{1, 6}};
    EXPECT_FALSE(FieldText(document).selection().inDoubt);
    // Nothing beyond the empty paragraphs: whole.
    emptyFirst->flows.from = false;
    emptyLast->flows.to = false;
    middle->selected = {{0, 7}};
    EXPECT_FALSE(FieldText(document).selection().inDoubt);
}

// An empty paragraph at one edge of those listed, with more beyond it: a
// selection that reaches that edge past it may go on; each edge alone.
struct EmptyEdge {
    const char* name;
    bool atTop;
};

void PrintTo(const EmptyEdge& c, std::ostream* os) { *os << c.name; }

class AnEmptyParagraphAtOneEdge : public ::testing::TestWithParam<EmptyEdge> {};

TEST_P(AnEmptyParagraphAtOneEdge, PutsASelectionReachingThatEdgeInDoubt) {
    const EmptyEdge& c = GetParam();
    auto empty = node("");
    auto paragraph = node("P\xC3\xA1rrafo");
    empty->flows = {true, true};
    paragraph->flows = {c.atTop, !c.atTop};  // from or to the empty one, nothing on its other side
    paragraph->selected = {{0, 7}};
    const auto document = c.atTop ? listedDocument({empty, paragraph}) : listedDocument({paragraph, empty});
    EXPECT_EQ(FieldText(document).text(), c.atTop ? "\nP\xC3\xA1rrafo" : "P\xC3\xA1rrafo\n");
    EXPECT_TRUE(FieldText(document).selection().inDoubt);
    // Away from that edge: whole.
    paragraph->selected = {{1, 6}};
    EXPECT_FALSE(FieldText(document).selection().inDoubt);
    // Nothing beyond the empty paragraph: whole.
    (c.atTop ? empty->flows.from : empty->flows.to) = false;
    paragraph->selected = {{0, 7}};
    EXPECT_FALSE(FieldText(document).selection().inDoubt);
}

INSTANTIATE_TEST_SUITE_P(Documents, AnEmptyParagraphAtOneEdge,
                         ::testing::Values(EmptyEdge{"Top", true}, EmptyEdge{"Bottom", false}),
                         [](const ::testing::TestParamInfo<EmptyEdge>& info) { return std::string(info.param.name); });

// A paragraph that runs onto the next page: the word processor lists each
// page's part of it as an object of its own, each flowing to the other, as
// it lists two paragraphs. "El párrafo sigue" on one page, "en la otra
// página." on the next.
struct Parts {
    const char* name;
    std::optional<std::pair<long, long>> first, second;  // selected in each part
    std::optional<TextRange> read;                       // none: in doubt
};

void PrintTo(const Parts& c, std::ostream* os) { *os << c.name; }

class PartsOfOneParagraph : public ::testing::TestWithParam<Parts> {};

TEST_P(PartsOfOneParagraph, AreReadOneByOneAndASelectionAcrossThemIsInDoubt) {
    const Parts& c = GetParam();
    auto first = node("El p\xC3\xA1rrafo sigue");
    auto second = node("en la otra p\xC3\xA1gina.");
    first->flows.to = true;
    second->flows.from = true;
    first->selected = c.first;
    second->selected = c.second;
    const FieldText text(listedDocument({first, second}));
    ASSERT_EQ(text.text(), "El p\xC3\xA1rrafo sigue\nen la otra p\xC3\xA1gina.");
    const auto selection = text.selection();
    EXPECT_EQ(selection.inDoubt, !c.read.has_value());
    if (c.read) {
        EXPECT_EQ(selection.range, c.read);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, PartsOfOneParagraph,
    ::testing::Values(Parts{"AcrossBoth", {{11, 16}}, {{0, 5}}, std::nullopt},             // "sigue\nen la"
                      Parts{"InsideTheFirst", {{3, 10}}, std::nullopt, TextRange{3, 7}},    // "párrafo"
                      Parts{"InsideTheSecond", std::nullopt, {{6, 10}}, TextRange{23, 4}},  // "otra"
                      Parts{"ToTheEndOfTheFirst", {{11, 16}}, std::nullopt, TextRange{11, 5}}),
    [](const ::testing::TestParamInfo<Parts>& info) { return std::string(info.param.name); });

// An object listed whose role cannot be read may be a paragraph of the
// user's: it is text not read, which a selection that reaches it may go on
// in. "Uno", that object ("Dos"), "Tres".
struct Unplaced {
    const char* name;
    std::optional<std::pair<long, long>> first, unknown, second;  // selected in each
    bool inDoubt;
};

void PrintTo(const Unplaced& c, std::ostream* os) { *os << c.name; }

class AnObjectOfUnknownPlace : public ::testing::TestWithParam<Unplaced> {};

TEST_P(AnObjectOfUnknownPlace, IsTextNotRead) {
    const Unplaced& c = GetParam();
    auto first = node("Uno");
    auto unknown = node("Dos");
    auto second = node("Tres");
    unknown->placed = TextNode::Placement::unknown;
    first->flows = {false, true};
    unknown->flows = {true, true};
    second->flows = {true, false};
    first->selected = c.first;
    unknown->selected = c.unknown;
    second->selected = c.second;
    const FieldText text(listedDocument({first, unknown, second}));
    ASSERT_EQ(text.text(), "Uno\nTres");
    EXPECT_EQ(text.selection().inDoubt, c.inDoubt);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, AnObjectOfUnknownPlace,
    ::testing::Values(Unplaced{"SelectionStartsInIt", std::nullopt, {{1, 3}}, {{0, 4}}, true},
                      Unplaced{"SelectionEndsInIt", {{0, 3}}, {{0, 2}}, std::nullopt, true},
                      Unplaced{"SelectionAroundIt", {{1, 3}}, {{0, 3}}, {{0, 2}}, true},
                      Unplaced{"SelectionAwayFromIt", std::nullopt, std::nullopt, {{1, 4}}, false}),
    [](const ::testing::TestParamInfo<Unplaced>& info) { return std::string(info.param.name); });

// A container of more objects than are read: a selection reaching the last
// one read may go on past it.
TEST(FieldText, ASelectionReachingTheLastObjectReadOfAContainerTooBigIsInDoubt) {
    auto document = node(std::nullopt);
    std::vector<std::shared_ptr<ScriptedNode>> paragraphs;
    for (int i = 0; i < 600; ++i) {
        paragraphs.push_back(node("p"));
        document->inside.push_back(paragraphs.back());
    }
    // The last hundred selected: those read end the text read.
    for (int i = 500; i < 600; ++i) paragraphs[static_cast<size_t>(i)]->selected = {{0, 1}};
    for (int i = 450; i < 500; ++i) paragraphs[static_cast<size_t>(i)]->selected = {{0, 1}};
    const FieldText text(document);
    EXPECT_LT(platform::utf16Length(text.text()), 1199u);
    EXPECT_TRUE(text.selection().inDoubt);
    for (const auto& paragraph : paragraphs) paragraph->selected.reset();
    paragraphs[10]->selected = {{0, 1}};
    EXPECT_FALSE(FieldText(document).selection().inDoubt);
}

// Two lines as a word processor's document holds them (each paragraph an
// object of its own) or as a web editor does (each embedded in its text),
// the editor telling `editorSelected` of its own text and its caret at `editorCaret`.
TextNodeRef twoLinesIn(bool document, const std::shared_ptr<ScriptedNode>& first,
                       const std::shared_ptr<ScriptedNode>& second, std::pair<long, long> editorSelected,
                       long editorCaret) {
    if (document) {
        auto root = node(std::nullopt);
        root->inside = {first, second};
        return root;
    }
    auto editor = node(kEmbed + kEmbed);
    editor->embedded = {{0, first}, {1, second}};
    editor->selected = editorSelected;
    editor->caretAt = editorCaret;
    return editor;
}

// The first of two lines selected as people select a line, from its start
// down to the next: each object tells only its own part, the first line
// whole; where the caret lies tells whether the line's end came with it.
struct LineEnd {
    const char* name;
    bool document;  // a word processor's paragraphs; else a web editor's, embedded in it
    enum class Caret { nextLine, lineEnd, start } caret;
    std::optional<std::string> read;  // none: in doubt
};

void PrintTo(const LineEnd& c, std::ostream* os) { *os << c.name; }

class ASelectionEndingAtALinesEnd : public ::testing::TestWithParam<LineEnd> {};

TEST_P(ASelectionEndingAtALinesEnd, HoldsTheLineEndWhereTheCaretLiesPastIt) {
    const LineEnd& c = GetParam();
    auto first = node(kFirstLine);
    auto second = node(kSecondLine);
    first->selected = {{0, 24}};
    // The editor's caret is at the paragraph that holds it.
    const TextNodeRef root = twoLinesIn(c.document, first, second, {0, 1}, c.caret == LineEnd::Caret::nextLine ? 1 : 0);
    switch (c.caret) {
        case LineEnd::Caret::nextLine: second->caretAt = 0; break;
        case LineEnd::Caret::lineEnd: first->caretAt = 24; break;
        case LineEnd::Caret::start: first->caretAt = 0; break;
    }
    const FieldText text(root);
    ASSERT_EQ(text.text(), kFirstLine + "\n" + kSecondLine);
    EXPECT_EQ(text.selection().inDoubt, !c.read.has_value());
    if (c.read) {
        EXPECT_EQ(selectedText(text), *c.read);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ASelectionEndingAtALinesEnd,
    ::testing::Values(LineEnd{"DocumentDownToTheNextLine", true, LineEnd::Caret::nextLine, kFirstLine + "\n"},
                      LineEnd{"DocumentToTheLinesEnd", true, LineEnd::Caret::lineEnd, kFirstLine},
                      LineEnd{"DocumentMadeBackwards", true, LineEnd::Caret::start, std::nullopt},
                      LineEnd{"EditorDownToTheNextLine", false, LineEnd::Caret::nextLine, kFirstLine + "\n"},
                      LineEnd{"EditorToTheLinesEnd", false, LineEnd::Caret::lineEnd, kFirstLine},
                      LineEnd{"EditorMadeBackwards", false, LineEnd::Caret::start, std::nullopt}),
    [](const ::testing::TestParamInfo<LineEnd>& info) { return std::string(info.param.name); });

// The second of two lines selected to its end, with the first one's end or
// not (End on the first, Shift+Down, Shift+End): a word processor's first
// paragraph tells no selection of its end alone, so only a caret at the
// selection's start tells that it begins there. A web editor tells the
// selection over the break itself.
struct LineStart {
    const char* name;
    bool document;
    bool caretAtTheStart;
    bool inDoubt;
};

void PrintTo(const LineStart& c, std::ostream* os) { *os << c.name; }

class ASelectionBeginningAtALinesStart : public ::testing::TestWithParam<LineStart> {};

TEST_P(ASelectionBeginningAtALinesStart, IsInDoubtWhereNothingTellsWhetherTheLineEndBeforeItIsSelected) {
    const LineStart& c = GetParam();
    auto first = node(kFirstLine);
    auto second = node(kSecondLine);
    second->selected = {{0, 24}};
    second->caretAt = c.caretAtTheStart ? 0 : 24;
    const FieldText text(twoLinesIn(c.document, first, second, {1, 2}, 1));
    EXPECT_EQ(selectedText(text), kSecondLine);
    EXPECT_EQ(text.selection().inDoubt, c.inDoubt);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ASelectionBeginningAtALinesStart,
    ::testing::Values(LineStart{"DocumentItsCaretAtItsEnd", true, false, true},
                      LineStart{"DocumentMadeBackwards", true, true, false},
                      LineStart{"EditorItsCaretAtItsEnd", false, false, false}),
    [](const ::testing::TestParamInfo<LineStart>& info) { return std::string(info.param.name); });

// A line typed into an empty web editor is the editor's own text, the next
// one a paragraph it embeds: the editor tells its caret at the embedded
// paragraph's place both where the caret lies in that paragraph and where it
// lies at the first line's end, and only the paragraph tells which.
TEST(FieldText, TheCaretAtTheEndOfBareTextBeforeAnEmbeddedParagraphIsBeforeTheBreak) {
    auto second = node(kSecondLine);
    auto editor = node(kFirstLine + kEmbed);
    editor->embedded = {{24, second}};
    editor->selected = {{0, 24}};
    editor->caretAt = 24;
    second->caretAt = 0;
    EXPECT_EQ(FieldText(editor).caret(), 25);
    EXPECT_EQ(selectedText(FieldText(editor)), kFirstLine + "\n");
    second->caretAt.reset();
    EXPECT_EQ(FieldText(editor).caret(), 24);
    EXPECT_EQ(selectedText(FieldText(editor)), kFirstLine);
}

// Down past an empty line: both line ends come with the first line.
TEST(FieldText, ASelectionDownPastAnEmptyLineHoldsBothLineEnds) {
    auto first = node(kFirstLine);
    auto empty = node("");
    auto second = node(kSecondLine);
    auto document = node(std::nullopt);
    document->inside = {first, empty, second};
    first->selected = {{0, 24}};
    empty->caretAt = 0;
    EXPECT_EQ(selectedText(FieldText(document)), kFirstLine + "\n");
    empty->caretAt.reset();
    second->caretAt = 0;
    EXPECT_EQ(selectedText(FieldText(document)), kFirstLine + "\n\n");
}

// A word processor's table of two rows, a line in each cell, between two
// paragraphs: a selection that spans two cells, or a cell and what lies
// outside the table, is told so.
struct Cells {
    const char* name;
    std::optional<std::pair<long, long>> before, firstCell, secondCell;  // selected in each paragraph
    bool across;
};

void PrintTo(const Cells& c, std::ostream* os) { *os << c.name; }

class ATablesCells : public ::testing::TestWithParam<Cells> {};

TEST_P(ATablesCells, ASelectionSpanningThemIsToldAcrossCells) {
    const Cells& c = GetParam();
    auto before = node("Antes");
    auto first = node(kFirstLine);
    auto second = node(kSecondLine);
    before->selected = c.before;
    first->selected = c.firstCell;
    second->selected = c.secondCell;
    auto table = node(std::nullopt);
    for (const auto& paragraph : {first, second}) {
        auto cell = node(std::nullopt);
        cell->cell = true;
        cell->inside = {paragraph};
        table->inside.push_back(cell);
    }
    auto document = node(std::nullopt);
    document->inside = {before, table};
    const FieldText text(document);
    ASSERT_EQ(text.text(), "Antes\n" + kFirstLine + "\n" + kSecondLine);
    const auto selection = text.selection();
    ASSERT_TRUE(selection.range);
    EXPECT_EQ(selection.acrossTableCells, c.across);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ATablesCells,
    ::testing::Values(Cells{"BothCellsWhole", std::nullopt, {{0, 24}}, {{0, 24}}, true},
                      Cells{"FromOneCellIntoTheNext", std::nullopt, {{18, 24}}, {{0, 7}}, true},
                      Cells{"FromBeforeTheTableIntoItsFirstCell", {{0, 5}}, {{0, 7}}, std::nullopt, true},
                      Cells{"InsideOneCell", std::nullopt, std::nullopt, {{0, 7}}, false},
                      Cells{"AOneCellsLineWhole", std::nullopt, {{0, 24}}, std::nullopt, false},
                      Cells{"OutsideTheTable", {{0, 5}}, std::nullopt, std::nullopt, false}),
    [](const ::testing::TestParamInfo<Cells>& info) { return std::string(info.param.name); });

// An object the program lists but does not give is text not read where it
// lies: a selection around it is not the text read between its ends.
TEST(FieldText, AnObjectListedButNotGivenIsTextNotReadInItsPlace) {
    auto first = node("Uno");
    auto missing = node("Dos");
    auto second = node("Tres");
    auto document = node(std::nullopt);
    document->inside = {first, missing, second};
    document->notGiven = {1};
    first->selected = {{1, 3}};
    second->selected = {{0, 2}};
    ASSERT_EQ(FieldText(document).text(), "Uno\nTres");
    EXPECT_TRUE(FieldText(document).selection().inDoubt);
    // Away from it: read.
    first->selected = {{0, 2}};
    second->selected.reset();
    EXPECT_FALSE(FieldText(document).selection().inDoubt);
}

TEST(FieldText, BoundsAreAskedOfTheObjectWhereTheRangeBegins) {
    RichText editor;
    const FieldText text(editor.root);
    EXPECT_TRUE(text.bounds({13, 7}));
    EXPECT_EQ(editor.paragraph->extentsAsked, (std::vector<std::pair<long, long>>{{0, 7}}));
    EXPECT_TRUE(text.bounds({5, 10}));
    EXPECT_EQ(editor.root->extentsAsked, (std::vector<std::pair<long, long>>{{5, 13}}));
}

}  // namespace
