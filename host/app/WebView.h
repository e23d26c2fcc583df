#pragma once
// The host's web view: one app window showing the interface. Small on purpose, so another engine
// (an embedded WebView2 on Windows) can implement it. All calls and signals happen on the main thread.
#include "Json.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace solva {

struct WebResource {
    int status = 200;
    QString mimeType;
    QByteArray body;
};

struct WebViewSetup {
    QString appUrl;           // the page to load once everything below is in place
    QString appOrigin;        // top-level navigation stays here; bridge calls are only taken from here
    bool serveAppOrigin = true; // answer the app origin's requests with `serve` (false: a development server answers)
    std::function<WebResource(const std::string& path)> serve;
    std::string startupScript; // runs before any script of every document
    std::vector<std::string> grantOrigins;
    std::vector<std::string> permissions;
    // A bridge request from the app's page; `answer` sends the reply back to that same document.
    std::function<void(const std::string& payload, std::function<void(const Json& reply)> answer)> onBridgeMessage;
    // An address the page wanted to open outside the app window.
    std::function<void(const QString& url)> onExternalUrl;
};

class WebView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WebView() override = default;

    // Opens the window and loads setup.appUrl once attached. Emits ready() or failed().
    virtual void start(WebViewSetup setup) = 0;
    // Grants the setup's permissions again (they are also granted at start and at every page load).
    virtual void grantPermissions() = 0;
    // Restores, shows, raises and focuses the window.
    virtual void showWindow() = 0;
    // Closes the window; closed() follows.
    virtual void close() = 0;

signals:
    void ready();
    void failed(const QString& reason);  // fatal: the window could not be set up
    void closed();                        // the window is gone (closed by the user or by close())
};

} // namespace solva
