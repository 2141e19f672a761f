/*
 * Registers two application-wide substitutes, which Qt consults when a requested font family is
 * missing.
 */
#include "platform/desktop/FontSubstitution.h"

#include <QFont>

void InstallFontSubstitutions() {
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
}
