#pragma once

// The program's one entry point: the self-test with "--self-test" anywhere among the
// arguments (compared whole and case-sensitively; not among the arguments of a command after
// "--push-add-command"), else the command line's own modes (--help, --version, --once,
// --push-add …; app/commandline.h), else the application.
namespace Entry {
inline constexpr const char *selfTestSwitch = "--self-test";

bool wantsSelfTest(int argc, char **argv);
int main(int argc, char **argv);
} // namespace Entry
