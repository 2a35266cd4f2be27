// The plugin that brings the engine for PostgreSQL servers, with libpq.

#include "engineplugin.h"
#include "pgengine.h"
#include "pglink.h"

#include <QObject>

class PgEnginePlugin : public QObject, public EnginePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID EnginePlugin_iid)
    Q_INTERFACES(EnginePlugin)

public:
    std::unique_ptr<Engine> createEngine(CancelCheck *cancel) override
    {
        return std::make_unique<PgEngine>(cancel);
    }
    Error checkSource(const QString &source) override { return PgLink::checkUri(source); }
};

#include "pgplugin.moc"
