#pragma once

#include <QtGlobal>

#include <string_view>
#include <vector>

class Metrics;
class QPainter;
class QPointF;

// Draws `row` with its left end at `origin` (baseline at origin.y() +
// ascent), each run between tabs where `xs` (its positions) puts it.
void drawRow(QPainter &painter, const Metrics &metrics, const QPointF &origin, std::string_view row,
    const std::vector<qreal> &xs);
