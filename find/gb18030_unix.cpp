#include "gb18030.h"

#include <QStringDecoder>

bool decodeGb18030(const QByteArray &bytes, QString *text)
{
    QStringDecoder decoder("GB18030", QStringDecoder::Flag::Stateless);
    // A build of Qt without GB18030 reads every such line as undecodable.
    if (!decoder.isValid())
        return false;
    *text = decoder.decode(bytes);
    return !decoder.hasError();
}
