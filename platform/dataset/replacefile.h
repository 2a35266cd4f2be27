#pragma once

// A finished file put in place of another in one step: written under a
// unique name beside it, then renamed over it (replacefile_unix.cpp,
// replacefile_win.cpp).

#include <QString>

// Renames `from` to `to`, replacing whatever file is there; on Windows a
// read-only one too, which the system otherwise refuses to replace. The
// system's reason when it cannot; empty when it did.
QString replaceFile(const QString &from, const QString &to);

// A new, empty file under a unique name made from a template whose XXXXXX
// are replaced, removed when this goes unless told otherwise. Unlike
// QTemporaryFile, whose close() keeps its handle open, it holds no handle
// once made: Windows renames no file that is open, nor lets it be replaced.
class UniqueFile
{
public:
    explicit UniqueFile(const QString &nameTemplate);
    ~UniqueFile();
    UniqueFile(const UniqueFile &) = delete;
    UniqueFile &operator=(const UniqueFile &) = delete;

    bool open();
    QString fileName() const { return m_name; }
    QString fileTemplate() const { return m_template; }
    QString errorString() const { return m_error; }
    void setAutoRemove(bool remove) { m_autoRemove = remove; }

private:
    QString m_template;
    QString m_name;
    QString m_error;
    bool m_autoRemove = true;
};
