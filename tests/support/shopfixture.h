#pragma once

#include "model/instant.h"
#include "support/testclock.h"
#include "support/testshop.h"

#include <QNetworkAccessManager>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// What a test of whole refreshes stands on: a network manager that never takes a proxy, a
// loopback shop and an empty temporary home that are made afresh for every test, and a
// standing clock. A test class derives from it beside QObject and calls startShop() from its
// init().
class ShopFixture
{
protected:
    ShopFixture();

    // A listening shop, an empty home and the clock at `now`. Fails the running test when the
    // shop cannot listen or the home cannot be made.
    void startShop(Instant now);
    // Where the tracker keeps its cache file in the home.
    QString cachePath() const;

    QNetworkAccessManager m_network;
    std::unique_ptr<TestShop> m_shop;
    std::unique_ptr<QTemporaryDir> m_home;
    TestClock m_clock;
};
