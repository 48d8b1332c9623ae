#pragma once

#include <QAccessible>

class QWidget;

// How the window's own widgets present themselves to assistive technology where Qt's standard
// interfaces would say the wrong thing. Call these from the widget's constructor, before
// anything asks for the widget's accessible interface.
namespace Accessibility {

// `widget` is announced with `role` (Link for a link, Graphic for a picture) instead of the role
// Qt gives its class; a widget that is a button can still be pressed through it.
void setRole(QWidget *widget, QAccessible::Role role);

// `widget` is announced as one element of `role` by its own accessible name and description;
// the widgets inside it, which only draw that same content, are not listed as its children,
// so that nothing is announced twice.
void presentAsOne(QWidget *widget, QAccessible::Role role);

} // namespace Accessibility
