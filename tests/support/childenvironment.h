#pragma once

#include <QProcessEnvironment>
#include <QString>

// The environment of the program run as a child of a test: nothing inherited but the
// sanitizers' settings, and a home of its own with every XDG folder inside it (data, config,
// cache, and a private runtime folder, made here with mode 0700). No display, no session bus,
// no shop address: a test adds what its run needs.
QProcessEnvironment childEnvironment(const QString &home);
