#pragma once

#include <QUrl>

// The application: opens the first window and one more on every New Window request.
namespace AbholscoutApp {
int run(int argc, char **argv, const QUrl &shop);
}
