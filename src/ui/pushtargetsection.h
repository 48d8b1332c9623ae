#pragma once

#include "push/pushdelivery.h"
#include "push/pushtarget.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// "Aufs Handy" in the watch list popup: the push targets of the settings file, each by its
// displayName() alone with its kind, "Auch bei Störungen", a remove button and how its last push
// or test ended in this process; a field that adds a target (a URL, or a command line split
// without a shell) and "Test senden", which sends a test message to every target through the
// delivery and shows each result in its row when it comes. Every change is read against the file
// as it is then and written back at once (PushSettings::save), so that the command line and other
// windows editing the same file lose nothing.
class PushTargetSection : public QWidget
{
    Q_OBJECT
public:
    // How the last push or test to a target ended, as its row shows it.
    struct Status
    {
        enum class State {
            none,      // nothing sent in this process
            sending,   // a test is on its way
            delivered, // "Angekommen"
            retrying,  // an attempt failed, another follows
            failed,    // "Fehlgeschlagen: <reason>"
        };
        State state = State::none;
        QString reason; // the delivery's, without secrets
    };
    // The row's line for `status` (empty for none).
    static QString statusText(const Status &status);

    // Edits the targets in the file at `settingsPath` and sends tests through `delivery`, which
    // must outlive the section; a test message leads to `productPage`.
    PushTargetSection(PushDelivery &delivery, const QUrl &productPage, const QString &settingsPath,
                      QWidget *parent = nullptr);

    // Reads the file again (the command line or another window may have changed it) and shows
    // its targets.
    void reload();

    // The targets as shown, in the file's order.
    const std::vector<PushTarget> &targets() const { return m_targets; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Row
    {
        PushTarget target;
        QWidget *widget = nullptr;
        QCheckBox *failures = nullptr;
        QPushButton *remove = nullptr;
        QLabel *status = nullptr;
    };

    void addFromField();
    void remove(const QString &spec);
    void setFailures(const QString &spec, bool failures);
    // Loads the file, lets `change` edit its targets and saves them when it returns true; the
    // rows follow what the file then holds.
    bool edit(const std::function<bool(std::vector<PushTarget> &)> &change);
    void sendTests();
    void takeResult(const PushDelivery::Result &result);

    void showTargets(std::vector<PushTarget> targets);
    void showStatus(const Row &row);
    void showFieldProblem(const QString &problem);
    void showTestButton();
    void chainFocus();

    PushDelivery &m_delivery;
    QUrl m_productPage;
    QString m_settingsPath;
    std::vector<PushTarget> m_targets;
    QList<Row> m_rows;
    bool m_built = false;                     // the rows have been made once
    QHash<QByteArray, Status> m_statuses;     // by PushTarget::id(), kept while the section lives
    QHash<QByteArray, quint64> m_testTickets; // the latest test of each target
    QSet<quint64> m_ownTests;                 // tickets of tests sent here, until their end
    QSet<quint64> m_testsRunning;             // tests whose first attempt has not ended

    QLineEdit *m_field = nullptr;
    QPushButton *m_add = nullptr;
    QLabel *m_fieldProblem = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QLabel *m_empty = nullptr;
    QPushButton *m_test = nullptr;
};
