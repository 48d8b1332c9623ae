// A TestShop in a process of its own, for benchmarks that measure the memory of the client:
// the shop records every request it reads, and that record must not count in the client's
// resident memory. Answers every location with its realistic answer (the fixture renamed to the
// location's own store), at once or after --delay MS.
//
// Prints its address (http://127.0.0.1:PORT) as the first line on standard output and runs until
// its standard input is closed.
//
// Usage: bench_shop [--delay MS]

#include "benchsupport.h"

#include "support/testshop.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("--delay"));
    const int delayMs = at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toInt() : 0;

    const QHash<QString, QByteArray> answers = Bench::realisticAnswers(Bench::realisticFixture());
    TestShop shop;
    if (!shop.start())
        Bench::fail(QStringLiteral("the test shop cannot listen on 127.0.0.1"));
    shop.setHandler([&answers, delayMs](const TestShop::Request &request) {
        const QString location = request.query().queryItemValue(QStringLiteral("location"));
        if (!answers.contains(location))
            return TestShop::Answer::withStatus(404);
        return TestShop::Answer::json(answers.value(location)).delayed(delayMs);
    });

    // Ends when the parent closes our standard input (or goes away).
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });

    std::printf("%s\n", shop.url().toString().toUtf8().constData());
    std::fflush(stdout);
    return app.exec();
}
