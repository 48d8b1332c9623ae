/*
 * Lets the user edit the list of push targets in a settings file, and send a test message to each
 * of them. Adding, removing and ticking a box all pass through edit(), which reads the file,
 * applies the change, saves it and hands the outcome to showTargets(); that method updates the
 * rows in place or builds them anew. Delivery results arrive in takeResult() and are kept by
 * target id in m_statuses, from where showStatus() fills a row, so a status outlives the row that
 * showed it. Tests are followed by ticket, which decides when the test button is enabled again.
 */
#include "ui/pushtargetsection.h"

#include "push/pushmessage.h"
#include "push/pushsettings.h"
#include "ui/matrix/matrixparts.h"
#include "ui/style.h"
#include "ui/uihelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <variant>

using Style::TextStyle;
using UiHelpers::plainLabel;

namespace {

constexpr int sectionWidth = 330; // points: room for the whole example in the field
constexpr int rowSpacing = 10;
constexpr int fieldRadius = 6; // points, as the window's search field
constexpr int fieldPaddingV = 3;
constexpr int fieldPaddingH = 7;
// The list shows at least this many rows before it scrolls, whatever the popup's height.
constexpr int rowsAlwaysShown = 2;

// Shared by the constructor and showFieldProblem(), which puts it back once a problem is cleared.
QString fieldDescription()
{
    return QStringLiteral("Eine ntfy- oder Webhook-Adresse, oder ein Befehl mit seinen Argumenten");
}

// A framed button for the section's two actions, lighter than the window's prominent one.
QPushButton *makeButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoDefault(false);
    button->setFont(Style::font(TextStyle::Body, QFont::Medium));
    button->setCursor(Qt::PointingHandCursor);
    // Each arg() call fills the lowest free numbers: three colours for %1 to %3, then 6 and 3 for
    // %4 and %5, then four colours for %6 to %9. A new placeholder therefore needs its value at
    // the matching place in the chain.
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                       "border-radius: %4px; padding: %5px 10px; }"
                       "QPushButton:hover { background: %6; }"
                       "QPushButton:pressed { background: %7; }"
                       "QPushButton:focus { border-color: %8; }"
                       "QPushButton:disabled { color: %9; }")
            .arg(Style::css(Style::blue()), Style::css(Style::white()),
                 Style::css(Style::fieldBorder()))
            .arg(fieldRadius)
            .arg(fieldPaddingV)
            .arg(Style::css(Style::withAlpha(Style::blue(), 0.08)),
                 Style::css(Style::withAlpha(Style::blue(), 0.16)),
                 Style::css(Style::withAlpha(Style::focus(), 0.9)),
                 Style::css(Style::disabledText())));
    return button;
}

// Retrying is coloured like failed, because an attempt has already gone wrong; a target that is
// still sending keeps the quiet secondary colour.
QColor statusColor(PushTargetSection::Status::State state)
{
    using State = PushTargetSection::Status::State;
    switch (state) {
    case State::delivered:
        return Style::green();
    case State::retrying:
    case State::failed:
        return Style::orange();
    case State::none:
    case State::sending:
        break;
    }
    return Style::secondary();
}

} // namespace

// The reason is used in the two failure states alone: "Timeout" while retrying gives
// "Fehlgeschlagen: Timeout · neuer Versuch folgt". The empty text for none goes with a label that
// showStatus() hides.
QString PushTargetSection::statusText(const Status &status)
{
    switch (status.state) {
    case Status::State::none:
        return QString();
    case Status::State::sending:
        return QStringLiteral("Wird gesendet …");
    case Status::State::delivered:
        return QStringLiteral("Angekommen");
    case Status::State::retrying:
        return QStringLiteral("Fehlgeschlagen: ") + status.reason +
               QStringLiteral(" · neuer Versuch folgt");
    case Status::State::failed:
        return QStringLiteral("Fehlgeschlagen: ") + status.reason;
    }
    return QString();
}

