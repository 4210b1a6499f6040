// Linked into every test program: standard locations point at a test folder, so no test reads or
// writes a real user's settings, cache or keys. Set before main(), whatever main the test uses.

#include <QStandardPaths>

namespace {
const bool testModeEnabled = [] {
    QStandardPaths::setTestModeEnabled(true);
    return true;
}();
} // namespace
