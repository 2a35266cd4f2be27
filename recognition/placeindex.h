#pragma once

#include "placerows.h"

#include <QList>

// The rows of the code table with the places above each, found by name
// (所属地区 within the same 省市名), which every reader ranks places by.
class PlaceIndex
{
public:
    explicit PlaceIndex(const QList<PlaceRow> &rows);

    const QList<PlaceRow> &rows() const { return m_rows; }
    // The places above a row, nearest first.
    const QList<int> &ancestors(int row) const { return m_ancestors[row]; }
    // A province or autonomous region names no city; a municipality (北京市) and
    // a special administrative region do.
    bool isProvinceAlone(int row) const;
    // A county, a district, a banner or a county-level city (乐清市 under 温州市,
    // 东方市 directly under 海南省): a name of this level is often also a word.
    bool isCountyLevel(int row) const;

private:
    QList<PlaceRow> m_rows;
    QList<QList<int>> m_ancestors;
};