// The delivery is held by reference and must outlive the section. The closing reload() builds the
// rows, so each widget that showTargets() touches has to exist before it.
PushTargetSection::PushTargetSection(PushDelivery &delivery, const QUrl &productPage,
                                     const QString &settingsPath, QWidget *parent)
    : QWidget(parent), m_delivery(delivery), m_productPage(productPage),
      m_settingsPath(settingsPath)
{
    setObjectName(QStringLiteral("pushTargets"));
    setFixedWidth(sectionWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // Created top to bottom: the order of creation is also the keyboard focus order; the rows,
    // made later, are chained in between by chainFocus().
    QLabel *title =
        plainLabel(QStringLiteral("Aufs Handy"), Style::font(TextStyle::Callout, QFont::DemiBold),
                   Style::ink(), this);
    title->setObjectName(QStringLiteral("pushTitle"));
    title->setAccessibleName(title->text());
    column->addWidget(title);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("pushField"));
    m_field->setPlaceholderText(QStringLiteral("ntfys://ntfy.sh/thema oder json://host/pfad"));
    m_field->setAccessibleName(QStringLiteral("Neues Ziel"));
    m_field->setAccessibleDescription(fieldDescription());
    m_field->setToolTip(
        QStringLiteral("ntfy://host/thema, ntfys://host/thema, json://host/pfad, jsons://host/pfad "
                       "oder ein Befehl wie /usr/sbin/sendmail -t"));
    m_field->setFont(Style::font(TextStyle::Callout));
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: %3px;"
                       " padding: %4px %5px; }"
                       "QLineEdit:focus { border: 1px solid %6; }")
            .arg(Style::css(Style::white()), Style::css(Style::fieldBorder()))
            .arg(fieldRadius)
            .arg(fieldPaddingV)
            .arg(fieldPaddingH)
            .arg(Style::css(Style::withAlpha(Style::focus(), 0.9))));
    connect(m_field, &QLineEdit::returnPressed, this, &PushTargetSection::addFromField);
    // textEdited comes from the user's typing and not from clear() or setText(), so a message
    // disappears with the next edit, while code that changes the field has to clear the message
    // itself.
    connect(m_field, &QLineEdit::textEdited, this, [this] { showFieldProblem(QString()); });
    column->addWidget(m_field);

    // Why the field's text was not taken, in the warning colour, as plain text.
    m_fieldProblem = plainLabel(QString(), Style::font(TextStyle::Caption), Style::orange(), this);
    m_fieldProblem->setObjectName(QStringLiteral("pushFieldProblem"));
    m_fieldProblem->setWordWrap(true);
    m_fieldProblem->hide();
    column->addWidget(m_fieldProblem);
    // Under the field rather than beside it: the field is as wide as the section, so that the
    // example in it can be read in full.
    m_add = makeButton(QStringLiteral("Hinzufügen"), this);
    m_add->setObjectName(QStringLiteral("pushAdd"));
    connect(m_add, &QPushButton::clicked, this, &PushTargetSection::addFromField);
    column->addWidget(m_add, 0, Qt::AlignRight);

    // The targets, scrolling once they need more room than the popup's other sections give.
    // Slim bars, no frame, no focus, as the matrix's list of stores.
    m_scroll = MatrixParts::bareScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("pushList"));
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Its height is what the column has left beside the watch list, never more.
    m_scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    auto *list = new QWidget(m_scroll);
    list->setObjectName(QStringLiteral("pushRows"));
    m_rowsLayout = new QVBoxLayout(list);
    m_rowsLayout->setContentsMargins(0, 2, 0, 2);
    m_rowsLayout->setSpacing(rowSpacing);
    m_empty = plainLabel(QStringLiteral("Noch kein Ziel. Ein ntfy-Thema, ein Webhook oder ein "
                                        "Befehl bekommt jede Meldung zu den hier gewählten "
                                        "Stores und Modellen."),
                         Style::font(TextStyle::Caption), Style::secondary(), list);
    m_empty->setObjectName(QStringLiteral("pushEmpty"));
    m_empty->setWordWrap(true);
    m_rowsLayout->addWidget(m_empty);
    // Must stay the layout's last item: showTargets() inserts rows just before it, and it pushes
    // them to the top when the list is taller than they are.
    m_rowsLayout->addStretch(1);
    // setWidget() switches the widget's background fill on, so switching it off has to come
    // afterwards.
    m_scroll->setWidget(list);
    list->setAutoFillBackground(false); // the popup's own background, not the window's
    column->addWidget(m_scroll, 1);

    m_test = makeButton(QStringLiteral("Test senden"), this);
    m_test->setObjectName(QStringLiteral("pushTest"));
    m_test->setToolTip(QStringLiteral("Eine Testnachricht an jedes Ziel"));
    connect(m_test, &QPushButton::clicked, this, &PushTargetSection::sendTests);
    column->addWidget(m_test, 0, Qt::AlignLeft);

    // Carries the results of ordinary pushes as well as tests; takeResult() tells them apart by
    // ticket.
    connect(&m_delivery, &PushDelivery::finished, this, &PushTargetSection::takeResult);
    reload();
}

