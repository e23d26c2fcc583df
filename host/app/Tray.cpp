/*
 * Builds the tray menu at construction and the icon only in show, so the menu always exists while
 * the icon may not. Both menu entries and a primary click on the icon are forwarded as the class's
 * signals.
 */
#include "Tray.h"

#include <QIcon>

namespace solva {

Tray::Tray(QObject* parent) : QObject(parent)
{
    QAction* open = m_menu.addAction(QStringLiteral("Abrir Solva"));
    open->setObjectName(QStringLiteral("show"));
    connect(open, &QAction::triggered, this, &Tray::showRequested);
    QAction* quit = m_menu.addAction(QStringLiteral("Fechar"));
    quit->setObjectName(QStringLiteral("quit"));
    connect(quit, &QAction::triggered, this, &Tray::quitRequested);
}

bool Tray::show()
{
    // Without a notification area no icon is made, and m_icon stays empty.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    m_icon = std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":/host/solva.png")));
    m_icon->setToolTip(QStringLiteral("Solva"));
    m_icon->setContextMenu(&m_menu);
    // Trigger is the primary click; double clicks and middle clicks are ignored here.
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            emit showRequested();
    });
    m_icon->show();
    return true;
}

} // namespace solva
