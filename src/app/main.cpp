// Entry of the viewer: command-line switches, log file, settings, then the Application.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/application.h"
#include "app/launch.h"
#include "app/settings.h"
#include "app/vr_device.h"
#include "platform/data_roots.h"
#include "platform/fatal.h"
#include "platform/fatal_error.h"
#include "platform/log.h"
#include "platform/quit.h"
#include "showdata/karaoke.h"

namespace app {
namespace {

int Main(int argc, char** argv) {
    // The program path is not searched: a folder's name switches nothing on.
    const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
    LaunchOptions launch = ParseSwitches(arguments);

    auto logger = platform::CreateFileLogger("log.txt");
    platform::KeepLoggerForEnd();
    platform::RouteLibraryMessagesToLog();
    if (launch.debugLog) {
        logger->set_level(spdlog::level::debug);
        logger->debug("デバッグ開始");
    } else {
        logger->set_level(spdlog::level::info);
    }
    for (const std::string& arg : launch.unknown)
        platform::WarnOnTerminal("unknown command-line argument \"" + arg +
                                 "\" is ignored (the switches are -d, -vr and -window)");

    // VR mode asks the runtime for a headset first: without one the viewer runs as on the
    // desktop (its settings, keys, window and captures) rather than in an empty window.
    std::unique_ptr<VRDevice> headset;
    if (launch.IsVR()) {
        headset = std::make_unique<VRDevice>(true);
        if (!headset->HasSystem()) {
            platform::WarnOnTerminal("no VR headset (" + headset->Failure() +
                                     "): the viewer runs as on the desktop, with the "
                                     "\"window\" settings and KeyConfig_Window");
            headset.reset();
            launch.mode = DisplayMode::Desktop;
        }
    }

    logger->debug("設定ファイル読み込み...");
    Settings::Instance() = LoadSettings("setting.json", launch.IsVR());
    logger->debug("設定ファイル読み込み完了");
    // The song table, after the settings: a user starting in an empty folder is told of
    // setting.json first, and every failure from here on is in log.txt.
    showdata::GetKaraokeSongMap();

    // Runs once the Application and its members are gone (exit handlers run in reverse
    // order of registration): what a quit waits for has ended; the rest of the exit (the
    // tables of static initialisation, the leak check of sanitized builds) is left to itself.
    std::atexit([] { platform::DisarmQuitWatch(); });
    Application& app = Application::Instance();
    try {
        // A quit during start-up is honoured at the next step: what has not begun is skipped.
        if (!platform::QuitRaised())
            app.Initialize(launch, platform::ProbeDataSets(), std::move(headset));
        if (!platform::QuitRaised()) app.Run();
    } catch (const platform::FatalError& e) {
        // What fails because the window was destroyed from outside is the end of a quit:
        // the window went away, whatever step found it gone.
        if (e.status == 0 || !app.WindowLost()) throw;
        platform::Log()->debug("after the window went away: {}", e.what());
        throw platform::FatalError(0, {"the window went away; the viewer ends"}, std::nullopt,
                                   platform::FatalLevel::Info);
    }
    return 0;
}

}  // namespace
}  // namespace app

int main(int argc, char** argv) {
    platform::SetMainThread();
    platform::StartQuitWatch();
    try {
        return app::Main(argc, argv);
    } catch (const platform::FatalError& e) {
        platform::ReportAndExit(e);
    } catch (const std::exception& e) {
        // Nothing escapes as a bare terminate: the log says what ended the viewer.
        platform::ReportAndExit(
            platform::FatalError(1, {std::string("unexpected error: ") + e.what()}));
    } catch (...) {
        platform::ReportAndExit(platform::FatalError(1, {"unexpected error of unknown type"}));
    }
}