// Reads the file again, so changes that something else has written to it show up too.
void PushTargetSection::reload()
{
    showTargets(PushSettings::load(m_settingsPath));
}

// An empty problem hides the line. The text also becomes the field's accessible description, so a
// screen reader can give the reason at the field itself.
void PushTargetSection::showFieldProblem(const QString &problem)
{
    m_fieldProblem->setText(problem);
    m_fieldProblem->setVisible(!problem.isEmpty());
    m_field->setAccessibleDescription(problem.isEmpty() ? fieldDescription() : problem);
}

void PushTargetSection::addFromField()
{
    const QString text = m_field->text().trimmed();
    if (text.isEmpty())
        return;
    std::optional<PushTarget> target;
    if (text.contains(QStringLiteral("://"))) {
        auto parsed = PushTarget::fromUrl(text);
        // fromUrl() yields either a target or the reason for refusing the text, so the std::get
        // below is reached only with a target.
        if (const QString *reason = std::get_if<QString>(&parsed)) {
            showFieldProblem(*reason);
            return;
        }
        target = std::get<PushTarget>(std::move(parsed));
    } else {
        // A program and its arguments, split as a shell would quote them, but never run by one.
        target = PushTarget::fromCommand(QProcess::splitCommand(text));
        // Quotes hold an argument together: `prog "a b"` is split into two parts, not three.
        if (!target) {
            showFieldProblem(QStringLiteral("Kein Programm angegeben."));
            return;
        }
    }
    // Needed beside `saved`, because edit() also returns true when there was nothing to save;
    // without it a duplicate would clear the field as if it had been added.
    bool known = false;
    const bool saved = edit([&](std::vector<PushTarget> &targets) {
        // Compared with the list just read from the file, not with the rows, so a target that was
        // added elsewhere is recognised as well.
        known = std::any_of(targets.begin(), targets.end(), [&](const PushTarget &other) {
            return other.spec() == target->spec();
        });
        if (known)
            return false;
        targets.push_back(*target);
        return true;
    });
    if (known)
        showFieldProblem(QStringLiteral("Dieses Ziel ist schon eingetragen."));
    // After a failed save both the text and the message from edit() stay, so that the user can try
    // again.
    if (known || !saved)
        return;
    m_field->clear();
    showFieldProblem(QString());
}

// Looks the target up by spec in the freshly read list, since a row's position may no longer match
// the file. If it is gone already, nothing is saved, but edit() still brings the rows up to date.
// Of two equal entries, the first is removed.
void PushTargetSection::remove(const QString &spec)
{
    edit([&](std::vector<PushTarget> &targets) {
        const auto found = std::find_if(targets.begin(), targets.end(),
                                        [&](const PushTarget &t) { return t.spec() == spec; });
        if (found == targets.end())
            return false;
        targets.erase(found);
        return true;
    });
}

// Unlike remove(), this changes every entry with the given spec. When the flags already have the
// wanted value, it reports no change and the file is not written.
void PushTargetSection::setFailures(const QString &spec, bool failures)
{
    edit([&](std::vector<PushTarget> &targets) {
        bool changed = false;
        for (PushTarget &target : targets) {
            if (target.spec() == spec && target.failures != failures) {
                target.failures = failures;
                changed = true;
            }
        }
        return changed;
    });
}

// `change` edits the list in place and returns whether it must be saved. If it returns false it
// must have left the list alone, because the list is shown in either case. The result is false
// only for a failed save, not for an edit that changed nothing. Starting from the file rather than
// from m_targets keeps entries written to it since the last display.
bool PushTargetSection::edit(const std::function<bool(std::vector<PushTarget> &)> &change)
{
    std::vector<PushTarget> targets = PushSettings::load(m_settingsPath);
    bool saved = true;
    if (change(targets))
        saved = PushSettings::save(targets, m_settingsPath);
    // What the file holds now: the change when it was saved, else the file as it was.
    showTargets(saved ? std::move(targets) : PushSettings::load(m_settingsPath));
    if (!saved)
        showFieldProblem(QStringLiteral("Die Einstellungen konnten nicht gespeichert werden."));
    return saved;
}

