/*
 * Drives Chromium through the DevTools protocol and presents it as a WebView. Start-up runs as a
 * chain of answers: start() spawns the process and checks the version, attach() turns on target
 * discovery and request interception and attaches to the first page, and setUpPage() registers the
 * bridge binding and start-up script before navigating to the app and emitting ready. After that,
 * onEvent routes events by method and, for page events, by m_sessionId, to serve or block
 * requests, pass bridge calls on, track execution contexts, close extra windows and recover
 * crashed renderers. m_closed makes sure at most one of failed and closed is ever emitted.
 */
#include "ChromiumWebView.h"

#include "ChromiumCommandLine.h"
#include "Url.h"

#include <QTimer>

namespace solva {
namespace {

// Reads a string member; a non-object, a missing key or a non-string value gives an empty string.
std::string str(const Json& object, const char* key)
{
    const auto found = object.is_object() ? object.find(key) : object.end();
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

ChromiumWebView::ChromiumWebView(QString program, QStringList arguments, QObject* parent)
    : WebView(parent)
    , m_program(std::move(program))
    , m_arguments(std::move(arguments))
    , m_client([this](std::string message) { m_process.send(std::move(message)); })
{
    m_client.onEvent([this](const DevToolsEvent& event) { onEvent(event); });
    connect(&m_process, &ChromiumProcess::messageReceived, this, [this](const std::string& message) { m_client.receive(message); });
    connect(&m_process, &ChromiumProcess::disconnected, this, [this](const QString& reason) {
        m_client.closed(reason.toStdString());
        // Before the app page has been sent, a lost pipe is a start-up failure; afterwards it is a
        // normal close, emitted once.
        if (!m_loaded)
            fail(reason);
        else if (!std::exchange(m_closed, true))
            emit closed();
    });
}

void ChromiumWebView::send(const std::string& method, Json params, bool onPage, DevToolsClient::AnswerHandler onAnswer)
{
    // onPage addresses the attached page session; an empty session id addresses the browser
    // itself.
    m_client.send(method, std::move(params), onPage ? m_sessionId : std::string(), std::move(onAnswer));
}

void ChromiumWebView::fail(const QString& reason)
{
    // Shares m_closed with closed(), so a failure after a close, or a second failure, emits
    // nothing.
    if (std::exchange(m_closed, true))
        return;
    emit failed(reason);
}

void ChromiumWebView::start(WebViewSetup setup)
{
    m_setup = std::move(setup);
    QString error;
    if (!m_process.start(m_program, m_arguments, error)) {
        // Reported after a zero timer, so failed arrives after start() has returned rather than
        // during it.
        QTimer::singleShot(0, this, [this, error] { fail(error); });
        return;
    }
    send("Browser.getVersion", {}, false, [this](const DevToolsAnswer& answer) {
        if (!answer.ok)
            return fail(QString::fromStdString("Chromium did not answer: " + answer.error));
        const auto product = str(answer.result, "product");
        const auto major = chromiumMajorVersion(product);
        // A product string with no readable major version is refused like an old one.
        if (!major || *major < kMinimumChromiumMajor)
            return fail(QStringLiteral("Chromium %1 is too old: version %2 or newer is needed")
                            .arg(QString::fromStdString(product)).arg(kMinimumChromiumMajor));
        attach();
    });
}

void ChromiumWebView::attach()
{
    send("Target.setDiscoverTargets", {{"discover", true}});
    send("Browser.setDownloadBehavior", {{"behavior", "deny"}});
    // The first pattern pauses every document request so navigations can be checked; the second
    // pauses every request to the app origin so it can be served from the embedded resources.
    Json patterns = Json::array({{{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}}});
    if (m_setup.serveAppOrigin)
        patterns.push_back({{"urlPattern", m_setup.appOrigin.toStdString() + "/*"}, {"requestStage", "Request"}});
    // Browser-wide interception, so every frame and worker of the app origin is served the same way.
    send("Fetch.enable", {{"patterns", patterns}});
    send("Target.getTargets", {}, false, [this](const DevToolsAnswer& answer) {
        if (!answer.ok)
            return fail(QString::fromStdString("cannot list Chromium's windows: " + answer.error));
        // The first page target is taken as the app window.
        for (const auto& info : answer.result.value("targetInfos", Json::array())) {
            if (str(info, "type") == "page") {
                m_targetId = str(info, "targetId");
                break;
            }
        }
        if (m_targetId.empty())
            return fail(QStringLiteral("Chromium opened no window"));
        // flatten sends the session's messages over the same pipe, tagged with their sessionId.
        send("Target.attachToTarget", {{"targetId", m_targetId}, {"flatten", true}}, false, [this](const DevToolsAnswer& attached) {
            if (!attached.ok)
                return fail(QString::fromStdString("cannot attach to Chromium's window: " + attached.error));
            m_sessionId = str(attached.result, "sessionId");
            setUpPage();
        });
    });
}

void ChromiumWebView::setUpPage()
{
    send("Page.enable", {}, true);
    send("Runtime.enable", {}, true);
    // Makes a global __solvaPost function in the page; each call arrives as a
    // Runtime.bindingCalled event.
    send("Runtime.addBinding", {{"name", "__solvaPost"}}, true);
    grantPermissions();
    // The grants are kept by the browser, but are repeated shortly after start-up while the profile settles.
    for (int delay : {50, 200, 600, 1600})
        QTimer::singleShot(delay, this, [this] { grantPermissions(); });
    // The page loads only once the start-up script is registered.
    send("Page.addScriptToEvaluateOnNewDocument", {{"source", m_setup.startupScript}}, true, [this](const DevToolsAnswer& added) {
        if (!added.ok)
            return fail(QString::fromStdString("cannot install the start-up script: " + added.error));
        // Navigation waits for the script to be registered, so the app's first document already
        // has the bridge; an answer carrying errorText counts as a failure.
        send("Page.navigate", {{"url", m_setup.appUrl.toStdString()}}, true, [this](const DevToolsAnswer& answer) {
            if (!answer.ok || !str(answer.result, "errorText").empty())
                return fail(QString::fromStdString("cannot load the interface: " + (answer.ok ? str(answer.result, "errorText") : answer.error)));
            m_loaded = true;
            emit ready();
        });
    });
}

void ChromiumWebView::checkStartupScript()
{
    // Chromium 156 sometimes creates the first document of a new renderer process without the scripts
    // registered for new documents (about one start in five on a fresh profile). Such a page has no bridge,
    // so it is loaded again; a second miss in a row is not seen, the bound only guards against a loop.
    send("Runtime.evaluate", {{"expression", "[location.origin, globalThis.__SOLVA_DESKTOP__ === true]"}, {"returnByValue", true}}, true,
         [this](const DevToolsAnswer& answer) {
             if (!answer.ok)
                 return;
             const auto value = answer.result.value("result", Json::object()).value("value", Json::array());
             // Only a page on the app origin is judged, so a check on any other document does
             // nothing.
             if (!value.is_array() || value.size() != 2 || value[0] != m_setup.appOrigin.toStdString())
                 return;
             // A page with the bridge resets the count; each miss reloads, up to three reloads in
             // a row, and a later good load makes more possible.
             if (value[1] == true) {
                 m_reloads = 0;
             } else if (m_reloads < 3) {
                 ++m_reloads;
                 send("Page.reload", {}, true);
             }
         });
}

void ChromiumWebView::grantPermissions()
{
    // After a close or failure no more grants are sent, including those still queued on the retry
    // timers.
    if (m_closed)
        return;
    for (const auto& origin : m_setup.grantOrigins)
        send("Browser.grantPermissions", {{"origin", origin}, {"permissions", m_setup.permissions}});
}

void ChromiumWebView::showWindow()
{
    if (m_targetId.empty() || m_closed)
        return;
    // The window is first put back to its normal state, which undoes a minimized one; it is raised
    // and activated even when no window id came back.
    send("Browser.getWindowForTarget", {{"targetId", m_targetId}}, false, [this](const DevToolsAnswer& answer) {
        if (answer.ok && answer.result.contains("windowId"))
            send("Browser.setWindowBounds", {{"windowId", answer.result["windowId"]}, {"bounds", {{"windowState", "normal"}}}});
        send("Page.bringToFront", {}, true);
        send("Target.activateTarget", {{"targetId", m_targetId}});
    });
}

void ChromiumWebView::close()
{
    // Nothing is sent once Chromium is gone or the view is closed; the close itself is reported
    // later through targetDestroyed or the lost pipe.
    if (m_process.running() && !m_closed)
        send("Browser.close");
}

void ChromiumWebView::onEvent(const DevToolsEvent& event)
{
    const auto& p = event.params;
    // Request interception is browser-wide, so paused requests are handled whatever their session.
    if (event.method == "Fetch.requestPaused")
        onRequestPaused(p);
    else if (event.method == "Runtime.bindingCalled" && event.sessionId == m_sessionId)
        onBindingCalled(p);
    else if (event.method == "Runtime.executionContextCreated" && event.sessionId == m_sessionId) {
        // Each context records its origin, whether its frame is the main frame, which has the same
        // id as the page target, and whether it is the frame's default context; onBindingCalled
        // checks callers against this record.
        const auto& context = p["context"];
        const auto& aux = context.value("auxData", Json::object());
        if (context.contains("id") && context["id"].is_number_integer())
            m_contexts[context["id"].get<int>()] = CallerContext{str(context, "origin"), str(aux, "frameId") == m_targetId,
                                                                  aux.value("isDefault", false) == true};
    } else if (event.method == "Runtime.executionContextDestroyed" && event.sessionId == m_sessionId) {
        if (p.contains("executionContextId") && p["executionContextId"].is_number_integer())
            m_contexts.erase(p["executionContextId"].get<int>());
    } else if (event.method == "Runtime.executionContextsCleared" && event.sessionId == m_sessionId) {
        m_contexts.clear();
    } else if (event.method == "Page.domContentEventFired" && event.sessionId == m_sessionId) {
        checkStartupScript();
    } else if (event.method == "Page.loadEventFired" && event.sessionId == m_sessionId) {
        grantPermissions();
    } else if (event.method == "Target.targetCreated") {
        onTargetCreated(p.value("targetInfo", Json::object()));
    } else if (event.method == "Target.targetCrashed" && str(p, "targetId") == m_targetId) {
        // The renderer died (out of memory, GPU reset, a crash): load the app again rather than leave a dead window.
        send("Page.navigate", {{"url", m_setup.appUrl.toStdString()}}, true);
    } else if (event.method == "Target.targetDestroyed" && str(p, "targetId") == m_targetId) {
        // The window was closed; Chromium ends once its last window is gone.
        if (!std::exchange(m_closed, true))
            emit closed();
    }
}

void ChromiumWebView::onTargetCreated(const Json& info)
{
    // The app has exactly one window. Any other page (a window the page opened, a shortcut that slipped
    // through) is closed; its address, when it has one worth opening, goes to the user's browser.
    if (str(info, "type") != "page" || m_targetId.empty() || str(info, "targetId") == m_targetId)
        return;
    const auto url = str(info, "url");
    if (isExternallyOpenable(url) && m_setup.onExternalUrl)
        m_setup.onExternalUrl(QString::fromStdString(url));
    send("Target.closeTarget", {{"targetId", str(info, "targetId")}});
}

void ChromiumWebView::onRequestPaused(const Json& p)
{
    const auto requestId = str(p, "requestId");
    const auto& request = p.value("request", Json::object());
    const auto url = str(request, "url");
    const auto origin = originOf(url);
    // Compared with the app origin as a whole, so another port or scheme on the same host does not
    // count.
    const bool onAppOrigin = origin && *origin == m_setup.appOrigin.toStdString();

    if (onAppOrigin && m_setup.serveAppOrigin) {
        const auto method = str(request, "method");
        WebResource resource;
        if (method != "GET" && method != "HEAD") {
            resource = {405, QStringLiteral("text/plain; charset=utf-8"), QByteArrayLiteral("Method not allowed")};
        } else {
            const auto parts = parseUrl(url);
            // An address that cannot be parsed is served as the root path.
            resource = m_setup.serve(parts ? parts->path : std::string("/"));
        }
        Json headers = Json::array({{{"name", "Content-Type"}, {"value", resource.mimeType.toStdString()}},
                                    {{"name", "Cache-Control"}, {"value", "no-cache"}},
                                    {{"name", "X-Content-Type-Options"}, {"value", "nosniff"}}});
        // A HEAD request gets the same status and headers with an empty body; Fetch expects the
        // body in base64.
        send("Fetch.fulfillRequest", {{"requestId", requestId}, {"responseCode", resource.status}, {"responseHeaders", headers},
                                      {"body", method == "HEAD" ? std::string() : resource.body.toBase64().toStdString()}});
        return;
    }

    const bool topLevel = str(p, "resourceType") == "Document" && str(p, "frameId") == m_targetId;
    // Sub-resources, documents in frames other than the main one, and requests to the app origin
    // when it is not served here go on unchanged.
    if (!topLevel || onAppOrigin) {
        send("Fetch.continueRequest", {{"requestId", requestId}});
        return;
    }
    // A top-level navigation away from the app: the window stays on the app, the address may go to the browser.
    if (topLevelNavigation(url, m_setup.appOrigin.toStdString()) == Navigation::OpenExternally && m_setup.onExternalUrl)
        m_setup.onExternalUrl(QString::fromStdString(url));
    send("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "BlockedByClient"}});
}

void ChromiumWebView::onBindingCalled(const Json& p)
{
    if (str(p, "name") != "__solvaPost" || !p.contains("executionContextId") || !p["executionContextId"].is_number_integer())
        return;
    const int contextId = p["executionContextId"].get<int>();
    // Replies go to the same execution context the call came from; the optional call does nothing
    // when the page has no answer handler.
    auto answer = [this, contextId](const Json& reply) {
        send("Runtime.callFunctionOn", {{"functionDeclaration", "function (reply) { globalThis.__SOLVA_BRIDGE_ANSWER__?.(reply); }"},
                                        {"executionContextId", contextId},
                                        {"arguments", Json::array({{{"value", reply}}})}},
             true);
    };
    const auto context = m_contexts.find(contextId);
    if (context == m_contexts.end() || !isTrustedCaller(context->second, m_setup.appOrigin.toStdString())) {
        // Only the app's own page may use the bridge; anything else learns nothing but a refusal.
        const auto request = Json::parse(str(p, "payload"), nullptr, false);
        if (request.is_object() && request.contains("id"))
            answer({{"id", request["id"]}, {"ok", false}, {"error", "desktop commands are only available to the app's own page"}});
        return;
    }
    if (m_setup.onBridgeMessage)
        m_setup.onBridgeMessage(str(p, "payload"), answer);
}

} // namespace solva
