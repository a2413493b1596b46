#pragma once
// Debug output that a test reads (QTest::ignoreMessage, a message log) is
// switched on here whatever the environment says. QT_LOGGING_RULES (say
// "*.debug=false") ranks above QLoggingCategory::setFilterRules, so a test
// that needs a category's debug lines installs a category filter that turns
// them back on after the rules have been applied.

#include <QByteArray>
#include <QLoggingCategory>
#include <QSet>

#include <initializer_list>

namespace testsupport {

namespace detail {

inline QLoggingCategory::CategoryFilter &rulesFilter()
{
    static QLoggingCategory::CategoryFilter filter = nullptr;
    return filter;
}

inline QSet<QByteArray> &debugCategories()
{
    static QSet<QByteArray> names;
    return names;
}

inline void applyRulesThenKeepDebug(QLoggingCategory *category)
{
    if (rulesFilter())
        rulesFilter()(category);
    if (debugCategories().contains(QByteArray(category->categoryName())))
        category->setEnabled(QtDebugMsg, true);
}

} // namespace detail

// Keeps the debug output of the named categories ("default" is that of
// qDebug()) on for the rest of the test program. Call it from the test's
// thread, typically in initTestCase().
inline void keepDebugOutput(std::initializer_list<const char *> categories = {"default"})
{
    for (const char *name : categories)
        detail::debugCategories().insert(QByteArray(name));
    // Installing the filter applies it to every category there is; a second
    // call applies it again for the names it adds.
    const QLoggingCategory::CategoryFilter previous = QLoggingCategory::installFilter(&detail::applyRulesThenKeepDebug);
    if (previous != &detail::applyRulesThenKeepDebug)
        detail::rulesFilter() = previous;
}

} // namespace testsupport
