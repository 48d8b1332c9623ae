/*
 * Gives single widgets an accessible interface with a chosen role, which can also hide the widgets
 * inside them. setRole() and presentAsOne() go through mark(), which stores the role and a flag as
 * dynamic properties on the widget. When Qt needs an interface, elementFactory() reads those
 * properties and builds an Element from them, or declines. They are read only at that moment, so a
 * later mark does not alter an Element already made.
 */
#include "ui/accessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace {

const char *const roleProperty = "abholscoutAccessibleRole";
const char *const oneProperty = "abholscoutAccessibleAsOne";

class Element : public QAccessibleWidget
{
public:
    Element(QWidget *widget, QAccessible::Role role, bool asOne)
        : QAccessibleWidget(widget, role), m_asOne(asOne)
    {
    }

    // The five child queries switch on the same flag so that they agree: with it set, a widget
    // holding two labels reports count 0, no child and index -1.
    int childCount() const override { return m_asOne ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface *child(int index) const override
    {
        return m_asOne ? nullptr : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface *candidate) const override
    {
        return m_asOne ? -1 : QAccessibleWidget::indexOfChild(candidate);
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        return m_asOne ? nullptr : QAccessibleWidget::childAt(x, y);
    }
    QAccessibleInterface *focusChild() const override
    {
        return m_asOne ? nullptr : QAccessibleWidget::focusChild();
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (role() == QAccessible::Link)
            state.linked = true;
        if (const QAbstractButton *button = this->button())
            state.pressed = button->isDown();
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (button() && widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction()) {
            // Checked again here, as the button may have been disabled since actionNames() offered
            // the press; the request then ends without effect.
            if (QAbstractButton *pressed = button(); pressed && pressed->isEnabled())
                pressed->click();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

private:
    QAbstractButton *button() const { return qobject_cast<QAbstractButton *>(widget()); }

    bool m_asOne;
};

// Asked before Qt's own factory (the last one installed is asked first), for every class of a
// widget's ancestry from the most derived one on; answers only for widgets marked above.
QAccessibleInterface *elementFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(roleProperty);
    // Only a property that was never set is invalid, so role 0 still counts as a mark. Null passes
    // the question on to the next factory.
    if (!role.isValid())
        return nullptr;
    return new Element(static_cast<QWidget *>(object), QAccessible::Role(role.toInt()),
                       object->property(oneProperty).toBool());
}

void mark(QWidget *widget, QAccessible::Role role, bool asOne)
{
    // The static's initialiser runs once, at the first mark, so later marks do not install the
    // factory again.
    static const bool installed = (QAccessible::installFactory(elementFactory), true);
    Q_UNUSED(installed);
    widget->setProperty(roleProperty, int(role));
    widget->setProperty(oneProperty, asOne);
}

} // namespace

namespace Accessibility {

void setRole(QWidget *widget, QAccessible::Role role)
{
    mark(widget, role, false);
}

void presentAsOne(QWidget *widget, QAccessible::Role role)
{
    mark(widget, role, true);
}

} // namespace Accessibility
