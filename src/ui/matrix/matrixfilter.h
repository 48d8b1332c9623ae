#pragma once

#include "model/instant.h"
#include "model/reading.h"
#include "model/store.h"

#include <QString>

#include <vector>

// Which of the matrix's stores are listed: those that match the search text and, with "only
// available", those where a variant can be picked up now (display/storefilter).
class MatrixFilter
{
public:
    explicit MatrixFilter(std::vector<Store> stores);

    // False when nothing changed.
    bool setSearch(const QString &search);
    bool setOnlyAvailable(bool onlyAvailable);
    const QString &search() const { return m_search; }
    bool onlyAvailable() const { return m_onlyAvailable; }

    // Whether the store of `row` (in the order given) is listed.
    bool listed(int row, Instant now, const ReadingMap &pickups) const;

private:
    std::vector<Store> m_stores;
    std::vector<bool> m_matchesSearch;
    QString m_search;
    bool m_onlyAvailable = false;
};