// Takes the list as the file holds it and makes the rows match. If a save failed, this also sets a
// box the user has just ticked back to the stored value.
void PushTargetSection::showTargets(std::vector<PushTarget> targets)
{
    // Compares specs in order and ignores the failures flag, so a ticked box keeps the rows while
    // a changed order rebuilds them.
    const auto sameList = [&] {
        if (targets.size() != m_targets.size())
            return false;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (targets[i].spec() != m_targets[i].spec())
                return false;
        }
        return true;
    };
    // On the first call an empty file would equal the still empty m_targets; m_built forces one
    // full pass, which sets the empty text, the least height and the test button.
    if (m_built && sameList()) {
        // Only a box changed: the rows stay, and so does the keyboard focus.
        m_targets = std::move(targets);
        for (int i = 0; i < m_rows.size(); ++i) {
            m_rows[i].target = m_targets[std::size_t(i)];
            // setChecked() does not emit clicked, the signal the rows are connected to, so this
            // does not lead back into setFailures().
            m_rows[i].failures->setChecked(m_rows[i].target.failures);
        }
        return;
    }
    m_built = true;

    // The row that had the focus, so that it stays near where it was.
    int focusedRow = -1;
    const QWidget *focused = QApplication::focusWidget();
    for (int i = 0; i < m_rows.size(); ++i) {
        if (focused && m_rows[i].widget->isAncestorOf(focused))
            focusedRow = i;
    }
    for (const Row &row : std::as_const(m_rows)) {
        // Later: a row's own remove button may be the one whose click is being handled.
        row.widget->hide();
        row.widget->deleteLater();
    }
    m_rows.clear();
    m_targets = std::move(targets);

    QWidget *list = m_scroll->widget();
    for (const PushTarget &target : m_targets) {
        Row row;
        row.target = target;
        const QString name = target.displayName();
        row.widget = new QWidget(list);
        row.widget->setObjectName(QStringLiteral("pushRow"));
        auto *lines = new QVBoxLayout(row.widget);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(3);

        auto *head = new QHBoxLayout;
        head->setSpacing(6);
        QLabel *nameLabel = plainLabel(name, Style::font(TextStyle::Body, QFont::DemiBold),
                                       Style::ink(), row.widget);
        nameLabel->setObjectName(QStringLiteral("pushName"));
        // Holds the full name even when the visible text is cut short below.
        nameLabel->setAccessibleName(name);
        QLabel *kind = plainLabel(PushTarget::kindName(target.kind),
                                  Style::font(TextStyle::Caption), Style::secondary(), row.widget);
        kind->setObjectName(QStringLiteral("pushKind"));
        row.remove = UiHelpers::textButton(QStringLiteral("Entfernen"), row.widget);
        row.remove->setObjectName(QStringLiteral("pushRemove"));
        row.remove->setAccessibleName(name + QStringLiteral(" entfernen"));
        // A long host is cut short rather than pushing "Entfernen" out of the row (whose width
        // is the list's, less a scroll bar).
        const int room = sectionWidth - m_scroll->verticalScrollBar()->sizeHint().width() -
                         kind->sizeHint().width() - row.remove->sizeHint().width() -
                         3 * head->spacing();
        // The room is what the other parts leave over. With a scroll bar of 10, a kind label of 40
        // and a button of 70, it is 330 - 10 - 40 - 70 - 3 * 6 = 192 pixels.
        const QString shown = nameLabel->fontMetrics().elidedText(name, Qt::ElideRight, room);
        if (shown != name) {
            nameLabel->setText(shown);
            nameLabel->setToolTip(name);
        }
        head->addWidget(nameLabel, 0, Qt::AlignVCenter);
        head->addWidget(kind, 0, Qt::AlignVCenter);
        head->addStretch(1);
        head->addWidget(row.remove, 0, Qt::AlignVCenter);
        lines->addLayout(head);

        row.failures = new QCheckBox(QStringLiteral("Auch bei Störungen"), row.widget);
        row.failures->setObjectName(QStringLiteral("pushFailures"));
        row.failures->setAccessibleName(QStringLiteral("Auch bei Störungen (") + name + u')');
        row.failures->setToolTip(
            QStringLiteral("Auch eine Nachricht, wenn lange keine Abfrage gelingt, und eine, "
                           "wenn es wieder geht"));
        row.failures->setFont(Style::font(TextStyle::Callout));
        row.failures->setFocusPolicy(Qt::StrongFocus);
        row.failures->setChecked(target.failures);
        lines->addWidget(row.failures);

        row.status =
            plainLabel(QString(), Style::font(TextStyle::Caption), Style::secondary(), row.widget);
        row.status->setObjectName(QStringLiteral("pushStatus"));
        row.status->setWordWrap(true);
        lines->addWidget(row.status);

        // Captured by value, because the connections outlast this loop's reference into m_targets,
        // which later edits replace.
        const QString spec = target.spec();
        connect(row.remove, &QPushButton::clicked, this, [this, spec] { remove(spec); });
        connect(row.failures, &QCheckBox::clicked, this,
                [this, spec](bool on) { setFailures(spec, on); });
        // One before the end, where the stretch sits, so rows keep the order of the list.
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row.widget);
        row.widget->show(); // at once, not only once the layout gets to it
        m_rows.append(row);
        showStatus(m_rows.last());
    }
    m_empty->setVisible(m_rows.isEmpty());
    // The list's least height: the first rows with a status line each, or the empty list's text.
    const QMargins margins = m_rowsLayout->contentsMargins();
    // Suppose two rows are 60 high with hidden status lines of height 14: 4 for the margins, 60 +
    // 14 + 3 for the first and 60 + 10 + 14 + 3 for the second make 168. A third row adds nothing
    // and is reached by scrolling.
    int least = margins.top() + margins.bottom();
    if (m_rows.isEmpty())
        least += m_empty->heightForWidth(sectionWidth);
    for (int i = 0; i < std::min(rowsAlwaysShown, int(m_rows.size())); ++i) {
        const Row &row = m_rows[i];
        least += row.widget->sizeHint().height() + (i > 0 ? rowSpacing : 0);
        // A hidden label is missing from the row's size hint, so its line and the gap above it are
        // added. isHidden() is right even while the popup is closed, when isVisible() would be
        // false for each label.
        if (row.status->isHidden())
            least += row.status->fontMetrics().height() + row.widget->layout()->spacing();
    }
    m_scroll->setMinimumHeight(least);
    // Tests of targets no longer listed will not be shown: the button does not wait for them.
    QSet<QByteArray> listed;
    for (const PushTarget &target : std::as_const(m_targets))
        listed.insert(target.id());
    // erase() returns the next entry, so the iterator advances by hand only when nothing was
    // erased. The ticket stays in m_ownTests, so a late answer is still recognised as belonging to
    // a test.
    for (auto it = m_testTickets.begin(); it != m_testTickets.end();) {
        if (!listed.contains(it.key())) {
            m_testsRunning.remove(it.value());
            it = m_testTickets.erase(it);
        } else {
            ++it;
        }
    }
    chainFocus();
    // Comes after the cleanup above, because it reads both m_rows and m_testsRunning.
    showTestButton();

    // With the focus in the last of three rows and that row removed, min(2, 1) picks the new last
    // row; after removing the first, index 0 is the row that moved up. An empty list sends the
    // focus to the field, and -1 leaves it where it is.
    if (focusedRow >= 0) {
        if (m_rows.isEmpty()) {
            m_field->setFocus(Qt::OtherFocusReason);
        } else {
            const Row &near = m_rows[std::min(focusedRow, int(m_rows.size()) - 1)];
            near.remove->setFocus(Qt::OtherFocusReason);
            m_scroll->ensureWidgetVisible(near.widget);
        }
    }
}

