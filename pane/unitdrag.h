#pragma once

#include <QtGlobal>

#include <utility>

class TextStore;

// A mouse selection by words or lines: the word or line first clicked stays
// selected while the drag extends by whole words or lines.
class UnitDrag {
public:
    enum class Unit { Character, Word, Line };
    Unit unit() const { return m_unit; }
    void start(Unit unit, std::pair<qsizetype, qsizetype> first)
    {
        m_unit = unit;
        m_firstUnit = first;
    }
    // The anchor and caret of a drag by words or lines that reached `at`.
    std::pair<qsizetype, qsizetype> unitsTo(const TextStore &store, qsizetype at) const;

private:
    Unit m_unit = Unit::Character;
    std::pair<qsizetype, qsizetype> m_firstUnit;
};
