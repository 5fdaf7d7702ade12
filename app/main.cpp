#include "app/BusSetup.h"
#include "app/CommandLine.h"
#include "instrument/operator/OperatorPrompt.h"
#include "ui/ProgramIdentity.h"
#include "ui/QtOperatorPrompt.h"
#include "ui/main/Interface.h"

#include <QApplication>

#include <memory>
#include <string_view>

namespace {

void nameApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("orvandel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANDEL_VERSION_TEXT));
}

// --help and --version answer on the terminal, also where no display is available.
bool asksOnlyForText(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--help" || argument == "-h" || argument == "--help-all" ||
            argument == "--version" || argument == "-v" || argument == "-?") {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    if (asksOnlyForText(argc, argv)) {
        QCoreApplication textOnly(argc, argv);
        nameApplication();
        parseCommandLine(textOnly); // prints and ends the program
        return 0;
    }
    QApplication application(argc, argv);
    nameApplication();
    QApplication::setApplicationDisplayName(ui::kProgramTitle);
    QApplication::setWindowIcon(ui::programIcon());

    const std::optional<CommandLine> commandLine = parseCommandLine(application);
    if (!commandLine) {
        return 2;
    }
    ui::applyProgramFont();
    orvandel::installOperatorPrompt(std::make_shared<ui::QtOperatorPrompt>());
    installBus(*commandLine);

    Interface window;
    window.show();
    return QApplication::exec();
}
