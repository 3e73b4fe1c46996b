#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility/Accessibility.hpp"
#include "platform/accessibility/TextNode.hpp"

namespace platform::accessibility {

// A field's text as a user sees it, read once from the objects that make it
// up. A rich-text field embeds paragraphs and links as objects of their own,
// each an U+FFFC in its parent's text: each is read as its own text, a
// paragraph set apart by a line break, as a screen reader reads it. A list
// item's marker is not read, also one drawn in an element of its own. A
// document whose paragraphs are objects of their own (and has no text of
// its own) reads as its paragraphs, one per line. A character beyond the
// Basic Multilingual Plane is one character, whatever the program counts,
// without the filler some programs put after it. Offsets are UTF-16 units
// of that text; each read and each selection goes to the object that holds
// the text, in that program's own count. What the program does not list
// (the paragraphs of a word processor's document off screen, objects past
// this reader's limits) is not in the text: where it lies is known. Nor is
// what such a document lists apart from its own flow (its pages' headers
// and footers, frames, pictures): a selection around it is in doubt. Nor
// is what it lists without telling where it lies: text not read. It lists
// each page's part of a paragraph as an object of its own, which nothing
// tells from a paragraph, and tells not all its list labels, notes and page
// breaks: a selection across two objects it lists is in doubt.
class FieldText {
public:
    // What was selected, read from every object of the field.
    struct Selection {
        std::optional<TextRange> range;  // none when nothing is selected
        // The range is not to be trusted: the program's offsets for it may
        // count a character beyond the Basic Multilingual Plane otherwise
        // than its text does and one of its ends is not confirmed, or it
        // covers an object whose text cannot be read, or it reaches text
        // that was not read (also past empty paragraphs only), or lies
        // around an object set apart from the document's flow, or spans two
        // objects of a document that lists only those on screen, or an
        // editable field tells neither a selection nor a caret (its
        // accessibility has not caught up with it), or it ends where a line
        // break between two objects begins and its caret, at its start,
        // does not tell whether the break is selected, or it begins where
        // a document's paragraph begins and its caret, at its end, does not
        // tell whether the break before it is selected. A selection whose
        // caret lies past such a break holds it: the line's end selected
        // with the line.
        bool inDoubt = false;
        // It spans cells of a table (or a cell and text around the table):
        // a word processor pastes into each cell of such a selection.
        bool acrossTableCells = false;
        // It begins before a list item's bullet drawn in an element of its
        // own, where the item's text begins: the program's selection takes
        // the bullet in.
        bool takesADrawnBullet = false;
    };

    // `editable`: the field is one the user writes in, where the caret always is.
    explicit FieldText(TextNodeRef root, bool editable = false);

    // Whether the field gave any text at all.
    bool hasText() const { return hasText_; }
    const std::string& text() const { return text_; }
    // Whether the text holds the field's whole text: no part of it lies
    // unread (off screen in a document that lists what it shows, past this
    // reader's limits, or where the program does not tell).
    bool readWhole() const { return unread_.empty(); }

    // `asked`: the range this reader last asked the program to select. A
    // program that tells a selection, with its caret at that range's end
    // and that range's start before any character its counts may disagree
    // on, has that range selected; so has one that tells exactly it.
    Selection selection(std::optional<TextRange> asked = std::nullopt) const;
    // Where the caret is; none when no object of the field has it.
    std::optional<int64_t> caret() const;
    // Selects the range, in the object that holds it, or in the object that
    // embeds the objects it spans when it begins and ends at their edges;
    // false where no one object can take it or the program refuses.
    bool select(TextRange range) const;
    // Whether a list item's bullet drawn in an element of its own, not
    // read, stands right before `flat`, where the item's text begins.
    bool bulletDrawnApartBefore(int64_t flat) const;
    // The screen rectangle of the range (of its first object's part, when it spans several).
    std::optional<Rect> bounds(TextRange range) const;

private:
    struct Node {
        TextNodeRef object;
        int parent = -1;
        long embedOffset = -1;  // where its parent's text embeds it; -1 when not embedded
        bool hasText = false;
        long rawLength = 0;      // its length in its own count
        bool beyondBmp = false;  // its text has a character beyond the Basic Multilingual Plane
        // Where the first such character is, in its own count: up to there
        // every count agrees.
        long firstBeyondBmp = -1;
        // It counts code points, with no filler: its selection's offsets may
        // count such characters otherwise than its text (a conversion of its
        // own for each call), which a program that counts UTF-16 units, or
        // puts a filler after each, does not make.
        bool countsMayDisagree = false;
        // A list item's marker that its text begins with, not read: its own
        // text, or a bullet drawn in an element of its own.
        long marker = 0;
        bool markerDrawnApart = false;  // that marker is a bullet drawn in an element of its own
        int cell = -1;           // the table cell it lies in (itself, where it is one); -1: none
        int64_t flatStart = 0, flatEnd = 0;
    };
    // One UTF-16 unit of the text: the object it comes from and the
    // character it is, in that object's count. A line break set between
    // paragraphs has rawStart == rawEnd: the place between them in the
    // object that embeds them (-1 where that object has no text).
    struct Unit {
        int node;
        long rawStart;
        long rawEnd;
    };
    struct Position {
        int node;
        long raw;
    };
    // An embedded object that gives no text (a picture), by its place in its parent.
    struct Opaque {
        int node;
        long raw;
    };

