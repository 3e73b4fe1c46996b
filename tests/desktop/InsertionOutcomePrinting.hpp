/*
 * Writes each outcome as its kind plus the details that kind carries; GoogleTest finds these
 * PrintTo overloads through the namespace of the argument's type, and inline lets several test
 * sources include them.
 */
#pragma once

#include <ostream>
#include <string>

#include "app/Insertion/TextInserter.hpp"
#include "app/Insertion/TextReplacement.hpp"

// How a failed check shows an insertion's or an undo's outcome: one
// definition for every desktop test of the binary.
namespace Parlox {

// An inserted outcome without a position prints nil in its place, so the empty optional is never
// dereferenced; with at = 5 the text starts "inserted(5, ".
inline void PrintTo(const TextInserter::Outcome& o, std::ostream* os) {
    switch (o.kind) {
        case TextInserter::Outcome::Kind::inserted:
            *os << "inserted(" << (o.at ? std::to_string(*o.at) : "nil") << ", " << o.selected << ")";
            return;
        case TextInserter::Outcome::Kind::copied: *os << "copied(" << o.message << ")"; return;
        case TextInserter::Outcome::Kind::failed: *os << "failed(" << o.message << ")"; return;
        case TextInserter::Outcome::Kind::calledOff: *os << "calledOff"; return;
    }
}

// Only a failure carries details: reason "x" with partlyUndone set prints "failed(x, part way)",
// otherwise "failed(x)".
inline void PrintTo(const TextReplacement::Outcome& o, std::ostream* os) {
    switch (o.kind) {
        case TextReplacement::Outcome::Kind::replaced: *os << "replaced"; return;
        case TextReplacement::Outcome::Kind::commandZ: *os << "commandZ"; return;
        case TextReplacement::Outcome::Kind::failed:
            *os << "failed(" << o.reason << (o.partlyUndone ? ", part way" : "") << ")";
            return;
    }
}

}  // namespace Parlox
