#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Text in traditional Chinese script, in simplified script (臺北市 → 台北市), by the
// map of characters that the data build writes from ICU and compiles into the
// program. A character that one of the given names holds is never converted, so
// that no name of the table becomes another (乾安县 is not 干安县). One object
// serves any number of threads.
class SimplifiedScript
{
public:
    explicit SimplifiedScript(const QStringList &keptNames = {});

    QString convert(const QString &text) const;

private:
    std::vector<char16_t> m_simplified; // by code unit from firstHan; 0 where unchanged
};
