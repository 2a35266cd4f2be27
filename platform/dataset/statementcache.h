#pragma once

// The statements an engine keeps prepared, by their text.

#include <QHash>
#include <QString>

#include <memory>

// A handful at most: the window asks the same few statements again and
// again, with other values. A full cache is emptied rather than ordered, as
// a new statement past that many is rare.
template<typename Prepared>
class StatementCache
{
public:
    static constexpr int kept = 16;

    std::shared_ptr<Prepared> find(const QString &sql) const { return m_statements.value(sql); }
    bool isFull() const { return m_statements.size() >= kept; }
    // Empties a full cache first.
    void insert(const QString &sql, std::shared_ptr<Prepared> prepared)
    {
        if (isFull())
            m_statements.clear();
        m_statements.insert(sql, std::move(prepared));
    }
    void remove(const QString &sql) { m_statements.remove(sql); }
    void clear() { m_statements.clear(); }

private:
    QHash<QString, std::shared_ptr<Prepared>> m_statements;
};