// Links the controls pairwise from the top: add button, then box and remove button of each row,
// then test button. Each call places its second widget after its first, so the pairs must be
// linked in this order. It has to run after each rebuild, as new rows are created after the test
// button.
void PushTargetSection::chainFocus()
{
    QWidget *previous = m_add;
    for (const Row &row : std::as_const(m_rows)) {
        QWidget::setTabOrder(previous, row.failures);
        QWidget::setTabOrder(row.failures, row.remove);
        previous = row.remove;
    }
    // Without rows, `previous` is still the add button, which is then followed directly by the
    // test button.
    QWidget::setTabOrder(previous, m_test);
    // A row reached with the keyboard is scrolled into view.
    for (const Row &row : std::as_const(m_rows)) {
        for (QWidget *control :
             {static_cast<QWidget *>(row.failures), static_cast<QWidget *>(row.remove)})
            control->installEventFilter(this);
    }
}

bool PushTargetSection::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        // The control's parent is the row widget, so the whole row comes into view with its name
        // and status, not just the control.
        if (auto *control = qobject_cast<QWidget *>(watched))
            m_scroll->ensureWidgetVisible(control->parentWidget());
    }
    // The event is only observed; passing it on lets the control handle its focus as usual.
    return QWidget::eventFilter(watched, event);
}

