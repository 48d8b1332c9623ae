/*
 * Builds the environment from an empty set, so that a variable of the test's own process reaches
 * the child only when it is named here. Of the folders it points to, the runtime one alone is
 * created.
 */
#include "support/childenvironment.h"

#include <QDir>
#include <QFile>

QProcessEnvironment childEnvironment(const QString &home)
{
    const QDir dir(home);
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    // mkpath leaves the mode to the umask, so the owner-only mode is set afterwards.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // In a sanitizer build the sanitizers' settings go on to the child.
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("UBSAN_OPTIONS"),
                                QStringLiteral("LSAN_OPTIONS")}) {
        // A variable that is unset here stays unset in the child, too.
        if (own.contains(name))
            env.insert(name, own.value(name));
    }
    return env;
}
