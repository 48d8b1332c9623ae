#pragma once

#include "alerts/alertsink.h"
#include "model/instant.h"
#include "push/pushmessage.h"
#include "push/pushtarget.h"
#include "tracker/settingsfiles.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

class PushDelivery;
class PushRecordKeeper;
class Radar;

// The alerts as pushes to the user's targets (PushSettings), beside the desktop notification:
// each announcement's cells that a target has not had yet become one message to it, with the
// notification's title and lines, the shop's product page and the members of one `--watch
// --json` line for those cells. Which cells a target has had is the record shared by every
// process of the account (PushRecord, beside the followed trackers' cache file), claimed on a
// thread of its own: a cell is pushed once per target however many processes find it, and again
// only once it has gone unavailable or stale and comes back. The desktop notification's "seen"
// has no part in it.
//
// For targets that ask for it, a followed tracker whose refreshes have brought no reading for
// `failureAfter` (from the later of its newest reading and the start of following it) is pushed
// once as failing, and once as recovered when a refresh brings readings again, also once across
// processes. Nothing goes out before the sales start. Neither a refresh nor an announcement ever
// waits for the record's file or for a delivery.
class PushSink : public QObject, public AlertSink
{
    Q_OBJECT
public:
    struct Options
    {
        // The targets' file; read again when its stamp has changed.
        QString settingsPath;
        std::chrono::seconds failureAfter = std::chrono::minutes(30);
    };

    // Sends through `delivery`, which must outlive the sink. The targets are those of
    // PushSettings::defaultPath() unless `options` names another file.
    explicit PushSink(PushDelivery &delivery, QObject *parent = nullptr);
    PushSink(PushDelivery &delivery, Options options, QObject *parent = nullptr);
    ~PushSink() override;

    // Follows the tracker's refreshes from now on, until it is destroyed: each one keeps the
    // record current and may push the failure or the recovery. The record is kept beside the
    // cache file of the first tracker followed. Following it again does nothing.
    void follow(Radar &radar);

    void announce(const Alert &alert) override;

    // Waits at most `ms` for the record's edits asked for so far and sends what they claimed,
    // for a process that ends (`--watch`). True when nothing was left.
    bool settle(int ms);

    // The failure push's texts, in German.
    static QString failingTitle(std::chrono::seconds after);
    static QString recoveredTitle();

Q_SIGNALS:
    // A message has been handed to the delivery (for the window's list and the tests).
    void sent(const QByteArray &targetId, PushMessage::Kind kind, quint64 ticket);

private:
    struct Followed
    {
        QPointer<Radar> radar;
        Instant since;        // when the sink started following it
        bool failing = false; // its refreshes have brought nothing for failureAfter
    };

    const std::vector<PushTarget> &targets();
    void refreshFinished(Radar &radar);

    PushDelivery &m_delivery;
    Options m_options;
    std::vector<PushTarget> m_targets;
    SettingsFiles::Stamp m_stamp{};
    bool m_loaded = false;
    QList<Followed> m_followed;
    std::unique_ptr<PushRecordKeeper> m_record;
};
