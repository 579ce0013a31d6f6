// Entry of the viewer: command-line switches, log file, settings, then the Application.
#include <string>

#include "app/application.h"
#include "app/globals.h"
#include "app/settings.h"
#include "platform/fatal.h"
#include "platform/fatal_error.h"
#include "platform/log.h"
#include "showdata/karaoke.h"

namespace {

int Main(int argc, char** argv) {
    // The song table comes first, before the logger exists; a missing or unparsable
    // karaoke_list.json ends the viewer here.
    GetKaraokeSongMap();
    // The switches are plain substring searches of the whole command line, program path
    // included, as the viewer has always read them.
    std::string commandLine;
    for (int i = 0; i < argc; ++i) {
        if (i) commandLine += ' ';
        commandLine += argv[i];
    }

    auto logger = platform::CreateFileLogger("log.txt");
    if (commandLine.find("-d") != std::string::npos) {
        logger->set_level(spdlog::level::debug);
        logger->debug("デバッグ開始");
    } else {
        logger->set_level(spdlog::level::info);
    }
    if (commandLine.find("-vr") != std::string::npos) gVRMode = true;
    if (commandLine.find("-window") != std::string::npos) gVRMode = false;

    logger->debug("設定ファイル読み込み...");
    Settings::Instance();
    logger->debug("設定ファイル読み込み完了");

    Application& app = Application::Instance();
    if (!app.Initialize()) FatalExit(-1);
    app.Run();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    SetMainThread();
    try {
        return Main(argc, argv);
    } catch (const platform::FatalError& e) {
        platform::ReportAndExit(e);
    }
}
