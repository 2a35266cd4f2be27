#include "replacefile.h"

#include <QFile>
#include <QTemporaryFile>

UniqueFile::UniqueFile(const QString &nameTemplate)
    : m_template(nameTemplate)
{
}

// Made writable first: Windows removes no read-only file.
UniqueFile::~UniqueFile()
{
    if (m_autoRemove && !m_name.isEmpty()) {
        QFile::setPermissions(m_name, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(m_name);
    }
}

// The name is QTemporaryFile's; its handle closes as it goes.
bool UniqueFile::open()
{
    QTemporaryFile file(m_template);
    file.setAutoRemove(false);
    if (!file.open()) {
        m_error = file.errorString();
        return false;
    }
    m_name = file.fileName();
    return true;
}
