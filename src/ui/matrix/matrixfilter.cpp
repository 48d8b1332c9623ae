/*
 * Decides which stores the matrix lists. Search results are kept per store and renewed when the
 * text changes, while availability is judged in listed() at each call, as it depends on the time
 * and readings passed in. The setters return whether anything changed.
 */
#include "ui/matrix/matrixfilter.h"

#include "display/storefilter.h"

// The size is read from the member, since the parameter has been moved from by then.
MatrixFilter::MatrixFilter(std::vector<Store> stores)
    : m_stores(std::move(stores)), m_matchesSearch(m_stores.size(), true)
{
}

bool MatrixFilter::setSearch(const QString &search)
{
    if (search == m_search)
        return false;
    m_search = search;
    // The search text changes by typing only, so the stores are matched here once per edit.
    for (std::size_t row = 0; row < m_stores.size(); ++row)
        m_matchesSearch.at(row) = StoreFilter::matchesSearch(m_stores.at(row), search);
    return true;
}

bool MatrixFilter::setOnlyAvailable(bool onlyAvailable)
{
    if (onlyAvailable == m_onlyAvailable)
        return false;
    m_onlyAvailable = onlyAvailable;
    return true;
}

bool MatrixFilter::listed(int row, Instant now, const ReadingMap &pickups) const
{
    const auto at = std::size_t(row);
    return m_matchesSearch.at(at) &&
           StoreFilter::passesAvailability(m_stores.at(at), m_onlyAvailable, now, pickups);
}
