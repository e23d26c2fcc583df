/*
 * Registers the screen-capture commands on a shared CaptureService, built from a capture facility
 * that may report why capture is unavailable. Listing and stopping answer synchronously on the
 * calling thread. capture_source_frame runs on a pool of three threads and posts its reply back to
 * the application's thread as a queued call. The capture library's answers are ordered JSON,
 * re-parsed into the host's Json type. The command lambdas hold the service and the pool as shared
 * pointers, so both live as long as the table keeps those commands.
 */
#include "CaptureCommands.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThreadPool>

#include <cstdio>
#include <exception>
#include <memory>

#include "CaptureJson.h"
#include "CaptureService.h"

namespace solva {

namespace {

// The answers keep their documented key order on our side; the host's JSON type then carries them.
Json toHostJson(const nlohmann::ordered_json& value) { return Json::parse(value.dump()); }

// A CaptureError becomes a failure with its text; every other result is read as a CapturedFrame
// and converted to JSON.
CommandResult toResult(const capture::FrameResult& result) {
    if (const auto* error = std::get_if<capture::CaptureError>(&result)) return CommandResult::failure(error->text);
    return CommandResult::success(toHostJson(capture::toJson(std::get<capture::CapturedFrame>(result))));
}

// Turns any exception from captureFrame into a CaptureError, so each pool job still produces a
// reply.
capture::FrameResult captureSafely(const capture::CaptureService& service, const std::string& kind,
                                   const std::string& id, std::uint32_t maxSide) {
    // A job that stops abnormally answers with the failure's own text.
    try {
        return service.captureFrame(kind, id, maxSide);
    } catch (const std::exception& error) {
        return capture::CaptureError{error.what()};
    } catch (...) {
        return capture::CaptureError{"the capture job stopped unexpectedly"};
    }
}

Json monitorList() {
    Json monitors = Json::array();
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Geometry is in device-independent pixels, and multiplying by the pixel ratio gives
        // physical pixels; for example, 1280x800 at ratio 2 becomes 2560x1600.
        const QSize size = screen->geometry().size() * screen->devicePixelRatio();
        monitors.push_back({{"name", screen->name().toStdString()},
                            {"size", {{"width", size.width()}, {"height", size.height()}}}});
    }
    return monitors;
}

}  // namespace

void registerCaptureCommands(CommandTable& table, const capture::CaptureOptions& options) {
    std::string why;
    auto facility = capture::createCaptureFacility(options, &why);
    // A non-empty reason is only logged; the service is still built, so the commands are
    // registered either way.
    if (!why.empty()) std::fprintf(stderr, "solva: screen capture is unavailable: %s\n", why.c_str());
    auto service = std::make_shared<capture::CaptureService>(std::move(facility));
    // The interface keeps at most three frames in flight (two thumbnails and the live frame).
    auto jobs = std::make_shared<QThreadPool>();
    jobs->setMaxThreadCount(3);

    table.addSync("list_displays", {}, [service](const Json&) {
        return CommandResult::success(toHostJson(capture::toJson(service->listDisplays())));
    });
    table.addSync("list_app_windows", {}, [service](const Json&) {
        return CommandResult::success(toHostJson(capture::toJson(service->listAppWindows())));
    });
    table.add("capture_source_frame",
              {{"source_kind", ArgType::String}, {"source_id", ArgType::String}, {"max_side", ArgType::UInt32, true}},
              [service, jobs](const Json& args, CommandTable::Reply reply) {
                  // max_side is optional, and an absent value reaches normaliseMaxSide as nullopt.
                  const std::optional<std::uint32_t> requested =
                      args.contains("max_side") ? std::optional(args["max_side"].get<std::uint32_t>()) : std::nullopt;
                  const std::uint32_t maxSide = capture::normaliseMaxSide(requested);
                  // The kind and id strings are copied into the job, so it does not refer to args
                  // after this handler returns.
                  jobs->start([service, reply = std::move(reply), maxSide, kind = args["source_kind"].get<std::string>(),
                               id = args["source_id"].get<std::string>()]() mutable {
                      CommandResult result = toResult(captureSafely(*service, kind, id, maxSide));
                      // The reply runs on the application object's thread, the main thread,
                      // instead of on the pool thread.
                      QMetaObject::invokeMethod(
                          QCoreApplication::instance(),
                          [reply = std::move(reply), result = std::move(result)]() mutable { reply(std::move(result)); },
                          Qt::QueuedConnection);
                  });
              });
    // Registered under the same name as the host's no-op stop_source_capture, but this one calls
    // the service's stopSourceCapture.
    table.addSync("stop_source_capture", {}, [service](const Json&) {
        service->stopSourceCapture();
        return CommandResult::success();
    });
    table.addSync("window.available_monitors", {}, [](const Json&) {
        // Screens exist only under a GUI application, so a plain QCoreApplication gets a failure.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return CommandResult::failure("the monitor list is not available");
        return CommandResult::success(monitorList());
    });
}

}  // namespace solva