// A status recorded by this section comes first, and the delivery's last failure is asked for only
// when there is none. That failure is shown but not stored in m_statuses, so it is looked up again
// next time.
void PushTargetSection::showStatus(const Row &row)
{
    Status status = m_statuses.value(row.target.id());
    if (status.state == Status::State::none) {
        // A push that failed before the popup was first opened.
        const QString failure = m_delivery.lastFailure(row.target.id());
        if (!failure.isEmpty())
            status = {Status::State::failed, failure};
    }
    row.status->setText(statusText(status));
    row.status->setVisible(status.state != Status::State::none);
    UiHelpers::setTextColor(row.status, statusColor(status.state));
}

void PushTargetSection::showTestButton()
{
    // Depends on two collections, so it has to be called after a change to either of them.
    m_test->setEnabled(!m_rows.isEmpty() && m_testsRunning.isEmpty());
}

void PushTargetSection::sendTests()
{
    // Sends to the targets the file holds now. It must precede the check below, since it can also
    // drop running tests of targets that are no longer listed.
    reload();
    if (m_rows.isEmpty() || !m_testsRunning.isEmpty())
        return;
    const PushMessage message = PushMessage::test(m_productPage);
    for (const PushTarget &target : std::as_const(m_targets)) {
        const QByteArray id = target.id();
        // No test was running when the loop began, so a match here was sent by this very loop. A
        // ticket left from an earlier round is no longer in m_testsRunning and does not hold back
        // a new test.
        if (m_testTickets.contains(id) && m_testsRunning.contains(m_testTickets.value(id)))
            continue; // listed twice: one test
        const quint64 ticket = m_delivery.send(target, message);
        m_testTickets.insert(id, ticket);
        m_ownTests.insert(ticket);
        m_testsRunning.insert(ticket);
        m_statuses.insert(id, {Status::State::sending, QString()});
    }
    for (const Row &row : std::as_const(m_rows))
        showStatus(row);
    // Disabled while the tests run; the keyboard focus moves on rather than being lost.
    const bool hadFocus = m_test->hasFocus();
    // The focus is read before this call because Qt takes it away from a widget that gets
    // disabled.
    showTestButton();
    if (hadFocus && !m_test->isEnabled())
        m_field->setFocus(Qt::OtherFocusReason);
}

// An ordinary push always updates its target's status, but a test does so only while its ticket is
// the target's latest. If ticket 5 is still being retried when a second test gets ticket 8, a
// later result for 5 is dropped and the row goes on showing 8.
void PushTargetSection::takeResult(const PushDelivery::Result &result)
{
    // The first attempt of a test has ended: the button need not wait for its retries.
    const bool test = m_ownTests.contains(result.ticket);
    // True only for a ticket's first result, as the ticket is gone afterwards; results of later
    // attempts leave the button alone.
    const bool running = m_testsRunning.remove(result.ticket);
    // Kept until the final result, so that the attempts in between are still known to be a test's.
    if (test && result.final)
        m_ownTests.remove(result.ticket);
    // An earlier test's late answer is not what the row shows.
    if (test && m_testTickets.value(result.targetId) != result.ticket) {
        if (running)
            showTestButton();
        return;
    }
    Status status;
    if (result.delivered)
        status = {Status::State::delivered, QString()};
    else
        status = {result.final ? Status::State::failed : Status::State::retrying, result.reason};
    // Stored before the rows are refreshed, because showStatus() reads it from here.
    m_statuses.insert(result.targetId, status);
    for (const Row &row : std::as_const(m_rows)) {
        if (row.target.id() == result.targetId)
            showStatus(row);
    }
    if (running)
        showTestButton();
}
