#pragma once

// The engines that come as plugins of their own, and where they are found.

#include "engine.h"
#include "error.h"

#include <QString>
#include <QtPlugin>

#include <memory>

// What an engine's plugin offers: a plugin keeps an engine's client library,
// and the libraries that it loads in turn, out of every program start that
// does not use it.
class EnginePlugin
{
public:
    virtual ~EnginePlugin() = default;
    virtual std::unique_ptr<Engine> createEngine(CancelCheck *cancel) = 0;
    // Whether the engine can use a database named so, before anything is
    // sent; the error says why not.
    virtual Error checkSource(const QString &source) = 0;
};

#define EnginePlugin_iid "org.quorvale.EnginePlugin/1.0"
Q_DECLARE_INTERFACE(EnginePlugin, EnginePlugin_iid)

namespace EnginePlugins {

// The plugin of the engine for PostgreSQL servers, loaded when first asked
// for; nothing, and *error says why, when it cannot be loaded.
EnginePlugin *server(Error *error);

} // namespace EnginePlugins
