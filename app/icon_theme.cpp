#include "app/icon_theme.h"

#include <QIcon>

void use_fallback_icon_theme()
{
    // Qt's own default, hicolor, holds application icons only.
    const QString desktop_theme = QIcon::themeName();
    if (desktop_theme.isEmpty() || desktop_theme == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}
