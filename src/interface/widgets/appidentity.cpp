/*
 * Gives the running application the program's identifier as its name.
 */
#include "interface/widgets/appidentity.h"

#include <QCoreApplication>

void applyAppIdentity()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(APP_IDENTIFIER));
}
