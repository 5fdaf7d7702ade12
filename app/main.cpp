#include "app/BusSetup.h"
#include "app/CommandLine.h"
#include "instrument/operator/OperatorPrompt.h"
#include "ui/ProgramIdentity.h"
#include "ui/QtOperatorPrompt.h"
#include "ui/main/Interface.h"

#include <QApplication>

#include <memory>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvandel"));
    QApplication::setApplicationDisplayName(ui::kProgramTitle);
    QApplication::setApplicationVersion(QStringLiteral(ORVANDEL_VERSION_TEXT));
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
