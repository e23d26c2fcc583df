#pragma once
// The web view on the system's Chromium: started in app mode on a boot page, attached to over the
// DevTools pipe, set up (request interception, bridge binding, start-up script, permissions), and only
// then sent to the app's page.
#include "ChromiumProcess.h"
#include "DevToolsClient.h"
#include "Policy.h"
#include "WebView.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>

namespace solva {

class ChromiumWebView : public WebView {
    Q_OBJECT
public:
    ChromiumWebView(QString program, QStringList arguments, QObject* parent = nullptr);

    void start(WebViewSetup setup) override;
    void grantPermissions() override;
    void showWindow() override;
    void close() override;

    // Waits for Chromium to end (killing it after `timeoutMs`).
    void waitForExit(int timeoutMs) { m_process.waitForExit(timeoutMs); }

private:
    void send(const std::string& method, Json params = Json::object(), bool onPage = false,
              DevToolsClient::AnswerHandler onAnswer = {});
    void fail(const QString& reason);
    void attach();
    void setUpPage();
    void checkStartupScript();
    void onEvent(const DevToolsEvent& event);
    void onRequestPaused(const Json& params);
    void onBindingCalled(const Json& params);
    void onTargetCreated(const Json& info);

    QString m_program;
    QStringList m_arguments;
    ChromiumProcess m_process;
    DevToolsClient m_client;
    WebViewSetup m_setup;
    std::string m_targetId;   // the app window's page, also the id of its main frame
    std::string m_sessionId;
    bool m_loaded = false;    // the app page was sent; a closed pipe is no longer a start-up failure
    bool m_closed = false;
    int m_reloads = 0;
    std::map<int, CallerContext> m_contexts; // execution contexts of the app page, by id
};

} // namespace solva
