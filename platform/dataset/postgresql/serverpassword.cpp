/*
 * Supplies the sentence that tells users where a password belongs, and a refusal error ending with
 * it.
 */
#include "serverpassword.h"

namespace ServerPassword {

QString place()
{
    return QStringLiteral(
        "密码请放在 PostgreSQL 的密码文件（~/.pgpass，权限 0600，或 PGPASSFILE 指定的文件）里，"
        "或者改用服务器提供的其他登录方式（peer、证书、GSS）。");
}

Error refused()
{
    return Error::failure(QStringLiteral("数据库服务器的连接设置里不能写密码。") + place());
}

} // namespace ServerPassword
