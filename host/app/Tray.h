#pragma once
// The notification-area icon: tooltip "Solva", menu "Abrir Solva" / "Fechar"; a left-button click
// (reported on release) shows the window, other clicks do nothing.
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

namespace solva {

class Tray : public QObject {
    Q_OBJECT
public:
    explicit Tray(QObject* parent = nullptr);
    // False when the desktop has no notification area; the program then runs without the icon.
    bool show();

signals:
    void showRequested();
    void quitRequested();

private:
    QMenu m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

} // namespace solva