    // Reads `object` into the text; `separate`: a paragraph of a document
    // that follows another, on a line of its own. Its index in nodes_.
    int read(const TextNodeRef& object, int parent, long embedOffset, int depth, bool separate);
    void readText(int node, const std::string& raw, bool countsUtf16, int depth);
    void readEmbedded(int node, long offset, int depth);
    // Whether `child`, embedded at `offset` of `node`'s text, is a list
    // item's bullet drawn in an element of its own before the item's text
    // (by a web page's style sheet): the item's marker, not read.
    bool isDrawnBullet(int node, long offset, TextNode& child) const;
    // A filler after a character beyond the Basic Multilingual Plane: part of that character.
    void extendOverFiller(int node, long offset, long width);
    void readChildren(int node, int depth, bool separate);
    // Whether `child`, listed by a document that lists only the objects on
    // screen, is left out of the text (set apart from its flow, or where it
    // lies not told), its place noted.
    bool leftOut(TextNode& child);
    void append(char32_t codePoint, int node, long rawStart, long rawEnd);
    // A line break before an embedded paragraph, unless a line ends there already.
    void breakLine(int node, long raw);
    // The line break between two paragraphs of a document.
    void paragraphBreak(int node);

    // The program's selection in `node`, in its own count, with ends it
    // confirms (`inDoubt` set where it does not); none where it tells none.
    // `asked`: the range asked for, in the node's own count, where both its ends are in it.
    std::optional<std::pair<long, long>> selectionIn(const Node& node, bool& inDoubt,
                                                     const std::optional<std::pair<long, long>>& asked) const;
    // Text not read after the last object a container lists (`more`: it
    // holds more), and, for one that lists only the objects on screen,
    // before or after the first and last of its own flow it lists.
    void noteUnlisted(bool more, bool onlyShown, int firstFlow, int lastFlow);
    // A selection [low, high) that ends right before a line break between
    // two objects: the break is selected too where the caret lies past it;
    // `inDoubt` is set where the caret at its start cannot tell.
    void takeLineEnd(int64_t low, int64_t& high, bool& inDoubt) const;
    // Whether the text in [from, to) lies in more than one table cell, or in one and outside it.
    bool spansCells(int64_t from, int64_t to) const;
    // A line break set between two objects, no character of theirs.
    static bool isLineBreak(const Unit& unit);
    // Whether two units are the halves of one character beyond the Basic
    // Multilingual Plane (a line break set where an object's text goes on,
    // as after an embedded paragraph, is no half of the character after it).
    static bool halvesOfOne(const Unit& first, const Unit& second);
    // One set between two paragraphs of a document, which no object holds.
    static bool isParagraphBreak(const Unit& unit);
    // Whether the text in [from, to) is line breaks alone.
    bool onlyLineBreaks(int64_t from, int64_t to) const;
    std::optional<int64_t> caretIn(int node) const;
    int64_t flatPosition(int node, long raw, bool beforeBreak = false) const;
    std::optional<Position> startOf(int64_t flat) const;
    std::optional<Position> endOf(int64_t flat) const;
    std::optional<Position> lifted(Position position) const;

    std::vector<Node> nodes_;
    std::vector<Unit> units_;
    std::vector<Opaque> opaque_;
    // Places in the text where text of the field that was not read lies.
    std::vector<int64_t> unread_;
    // Places where a document's objects set apart from its flow (a page's
    // header or footer, a frame, a picture) lie, left out of the text.
    std::vector<int64_t> apart_;
    // Places between two objects such a document lists, which may be two
    // parts of one paragraph.
    std::vector<int64_t> betweenListed_;
    std::string text_;
    bool hasText_ = false;
    bool editable_ = false;
    // A line break owed after a paragraph, set only if text follows it.
    std::optional<Position> pendingBreak_;
};

}  // namespace platform::accessibility
